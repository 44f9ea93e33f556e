// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/folderhandle.h"

#include "core/platform/fileops.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace Texts {
// Shown when an entry is a link or of the wrong kind where links are not followed: a link,
// something other than a folder, or something other than a regular file.
constexpr TextKey kLinkOrSpecial("Fic_Lien");
// Shown when read finds more bytes than its limit.
constexpr TextKey kTooLarge("Fic_TropGrand");
} // namespace Texts

// Reads errno when called, so it must come before any other call that could change errno.
QString lastError() {
    return SystemReason::of(errno);
}

// Does nothing when error is null; otherwise writes "where: why".
void tell(QString *error, const QString &where, const QString &why) {
    if (error)
        *error = QStringLiteral("%1: %2").arg(where, why);
}

// Trailing slashes are cut, keeping a lone "/", so "/srv/share//" becomes "/srv/share". A trailing
// slash would have the system resolve a link in the last place, so O_NOFOLLOW in open would not
// refuse it.
QByteArray systemName(const QString &path) {
    QByteArray name = QFile::encodeName(path);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

// A name for *at calls: one entry of the folder, never a path through it.
bool isEntryName(const QString &name) {
    // Rejects "", ".", "..", any name with '/' and any NUL, so "a/b" or ".." cannot lead an *at
    // call out of the folder, and no name is cut short at a NUL when encoded.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// A handle owns its descriptor; -1 means none is held.
FolderHandle::~FolderHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// The self check keeps the descriptor from being closed and then taken over. The moved-from handle
// keeps its path, but with -1 it is no longer open.
FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_path = other.m_path;
        other.m_fd = -1;
    }
    return *this;
}

FolderHandle FolderHandle::open(const QString &path, bool followLast, QString *error) {
    // O_DIRECTORY makes a non-folder fail with ENOTDIR; without followLast, O_NOFOLLOW makes a
    // link in the last place fail.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW);
    const int fd = ::open(systemName(path).constData(), flags);
    if (fd < 0) {
        // Saved because building the message may change errno.
        const int why = errno;
        // ELOOP, or ENOTDIR while links are not followed, gets the link-or-special text; any other
        // error gets the system's reason.
        tell(error, path,
             why == ELOOP || (why == ENOTDIR && !followLast)
                 ? Translation::message(Texts::kLinkOrSpecial)
                 : lastError());
        errno = why; // for the caller to tell a link from a folder gone
        return {};
    }
    return {fd, path};
}

FolderHandle FolderHandle::openConfigured(const QString &path, QString *error) {
    return open(path, true, error);
}

FolderHandle FolderHandle::openDerived(const QString &path, QString *error) {
    return open(path, false, error);
}

// Builds paths for messages from the opening path, e.g. "/srv/x/" and "a" give "/srv/x/a".
QString FolderHandle::pathOf(const QString &name) const {
    QString folder = m_path;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + name;
}

FolderHandle FolderHandle::child(const QString &name, QString *error) const {
    if (!isEntryName(name)) {
        tell(error, pathOf(name), SystemReason::of(EINVAL));
        return {};
    }
    const int fd = ::openat(m_fd, QFile::encodeName(name).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // When the error is not ELOOP, a second look at the entry itself still lets a link there
        // be reported as one.
        const bool link = errno == ELOOP || entryOf(name) == Entry::Link;
        tell(error, pathOf(name), link ? Translation::message(Texts::kLinkOrSpecial) : lastError());
        return {};
    }
    // The child keeps its full path, so its own messages name it.
    return {fd, pathOf(name)};
}

FolderHandle FolderHandle::makeChild(const QString &name, mode_t mode, QString *error) const {
    if (!isEntryName(name)) {
        tell(error, pathOf(name), SystemReason::of(EINVAL));
        return {};
    }
    // EEXIST is accepted: child then opens whatever is there and refuses a link or a non-folder.
    const bool made = ::mkdirat(m_fd, QFile::encodeName(name).constData(), mode) == 0;
    if (!made && errno != EEXIST) {
        tell(error, pathOf(name), lastError());
        return {};
    }
    // Only a folder made by this call, inside a shared folder, with full group rights in mode,
    // gets the set-group-ID bit through fchmod. That call is not trimmed by the umask, unlike the
    // mode given to mkdirat.
    FolderHandle folder = child(name, error);
    // Made here in a shared folder: the group's accounts work in it too.
    if (made && folder.isOpen() && sharedWithGroup() && (mode & 0070) == 0070)
        ::fchmod(folder.fd(), S_ISGID | (mode & 0777));
    return folder;
}

FolderHandle::Entry FolderHandle::entryOf(const QString &name, qint64 *size) const {
    if (!isEntryName(name))
        return Entry::Missing;
    // Without size, the look is left to FileOps::entryAt.
    if (!size)
        return FileOps::entryAt(m_fd, QFile::encodeName(name));
    struct stat info {};
    // On failure size is left as it was; on success it gets st_size for any kind of entry, not
    // only files.
    if (::fstatat(m_fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry::Missing;
    *size = info.st_size;
    // The entry is looked at without following it, so a link shows as Link and never as what it
    // points to.
    return S_ISLNK(info.st_mode)   ? Entry::Link
           : S_ISREG(info.st_mode) ? Entry::File
           : S_ISDIR(info.st_mode) ? Entry::Folder
                                   : Entry::Other;
}

QStringList FolderHandle::files() const {
    QStringList names;
    // A second descriptor for "." goes to fdopendir and is closed by closedir, while m_fd stays
    // open.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!folder) {
        // fdopendir failed, so the descriptor is still ours to close.
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(folder)) {
        struct stat info {};
        // "." and ".." are folders, so they are left out along with links and special files.
        if (::fstatat(m_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            names << QFile::decodeName(entry->d_name);
    }
    ::closedir(folder);
    // readdir gives no set order; sorting makes the list repeatable.
    names.sort();
    return names;
}

bool FolderHandle::sameAs(const FolderHandle &other) const {
    struct stat a {}, b {};
    // Same device and inode; false when either fstat fails, as on a closed handle.
    return ::fstat(m_fd, &a) == 0 && ::fstat(other.m_fd, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool FolderHandle::writable() const {
    return ::faccessat(m_fd, ".", W_OK, 0) == 0;
}

bool FolderHandle::sharedWithGroup() const {
    struct stat info {};
    // Both bits are needed: mode 02775 is shared, 0775 is not.
    return ::fstat(m_fd, &info) == 0 && (info.st_mode & S_ISGID) && (info.st_mode & S_IWGRP);
}

int FolderHandle::openRegular(const QString &name, QString *error) const {
    if (!isEntryName(name)) {
        tell(error, pathOf(name), SystemReason::of(EINVAL));
        return -1;
    }
    const int fd = ::openat(m_fd, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // The type is checked on what was actually opened, so an entry swapped after any earlier look
    // cannot slip through.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        return fd;
    tell(error, pathOf(name),
         fd < 0 && errno != ELOOP ? lastError() : Translation::message(Texts::kLinkOrSpecial));
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool FolderHandle::read(const QString &name, QByteArray *bytes, QString *error,
                        qint64 limit) const {
    const int fd = openRegular(name, error);
    if (fd < 0)
        return false;
    // On failure bytes keeps what was read so far.
    bytes->clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            tell(error, pathOf(name), lastError());
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Checked before appending: with limit 100, 80 held and 30 read, 110 is refused. A file of
        // exactly limit bytes is accepted.
        if (bytes->size() + n > limit) {
            tell(error, pathOf(name), Translation::message(Texts::kTooLarge));
            ok = false;
            break;
        }
        bytes->append(buffer, n);
    }
    ::close(fd);
    return ok;
}

// Reads source from its current offset to its end; source is not closed here.
bool FolderHandle::copyNew(int source, const QString &name, QString *error) const {
    if (!isEntryName(name)) {
        tell(error, pathOf(name), SystemReason::of(EINVAL));
        return false;
    }
    const QByteArray entry = QFile::encodeName(name);
    // O_CREAT|O_EXCL refuses any existing entry, a link included. The 0600 mode is widened to 0660
    // in a shared folder.
    const int fd =
        ::openat(m_fd, entry.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd < 0) {
        tell(error, pathOf(name), lastError());
        return false;
    }
    if (sharedWithGroup())
        ::fchmod(fd, 0660);
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        const char *at = buffer;
        // Short writes go on from where they stopped; a write of 0 counts as failure so the loop
        // cannot spin.
        while (n > 0) {
            const ssize_t written = ::write(fd, at, size_t(n));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                ok = false;
                break;
            }
            at += written;
            n -= written;
        }
        if (!ok)
            break;
    }
    ok = ok && ::fsync(fd) == 0;
    // Keeps the errno of the failing read, write or fsync; a failing close replaces it only when
    // nothing failed before.
    int why = errno; // put in words only on failure
    if (::close(fd) != 0 && ok) {
        why = errno;
        ok = false;
    }
    if (!ok) {
        // The partly written file is removed, so a failed copy leaves nothing under name.
        tell(error, pathOf(name), SystemReason::of(why));
        ::unlinkat(m_fd, entry.constData(), 0);
    }
    return ok;
}

bool FolderHandle::removeFile(const QString &name, QString *error) const {
    // A missing entry, a link or a folder all get the link-or-special text. unlinkat with flags 0
    // removes a link as itself and does not remove a folder.
    if (entryOf(name) != Entry::File) {
        tell(error, pathOf(name), Translation::message(Texts::kLinkOrSpecial));
        return false;
    }
    if (::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) != 0) {
        tell(error, pathOf(name), lastError());
        return false;
    }
    return true;
}

bool FolderHandle::removeTree(const QString &name, const FolderHandle &folder) const {
    struct stat there {}, held {};
    const QByteArray entry = QFile::encodeName(name);
    // Only when name is still the very folder that folder holds (same device and inode, not
    // followed) is anything removed; otherwise false, with no message.
    if (!isEntryName(name) ||
        ::fstatat(m_fd, entry.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(folder.fd(), &held) != 0 || there.st_dev != held.st_dev ||
        there.st_ino != held.st_ino)
        return false;
    // Emptied through its own descriptor of folder's "."; the last unlinkat then fails if anything
    // is left inside.
    const int inside = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (inside < 0)
        return false;
    FileOps::removeInside(inside);
    return ::unlinkat(m_fd, entry.constData(), AT_REMOVEDIR) == 0;
}

bool FolderHandle::removeEntry(const QString &name) const {
    if (!isEntryName(name))
        return false;
    const QByteArray entry = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(m_fd, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(m_fd, entry.constData(), 0) == 0 || errno == ENOENT;
    const int inside =
        ::openat(m_fd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // If the folder cannot be opened, rmdir is still tried and fails unless it is empty.
    if (inside >= 0)
        FileOps::removeInside(inside);
    return ::unlinkat(m_fd, entry.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool FolderHandle::writeReplacing(const QString &name, const QByteArray &bytes,
                                  QString *error) const {
    if (!isEntryName(name)) {
        tell(error, pathOf(name), SystemReason::of(EINVAL));
        return false;
    }
    const QByteArray entry = QFile::encodeName(name);
    // Hidden, and made anew: a leftover of a crash (or a link under its name) is removed
    // first, as an entry.
    const QByteArray part = '.' + entry + ".part";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(m_fd, part.constData(), flags, 0666);
    // A leftover or a link under the part name gives EEXIST; it is unlinked as an entry and
    // creation is tried once more.
    if (fd < 0 && errno == EEXIST && ::unlinkat(m_fd, part.constData(), 0) == 0)
        fd = ::openat(m_fd, part.constData(), flags, 0666);
    if (fd < 0) {
        tell(error, pathOf(name), lastError());
        return false;
    }
    if (sharedWithGroup())
        ::fchmod(fd, 0660);
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // An error or a write of 0 stops with failure; EINTR retries.
        ok = n > 0;
        at += ok ? n : 0;
        left -= ok ? n : 0;
    }
    // The content goes to disk before the rename, so the name never points to a file whose content
    // is not yet stored.
    ok = ok && ::fsync(fd) == 0;
    int why = errno;
    if (::close(fd) != 0 && ok) {
        why = errno;
        ok = false;
    }
    // renameat replaces the entry under name, a link included, in one step; the old file stays
    // until this succeeds.
    if (ok && ::renameat(m_fd, part.constData(), m_fd, entry.constData()) != 0) {
        why = errno;
        ok = false;
    }
    if (!ok) {
        tell(error, pathOf(name), SystemReason::of(why));
        ::unlinkat(m_fd, part.constData(), 0);
        return false;
    }
    // Puts the rename itself on disk. If this fails, the new file is already in place, but false
    // is returned with the folder named.
    if (!sync()) {
        tell(error, m_path, lastError());
        return false;
    }
    return true;
}

bool FolderHandle::sync() const {
    return ::fsync(m_fd) == 0;
}
