// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/countfiles/dumpjournal.h"

class AppContext;
class DataModule;

// The settlement of a dump left unfinished, by its journal: it needs the handheld and its
// count database, so it sits with the dump.
namespace DumpJournal {

enum class Recovery {
    Nothing,    // no journal
    RolledBack, // the dump was undone: the handheld still had the lines
    Completed,  // the handheld had taken the database without the lines: the dump stands
    Pending,    // the handheld that was dumped cannot be reached to tell; nothing changed
};
// What both programs do at start, and a dump or an upload before it begins: settles every
// dump left unfinished. A dump cut before the push is undone; one cut during or after the
// push is settled by looking at its handheld: when it still holds the dumped lines the dump
// is undone, else it is complete. Pending when any dump is left to settle (pendingFor()
// tells whose), else what was done to the last one settled.
// A journal holding what no dump writes (a file outside the count, save and journal folders,
// a column the sector tables lack) is refused: KorvelloError, nothing changed, the journal
// left in place for a person to look at.
// The caller holds the operation lock (a journal is only ever settled by its own dump, or
// once that dump's process is gone).
Recovery recover(const AppContext &context, DataModule &data);
// At the start of a program: settles a dump left unfinished, unless another program holds
// the operation lock (its dump is under way, the journal is its own).
Recovery recoverAtStart(const AppContext &context, DataModule &data);

} // namespace DumpJournal
