#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/interruption.h"
#include "core/platform/programfolder.h"
#include "core/platform/startup.h"
#include "gui/application.h"
#include "gui/mainwindow.h"
#include "gui/singleinstance.h"

#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char **argv) {
    Startup::usePrivateFileModes();
    // Before any thread starts: a SIGTERM at a logout ends the program cleanly.
    Interruption::install(false);
    Application app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Korvello: stock-taking with handheld scanners."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Use DIR as the program folder (settings, log, "
                                                 "databases) instead of the executable's."),
                                  QStringLiteral("DIR"));
    parser.addOption(home);
    parser.process(app);

    AppContext context(ProgramFolder::resolve(parser.value(home)));
    // Before anything is read or written: a second start only brings the first forward.
    SingleInstance instance(context.programFolder());
    if (!instance.claim())
        return 0;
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
