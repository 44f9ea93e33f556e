// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/folderproblem.h"

#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kGone("Fic_PartageAbsent");
constexpr TextKey kReadOnly("Fic_LectureSeule");
constexpr TextKey kFull("Fic_DisquePlein");
} // namespace Texts

// Less free room than this is a full disk: a count file or its save copy would not fit.
constexpr qint64 kFullBelow = 64 * 1024;

QByteArray systemName(const QString &path) {
    QByteArray name = QFile::encodeName(path);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

// The errors a network share gives once its server or its connection has gone.
bool isGone(int error) {
    switch (error) {
    case ENOTCONN:
    case ESTALE:
    case EIO:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENODEV:
    case ENXIO:
        return true;
    default:
        return false;
    }
}
} // namespace

namespace FolderProblem {

bool reachable(const QString &folder, int *error) {
    struct stat info {};
    int err = 0;
    if (::lstat(systemName(folder).constData(), &info) != 0)
        err = errno;
    else if (!S_ISDIR(info.st_mode))
        err = ENOTDIR;
    else if (::access(systemName(folder).constData(), X_OK) != 0)
        err = errno;
    if (error)
        *error = err;
    return err == 0;
}

Kind of(const QString &folder, int error) {
    if (error == ENOSPC || error == EDQUOT)
        return Kind::Full;
    if (error == EROFS)
        return Kind::ReadOnly;
    if (isGone(error))
        return Kind::Gone;
    int err = 0;
    if (!reachable(folder, &err))
        // A folder that vanished: its share was unmounted, or its server went.
        return err == ENOENT || isGone(err) ? Kind::Gone : Kind::None;
    const QByteArray name = systemName(folder);
    struct statvfs space {};
    if (::statvfs(name.constData(), &space) != 0)
        return isGone(errno) ? Kind::Gone : Kind::None;
    if ((space.f_flag & ST_RDONLY) != 0)
        return Kind::ReadOnly;
    if (::access(name.constData(), W_OK) != 0)
        return errno == EROFS || errno == EACCES || errno == EPERM ? Kind::ReadOnly
               : isGone(errno)                                    ? Kind::Gone
                                                                  : Kind::None;
    if (qint64(space.f_bavail) * qint64(space.f_frsize) < kFullBelow)
        return Kind::Full;
    return Kind::None;
}

QString advice(const QString &folder, int error) {
    switch (of(folder, error)) {
    case Kind::Gone:
        return Translation::message(Texts::kGone).arg(folder);
    case Kind::ReadOnly:
        return Translation::message(Texts::kReadOnly).arg(folder);
    case Kind::Full:
        return Translation::message(Texts::kFull).arg(folder);
    case Kind::None:
        break;
    }
    return QString();
}

} // namespace FolderProblem
