// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/countfiles/dumpjournal.h"

#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/folderproblem.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/platform/workfolders.h"
#include "core/sectors/sectorbook.h"
#include "core/sectors/sectordatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kUnfinishedDump("Dump_Inacheve");
constexpr TextKey kJournalNotWritten("Dump_JournalKo");
constexpr TextKey kJournalRefused("Dump_JournalRefuse");
constexpr TextKey kNotUndone("Dump_AnnulationKo");
constexpr TextKey kFolderUnreachable("Dump_DossierInaccessible");
} // namespace Texts
} // namespace

namespace DumpJournal {

namespace {

const QString kJournal = QStringLiteral("journal.json");
const QString kDumped = QStringLiteral("dumped.s3db");

QString journalFile(const QString &entry) {
    return joinPath(entry, kJournal);
}

// A serial number as a folder name: nothing in it can climb out of the journals' folder or
// stand for another serial.
QString entryName(const QString &serial) {
    if (serial.isEmpty())
        return QStringLiteral("_");
    return QString::fromLatin1(QUrl::toPercentEncoding(serial, QByteArray(), "._~"));
}

QString stateName(Record::State state) {
    return state == Record::State::Writing ? QStringLiteral("writing") : QStringLiteral("pushing");
}

QJsonArray zonesToJson(const QList<std::pair<QString, qint64>> &zones) {
    QJsonArray array;
    for (const auto &[zone, quantity] : zones)
        array.append(QJsonArray{zone, double(quantity)});
    return array;
}

std::optional<QList<std::pair<QString, qint64>>> zonesFromJson(const QJsonValue &value) {
    QList<std::pair<QString, qint64>> zones;
    for (const QJsonValue &each : value.toArray()) {
        const QJsonArray pair = each.toArray();
        const double quantity = pair.at(1).toDouble(0.5);
        if (pair.size() != 2 || !pair.at(0).isString() || quantity != double(qint64(quantity)))
            return std::nullopt;
        zones.append({pair.at(0).toString(), qint64(quantity)});
    }
    return zones;
}

QByteArray toJson(const Record &record) {
    QJsonObject root;
    root.insert(QStringLiteral("state"), stateName(record.state));
    QJsonArray files;
    for (const FileMark &mark : record.files)
        files.append(QJsonObject{{QStringLiteral("path"), mark.path},
                                 {QStringLiteral("length"), double(mark.length)}});
    root.insert(QStringLiteral("files"), files);
    if (record.hasSectors)
        root.insert(QStringLiteral("sectors"), record.sectors);
    root.insert(QStringLiteral("validatedOnly"), record.lines == DumpedLines::Validated);
    root.insert(QStringLiteral("serial"), record.serial);
    root.insert(QStringLiteral("workFolder"), record.workFolder);
    root.insert(QStringLiteral("id"), record.id);
    root.insert(QStringLiteral("sectorZones"), zonesToJson(record.sectorZones));
    QJsonArray later;
    for (const LaterDump &dump : record.later)
        later.append(QJsonObject{{QStringLiteral("serial"), dump.serial},
                                 {QStringLiteral("id"), dump.id},
                                 {QStringLiteral("zones"), zonesToJson(dump.zones)}});
    root.insert(QStringLiteral("later"), later);
    root.insert(QStringLiteral("sectorsRecorded"), record.sectorsRecorded);
    if (record.hasUndo)
        root.insert(QStringLiteral("undo"), record.undo);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The folders a dump writes its files into: a journal naming a file anywhere else was not
// written by a dump, and settling it could cut or delete someone else's file.
QStringList dumpFolders(const AppContext &context) {
    // Earlier versions dumped into "Fichiers/" when no count folder was set: a journal they
    // left is still settled.
    QStringList folders{folder(context), context.countFolder(), context.saveFolder(),
                        context.programFolder() + QStringLiteral("/Fichiers/"),
                        context.programFolder() + QStringLiteral("/Fichiers/Sauve/")};
    for (QString &each : folders)
        each = QDir::cleanPath(QFileInfo(each).absoluteFilePath());
    return folders;
}

// A roll-back that cannot reach a file or folder it must undo (a share gone, a folder
// turned read-only): the journal stays for the next run to finish the roll-back.
[[noreturn]] void notUndone(const QString &path, const QString &folder, int error) {
    const QString what =
        error != 0 ? QStringLiteral("%1 (%2)").arg(path, SystemReason::of(error)) : path;
    QString advice = FolderProblem::advice(folder, error);
    if (advice.isEmpty())
        advice = Translation::message(Texts::kFolderUnreachable).arg(folder);
    throw KorvelloError(Translation::message(Texts::kNotUndone).arg(what, advice));
}

// A NUL would end the name the system is given before its end: another file. A "." or ".."
// part may climb out of the folder it seems to name, or come back into it by another way.
bool isDumpFile(const QStringList &folders, const QString &path) {
    const QFileInfo info(path);
    if (path.contains(QChar(0)) || !info.isAbsolute() || QDir::cleanPath(path) != path)
        return false;
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return folders.contains(info.absolutePath());
}

// The journals' folder held open, never through a link; an entry's folder opened through
// it (the journals' folder itself for the one dump a version that kept one at a time left).
FolderHandle openRoot(const AppContext &context, QString *error = nullptr) {
    return FolderHandle::openDerived(folder(context), error);
}

FolderHandle openEntry(const AppContext &context, const QString &entry, QString *error = nullptr) {
    FolderHandle root = openRoot(context, error);
    if (!root.isOpen() || entry == folder(context))
        return root;
    return root.child(QFileInfo(entry).fileName(), error);
}

} // namespace

// What a dump never writes (a file outside the dump's folders, a column the sector tables
// do not have) refuses the whole journal: it is left in place for a person to look at.
std::optional<Record> load(const AppContext &context, const QString &entry) {
    const auto refuse = [&](const QString &what) {
        return KorvelloError(Translation::message(Texts::kJournalRefused)
                                 .arg(entry, QLatin1Char('"') + what + QLatin1Char('"')));
    };
    // The program never makes a link among its journals: one found there was put by someone
    // else, and is neither read through nor removed. The entry is read through its handle.
    const QString journal = journalFile(entry);
    const FolderHandle held = openEntry(context, entry);
    if (!held.isOpen()) {
        if (entry != folder(context))
            throw refuse(entry);
        return std::nullopt;
    }
    switch (held.entryOf(kJournal)) {
    case FileOps::Entry::Missing:
        return std::nullopt;
    case FileOps::Entry::File:
        break;
    default:
        throw refuse(journal);
    }
    QByteArray bytes;
    if (!held.read(kJournal, &bytes))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    if (root.isEmpty())
        return std::nullopt;
    Record record;
    const QString state = root.value(QStringLiteral("state")).toString();
    if (state != stateName(Record::State::Writing) && state != stateName(Record::State::Pushing))
        throw refuse(state);
    record.state = state == stateName(Record::State::Pushing) ? Record::State::Pushing
                                                              : Record::State::Writing;
    const QStringList folders = dumpFolders(context);
    for (const QJsonValue &value : root.value(QStringLiteral("files")).toArray()) {
        const QJsonObject mark = value.toObject();
        const QString path = mark.value(QStringLiteral("path")).toString();
        const double length = mark.value(QStringLiteral("length")).toDouble(-2);
        if (!isDumpFile(folders, path))
            throw refuse(path);
        if (length < -1 || length != double(qint64(length)))
            throw refuse(path + QLatin1Char(' ') + QString::number(length));
        record.files.append({path, qint64(length)});
    }
    record.hasSectors = root.contains(QStringLiteral("sectors"));
    record.sectors = root.value(QStringLiteral("sectors")).toObject();
    const QString problem = SectorBook::snapshotProblem(record.sectors);
    if (!problem.isEmpty())
        throw refuse(problem);
    record.lines = root.value(QStringLiteral("validatedOnly")).toBool()
                       ? DumpedLines::Validated
                       : DumpedLines::All;
    record.serial = root.value(QStringLiteral("serial")).toString();
    record.workFolder = root.value(QStringLiteral("workFolder")).toString();
    record.id = root.value(QStringLiteral("id")).toString();
    const auto zones = zonesFromJson(root.value(QStringLiteral("sectorZones")));
    if (!zones)
        throw refuse(QStringLiteral("sectorZones"));
    record.sectorZones = *zones;
    for (const QJsonValue &value : root.value(QStringLiteral("later")).toArray()) {
        const QJsonObject dump = value.toObject();
        const auto laterZones = zonesFromJson(dump.value(QStringLiteral("zones")));
        if (!laterZones)
            throw refuse(QStringLiteral("later"));
        record.later.append({dump.value(QStringLiteral("serial")).toString(),
                             dump.value(QStringLiteral("id")).toString(), *laterZones});
    }
    record.sectorsRecorded = root.value(QStringLiteral("sectorsRecorded")).toBool() ||
                             record.state == Record::State::Pushing;
    record.hasUndo = root.contains(QStringLiteral("undo"));
    record.undo = root.value(QStringLiteral("undo")).toObject();
    if (record.hasUndo) {
        const QString undoProblem = SectorBook::undoPlanProblem(record.undo);
        if (!undoProblem.isEmpty())
            throw refuse(undoProblem);
    }
    // The entry a record sits in is its serial's: one moved by hand is not another's.
    if (entry != folder(context)) {
        if (QFileInfo(entry).fileName() != entryName(record.serial))
            throw refuse(record.serial);
    } else {
        record.entry = entry;
    }
    return record;
}

// Where a record lives: its serial's entry, or where it was read from.
QString recordEntry(const AppContext &context, const Record &record) {
    return record.entry.isEmpty() ? entryFolder(context, record.serial) : record.entry;
}

namespace {

void write(const AppContext &context, const Record &record) {
    QString error;
    const FolderHandle entry = openEntry(context, recordEntry(context, record), &error);
    if (!entry.isOpen() || !entry.writeReplacing(kJournal, toJson(record), &error))
        throw KorvelloError(Translation::message(Texts::kJournalNotWritten).arg(error));
}

} // namespace

QStringList entries(const AppContext &context) {
    QStringList found;
    const QDir root(folder(context));
    if (QFileInfo::exists(journalFile(root.path())))
        found << root.path();
    for (const QString &name :
         root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        found << root.filePath(name);
    return found;
}

namespace {

// The journals' folder goes with its last entry.
void removeRootWhenEmpty(const AppContext &context) {
    const QString root = folder(context);
    if (QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        QDir().rmdir(root);
}

// Every entry with a record, read; an entry cut while it was being made (no record yet,
// nothing written) is removed.
QList<Record> loadAll(const AppContext &context) {
    QList<Record> records;
    for (const QString &entry : entries(context)) {
        std::optional<Record> record = load(context, entry);
        if (record)
            records.append(*record);
    }
    return records;
}

// Forgets a dump in the records of the dumps begun before it: undone, its sector rows are
// no longer to be put back.
void forgetLater(const AppContext &context, const Record &record) {
    for (Record other : loadAll(context)) {
        const qsizetype before = other.later.size();
        other.later.removeIf([&](const LaterDump &dump) {
            return dump.serial == record.serial && dump.id == record.id;
        });
        if (other.later.size() != before)
            write(context, other);
    }
}

} // namespace

QString folder(const AppContext &context) {
    return context.programFolder() + QStringLiteral("/DumpJournal");
}

QString entryFolder(const AppContext &context, const QString &serial) {
    return joinPath(folder(context), entryName(serial));
}

QString dumpedCopy(const AppContext &context, const QString &serial) {
    return joinPath(entryFolder(context, serial), kDumped);
}

bool pending(const AppContext &context) {
    return QFileInfo::exists(folder(context)) && !entries(context).isEmpty();
}

bool pendingFor(const AppContext &context, const QString &serial) {
    if (QFileInfo::exists(entryFolder(context, serial)))
        return true;
    // The one dump an earlier version left: its serial is in its record.
    QFile legacy(journalFile(folder(context)));
    return legacy.open(QIODevice::ReadOnly) &&
           QJsonDocument::fromJson(legacy.readAll()).object().value(QStringLiteral("serial")) ==
               serial;
}

QList<Record> unsettled(const AppContext &context) {
    return loadAll(context);
}

void checkNonePending(const AppContext &context) {
    if (!pending(context))
        return;
    const QList<Record> records = loadAll(context); // a refused journal says so
    if (!pending(context))
        return;
    // A dump left to undo whose folders cannot take the undoing (a share gone or turned
    // read-only) waits for them, not for its handheld.
    for (const Record &record : records) {
        for (const FileMark &mark : record.files) {
            const QString parent = QFileInfo(mark.path).absolutePath();
            int error = 0;
            if (!FolderProblem::reachable(parent, &error))
                notUndone(mark.path, parent, error);
            if (record.state == Record::State::Writing &&
                FolderProblem::of(parent) != FolderProblem::Kind::None)
                notUndone(mark.path, parent, 0);
        }
    }
    throw KorvelloError(Translation::message(Texts::kUnfinishedDump));
}

void begin(const AppContext &context, const Record &record, const QString &countDatabase) {
    const QString entry = entryFolder(context, record.serial);
    const QString copy = dumpedCopy(context, record.serial);
    FileOps::removeTree(entry);
    QString error;
    // The copy read is a second name for the working copy, which nothing writes to while
    // the dump runs; a real copy only when the two folders are on different file systems.
    // Writing the record below flushes the file system, and the file with it.
    if (!FileOps::makeFolder(folder(context), &error) || !FileOps::makeFolder(entry, &error) ||
        (::link(QFile::encodeName(countDatabase).constData(), QFile::encodeName(copy).constData()) !=
             0 &&
         !FileOps::copyReplacing(countDatabase, copy, &error))) {
        finish(context, record.serial);
        throw KorvelloError(Translation::message(Texts::kJournalNotWritten)
                                .arg(error.isEmpty() ? entry : error));
    }
    try {
        // The journal's folders and the copy read must outlast a power cut with the record
        // that names them: a dump settled later compares the handheld with that copy.
        if (!FileOps::makeDurable({copy}, {context.programFolder(), folder(context)}))
            throw KorvelloError(Translation::message(Texts::kJournalNotWritten).arg(copy));
        write(context, record);
        // The sector rows this dump is about to record must survive the undoing of another
        // handheld's dump still unsettled: that dump's record learns of them first.
        if (record.hasSectors) {
            for (Record other : loadAll(context)) {
                if (other.serial == record.serial || !other.hasSectors)
                    continue;
                other.later.append({record.serial, record.id, record.sectorZones});
                write(context, other);
            }
        }
    } catch (...) {
        try {
            forgetLater(context, record);
        } catch (const KorvelloError &) {
            // What could not be written now is refused at the next settling.
        }
        finish(context, record.serial);
        throw;
    }
}

void setState(const AppContext &context, Record &record, Record::State state) {
    record.state = state;
    write(context, record);
}

namespace {

// The sector rows as they were before the dump, with those of the dumps of other handhelds
// begun since put back on top. Such a dump still unsettled gets the rows as they are before
// its own as its snapshot, since its own undoing must not bring this dump's back.
void restoreSectors(const AppContext &context, DataModule &data, const Record &record) {
    SectorDatabase::ensureOpen(data, context);
    SectorBook::restore(data, record.sectors);
    for (const LaterDump &dump : record.later) {
        if (pendingFor(context, dump.serial)) {
            const std::optional<Record> stored =
                load(context, entryFolder(context, dump.serial));
            if (stored && stored->id == dump.id) {
                Record renewed = *stored;
                renewed.sectors = SectorBook::snapshot(data);
                write(context, renewed);
            }
        }
        SectorBook::recordZones(data, dump.zones);
    }
}

// The dump's own changes taken off the sector rows, by a plan kept in its journal first. A
// later dump still unsettled that would be undone by its snapshot gets the plan carried out
// on that snapshot, since its own undoing must not bring this dump's changes back.
void undoSectors(const AppContext &context, DataModule &data, const Record &record) {
    SectorDatabase::ensureOpen(data, context);
    Record undoing = record;
    if (!undoing.hasUndo) {
        undoing.undo = SectorBook::undoPlan(data, record.sectors, record.sectorZones);
        undoing.hasUndo = true;
        write(context, undoing);
    }
    for (const LaterDump &dump : record.later) {
        if (!pendingFor(context, dump.serial))
            continue;
        const std::optional<Record> stored = load(context, entryFolder(context, dump.serial));
        if (stored && stored->id == dump.id && stored->hasSectors) {
            Record renewed = *stored;
            renewed.sectors = SectorBook::withUndo(stored->sectors, undoing.undo);
            write(context, renewed);
        }
    }
    SectorBook::applyUndo(data, undoing.undo);
}

} // namespace

void finish(const AppContext &context, const QString &serial) {
    const FolderHandle root = openRoot(context);
    if (root.isOpen() && root.removeEntry(entryName(serial)))
        root.sync();
    removeRootWhenEmpty(context);
}

// Forgets a record where it lives; in the journals' folder itself, only its own files go.
void finishRecord(const AppContext &context, const Record &record) {
    if (record.entry.isEmpty())
        return finish(context, record.serial);
    const FolderHandle root = openRoot(context);
    if (root.isOpen()) {
        for (const QString &name : {kJournal, kDumped, QStringLiteral("check")})
            root.removeEntry(name);
        root.sync();
    }
    removeRootWhenEmpty(context);
}

namespace {

QString cleanFolder(const QString &folder) {
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// The folder a journaled file lies in, held open: the one the dump holds, or opened anew as
// what it is.
std::shared_ptr<const FolderHandle> heldFolder(const AppContext &context, const Record &record,
                                               const QString &parent) {
    for (const std::shared_ptr<const FolderHandle> &folder : record.folders)
        if (folder && folder->isOpen() && cleanFolder(folder->path()) == cleanFolder(parent))
            return folder;
    return std::make_shared<FolderHandle>(WorkFolders::open(context, parent));
}

} // namespace

void rollBack(const AppContext &context, DataModule &data, const Record &record) {
    QHash<QString, std::shared_ptr<const FolderHandle>> folders;
    // Every file is looked at, and the journal forgotten, only once each one is seen undone:
    // a file that cannot be seen may still hold the dump's lines.
    for (const FileMark &mark : record.files) {
        const QString parent = QFileInfo(mark.path).absolutePath();
        if (!folders.contains(parent))
            folders.insert(parent, heldFolder(context, record, parent));
        const FolderHandle &folder = *folders.value(parent);
        int folderError = 0;
        if (!folder.isOpen()) {
            // A folder put in its place as a link is never gone through: the journal waits.
            if (FileOps::entryOf(parent) == FileOps::Entry::Link)
                throw KorvelloError(Translation::message(Texts::kNotUndone)
                                        .arg(mark.path, WorkFolders::linkRefusal(context, parent)));
            FolderProblem::reachable(parent, &folderError);
            notUndone(mark.path, parent, folderError);
        }
        // Inside the folder held, by the file's own name only.
        const QByteArray name = QFile::encodeName(QFileInfo(mark.path).fileName());
        struct stat info {};
        if (::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            // Gone with its folder there: nothing of it to undo.
            if (error == ENOENT && FolderProblem::reachable(parent, &folderError))
                continue;
            notUndone(mark.path, parent, error == ENOENT ? folderError : error);
        }
        // The entry itself: a link put in a file's place is never written through.
        if (!S_ISREG(info.st_mode))
            continue;
        if (mark.length < 0) {
            if (::unlinkat(folder.fd(), name.constData(), 0) != 0 && errno != ENOENT)
                notUndone(mark.path, parent, errno);
        } else if (info.st_size > mark.length) {
            const int fd =
                ::openat(folder.fd(), name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            const bool cut = fd >= 0 && ::ftruncate(fd, mark.length) == 0 && ::fsync(fd) == 0;
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            if (!cut)
                notUndone(mark.path, parent, error);
        }
    }
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        if (!it.value()->sync())
            notUndone(it.key(), it.key(), errno);
    if (record.hasSectors) {
        forgetLater(context, record);
        if (record.sectorsRecorded)
            undoSectors(context, data, record);
        else
            restoreSectors(context, data, record);
    }
    finishRecord(context, record);
}

void removeCutEntry(const AppContext &context, const QString &entry) {
    if (entry == folder(context)) {
        Record none;
        none.entry = entry;
        finishRecord(context, none);
        return;
    }
    const FolderHandle root = openRoot(context);
    if (root.isOpen())
        root.removeEntry(QFileInfo(entry).fileName());
    removeRootWhenEmpty(context);
}

} // namespace DumpJournal
