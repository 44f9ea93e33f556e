// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/fileops.h"

#include "core/platform/folderhandle.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kLinkOrSpecial("Fic_Lien");
constexpr TextKey kChangedDuringDump("Dump_FichierChange");
} // namespace Texts
} // namespace

namespace FileOps {

namespace {

QString lastError() {
    return SystemReason::of(errno);
}

// Hidden and without the count files' name pattern: no listing takes it for one.
QString temporaryFor(const QString &path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

// The path as the system takes it, without the trailing separator that would make the
// system look through a link named by the last component.
QByteArray systemName(const QString &path) {
    QByteArray name = QFile::encodeName(path);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

QString linkRefused() {
    return Translation::message(Texts::kLinkOrSpecial);
}

} // namespace

bool sharedFolder(const QString &folder) {
    struct stat info {};
    return ::stat(systemName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & S_ISGID) && (info.st_mode & S_IWGRP);
}

void shareAsFolder(int fd, const QString &folder) {
    struct stat info {};
    if (fd < 0 || !sharedFolder(folder) || ::fstat(fd, &info) != 0)
        return;
    ::fchmod(fd, S_ISDIR(info.st_mode) ? (S_ISGID | 0770) : 0660);
}

int openFolder(const QString &path) {
    return ::open(systemName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool makeOneFolder(const QString &path) {
    const QByteArray name = systemName(path);
    if (::mkdir(name.constData(), 0777) == 0) {
        const int fd = openFolder(path);
        shareAsFolder(fd, QFileInfo(QFile::decodeName(name)).absolutePath());
        if (fd >= 0)
            ::close(fd);
    }
    return QFileInfo(path).isDir();
}

Entry entryOf(const QString &path) {
    return entryAt(AT_FDCWD, systemName(path));
}

Entry entryAt(int folder, const QByteArray &name) {
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry::Missing;
    if (S_ISLNK(info.st_mode))
        return Entry::Link;
    if (S_ISREG(info.st_mode))
        return Entry::File;
    if (S_ISDIR(info.st_mode))
        return Entry::Folder;
    return Entry::Other;
}

int openRegular(const QString &path, QString *error) {
    // Not blocking: a planted pipe must not hold the program; a regular file reads the same.
    const int fd = ::open(systemName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        return fd;
    const QString why = fd < 0 && errno != ELOOP ? lastError() : linkRefused();
    if (fd >= 0)
        ::close(fd);
    if (error)
        *error = why;
    return -1;
}

bool readRegular(const QString &path, QByteArray *bytes, QString *error) {
    const int fd = openRegular(path, error);
    if (fd < 0)
        return false;
    QFile file;
    const bool ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (ok)
        *bytes = file.readAll();
    else
        ::close(fd);
    if (!ok || file.error() != QFileDevice::NoError) {
        if (error)
            *error = SystemReason::translated(file.errorString());
        return false;
    }
    return true;
}

bool removeInside(int fd) {
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT && ok;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const int inner =
                ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = inner >= 0 && removeInside(inner) && ok;
            ok = ::unlinkat(::dirfd(folder), name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(::dirfd(folder), name, 0) == 0 && ok;
        }
    }
    ::closedir(folder);
    return ok;
}

bool removeTree(const QString &path) {
    const QByteArray name = systemName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(name.constData()) == 0 || errno == ENOENT;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    removeInside(fd);
    return ::rmdir(name.constData()) == 0 || errno == ENOENT;
}

bool makeFolder(const QString &path, QString *error) {
    const QByteArray name = systemName(path);
    if (entryOf(path) == Entry::Missing) {
        QDir().mkpath(QFileInfo(QFile::decodeName(name)).absolutePath());
        ::mkdir(name.constData(), 0777);
    }
    switch (entryOf(path)) {
    case Entry::Folder:
        return true;
    case Entry::Link:
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, linkRefused());
        return false;
    case Entry::Missing:
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, lastError());
        return false;
    case Entry::File:
    case Entry::Other:
        break;
    }
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, SystemReason::of(EEXIST));
    return false;
}

bool freshFolder(const QString &path, QString *error) {
    if (!removeTree(path)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, lastError());
        return false;
    }
    return makeFolder(path, error);
}

bool flushToDisk(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace {
// The kernel does not pass syncfs() on to a FUSE file system (a network or cloud folder
// mounted through FUSE): there, it leaves the files in the mounting program's hands. On
// those, each file and folder is flushed by itself.
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;

} // namespace

namespace {
bool onFuse(int fd) {
    struct statfs system {};
    return ::fstatfs(fd, &system) == 0 && system.f_type == kFuseMagic;
}

// Puts what is open at fd on disk: by itself on FUSE, else with one syncfs of its file system
// (done: the file systems flushed already).
bool flushOpen(int fd, QSet<dev_t> &done) {
    struct stat info {};
    struct statfs system {};
    if (::fstat(fd, &info) != 0 || ::fstatfs(fd, &system) != 0)
        return false;
    if (system.f_type == kFuseMagic)
        return ::fsync(fd) == 0;
    if (done.contains(info.st_dev))
        return true;
    done.insert(info.st_dev);
    return ::syncfs(fd) == 0;
}
} // namespace

bool makeDurable(const QStringList &files, const QStringList &folders, QString *failedPath) {
    QString ignored;
    if (!failedPath)
        failedPath = &ignored;
    // One syncfs of each file system: the cost of a single flush however many files were
    // written, where one flush a file would cost one disk wait each.
    QSet<dev_t> done;
    for (const QStringList *list : {&files, &folders}) {
        for (const QString &path : *list) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                *failedPath = path;
                return false;
            }
            const bool ok = flushOpen(fd, done);
            ::close(fd);
            if (!ok) {
                *failedPath = path;
                return false;
            }
        }
    }
    return true;
}

namespace {
bool writeWhole(int fd, const QByteArray &bytes) {
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}
} // namespace

bool appendAllDurably(const QList<Append> &files, QString *error, qsizetype *touched,
                      const std::function<void(int)> &afterEach) {
    qsizetype changed = 0;
    auto fail = [&](const QString &path, const QString &why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        if (touched)
            *touched = changed;
        return false;
    };
    QSet<QString> folders;
    QStringList paths;
    QList<const FolderHandle *> held; // the folders of the files reached by handle
    for (const Append &file : files) {
        // Through its folder's handle: the entry itself, never a path resolved again.
        const int at = file.folder ? file.folder->fd() : AT_FDCWD;
        const QByteArray name =
            QFile::encodeName(file.folder ? QFileInfo(file.path).fileName() : file.path);
        const bool create = file.length < 0;
        const int fd = create ? ::openat(at, name.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
                              : ::openat(at, name.constData(),
                                         O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return fail(file.path, errno == ELOOP ? linkRefused() : lastError());
        if (create && file.folder) {
            if (file.folder->sharedWithGroup())
                ::fchmod(fd, 0660);
        } else if (create) {
            shareAsFolder(fd, QFileInfo(file.path).absolutePath());
        }
        struct stat info {};
        if (!create && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                        info.st_size != file.length)) {
            ::close(fd);
            return fail(file.path, Translation::message(Texts::kChangedDuringDump));
        }
        ++changed;
        bool written = writeWhole(fd, file.bytes);
        // A file reached by handle is put on disk by its folder's file system below, or
        // here by itself where that flush does not reach the disk.
        if (written && file.folder && onFuse(fd))
            written = ::fsync(fd) == 0;
        const int writeError = errno; // the reason is put in words only on failure
        if (::close(fd) != 0 || !written)
            return fail(file.path, SystemReason::of(written ? errno : writeError));
        if (file.folder) {
            if (!held.contains(file.folder.get()))
                held << file.folder.get();
        } else {
            folders.insert(QFileInfo(file.path).absolutePath());
            paths << file.path;
        }
        if (afterEach)
            afterEach(int(changed));
    }
    // Every content and every new name on disk.
    QString failed;
    if (!paths.isEmpty() && !makeDurable(paths, folders.values(), &failed))
        return fail(failed, lastError());
    QSet<dev_t> done;
    for (const FolderHandle *folder : std::as_const(held))
        if (!flushOpen(folder->fd(), done))
            return fail(folder->path(), lastError());
    return true;
}

namespace {
// The hidden temporary file, made anew: a leftover of a crash is removed first, and a link
// planted under its name is removed as a link, never written through.
int createTemporary(const QString &temporary) {
    const QByteArray name = QFile::encodeName(temporary);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(name.constData(), flags, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(name.constData()) == 0)
        fd = ::open(name.constData(), flags, 0666);
    return fd;
}
} // namespace

bool writeDurably(const QString &path, const QByteArray &bytes, QString *error) {
    const QString temporary = temporaryFor(path);
    bool made = false;
    auto fail = [&](const QString &where, const QString &why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(where, why);
        if (made)
            ::unlink(QFile::encodeName(temporary).constData());
        return false;
    };
    const int fd = createTemporary(temporary);
    if (fd < 0)
        return fail(path, lastError());
    made = true;
    shareAsFolder(fd, QFileInfo(path).absolutePath());
    // The content on disk before the name points at it: a crash then leaves either the old
    // file or the whole new one. This file's own flush, and its folder's below: a flush of
    // the whole file system would wait for everything else the machine has written too.
    const bool written = writeWhole(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written)
        return fail(path, SystemReason::of(written ? errno : writeError));
    // A link at path is replaced as an entry; what it points at is untouched.
    if (std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return fail(path, lastError());
    made = false;
    // The new name on disk too.
    const QString folder = QFileInfo(path).absolutePath();
    if (!flushToDisk(folder)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(folder, lastError());
        return false;
    }
    return true;
}

bool copyReplacing(const QString &source, const QString &target, QString *error) {
    QByteArray bytes;
    QString why;
    if (!readRegular(source, &bytes, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(source, why);
        return false;
    }
    return writeDurably(target, bytes, error);
}

} // namespace FileOps
