#include "cli/commands.h"

#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/device/handheldtexts.h"
#include "core/dump/countdatabase.h"
#include "core/dump/dump.h"
#include "core/dump/dumpjournal.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/textutil.h"
#include "core/sectors/progress.h"
#include "core/sectors/sectordatabase.h"
#include "core/upload/countfiles.h"
#include "core/upload/ftpclient.h"
#include "core/upload/upload.h"

#include <QFile>

namespace CliCommands {

namespace {
// The dump mode in the user's language; a mode of the handheld's own is shown as it is.
QString modeText(const AppContext &context, const QString &mode) {
    return mode == Dump::kNumeric ? context.tr(QStringLiteral("Cli_Numerique")) : mode;
}
} // namespace

bool detect(AppContext &context) {
    QString listing;
    const bool connected = Bridge::detect(context.toolsPrefix, listing);
    context.handheldState = connected ? HandheldState::Connected : HandheldState::Disconnected;
    context.readyHandhelds = Bridge::readyHandhelds(listing);
    context.unauthorisedHandhelds = Bridge::unauthorisedHandhelds(listing);
    context.handheldListing = listing;
    return connected;
}

namespace {
// A handheld's dump mode and zones with their quantities, each line after indent. A look at
// the handheld leaves nothing behind.
void showZones(AppContext &context, DataModule &data, QTextStream &out, const QString &serial,
               const QString &indent) {
    const QString countFolder = context.countFolder();
    const bool table =
        CountDatabase::refreshWorkingCopy(data, context.toolsPrefix, countFolder, serial);
    const QList<CountDatabase::ZoneQuantity> zones =
        table ? CountDatabase::zoneSummary(data.sqlite(), CountDatabase::Lines::All)
              : QList<CountDatabase::ZoneQuantity>();
    const auto mode = CountDatabase::readDumpMode(context.toolsPrefix, countFolder, serial);
    CountDatabase::removeTempFolder(data, countFolder);
    out << indent
        << context.tr(QStringLiteral("Cli_ModeVidage"))
               .arg(modeText(context, mode.value_or(Dump::kNumeric)))
        << Qt::endl;
    if (!table) {
        out << indent << context.tr(QStringLiteral("Cli_PasDeTable")) << Qt::endl;
        return;
    }
    out << indent << context.tr(QStringLiteral("Cli_Zones")).arg(zones.size()) << Qt::endl;
    for (const CountDatabase::ZoneQuantity &zone : zones)
        out << indent << "  " << zone.zone << "\t" << zone.quantity << Qt::endl;
}
} // namespace

int status(AppContext &context, DataModule &data, QTextStream &out) {
    const bool connected = detect(context);
    const QString countFolder = context.countFolder();
    const QList<Bridge::Handheld> listed = Bridge::handhelds(context.handheldListing);
    // Several handhelds: each one is shown, in serial order, with its state and model; the
    // ready ones with their dump mode and zones.
    if (listed.size() > 1) {
        out << HandheldTexts::stateText(context, context.handheldListing) << Qt::endl;
        out << context.tr(QStringLiteral("Cli_DossierComptage")).arg(countFolder) << Qt::endl;
        out << context.tr(QStringLiteral("Cli_EnAttente"))
                   .arg(CountFiles::waiting(countFolder).size())
            << Qt::endl;
        for (const Bridge::Handheld &handheld : Bridge::bySerial(listed)) {
            out << context.tr(QStringLiteral("Portable_Ligne"))
                       .arg(HandheldTexts::name(handheld),
                            HandheldTexts::stateWord(context, handheld))
                << Qt::endl;
            if (handheld.isReady())
                showZones(context, data, out, handheld.serial, QStringLiteral("  "));
        }
        return Done;
    }
    out << context.tr(connected ? QStringLiteral("AppConnecte") : QStringLiteral("AppDeConnecte"))
        << Qt::endl;
    out << context.tr(QStringLiteral("Cli_DossierComptage")).arg(countFolder) << Qt::endl;
    out << context.tr(QStringLiteral("Cli_EnAttente")).arg(CountFiles::waiting(countFolder).size())
        << Qt::endl;
    if (connected)
        showZones(context, data, out, QString(), QString());
    return Done;
}

int dump(AppContext &context, DataModule &data, UserInteraction &ui, QTextStream &out,
         QTextStream &err) {
    auto nothing = [&](const QString &why) {
        err << "korvello-cli: "
            << TextUtil::asLines(context.tr(QStringLiteral("Cli_RienAVider")).arg(why)) << Qt::endl;
        return NothingToDo;
    };
    try {
        if (!detect(context))
            return nothing(context.tr(QStringLiteral("Cli_PasDePortable")));
        const Dump::Activation activation = Dump::activate(context, data, ui, context.toolsPrefix);
        switch (activation.state) {
        case Dump::Activation::State::NoHandheld:
            return nothing(context.tr(QStringLiteral("Cli_PasDePortable")));
        case Dump::Activation::State::SeveralHandhelds:
            return nothing(context.tr(QStringLiteral("FVidage_Plusieurs")));
        case Dump::Activation::State::CopyFailed:
            err << "korvello-cli: " << TextUtil::asLines(activation.problem) << Qt::endl;
            return Error;
        case Dump::Activation::State::NoTable:
            return nothing(activation.problem);
        case Dump::Activation::State::EmptyTable:
            return nothing(context.tr(QStringLiteral("FVidage_Pasfichier")));
        case Dump::Activation::State::Zones:
            break;
        }
        out << context.tr(QStringLiteral("Cli_ModeVidage")).arg(modeText(context, context.dumpMode))
            << Qt::endl;
        Dump::Hooks hooks;
        // The upload that follows a dump tells its own outcome; the dump has run to its end
        // whatever that is.
        hooks.startUpload = [&] { upload(context, ui, out, err); };
        // The zones were listed from the working copy a moment ago: the dump takes that list.
        const Dump::Outcome outcome =
            Dump::run(context, data, ui, context.toolsPrefix, hooks, &activation.zones);
        switch (outcome.end) {
        case Dump::Outcome::End::NothingToDo:
            return nothing(context.tr(QStringLiteral("Cli_AucuneZone")));
        case Dump::Outcome::End::Cancelled:
            err << "korvello-cli: " << context.tr(QStringLiteral("Cli_VidageArrete")) << Qt::endl;
            return Cancelled;
        case Dump::Outcome::End::Completed:
            break;
        }
        out << context.tr(QStringLiteral("Cli_FichiersEcrits")).arg(outcome.written.size())
            << Qt::endl;
    } catch (const KorvelloError &error) {
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    return Done;
}

int upload(AppContext &context, UserInteraction &ui, QTextStream &out, QTextStream &err) {
    FtpClient ftp;
    Upload::Outcome outcome;
    try {
        // An unsettled or refused dump journal holds uploads back, even with nothing waiting:
        // the exit status must not say all is well.
        DumpJournal::checkNonePending(context);
        // Nothing waiting: nothing to ask about, and no server to reach.
        if (CountFiles::waiting(context.countFolder()).isEmpty()) {
            out << context.tr(QStringLiteral("AucunTransfert")) << Qt::endl;
            return Done;
        }
        outcome = Upload::run(context, ui, ftp);
    } catch (const KorvelloError &error) {
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
        return Error;
    }
    switch (outcome.end) {
    case Upload::Outcome::End::Cancelled:
        err << "korvello-cli: " << context.tr(QStringLiteral("Cli_EnvoiAnnule")) << Qt::endl;
        return Cancelled;
    case Upload::Outcome::End::NotConnected:
        err << "korvello-cli: " << TextUtil::asLines(outcome.error) << Qt::endl;
        return Error;
    case Upload::Outcome::End::Completed:
        break;
    }
    out << context.tr(QStringLiteral("Cli_Envoyes")).arg(outcome.sent.size()) << Qt::endl;
    for (qsizetype i = 0; i < outcome.failed.size(); ++i)
        out << context.tr(QStringLiteral("Cli_NonEnvoye"))
                   .arg(outcome.failed.at(i), TextUtil::asLines(outcome.failures.at(i)))
            << Qt::endl;
    return Done;
}

namespace {

bool openSectors(AppContext &context, DataModule &data, QTextStream &err) {
    SectorDatabase::ensureOpen(data, context);
    if (data.sectorDatabase().isOpen())
        return true;
    err << "korvello-cli: "
        << context.tr(QStringLiteral("Cli_BaseSecteursKo"))
               .arg(SectorDatabase::path(context), data.sectorOpenError())
        << Qt::endl;
    return false;
}

// Rows printed in columns padded to their widest cell (numbers to the right), or as
// semicolon-separated values, as French and Dutch spreadsheets read them.
void printTable(QTextStream &out, const QList<QStringList> &rows, const QList<bool> &numeric,
                bool csv) {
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
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = qMax(widths[c], row.at(c).size());
        }
    for (const QStringList &row : rows) {
        QStringList cells;
        for (qsizetype c = 0; c < row.size(); ++c)
            cells << (numeric.value(c) ? row.at(c).rightJustified(widths[c])
                                       : row.at(c).leftJustified(widths[c]));
        QString line = cells.join(QStringLiteral("  "));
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
        if (zonesOf) {
            rows << QStringList{context.tr(QStringLiteral("FBornage_Zones")),
                                context.tr(QStringLiteral("FBornage_quantite")),
                                context.tr(QStringLiteral("FBornage_nbfichier")),
                                context.tr(QStringLiteral("Cli_Etat"))};
            for (const Progress::ZoneRow &zone :
                 Progress::zones(data, *zonesOf, Progress::ZoneOrder::ByZone))
                rows << QStringList{zone.zone, zone.quantityText, zone.filesText, zone.state};
            printTable(out, rows, {false, true, true, false}, csv);
            return Done;
        }
        rows << QStringList{context.tr(QStringLiteral("FBornage_Secteur")),
                            context.tr(QStringLiteral("FBornage_NomSecteur")),
                            context.tr(QStringLiteral("FBornage_Zones")),
                            context.tr(QStringLiteral("FBornage_Volumes")), QStringLiteral("%")};
        for (const Progress::SectorRow &sector : Progress::sectors(data))
            rows << QStringList{QString::number(sector.sector), sector.name, sector.zones,
                                sector.volumesText, sector.percentage.toString()};
        const Progress::Totals totals = Progress::totals(data);
        rows << QStringList{context.tr(QStringLiteral("FBornage.Label1")), QString(),
                            totals.zonesText, totals.volumeText,
                            totals.percentText.value_or(QString())};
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
        switch (Progress::declareEmpty(data, zone)) {
        case Progress::EmptyZone::Declared:
            out << context.tr(QStringLiteral("Cli_ZoneVide")).arg(zone) << Qt::endl;
            return Done;
        case Progress::EmptyZone::NoSuchZone:
            err << "korvello-cli: " << context.tr(QStringLiteral("Cli_ZoneInconnue")).arg(zone)
                << Qt::endl;
            return Error;
        case Progress::EmptyZone::NotWaiting:
            err << "korvello-cli: " << context.tr(QStringLiteral("Cli_ZoneNonAttente")).arg(zone)
                << Qt::endl;
            return Error;
        }
    } catch (const KorvelloError &error) {
        err << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
    }
    return Error;
}

} // namespace CliCommands
