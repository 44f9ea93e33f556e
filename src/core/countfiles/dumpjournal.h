#pragma once

#include "core/countfiles/dumpedlines.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class AppContext;
class DataModule;

// The journal of a dump, in the program folder: what a dump is about to change, written
// to disk before its first count file, so that a dump cut short (killed, unplugged, a
// failed push) can be undone or completed. Until the handheld has taken the database
// without the dumped lines, the lines are still there and the count files must not keep
// them; once it has, the count files and sector rows must stay.
namespace DumpJournal {

// A count file or save copy the dump appends to or creates: its length before the dump,
// -1 when it did not exist.
struct FileMark {
    QString path;
    qint64 length = -1;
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
};

// The journal's folder and the copy of the count database the dump read its lines from.
QString folder(const AppContext &context);
QString dumpedCopy(const AppContext &context);

bool pending(const AppContext &context);
// Raises KorvelloError when a journal is pending, saying why: a dump to be settled with its
// handheld, or a journal refused (see load()). The upload asks it too: the count files of a
// dump not settled may still be undone.
void checkNonePending(const AppContext &context);

// Writes the record to disk, with a copy of the count database at countDatabase; raises
// KorvelloError when it cannot (nothing is changed then).
void begin(const AppContext &context, const Record &record, const QString &countDatabase);
// Records a new state on disk; raises KorvelloError when it cannot.
void setState(const AppContext &context, Record &record, Record::State state);
// Puts every file back to its length before the dump (removing those it created) and the
// sector rows back as they were, then forgets the journal.
void rollBack(const AppContext &context, DataModule &data, const Record &record);
// The dump is complete: the journal is forgotten.
void finish(const AppContext &context);

// The journal read back; nothing when there is none (or one cut while it was being made).
// A journal holding what no dump writes (a file outside the count, save and journal folders,
// a column the sector tables lack) is refused: KorvelloError, nothing changed, the journal
// left in place for a person to look at.
std::optional<Record> load(const AppContext &context);

} // namespace DumpJournal
