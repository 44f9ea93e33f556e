// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>

class FolderHandle;

namespace FileOps {

// Writes bytes to path, replacing it: the content goes to a hidden temporary file in the same
// folder, is flushed to disk, and is then renamed into place, and the folder is flushed, so
// the file is never seen half written and survives a crash once this returns. False, with
// the reason in error when given, when anything fails; the old file (if any) is then
// untouched.
bool writeDurably(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Copies source to target the same way.
bool copyReplacing(const QString &source, const QString &target, QString *error = nullptr);

// Bytes to add at the end of a file that holds `length` bytes now (-1: a file that does not
// exist yet and is created). With a folder held open, the file is its entry named as path's
// last part, reached through that handle only (path then names it in messages).
struct Append {
    QString path;
    QByteArray bytes;
    qint64 length = -1;
    std::shared_ptr<const FolderHandle> folder = nullptr;
};
// Appends to every file in place, then flushes the file systems involved once: for files
// whose previous lengths are journaled elsewhere, so that a crash is undone by cutting them
// back (or removing the new ones). A file that exists when it should not, or whose length
// is not the one expected, is left alone and fails the call. afterEach is told the number of
// files written so far. False with the reason when anything fails; *touched (when given)
// then tells how many files, from the first, were changed and need undoing.
bool appendAllDurably(const QList<Append> &files, QString *error = nullptr,
                      qsizetype *touched = nullptr, const std::function<void(int)> &afterEach = {});

// Flushes a file's content, or a folder's entries, to disk. False when it fails.
bool flushToDisk(const QString &path);
// Puts the content of files and the entries of folders on disk, with one flush of each file
// system where that reaches the disk. False, with the path that failed, when it fails.
bool makeDurable(const QStringList &files, const QStringList &folders,
                 QString *failedPath = nullptr);

// Count and save folders may be shared with other accounts, which could plant symbolic
// links there: nothing below ever follows one it finds in a folder it writes to or deletes
// from.

// A folder shared by the accounts of a group (set-group-ID, writable by the group): the files
// and folders made in it are given to the group (0660, 02770), so that every account of it
// can go on working there; anywhere else they stay private.
bool sharedFolder(const QString &folder);
// Gives the file or folder open at fd to the group when folder is a shared one.
void shareAsFolder(int fd, const QString &folder);

// Opens a folder for its handle, never through a link; -1 when it cannot.
int openFolder(const QString &path);
// Makes the one folder path when it is missing (its parent must exist), shared with the
// group as its parent is. True when a folder is there afterwards.
bool makeOneFolder(const QString &path);

// What an entry is, the entry itself looked at (a link is a link, whatever it points at).
enum class Entry { Missing, File, Folder, Link, Other };
Entry entryOf(const QString &path);
// The same for a name in the folder open as folder (AT_FDCWD: the current one).
Entry entryAt(int folder, const QByteArray &name);

// Opens a regular file for reading, never through a symbolic link; -1 with the reason in
// error when it cannot (a link or anything but a regular file is refused).
int openRegular(const QString &path, QString *error = nullptr);
// Reads a regular file whole the same way.
bool readRegular(const QString &path, QByteArray *bytes, QString *error = nullptr);

// Removes a folder and everything in it without following any link inside: a link is
// removed, never what it points at. A path that is itself a link or a file is removed as
// such. True when nothing is left at path.
bool removeTree(const QString &path);
// Empties the folder open at fd (which it closes), entry by entry, looking at each entry
// itself: a link inside is removed as a link.
bool removeInside(int fd);
// Makes the folder path (its parent must exist, or is made as configured folders are):
// true when path is a real folder afterwards; a link or a file there is refused and left
// alone.
bool makeFolder(const QString &path, QString *error = nullptr);
// A new, empty folder at path, whatever was there (removed as removeTree does).
bool freshFolder(const QString &path, QString *error = nullptr);

} // namespace FileOps
