// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "support/servers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Ends a server the test started: politely, then for good.
void stopProcess(QProcess &process) {
    // A process that never started or has already ended needs nothing, so stop() is harmless after
    // a failed start and again from the destructor.
    if (process.state() == QProcess::NotRunning)
        return;
    // On Unix terminate() sends SIGTERM; a server still alive after 5 seconds is killed, with
    // another wait of up to 5 seconds for it to end.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Polls with a fresh TCP socket for each attempt and a 50 ms pause between failures, so a 10000 ms
// timeout allows roughly 200 tries; true as soon as one connect() to the loopback port succeeds.
bool waitForPort(int port, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Binds to port 0 so the kernel picks an unused port, reads the number back with getsockname, then
// releases it; gives 0 when bind or getsockname fails. The port is only known to be free at that
// moment.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// Output and error streams are merged so error carries everything the tool printed. Input is
// written and the write channel closed so a tool reading stdin, such as chpasswd, sees its end.
// Success needs a normal exit with code 0 within the 60-second wait.
bool runTool(const QString &program, const QStringList &args, QString *error,
             const QByteArray &input) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted()) {
        *error = program + QStringLiteral(" cannot be started");
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    *error = program + QStringLiteral(": ") + QString::fromUtf8(process.readAll());
    return false;
}

// The log is written by the server script; with no log yet the result is empty.
QByteArray FtpServer::commands() const {
    QFile log(m_dir.filePath(QStringLiteral("commands.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool FtpServer::start(bool tls, const QString &dropFile, QString *error,
                      const QString &certificate) {
    // The old log is removed so commands() reports this run only; the public fields are turned
    // into options here, which is why they take effect from the next start.
    QDir().mkpath(root());
    QFile::remove(m_dir.filePath(QStringLiteral("commands.log")));
    QStringList args{QStringLiteral(KORVELLO_FIXTURES "/ftpserver.py"),
                     QStringLiteral("--root"),
                     root(),
                     QStringLiteral("--user"),
                     QString::fromLatin1(kUser),
                     QStringLiteral("--password"),
                     QString::fromLatin1(kPassword)};
    if (tls)
        args << QStringLiteral("--tls");
    if (!dropFile.isEmpty())
        args << QStringLiteral("--drop") << dropFile;
    if (!certificate.isEmpty())
        args << QStringLiteral("--certificate") << certificate;
    args << QStringLiteral("--commands") << m_dir.filePath(QStringLiteral("commands.log"));
    for (const QString &command : refused)
        args << QStringLiteral("--refuse") << command;
    if (endlessListing)
        args << QStringLiteral("--endless-listing");
    if (!dataCertificate.isEmpty())
        args << QStringLiteral("--data-certificate") << dataCertificate;
    if (lyingSize)
        args << QStringLiteral("--lying-size");
    if (endlessRetr)
        args << QStringLiteral("--endless-retr");
    if (deadPassive)
        args << QStringLiteral("--dead-passive");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's own interpreter, which has pyftpdlib.
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted()) {
        *error = QStringLiteral("/usr/bin/python3 cannot be started");
        return false;
    }
    // Each wait allows 15 seconds without output; start succeeds once a chunk contains READY and
    // port 21 accepts connections, otherwise the remaining output becomes the error and the server
    // is stopped.
    while (m_process.waitForReadyRead(15000)) {
        if (m_process.readAll().contains("READY") && waitForPort(21, 5000))
            return true;
    }
    *error =
        QStringLiteral("the FTP server did not start: ") + QString::fromUtf8(m_process.readAll());
    stop();
    return false;
}

void FtpServer::stop() {
    stopProcess(m_process);
}

// The old key pair is removed first so ssh-keygen meets no existing file; -N with an empty string
// gives a key without passphrase.
bool SshServer::makeHostKey(QString *error) {
    const QString key = m_dir.filePath(QStringLiteral("host_key"));
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    return runTool(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                    QStringLiteral("-N"), QString(), QStringLiteral("-f"), key},
                   error);
}

bool SshServer::start(QString *error, bool watched) {
    // The account must reach its SFTP root through the test's folder.
    QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther |
                                            QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QDir().mkpath(home());
    // The account the tests log in with; its password is set afresh each time.
    const QString user = QString::fromLatin1(kUser);
    QString ignored;
    // The account is made only when id does not find it; id's own output is discarded.
    if (!runTool(QStringLiteral("id"), {user}, &ignored) &&
        !runTool(QStringLiteral("useradd"),
                 {QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                  QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                  QStringLiteral("/bin/sh"), user},
                 error))
        return false;
    // chpasswd reads "user:password" lines from stdin, so the password is reset on every start;
    // chown gives the SFTP root to the account.
    if (!runTool(QStringLiteral("chpasswd"), {}, error,
                 (user + QLatin1Char(':') + QString::fromLatin1(kPassword) + QLatin1Char('\n'))
                     .toUtf8()) ||
        !runTool(QStringLiteral("chown"), {user, home()}, error))
        return false;
    QFile authorized(m_dir.filePath(QStringLiteral("authorized_keys")));
    // Opening in append mode creates the file when absent and keeps keys already added through
    // authorize().
    if (!authorized.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot write authorized_keys");
        return false;
    }
    authorized.close();
    QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege separation folder
    if (!makeHostKey(error))
        return false;
    // The account runs the watch: a copy it can read, beside a folder it can write in.
    QString sftpCommand = QStringLiteral("internal-sftp -d %1").arg(home());
    // Watched, ForceCommand runs the watch script with the watch folder and the SFTP root instead
    // of plain internal-sftp. The script is made readable by others and the watch folder writable
    // by others, so the account can run one and write into the other.
    if (watched) {
        const QString script = m_dir.filePath(QStringLiteral("sftpwatch.py"));
        QFile::remove(script);
        if (!QFile::copy(QStringLiteral(KORVELLO_FIXTURES "/sftpwatch.py"), script) ||
            !QDir().mkpath(watchFile(""))) {
            *error = QStringLiteral("cannot set up the SFTP watch");
            return false;
        }
        QFile::setPermissions(script, QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);
        QFile::setPermissions(watchFile(""), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadOther |
                                                 QFile::WriteOther | QFile::ExeOther);
        sftpCommand =
            QStringLiteral("/usr/bin/python3 %1 %2 %3").arg(script, watchFile(""), home());
    }
    // The port is chosen once here and written into sshd_config, which restartWithNewHostKey
    // reuses, so the port stays the same.
    m_port = freePort();
    QFile config(m_dir.filePath(QStringLiteral("sshd_config")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write sshd_config");
        return false;
    }
    // In this template %2 is the test's folder, so host key, pid file and authorised keys all live
    // there; %4 is the SFTP command chosen above.
    config.write(QStringLiteral("Port %1\n"
                                "ListenAddress 127.0.0.1\n"
                                "HostKey %2/host_key\n"
                                "PidFile %2/sshd.pid\n"
                                "UsePAM no\n"
                                "StrictModes no\n"
                                "PasswordAuthentication yes\n"
                                "KbdInteractiveAuthentication no\n"
                                "PubkeyAuthentication yes\n"
                                "PubkeyAcceptedAlgorithms +ssh-rsa\n"
                                "AuthorizedKeysFile %2/authorized_keys\n"
                                "PermitRootLogin no\n"
                                "AllowUsers %3\n"
                                "Subsystem sftp internal-sftp\n"
                                "ForceCommand %4\n")
                     .arg(m_port)
                     .arg(m_dir.path(), user, sftpCommand)
                     .toUtf8());
    config.close();
    return launch(error);
}

// -D keeps sshd in the foreground so QProcess tracks and can stop it, and -e sends its log to
// stderr, which is merged into the output reported on failure.
bool SshServer::launch(QString *error) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("/usr/sbin/sshd"),
                    {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                     m_dir.filePath(QStringLiteral("sshd_config"))});
    if (m_process.waitForStarted() && waitForPort(m_port, 10000))
        return true;
    *error = QStringLiteral("sshd did not start: ") + QString::fromUtf8(m_process.readAll());
    stop();
    return false;
}

// The server is stopped before the key files are replaced; launch reads the same configuration,
// hence the same port.
bool SshServer::restartWithNewHostKey(QString *error) {
    stop();
    return makeHostKey(error) && launch(error);
}

bool SshServer::authorize(const QByteArray &publicKeyLine) {
    QFile authorized(m_dir.filePath(QStringLiteral("authorized_keys")));
    if (!authorized.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The key is trimmed and ended with one newline, so each call adds exactly one line to the
    // file.
    authorized.write(publicKeyLine.trimmed() + '\n');
    return true;
}

void SshServer::stop() {
    stopProcess(m_process);
}

// With an empty name this gives the watch folder itself.
QString SshServer::watchFile(const char *name) const {
    return m_dir.filePath(QStringLiteral("watch/") + QLatin1String(name));
}

int SshServer::sessions() const {
    QFile log(watchFile("sessions"));
    // Counts newline-ended lines of the watch's sessions file; no file gives 0.
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

// drop-at holds n as decimal text and is made readable by others so the account can read it;
// stay-down is an empty file whose presence is the flag.
void SshServer::dropAtOpen(int n, bool stayDown) {
    // Left for the watch to write anew: a file made here would not be the account's.
    QFile::remove(watchFile("opens"));
    QFile::remove(watchFile("stay-down"));
    QFile dropAt(watchFile("drop-at"));
    if (dropAt.open(QIODevice::WriteOnly | QIODevice::Truncate))
        dropAt.write(QByteArray::number(n));
    dropAt.close();
    dropAt.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    if (stayDown) {
        QFile flag(watchFile("stay-down"));
        flag.open(QIODevice::WriteOnly);
    }
}

void SshServer::comeBackUp() {
    // Removing the watch's "refused" file lets sessions through again.
    QFile::remove(watchFile("refused"));
}
