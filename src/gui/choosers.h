// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class QWidget;

// The folder and file choosers of the windows, which open where their field points rather
// than in the folder the program was started from.
namespace Choosers {
// The folder to open a chooser at for a field naming path (a folder, or a file when
// pathIsFile): that folder when it exists, else its nearest existing parent; fallback when
// the field is empty or names nothing that exists.
QString startFolder(const QString &path, bool pathIsFile, const QString &fallback);
// Where a chooser of the user's own files opens when no field names one: their documents
// folder, else their home folder (never the program folder, full of the program's files).
QString userFolder();
// A folder chosen from start; empty when cancelled.
QString chooseFolder(QWidget *parent, const QString &start);
// A file chosen from start, offered among those filter names (Qt's "Text (*.txt);;All (*)");
// empty when cancelled.
QString chooseFile(QWidget *parent, const QString &start, const QString &filter = QString());
} // namespace Choosers
