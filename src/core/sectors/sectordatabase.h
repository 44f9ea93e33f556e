// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class AppContext;
class DataModule;

namespace SectorDatabase {
// The sector database file in the program folder.
QString path(const AppContext &context);

// Makes sure the sector database exists (written from the embedded template when missing,
// never replacing a file) and connects to it, trying the second password when the first is
// refused. A failure of both attempts is swallowed: the caller's next use reports it (the
// reason is the data module's sectorOpenError()). The first failure and a second-attempt
// success are traced to "log.txt" in the program folder.
void ensureOpen(DataModule &data, const AppContext &context);
// Starts that connection's first attempt on a thread of its own (the database made first
// when missing): the engine starts while the caller does something else, and ensureOpen()
// takes the outcome. A dump calls it once it holds its locks, before it reads the lines.
void openAhead(DataModule &data, const AppContext &context);

// Appends one line (Windows-1252, CR LF) to the debug trace file "log.txt" in the program
// folder (never the current directory: the program may be started from anywhere). Raises
// KorvelloError when it cannot be written.
void trace(const AppContext &context, const QString &line);
} // namespace SectorDatabase
