// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "support/firebirdserver.h"
#include "support/servers.h"

#include <QDir>
#include <QFile>

namespace {

// The installed Firebird 3.0 engine files and server binary; start() links to the former and runs
// the latter.
const QString kFirebirdLib = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString kServer = QStringLiteral("/usr/sbin/firebird");

// True only when the file opens and every byte of the UTF-8 text is written.
bool writeText(const QString &path, const QString &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

// FIREBIRD, FIREBIRD_LOCK and FIREBIRD_TMP point at the private root. Both the isql runs and the
// server therefore read this root's configuration and keep their locks and temporary files there.
QProcessEnvironment FirebirdServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), m_root.path());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), m_root.filePath(QStringLiteral("lock")));
    env.insert(QStringLiteral("FIREBIRD_TMP"), m_root.filePath(QStringLiteral("tmp")));
    return env;
}

// Output channels are merged, so the error text carries everything isql printed. The input is
// written and the write channel closed so isql reaches end of input and ends. Success needs a
// normal exit with code 0; a start failure fills error without waiting for an exit.
bool FirebirdServer::isql(const QStringList &args, const QString &input, QString *error) {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("isql-fb"),
                  QStringList{QStringLiteral("-q"), QStringLiteral("-b")} + args);
    if (!process.waitForStarted()) {
        *error = QStringLiteral("isql-fb cannot be started (firebird3.0-utils)");
        return false;
    }
    process.write(input.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    *error = QStringLiteral("isql-fb failed: ") + QString::fromUtf8(process.readAll());
    return false;
}

// Order matters: the server binary is checked, the root is built and configured, and the security
// database and users are made with isql before the server process starts. The server then runs
// with the same environment. Success needs its port to open within ten seconds.
bool FirebirdServer::start(QString *error) {
    if (!QFile::exists(kServer)) {
        *error = QStringLiteral("%1 is missing (package firebird3.0-server)").arg(kServer);
        return false;
    }
    const QString root = m_root.path();
    QDir dir(root);
    dir.mkpath(QStringLiteral("lock"));
    dir.mkpath(QStringLiteral("tmp"));
    dir.mkpath(QStringLiteral("intl"));
    // The engine's own files come from the installed Firebird; the configuration is ours.
    for (const QString &name : {QStringLiteral("plugins"), QStringLiteral("lib"),
                                QStringLiteral("UDF"), QStringLiteral("firebird.msg")})
        QFile::link(kFirebirdLib + QLatin1Char('/') + name, dir.filePath(name));
    // The character sets module is looked up under the root, by a name without extension.
    QFile::link(kFirebirdLib + QStringLiteral("/intl/libfbintl.so"),
                dir.filePath(QStringLiteral("intl/fbintl")));
    // The system's character set and plugin configuration is copied. databases.conf is written
    // empty, so the root defines no aliases.
    QFile::copy(QStringLiteral("/etc/firebird/3.0/fbintl.conf"),
                dir.filePath(QStringLiteral("intl/fbintl.conf")));
    QFile::copy(QStringLiteral("/etc/firebird/3.0/plugins.conf"),
                dir.filePath(QStringLiteral("plugins.conf")));
    writeText(dir.filePath(QStringLiteral("databases.conf")), QString());

    m_port = freePort();
    const QString security = dir.filePath(QStringLiteral("security3.fdb"));
    writeText(dir.filePath(QStringLiteral("firebird.conf")),
              QStringLiteral("RemoteServicePort = %1\n"
                             "RemoteBindAddress = 127.0.0.1\n"
                             "SecurityDatabase = %2\n"
                             "AuthServer = Srp\n"
                             "AuthClient = Srp\n"
                             "UserManager = Srp\n"
                             "ServerMode = Super\n")
                  .arg(m_port)
                  .arg(security));

    // Three isql runs, the first failure stopping start() with error filled: create the security
    // database, load the security script into it, then create the two users with the Srp plugin
    // and commit.
    if (!isql({QStringLiteral("-user"), QStringLiteral("SYSDBA")},
              QStringLiteral("create database '%1';\n").arg(security), error) ||
        !isql({QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-i"),
               QStringLiteral("/usr/share/firebird/3.0/security.sql"), security},
              QString(), error) ||
        !isql({QStringLiteral("-user"), QStringLiteral("SYSDBA"), security},
              QStringLiteral("create user SYSDBA password 'masterkey' using plugin Srp;\n"
                             "create user QUOREL password 'Qz7391r#' using plugin Srp;\n"
                             "commit;\n"),
              error))
        return false;

    m_server.setProcessEnvironment(environment());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(kServer, {});
    if (!m_server.waitForStarted()) {
        *error = QStringLiteral("the Firebird server did not start");
        return false;
    }
    if (waitForPort(m_port, 10000))
        return true;
    *error = QStringLiteral("the Firebird server does not answer: ") +
             QString::fromUtf8(m_server.readAll());
    // Stops the server so that a process which started but never answered is not left running.
    stop();
    return false;
}

void FirebirdServer::stop() {
    stopProcess(m_server);
}

QString FirebirdServer::connectionString(const QString &path) const {
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(path);
}

// The database is created through the running server in dialect 1, with 4096-byte pages and
// character set NONE. sql runs in the same isql session right after creation, and a final COMMIT
// keeps it.
bool FirebirdServer::createDatabase(const QString &path, const QString &sql, QString *error) {
    return isql({},
                QStringLiteral("SET SQL DIALECT 1;\n"
                               "CREATE DATABASE '%1' USER 'SYSDBA' PASSWORD 'masterkey' "
                               "PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE;\n%2\nCOMMIT;\n")
                    .arg(connectionString(path), sql),
                error);
}
