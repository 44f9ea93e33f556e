// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/fileops.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A folder held open: everything inside it is reached through the handle (openat, mkdirat,
// unlinkat, fstatat without following links), never by its path again. Another account that
// renames the folder, or puts a link in its place, changes nothing for its holder.
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle &&other) noexcept : m_fd(other.m_fd), m_path(other.m_path) {
        other.m_fd = -1;
    }
    FolderHandle &operator=(FolderHandle &&other) noexcept;
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;

    // A folder as the IT person typed it: links in its path (a mount, a share) are followed,
    // once, here. False (the reason in error) when it is no folder.
    static FolderHandle openConfigured(const QString &path, QString *error = nullptr);
    // A folder the program derives or makes itself: one that is a link is refused.
    static FolderHandle openDerived(const QString &path, QString *error = nullptr);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The path it was opened by, for messages only.
    const QString &path() const { return m_path; }
    QString pathOf(const QString &name) const;

    // The folder name inside, opened without following a link.
    FolderHandle child(const QString &name, QString *error = nullptr) const;
    // The folder name inside, made when missing (with mode, shared with the group as this
    // folder is when it is a shared one) and opened; a link there is refused.
    FolderHandle makeChild(const QString &name, mode_t mode, QString *error = nullptr) const;

    using Entry = FileOps::Entry;
    // What the entry name is, itself looked at; a regular file's length in size when given.
    Entry entryOf(const QString &name, qint64 *size = nullptr) const;
    // The regular files inside (links and special files left out), by name.
    QStringList files() const;
    bool sameAs(const FolderHandle &other) const;
    // Whether this account may add and remove entries here.
    bool writable() const;
    // A shared folder (set-group-ID and writable by its group): what is made inside is given
    // to the group, so that every account of it can go on working there.
    bool sharedWithGroup() const;

    // Opens a regular file inside for reading, never through a link: -1 otherwise.
    int openRegular(const QString &name, QString *error = nullptr) const;
    // Reads a regular file inside, at most limit bytes (more: refused).
    bool read(const QString &name, QByteArray *bytes, QString *error = nullptr,
              qint64 limit = qint64(1) << 31) const;
    // Copies the open file source into a new file name inside (never one that exists), its
    // content flushed to disk. The new file is private unless this folder is shared.
    bool copyNew(int source, const QString &name, QString *error = nullptr) const;
    // Removes the regular file name inside (a link or folder put in its place is left).
    bool removeFile(const QString &name, QString *error = nullptr) const;
    // Removes the folder name inside with everything in it, never following a link, when it
    // is still the folder `folder` holds.
    bool removeTree(const QString &name, const FolderHandle &folder) const;
    // Removes the entry name inside whatever it is: a folder with everything in it, never
    // following a link (a link is removed as such). True when nothing is left there.
    bool removeEntry(const QString &name) const;
    // Writes bytes as the file name inside, replacing it in one step: a hidden file beside,
    // put on disk, renamed into place, the folder put on disk. A crash leaves the old file
    // or the whole new one; a link in the way is replaced as an entry, never written through.
    bool writeReplacing(const QString &name, const QByteArray &bytes,
                        QString *error = nullptr) const;
    // Puts the folder's entries on disk.
    bool sync() const;

private:
    FolderHandle(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    static FolderHandle open(const QString &path, bool followLast, QString *error);

    int m_fd = -1;
    QString m_path;
};
