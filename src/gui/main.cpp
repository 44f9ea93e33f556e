// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/data/firebirdengine.h"
#include "core/platform/appcontext.h"
#include "core/platform/interruption.h"
#include "core/platform/languagechoice.h"
#include "core/platform/programfolder.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/platform/versiontext.h"
#include "core/settings/startup.h"
#include "gui/application.h"
#include "gui/mainwindow.h"
#include "gui/messageboxes.h"
#include "gui/singleinstance.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>

#include <optional>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kNoDisplay("Err_PasDEcran");
constexpr TextKey kTitle("FMain.Caption");
} // namespace Texts

// Reads the command line; help, version and a wrong option end the program here, with
// their text on the terminal: none of them needs a screen.
std::optional<int> readCommandLine(QCommandLineParser &parser, const ProgramOptions &options) {
    parser.setApplicationDescription(
        QStringLiteral("Korvello: stock-taking with handheld scanners. This is the window\n"
                       "program; korvello-cli does the same operations without a screen.\n\n"
                       "Program folder (Korvello.conf, the log, the databases): the folder of\n"
                       "the program when it can be written to (a build, a portable copy),\n"
                       "else ~/.local/share/korvello ($XDG_DATA_HOME/korvello) for an\n"
                       "installed program. Here: %1")
            .arg(ProgramFolder::byDefault()));
    parser.addOption(options.help);
    parser.addOption(options.version);
    parser.addOption(options.home);
    if (!parser.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << "korvello: " << parser.errorText() << Qt::endl
                            << "Try 'korvello --help'." << Qt::endl;
        return 2;
    }
    if (parser.isSet(options.help)) {
        QString text = parser.helpText();
        text.replace(0, text.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: korvello [options]"));
        QTextStream(stdout) << text;
        return 0;
    }
    if (parser.isSet(options.version)) {
        QTextStream(stdout) << versionText(QStringLiteral("korvello"));
        return 0;
    }
    const QString missing = ProgramFolder::missingHome(parser.value(options.home));
    if (!missing.isEmpty()) {
        QTextStream(stderr) << "korvello: " << missing << Qt::endl;
        return 1;
    }
    return std::nullopt;
}

// Qt ends the program with an abort when it finds no screen; without one the window program
// says so in a line instead.
bool hasScreen() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) &&
        !platform.startsWith(QLatin1String("wayland")))
        return true; // offscreen, vnc...: Qt's own business
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The command line read and, without a screen, the line that says so: in a program without
// windows, since Qt's window part cannot start there.
std::optional<int> withoutScreen(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const ProgramOptions options;
    if (const std::optional<int> end = readCommandLine(parser, options))
        return end;
    if (hasScreen())
        return std::nullopt;
    const QString folder = parser.isSet(options.home)
                               ? ProgramFolder::resolve(parser.value(options.home))
                               : ProgramFolder::byDefault();
    const QString language = Translation::programLanguage(AppContext(folder).config());
    QTextStream(stderr) << "korvello: " << Translation::lookup(Texts::kNoDisplay, language)
                        << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    Startup::usePrivateFileModes();
    // Before any thread starts: a SIGTERM at a logout ends the program cleanly.
    Interruption::install(false);
    if (const std::optional<int> end = withoutScreen(argc, argv))
        return *end;

    Application app(argc, argv);
    // The system's reasons come in the program's language, never in the session's.
    SystemReason::useNeutralMessages();
    QCommandLineParser parser;
    const ProgramOptions options;
    readCommandLine(parser, options); // read once already: no end this time

    AppContext context(ProgramFolder::resolve(parser.value(options.home)));
    // Before anything is read or written: a second start only brings the first forward.
    SingleInstance instance(context.programFolder());
    if (!instance.claim())
        return 0;
    // A process hung while starting the sector database's engine would keep this one
    // waiting without end, and without a window.
    context.setLanguage(context.config().read(ConfigKeys::language));
    const QString engineBlocked = FirebirdEngine::waitForStartLock();
    if (!engineBlocked.isEmpty()) {
        QTextStream(stderr) << "korvello: " << engineBlocked << Qt::endl;
        MessageBoxes::show(engineBlocked, context.tr(Texts::kTitle), MessageBoxes::BoxType::Error,
                           QMessageBox::Ok, QMessageBox::Ok, context.currentLanguage());
        return 1;
    }
    // The data module outlives the windows that use it (it is declared first); it is handed
    // to the main window after the window's creation, as at start-up.
    DataModule data;
    MainWindow window(context);
    window.setDataModule(&data);
    QObject::connect(&instance, &SingleInstance::raiseWanted, &window,
                     [&window] { SingleInstance::bringToFront(&window); });
    window.show();
    window.activateWindow();
    // Without a window manager (a kiosk session, a test screen) no activation may ever
    // come; the first one must run all the same.
    QTimer::singleShot(0, &window, [&window] {
        if (!window.isActiveWindow())
            window.refreshOnActivation();
    });
    return app.exec();
}
