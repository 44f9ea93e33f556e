// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/device/devicetracker.h"
#include "core/dump/paramfile.h"
#include "core/platform/translation.h"
#include "gui/dumpwindow.h"
#include "gui/mainwindow.h"
#include "gui/messageboxes.h"
#include "gui/panel.h"
#include "gui/singleinstance.h"
#include "support/adbdouble.h"
#include "support/handheldhome.h"
#include "support/handheldrows.h"
#include "support/servers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "support/files.h"
#include <QTimer>

#include <functional>

// One of the main window's entries.
using EntryOf = std::function<Panel *(MainWindow &)>;
// Lets a std::function be a column of QTest data, used by entriesOpenTheirWindows.
Q_DECLARE_METATYPE(EntryOf)

namespace {

// Answers the next modal message box, keeping its text.
void answerNextBox(QString *text, QMessageBox::StandardButton button = QMessageBox::Ok) {
    // The zero-delay timer fires once the event loop runs again, which happens inside the modal
    // box's own loop, so the box is then the active modal widget. It must be armed before the call
    // that opens the box, and text must stay valid until then. A failing QVERIFY returns from the
    // lambda only.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        *text = box->text();
        box->button(button)->click();
    });
}

// A short form of Translation::lookup for building expected texts.
QString lookup(const QString &key, const QString &language) {
    return Translation::lookup(key, language);
}

// The bytes of a count database with two zones, as a handheld holds it, made in folder.
QByteArray twoZoneCountDatabase(const QString &folder) {
    // makeCountDatabase writes the database file in folder and returns its bytes. The two rows are
    // in zones 3001 and 3002, from which the dump tests expect Stk3001.txt and Stk3002.txt.
    return makeCountDatabase(folder + "/fixture.s3db",
                             {{"3001", "9782070360024", 2, "10:00:00", "O"},
                              {"3002", "9782253004226", 1, "10:05:00", "O"}});
}

// The built window program on folder.
void startWindowProgram(QProcess &process, const QString &folder) {
    // The child's output goes straight to the test's own output instead of being kept.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(KORVELLO_BIN_DIR "/korvello"), {"--home", folder});
}

// True once something answers on the window program's socket of folder.
bool windowProgramListens(const QString &folder) {
    QLocalSocket probe;
    // Connects to the socket SingleInstance uses for that program folder. Each try waits 100 ms,
    // and the callers poll with QTRY.
    probe.connectToServer(SingleInstance::socketPath(folder));
    return probe.waitForConnected(100);
}

// A program folder whose settings point at a handheld test double.
using Home = HandheldHome;
} // namespace

// Tests of the main window and of the window program: starting without a screen, activation,
// language, the device watch, the dump window, the entry windows and the rule of one window
// program per program folder.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The language file the build made, so expected texts come from the file the program
        // reads.
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
    }

    // Help, version and the lack of a screen need no screen: the window program answers
    // them on the terminal instead of ending in Qt's abort.
    void windowProgramWithoutAScreen_data() {
        // "%home" marks each run's temporary program folder and is replaced in the arguments and
        // in the expected error before the run.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The version goes to standard output, with exit code 0 and nothing on the error stream.
        QTest::newRow("version")
            << QStringList{"--version"} << 0
            << "korvello 3.6.3.0\nCopyright The Korvello developers\n"
               "Licence: Apache-2.0 <https://www.apache.org/licenses/LICENSE-2.0>\n"
            << QString();
        // The message is in French because the settings file written in the test says LNG=FR.
        QTest::newRow("no screen, French settings")
            << QStringList{"--home", "%home"} << 1 << QString()
            << "korvello: " + lookup("Err_PasDEcran", "FR") + "\n";
        // The Dutch text is one of the two the test accepts; see the check after the run.
        QTest::newRow("missing program folder")
            << QStringList{"--home", "%home/nowhere"} << 1 << QString()
            << "korvello: " + lookup("Err_DossierProgramme", "NL").arg("%home/nowhere") + "\n";
        // An unknown option ends with code 2 and a pointer to --help.
        QTest::newRow("wrong option")
            << QStringList{"--fast"} << 2 << QString()
            << "korvello: Unknown option 'fast'.\nTry 'korvello --help'.\n";
    }
    void windowProgramWithoutAScreen() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir home;
        // Settings in French, so the messages above can be predicted.
        writeFile(home.filePath("Korvello.conf"), "[CONF]\nLNG=FR\n");
        args.replaceInStrings("%home", home.path());
        err.replace("%home", home.path());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display variable and no platform forced, no screen can be found, so the program
        // must answer on its streams.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(KORVELLO_BIN_DIR "/korvello", args);
        // Up to a minute, since starting the program may take long on a slow machine.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), out);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        // The missing folder is told in the language of the default folder's settings.
        if (QTest::currentDataTag() == QLatin1String("missing program folder"))
            QVERIFY2(
                error == err ||
                    error ==
                        "korvello: " +
                            lookup("Err_DossierProgramme", "FR").arg(home.filePath("nowhere")) +
                            "\n",
                qPrintable(error));
        else
            QCOMPARE(error, err);
        // The program reports the missing folder and does not create it.
        QVERIFY(!QFileInfo::exists(home.filePath("nowhere")));
    }

    void helpWithoutAScreen() {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(KORVELLO_BIN_DIR "/korvello", {"--help"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString help = QString::fromUtf8(process.readAllStandardOutput());
        // The help starts with the usage line and names the --home option.
        QVERIFY2(help.startsWith("Usage: korvello [options]\n"), qPrintable(help));
        QVERIFY(help.contains("--home <DIR>"));
        // "Here: " followed by the build's program folder, pasted in by the preprocessor.
        QVERIFY(help.contains("Here: " KORVELLO_BIN_DIR));
        // Qt's own descriptions of --help and --version start with "Displays". Their absence shows
        // the options are described in the program's own words.
        QVERIFY(!help.contains("Displays"));
    }

    void creationCompletesTheConfiguration() {
        QTemporaryDir program;
        // A new, empty program folder: no settings file yet.
        AppContext context(program.path());
        MainWindow window(context);
        // The window's object name is the form name that prefixes its keys in the language file,
        // as in "FMain.Caption".
        QCOMPARE(window.objectName(), QString("FMain"));
        // The form's size where the screen has the room for it: the offscreen platform's
        // screen, 800 pixels wide, has room for its height only.
        QCOMPARE(window.height(), 588);
        QVERIFY(window.width() > 700 && window.width() <= 800);
        // Creating the window fills in the missing settings with their first values, laid out as
        // IniFile writes a new file.
        QCOMPARE(readFile(context.configPath()),
                 QByteArray("[CONF]\nADB=\nFTP_AVAILABLE=0\n\n[FTP]\nCHECK=0\n"));
    }

    void creationErrorIsShownAndTheWindowStillOpens() {
        QTemporaryDir program;
        AppContext context(program.path());
        QVERIFY(QDir().mkpath(context.configPath())); // cannot be written as a file
        QString shown;
        // Armed before the constructor, which shows the error box modally while the window is
        // being built.
        answerNextBox(&shown);
        MainWindow window(context);
        // The message names the settings file that could not be written.
        QVERIFY2(shown.contains("Korvello.conf"), qPrintable(shown));
        // The failure does not keep the window from being shown.
        window.show();
        QVERIFY(window.isVisible());
    }

    void activationWithoutHandheld() {
        // Home with no extra settings. The checks below expect Dutch and no handheld.
        Home home;
        DataModule data;
        MainWindow window(home.context);
        window.setDataModule(&data);
        // Activation reads the language from the settings, asks the tool for its devices and
        // translates the window; the checks below cover each part.
        window.refreshOnActivation();
        QCOMPARE(home.context.currentLanguage(), QString("NL"));
        QCOMPARE(window.m_languageChoice->currentText(), QString("NL"));
        QCOMPARE(home.context.handheldState, HandheldState::Disconnected);
        QCOMPARE(window.m_handheldStateText->text(), lookup("AppDeConnecte", "NL"));
        // Red when no handheld is connected; green, (0, 128, 0), when one is.
        QCOMPARE(window.m_indicator, QColor(255, 0, 0));
        QCOMPARE(window.m_titleLabel->text(), lookup("FMain.Caption", "NL"));
        QCOMPARE(window.m_versionLabel->text(), lookup("FMain.Label8", "NL") + " 3.6.3.0");
        QCOMPARE(window.findChild<QLabel *>("Label5")->text(), lookup("FMain.Label5", "NL"));
        // The tool's device list, kept as it was printed.
        QVERIFY(window.m_devicesListing.startsWith("List of devices attached"));
        QVERIFY(!window.m_dumpChoice->isVisibleTo(&window));
        // Activation also fills the data module's store parameters.
        QCOMPARE(data.storeParams().value("User_Name"), QString("QUOREL"));
    }

    void activationWithHandheldInFrench() {
        // The text gives settings lines added by Home, here the language.
        Home home("LNG=FR\n");
        home.adb.connectOne();
        MainWindow window(home.context);
        // Set before activation, which translates the window, to show that the label is not
        // overwritten.
        home.context.dumpModeLabel = "Alpha";
        window.refreshOnActivation();
        QCOMPARE(window.m_languageChoice->currentText(), QString("FR"));
        QCOMPARE(home.context.handheldState, HandheldState::Connected);
        QCOMPARE(window.m_handheldStateText->text(), lookup("AppConnecte", "FR"));
        QCOMPARE(window.m_indicator, QColor(0, 128, 0));
        QCOMPARE(window.findChild<QLabel *>("Label5")->text(), QString::fromUtf8("&Paramètres"));
        // The dump mode survives the translation of the window.
        QCOMPARE(window.m_dumpModeLabel->text(), QString("Alpha"));
    }

    // Qt's own texts (the choosers, the standard buttons) follow the program's language, at
    // activation and at a change of language.
    void toolkitTextsFollowTheLanguage() {
        const auto findDirectory = [] {
            // Texts of Qt's own dialogs and buttons, looked up by their context and source text as
            // Qt does.
            return QCoreApplication::translate("QFileDialog", "Find Directory");
        };
        const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        Home home("LNG=FR\n");
        MainWindow window(home.context);
        window.refreshOnActivation();
        const QString french = findDirectory();
        // Activation in French loaded Qt's translations, so the dialog text is no longer the
        // English source.
        QVERIFY2(french != "Find Directory", qPrintable(french));
        QCOMPARE(cancel(), QString("Annuler"));
        // Choosing in the list and then calling changeLanguage is what a user's choice does.
        window.m_languageChoice->setCurrentIndex(window.m_languageChoice->findText("NL"));
        window.changeLanguage();
        const QString dutch = findDirectory();
        // The Dutch text differs from both the English and the French one.
        QVERIFY2(dutch != "Find Directory" && dutch != french, qPrintable(dutch));
        QCOMPARE(cancel(), QString("Annuleren"));
        // What Qt's catalogues lack comes from the language file.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"),
                 lookup("Qt_Dossier", "NL"));
        // A box with captions of its own keeps them: the change of language is over.
        auto box = MessageBoxes::buildWithCaptions("Envoyer ?", MessageBoxes::BoxType::Confirmation,
                                                   QMessageBox::Yes | QMessageBox::Cancel,
                                                   {"Bevestigen", "Annuleren"}, "", &window);
        // The box was built after the change. processEvents lets any pending retranslation run
        // before its captions are read.
        QCoreApplication::processEvents();
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QString("Bevestigen"));
        // A language of no translation leaves Qt's own.
        home.context.config().writeString("CONF", "LNG", "DE");
        window.refreshOnActivation();
        QCOMPARE(findDirectory(), QString("Find Directory"));
    }

    void unknownLanguageSelectsNothing() {
        Home home("LNG=DE\n");
        MainWindow window(home.context);
        window.refreshOnActivation();
        // No entry of the list is selected for DE.
        QCOMPARE(window.m_languageChoice->currentIndex(), -1);
        // The language file has no DE section, so the title's key gives an empty text.
        QCOMPARE(window.m_titleLabel->text(), QString());
        QCOMPARE(window.findChild<QLabel *>("Label5")->text(),
                 QString::fromUtf8("&Paramètres")); // design text kept
    }

    void languageChangeWritesOnlyAChange() {
        Home home("LNG=NL\n");
        MainWindow window(home.context);
        window.refreshOnActivation();
        // The settings file's bytes before the language it already holds is chosen.
        const QByteArray before = readFile(home.context.configPath());

        window.m_languageChoice->setCurrentIndex(window.m_languageChoice->findText("NL"));
        window.changeLanguage();
        // Choosing the current language writes nothing, so the file's bytes stay the same.
        QCOMPARE(readFile(home.context.configPath()), before);

        window.m_languageChoice->setCurrentIndex(window.m_languageChoice->findText("FR"));
        window.changeLanguage();
        // A real change is written to the settings, applied to the context and used for the
        // window's texts.
        QCOMPARE(home.context.config().readString("CONF", "LNG", ""), QString("FR"));
        QCOMPARE(home.context.currentLanguage(), QString("FR"));
        QCOMPARE(window.m_titleLabel->text(), lookup("FMain.Caption", "FR"));
        QCOMPARE(window.m_versionLabel->text(), lookup("FMain.Label8", "FR") + " 3.6.3.0");
    }

    void dumpChoicePanel_data() {
        // Each conf text follows "LNG=FR\n", so FTP_AVAILABLE lands in CONF and CHECK in the FTP
        // section. The upload choice is offered only where both are 1.
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("uploadOffered");
        QTest::newRow("no count file")
            << QByteArray("FTP_AVAILABLE=1\n[FTP]\nCHECK=1\n") << QStringList{"notes.txt"} << true;
        // Three names match ^stk.*txt$ without case: Stk3001.txt, STK3002.TXT and stkA_x.txt;
        // Stk3003.bak does not. The expected button text below is written for that count of 3.
        QTest::newRow("three count files")
            << QByteArray("FTP_AVAILABLE=1\n[FTP]\nCHECK=1\n")
            << QStringList{"Stk3001.txt", "STK3002.TXT", "stkA_x.txt", "Stk3003.bak"} << true;
        QTest::newRow("server allowed, copy off")
            << QByteArray("FTP_AVAILABLE=1\n[FTP]\nCHECK=0\n") << QStringList{} << false;
        QTest::newRow("copy on, server not allowed")
            << QByteArray("FTP_AVAILABLE=0\n[FTP]\nCHECK=1\n") << QStringList{} << false;
    }
    void dumpChoicePanel() {
        QFETCH(QByteArray, conf);
        QFETCH(QStringList, files);
        QFETCH(bool, uploadOffered);
        Home home("LNG=FR\n" + conf);
        // Count files are put in the Files folder under the program folder.
        for (const QString &name : files)
            writeFile(home.dir.filePath("Files/") + name, "x");
        MainWindow window(home.context);
        window.refreshOnActivation();
        window.openDumpChoice();
        // Opening the choice makes the Files folder where it was missing, as in the last two rows.
        QVERIFY(QFileInfo(home.dir.filePath("Files")).isDir());
        QVERIFY(window.m_dumpChoice->isVisibleTo(&window));
        QCOMPARE(window.m_uploadChoice->isVisibleTo(&window), uploadOffered);
        // The waiting files are counted with the same pattern, so the second row gives 3 and the
        // others give 0.
        const int waiting =
            files
                .filter(QRegularExpression("^stk.*txt$", QRegularExpression::CaseInsensitiveOption))
                .size();
        // With nothing waiting, the button says so and is disabled. Otherwise its text puts the
        // count between two keys: Transfert2, " 3 ", Transfert3.
        if (waiting == 0) {
            QCOMPARE(window.m_uploadButton->text(), lookup("AucunTransfert", "FR"));
            QVERIFY(!window.m_uploadButton->isEnabled());
        } else {
            QCOMPARE(window.m_uploadButton->text(),
                     lookup("Transfert2", "FR") + " 3 " + lookup("Transfert3", "FR"));
            QVERIFY(window.m_uploadButton->isEnabled());
        }
        window.closeDumpChoice();
        QVERIFY(!window.m_dumpChoice->isVisibleTo(&window));
    }

    void avancementGuard_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("opens");
        // Three rows: no mode written, numeric, and alphanumeric. Only the alphanumeric mode
        // refuses the progress window, telling the ShowAvance text.
        QTest::newRow("not read yet") << "" << true;
        QTest::newRow("numeric") << QString::fromUtf8("Numérique") << true;
        QTest::newRow("alphanumeric") << "Alpha" << false;
    }
    void avancementGuard() {
        QFETCH(QString, mode);
        QFETCH(bool, opens);
        Home home("LNG=FR\n");
        MainWindow window(home.context);
        home.context.setLanguage("FR");
        // The empty row writes no mode at all.
        if (!mode.isEmpty())
            ParamFile::setDumpMode(home.context, mode);
        // The progress window is asked for through this signal, and the spy counts it.
        QSignalSpy wanted(&window, &MainWindow::progressWindowWanted);
        QString shown;
        // A box is expected only where the window must refuse, so the answer is armed only then.
        if (!opens)
            answerNextBox(&shown);
        window.openProgress();
        QCOMPARE(wanted.count(), opens ? 1 : 0);
        QCOMPARE(shown, opens ? QString() : lookup("ShowAvance", "FR"));
    }

    // The upload key never lies on disk, so closing has nothing to delete: a file of the key's
    // name in the current folder is the user's own.
    void closingLeavesTheCurrentFolderAlone() {
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        // The current folder is process-wide, so it is put back at the end.
        QVERIFY(QDir::setCurrent(work.path()));
        writeFile(work.filePath("upload.ppk"), "the user's own key");
        {
            Home home;
            MainWindow window(home.context);
            window.close();
        }
        // The window was destroyed at the end of the block, before the file is checked.
        QCOMPARE(readFile(work.filePath("upload.ppk")), QByteArray("the user's own key"));
        QDir::setCurrent(start);
    }

    void deviceWatchPlugAndUnplug() {
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        Home home;
        home.adb.connectOne();
        // The fake handheld holds the count database at the path Bridge reads it from, and a
        // Param.txt whose "Alpha" becomes the dump mode.
        home.adb.putFile(Bridge::kCountDatabase, twoZoneCountDatabase(work.path()));
        home.adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", "Alpha\r\n");
        DataModule data;
        {
            MainWindow window(home.context);
            window.setDataModule(&data);
            // With the timer stopped, only the watchDevice calls below tick.
            window.deviceWatch()->stop(); // ticks by hand
            window.watchDevice();
            QCOMPARE(home.context.handheldState, HandheldState::Connected);
            QCOMPARE(window.m_indicator, QColor(0, 128, 0));
            // The tick pulled the count database into Temp under the program folder and made
            // Files/Save.
            QVERIFY(QFile::exists(home.dir.filePath("Temp/Inventaire.s3db")));
            QVERIFY(QFileInfo(home.dir.filePath("Files/Save")).isDir());
            QCOMPARE(window.currentDumpWindow()->zoneCount(), 2);
            QCOMPARE(home.context.dumpModeLabel, QString("Alpha"));
            QCOMPARE(window.m_dumpModeLabel->text(), QString("Alpha"));
            // The tool's listing is kept in adbresult.txt under the program folder, with the
            // serial and state of the test double.
            QVERIFY(QString::fromUtf8(readFile(home.dir.filePath("adbresult.txt")))
                        .contains(QRegularExpression("R58M12345\\s+device")));
            QVERIFY(
                !QFile::exists(work.filePath("adbresult.txt"))); // nothing in the current folder

            // A full list is not pulled again.
            home.adb.clearCalls();
            window.watchDevice();
            // The second tick with the same handheld only lists devices: the database is not
            // pulled again.
            QCOMPARE(home.adb.calls(), (QList<QStringList>{{"devices", "-l"}}));

            // An empty device list is an unplug: Temp goes and the SQLite connection is closed.
            home.adb.setDevices({});
            window.watchDevice();
            QCOMPARE(home.context.handheldState, HandheldState::Disconnected);
            QCOMPARE(window.m_indicator, QColor(255, 0, 0));
            QVERIFY(!QFile::exists(home.dir.filePath("Temp")));
            QVERIFY(!data.sqlite().isOpen());
        }
        QDir::setCurrent(start);
    }

    // Several handhelds: the indicator says how many are ready and names the one waiting for
    // its user's consent; the ready one beside it is pulled by its serial, and no command
    // goes to the tool without one.
    void deviceWatchWithSeveralHandhelds() {
        QTemporaryDir work;
        Home home;
        // R2 waits for its user's consent; R1 is ready and has a model name.
        home.adb.plug("R2", "unauthorized");
        home.adb.plug("R1", "device", "TC21");
        home.adb.putFile("R1", Bridge::kCountDatabase, twoZoneCountDatabase(work.path()));
        home.adb.putFile("R1", Bridge::kHandheldTempFolder + "Param.txt", "Alpha\r\n");
        DataModule data;
        MainWindow window(home.context);
        window.setDataModule(&data);
        window.deviceWatch()->stop(); // ticks by hand
        window.watchDevice();
        QCOMPARE(home.context.handheldState, HandheldState::Connected);
        QCOMPARE(window.m_indicator, QColor(0, 128, 0));
        // Two lines: the connected text, then the not-authorized text naming R2.
        QCOMPARE(window.m_handheldStateText->text(),
                 home.context.tr("AppConnecte") + "\n" +
                     home.context.tr("AppNonAutorise").arg("R2"));
        QCOMPARE(window.currentDumpWindow()->zoneCount(), 2);
        QCOMPARE(home.context.dumpModeLabel, QString("Alpha"));
        // No command reached R2 while it waited for consent.
        QVERIFY(home.adb.callsTo("R2").isEmpty());
        QCOMPARE(home.adb.callsTo("R1").size(), 2); // the count database and "Param.txt"

        home.adb.plug("R2", "device");
        home.adb.plug("R3", "unauthorized");
        home.adb.plug("R4", "unauthorized");
        // Now R1 and R2 are ready and R3 and R4 wait: the plural texts, with the count 2 and the
        // serials joined by ", ".
        window.watchDevice();
        QCOMPARE(window.m_handheldStateText->text(),
                 home.context.tr("AppConnectes").arg(2) + "\n" +
                     home.context.tr("AppNonAutorises").arg("R3, R4"));
        window.m_languageChoice->setCurrentIndex(window.m_languageChoice->findText("FR"));
        window.changeLanguage();
        // Right after the change, the first line is said in French.
        QCOMPARE(window.m_handheldStateText->text().section('\n', 0, 0),
                 Translation::lookup("AppConnectes", "FR").arg(2));
        // Every call but the listing starts with "-s", naming the handheld it is for.
        for (const QStringList &call : home.adb.calls())
            QVERIFY2(call.first() == "-s" || call == QStringList({"devices", "-l"}),
                     qPrintable(call.join(' ')));

        // With only an unauthorized handheld left, the state is disconnected, with the singular
        // text for R3.
        home.adb.setDevices({"R3\tunauthorized"});
        window.watchDevice();
        QCOMPARE(home.context.handheldState, HandheldState::Disconnected);
        QCOMPARE(window.m_handheldStateText->text(),
                 Translation::lookup("AppDeConnecte", "FR") + "\n" +
                     Translation::lookup("AppNonAutorise", "FR").arg("R3"));
    }

    // A count table the watch cannot read: one box for the fault, the watch paused while it
    // is open, and no box again each second.
    void deviceWatchTellsAFaultOnce() {
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        Home home;
        home.adb.connectOne();
        home.adb.putFile(Bridge::kCountDatabase, twoZoneCountDatabase(work.path()));
        // The GCD table is replaced by one with a single column, so reading the zones fails on
        // every tick.
        runOnCountDatabase(
            home.adb.storagePath(Bridge::kCountDatabase),
            {"DROP TABLE GCD", "CREATE TABLE GCD (Code TEXT)"}); // no ZONE, no Quantite
        DataModule data;
        {
            MainWindow window(home.context);
            window.setDataModule(&data);
            QStringList shown;
            bool watchRunningWhileShown = true;
            // m_showError is replaced by a recorder, so no modal box blocks the test. The recorder
            // notes whether the watch timer was running while the fault was shown.
            window.m_showError = [&](const QString &text) {
                shown << text;
                watchRunningWhileShown = window.deviceWatch()->isActive();
            };
            window.watchDevice();
            QCOMPARE(shown.size(), 1);
            QVERIFY(!watchRunningWhileShown);
            QVERIFY(window.deviceWatch()->isActive()); // back once the box is closed
            // Two more ticks with the same fault show nothing new.
            window.watchDevice();
            window.watchDevice();
            QCOMPARE(shown.size(), 1);
            // Unplugged and plugged again: the fault is told again.
            home.adb.setDevices({});
            // An unplug and a replug count as a new handheld, so the fault is told a second time.
            window.watchDevice();
            home.adb.connectOne();
            window.watchDevice();
            QCOMPARE(shown.size(), 2);
            window.deviceWatch()->stop();
        }
        QDir::setCurrent(start);
    }

    // With a tool that reports plugs over one stream, the watch shows them as they come and
    // starts no process to ask; when the stream ends it asks again.
    void deviceWatchFollowsTheToolsStream() {
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        Home home;
        // The test double now offers a stream of plug events.
        home.adb.setTracking(true);
        DataModule data;
        {
            MainWindow window(home.context);
            window.setDataModule(&data);
            // The next tick is an hour away: the plug below is seen through the stream.
            window.deviceWatch()->setInterval(3600 * 1000);
            window.deviceWatch()->start();
            window.watchDevice(); // asks once, and starts following
            QCOMPARE(home.adb.calls(), (QList<QStringList>{{"devices", "-l"}}));
            QCOMPARE(home.context.handheldState, HandheldState::Disconnected);
            // The tracker connects in the background, and QTRY polls until it is live.
            QTRY_VERIFY(window.m_deviceTracker->isLive());

            home.adb.clearCalls();
            home.adb.putFile(Bridge::kCountDatabase, twoZoneCountDatabase(work.path()));
            home.adb.connectOne();
            // The plug reaches the window through the event loop, so the state is polled for.
            QTRY_COMPARE(home.context.handheldState, HandheldState::Connected);
            QCOMPARE(window.m_indicator, QColor(0, 128, 0));
            QCOMPARE(window.currentDumpWindow()->zoneCount(), 2);
            QVERIFY(QString::fromUtf8(readFile(home.dir.filePath("adbresult.txt")))
                        .contains(QRegularExpression("R58M12345\\s+device")));
            home.adb.setDevices({});
            QTRY_COMPARE(home.context.handheldState, HandheldState::Disconnected);
            QCOMPARE(window.m_indicator, QColor(255, 0, 0));
            QVERIFY(!QFile::exists(home.dir.filePath("Temp")));
            window.watchDevice(); // a tick while following asks nothing either
            QVERIFY(!home.adb.calls().contains(QStringList{"devices", "-l"}));
            // Nothing plugged: the watch sleeps until the stream speaks.
            QCOMPARE(window.deviceWatch()->interval(), 60 * 1000);
            // Another language: the handheld's state is said in it at once, not at a tick.
            window.m_languageChoice->setCurrentIndex(window.m_languageChoice->findText("FR"));
            window.changeLanguage();
            QCOMPARE(window.m_handheldStateText->text(), lookup("AppDeConnecte", "FR"));
            window.watchDevice();
            QCOMPARE(window.m_handheldStateText->text(), lookup("AppDeConnecte", "FR"));

            // The tool's server stopped: the stream ends, and the next tick asks the tool.
            home.adb.setTracking(false);
            QTRY_VERIFY(!window.m_deviceTracker->isLive());
            // With the stream gone, the watch is back to ticking every second.
            QCOMPARE(window.deviceWatch()->interval(), 1000);
            QVERIFY(window.deviceWatch()->isActive());
            home.adb.connectOne();
            window.watchDevice();
            // After the stream ended, a tick sees the replug through the listing.
            QCOMPARE(home.context.handheldState, HandheldState::Connected);
            QVERIFY(home.adb.calls().contains(QStringList{"devices", "-l"}));
            window.deviceWatch()->stop();
        }
        QDir::setCurrent(start);
    }

    // With no handheld the zone list is empty, but its columns say what it will list.
    void dumpWindowTitlesWithoutHandheld_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("French") << "FR";
        QTest::newRow("Dutch") << "NL";
    }
    void dumpWindowTitlesWithoutHandheld() {
        QFETCH(QString, language);
        Home home; // the tool lists no handheld
        home.context.setLanguage(language);
        DataModule data;
        // Built on its own, without a main window.
        DumpWindow dumpWindow(home.context, data);
        dumpWindow.show();
        QTest::qWait(0); // its activation, which finds no handheld
        QTableWidget *list = dumpWindow.m_zoneList;
        QCOMPARE(list->rowCount(), 0);
        // Two columns even with no rows, each with its translated title.
        QCOMPARE(list->columnCount(), 2);
        QVERIFY(list->horizontalHeaderItem(0) && list->horizontalHeaderItem(1));
        QCOMPARE(list->horizontalHeaderItem(0)->text(),
                 Translation::lookup("FBornage_Zones", language));
        QCOMPARE(list->horizontalHeaderItem(1)->text(),
                 Translation::lookup("FBornage_quantite", language));
        dumpWindow.leave();
    }

    void dumpWindowFromOpeningToQuitter() {
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        // EDITCHEMIN is the folder the count files are written to, given with its final "/".
        Home home("LNG=FR\nTRANSAUTO=T\nEDITCHEMIN=" + work.filePath("Count/").toUtf8() + "\n");
        QVERIFY(QDir().mkpath(work.filePath("Count")));
        home.adb.connectOne();
        home.adb.putFile(Bridge::kCountDatabase, twoZoneCountDatabase(work.path()));
        DataModule data;
        {
            MainWindow window(home.context);
            window.setDataModule(&data);
            window.deviceWatch()->stop();
            window.refreshOnActivation();
            window.openDumpWindow();
            // The main window is disabled while the dump window is open.
            QVERIFY(!window.isEnabled());
            DumpWindow *dumpWindow = window.currentDumpWindow();
            QVERIFY(dumpWindow && dumpWindow->isVisible());
            // The zones are loaded after the window shows, so QTRY waits for them.
            QTRY_COMPARE(dumpWindow->zoneCount(), 2);
            // No Param.txt was put on the handheld, and the test expects the numeric mode.
            QCOMPARE(home.context.dumpMode, DumpMode::Numeric);

            QString report;
            answerNextBox(&report);
            // The dump's report box is answered, and its text is kept to check that it names each
            // count file written.
            dumpWindow->dumpHandheld();
            QVERIFY2(report.contains("Stk3001.txt"), qPrintable(report));
            QVERIFY(QFile::exists(work.filePath("Count/Stk3001.txt")));
            QVERIFY(QFile::exists(home.dir.filePath("Files/Save/Stk3001.txt")));
            QCOMPARE(dumpWindow->zoneCount(), 0);
            // Given back once the dump ended: the window follows the handheld.
            QVERIFY(window.deviceWatch()->isActive());

            dumpWindow->leave();
            // Leaving the dump window gives the main window back.
            QVERIFY(window.isEnabled());
            QVERIFY(window.deviceWatch()->isActive());
            window.deviceWatch()->stop();
            // The dump window is deleted later, through the event loop, so its absence is polled
            // for.
            QTRY_VERIFY(!window.currentDumpWindow());
            // Left: a connected handheld is no longer pulled by the watch.
            home.adb.clearCalls();
            window.watchDevice();
            QCOMPARE(home.adb.calls(), (QList<QStringList>{{"devices", "-l"}}));
        }
        QDir::setCurrent(start);
    }

    // The dump window follows the handheld: unplugged, its zones go; plugged back, they come
    // back and "Vidage" dumps them. With nothing to dump, "Vidage" says why.
    void dumpWindowAfterAReplug() {
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        Home home("LNG=FR\nTRANSAUTO=T\nEDITCHEMIN=" + work.filePath("Count/").toUtf8() + "\n");
        QVERIFY(QDir().mkpath(work.filePath("Count")));
        home.adb.connectOne();
        home.adb.putFile(Bridge::kCountDatabase, twoZoneCountDatabase(work.path()));
        DataModule data;
        {
            MainWindow window(home.context);
            window.setDataModule(&data);
            window.deviceWatch()->stop();
            window.refreshOnActivation();
            window.openDumpWindow();
            DumpWindow *dumpWindow = window.currentDumpWindow();
            QVERIFY(dumpWindow);
            QTRY_COMPARE(dumpWindow->zoneCount(), 2);

            home.adb.setDevices({});
            // Once the handheld is unplugged, the open dump window empties its list.
            window.watchDevice();
            QCOMPARE(dumpWindow->zoneCount(), 0);
            QCOMPARE(home.context.handheldState, HandheldState::Disconnected);
            QString told;
            answerNextBox(&told);
            dumpWindow->dumpHandheld();
            // Dumping with no handheld tells the disconnected text.
            QCOMPARE(told, lookup("AppDeConnecte", "FR"));

            home.adb.connectOne();
            window.watchDevice();
            QCOMPARE(dumpWindow->zoneCount(), 2);
            QString report;
            answerNextBox(&report);
            dumpWindow->dumpHandheld();
            QVERIFY2(report.contains("Stk3001.txt"), qPrintable(report));
            QVERIFY(QFile::exists(work.filePath("Count/Stk3001.txt")));
            // The log names the handheld and the count files, as for several handhelds.
            const QString log = QString::fromLatin1(readFile(home.dir.filePath("Korvello.log")));
            // Dump_LogVidage takes the handheld, the zone count and the files, in that order: here
            // the serial with its model, 2, and both count files.
            QVERIFY2(log.contains(lookup("Dump_LogVidage", "FR")
                                      .arg("R58M12345 (Scanner)") // the model the tool gives
                                      .arg(2)
                                      .arg("Stk3001.txt, Stk3002.txt")),
                     qPrintable(log));
            QVERIFY(window.deviceWatch()->isActive()); // given back: the window follows
            window.deviceWatch()->stop();

            // Dumped: the handheld has nothing left, and "Vidage" says so.
            told.clear();
            answerNextBox(&told);
            dumpWindow->dumpHandheld();
            QCOMPARE(told, lookup("FVidage_Pasfichier", "FR"));
            dumpWindow->leave();
            window.deviceWatch()->stop();
        }
        QDir::setCurrent(start);
    }

    // Paramètres, Génération BD and Transfert BD each open their window, translated, with the
    // main window disabled until it is left.
    void entriesOpenTheirWindows_data() {
        // entry gives the Panel that opens the form, window is the form's object name, and button
        // is a control in it. asks says whether leaving shows the save question, which no row
        // expects.
        QTest::addColumn<EntryOf>("entry");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button"); // a control and its Dutch text
        QTest::addColumn<bool>("asks");
        // Nothing changed in the settings: leaving them asks nothing.
        QTest::newRow("settings") << EntryOf([](MainWindow &w) { return w.m_settingsEntry; })
                                  << "FParam"
                                  << "ButtonInit" << false;
        QTest::newRow("generation")
            << EntryOf([](MainWindow &w) { return w.m_generationEntry; }) << "FChargeBD"
            << "ButtonCharger" << false;
        QTest::newRow("transfer") << EntryOf([](MainWindow &w) { return w.m_transferEntry; })
                                  << "FTransfer"
                                  << "ButtonTransfer" << false;
    }
    void entriesOpenTheirWindows() {
        QFETCH(EntryOf, entry);
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(bool, asks);
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        Home home("LNG=NL\n");
        DataModule data;
        {
            MainWindow main(home.context);
            main.setDataModule(&data);
            main.deviceWatch()->stop();
            main.refreshOnActivation();
            // The entry's panel, enabled once the window is activated.
            Panel *panel = entry(main);
            QVERIFY(panel && panel->isEnabled());
            // Panel's clicked signal, emitted as a click would emit it.
            emit panel->clicked();
            QVERIFY(!main.isEnabled());
            QWidget *opened = nullptr;
            // The form is found among the visible top-level widgets by its object name.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == window && top->isVisible())
                    opened = top;
            QVERIFY(opened);
            // The key is the form, a dot and the control: "FParam" and "ButtonInit" give
            // "FParam.ButtonInit".
            QCOMPARE(opened->findChild<QAbstractButton *>(button)->text(),
                     Translation::lookup(window + "." + button, "NL"));
            QTest::qWait(0); // the window's activation
            QString question;
            if (asks)
                answerNextBox(&question, QMessageBox::No);
            // ButtonFermer leaves the form and gives the main window back.
            opened->findChild<QAbstractButton *>("ButtonFermer")->click();
            QVERIFY(main.isEnabled());
            // With no question asked, question stays empty.
            QCOMPARE(question, asks ? lookup("FParam_save", "NL") : QString());
        }
        QDir::setCurrent(start);
    }

    void capturedRunAppendsAndResumesTheWatch() {
        QTemporaryDir program;
        AppContext context(program.path());
        MainWindow window(context);
        // Starts as "x" to show that the run's output is appended rather than put in its place.
        QString output = "x";
        window.deviceWatch()->start();
        // A shell prints a line like the tool's device listing.
        window.runCaptured({"/bin/sh", {"-c", "printf 'List of devices attached\\n'"}}, output);
        QCOMPARE(output, QString("xList of devices attached\n"));
        // The watch, running before the run, runs again after it.
        QVERIFY(window.deviceWatch()->isActive());
    }

    void askWithCaptionsTakesTheCallerCaptions() {
        QTemporaryDir program;
        AppContext context(program.path());
        MainWindow window(context);
        QStringList seen;
        // Reads the box's title and button captions, then answers Yes.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen = {box->windowTitle(), box->button(QMessageBox::Yes)->text(),
                    box->button(QMessageBox::Cancel)->text()};
            box->button(QMessageBox::Yes)->click();
        });
        const auto answer = window.askWithCaptions("Envoyer ?", MessageBoxes::BoxType::Confirmation,
                                                   QMessageBox::Yes | QMessageBox::Cancel,
                                                   {"Confirmer", "Annuler"}, "Transfert");
        QCOMPARE(answer, QMessageBox::Yes);
        // The title comes from the last argument, then the captions follow in order for Yes and
        // Cancel.
        QCOMPARE(seen, (QStringList{"Transfert", "Confirmer", "Annuler"}));
    }

    // The desktop starts the window program from the user's home: its start, the device
    // watch, a dump and an upload (over SFTP, with an upload key) leave nothing in the folder
    // it was started from.
    void nothingLandsInTheStartFolder() {
        QTemporaryDir work;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        Home home("LNG=FR\n");
        // A copy of the settings object; each write reaches the file at once.
        IniFile config = home.context.config();
        config.writeString("CONF", "EDITCHEMIN", home.dir.filePath("Count/"));
        config.writeString("FTP", "HOST", "127.0.0.1");
        config.writeInteger("FTP", "port", freePort()); // nothing answers there
        // A relative key name. The checks below expect no file of that name, or any other, in the
        // folder the program was started from.
        config.writeString("FTP", "SSHKEY", "upload.ppk");
        home.adb.connectOne();
        home.adb.putFile(Bridge::kCountDatabase, twoZoneCountDatabase(home.dir.path()));
        // Every question answered Yes, every notice OK.
        QTimer answers;
        // Every 20 ms, clicks Yes on the active modal box, or its first button where it has no
        // Yes, so no box blocks the run.
        connect(&answers, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                (box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                               : box->buttons().first())
                    ->click();
        });
        answers.start(20);
        DataModule data;
        {
            MainWindow window(home.context);
            window.setDataModule(&data);
            window.deviceWatch()->stop();
            window.refreshOnActivation();
            // One tick pulls the handheld's database before the dump window opens.
            window.watchDevice();
            window.openDumpWindow();
            DumpWindow *dumpWindow = window.currentDumpWindow();
            QVERIFY(dumpWindow);
            QTRY_COMPARE(dumpWindow->zoneCount(), 2);
            dumpWindow->dumpHandheld();
            QVERIFY(QFile::exists(home.dir.filePath("Count/Stk3001.txt")));
            dumpWindow->leave();
            window.deviceWatch()->stop();
            // The upload runs with the upload key against the port where nothing answers.
            window.uploadCountFiles();
            // The tool's listing lies in the program folder, not in the start folder.
            QVERIFY(QFile::exists(home.dir.filePath("adbresult.txt")));
            // Nothing at all, hidden files included, is in the start folder after the run.
            QCOMPARE(
                QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList());
            window.close();
        }
        // Nothing is there after the window closes either.
        QCOMPARE(
            QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        QDir::setCurrent(start);
    }

    // A second start on the same program folder brings the first window to the front and
    // ends; on another folder it runs.
    void secondStartRaisesTheFirst() {
        Home program;
        MainWindow window(program.context);
        SingleInstance instance(program.context.programFolder());
        // This test takes the program folder's single instance itself, as the first start would.
        QVERIFY(instance.claim());
        // A raise request brings the window to the front.
        connect(&instance, &SingleInstance::raiseWanted, &window,
                [&window] { SingleInstance::bringToFront(&window); });
        // Minimized, so being brought back shows up as a change of state.
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        QSignalSpy raised(&instance, &SingleInstance::raiseWanted);

        QProcess second;
        // The built program, started on the same folder.
        startWindowProgram(second, program.dir.path());
        // The second start waits for the first to take its request: events must run here.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Exactly one raise request, from the second start.
        QTRY_COMPARE(raised.count(), 1);
        QVERIFY(!window.isMinimized());

        // Another program folder has a window program of its own.
        QTemporaryDir other;
        // A claim on another folder succeeds and raises nothing here.
        SingleInstance elsewhere(other.path());
        QVERIFY(elsewhere.claim());
        QCOMPARE(raised.count(), 1);
    }

    // A window program killed leaves its lock and its socket behind: the next start runs, and
    // then answers the one after it.
    void aKilledWindowProgramBlocksNothing() {
        Home home;
        const QString program = home.dir.path();
        QProcess first;
        startWindowProgram(first, program);
        // Waits until the first program answers on its socket.
        QTRY_VERIFY_WITH_TIMEOUT(windowProgramListens(program), 30000);
        // Killed, the program can't remove its socket file, which the next check shows is still
        // there.
        first.kill();
        QVERIFY(first.waitForFinished());
        QVERIFY(QFile::exists(SingleInstance::socketPath(program)));

        SingleInstance next(program);
        // The claim succeeds despite the socket left behind.
        QVERIFY(next.claim());
        QSignalSpy raised(&next, &SingleInstance::raiseWanted);
        QProcess third;
        // A third start on the folder finds the new owner listening, asks it to raise its window
        // and ends with code 0.
        startWindowProgram(third, program);
        QTRY_VERIFY_WITH_TIMEOUT(third.state() == QProcess::NotRunning, 30000);
        QCOMPARE(third.exitCode(), 0);
        QTRY_COMPARE(raised.count(), 1);
    }
};

// QTEST_MAIN makes a QApplication, which the widgets need.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
