#include "core/countfiles/dumpjournal.h"

#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/sectors/sectorbook.h"
#include "core/sectors/sectordatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kUnfinishedDump("Dump_Inacheve");
constexpr TextKey kJournalNotWritten("Dump_JournalKo");
constexpr TextKey kJournalRefused("Dump_JournalRefuse");
constexpr TextKey kNotWritten("Err_Ecriture");
} // namespace Texts
} // namespace

namespace DumpJournal {

namespace {

QString journalFile(const AppContext &context) {
    return joinPath(folder(context), QStringLiteral("journal.json"));
}

QString stateName(Record::State state) {
    return state == Record::State::Writing ? QStringLiteral("writing") : QStringLiteral("pushing");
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

bool isDumpFile(const QStringList &folders, const QString &path) {
    const QFileInfo info(path);
    return info.isAbsolute() && QDir::cleanPath(path) == path &&
           info.fileName() != QLatin1String("..") && folders.contains(info.absolutePath());
}

void write(const AppContext &context, const Record &record) {
    QString error;
    if (!FileOps::writeDurably(journalFile(context), toJson(record), &error))
        throw KorvelloError(Translation::message(Texts::kJournalNotWritten).arg(error));
}

} // namespace

QString folder(const AppContext &context) {
    return context.programFolder() + QStringLiteral("/DumpJournal");
}

QString dumpedCopy(const AppContext &context) {
    return joinPath(folder(context), QStringLiteral("dumped.s3db"));
}

bool pending(const AppContext &context) {
    return QFileInfo::exists(folder(context));
}

std::optional<Record> load(const AppContext &context) {
    QFile file(journalFile(context));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.isEmpty())
        return std::nullopt;
    const auto refuse = [&](const QString &what) {
        return KorvelloError(Translation::message(Texts::kJournalRefused)
                                 .arg(folder(context), QLatin1Char('"') + what + QLatin1Char('"')));
    };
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
    record.lines = root.value(QStringLiteral("validatedOnly")).toBool() ? DumpedLines::Validated
                                                                        : DumpedLines::All;
    record.serial = root.value(QStringLiteral("serial")).toString();
    record.workFolder = root.value(QStringLiteral("workFolder")).toString();
    return record;
}

void checkNonePending(const AppContext &context) {
    if (!pending(context))
        return;
    load(context); // a refused journal says so
    throw KorvelloError(Translation::message(Texts::kUnfinishedDump));
}

void begin(const AppContext &context, const Record &record, const QString &countDatabase) {
    FileOps::removeTree(folder(context));
    QString error;
    // The copy read is a second name for the working copy, which nothing writes to while
    // the dump runs; a real copy only when the two folders are on different file systems.
    // Writing the record below flushes the file system, and the file with it.
    if (!FileOps::makeFolder(folder(context), &error) ||
        (::link(QFile::encodeName(countDatabase).constData(),
                QFile::encodeName(dumpedCopy(context)).constData()) != 0 &&
         !FileOps::copyReplacing(countDatabase, dumpedCopy(context), &error))) {
        FileOps::removeTree(folder(context));
        throw KorvelloError(Translation::message(Texts::kJournalNotWritten)
                                .arg(error.isEmpty() ? folder(context) : error));
    }
    try {
        // The journal's folder and the copy read must outlast a power cut with the record
        // that names them: a dump settled later compares the handheld with that copy.
        if (!FileOps::makeDurable({dumpedCopy(context)}, {context.programFolder()}))
            throw KorvelloError(
                Translation::message(Texts::kJournalNotWritten).arg(dumpedCopy(context)));
        write(context, record);
    } catch (...) {
        FileOps::removeTree(folder(context));
        throw;
    }
}

void setState(const AppContext &context, Record &record, Record::State state) {
    record.state = state;
    write(context, record);
}

void rollBack(const AppContext &context, DataModule &data, const Record &record) {
    QSet<QString> folders;
    for (const FileMark &mark : record.files) {
        folders.insert(QFileInfo(mark.path).absolutePath());
        // The entry itself: a link put in a file's place is never written through.
        const FileOps::Entry entry = FileOps::entryOf(mark.path);
        if (mark.length < 0) {
            if (entry == FileOps::Entry::File)
                QFile::remove(mark.path);
        } else if (entry == FileOps::Entry::File && QFileInfo(mark.path).size() > mark.length) {
            const int fd =
                ::open(QFile::encodeName(mark.path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            const bool cut = fd >= 0 && ::ftruncate(fd, mark.length) == 0 && ::fsync(fd) == 0;
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            if (!cut)
                throw KorvelloError(Translation::message(Texts::kNotWritten).arg(mark.path, why));
        }
    }
    for (const QString &touched : std::as_const(folders))
        FileOps::flushToDisk(touched);
    if (record.hasSectors) {
        SectorDatabase::ensureOpen(data, context);
        SectorBook::restore(data, record.sectors);
    }
    finish(context);
}

void finish(const AppContext &context) {
    FileOps::removeTree(folder(context));
}

} // namespace DumpJournal
