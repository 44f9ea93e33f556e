// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "cli/commands.h"

#include "cli/reportmodule.h"

#include "core/countfiles/countfiles.h"
#include "core/countfiles/dumpjournal.h"
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/device/handheldtexts.h"
#include "core/dump/countdatabase.h"
#include "core/dump/dump.h"
#include "core/dump/handheldcopy.h"
#include "core/dump/handhelddumps.h"
#include "core/dump/paramfile.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/workfolders.h"
#include "core/report/campaign.h"
#include "core/sectors/progress.h"
#include "core/sectors/sectordatabase.h"
#include "core/upload/ftpclient.h"
#include "core/upload/upload.h"

#include <QFile>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kNumericMode("Cli_Numerique");
constexpr TextKey kConnected("AppConnecte");
constexpr TextKey kDisconnected("AppDeConnecte");
constexpr TextKey kCountFolderLine("Cli_DossierComptage");
constexpr TextKey kWaitingLine("Cli_EnAttente");
constexpr TextKey kSeveralHandhelds("FVidage_Plusieurs");
constexpr TextKey kDumpModeLine("Cli_ModeVidage");
constexpr TextKey kNoCountTable("Cli_PasDeTable");
constexpr TextKey kZonesLine("Cli_Zones");
constexpr TextKey kNothingToDump("Cli_RienAVider");
constexpr TextKey kNoHandheld("Cli_PasDePortable");
constexpr TextKey kNothingOnHandheld("FVidage_Pasfichier");
constexpr TextKey kNoZoneToDump("Cli_AucuneZone");
constexpr TextKey kDumpStoppedAtQuestion("Cli_VidageArrete");
constexpr TextKey kWrittenLine("Cli_FichiersEcrits");
constexpr TextKey kHandheldWritten("Cli_PortableEcrits");
constexpr TextKey kHandheldNothing("Cli_PortableRien");
constexpr TextKey kHandheldStopped("Cli_PortableArrete");
constexpr TextKey kHandheldFailed("Cli_PortableEchec");
constexpr TextKey kChooseHandhelds("Cli_PlusieursPortables");
constexpr TextKey kNothingToSend("AucunTransfert");
constexpr TextKey kSendCancelled("Cli_EnvoiAnnule");
constexpr TextKey kSentLine("Cli_Envoyes");
constexpr TextKey kNotSentLine("Cli_NonEnvoye");
constexpr TextKey kOnlyLinksWaiting("Up_LiensSeuls");
constexpr TextKey kLinkNotSent("Up_FichierLien");
constexpr TextKey kSectorDatabaseNotOpened("Cli_BaseSecteursKo");
constexpr TextKey kZonesHeading("FBornage_Zones");
constexpr TextKey kQuantityHeading("FBornage_quantite");
constexpr TextKey kFileCountHeading("FBornage_nbfichier");
constexpr TextKey kStateHeading("Cli_Etat");
constexpr TextKey kSectorHeading("FBornage_Secteur");
constexpr TextKey kSectorNameHeading("FBornage_NomSecteur");
constexpr TextKey kVolumesHeading("FBornage_Volumes");
constexpr TextKey kTotal("FBornage.Label1");
constexpr TextKey kZoneDeclaredEmpty("Cli_ZoneVide");
constexpr TextKey kReportWritten("Cli_RapportCampagne");
constexpr TextKey kReportNotWritten("Rapport_Echec");
constexpr TextKey kUnknownZone("Cli_ZoneInconnue");
constexpr TextKey kZoneNotWaiting("Cli_ZoneNonAttente");
constexpr TextKey kUploadNotCompleted("Cli_EnvoiIncomplet");
constexpr TextKey kDumpUnsettled("Cli_VidageEnSuspens");
constexpr TextKey kUnfinishedDump("Dump_Inacheve");
} // namespace Texts
} // namespace

namespace CliCommands {

namespace {
// The dump mode in the user's language; an alphanumeric mode is shown by the handheld's own
// name for it.
QString modeText(const AppContext &context, DumpMode mode, const QString &name) {
    // Only an alphanumeric mode uses name. When showZones finds no mode line it passes Numeric
    // with an empty name, so the empty name is never printed.
    return mode == DumpMode::Numeric ? context.tr(Texts::kNumericMode) : name;
}
} // namespace

namespace {
// Puts what the tool listed into the context; true when a handheld is ready.
bool takeListing(AppContext &context, const QString &listing) {
    // The listing text is parsed here several times. Keeping it raw in handheldListing lets status
    // parse it again (Bridge::handhelds, HandheldTexts::stateText) without asking the tool a
    // second time.
    const bool connected = Bridge::isConnected(listing);
    context.handheldState = connected ? HandheldState::Connected : HandheldState::Disconnected;
    context.readyHandhelds = Bridge::readyHandhelds(listing);
    context.unauthorisedHandhelds = Bridge::unauthorisedHandhelds(listing);
    context.handheldListing = listing;
    return connected;
}

// The upload that follows a dump, for the dump's exit status: whether it sent every waiting
// count file. When it did not, the files still waiting are told after its own outcome.
bool uploadAfterDump(AppContext &context, UserInteraction &ui, QTextStream &out, QTextStream &err) {
    // The upload's own status is not enough: upload returns Done even when some files failed and
    // were only listed. So the waiting count is read again from the count folder afterwards.
    // Example: Done with 2 files still waiting gives false and a message naming 2.
    const int status = upload(context, ui, out, err);
    const qsizetype waiting = CountFiles::waiting(context.countFolder()).size();
    if (status == Done && waiting == 0)
        return true;
    err << "korvello-cli: " << context.tr(Texts::kUploadNotCompleted).arg(waiting) << Qt::endl;
    return false;
}

// Several handhelds, or a choice made: each dumped in its turn, the report naming it.
int dumpSeveral(AppContext &context, DataModule &data, UserInteraction &ui, QTextStream &out,
                QTextStream &err, const HandheldChoice &choice,
                const QList<Bridge::Handheld> &listed) {
    // Neither --all nor --serial: dump only comes here because more than one handheld is ready. No
    // handheld is picked for the user; the handhelds are listed and the exit status is 1.
    if (!choice.all && choice.serial.isEmpty()) {
        err << "korvello-cli: " << context.tr(Texts::kChooseHandhelds) << Qt::endl
            << HandheldTexts::listing(context, listed) << Qt::endl;
        return Error;
    }
    // A serial that is not in the listing is refused before any handheld is dumped.
    if (!choice.serial.isEmpty() && !Bridge::find(listed, choice.serial)) {
        err << "korvello-cli: " << HandheldTexts::notThere(context, choice.serial, listed)
            << Qt::endl;
        return Error;
    }
    const QStringList serials =
        choice.all ? HandheldDumps::serials(listed) : QStringList{choice.serial};
    // Only --all can give an empty list, since a serial choice always yields one element.
    if (serials.isEmpty()) {
        err << "korvello-cli: "
            << context.tr(Texts::kNothingToDump)
                   .arg(context.tr(Texts::kNoHandheld))
            << Qt::endl;
        return NothingToDo;
    }
    Dump::Hooks hooks;
    // Stays true when the hook never runs, so dumps with no automatic upload never end in
    // UploadNotCompleted.
    bool uploadCompleted = true;
    // The hook writes uploadCompleted through its reference capture. If it runs more than once,
    // the last upload's result is the one kept.
    hooks.startUpload = [&] { uploadCompleted = uploadAfterDump(context, ui, out, err); };
    const QList<HandheldDumps::Result> results = HandheldDumps::dumpEach(
        context, data, ui, context.toolsPrefix, hooks, listed, serials);
    bool failed = false;
    bool cancelled = false;
    bool dumped = false;
    // Each handheld's result prints one line, on standard output or standard error by its end. The
    // flags collect what the final status is chosen from.
    for (const HandheldDumps::Result &result : results) {
        const QString name = HandheldTexts::name(result.handheld);
        switch (result.end) {
        case HandheldDumps::Result::End::Dumped:
            // Its count files were listed by its dump's report, under its name: the number
            // only, as after the dump of one handheld.
            dumped = true;
            out << context.tr(Texts::kHandheldWritten).arg(name).arg(result.written.size())
                << Qt::endl;
            break;
        case HandheldDumps::Result::End::NothingToDo:
            out << TextUtil::asLines(
                       context.tr(Texts::kHandheldNothing).arg(name, result.problem))
                << Qt::endl;
            break;
        case HandheldDumps::Result::End::Cancelled:
            cancelled = true;
            err << "korvello-cli: " << context.tr(Texts::kHandheldStopped).arg(name)
                << Qt::endl;
            break;
        case HandheldDumps::Result::End::Failed:
            failed = true;
            err << "korvello-cli: "
                << TextUtil::asLines(
                       context.tr(Texts::kHandheldFailed).arg(name, result.problem))
                << Qt::endl;
            break;
        }
    }
    // An error first; then count files left unsent, which a scheduled dump must hear of even
    // when a handheld also stopped at a question.
    if (failed)
        return Error;
    // Example: one handheld dumped and one stopped at a question, with files left unsent after the
    // upload, gives 5 rather than 3.
    if (!uploadCompleted)
        return UploadNotCompleted;
    if (cancelled)
        return Cancelled;
    // Reached with no failure, a completed upload and no question stopped at. Result: 0 if at
    // least one handheld was dumped, 4 if every one had nothing to dump.
    return dumped ? Done : NothingToDo;
}
} // namespace

bool detect(AppContext &context) {
    // The return value of Bridge::detect is not used. Whether a handheld is connected is judged
    // from the listing text alone.
    QString listing;
    Bridge::detect(context.toolsPrefix, listing);
    return takeListing(context, listing);
}

namespace {
// A handheld's dump mode and zones with their quantities, each line after indent; serial: the
// handheld to name (none for the one listed). A look at the handheld leaves nothing behind.
void showZones(AppContext &context, DataModule &data, QTextStream &out, const QString &serial,
               const QString &indent) {
    const QString ownFolder = context.programFolder();
    // table is false when no count table could be read this way; then no zones are asked for.
    const bool table =
        CountDatabase::refreshWorkingCopy(data, context.toolsPrefix, ownFolder, serial);
    const QList<CountDatabase::ZoneQuantity> zones =
        table ? CountDatabase::zoneSummary(data.sqlite(), CountDatabase::Lines::All)
              : QList<CountDatabase::ZoneQuantity>();
    // The mode line is read whether or not a table was found, so the mode line is always printed.
    const std::optional<QString> modeLine =
        ParamFile::readModeLine(context.toolsPrefix, ownFolder, serial);
    // Removed before anything is printed, and on both paths, so looking at a handheld leaves no
    // working copy behind.
    CountDatabase::removeTempFolder(data, ownFolder);
    out << indent
        << context.tr(Texts::kDumpModeLine)
               .arg(modeText(context, modeLine ? ParamFile::modeOf(*modeLine) : DumpMode::Numeric,
                             modeLine.value_or(QString())))
        << Qt::endl;
    if (!table) {
        out << indent << context.tr(Texts::kNoCountTable) << Qt::endl;
        return;
    }
    out << indent << context.tr(Texts::kZonesLine).arg(zones.size()) << Qt::endl;
    for (const CountDatabase::ZoneQuantity &zone : zones)
        out << indent << "  " << zone.zone << "\t" << zone.quantity << Qt::endl;
}
} // namespace

namespace {
// A dump cut short that waits for its handheld holds every upload back: status says so, and
// what to do.
void showUnsettledDumps(AppContext &context, QTextStream &out) {
    try {
        // One line per unsettled record. A record with no serial gets the general unfinished-dump
        // text; otherwise the text names its serial.
        for (const DumpJournal::Record &record : DumpJournal::unsettled(context))
            out << (record.serial.isEmpty() ? context.tr(Texts::kUnfinishedDump)
                                            : context.tr(Texts::kDumpUnsettled).arg(record.serial))
                << Qt::endl;
    } catch (const KorvelloError &error) {
        // A journal that cannot be read is reported here as a line of the status. status still
        // goes on and returns 0.
        out << TextUtil::asLines(error.message()) << Qt::endl;
    }
}
} // namespace

int status(AppContext &context, DataModule &data, QTextStream &out) {
    // Refreshes context.handheldListing, which the next lines parse again rather than calling the
    // tool twice.
    const bool connected = detect(context);
    const QString countFolder = context.countFolder();
    const QList<Bridge::Handheld> listed = Bridge::handhelds(context.handheldListing);
    // Several handhelds: each one is shown, in serial order, with its state and model; the
    // ready ones with their dump mode and zones.
    if (listed.size() > 1) {
        out << HandheldTexts::stateText(context, context.handheldListing) << Qt::endl;
        out << context.tr(Texts::kCountFolderLine).arg(countFolder) << Qt::endl;
        out << context.tr(Texts::kWaitingLine).arg(CountFiles::waiting(countFolder).size())
            << Qt::endl;
        showUnsettledDumps(context, out);
        for (const Bridge::Handheld &handheld : Bridge::bySerial(listed)) {
            out << HandheldTexts::line(context, handheld) << Qt::endl;
            // Handhelds that are not ready get only their state line; showZones is given the
            // serial as Bridge::serialToName maps it.
            if (handheld.isReady())
                showZones(context, data, out, Bridge::serialToName(listed, handheld.serial),
                          QStringLiteral("  "));
        }
        return Done;
    }
    // None or one handheld listed: the connected line stands in for the per-handheld lines.
    out << context.tr(connected ? Texts::kConnected : Texts::kDisconnected) << Qt::endl;
    out << context.tr(Texts::kCountFolderLine).arg(countFolder) << Qt::endl;
    out << context.tr(Texts::kWaitingLine).arg(CountFiles::waiting(countFolder).size()) << Qt::endl;
    showUnsettledDumps(context, out);
    if (connected)
        showZones(context, data, out, QString(), QString());
    return Done;
}

int dump(AppContext &context, DataModule &data, UserInteraction &ui, QTextStream &out,
         QTextStream &err, const HandheldChoice &choice) {
    // Every "nothing to dump" path prints its reason on standard error and exits with 4.
    auto nothing = [&](const QString &why) {
        err << "korvello-cli: " << TextUtil::asLines(context.tr(Texts::kNothingToDump).arg(why))
            << Qt::endl;
        return NothingToDo;
    };
    // However the dump ends (nothing to dump too), the copy of the handheld's database goes.
    struct RemoveWorkingCopy {
        AppContext &context;
        DataModule &data;
        // Runs on every way out of dump: each return, and after the catch below. This covers
        // dumpSeveral and the early "nothing" returns too.
        ~RemoveWorkingCopy() { CountDatabase::removeTempFolder(data, context.programFolder()); }
    } removeWorkingCopy{context, data};
    try {
        // One listing serves the choice and the dumps.
        QString listing;
        // A single call to the tool. Its text, through the pointer, feeds takeListing, the routing
        // below and the serial given to Dump::run.
        const QList<Bridge::Handheld> listed = Bridge::listHandhelds(context.toolsPrefix, &listing);
        const bool connected = takeListing(context, listing);
        // Any choice on the command line, or more than one ready handheld, goes the
        // several-handhelds way. Example: two ready and no option returns 1 with the handhelds
        // listed; one ready with --serial is still dumped there.
        if (choice.all || !choice.serial.isEmpty() || context.readyHandhelds > 1)
            return dumpSeveral(context, data, ui, out, err, choice, listed);
        if (!connected)
            return nothing(context.tr(Texts::kNoHandheld));
        const Dump::Activation activation = Dump::activate(context, data, ui, context.toolsPrefix);
        switch (activation.state) {
        case Dump::Activation::State::NoHandheld:
            return nothing(context.tr(Texts::kNoHandheld));
        case Dump::Activation::State::SeveralHandhelds:
            return nothing(context.tr(Texts::kSeveralHandhelds));
        // A failed copy is an error (exit 1). By contrast, NoTable turns the activation's problem
        // text into the "nothing to dump" reason (exit 4).
        case Dump::Activation::State::CopyFailed:
            err << "korvello-cli: " << TextUtil::asLines(activation.problem) << Qt::endl;
            return Error;
        case Dump::Activation::State::NoTable:
            return nothing(activation.problem);
        case Dump::Activation::State::EmptyTable:
            return nothing(context.tr(Texts::kNothingOnHandheld));
        case Dump::Activation::State::Zones:
            break;
        }
        // The mode is read from the context once activation has reported zones.
        out << context.tr(Texts::kDumpModeLine)
                   .arg(modeText(context, context.dumpMode, context.dumpModeLabel))
            << Qt::endl;
        Dump::Hooks hooks;
        // The upload that follows a dump tells its own outcome; the dump has run to its end
        // whatever that is, and the exit status says whether the upload did too.
        bool uploadCompleted = true;
        hooks.startUpload = [&] { uploadCompleted = uploadAfterDump(context, ui, out, err); };
        // The zones were listed from the working copy a moment ago, and the handheld just
        // before it was pulled: the dump takes both.
        const Dump::Outcome outcome =
            Dump::run(context, data, ui, context.toolsPrefix, hooks, &activation.zones,
                      Bridge::readySerials(listing).value(0));
        switch (outcome.end) {
        case Dump::Outcome::End::NothingToDo:
            return nothing(context.tr(Texts::kNoZoneToDump));
        case Dump::Outcome::End::Cancelled:
            err << "korvello-cli: " << context.tr(Texts::kDumpStoppedAtQuestion) << Qt::endl;
            return Cancelled;
        case Dump::Outcome::End::Completed:
            break;
        }
        // Only a dump that ran to its end is logged, with the files it wrote.
        HandheldDumps::logDumped(context, HandheldDumps::readyOne(listing), outcome.written);
        // The number of files written is printed whatever the upload did. Only the exit status
        // tells an incomplete upload.
        out << context.tr(Texts::kWrittenLine).arg(outcome.written.size()) << Qt::endl;
        if (!uploadCompleted)
            return UploadNotCompleted;
    } catch (const KorvelloError &error) {
        // Any KorvelloError from listing, activation or the dump gives 1. The working copy is
        // still removed on the way out.
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    return Done;
}

int upload(AppContext &context, UserInteraction &ui, QTextStream &out, QTextStream &err) {
    FtpClient ftp;
    // Declared outside the try so the switch below can read it once the checks and the run
    // succeeded.
    Upload::Outcome outcome;
    try {
        // An unsettled or refused dump journal holds uploads back, even with nothing waiting:
        // the exit status must not say all is well.
        DumpJournal::checkNonePending(context);
        WorkFolders::checkDerivedSave(context);
        // Nothing waiting: nothing to ask about, and no server to reach. Links or special
        // files named like count files are never sent, yet someone expects them to be.
        const QString countFolder = context.countFolder();
        if (CountFiles::waiting(countFolder).isEmpty()) {
            // Example: no waiting count file but one link named like one. Exit 1, with a line
            // naming the link, rather than "nothing to send".
            const QStringList refused = CountFiles::refused(countFolder);
            if (refused.isEmpty()) {
                out << context.tr(Texts::kNothingToSend) << Qt::endl;
                return Done;
            }
            err << "korvello-cli: " << context.tr(Texts::kOnlyLinksWaiting) << Qt::endl;
            for (const QString &name : refused)
                err << context.tr(Texts::kNotSentLine).arg(name, context.tr(Texts::kLinkNotSent))
                    << Qt::endl;
            return Error;
        }
        // May ask the user through ui; a refusal comes back as Cancelled, not as an exception.
        outcome = Upload::run(context, ui, ftp);
    } catch (const KorvelloError &error) {
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    switch (outcome.end) {
    case Upload::Outcome::End::Cancelled:
        err << "korvello-cli: " << context.tr(Texts::kSendCancelled) << Qt::endl;
        return Cancelled;
    case Upload::Outcome::End::NotConnected:
        err << "korvello-cli: " << TextUtil::asLines(outcome.error) << Qt::endl;
        return Error;
    case Upload::Outcome::End::Completed:
        break;
    }
    out << context.tr(Texts::kSentLine).arg(outcome.sent.size()) << Qt::endl;
    // failed and failures are read at the same index: the name of each file not sent and its
    // reason.
    for (qsizetype i = 0; i < outcome.failed.size(); ++i)
        out << context.tr(Texts::kNotSentLine)
                   .arg(outcome.failed.at(i), TextUtil::asLines(outcome.failures.at(i)))
            << Qt::endl;
    // 0 even when files failed. uploadAfterDump counts the waiting files again to tell a dump's
    // caller.
    return Done;
}

namespace {

bool openSectors(AppContext &context, DataModule &data, QTextStream &err) {
    // Whether the database is open is read from the data module afterwards, not from the call. The
    // path and the module's open error go into the message.
    SectorDatabase::ensureOpen(data, context);
    if (data.sectorDatabase().isOpen())
        return true;
    err << "korvello-cli: "
        << context.tr(Texts::kSectorDatabaseNotOpened)
               .arg(SectorDatabase::path(context), data.sectorOpenError())
        << Qt::endl;
    return false;
}

// Rows printed in columns padded to their widest cell (numbers to the right), or as
// semicolon-separated values, as French and Dutch spreadsheets read them.
void printTable(QTextStream &out, const QList<QStringList> &rows, const QList<bool> &numeric,
                bool csv) {
    // Only cells holding ';' or '"' are quoted, with inner quotes doubled. Example: a;b becomes
    // "a;b" and 2"x becomes "2""x".
    if (csv) {
        for (const QStringList &row : rows) {
            QStringList cells;
            for (const QString &cell : row)
                cells << (cell.contains(QLatin1Char(';')) || cell.contains(QLatin1Char('"'))
                              ? QLatin1Char('"') +
                                    QString(cell).replace(QLatin1Char('"'),
                                                          QStringLiteral("\"\"")) +
                                    QLatin1Char('"')
                              : cell);
            out << cells.join(QLatin1Char(';')) << Qt::endl;
        }
        return;
    }
    // One width per column, grown as rows are read, so rows of differing lengths are allowed.
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            // Example: a heading of 5 characters over a cell "12" gives the column a width of 5.
            widths[c] = qMax(widths[c], row.at(c).size());
        }
    for (const QStringList &row : rows) {
        QStringList cells;
        for (qsizetype c = 0; c < row.size(); ++c)
            cells << (numeric.value(c) ? row.at(c).rightJustified(widths[c])
                                       : row.at(c).leftJustified(widths[c]));
        QString line = cells.join(QStringLiteral("  "));
        // Left-justifying the last cell pads it; trailing spaces are trimmed so lines end at their
        // last character.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out << line << Qt::endl;
    }
}

} // namespace

int progress(AppContext &context, DataModule &data, const std::optional<int> &zonesOf, bool csv,
             QTextStream &out, QTextStream &err) {
    try {
        if (!openSectors(context, data, err))
            return Error;
        QList<QStringList> rows;
        // The sector was checked by the command line to be 0 to 9 before progress runs.
        if (zonesOf) {
            rows << QStringList{
                context.tr(Texts::kZonesHeading), context.tr(Texts::kQuantityHeading),
                context.tr(Texts::kFileCountHeading), context.tr(Texts::kStateHeading)};
            for (const Progress::ZoneRow &zone :
                 Progress::zones(data, *zonesOf, Progress::ZoneOrder::ByZone))
                rows << QStringList{zone.zone, zone.quantityText, zone.filesText, zone.state};
            // Quantity and file count are right-aligned; the zone and its state are left-aligned.
            printTable(out, rows, {false, true, true, false}, csv);
            return Done;
        }
        rows << QStringList{context.tr(Texts::kSectorHeading),
                            context.tr(Texts::kSectorNameHeading), context.tr(Texts::kZonesHeading),
                            context.tr(Texts::kVolumesHeading), QStringLiteral("%")};
        for (const Progress::SectorRow &sector : Progress::sectors(data))
            rows << QStringList{QString::number(sector.sector), sector.name, sector.zones,
                                sector.volumesText, sector.percentage.toString()};
        // The total line has no sector name. A percentage that cannot be given leaves its cell
        // empty.
        const Progress::Totals totals = Progress::totals(data);
        rows << QStringList{context.tr(Texts::kTotal), QString(), totals.zonesText,
                            totals.volumeText, totals.percentText.value_or(QString())};
        // The sector number and the figures are right-aligned; only the sector name is
        // left-aligned.
        printTable(out, rows, {true, false, true, true, true}, csv);
    } catch (const KorvelloError &error) {
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    return Done;
}

int emptyZone(AppContext &context, DataModule &data, const QString &zone, QTextStream &out,
              QTextStream &err) {
    try {
        if (!openSectors(context, data, err))
            return Error;
        // Every outcome returns from inside the switch. Only an exception reaches the Error return
        // below.
        switch (Progress::declareEmpty(data, zone)) {
        case Progress::EmptyZone::Declared:
            out << context.tr(Texts::kZoneDeclaredEmpty).arg(zone) << Qt::endl;
            return Done;
        case Progress::EmptyZone::NoSuchZone:
            err << "korvello-cli: " << context.tr(Texts::kUnknownZone).arg(zone) << Qt::endl;
            return Error;
        case Progress::EmptyZone::NotWaiting:
            err << "korvello-cli: " << context.tr(Texts::kZoneNotWaiting).arg(zone) << Qt::endl;
            return Error;
        }
    } catch (const KorvelloError &error) {
        // The message is printed here, and the function goes on to the Error return.
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
    }
    return Error;
}

int report(AppContext &context, DataModule &data, const QString &file, QTextStream &out,
           QTextStream &err) {
    try {
        if (!openSectors(context, data, err))
            return Error;
        const Campaign::Figures figures = Campaign::read(context, data);
        QString why;
        // why is filled by writePdf when it fails and is printed after the file name.
        if (!ReportModule::writePdf(file, figures, context, &why)) {
            err << "korvello-cli: " << context.tr(Texts::kReportNotWritten).arg(file, why)
                << Qt::endl;
            return Error;
        }
    } catch (const KorvelloError &error) {
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    // Printed only once the try block ended without returning.
    out << context.tr(Texts::kReportWritten).arg(file) << Qt::endl;
    return Done;
}

} // namespace CliCommands
