// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/runtimefolder.h"

#include "core/platform/systemreason.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason() {
    return SystemReason::of(errno);
}

// A folder that exists, is no link, is the user's and is closed to others (the folders the
// session manager makes for the user are so).
bool isPrivateFolder(const QString &folder) {
    struct stat st {};
    return lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

namespace RuntimeFolder {

bool makePrivate(const QString &folder, QString *error) {
    const QByteArray name = QFile::encodeName(folder);
    if (mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(folder, systemReason());
        return false;
    }
    struct stat st {};
    if (lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        if (error)
            *error = QStringLiteral("%1: not a folder of this account").arg(folder);
        return false;
    }
    // Ours, but opened up by someone: closed again.
    if ((st.st_mode & 077) != 0 && chmod(name.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(folder, systemReason());
        return false;
    }
    return true;
}

QString path(QString *error) {
    QStringList runtime;
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(given))
        runtime << given;
    runtime << QStringLiteral("/run/user/%1").arg(geteuid());
    QString folder;
    for (const QString &base : std::as_const(runtime)) {
        if (isPrivateFolder(base)) {
            folder = base + QStringLiteral("/korvello");
            break;
        }
    }
    if (folder.isEmpty()) {
        // No session folder (a machine without a session manager): the user's cache.
        const QString cache =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty() || !QDir().mkpath(cache)) {
            if (error)
                *error = QStringLiteral("no runtime or cache folder for this account");
            return QString();
        }
        folder = cache + QStringLiteral("/korvello");
    }
    if (!makePrivate(folder, error))
        return QString();
    return QFileInfo(folder).canonicalFilePath();
}

} // namespace RuntimeFolder
