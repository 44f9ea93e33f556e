#include "cli/commands.h"
#include "cli/terminalinteraction.h"
#include "core/data/datamodule.h"
#include "core/dump/dumpjournal.h"
#include "core/dump/earlierfolders.h"
#include "core/platform/appcontext.h"
#include "core/i18n/translation.h"
#include "core/platform/errors.h"
#include "core/platform/interruption.h"
#include "core/platform/textutil.h"
#include "core/platform/programfolder.h"
#include "core/platform/startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <exception>

namespace {

const char *const kCommands =
    "Commands:\n"
    "  status          Show the handheld state, the count folder and the number of\n"
    "                  count files waiting to be sent.\n"
    "  dump [--yes] [--serial SERIAL | --all]\n"
    "                  Dump the connected handheld: write a count file per counted zone,\n"
    "                  record the sectors, clear the dumped lines on the handheld. With\n"
    "                  several handhelds, --serial dumps the one of that serial number,\n"
    "                  --all each one in turn (serial order); exit 1 when any was gone,\n"
    "                  not authorised or failed, after trying the others.\n"
    "  upload [--yes]  Send the waiting count files to the head office's server and\n"
    "                  move them into the save folder.\n"
    "  progress [--zones SECTOR] [--csv]\n"
    "                  Show each sector's zones done, volume and percentage, and the\n"
    "                  totals; with --zones, that sector's zones (quantity, count files,\n"
    "                  state). --csv writes semicolon-separated values for a spreadsheet.\n"
    "  empty-zone ZONE Declare a waiting zone empty: it counts as done.\n"
    "  reset [--yes]   Start a new counting campaign: archive the save copies, the count\n"
    "                  files, the sector database and the log into the save folder's\n"
    "                  Archives/YYYYMMDD (-2, -3, ... for a later reset that day), then\n"
    "                  empty the sector database. Nothing is deleted unless all of it\n"
    "                  is archived; exit 1 when something could not be.\n"
    "  test-server     Test the stored server settings (FTP, or SFTP with a key name).\n"
    "  fetch-settings CODE\n"
    "                  Look shop CODE up in the customer directory and save its store\n"
    "                  database and server settings (server copy ticked).\n"
    "  build-articles --text FILE | --store CONNECTION [--families LIST] [--report FILE]\n"
    "                  Build the article code database GenCodBD.s3db from a text file\n"
    "                  (one code a line) or from the store database (all products, or\n"
    "                  the families listed: MEDIA,PAPET,VIDEO,DISQU,DIVER,LIVRE or their\n"
    "                  names). --report writes the suspicious codes, one a line.\n"
    "  transfer [--serial SERIAL | --all]\n"
    "                  Copy the article code database onto the connected handheld; with\n"
    "                  several, onto the one of that serial or onto every ready one.\n"
    "\n"
    "The questions of dump, upload and reset are answered Yes with --yes; without it\n"
    "they are asked on the terminal, or answered No when there is none.\n"
    "\n"
    "Exit status: 0 done, 1 error (for empty-zone: no such zone, or not waiting; for\n"
    "test-server: the test failed; for build-articles: the previous database is kept),\n"
    "2 usage error, 3 cancelled at a question, 4 nothing to dump; 129, 130, 143 ended by\n"
    "SIGHUP, SIGINT or SIGTERM (at a safe point: nothing lost, temporary files removed).\n";

// Where the files of the program are, for the person who looks for them.
QString programFolderHelp() {
    return QStringLiteral(
               "\nProgram folder (Korvello.conf, the log, the databases): the folder of\n"
               "the program when it can be written to (a build, a portable copy),\n"
               "else ~/.local/share/korvello ($XDG_DATA_HOME/korvello) for an\n"
               "installed program; --home DIR uses DIR instead. Here: %1")
        .arg(ProgramFolder::byDefault());
}

int usageError(const QString &message) {
    QTextStream err(stderr);
    err << "korvello-cli: " << message << Qt::endl << "Try 'korvello-cli --help'." << Qt::endl;
    return CliCommands::Usage;
}

} // namespace

int main(int argc, char **argv) {
    Startup::usePrivateFileModes();
    // Before any thread starts: a signal at any moment is noted, and the program ends at the
    // next safe point.
    Interruption::install(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvello-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVELLO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Korvello from the command line: the stock-taking operations for\n"
                       "scripts, scheduled tasks and machines without a screen.\n\n") +
        QString::fromLatin1(kCommands) + programFolderHelp());
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    parser.addOption(help);
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(version);
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Use DIR as the program folder (settings, log, "
                                                 "databases); DIR must exist."),
                                  QStringLiteral("DIR"));
    parser.addOption(home);
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 QStringLiteral("Answer Yes to every question (dump, upload, "
                                                "reset)."));
    parser.addOption(yes);
    const QCommandLineOption zonesOf(QStringLiteral("zones"),
                                     QStringLiteral("With progress: show the zones of SECTOR."),
                                     QStringLiteral("SECTOR"));
    parser.addOption(zonesOf);
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("With progress: write semicolon-separated "
                                                "values."));
    parser.addOption(csv);
    const QCommandLineOption text(QStringLiteral("text"),
                                  QStringLiteral("With build-articles: read the codes from FILE."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption store(QStringLiteral("store"),
                                   QStringLiteral("With build-articles: read the codes from the "
                                                  "store database."),
                                   QStringLiteral("CONNECTION"));
    const QCommandLineOption families(QStringLiteral("families"),
                                      QStringLiteral("With build-articles: take only these product "
                                                     "families, comma-separated."),
                                      QStringLiteral("LIST"));
    const QCommandLineOption report(QStringLiteral("report"),
                                    QStringLiteral("With build-articles: write the suspicious "
                                                   "codes to FILE."),
                                    QStringLiteral("FILE"));
    for (const QCommandLineOption &option : {text, store, families, report})
        parser.addOption(option);
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("With dump or transfer: the handheld of that "
                                                   "serial number (as status lists it)."),
                                    QStringLiteral("SERIAL"));
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("With dump or transfer: every handheld, in "
                                                "turn."));
    for (const QCommandLineOption &option : {serial, all})
        parser.addOption(option);

    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        // The commands are listed above the options: no separate list of arguments.
        QString text = parser.helpText();
        const qsizetype endOfUsage = text.indexOf(QLatin1Char('\n'));
        text.replace(0, endOfUsage,
                     QStringLiteral("Usage: korvello-cli [options] COMMAND [ARGUMENT]"));
        QTextStream(stdout) << text;
        return CliCommands::Done;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << "korvello-cli " << KORVELLO_VERSION << Qt::endl;
        return CliCommands::Done;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("no command given."));
    const QString command = positional.first();
    const QStringList known{QStringLiteral("status"),         QStringLiteral("dump"),
                            QStringLiteral("upload"),         QStringLiteral("progress"),
                            QStringLiteral("empty-zone"),     QStringLiteral("reset"),
                            QStringLiteral("test-server"),    QStringLiteral("fetch-settings"),
                            QStringLiteral("build-articles"), QStringLiteral("transfer")};
    if (!known.contains(command))
        return usageError(QStringLiteral("unknown command '%1'.").arg(command));
    const bool takesZone = command == QLatin1String("empty-zone");
    const bool takesCode = command == QLatin1String("fetch-settings");
    if (takesZone && positional.size() != 2)
        return usageError(QStringLiteral("'empty-zone' takes one zone, such as 3005."));
    if (takesCode && positional.size() != 2)
        return usageError(QStringLiteral("'fetch-settings' takes one shop code."));
    if (!takesZone && !takesCode && positional.size() > 1)
        return usageError(QStringLiteral("'%1' takes no arguments.").arg(command));
    const bool asks = command == QLatin1String("dump") || command == QLatin1String("upload") ||
                      command == QLatin1String("reset");
    if (parser.isSet(yes) && !asks)
        return usageError(QStringLiteral("'%1' asks nothing; --yes does not apply.").arg(command));
    if ((parser.isSet(zonesOf) || parser.isSet(csv)) && command != QLatin1String("progress"))
        return usageError(QStringLiteral("--zones and --csv go with 'progress'."));
    const bool building = command == QLatin1String("build-articles");
    const bool anyArticleOption =
        parser.isSet(text) || parser.isSet(store) || parser.isSet(families) || parser.isSet(report);
    if (anyArticleOption && !building)
        return usageError(QStringLiteral("--text, --store, --families and --report go with "
                                         "'build-articles'."));
    if (building && parser.isSet(text) == parser.isSet(store))
        return usageError(QStringLiteral("'build-articles' takes --text FILE or --store "
                                         "CONNECTION."));
    if (building && parser.isSet(text) && parser.isSet(families))
        return usageError(QStringLiteral("--families goes with --store."));
    const QStringList familyNames =
        parser.value(families).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Naming no family is no way of asking for all of them.
    if (parser.isSet(families) && familyNames.isEmpty())
        return usageError(QStringLiteral("--families takes at least one family."));
    const bool choosesHandhelds =
        command == QLatin1String("dump") || command == QLatin1String("transfer");
    if ((parser.isSet(serial) || parser.isSet(all)) && !choosesHandhelds)
        return usageError(QStringLiteral("--serial and --all go with 'dump' and 'transfer'."));
    if (parser.isSet(serial) && parser.isSet(all))
        return usageError(QStringLiteral("--serial and --all go one without the other."));
    if (parser.isSet(serial) && parser.value(serial).trimmed().isEmpty())
        return usageError(QStringLiteral("--serial takes a handheld's serial number."));
    std::optional<int> sector;
    if (parser.isSet(zonesOf)) {
        bool ok = false;
        sector = parser.value(zonesOf).toInt(&ok);
        if (!ok || *sector < 0 || *sector > 9)
            return usageError(QStringLiteral("--zones takes a sector digit, 0 to 9."));
    }

    QTextStream out(stdout);
    const QString missingHome = ProgramFolder::missingHome(parser.value(home));
    if (!missingHome.isEmpty()) {
        QTextStream(stderr) << "korvello-cli: " << missingHome << Qt::endl;
        return CliCommands::Error;
    }
    // The command's status, or the one that says a signal ended it (once the command reached
    // a safe point or its end).
    const auto ended = [](int status) {
        const int signal = Interruption::received();
        if (signal == 0)
            return status;
        QTextStream(stderr) << "korvello-cli: "
                            << Translation::message(QStringLiteral("Cli_Interrompu")).arg(signal)
                            << Qt::endl;
        return Interruption::exitStatus(signal);
    };
    const auto runCommand = [&]() -> int {
        AppContext context(ProgramFolder::resolve(parser.value(home)));
        Startup::prepare(context);
        context.setLanguage(context.config().readString(
            QStringLiteral("CONF"), QStringLiteral("LNG"), QStringLiteral("NL")));
        DataModule data;
        data.setStoreAccount();
        // A dump cut short last time is undone or completed before anything else. A journal
        // refused is told; what only reads goes on, dumps and uploads wait for it.
        try {
            DumpJournal::recoverAtStart(context, data);
        } catch (const KorvelloError &error) {
            QTextStream(stderr) << "korvello-cli: " << error.message() << Qt::endl;
        }
        // Count files an earlier version left in its own default folder join the others.
        const EarlierFolders::Outcome earlier = EarlierFolders::adopt(context);
        if (!earlier.failed.isEmpty())
            QTextStream(stderr) << "korvello-cli: " << context.tr(QStringLiteral("Depl_Echec"))
                                << Qt::endl
                                << earlier.failed.join(QLatin1Char('\n')) << Qt::endl;
        TerminalInteraction ui(context, parser.isSet(yes));
        QTextStream err(stderr);
        if (command == QLatin1String("upload"))
            return CliCommands::upload(context, ui, out, err);
        if (command == QLatin1String("dump"))
            return CliCommands::dump(context, data, ui, out, err,
                                     {parser.value(serial).trimmed(), parser.isSet(all)});
        if (command == QLatin1String("progress"))
            return CliCommands::progress(context, data, sector, parser.isSet(csv), out, err);
        if (command == QLatin1String("empty-zone"))
            return CliCommands::emptyZone(context, data, positional.at(1), out, err);
        if (command == QLatin1String("reset"))
            return CliCommands::reset(context, data, ui, out, err);
        if (command == QLatin1String("test-server"))
            return CliCommands::testServer(context, out, err);
        if (command == QLatin1String("fetch-settings"))
            return CliCommands::fetchSettings(context, data, positional.at(1), out, err);
        if (command == QLatin1String("transfer"))
            return CliCommands::transfer(context, ui, out, err,
                                         {parser.value(serial).trimmed(), parser.isSet(all)});
        if (building) {
            CliCommands::ArticleOptions options;
            options.fromText = parser.isSet(text);
            options.textFile = parser.value(text);
            options.storeDatabase = parser.value(store);
            options.families = familyNames;
            options.reportFile = parser.value(report);
            return CliCommands::buildArticles(context, data, options, out, err);
        }
        return CliCommands::status(context, data, out);
    };
    try {
        return ended(runCommand());
    } catch (const Interruption::Interrupted &) {
        return ended(CliCommands::Error);
    } catch (const KorvelloError &error) {
        QTextStream(stderr) << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
    } catch (const std::exception &error) {
        QTextStream(stderr) << "korvello-cli: " << error.what() << Qt::endl;
    }
    return ended(CliCommands::Error);
}
