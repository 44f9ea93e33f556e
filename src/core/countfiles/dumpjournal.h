// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/countfiles/dumpedlines.h"
#include "core/platform/folderhandle.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class AppContext;
class DataModule;

// The journal of a dump, in the program folder: what a dump is about to change, written
// to disk before its first count file, so that a dump cut short (killed, unplugged, a
// failed push) can be undone or completed. Until the handheld has taken the database
// without the dumped lines, the lines are still there and the count files must not keep
// them; once it has, the count files and sector rows must stay.
// Each handheld has its own entry (a folder named after its serial number): a dump left
// unsettled waits for its own handheld only, and the others can be dumped meanwhile.
namespace DumpJournal {

// A count file or save copy the dump appends to or creates: its length before the dump,
// -1 when it did not exist.
struct FileMark {
    QString path;
    qint64 length = -1;
};

// A numeric dump of another handheld begun while this one was unsettled: its sector rows
// are put back on top of this dump's snapshot should this dump be undone.
struct LaterDump {
    QString serial;
    QString id;
    QList<std::pair<QString, qint64>> zones;
};

struct Record {
    enum class State {
        Writing, // count files and sector rows being written; the handheld untouched
        Pushing, // all written; the handheld is being given the database without the lines
    };
    State state = State::Writing;
    QList<FileMark> files;
    bool hasSectors = false;
    QJsonObject sectors; // SectorBook::snapshot() taken before the dump
    DumpedLines lines = DumpedLines::All; // the lines dumped
    QString serial;                                         // the handheld dumped
    QString workFolder;                                     // where the dump pulled and pushed
    QString id;                                     // tells this dump from any other
    QList<std::pair<QString, qint64>> sectorZones; // the zones recorded in the sector rows
    QList<LaterDump> later;
    // The sector rows hold the dump's zones (their transaction committed): its undoing takes
    // back its own changes only. Until then, and in a record cut while writing, where the
    // commit may or may not have come, the rows before the dump are put back.
    bool sectorsRecorded = false;
    // The undoing of the sector rows worked out (SectorBook::undoPlan()), kept before it is
    // carried out: a cut meanwhile carries the same plan out again.
    bool hasUndo = false;
    QJsonObject undo;
    // Where the record was read from: empty for its serial's entry, the journals' folder
    // itself for the one dump a version that kept one at a time left there.
    QString entry;
    // The folders the files lie in, as the dump that writes them holds them open (never
    // written to disk): its undoing goes through them. A record read back opens them anew.
    QList<std::shared_ptr<const FolderHandle>> folders;
};

// The journals' folder, one handheld's entry in it, and the copy of the count database that
// handheld's dump read its lines from.
QString folder(const AppContext &context);
QString entryFolder(const AppContext &context, const QString &serial);
QString dumpedCopy(const AppContext &context, const QString &serial);

// Whether any dump, or the dump of one handheld, is left to settle.
bool pending(const AppContext &context);
bool pendingFor(const AppContext &context, const QString &serial);
// The records of the dumps left to settle, by serial; raises KorvelloError for a journal
// refused (see recover()).
QList<Record> unsettled(const AppContext &context);
// Raises KorvelloError when a journal is pending, saying why: a dump to be settled with its
// handheld, or a journal refused (see recover()).
void checkNonePending(const AppContext &context);

// Writes the record to disk, with a copy of the count database at countDatabase; raises
// KorvelloError when it cannot (nothing is changed then). A numeric dump is also written
// into the record of every other handheld's unsettled numeric dump (see LaterDump).
void begin(const AppContext &context, const Record &record, const QString &countDatabase);
// Records a new state on disk; raises KorvelloError when it cannot.
void setState(const AppContext &context, Record &record, Record::State state);
// Puts every file back to its length before the dump (removing those it created) and takes
// the dump's changes off the sector rows, then forgets the journal. Sector rows of other
// handhelds' dumps begun since, and sector edits made since, stay.
void rollBack(const AppContext &context, DataModule &data, const Record &record);
// The dump of the handheld is complete: its journal entry is forgotten.
void finish(const AppContext &context, const QString &serial);

// What the settling of unfinished dumps (DumpRecovery) goes through: the entries of the
// journals' folder in the order of their names (first the folder itself when a version that
// kept one dump at a time left its journal there), each one's record read back (nothing
// when there is none: cut while it was being made, nothing written), where a record lives,
// and its forgetting once settled. A journal holding what no dump writes (a file outside the
// count, save and journal folders, a column the sector tables lack) is refused by load():
// KorvelloError, nothing changed, the journal left in place for a person to look at.
QStringList entries(const AppContext &context);
std::optional<Record> load(const AppContext &context, const QString &entry);
QString recordEntry(const AppContext &context, const Record &record);
void finishRecord(const AppContext &context, const Record &record);
// Removes an entry cut while it was being made, and the journals' folder once empty.
void removeCutEntry(const AppContext &context, const QString &entry);

} // namespace DumpJournal
