// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/articles/articlebuild.h"
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/translation.h"
#include "core/sectors/sectordatabase.h"
#include "gui/choosers.h"
#include "gui/generationwindow.h"
#include "gui/settingswindow.h"
#include "gui/transferwindow.h"
#include "support/adbdouble.h"
#include "support/files.h"
#include "support/scriptedinteraction.h"
#include "support/sectorrows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using Answer = UserInteraction::Answer;

namespace {

// One workstation per test: a temporary program folder, its context, the data module, and scripted
// answers to the windows' questions.
struct Workstation {
    QTemporaryDir dir;
    // Built after dir, since it reads dir.path(); members initialise in declaration order.
    AppContext context{dir.path()};
    DataModule data;
    ScriptedInteraction ui;
    // Texts the windows show through showPlainError. OpenSettings hooks the settings window here;
    // the other tests compare it as empty or of one entry.
    QStringList plainErrors;
    // French, so each shown text can be compared with Translation::lookup(..., "FR").
    Workstation() { context.setLanguage("FR"); }
    // Runs a statement on the sector database through sectorRows; each result row comes back as
    // one string.
    QStringList rows(const QString &statement) { return sectorRows(data, statement); }
    // Gives "<absent>" for a missing key, so the data rows can tell "never written" from an empty
    // value.
    QString value(const QString &section, const QString &key) const {
        return context.config().readString(section, key, "<absent>");
    }
};

// A settings window as the main window opens it, activated.
struct OpenSettings {
    SettingsWindow window;
    int resets = 0;
    int lefts = 0;
    // Routes questions to the scripted answers and plain errors to the workstation. It counts
    // reset and leave signals, then shows the window and spins the event loop once.
    explicit OpenSettings(Workstation &w) : window(w.context, w.data) {
        window.setInteraction(&w.ui);
        window.showPlainError = [&w](const QString &text) { w.plainErrors << text; };
        QObject::connect(&window, &SettingsWindow::campaignResetChosen, [this] { ++resets; });
        QObject::connect(&window, &SettingsWindow::left, [this] { ++lefts; });
        window.show();
        QTest::qWait(0); // the activation runs once the window is up
    }
    // Finds a child widget by object name; findChild gives null when none has that name and type.
    template <typename T> T *control(const char *name) {
        return window.findChild<T *>(QString::fromLatin1(name));
    }
    // The same model the DBGridSect grid shows, so a change here is a change the user could have
    // typed.
    RuleTable *table(Workstation &w) { return w.data.sectorTable(); }
    void set(Workstation &w, int row, const char *field, const QVariant &value) {
        table(w)->setData(table(w)->index(row, table(w)->fieldIndex(field)), value);
    }
    // Adds a sector row in the grid, as the user types it; gives its row.
    int addSector(Workstation &w, int sector, int minimum, int maximum) {
        // The window appends the row, so the last row is the new one.
        window.addSector();
        const int row = table(w)->rowCount() - 1;
        set(w, row, "SECTEUR", sector);
        set(w, row, "MINIMUM", minimum);
        set(w, row, "MAXIMUM", maximum);
        return row;
    }
    // Moves the grid's current cell, then lets queued handlers run. Posting a row on leaving it,
    // and showing or hiding MemoSect, happen there.
    void goTo(Workstation &w, int row, const char *field) {
        control<QTableView>("DBGridSect")
            ->setCurrentIndex(table(w)->index(row, table(w)->fieldIndex(field)));
        QTest::qWait(0);
    }
};

} // namespace

class TestSetupWindows : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_startDir;

private slots:
    // The current folder moves into a temporary one and is restored in cleanupTestCase.
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        Translation::setMessageLanguage("FR");
        m_startDir = QDir::currentPath();
        QDir::setCurrent(m_work.path()); // the sector database's trace file goes here
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    // ---- settings ----

    void firstOpeningAndLeavingWithYes() {
        Workstation w;
        OpenSettings s(w);
        // With no configuration file, the count folder defaults to <folder>/Files/ and the save
        // folder to <folder>/Files/Save/.
        QCOMPARE(s.control<QLineEdit>("EditChemin")->text(), w.dir.path() + "/Files/");
        QCOMPARE(s.control<QLineEdit>("EditCheminSecu")->text(), w.dir.path() + "/Files/Save/");
        QVERIFY(s.control<QRadioButton>("RadioButtonTT")->isChecked());
        QVERIFY(s.control<QWidget>("Panel8")->isHidden());
        QVERIFY(s.control<QWidget>("MemoSect")->isHidden());
        QCOMPARE(s.control<QTabWidget>("PCParam")->tabText(0),
                 Translation::lookup("FParam_1.Label10", "FR"));
        QCOMPARE(s.control<QTabWidget>("PCParam")->tabText(1),
                 Translation::lookup("FBornage_Zones", "FR") + " / " +
                     Translation::lookup("FBornage_Secteur", "FR"));
        // Typing a shop code is a change, so leaving asks FParam_save once, and the scripted Yes
        // saves.
        s.control<QLineEdit>("EditNomAlias")->setText("LIB01");
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(w.ui.questions, QStringList{Translation::lookup("FParam_save", "FR")});
        QCOMPARE(s.lefts, 1);
        QCOMPARE(w.value("CONF", "CODELIB"), QString("LIB01"));
        QCOMPARE(w.value("CONF", "EDITCHEMIN"), w.dir.path() + "/Files/");
        // Saving also creates the save folder.
        QVERIFY(QFileInfo(w.dir.path() + "/Files/Save").isDir());
    }

    // The automatic upload box shows what a dump does; leaving asks to save only after a
    // change, and leaving without one writes nothing.
    void autoUploadBoxAndSaveQuestion_data() {
        QTest::addColumn<QByteArray>("settings"); // Korvello.conf; empty: none
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("change"); // what the user does before "Quitter"
        QTest::addColumn<QString>("stored"); // "CONF"/"TRANSAUTO" afterwards
        // With no file or no key, the box shows ticked. Leaving without a change writes nothing,
        // so the key stays absent.
        QTest::newRow("no settings file") << QByteArray() << true << ""
                                          << "<absent>";
        QTest::newRow("key absent") << QByteArray("[CONF]\nCODELIB=L1\n") << true << ""
                                    << "<absent>";
        QTest::newRow("V") << QByteArray("[CONF]\nTRANSAUTO=V\n") << true << ""
                           << "V";
        QTest::newRow("T") << QByteArray("[CONF]\nTRANSAUTO=T\n") << false << ""
                           << "T";
        // From ticked, one click stores T. Changing only the shop code saves the ticked box as V.
        QTest::newRow("key absent, box unticked")
            << QByteArray("[CONF]\nCODELIB=L1\n") << true << "box"
            << "T";
        QTest::newRow("key absent, shop code typed")
            << QByteArray("[CONF]\nCODELIB=L1\n") << true << "code"
            << "V";
        // A sector typed in the grid counts as a change, like a field of the form.
        QTest::newRow("T, sector added") << QByteArray("[CONF]\nTRANSAUTO=T\n") << false << "sector"
                                         << "T";
    }
    void autoUploadBoxAndSaveQuestion() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, ticked);
        QFETCH(QString, change);
        QFETCH(QString, stored);
        Workstation w;
        // An empty setting means no configuration file is written before opening.
        if (!settings.isEmpty())
            writeFile(w.context.configPath(), settings);
        OpenSettings s(w);
        auto *box = s.control<QCheckBox>("CBTransfert");
        QCOMPARE(box->isChecked(), ticked);
        if (change == "box")
            box->click();
        else if (change == "code")
            s.control<QLineEdit>("EditNomAlias")->setText("LIB02");
        else if (change == "sector")
            s.addSector(w, 4, 1, 3);
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(s.lefts, 1);
        // Leaving asks to save only when something changed.
        QCOMPARE(w.ui.questions, change.isEmpty()
                                     ? QStringList()
                                     : QStringList{Translation::lookup("FParam_save", "FR")});
        QCOMPARE(w.value("CONF", "TRANSAUTO"), stored);
        // With no file at first and no change made, leaving still leaves no file.
        if (settings.isEmpty())
            QVERIFY(!QFile::exists(w.context.configPath()));
    }

    // The choosers open where their fields point, not in the folder the program started in.
    void folderChoosersOpenAtTheirFields() {
        Workstation w;
        OpenSettings s(w);
        QVERIFY(QDir().mkpath(w.dir.filePath("counts/save")));
        QStringList startedAt;
        // Records where each chooser starts and cancels it, so the fields keep their text.
        s.window.chooseFolder = [&](const QString &start) {
            startedAt << start;
            return QString(); // cancelled
        };
        // Not made yet: its nearest existing parent.
        s.control<QLineEdit>("EditChemin")->setText(w.dir.filePath("counts/today/"));
        s.control<QLineEdit>("EditCheminSecu")->setText(w.dir.filePath("counts/save/"));
        s.control<QPushButton>("ButtonOpenDialog")->click();
        s.control<QPushButton>("ButtonOpenDialogCheminSecu")->click();
        s.control<QLineEdit>("EditChemin")->clear();
        s.control<QPushButton>("ButtonOpenDialog")->click();
        QCOMPARE(startedAt, (QStringList{w.dir.filePath("counts"), w.dir.filePath("counts/save"),
                                         w.context.programFolder()}));
        QCOMPARE(s.control<QLineEdit>("EditCheminSecu")->text(), w.dir.filePath("counts/save/"));
    }

    // An empty count folder stops the save with the FParam_Vide notice. The window stays open and
    // no file is written.
    void emptyCountFolderKeepsTheWindowOpen() {
        Workstation w;
        OpenSettings s(w);
        s.control<QLineEdit>("EditChemin")->clear();
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(w.ui.notices, QStringList{Translation::lookup("FParam_Vide", "FR")});
        QCOMPARE(s.lefts, 0);
        QVERIFY(!QFile::exists(w.context.configPath()));
    }

    // Moving to row 0 posts sector 4, and zones 4001..4003 appear at once. Answering No restores
    // LISTESECT, but the three zones stay, and the configuration file is not written.
    void noKeepsTheSectorsButNotTheNewZones() {
        Workstation w;
        OpenSettings s(w);
        const QStringList before = w.rows("SELECT SECTEUR, MINIMUM, MAXIMUM FROM LISTESECT");
        const int row = s.addSector(w, 4, 1, 3);
        s.set(w, row, "NOM", "Caisse");
        s.goTo(w, 0, "SECTEUR"); // leaving the row posts it
        QCOMPARE(w.rows("SELECT ZONE FROM DETSECT WHERE SECTEUR = 4 ORDER BY ZONE"),
                 (QStringList{"4001", "4002", "4003"}));
        w.ui.answers = {Answer::No};
        s.window.leave();
        QCOMPARE(w.rows("SELECT SECTEUR, MINIMUM, MAXIMUM FROM LISTESECT"), before);
        QCOMPARE(w.rows("SELECT COUNT(*) FROM DETSECT WHERE SECTEUR = 4"), QStringList{"3"});
        QVERIFY(!QFile::exists(w.context.configPath()));
    }

    // Range 5..2 is refused on leaving. The window stays open, with the message in MemoSect, and
    // LISTESECT has no sector 4.
    void aRefusedRowKeepsTheWindowOpen() {
        Workstation w;
        OpenSettings s(w);
        const int row = s.addSector(w, 4, 5, 2);
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(s.lefts, 0);
        QCOMPARE(s.control<QPlainTextEdit>("MemoSect")->toPlainText(),
                 QString("* Max must not be below Min"));
        QVERIFY(!s.control<QWidget>("MemoSect")->isHidden());
        QCOMPARE(w.rows("SELECT COUNT(*) FROM LISTESECT WHERE SECTEUR = 4"), QStringList{"0"});
        // Mended, it is written.
        s.set(w, row, "MAXIMUM", 9);
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(s.lefts, 1);
        QCOMPARE(w.rows("SELECT MINIMUM, MAXIMUM, ZONE FROM LISTESECT WHERE SECTEUR = 4"),
                 QStringList{"5|9|0/5"});
    }

    // A row the database refuses (a second row for sector 3) is told; nothing is dropped
    // unseen, and the window stays open to mend it.
    void aRowTheDatabaseRefusesIsTold() {
        // The message is checked only up to the %1 of FParam_BaseSecteurs, since the rest carries
        // the database's own reason. The first sector 3 is kept, and the refused row stays in the
        // grid.
        Workstation w;
        OpenSettings s(w);
        const int row = s.addSector(w, 3, 1, 200);
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(s.lefts, 0);
        QVERIFY(
            s.control<QPlainTextEdit>("MemoSect")
                ->toPlainText()
                .startsWith(Translation::lookup("FParam_BaseSecteurs", "FR").section("%1", 0, 0)));
        QCOMPARE(w.rows("SELECT COUNT(*) FROM LISTESECT WHERE SECTEUR = 3"), QStringList{"1"});
        // The refused row is still in the grid, to be mended.
        QCOMPARE(
            s.table(w)->data(s.table(w)->index(row, s.table(w)->fieldIndex("SECTEUR"))).toInt(), 3);
    }

    // Sector 12 is out of range. Moving to NOM sends the cursor back to the SECTEUR column with
    // the message shown. A valid sector 2 lets the cursor go and hides MemoSect.
    void sectorOutOfRangeBringsTheCursorBack() {
        Workstation w;
        OpenSettings s(w);
        s.window.addSector();
        const int row = s.table(w)->rowCount() - 1;
        s.set(w, row, "SECTEUR", 12);
        s.goTo(w, row, "NOM");
        QTest::qWait(0);
        QCOMPARE(s.control<QTableView>("DBGridSect")->currentIndex().column(),
                 s.table(w)->fieldIndex("SECTEUR"));
        QCOMPARE(s.control<QPlainTextEdit>("MemoSect")->toPlainText(),
                 QString("* Sector must be between 0 and 9"));
        s.set(w, row, "SECTEUR", 2);
        s.goTo(w, row, "NOM");
        QVERIFY(s.control<QWidget>("MemoSect")->isHidden());
        // A message of the rules is there; entering the sector column hides it as entering
        // any other column does.
        s.control<QPlainTextEdit>("MemoSect")->setPlainText("* a rule's message");
        s.control<QWidget>("MemoSect")->show();
        s.goTo(w, row, "SECTEUR");
        QVERIFY(s.control<QWidget>("MemoSect")->isHidden());
    }

    // The reset signal fires even on No. Leaving then asks nothing more, still writes the
    // configuration file, and keeps the sectors.
    void resetAnsweredNoStillSavesWithoutAsking() {
        Workstation w;
        OpenSettings s(w);
        w.ui.answers = {Answer::No};
        s.window.resetCampaign();
        QCOMPARE(s.resets, 1);
        s.window.leave();
        QCOMPARE(w.ui.questions.size(), 1); // the reset's only
        QCOMPARE(s.lefts, 1);
        QVERIFY(QFile::exists(w.context.configPath()));
        QVERIFY(w.rows("SELECT COUNT(*) FROM LISTESECT").first().toInt() > 0);
    }

    // One unsent count file, so the question holds FParam_NonEnvoyes_1 with 1. Yes moves the file
    // into Save/Archives/yyyyMMdd and empties DETSECT at once. LISTESECT is emptied only on
    // leaving.
    void resetEmptiesTheSectorsOnLeaving() {
        Workstation w;
        writeFile(w.dir.filePath("Files/Stk3001.txt"), "never sent\r\n");
        OpenSettings s(w);
        w.ui.answers = {Answer::Yes};
        s.window.resetCampaign();
        QVERIFY(w.ui.questions.first().contains(
            Translation::lookup("FParam_NonEnvoyes_1", "FR").arg(1)));
        const QString archive =
            w.dir.filePath("Files/Save/Archives/") + QDate::currentDate().toString("yyyyMMdd");
        QCOMPARE(readFile(archive + "/Stk3001.txt"), QByteArray("never sent\r\n"));
        QCOMPARE(w.rows("SELECT COUNT(*) FROM DETSECT"), QStringList{"0"});    // at once
        QVERIFY(w.rows("SELECT COUNT(*) FROM LISTESECT").first().toInt() > 0); // held
        // A second reset in the same opening keeps the first one's archive whole.
        writeFile(w.dir.filePath("Files/Stk3001.txt"), "counted after the reset\r\n");
        w.ui.answers = {Answer::Yes};
        s.window.resetCampaign();
        QCOMPARE(readFile(archive + "/Stk3001.txt"), QByteArray("never sent\r\n"));
        QCOMPARE(readFile(archive + "-2/Stk3001.txt"), QByteArray("counted after the reset\r\n"));
        QVERIFY(w.ui.notices.isEmpty());
        s.window.leave();
        QCOMPARE(s.lefts, 1);
        QCOMPARE(w.rows("SELECT COUNT(*) FROM LISTESECT"), QStringList{"0"}); // blank row gone
    }

    // The reset takes the folders as a save stores them: a save field left empty or holding
    // a lone separator is the count folder's "Save/", never a folder under the current one.
    void resetWithTheSaveFolderAsStored_data() {
        QTest::addColumn<QString>("saveField");
        QTest::newRow("backslash") << "\\";
        QTest::newRow("empty") << "";
    }
    // A lone backslash or an empty save field makes the save folder Count/Save. Both files land in
    // Count/Save/Archives/yyyyMMdd and leave their places. Nothing named Archives or starting with
    // a backslash may appear in the working folder.
    void resetWithTheSaveFolderAsStored() {
        QFETCH(QString, saveField);
        Workstation w;
        const QString count = w.dir.filePath("Count");
        writeFile(count + "/Save/Stk3000.txt", "dumped and sent\r\n");
        writeFile(count + "/Stk3001.txt", "never sent\r\n");
        OpenSettings s(w);
        s.control<QLineEdit>("EditChemin")->setText(count);
        s.control<QLineEdit>("EditCheminSecu")->setText(saveField);
        w.ui.answers = {Answer::Yes};
        s.window.resetCampaign();
        QCOMPARE(w.plainErrors, QStringList());
        const QString archive =
            count + "/Save/Archives/" + QDate::currentDate().toString("yyyyMMdd");
        QCOMPARE(readFile(archive + "/Stk3000.txt"), QByteArray("dumped and sent\r\n"));
        QCOMPARE(readFile(archive + "/Stk3001.txt"), QByteArray("never sent\r\n"));
        QVERIFY(!QFile::exists(count + "/Save/Stk3000.txt"));
        QVERIFY(!QFile::exists(count + "/Stk3001.txt"));
        for (const QString &name :
             QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QVERIFY2(name != "Archives" && !name.startsWith('\\'), qPrintable(name));
        QCOMPARE(w.rows("SELECT COUNT(*) FROM DETSECT"), QStringList{"0"});
    }

    // A relative folder, or an archive that cannot be made: told, nothing deleted or emptied.
    void aResetThatCannotArchiveChangesNothing_data() {
        QTest::addColumn<QString>("saveField");
        QTest::addColumn<QString>("told");
        QTest::newRow("relative save folder") << "Save"
                                              << "FParam_DossierRelatif";
        QTest::newRow("archive blocked") << ""
                                         << "FParam_NonArchives";
    }
    // "Save" is relative and is told with FParam_DossierRelatif. An empty field means Files/Save,
    // where a file already sits on the name Archives, which is told with FParam_NonArchives.
    // Either way, one message and nothing moved or emptied.
    void aResetThatCannotArchiveChangesNothing() {
        QFETCH(QString, saveField);
        QFETCH(QString, told);
        Workstation w;
        writeFile(w.dir.filePath("Files/Stk3001.txt"), "never sent\r\n");
        writeFile(w.dir.filePath("Files/Save/Archives"), "a file where the archives go");
        OpenSettings s(w);
        s.control<QLineEdit>("EditCheminSecu")->setText(saveField);
        const QStringList zones = w.rows("SELECT COUNT(*) FROM DETSECT");
        const int sectors = s.table(w)->rowCount();
        w.ui.answers = {Answer::Yes};
        s.window.resetCampaign();
        const QString text = Translation::lookup(told, "FR");
        // The message may come as a plain error or as a notice; together they must hold exactly
        // one. It is compared only up to the text's first '%'.
        const QStringList said = w.plainErrors + w.ui.notices;
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(
                     text.left(text.indexOf('%') < 0 ? text.size() : text.indexOf('%'))),
                 qPrintable(said.first()));
        QCOMPARE(readFile(w.dir.filePath("Files/Stk3001.txt")), QByteArray("never sent\r\n"));
        QCOMPARE(w.rows("SELECT COUNT(*) FROM DETSECT"), zones);
        QCOMPARE(s.table(w)->rowCount(), sectors);
        QVERIFY(s.table(w)->rowCount() > 0);
    }

    // A lookup that fails leaves every field and held value, and leaving writes them back
    // as they were.
    void aFailedLookupLeavesTheFields() {
        // With no customer directory, fetchShopSettings fails with one plain error. The host,
        // folder and login fields keep their stored values, and leaving writes DBLIB and the FTP
        // keys back unchanged.
        Workstation w;
        writeFile(w.context.configPath(),
                  "[CONF]\nCODELIB=nobody\nDBLIB=srv:/data/shop.fdb\nFTP_AVAILABLE=1\n"
                  "[FTP]\nCHECK=1\nHOST=ftp.shop.test\nLOGIN=u\nMDP=p\nDIR=/in\nPORT=2222\n"
                  "SSHKEY=k.ppk\n");
        OpenSettings s(w);
        s.window.fetchShopSettings(); // no customer directory configured
        QCOMPARE(w.plainErrors.size(), 1);
        QCOMPARE(s.control<QLineEdit>("EditHote")->text(), QString("ftp.shop.test"));
        QCOMPARE(s.control<QLineEdit>("EditCheminFTP")->text(), QString("/in"));
        QCOMPARE(s.control<QLineEdit>("EditIdFTP")->text(), QString("u"));
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(s.lefts, 1);
        QCOMPARE(w.value("CONF", "DBLIB"), QString("srv:/data/shop.fdb"));
        QCOMPARE(w.value("FTP", "HOST"), QString("ftp.shop.test"));
        QCOMPARE(w.value("FTP", "DIR"), QString("/in"));
        QCOMPARE(w.value("FTP", "PORT"), QString("2222"));
        QCOMPARE(w.value("FTP", "SSHKEY"), QString("k.ppk"));
    }

    // A sector database that is not a database is told once, even across a second activation. The
    // grid is disabled, but the shop code still loads and is saved on leaving.
    void anUnreadableSectorDatabaseIsToldOnce() {
        Workstation w;
        writeFile(SectorDatabase::path(w.context), "not a database");
        writeFile(w.context.configPath(), "[CONF]\nCODELIB=LIB07\n");
        OpenSettings s(w);
        QTest::qWait(0);
        s.window.activateWindow();
        QTest::qWait(0);
        QCOMPARE(w.plainErrors.size(), 1);
        QCOMPARE(s.control<QLineEdit>("EditNomAlias")->text(), QString("LIB07"));
        QVERIFY(!s.control<QWidget>("DBGridSect")->isEnabled());
        w.ui.answers = {Answer::Yes};
        s.window.leave();
        QCOMPARE(s.lefts, 1);
        QCOMPARE(w.value("CONF", "CODELIB"), QString("LIB07"));
    }

    // ---- generation ----

    void generationFamilies() {
        // All six family boxes and CBXTP start ticked. Unticking one family unticks CBXTP; ticking
        // it again ticks CBXTP back. Unticking CBXTP by hand leaves the families alone.
        Workstation w;
        writeFile(w.context.configPath(), "[CONF]\nCODELIB=LIB01\nDBLIB=srv:/db.fdb\n");
        GenerationWindow window(w.context, w.data);
        window.setInteraction(&w.ui);
        window.show();
        const auto box = [&](const char *name) { return window.findChild<QCheckBox *>(name); };
        const QStringList names{"CBXLivre", "CBXVideo",  "CBXMedia",
                                "CBXPapet", "CBXDisque", "CBXDivers"};
        QVERIFY(box("CBXTP")->isChecked());
        for (const QString &name : names)
            QVERIFY(box(qPrintable(name))->isChecked());
        QCOMPARE(window.findChild<QLineEdit *>("EditNomAlias")->text(), QString("LIB01"));
        QCOMPARE(window.findChild<QLineEdit *>("EditSource")->text(), QString("srv:/db.fdb"));
        QVERIFY(!window.findChild<QLineEdit *>("EditSource")->isEnabled());
        QCOMPARE(window.findChild<QLineEdit *>("EditDest")->text(),
                 ArticleBuild::databasePath(w.context));

        box("CBXLivre")->click();
        QVERIFY(!box("CBXTP")->isChecked());
        box("CBXLivre")->click();
        QVERIFY(box("CBXTP")->isChecked());
        box("CBXTP")->click(); // unticked by hand: the families stay
        for (const QString &name : names)
            QVERIFY(box(qPrintable(name))->isChecked());
        // All six families give this filter, in this order, whatever order the boxes are listed
        // in.
        QCOMPARE(ArticleBuild::familyFilter(window.request().families),
                 QString("WHERE CODE_PRODUIT IN ('MEDIA', 'PAPET', 'VIDEO', 'DISQU', 'DIVER', "
                         "'LIVRE')"));

        // No family: the message, nothing built, the boxes as they were, the watch resumed.
        for (const QString &name : names)
            box(qPrintable(name))->click();
        // With no family, build shows FChargeDB_ChoixProduit, pauses and resumes the watch once
        // each, and builds no database.
        int paused = 0, resumed = 0;
        window.watchOff = [&] { ++paused; };
        window.watchOn = [&] { ++resumed; };
        window.build();
        QCOMPARE(w.ui.notices, QStringList{Translation::lookup("FChargeDB_ChoixProduit", "FR")});
        QCOMPARE(paused, 1);
        QCOMPARE(resumed, 1);
        QVERIFY(!box("CBXLivre")->isChecked());
        QVERIFY(!QFile::exists(ArticleBuild::databasePath(w.context)));

        // No store database: its message, and the field takes the focus once editable.
        box("CBXLivre")->click();
        // RadioButton1 makes EditSource the source. Emptied, it stops build with
        // FChargeDB_ChoixDB.
        window.findChild<QRadioButton *>("RadioButton1")->click();
        window.findChild<QLineEdit *>("EditSource")->clear();
        w.ui.notices.clear();
        window.build();
        QCOMPARE(w.ui.notices, QStringList{Translation::lookup("FChargeDB_ChoixDB", "FR")});
        QVERIFY(!QFile::exists(ArticleBuild::databasePath(w.context)));

        // "..." without a customer directory: told so; the field emptied, the code kept.
        QStringList errors;
        // Without a customer directory the lookup shows Cust_NonConfig, empties the source field,
        // and still stores the typed shop code.
        window.showPlainError = [&](const QString &text) { errors << text; };
        window.findChild<QLineEdit *>("EditSource")->setText("stale");
        window.findChild<QLineEdit *>("EditNomAlias")->setText("LIB02");
        window.lookUpStoreDatabase();
        QCOMPARE(errors, QStringList{Translation::lookup("Cust_NonConfig", "FR")});
        QCOMPARE(window.findChild<QLineEdit *>("EditSource")->text(), QString());
        QCOMPARE(w.value("CONF", "CODELIB"), QString("LIB02"));
    }

    // With no configuration file the shop code shows LIB0001. RadioButton2 enables the text file
    // field and disables the database source.
    void generationFromATextFile() {
        Workstation w;
        GenerationWindow window(w.context, w.data);
        window.setInteraction(&w.ui);
        window.show();
        QCOMPARE(window.findChild<QLineEdit *>("EditNomAlias")->text(), QString("LIB0001"));
        window.findChild<QRadioButton *>("RadioButton2")->click();
        QVERIFY(window.findChild<QLineEdit *>("EditCheminText")->isEnabled());
        QVERIFY(!window.findChild<QLineEdit *>("EditSource")->isEnabled());
        QString chosen; // cancelled
        QString startedAt;
        window.chooseFile = [&](const QString &start) {
            startedAt = start;
            return chosen;
        };
        window.chooseTextFile();
        QCOMPARE(window.findChild<QLineEdit *>("EditCheminText")->text(), QString());
        // No file named yet: the chooser opens in the user's own folder, not the current one
        // nor the program folder (its settings and lock file are no list of codes).
        QCOMPARE(startedAt, Choosers::userFolder());
        QVERIFY(startedAt != w.context.programFolder());
        QVERIFY(QFileInfo(startedAt).isDir());
        // No file chosen: told so, nothing built.
        window.build();
        QCOMPARE(w.ui.notices, QStringList{Translation::lookup("Art_TexteManquant", "FR")});
        QVERIFY(!QFile::exists(ArticleBuild::databasePath(w.context)));
        w.ui.notices.clear();
        QVERIFY(QDir().mkdir(w.dir.filePath("lists")));
        chosen = w.dir.filePath("lists/codes.txt");
        writeFile(chosen, "9782070360024\n\n123\n");
        // A chosen file fills the field; a later cancel keeps it. That chooser opened in the
        // chosen file's folder.
        window.chooseTextFile();
        chosen.clear(); // cancelled again: the previous choice stays
        window.chooseTextFile();
        QCOMPARE(startedAt, w.dir.filePath("lists")); // the folder of the file named
        QCOMPARE(window.findChild<QLineEdit *>("EditCheminText")->text(),
                 w.dir.filePath("lists/codes.txt"));
        // Building from the file gives one notice holding "(3 ", hides the progress bar again, and
        // creates the database.
        window.build();
        QCOMPARE(w.ui.notices.size(), 1);
        QVERIFY(w.ui.notices.first().contains("(3 "));
        QVERIFY(window.findChild<QProgressBar *>("ProgressBar1")->isHidden());
        QVERIFY(QFile::exists(ArticleBuild::databasePath(w.context)));
    }

    // ---- transfer ----

    void transferWindow() {
        // The configuration points ADB at the double's prefix. Disconnected, transfer shows
        // AppDeConnecte and still resumes the watch once.
        Workstation w;
        AdbDouble adb(w.dir.filePath("tools"));
        writeFile(w.context.configPath(), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n");
        TransferWindow window(w.context);
        window.setInteraction(&w.ui);
        int resumed = 0;
        window.watchOn = [&] { ++resumed; };
        window.show();
        QVERIFY(window.findChild<QLabel *>("Label1")->isHidden());
        w.context.handheldState = HandheldState::Disconnected;
        window.transfer();
        QCOMPARE(w.ui.notices, QStringList{Translation::lookup("AppDeConnecte", "FR")});
        QCOMPARE(resumed, 1);

        adb.connectOne();
        w.context.handheldState = HandheldState::Connected;
        writeFile(ArticleBuild::databasePath(w.context), "codes");
        w.ui.notices.clear();
        // The "in progress" text is gone by the time the end of the copy is told.
        QList<bool> copyingShown;
        // Records whether the copying label is visible when each notice is shown; the only notice
        // must find it hidden.
        w.ui.onNotice = [&](const QString &) {
            copyingShown << window.findChild<QLabel *>("Label1")->isVisible();
        };
        // Connected with one handheld, the file reaches it, the watch resumes a second time, and
        // the handheld choice stays hidden.
        window.transfer();
        QCOMPARE(adb.file(Bridge::kArticleDatabase), QByteArray("codes"));
        QCOMPARE(w.ui.notices.size(), 1);
        QCOMPARE(copyingShown, QList<bool>{false});
        QCOMPARE(resumed, 2);
        QVERIFY(window.findChild<QLabel *>("Label1")->isHidden());
        QVERIFY(window.findChild<QComboBox *>("ComboPortable")->isHidden()); // one: no choice
    }

    // Two ready handhelds: staff choose one, or all of them; the copying text names each.
    void transferWindowWithSeveralHandhelds() {
        // R3 is unauthorized, so only two handhelds are ready. The list offers "all" with 2, then
        // R1 and R2, even though R2 was plugged first.
        Workstation w;
        AdbDouble adb(w.dir.filePath("tools"));
        writeFile(w.context.configPath(), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n");
        writeFile(ArticleBuild::databasePath(w.context), "codes");
        adb.plug("R2", "device", "TC21");
        adb.plug("R1", "device", "TC21");
        adb.plug("R3", "unauthorized");
        w.context.handheldState = HandheldState::Connected;
        Bridge::listHandhelds(adb.prefix(), &w.context.handheldListing);
        TransferWindow window(w.context);
        window.setInteraction(&w.ui);
        window.show();
        auto *choice = window.findChild<QComboBox *>("ComboPortable");
        QVERIFY(choice->isVisible());
        QCOMPARE(choice->count(), 3);
        QCOMPARE(choice->itemText(0), Translation::lookup("FTransfer_Tous", "FR").arg(2));
        QCOMPARE(choice->itemText(1), QString("R1 (TC21)"));
        QCOMPARE(choice->itemText(2), QString("R2 (TC21)"));

        // Choosing R2 copies to it alone, and the label names it. The choice is still selected
        // after the copy.
        choice->setCurrentIndex(2);
        window.transfer();
        QCOMPARE(adb.file("R2", Bridge::kArticleDatabase), QByteArray("codes"));
        QCOMPARE(window.findChild<QLabel *>("Label1")->text(),
                 Translation::lookup("FTransfer_1.Label1", "FR") + " R2 (TC21)");
        QVERIFY(adb.file("R1", Bridge::kArticleDatabase).isEmpty());
        QCOMPARE(choice->currentText(), QString("R2 (TC21)")); // the choice stays

        // A handheld plugged meanwhile joins the list; all of them get the copy.
        adb.plug("R4", "device", "TC21");
        Bridge::listHandhelds(adb.prefix(), &w.context.handheldListing);
        window.showHandhelds();
        QCOMPARE(choice->count(), 4);
        QCOMPARE(choice->currentText(), QString("R2 (TC21)"));
        choice->setCurrentIndex(0);
        w.ui.notices.clear();
        window.transfer();
        for (const QString serial : {"R1", "R2", "R4"})
            QCOMPARE(adb.file(serial, Bridge::kArticleDatabase), QByteArray("codes"));
        QVERIFY(adb.file("R3", Bridge::kArticleDatabase).isEmpty());
        QCOMPARE(w.ui.notices.size(), 1);
        QVERIFY(w.ui.notices.first().contains(
            Translation::lookup("Transfer_PortableOk", "FR").arg("R4 (TC21)")));
    }
};

// QTEST_MAIN rather than the GUI-less form, since these windows are real widgets.
QTEST_MAIN(TestSetupWindows)
#include "tst_setupwindows.moc"
