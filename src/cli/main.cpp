// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "cli/commands.h"
#include "cli/reportmodule.h"
#include "cli/terminalinteraction.h"
#include "core/data/datamodule.h"
#include "core/data/firebirdengine.h"
#include "core/dump/dumprecovery.h"
#include "core/dump/earlierfolders.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/inifile.h"
#include "core/platform/interruption.h"
#include "core/platform/languagechoice.h"
#include "core/platform/programfolder.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "core/platform/versiontext.h"
#include "core/settings/startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <exception>
#include <memory>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kFilesNotMoved("Depl_Echec");
constexpr TextKey kStoppedBySignal("Cli_Interrompu");
// The help.
constexpr TextKey kUsageLine("Aide_Usage");
constexpr TextKey kDescription("Aide_Description");
constexpr TextKey kCommandsHeading("Aide_Commandes");
constexpr TextKey kOptionsHeading("Aide_Options");
constexpr TextKey kQuestionsHelp("Aide_Questions");
constexpr TextKey kExitStatusHelp("Aide_Sortie");
constexpr TextKey kProgramFolderHelp("Aide_Dossier");
constexpr TextKey kHelpOption("Aide_OptAide");
constexpr TextKey kVersionOption("Aide_OptVersion");
constexpr TextKey kHomeOption("Aide_OptHome");
// The usage errors.
constexpr TextKey kTryHelp("Usage_Essayez");
constexpr TextKey kNoCommand("Usage_PasDeCommande");
constexpr TextKey kUnknownCommand("Usage_CommandeInconnue");
constexpr TextKey kUnknownOption("Usage_OptionInconnue");
constexpr TextKey kValueMissing("Usage_ValeurManquante");
constexpr TextKey kValueUnexpected("Usage_ValeurEnTrop");
constexpr TextKey kNoArguments("Usage_SansArgument");
constexpr TextKey kYesMisplaced("Usage_OuiInutile");
constexpr TextKey kProgressOptionsMisplaced("Usage_ZonesCsv");
constexpr TextKey kHandheldOptionsMisplaced("Usage_SerialAll");
constexpr TextKey kArticleOptionsMisplaced("Usage_OptionsArticles");
constexpr TextKey kZonesNotADigit("Usage_ZonesChiffre");
constexpr TextKey kTextOrStore("Usage_TexteOuMagasin");
constexpr TextKey kFamiliesWithStore("Usage_FamillesMagasin");
constexpr TextKey kFamiliesEmpty("Usage_FamillesVide");
constexpr TextKey kSerialOrAll("Usage_SerialOuAll");
constexpr TextKey kSerialEmpty("Usage_SerialVide");
constexpr TextKey kZoneMissing("Usage_ZoneManquante");
constexpr TextKey kShopCodeMissing("Usage_CodeManquant");
constexpr TextKey kReportFileMissing("Usage_RapportManquant");
// The commands' and options' help.
constexpr TextKey kStatusHelp("Aide_Etat");
constexpr TextKey kDumpHelp("Aide_Vidage");
constexpr TextKey kUploadHelp("Aide_Envoi");
constexpr TextKey kProgressHelp("Aide_Avancement");
constexpr TextKey kEmptyZoneHelp("Aide_ZoneVide");
constexpr TextKey kReportHelp("Aide_Rapport");
constexpr TextKey kResetHelp("Aide_Raz");
constexpr TextKey kTestServerHelp("Aide_TestServeur");
constexpr TextKey kFetchSettingsHelp("Aide_Reglages");
constexpr TextKey kBuildArticlesHelp("Aide_Articles");
constexpr TextKey kTransferHelp("Aide_Transfert");
constexpr TextKey kYesOption("Aide_OptYes");
constexpr TextKey kZonesOption("Aide_OptZones");
constexpr TextKey kCsvOption("Aide_OptCsv");
constexpr TextKey kSerialOption("Aide_OptSerial");
constexpr TextKey kAllOption("Aide_OptAll");
constexpr TextKey kTextOption("Aide_OptText");
constexpr TextKey kStoreOption("Aide_OptStore");
constexpr TextKey kFamiliesOption("Aide_OptFamilies");
constexpr TextKey kReportOption("Aide_OptReport");
} // namespace Texts

// A text of the language file in the program's language (set once the command line is
// read), %1 filled in when given.
QString text(TextKey key) {
    return Translation::message(key);
}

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

// An option that goes with some commands only: its help, and what a usage error says when it
// is given to another (%1: the command); both keys of the language file.
struct CommandOption {
    QCommandLineOption option;
    TextKey help;
    TextKey misplaced;
};

// The options: the program's own, then those of some commands (in the order a misplaced one
// is told). Their help texts are the language file's, looked up when the help is shown.
struct Options : ProgramOptions {
    QList<CommandOption> commandOptions{
        {QCommandLineOption(QStringLiteral("yes")), Texts::kYesOption, Texts::kYesMisplaced},
        {QCommandLineOption(QStringLiteral("zones"), QString(), QStringLiteral("SECTOR")),
         Texts::kZonesOption, Texts::kProgressOptionsMisplaced},
        {QCommandLineOption(QStringLiteral("csv")), Texts::kCsvOption,
         Texts::kProgressOptionsMisplaced},
        {QCommandLineOption(QStringLiteral("serial"), QString(), QStringLiteral("SERIAL")),
         Texts::kSerialOption, Texts::kHandheldOptionsMisplaced},
        {QCommandLineOption(QStringLiteral("all")), Texts::kAllOption,
         Texts::kHandheldOptionsMisplaced},
        {QCommandLineOption(QStringLiteral("text"), QString(), QStringLiteral("FILE")),
         Texts::kTextOption, Texts::kArticleOptionsMisplaced},
        {QCommandLineOption(QStringLiteral("store"), QString(), QStringLiteral("CONNECTION")),
         Texts::kStoreOption, Texts::kArticleOptionsMisplaced},
        {QCommandLineOption(QStringLiteral("families"), QString(), QStringLiteral("LIST")),
         Texts::kFamiliesOption, Texts::kArticleOptionsMisplaced},
        {QCommandLineOption(QStringLiteral("report"), QString(), QStringLiteral("FILE")),
         Texts::kReportOption, Texts::kArticleOptionsMisplaced},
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
        return text(Texts::kZonesNotADigit);
    return QString();
}

QString checkBuildArticles(const QCommandLineParser &parser) {
    const bool fromText = parser.isSet(QStringLiteral("text"));
    if (fromText == parser.isSet(QStringLiteral("store")))
        return text(Texts::kTextOrStore);
    const bool families = parser.isSet(QStringLiteral("families"));
    if (fromText && families)
        return text(Texts::kFamiliesWithStore);
    // Naming no family is no way of asking for all of them.
    if (families && familiesOf(parser).isEmpty())
        return text(Texts::kFamiliesEmpty);
    return QString();
}

// The handhelds --serial or --all name, once the command line is checked.
CliCommands::HandheldChoice choiceOf(const QCommandLineParser &parser) {
    return {parser.value(QStringLiteral("serial")).trimmed(), parser.isSet(QStringLiteral("all"))};
}

QString checkHandheldChoice(const QCommandLineParser &parser) {
    const bool serial = parser.isSet(QStringLiteral("serial"));
    if (serial && parser.isSet(QStringLiteral("all")))
        return text(Texts::kSerialOrAll);
    if (serial && choiceOf(parser).serial.isEmpty())
        return text(Texts::kSerialEmpty);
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
    // How the help shows it, with its options and argument; its help text's key.
    const char *synopsis;
    TextKey help;
    // The options of Options::commandOptions it takes.
    QStringList options;
    // The key of the usage error when its one argument is missing or followed by more;
    // none: it takes no argument.
    TextKey argumentMissing;
    QString (*check)(const QCommandLineParser &parser);
    int (*run)(const Invocation &call);
};

const QList<Command> &commands() {
    static const QList<Command> table{
        {"status",
         "status",
         Texts::kStatusHelp,
         {},
         {},
         nullptr,
         [](const Invocation &call) {
             return CliCommands::status(call.context, call.data, call.out);
         }},
        {"dump",
         "dump [--yes] [--serial SERIAL | --all]",
         Texts::kDumpHelp,
         {QStringLiteral("yes"), QStringLiteral("serial"), QStringLiteral("all")},
         {},
         checkHandheldChoice,
         [](const Invocation &call) {
             return CliCommands::dump(call.context, call.data, call.ui, call.out, call.err,
                                      choiceOf(call.parser));
         }},
        {"upload",
         "upload [--yes]",
         Texts::kUploadHelp,
         {QStringLiteral("yes")},
         {},
         nullptr,
         [](const Invocation &call) {
             return CliCommands::upload(call.context, call.ui, call.out, call.err);
         }},
        {"progress",
         "progress [--zones SECTOR] [--csv]",
         Texts::kProgressHelp,
         {QStringLiteral("zones"), QStringLiteral("csv")},
         {},
         checkProgress,
         [](const Invocation &call) {
             return CliCommands::progress(call.context, call.data, zonesOf(call.parser),
                                          call.parser.isSet(QStringLiteral("csv")), call.out,
                                          call.err);
         }},
        {"empty-zone",
         "empty-zone ZONE",
         Texts::kEmptyZoneHelp,
         {},
         Texts::kZoneMissing,
         nullptr,
         [](const Invocation &call) {
             return CliCommands::emptyZone(call.context, call.data, call.positional.at(1),
                                           call.out, call.err);
         }},
        {"report",
         "report FILE.pdf",
         Texts::kReportHelp,
         {},
         Texts::kReportFileMissing,
         nullptr,
         [](const Invocation &call) {
             return CliCommands::report(call.context, call.data, call.positional.at(1), call.out,
                                        call.err);
         }},
        {"reset",
         "reset [--yes]",
         Texts::kResetHelp,
         {QStringLiteral("yes")},
         {},
         nullptr,
         [](const Invocation &call) {
             return CliCommands::reset(call.context, call.data, call.ui, call.out, call.err);
         }},
        {"test-server",
         "test-server",
         Texts::kTestServerHelp,
         {},
         {},
         nullptr,
         [](const Invocation &call) {
             return CliCommands::testServer(call.context, call.out, call.err);
         }},
        {"fetch-settings",
         "fetch-settings CODE",
         Texts::kFetchSettingsHelp,
         {},
         Texts::kShopCodeMissing,
         nullptr,
         [](const Invocation &call) {
             return CliCommands::fetchSettings(call.context, call.data, call.positional.at(1),
                                               call.out, call.err);
         }},
        {"build-articles",
         "build-articles --text FILE | --store CONNECTION [--families LIST] [--report FILE]",
         Texts::kBuildArticlesHelp,
         {QStringLiteral("text"), QStringLiteral("store"), QStringLiteral("families"),
          QStringLiteral("report")},
         {},
         checkBuildArticles,
         runBuildArticles},
        {"transfer",
         "transfer [--serial SERIAL | --all]",
         Texts::kTransferHelp,
         {QStringLiteral("serial"), QStringLiteral("all")},
         {},
         checkHandheldChoice,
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

// text in lines of at most width characters, each after indent but the first (which goes
// after first, already written); a word longer than a line stands alone.
QString wrapped(const QString &text, qsizetype first, qsizetype indent, qsizetype width = 79) {
    QString result;
    qsizetype column = first;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (column > indent && column + 1 + word.size() > width) {
            result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
        } else if (!result.isEmpty()) {
            result += QLatin1Char(' ');
            ++column;
        }
        result += word;
        column += word.size();
    }
    return result;
}

// Lines of a synopsis and its help text in a column of its own (below a synopsis too long
// for the column).
QString helpEntries(const QList<std::pair<QString, QString>> &entries) {
    const qsizetype column = 16;
    const qsizetype indent = 2 + column;
    QString result;
    for (const auto &[synopsis, help] : entries) {
        result += QStringLiteral("  ") + synopsis;
        if (synopsis.size() < column) {
            result += QString(column - synopsis.size(), QLatin1Char(' '));
        } else {
            result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
        }
        result += wrapped(help, indent, indent) + QLatin1Char('\n');
    }
    return result;
}

// An option as the help shows it: "-h, --help", "--home <DIR>".
QString optionSynopsis(const QCommandLineOption &option) {
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString synopsis = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        synopsis += QStringLiteral(" <") + option.valueName() + QLatin1Char('>');
    return synopsis;
}

// The whole help, in the program's language.
QString helpText(const Options &options) {
    QList<std::pair<QString, QString>> commandEntries;
    for (const Command &command : commands())
        commandEntries.append({QLatin1String(command.synopsis), text(command.help)});
    QList<std::pair<QString, QString>> optionEntries{
        {optionSynopsis(options.help), text(Texts::kHelpOption)},
        {optionSynopsis(options.version), text(Texts::kVersionOption)},
        {optionSynopsis(options.home), text(Texts::kHomeOption)}};
    for (const CommandOption &each : options.commandOptions)
        optionEntries.append({optionSynopsis(each.option), text(each.help)});
    return text(Texts::kUsageLine) + QStringLiteral("\n") +
           wrapped(text(Texts::kDescription), 0, 0) + QStringLiteral("\n\n") +
           text(Texts::kCommandsHeading) + QLatin1Char('\n') + helpEntries(commandEntries) +
           QLatin1Char('\n') + wrapped(text(Texts::kQuestionsHelp), 0, 0) + QStringLiteral("\n\n") +
           wrapped(text(Texts::kExitStatusHelp), 0, 0) + QStringLiteral("\n\n") +
           wrapped(text(Texts::kProgramFolderHelp).arg(ProgramFolder::byDefault()), 0, 0) +
           QStringLiteral("\n\n") + text(Texts::kOptionsHeading) + QLatin1Char('\n') +
           helpEntries(optionEntries);
}

int usageError(const QString &message) {
    QTextStream err(stderr);
    err << "korvello-cli: " << message << Qt::endl << text(Texts::kTryHelp) << Qt::endl;
    return CliCommands::Usage;
}

// What the parser refused, in the program's language.
QString parseError(const QCommandLineParser &parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        return text(Texts::kUnknownOption)
            .arg((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    // Qt's own words name the option between quotes: a value missing after it, or given to
    // an option that takes none.
    const QString qtText = parser.errorText();
    const QString option = qtText.section(QLatin1Char('\''), 1, 1);
    return text(qtText.startsWith(QLatin1String("Missing")) ? Texts::kValueMissing
                                                            : Texts::kValueUnexpected)
        .arg(option);
}

// The program's language: the one of the program folder named (or of the default one), else
// the system's.
QString languageOf(const QCommandLineParser &parser, const Options &options) {
    const QString home = parser.value(options.home);
    const QString folder = !home.isEmpty() && QFileInfo(home).isDir() ? ProgramFolder::resolve(home)
                                                                      : ProgramFolder::byDefault();
    return Translation::programLanguage(IniFile(folder + QStringLiteral("/Korvello.conf")));
}

// The usage error of a command line the command cannot take, or nothing.
QString misuse(const Command &command, const Options &options, const QCommandLineParser &parser,
               const QStringList &positional) {
    const QString name = QLatin1String(command.name);
    const bool takesArgument = !command.argumentMissing.isEmpty();
    if (takesArgument && positional.size() != 2)
        return text(command.argumentMissing);
    if (!takesArgument && positional.size() > 1)
        return text(Texts::kNoArguments).arg(name);
    for (const CommandOption &each : options.commandOptions)
        if (parser.isSet(each.option) && !command.options.contains(each.option.names().first())) {
            const QString misplaced = text(each.misplaced);
            return misplaced.contains(QLatin1String("%1")) ? misplaced.arg(name) : misplaced;
        }
    return command.check ? command.check(parser) : QString();
}

// Everything a command needs, then the command: the program folder's context, the handheld
// tools, a dump cut short settled, count files of an earlier version's folder adopted.
int prepareAndRun(const Command &command, const QCommandLineParser &parser,
                  const Options &options, const QStringList &positional) {
    AppContext context(ProgramFolder::resolve(parser.value(options.home)));
    Startup::prepare(context);
    context.setLanguage(Translation::programLanguage(context.config()));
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

// Every option korvello-cli knows, the program's and the commands'.
void addOptions(QCommandLineParser &parser, const Options &options) {
    for (const QCommandLineOption &option : {options.help, options.version, options.home})
        parser.addOption(option);
    for (const CommandOption &each : options.commandOptions)
        parser.addOption(each.option);
}

// The commands that draw pages (the report) need Qt Gui's application, which draws on the
// offscreen platform, from the report module: no screen is needed nor used. The others keep
// the plain one and start without Qt Gui.
bool drawsPages(int argc, char **argv) {
    const Options options;
    QCommandLineParser parser;
    addOptions(parser, options);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parser.parse(arguments) &&
           parser.positionalArguments().value(0) == QLatin1String("report");
}

std::unique_ptr<QCoreApplication> application(int &argc, char **argv) {
    // Without the module, the report says why it cannot be drawn, in the program's language.
    if (drawsPages(argc, argv))
        if (std::unique_ptr<QCoreApplication> drawing = ReportModule::application(argc, argv))
            return drawing;
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

int main(int argc, char **argv) {
    Startup::usePrivateFileModes();
    // Before any thread starts: a signal at any moment is noted, and the program ends at the
    // next safe point.
    Interruption::install(true);
    const std::unique_ptr<QCoreApplication> app = application(argc, argv);
    // The system's reasons come in the program's language, never in the session's.
    SystemReason::useNeutralMessages();
    QCoreApplication::setApplicationName(QStringLiteral("korvello-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVELLO_VERSION));

    const Options options;
    QCommandLineParser parser;
    addOptions(parser, options);

    const bool parsed = parser.parse(QCoreApplication::arguments());
    // The help and the usage errors speak the program's language too.
    Translation::setMessageLanguage(languageOf(parser, options));
    if (!parsed)
        return usageError(parseError(parser));
    if (parser.isSet(options.help)) {
        QTextStream(stdout) << helpText(options);
        return CliCommands::Done;
    }
    if (parser.isSet(options.version)) {
        QTextStream(stdout) << versionText(QStringLiteral("korvello-cli"));
        return CliCommands::Done;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(text(Texts::kNoCommand));
    const Command *command = commandNamed(positional.first());
    if (!command)
        return usageError(text(Texts::kUnknownCommand).arg(positional.first()));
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
