// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

namespace CountFiles {
// True for a name that the upload takes: first three characters "STK" and last three "TXT",
// case ignored (no dot needed).
bool isCountFileName(const QString &name);
// The count files waiting in folder, in listing order (by name), leaving out folders and
// hidden or special files. A missing folder holds none.
// Only regular files: a symbolic link (another account may plant one in a shared folder) or
// a special file is never taken for a count file.
QStringList waiting(const QString &folder);
// The entries with a count file's name that are links or special files: never read nor sent.
QStringList refused(const QString &folder);
} // namespace CountFiles
