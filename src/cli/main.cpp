// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "cli/commands.h"
#include "cli/terminalinteraction.h"
#include "core/data/datamodule.h"
#include "core/data/firebirdengine.h"
#include "core/dump/dumprecovery.h"
#include "core/dump/earlierfolders.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/interruption.h"
#include "core/platform/programfolder.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "core/platform/versiontext.h"
#include "core/settings/startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <exception>
#include <memory>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kFilesNotMoved("Depl_Echec");
constexpr TextKey kStoppedBySignal("Cli_Interrompu");
} // namespace Texts

// What a command is run with: the program folder's context and data, the terminal, the
// parsed command line.
struct Invocation {
    AppContext &context;
    DataModule &data;
    TerminalInteraction &ui;
    const QCommandLineParser &parser;
    const QStringList &positional; // the command and its argument
    QTextStream &out;
    QTextStream &err;
};

// An option that goes with some commands only, and what a usage error says when it is given
// to another (%1: the command).
struct CommandOption {
    QCommandLineOption option;
    QString misplaced;
};

const char *const kHandheldOptionsMisplaced = "--serial and --all go with 'dump' and 'transfer'.";

const char *const kArticleOptionsMisplaced =
    "--text, --store, --families and --report go with 'build-articles'.";

// The options: the program's own, then those of some commands (in the order a misplaced one
// is told).
struct Options : ProgramOptions {
    QList<CommandOption> commandOptions{
        {QCommandLineOption(QStringLiteral("yes"),
                            QStringLiteral("Answer Yes to every question (dump, upload, reset).")),
         QStringLiteral("'%1' asks nothing; --yes does not apply.")},
        {QCommandLineOption(QStringLiteral("zones"),
                            QStringLiteral("With progress: show the zones of SECTOR."),
                            QStringLiteral("SECTOR")),
         QStringLiteral("--zones and --csv go with 'progress'.")},
        {QCommandLineOption(QStringLiteral("csv"),
                            QStringLiteral("With progress: write semicolon-separated values.")),
         QStringLiteral("--zones and --csv go with 'progress'.")},
        {QCommandLineOption(QStringLiteral("serial"),
                            QStringLiteral("With dump or transfer: the handheld of that serial "
                                           "number (as status lists it)."),
                            QStringLiteral("SERIAL")),
         QLatin1String(kHandheldOptionsMisplaced)},
        {QCommandLineOption(QStringLiteral("all"),
                            QStringLiteral("With dump or transfer: every handheld, in turn.")),
         QLatin1String(kHandheldOptionsMisplaced)},
        {QCommandLineOption(QStringLiteral("text"),
                            QStringLiteral("With build-articles: read the codes from FILE."),
                            QStringLiteral("FILE")),
         QLatin1String(kArticleOptionsMisplaced)},
        {QCommandLineOption(QStringLiteral("store"),
                            QStringLiteral("With build-articles: read the codes from the store "
                                           "database."),
                            QStringLiteral("CONNECTION")),
         QLatin1String(kArticleOptionsMisplaced)},
        {QCommandLineOption(QStringLiteral("families"),
                            QStringLiteral("With build-articles: take only these product "
                                           "families, comma-separated."),
                            QStringLiteral("LIST")),
         QLatin1String(kArticleOptionsMisplaced)},
        {QCommandLineOption(QStringLiteral("report"),
                            QStringLiteral("With build-articles: write the suspicious codes to "
                                           "FILE."),
                            QStringLiteral("FILE")),
         QLatin1String(kArticleOptionsMisplaced)},
    };
};

// The sector --zones names, once the command line is checked.
std::optional<int> zonesOf(const QCommandLineParser &parser) {
    if (!parser.isSet(QStringLiteral("zones")))
        return std::nullopt;
    bool ok = false;
    const int sector = parser.value(QStringLiteral("zones")).toInt(&ok);
    if (!ok || sector < 0 || sector > 9)
        return -1;
    return sector;
}

QStringList familiesOf(const QCommandLineParser &parser) {
    return parser.value(QStringLiteral("families")).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// A command's own checks of the options it takes: the usage error, or nothing.
QString checkProgress(const QCommandLineParser &parser) {
    if (zonesOf(parser) == -1)
        return QStringLiteral("--zones takes a sector digit, 0 to 9.");
    return QString();
}

QString checkBuildArticles(const QCommandLineParser &parser) {
    const bool text = parser.isSet(QStringLiteral("text"));
    if (text == parser.isSet(QStringLiteral("store")))
        return QStringLiteral("'build-articles' takes --text FILE or --store CONNECTION.");
    const bool families = parser.isSet(QStringLiteral("families"));
    if (text && families)
        return QStringLiteral("--families goes with --store.");
    // Naming no family is no way of asking for all of them.
    if (families && familiesOf(parser).isEmpty())
        return QStringLiteral("--families takes at least one family.");
    return QString();
}

// The handhelds --serial or --all name, once the command line is checked.
CliCommands::HandheldChoice choiceOf(const QCommandLineParser &parser) {
    return {parser.value(QStringLiteral("serial")).trimmed(), parser.isSet(QStringLiteral("all"))};
}

QString checkHandheldChoice(const QCommandLineParser &parser) {
    const bool serial = parser.isSet(QStringLiteral("serial"));
    if (serial && parser.isSet(QStringLiteral("all")))
        return QStringLiteral("--serial and --all go one without the other.");
    if (serial && choiceOf(parser).serial.isEmpty())
        return QStringLiteral("--serial takes a handheld's serial number.");
    return QString();
}

int runBuildArticles(const Invocation &call) {
    CliCommands::ArticleOptions options;
    options.fromText = call.parser.isSet(QStringLiteral("text"));
    options.textFile = call.parser.value(QStringLiteral("text"));
    options.storeDatabase = call.parser.value(QStringLiteral("store"));
    options.families = familiesOf(call.parser);
    options.reportFile = call.parser.value(QStringLiteral("report"));
    return CliCommands::buildArticles(call.context, call.data, options, call.out, call.err);
}

// A command of korvello-cli: the help lists them in this order, and the package's manual
// page and completion name the same (tst_cli checks them against the help).
struct Command {
    const char *name;
    // How the help shows it, with its options and argument; its help text, a line each.
    const char *synopsis;
    const char *help;
    // The options of Options::commandOptions it takes.
    QStringList options;
    // The usage error when its one argument is missing or followed by more; none: it takes
    // no argument.
    const char *argumentMissing;
    QString (*check)(const QCommandLineParser &parser);
    int (*run)(const Invocation &call);
};

const QList<Command> &commands() {
    static const QList<Command> table{
        {"status", "status",
         "Show the handheld state, the count folder and the number of\n"
         "count files waiting to be sent.",
         {}, nullptr, nullptr,
         [](const Invocation &call) {
             return CliCommands::status(call.context, call.data, call.out);
         }},
        {"dump", "dump [--yes] [--serial SERIAL | --all]",
         "Dump the connected handheld: write a count file per counted zone,\n"
         "record the sectors, clear the dumped lines on the handheld. With\n"
         "several handhelds, --serial dumps the one of that serial number,\n"
         "--all each one in turn (serial order); exit 1 when any was gone,\n"
         "not authorised or failed, after trying the others. Exit 5 when the\n"
         "dump is done but its automatic upload did not send every file.",
         {QStringLiteral("yes"), QStringLiteral("serial"), QStringLiteral("all")}, nullptr,
         checkHandheldChoice,
         [](const Invocation &call) {
             return CliCommands::dump(call.context, call.data, call.ui, call.out, call.err,
                                      choiceOf(call.parser));
         }},
        {"upload", "upload [--yes]",
         "Send the waiting count files to the head office's server and\n"
         "move them into the save folder.",
         {QStringLiteral("yes")}, nullptr, nullptr,
         [](const Invocation &call) {
             return CliCommands::upload(call.context, call.ui, call.out, call.err);
         }},
        {"progress", "progress [--zones SECTOR] [--csv]",
         "Show each sector's zones done, volume and percentage, and the\n"
         "totals; with --zones, that sector's zones (quantity, count files,\n"
         "state). --csv writes semicolon-separated values for a spreadsheet.",
         {QStringLiteral("zones"), QStringLiteral("csv")}, nullptr, checkProgress,
         [](const Invocation &call) {
             return CliCommands::progress(call.context, call.data, zonesOf(call.parser),
                                          call.parser.isSet(QStringLiteral("csv")), call.out,
                                          call.err);
         }},
        {"empty-zone", "empty-zone ZONE", "Declare a waiting zone empty: it counts as done.", {},
         "'empty-zone' takes one zone, such as 3005.", nullptr,
         [](const Invocation &call) {
             return CliCommands::emptyZone(call.context, call.data, call.positional.at(1),
                                           call.out, call.err);
         }},
        {"report", "report FILE.pdf",
         "Write the campaign report to FILE.pdf (A4): the sectors' progress\n"
         "and chart, the zones not yet counted, the zones counted more than\n"
         "once, the count files waiting and sent; exit 1 when it cannot be\n"
         "written (nothing is left at FILE.pdf then).",
         {}, "'report' takes one file, such as report.pdf.", nullptr,
         [](const Invocation &call) {
             return CliCommands::report(call.context, call.data, call.positional.at(1), call.out,
                                        call.err);
         }},
        {"reset", "reset [--yes]",
         "Start a new counting campaign: archive the save copies, the count\n"
         "files, the sector database and the log into the save folder's\n"
         "Archives/YYYYMMDD (-2, -3, ... for a later reset that day), then\n"
         "empty the sector database. Nothing is deleted unless all of it\n"
         "is archived; exit 1 when something could not be.",
         {QStringLiteral("yes")}, nullptr, nullptr,
         [](const Invocation &call) {
             return CliCommands::reset(call.context, call.data, call.ui, call.out, call.err);
         }},
        {"test-server", "test-server",
         "Test the stored server settings (FTP, or SFTP with a key name).", {}, nullptr, nullptr,
         [](const Invocation &call) {
             return CliCommands::testServer(call.context, call.out, call.err);
         }},
        {"fetch-settings", "fetch-settings CODE",
         "Look shop CODE up in the customer directory and save its store\n"
         "database and server settings (server copy ticked).",
         {}, "'fetch-settings' takes one shop code.", nullptr,
         [](const Invocation &call) {
             return CliCommands::fetchSettings(call.context, call.data, call.positional.at(1),
                                               call.out, call.err);
         }},
        {"build-articles",
         "build-articles --text FILE | --store CONNECTION [--families LIST] [--report FILE]",
         "Build the article code database GenCodBD.s3db from a text file\n"
         "(one code a line) or from the store database (all products, or\n"
         "the families listed: MEDIA,PAPET,VIDEO,DISQU,DIVER,LIVRE or their\n"
         "names). --report writes the suspicious codes, one a line.",
         {QStringLiteral("text"), QStringLiteral("store"), QStringLiteral("families"),
          QStringLiteral("report")},
         nullptr, checkBuildArticles, runBuildArticles},
        {"transfer", "transfer [--serial SERIAL | --all]",
         "Copy the article code database onto the connected handheld; with\n"
         "several, onto the one of that serial or onto every ready one.",
         {QStringLiteral("serial"), QStringLiteral("all")}, nullptr, checkHandheldChoice,
         [](const Invocation &call) {
             return CliCommands::transfer(call.context, call.ui, call.out, call.err,
                                          choiceOf(call.parser));
         }},
    };
    return table;
}

const Command *commandNamed(const QString &name) {
    for (const Command &command : commands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// The help's list of commands: the synopsis, and the help text in a column of its own (below
// a synopsis too long for the column).
QString commandsHelp() {
    const qsizetype column = 16;
    const QString indent(2 + column, QLatin1Char(' '));
    QString text = QStringLiteral("Commands:\n");
    for (const Command &command : commands()) {
        const QString synopsis = QLatin1String(command.synopsis);
        text += QStringLiteral("  ") + synopsis;
        text += synopsis.size() < column ? QString(column - synopsis.size(), QLatin1Char(' '))
                                         : QStringLiteral("\n") + indent;
        text += QString::fromLatin1(command.help).replace(QLatin1Char('\n'),
                                                          QLatin1Char('\n') + indent) +
                QLatin1Char('\n');
    }
    return text +
           QStringLiteral(
               "\n"
               "The questions of dump, upload and reset are answered Yes with --yes; without it\n"
               "they are asked on the terminal, or answered No when there is none.\n"
               "\n"
               "Exit status: 0 done, 1 error (for empty-zone: no such zone, or not waiting; for\n"
               "test-server: the test failed; for build-articles: the previous database is "
               "kept),\n"
               "2 usage error, 3 cancelled at a question, 4 nothing to dump, 5 dump done but\n"
               "its automatic upload not completed (count files still waiting; of several\n"
               "handhelds' statuses 1 comes first, then 5, 3, 4); 129, 130, 143 ended by\n"
               "SIGHUP, SIGINT or SIGTERM (at a safe point: nothing lost, temporary files "
               "removed).\n");
}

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

// The usage error of a command line the command cannot take, or nothing.
QString misuse(const Command &command, const Options &options, const QCommandLineParser &parser,
               const QStringList &positional) {
    const QString name = QLatin1String(command.name);
    if (command.argumentMissing && positional.size() != 2)
        return QLatin1String(command.argumentMissing);
    if (!command.argumentMissing && positional.size() > 1)
        return QStringLiteral("'%1' takes no arguments.").arg(name);
    for (const CommandOption &each : options.commandOptions)
        if (parser.isSet(each.option) && !command.options.contains(each.option.names().first()))
            return each.misplaced.contains(QLatin1String("%1")) ? each.misplaced.arg(name)
                                                                : each.misplaced;
    return command.check ? command.check(parser) : QString();
}

// Everything a command needs, then the command: the program folder's context, the handheld
// tools, a dump cut short settled, count files of an earlier version's folder adopted.
int prepareAndRun(const Command &command, const QCommandLineParser &parser,
                  const Options &options, const QStringList &positional) {
    AppContext context(ProgramFolder::resolve(parser.value(options.home)));
    Startup::prepare(context);
    context.setLanguage(context.config().read(ConfigKeys::language));
    // A process hung while starting the sector database's engine would keep this one
    // waiting without end.
    const QString engineBlocked = FirebirdEngine::waitForStartLock();
    if (!engineBlocked.isEmpty())
        throw KorvelloError(engineBlocked);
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
        QTextStream(stderr) << "korvello-cli: " << context.tr(Texts::kFilesNotMoved) << Qt::endl
                            << earlier.failed.join(QLatin1Char('\n')) << Qt::endl;
    TerminalInteraction ui(context, parser.isSet(QStringLiteral("yes")));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return command.run({context, data, ui, parser, positional, out, err});
}

// The commands that draw pages (the report) need Qt Gui's application, which draws on the
// offscreen platform: no screen is needed nor used. The others keep the plain one.
bool drawsPages(int argc, char **argv) {
    const Options options;
    QCommandLineParser parser;
    for (const QCommandLineOption &option : {options.help, options.version, options.home})
        parser.addOption(option);
    for (const CommandOption &each : options.commandOptions)
        parser.addOption(each.option);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parser.parse(arguments) &&
           parser.positionalArguments().value(0) == QLatin1String("report");
}

std::unique_ptr<QCoreApplication> application(int &argc, char **argv) {
    if (!drawsPages(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

int main(int argc, char **argv) {
    Startup::usePrivateFileModes();
    // Before any thread starts: a signal at any moment is noted, and the program ends at the
    // next safe point.
    Interruption::install(true);
    const std::unique_ptr<QCoreApplication> app = application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvello-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVELLO_VERSION));

    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Korvello from the command line: the stock-taking operations for\n"
                       "scripts, scheduled tasks and machines without a screen.\n\n") +
        commandsHelp() + programFolderHelp());
    for (const QCommandLineOption &option : {options.help, options.version, options.home})
        parser.addOption(option);
    for (const CommandOption &each : options.commandOptions)
        parser.addOption(each.option);

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(options.help)) {
        // The commands are listed above the options: no separate list of arguments.
        QString text = parser.helpText();
        const qsizetype endOfUsage = text.indexOf(QLatin1Char('\n'));
        text.replace(0, endOfUsage,
                     QStringLiteral("Usage: korvello-cli [options] COMMAND [ARGUMENT]"));
        QTextStream(stdout) << text;
        return CliCommands::Done;
    }
    if (parser.isSet(options.version)) {
        QTextStream(stdout) << versionText(QStringLiteral("korvello-cli"));
        return CliCommands::Done;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("no command given."));
    const Command *command = commandNamed(positional.first());
    if (!command)
        return usageError(QStringLiteral("unknown command '%1'.").arg(positional.first()));
    const QString wrong = misuse(*command, options, parser, positional);
    if (!wrong.isEmpty())
        return usageError(wrong);

    const QString missingHome = ProgramFolder::missingHome(parser.value(options.home));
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
                            << Translation::message(Texts::kStoppedBySignal).arg(signal)
                            << Qt::endl;
        return Interruption::exitStatus(signal);
    };
    try {
        return ended(prepareAndRun(*command, parser, options, positional));
    } catch (const Interruption::Interrupted &) {
        return ended(CliCommands::Error);
    } catch (const KorvelloError &error) {
        QTextStream(stderr) << "korvello-cli: " << TextUtil::asLines(error.message()) << Qt::endl;
    } catch (const std::exception &error) {
        QTextStream(stderr) << "korvello-cli: " << error.what() << Qt::endl;
    }
    return ended(CliCommands::Error);
}
