// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/dump/dump.h"

#include "core/countfiles/crashpoints.h"
#include "core/countfiles/dumpjournal.h"
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/dump/dumprecovery.h"
#include "core/dump/handheldcopy.h"
#include "core/dump/paramfile.h"
#include "core/platform/appcontext.h"
#include "core/platform/countfolderlock.h"
#include "core/platform/cp1252.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/folderproblem.h"
#include "core/platform/interruption.h"
#include "core/platform/logfile.h"
#include "core/platform/operationlock.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "core/platform/userinteraction.h"
#include "core/platform/workfolders.h"
#include "core/sectors/sectorbook.h"
#include "core/sectors/sectordatabase.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <optional>

#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kSeveralHandhelds("FVidage_Plusieurs");
constexpr TextKey kFolderNotMade("Dump_DossierKo");
constexpr TextKey kZoneLead("FVidage_zone");
constexpr TextKey kAlreadyDumped("FVidage_DejaSaisie");
constexpr TextKey kAlreadyDumpedAppended("FVidage_DejaSaisie2");
constexpr TextKey kAlreadyDumpedChoice("FVidage_DejaSaisie3");
constexpr TextKey kAddButton("FVidage_Add");
constexpr TextKey kWritten("FVidage_Transok");
constexpr TextKey kLeftOnHandheld("FVidage_Transko");
constexpr TextKey kZoneNotNumeric("Dump_ZoneNonNumerique");
constexpr TextKey kZoneNotAFileName("Dump_NomZoneKo");
constexpr TextKey kNotAPlainFile("Dump_FichierLien");
constexpr TextKey kPushUncertain("Dump_PushIncertain");
constexpr TextKey kPushFailed("FVidage_PushKo");
constexpr TextKey kFileNotWritten("Dump_FichierKo");
constexpr TextKey kCopyNotTaken("Dump_CopieLocaleKo");
constexpr TextKey kPullBeforePushFailed("Dump_PullKo");
constexpr TextKey kStageReading("Dump_EtapeLecture");
constexpr TextKey kStageWriting("Dump_EtapeFichiers");
constexpr TextKey kStageUpdating("Dump_EtapeMiseAJour");
constexpr TextKey kNameEmpty("Dump_NomVide");
constexpr TextKey kNameDots("Dump_NomPoints");
constexpr TextKey kNameControlCharacter("Dump_NomControle");
constexpr TextKey kNameForbiddenCharacter("Dump_NomCaractere");
constexpr TextKey kNameEnd("Dump_NomFin");
constexpr TextKey kHandheldNotAuthorised("Dump_NonAutorise");
constexpr TextKey kNothingToDump("FVidage_Pasfichier");
constexpr TextKey kNoZoneLogged("FVidage_PasZone");
constexpr TextKey kNoZoneLoggedEnd("FVidage_PasZone2");
constexpr TextKey kParamFileUnreadable("Dump_ParamIllisible");
constexpr TextKey kUnfinishedDump("Dump_Inacheve");
constexpr TextKey kSectorDatabaseNotOpen("Dump_BaseSecteursKo");
constexpr TextKey kHandheldNamed("Dump_PortableNomme");
constexpr TextKey kFileAwaited("Dump_FichierAttendu");
} // namespace Texts
} // namespace

namespace Dump {

using CountDatabase::Lines;
using CountDatabase::ZoneQuantity;

namespace {

struct Settings {
    QString countFolder; // where the count files go
    QString saveFolder;
    QString workFolder; // whose temporary folder the dump pulls into and pushes from
    bool validatedOnly = false;
    bool autoUpload = false;
};

Settings readSettings(const AppContext &context) {
    const IniFile config = context.config();
    Settings s;
    s.countFolder = context.countFolder();
    s.saveFolder = context.saveFolder();
    // The dump window pulled the count database into the workstation's own temporary folder
    // (the count folder may be shared with other workstations); the push goes from there.
    s.workFolder = context.programFolder();
    s.validatedOnly = config.read(ConfigKeys::validatedZonesOnly) == QLatin1String("V");
    s.autoUpload =
        config.read(ConfigKeys::autoUpload, QStringLiteral("V")) == QLatin1String("V");
    return s;
}

QString severalHandhelds(const AppContext &context) {
    return context.tr(Texts::kSeveralHandhelds);
}

// Appends the decimal text of q, its digits padded with zeros to at least `digits` and the
// sign put before or after the padding.
enum class Sign { BeforeZeros, AfterZeros };
void appendNumber(QByteArray &out, qint64 q, int digits, Sign sign) {
    char text[24];
    char *end = text + sizeof text;
    char *p = end;
    quint64 magnitude = q < 0 ? 0 - quint64(q) : quint64(q);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (q < 0 && sign == Sign::AfterZeros)
        *--p = '-';
    if (q < 0 && sign == Sign::BeforeZeros)
        out += '-';
    for (qsizetype length = end - p; length < digits; ++length)
        out += '0';
    out.append(p, end - p);
}

// "%.5d": at least five digits, the sign in front (-5 gives -00005).
void appendNumericQuantity(QByteArray &out, qint64 q) {
    appendNumber(out, q, 5, Sign::BeforeZeros);
}

// The decimal text with zeros put in front up to five characters (-5 gives 000-5).
void appendPaddedQuantity(QByteArray &out, qint64 q) {
    appendNumber(out, q, 5, Sign::AfterZeros);
}

QByteArray countFileContent(const QString &zone, const CountDatabase::ZoneLines &lines,
                            void (*appendQuantity)(QByteArray &, qint64)) {
    // Bytes put together line by line: the zone encoded once, no text of the whole file.
    const QByteArray prefix = Cp1252::encode(zone) + ',';
    QByteArray bytes;
    bytes.reserve(lines.codes.size() + lines.size() * (prefix.size() + 12));
    for (qsizetype line = 0; line < lines.size(); ++line) {
        bytes += prefix;
        bytes += lines.code(line);
        bytes += ',';
        appendQuantity(bytes, lines.quantities.at(line));
        bytes += "\r\n";
    }
    return bytes;
}

// A failure in the count or save folder, followed by what the folders show of its cause (a
// share gone, read-only or full) and what to do.
QString withAdvice(const QString &message, const Settings &s) {
    for (const QString &folder : {s.countFolder, s.saveFolder}) {
        const QString advice = FolderProblem::advice(folder);
        if (!advice.isEmpty())
            return message + QLatin1Char(' ') + advice;
    }
    return message;
}

// Both folders must take files before the first one is written: a copy that silently fails
// would lose the record of a dumped zone.
// A folder made here is put on disk with its name, or a power cut would take the count files
// in it away.
void makeFolders(const AppContext &context, const Settings &s) {
    QStringList parents;
    for (const QString &folder : {s.countFolder, s.saveFolder}) {
        QDir dir(QDir::cleanPath(folder));
        QStringList made;
        while (!dir.exists()) {
            made.prepend(dir.path());
            if (!dir.cdUp())
                break;
        }
        if (!QDir().mkpath(folder))
            throw KorvelloError(withAdvice(context.tr(Texts::kFolderNotMade).arg(folder), s));
        for (const QString &path : std::as_const(made)) {
            parents << QFileInfo(path).absolutePath();
            // Made in a shared folder: the group's other accounts write there too.
            const int fd = FileOps::openFolder(path);
            FileOps::shareAsFolder(fd, QFileInfo(path).absolutePath());
            if (fd >= 0)
                ::close(fd);
        }
    }
    if (!parents.isEmpty() && !FileOps::makeDurable({}, parents))
        throw KorvelloError(
            withAdvice(context.tr(Texts::kFolderNotMade).arg(parents.join(", ")), s));
}

QStringList saveFolderNames(const QString &saveFolder, bool withHidden) {
    QDir::Filters filters = QDir::Files;
    if (withHidden)
        filters |= QDir::Hidden;
    return QDir(saveFolder).entryList(filters, QDir::Name);
}

QString alreadyDumpedText(const AppContext &context, const QString &zone) {
    // The language file's values lose their trailing blank when read: the one that parts
    // "La zone" from the quoted zone is put back.
    QString lead = context.tr(Texts::kZoneLead);
    if (!lead.isEmpty() && !lead.endsWith(QLatin1Char(' ')))
        lead += QLatin1Char(' ');
    return lead + QLatin1Char('"') + zone + QStringLiteral("\" ") +
           context.tr(Texts::kAlreadyDumped) + QLatin1Char(' ') +
           context.tr(Texts::kAlreadyDumpedAppended) + QStringLiteral("\r\r") +
           context.tr(Texts::kAlreadyDumpedChoice) + QLatin1Char('\r');
}

QString reportText(const AppContext &context, const QString &report) {
    // French puts a blank before the colon, Dutch none.
    const bool french = context.currentLanguage() == QLatin1String("FR");
    return QStringLiteral("* ") + context.tr(Texts::kWritten) +
           (french ? QStringLiteral(" :\r") : QStringLiteral(":\r")) + report;
}

// The checks every dump starts with; false when there is nothing to do. A dump aimed at one
// handheld by its serial may have others beside it.
bool ready(AppContext &context, DataModule &data, UserInteraction &ui, QList<ZoneQuantity> &zones,
           const QList<ZoneQuantity> *listed, bool aimed) {
    if (context.handheldState != HandheldState::Connected)
        return false;
    if (context.readyHandhelds > 1 && !aimed) {
        ui.notice(severalHandhelds(context));
        return false;
    }
    const QSqlDatabase db = data.sqlite();
    if (!db.isOpen() || !CountDatabase::tableExists(db))
        return false;
    zones = listed ? *listed : CountDatabase::zoneSummary(db, Lines::All);
    return !zones.isEmpty();
}

// The zones to dump and, with validated zones only, those left on the handheld.
struct Plan {
    QList<ZoneQuantity> toDump;
    QList<ZoneQuantity> notValidated;
};

Plan plan(const QSqlDatabase &db, const Settings &s, QList<ZoneQuantity> all) {
    Plan p;
    if (s.validatedOnly) {
        p.notValidated = CountDatabase::zoneSummary(db, Lines::NotValidated);
        p.toDump = CountDatabase::zoneSummary(db, Lines::Validated);
    } else {
        p.toDump = std::move(all);
    }
    return p;
}

// A dump after its checks: the files it writes, the sector rows it records, its report.
struct Work {
    QList<std::pair<QString, QByteArray>> files; // name, content
    QList<std::pair<QString, qint64>> sectorZones;
    QString report;
    QString notTransferred;
    // Free-text zones: each file's name before and after its date, and the zones left on the
    // handheld; the names are made as the files are written (dateFiles()).
    QList<std::pair<QString, QString>> undated;
    QStringList leftZones;
};

// Every zone must be a zone code, a sector digit followed by the zone number on three
// digits, before anything is written: a count file named after anything else could land
// outside the count folder, and a shorter or longer code would be recorded as a zone of the
// wrong sector or none. Nothing is guessed (is "12" zone 2 of sector 1, or zone 12?): the
// dump is refused whole and the handheld keeps every line until the zone is put right.
Work numericWork(const AppContext &context, const Plan &p,
                 const QHash<QString, CountDatabase::ZoneLines> &zones) {
    static const QRegularExpression numeric(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}")));
    Work work;
    for (const ZoneQuantity &zone : p.toDump)
        if (!numeric.match(zone.zone).hasMatch())
            // With the cause when the numeric mode was taken for want of a readable mode.
            throw KorvelloError(
                context.tr(Texts::kZoneNotNumeric).arg(TextUtil::visible(zone.zone)) +
                (context.dumpModeProblem.isEmpty() ? QString()
                                                   : QLatin1Char('\r') + context.dumpModeProblem));
    for (const ZoneQuantity &entry : p.toDump) {
        const QString &z = entry.zone;
        const CountDatabase::ZoneLines lines = zones.value(z);
        if (lines.total != 0) {
            const QString name = QStringLiteral("Stk") + z + QStringLiteral(".txt");
            work.report += QStringLiteral("\r- ") + name;
            work.files.append({name, countFileContent(z, lines, appendNumericQuantity)});
        }
        work.sectorZones.append({z, lines.total});
    }
    for (const ZoneQuantity &zone : p.notValidated)
        work.notTransferred += QStringLiteral("\r - Stk") + zone.zone + QStringLiteral(".txt");
    return work;
}

// Every name is checked before anything is written or deleted (with today's date: a date is
// eight digits whatever the day).
Work alphanumericWork(const AppContext &context, const Plan &p,
                      const QHash<QString, CountDatabase::ZoneLines> &zones) {
    const QString sampleDate = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    Work work;
    for (const ZoneQuantity &entry : p.toDump) {
        const QString &z = entry.zone;
        const CountDatabase::ZoneLines lines = zones.value(z);
        const QString start = lines.startTime.mid(0, 2) + lines.startTime.mid(3, 2);
        QByteArray total;
        appendPaddedQuantity(total, lines.total);
        const std::pair<QString, QString> undated{z + QLatin1String(total) + QLatin1Char('_'),
                                                  start + QStringLiteral(".txt")};
        const QString problem =
            fileNameProblem(context, undated.first + sampleDate + undated.second);
        if (!problem.isEmpty())
            throw KorvelloError(
                context.tr(Texts::kZoneNotAFileName).arg(TextUtil::visible(z), problem));
        work.undated.append(undated);
        work.files.append({QString(), countFileContent(z, lines, appendPaddedQuantity)});
    }
    for (const ZoneQuantity &zone : p.notValidated)
        work.leftZones << zone.zone;
    return work;
}

// Names the free-text count files, each with the day asked for as it is named; the zones
// left on the handheld are listed with the last of those days.
void dateFiles(Work &work, const std::function<QDate()> &today) {
    QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    for (qsizetype i = 0; i < work.files.size(); ++i) {
        day = (today ? today() : QDate::currentDate()).toString(QStringLiteral("yyyyMMdd"));
        const QString name = work.undated.at(i).first + day + work.undated.at(i).second;
        work.files[i].first = name;
        work.report += QStringLiteral("\r- ") + name;
    }
    for (const QString &zone : std::as_const(work.leftZones))
        work.notTransferred +=
            QStringLiteral("\r - ") + zone + QLatin1Char('_') + day + QStringLiteral(".txt");
}

// Whether a zone is in the save folder already: for numeric zones any file name holding the
// zone, for free-text zones a name whose part before the quantity and date is the zone.
bool dumpedBefore(DumpMode mode, const QStringList &saved, const QString &zone) {
    for (const QString &name : saved) {
        if (mode == DumpMode::Numeric) {
            if (name.contains(zone))
                return true;
            continue;
        }
        const qsizetype p = name.indexOf(QLatin1Char('_')) + 1; // counted from 1
        if (p >= 7 && name.left(p - 6) == zone)
            return true;
    }
    return false;
}

// The count files with the lines appended to what each file (or its save copy) already
// holds: a zone dumped again before an upload keeps the lines of both dumps. Each file's
// length now goes into the journal, which cuts it back should the dump be undone. Every file
// is reached through its folder's handle, never by a path resolved again.
QList<FileOps::Append> appendedFiles(const Settings &s, const Work &work,
                                     DumpJournal::Record &record) {
    // A save folder that is the count folder holds one file, not two copies of one.
    QList<std::pair<QString, std::shared_ptr<const FolderHandle>>> folders{
        {s.countFolder, record.folders.at(0)}};
    if (QFileInfo(s.saveFolder).absoluteFilePath() != QFileInfo(s.countFolder).absoluteFilePath())
        folders.append({s.saveFolder, record.folders.at(1)});
    QList<FileOps::Append> files;
    for (const auto &[name, content] : work.files) {
        for (const auto &[folder, handle] : std::as_const(folders)) {
            const QString path = joinPath(folder, name);
            qint64 length = -1;
            // Another account may have put a link in a shared folder: the file it points at
            // is not the count file, and is left alone. A folder there fails the writing.
            const FolderHandle::Entry entry = handle->entryOf(name, &length);
            if (entry == FolderHandle::Entry::Folder)
                length = -1;
            else if (entry != FolderHandle::Entry::Missing && entry != FolderHandle::Entry::File)
                throw KorvelloError(Translation::message(Texts::kNotAPlainFile).arg(path));
            record.files.append({path, length});
            files.append({path, content, length, handle});
        }
    }
    return files;
}

// The count and save folders opened once for the writing: the configured ones through the
// links in their path, a derived save folder never through a link.
void holdFolders(const AppContext &context, const Settings &s, DumpJournal::Record &record) {
    QString problem;
    auto count =
        std::make_shared<FolderHandle>(FolderHandle::openConfigured(s.countFolder, &problem));
    if (!count->isOpen())
        throw KorvelloError(withAdvice(context.tr(Texts::kFileNotWritten).arg(problem), s));
    auto save = std::make_shared<FolderHandle>(
        WorkFolders::openSave(context, s.countFolder, s.saveFolder, &problem));
    if (!save->isOpen()) {
        if (problem == WorkFolders::linkRefusal(context, s.saveFolder))
            throw KorvelloError(problem);
        throw KorvelloError(withAdvice(context.tr(Texts::kFileNotWritten).arg(problem), s));
    }
    record.folders = {count, save};
}

// The serial number of the one handheld plugged in, as the journal keeps it.
QString handheldSerial(const QString &prefix) {
    QString listing;
    Bridge::detect(prefix, listing);
    return Bridge::readySerials(listing).value(0);
}

// Another handheld's unsettled dump may still have to cut a count file back: this dump
// writes none of its files, or that cut would take this dump's lines with it.
void refuseFilesOfUnsettledDumps(const AppContext &context, const DumpJournal::Record &record) {
    for (const DumpJournal::Record &other : DumpJournal::unsettled(context)) {
        if (other.serial == record.serial)
            continue;
        for (const DumpJournal::FileMark &mark : other.files)
            for (const DumpJournal::FileMark &mine : record.files)
                if (QFileInfo(mark.path).absoluteFilePath() == QFileInfo(mine.path).absoluteFilePath())
                    throw KorvelloError(context.tr(Texts::kFileAwaited)
                                            .arg(QFileInfo(mine.path).fileName(), other.serial));
    }
}

// The push did not go through: the handheld is looked at again to know what it holds.
void settleFailedPush(const AppContext &context, DataModule &data, const Settings &s,
                      const Target &target, DumpJournal::Record &record,
                      const CountDatabase::Transfer &push) {
    const QString check =
        joinPath(CountDatabase::tempFolder(s.workFolder), QStringLiteral("Check"));
    const CountDatabase::Transfer pull =
        CountDatabase::pullFresh(context.toolsPrefix, check, 0, target.named);
    if (!pull.ok)
        throw KorvelloError(context.tr(Texts::kPushUncertain) + QLatin1Char('\r') + push.message);
    if (!CountDatabase::holdsDumpedLines(joinPath(check, QStringLiteral("Inventaire.s3db")),
                                         DumpJournal::dumpedCopy(context, record.serial),
                                         record.lines)) {
        return; // the tool complained, yet the handheld has the new database
    }
    DumpJournal::rollBack(context, data, record);
    throw KorvelloError(context.tr(Texts::kPushFailed) + QLatin1Char('\r') + push.message);
}

// Writes the count files and sector rows under the journal, then gives the handheld its
// database without the dumped lines. Lines counted on the handheld since the dump window
// pulled are kept: the database pushed is a fresh copy with exactly the dumped lines
// removed. Any failure before the push leaves the handheld, the count files and the sector
// rows as they were.
void commit(AppContext &context, DataModule &data, DumpMode mode, const Settings &s,
            const Work &work, const Target &target, const std::function<void()> &updating) {
    DumpJournal::Record record;
    record.lines = s.validatedOnly ? Lines::Validated : Lines::All;
    record.serial = target.serial;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.workFolder = s.workFolder;
    holdFolders(context, s, record);
    const QList<FileOps::Append> files = appendedFiles(s, work, record);
    refuseFilesOfUnsettledDumps(context, record);
    if (mode == DumpMode::Numeric) {
        record.hasSectors = true;
        record.sectors = SectorBook::snapshot(data);
        record.sectorZones = work.sectorZones;
    }
    DumpJournal::begin(context, record, data.sqlite().databaseName());

    // A roll-back that cannot be finished now (a share gone) leaves the journal for the next
    // run, and says so after the reason of the failure.
    const auto undo = [&](const QString &why) {
        try {
            DumpJournal::rollBack(context, data, record);
        } catch (const KorvelloError &notUndone) {
            throw KorvelloError(why + QLatin1Char('\r') + notUndone.message());
        }
        throw KorvelloError(why);
    };
    QString error;
    qsizetype touched = 0;
    if (!FileOps::appendAllDurably(files, &error, &touched, [](int n) {
            CrashPoints::reach("file:" + QByteArray::number(n));
        })) {
        // Only what this dump changed is undone: a file that turned up or changed meanwhile
        // is someone else's.
        // The journal on disk learns it too, should the roll-back be left to the next run.
        record.files.resize(touched);
        try {
            DumpJournal::setState(context, record, record.state);
        } catch (const KorvelloError &) {
            // The longer list names files this dump did not touch but left as they were.
        }
        undo(withAdvice(context.tr(Texts::kFileNotWritten).arg(error), s));
    }
    if (mode == DumpMode::Numeric) {
        try {
            SectorBook::recordZones(data, work.sectorZones);
            record.sectorsRecorded = true;
        } catch (const KorvelloError &failure) {
            undo(failure.message());
        }
        CrashPoints::reach("sectors");
    }
    // The last point where the dump can stop and leave everything as it was: the handheld
    // still has every line.
    try {
        Interruption::checkpoint();
    } catch (const Interruption::Interrupted &) {
        DumpJournal::rollBack(context, data, record);
        throw;
    }
    DumpJournal::setState(context, record, DumpJournal::Record::State::Pushing);
    CrashPoints::reach("before-push");
    updating();

    const QString fresh = joinPath(CountDatabase::tempFolder(s.workFolder), QStringLiteral("Push"));
    const QString dumped = DumpJournal::dumpedCopy(context, record.serial);
    const CountDatabase::Transfer pull =
        CountDatabase::pullFresh(context.toolsPrefix, fresh, QFileInfo(dumped).size(), target.named);
    if (!pull.ok && !pull.localProblem.isEmpty())
        undo(context.tr(Texts::kCopyNotTaken).arg(fresh, pull.localProblem));
    if (!pull.ok)
        undo(context.tr(Texts::kPullBeforePushFailed) + QLatin1Char('\r') + pull.message);
    try {
        CountDatabase::removeDumpedLines(joinPath(fresh, QStringLiteral("Inventaire.s3db")), dumped,
                                         record.lines);
    } catch (const KorvelloError &failure) {
        undo(failure.message());
    }
    const CountDatabase::Transfer push = CountDatabase::push(context.toolsPrefix, fresh, target.named);
    CrashPoints::reach("after-push");
    if (!push.ok)
        settleFailedPush(context, data, s, target, record, push);
    DumpJournal::finish(context, record.serial);
}

// Closes the working copy and removes the temporary folder with what it holds.
void removeTemporaries(DataModule &data, const Settings &s) {
    data.closeSqlite();
    FileOps::removeTree(CountDatabase::tempFolder(s.workFolder));
}

} // namespace

QString fileNameProblem(const AppContext &context, const QString &name) {
    if (name.isEmpty())
        return context.tr(Texts::kNameEmpty);
    if (name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return context.tr(Texts::kNameDots);
    static const QString forbidden = QStringLiteral("/\\<>:\"|?*");
    for (QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return context.tr(Texts::kNameControlCharacter);
        if (forbidden.contains(c))
            return context.tr(Texts::kNameForbiddenCharacter).arg(c);
    }
    if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
        return context.tr(Texts::kNameEnd);
    return QString();
}

namespace {

// The activation, of the one handheld plugged in, or of the target among several.
Activation activateOn(AppContext &context, DataModule &data, UserInteraction &ui,
                      const QString &adbPath, const Target *target) {
    Activation result;
    if (context.dumpModeLabel.isEmpty())
        context.dumpMode = DumpMode::Numeric;
    const QString ownFolder = context.programFolder();
    if (context.handheldState != HandheldState::Connected)
        return result;
    const QString named = target ? target->named : QString();
    if (context.readyHandhelds > 1 && !target) {
        result.state = Activation::State::SeveralHandhelds;
        ui.notice(severalHandhelds(context));
        return result;
    }
    // A handheld not yet authorised next to the ready one: the tool would refuse to choose.
    if (context.unauthorisedHandhelds > 0 && !target) {
        result.state = Activation::State::NoTable;
        result.problem = context.tr(Texts::kHandheldNotAuthorised);
        return result;
    }
    const CountDatabase::WorkingCopy copy =
        CountDatabase::loadWorkingCopy(data, adbPath, ownFolder, named);
    if (!copy.ready) {
        result.state = copy.copyFailed ? Activation::State::CopyFailed : Activation::State::NoTable;
        result.problem = copy.problem;
        return result;
    }
    result.zones = CountDatabase::zoneSummary(data.sqlite(), Lines::All);
    if (result.zones.isEmpty()) {
        result.state = Activation::State::EmptyTable;
        ui.notice(context.tr(Texts::kNothingToDump));
        LogFile::append(context,
                        context.tr(Texts::kNoZoneLogged) + context.tr(Texts::kNoZoneLoggedEnd));
        return result;
    }
    result.state = Activation::State::Zones;
    if (context.dumpModeLabel.isEmpty() || target) {
        const ParamFile::Content param = ParamFile::read(adbPath, ownFolder, named);
        context.dumpModeProblem.clear();
        std::optional<QString> line;
        if (param.found && !param.readable) {
            context.dumpModeProblem = context.tr(Texts::kParamFileUnreadable);
            ui.notice(context.dumpModeProblem);
        } else if (param.found) {
            line = param.mode;
        }
        if (!target || context.dumpModeLabel.isEmpty())
            ParamFile::setDumpMode(context, line);
        else // the handheld's own mode, the label left as the first one read set it
            context.dumpMode = line ? ParamFile::modeOf(*line) : DumpMode::Numeric;
    }
    return result;
}

} // namespace

Activation activate(AppContext &context, DataModule &data, UserInteraction &ui,
                    const QString &adbPath) {
    return activateOn(context, data, ui, adbPath, nullptr);
}

Activation activate(AppContext &context, DataModule &data, UserInteraction &ui,
                    const QString &adbPath, const Target &target) {
    return activateOn(context, data, ui, adbPath, &target);
}

namespace {

// What the dump will write, worked out and checked before anything is asked or written.
// aimed: one handheld among several, dumped in turn on the sector database's one connection.
Work prepare(const AppContext &context, DataModule &data, DumpMode mode, const Settings &s,
             const Plan &p, bool aimed) {
    const QHash<QString, CountDatabase::ZoneLines> zones =
        CountDatabase::readZones(data.sqlite(), s.validatedOnly ? Lines::Validated : Lines::All);
    Work work = mode == DumpMode::Numeric ? numericWork(context, p, zones)
                                          : alphanumericWork(context, p, zones);
    if (mode == DumpMode::Numeric) {
        // A new workstation has no sector database yet. One that cannot be opened stops the
        // dump here, before a count file is written without its sector records. The open
        // started ahead is taken here.
        if (!aimed || data.sectorDatabaseOpening() || !data.sectorDatabase().isOpen())
            SectorDatabase::ensureOpen(data, context);
        if (!data.sectorDatabase().isOpen())
            throw KorvelloError(context.tr(Texts::kSectorDatabaseNotOpen)
                                    .arg(SectorDatabase::path(context), data.sectorOpenError()));
        data.sectorTable()->detachBeforeWrite();
        data.sectorTable()->detachAfterWrite();
    }
    return work;
}

// Asks about every zone the save folder shows dumped before; false when the user declines
// one. Every question is asked before anything is written, so that declining leaves
// everything as it was: the handheld keeps every line and no count file holds any of them.
bool askAboutZonesDumpedBefore(const AppContext &context, UserInteraction &ui, DumpMode mode,
                               const Settings &s, const Plan &p) {
    const QStringList saved = saveFolderNames(s.saveFolder, mode == DumpMode::Alphanumeric);
    for (const ZoneQuantity &zone : p.toDump) {
        if (!dumpedBefore(mode, saved, zone.zone))
            continue;
        if (ui.alreadyDumped(alreadyDumpedText(context, zone.zone),
                             context.tr(Texts::kAddButton)) != UserInteraction::Answer::Yes)
            return false;
    }
    return true;
}

// Writes the count files and the sector rows, then takes the dumped lines off the handheld.
void write(AppContext &context, DataModule &data, UserInteraction &ui, const Hooks &hooks,
           DumpMode mode, const Settings &s, const Work &work, const Target &target) {
    makeFolders(context, s);
    // The bar's three steps: the handheld read, the count files written, the handheld
    // updated (the wait for the tool).
    const auto stage = [&](TextKey key) {
        ui.progressStep();
        if (hooks.progressText)
            hooks.progressText(context.tr(key));
    };
    stage(Texts::kStageWriting);
    commit(context, data, mode, s, work, target, [&] { stage(Texts::kStageUpdating); });
    ui.progressStep();
}

// Tells what the dump wrote and, with validated zones only, what it left on the handheld.
void report(const AppContext &context, UserInteraction &ui, DumpMode mode, const Work &work) {
    if (work.notTransferred.isEmpty())
        ui.notice(reportText(context, work.report));
    else
        ui.notice(reportText(context, work.report) + QStringLiteral("\r* ") +
                  context.tr(Texts::kLeftOnHandheld) +
                  (mode == DumpMode::Numeric ? QStringLiteral(":") : QString()) +
                  QLatin1Char('\r') + work.notTransferred);
}

// The dump under the operation lock; true when it ran to its end, with the settings it read.
bool dumpLocked(AppContext &context, DataModule &data, UserInteraction &ui, const QString &adbPath,
                const Hooks &hooks, const Target *aimedAt, const QString &listedSerial,
                QList<ZoneQuantity> all, Outcome &outcome, Settings &settings) {
    const DumpMode mode = context.dumpMode;
    // The tools prefix the caller gives is the one every copy uses.
    const QString previousPrefix = context.toolsPrefix;
    context.toolsPrefix = adbPath;
    struct RestorePrefix {
        AppContext &context;
        QString prefix;
        ~RestorePrefix() { context.toolsPrefix = prefix; }
    } restorePrefix{context, previousPrefix};

    const OperationLock lock(context);
    if (!lock.held())
        throw KorvelloError(lock.refusal(context));
    // Nor may another workstation sharing the count folder dump or upload meanwhile.
    const CountFolderLock shared(context, true);
    if (!shared.held())
        throw KorvelloError(shared.refusal(context));
    // Only this handheld's own unsettled dump holds it back.
    Target target = aimedAt ? *aimedAt : Target{listedSerial, QString()};
    if (!aimedAt && target.serial.isEmpty())
        target.serial = handheldSerial(adbPath);
    // The sector database's engine starts on a thread of its own while the dump reads the
    // lines it will write, after the pulls and the locks have written what they write: the
    // files change in the same order at every dump. prepare() takes the connection; handhelds
    // dumped in turn share the one the first opened.
    if (mode == DumpMode::Numeric && (!aimedAt || !data.sectorDatabase().isOpen()))
        SectorDatabase::openAhead(data, context);
    CrashPoints::reach("locked");
    DumpJournal::recover(context, data);
    if (DumpJournal::pendingFor(context, target.serial))
        throw KorvelloError(context.tr(Texts::kUnfinishedDump) +
                            (aimedAt ? QLatin1Char(' ') +
                                           context.tr(Texts::kHandheldNamed).arg(target.serial)
                                     : QString()));

    if (hooks.watchOff)
        hooks.watchOff();
    settings = readSettings(context);
    const Settings &s = settings;
    // A save folder the program derives that another account replaced by a link: nothing is
    // written through it.
    WorkFolders::checkDerivedSave(context, s.countFolder, s.saveFolder);
    // However the dump ends, nothing is left in the temporary folder, the progress bar goes,
    // and the alphanumeric dump gives the device watch back.
    struct Finish {
        DataModule &data;
        UserInteraction &ui;
        const Settings &s;
        std::function<void()> watchOn;
        ~Finish() {
            ui.progressEnd();
            removeTemporaries(data, s);
            if (watchOn)
                watchOn();
        }
    } finish{data, ui, s, mode == DumpMode::Alphanumeric ? hooks.watchOn : std::function<void()>()};

    const Plan p = plan(data.sqlite(), s, std::move(all));
    Work work = prepare(context, data, mode, s, p, aimedAt != nullptr);

    ui.progressStart(3);
    if (hooks.progressText)
        hooks.progressText(context.tr(Texts::kStageReading));
    if (!askAboutZonesDumpedBefore(context, ui, mode, s, p)) {
        // The numeric dump gives the watch back only here: the dump window does it when left.
        if (hooks.watchOn && mode == DumpMode::Numeric)
            hooks.watchOn();
        outcome.end = Outcome::End::Cancelled;
        return false;
    }

    // Ended now (a signal while the questions were asked), nothing has been written.
    Interruption::checkpoint();
    // Validated zones only, and none validated: the alphanumeric dump has nothing to do, the
    // numeric one still reports the zones left on the handheld.
    const bool nothing = p.toDump.isEmpty();
    if (!(nothing && (mode == DumpMode::Alphanumeric || p.notValidated.isEmpty()))) {
        if (mode == DumpMode::Alphanumeric)
            dateFiles(work, hooks.today);
        write(context, data, ui, hooks, mode, s, work, target);
        for (const auto &[name, content] : work.files)
            outcome.written << name;
        report(context, ui, mode, work);
    }
    outcome.end = Outcome::End::Completed;
    return true;
}

} // namespace

namespace {

Outcome runOn(AppContext &context, DataModule &data, UserInteraction &ui, const QString &adbPath,
              const Hooks &hooks, const Target *target, const QList<ZoneQuantity> *listed,
              const QString &listedSerial = QString()) {
    Outcome outcome;
    QList<ZoneQuantity> all;
    if (!ready(context, data, ui, all, listed, target != nullptr))
        return outcome;
    Settings s;
    // The upload takes the lock in its turn.
    if (dumpLocked(context, data, ui, adbPath, hooks, target, listedSerial, std::move(all), outcome,
                   s) &&
        s.autoUpload && hooks.startUpload)
        hooks.startUpload();
    return outcome;
}

} // namespace

Outcome run(AppContext &context, DataModule &data, UserInteraction &ui, const QString &adbPath,
            const Hooks &hooks, const QList<ZoneQuantity> *listed, const QString &listedSerial) {
    return runOn(context, data, ui, adbPath, hooks, nullptr, listed, listedSerial);
}

Outcome run(AppContext &context, DataModule &data, UserInteraction &ui, const QString &adbPath,
            const Hooks &hooks, const Target &target, const QList<ZoneQuantity> *listed) {
    return runOn(context, data, ui, adbPath, hooks, &target, listed);
}

bool uploadAfterDump(const AppContext &context) {
    return readSettings(context).autoUpload;
}

void quit(AppContext &context, DataModule &data) {
    const QString countFolder = context.countFolder();
    const QString saveFolder = context.saveFolder();
    FileOps::makeOneFolder(countFolder);
    FileOps::makeOneFolder(saveFolder);
    data.closeSqlite();
    FileOps::removeTree(CountDatabase::tempFolder(context.programFolder()));
}

} // namespace Dump
