// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/translation.h"
#include "core/sectors/progress.h"
#include "core/sectors/sectordatabase.h"
#include "gui/progresswindow.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/sectorrows.h"
#include "support/servers.h"

#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// A program folder whose sector database is the template's with a campaign under way: five
// zones with files (3200, 5000, 6000, 7800, 7801) among 1003.
struct Workstation {
    QTemporaryDir dir;
    AppContext context{dir.path()};
    DataModule data;
    Workstation() {
        context.setLanguage("FR");
        SectorDatabase::ensureOpen(data, context);
        recordCampaignUnderWay(data);
    }
    QStringList rows(const QString &statement) { return sectorRows(data, statement); }
};

// The sector database of a program folder, open while this lives: korvello-cli runs on the
// folder once it is gone.
struct OpenFolder {
    AppContext context;
    DataModule data;
    explicit OpenFolder(const QString &folder) : context(folder) {
        context.setLanguage("FR");
        SectorDatabase::ensureOpen(data, context);
    }
};

// The folder's sector database with a campaign under way, then statements run on it.
void changeSectors(const QString &folder, const QStringList &statements) {
    OpenFolder open(folder);
    recordCampaignUnderWay(open.data);
    for (const QString &statement : statements)
        sectorRows(open.data, statement);
}

} // namespace

class TestProgressWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_startDir;

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::Belgium));
        m_startDir = QDir::currentPath();
        QDir::setCurrent(m_work.path()); // the sector database's trace file goes here
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    // A new workstation shows its sectors and ranges with nothing counted.
    void nothingCountedOnANewWorkstation() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        DataModule data;
        SectorDatabase::ensureOpen(data, context);
        const Progress::Totals totals = Progress::totals(data);
        QCOMPARE(totals.zonesText, QString("0/1003"));
        QCOMPARE(totals.volumeText, QString("0"));
        QCOMPARE(totals.percentText, std::optional<QString>("0%"));
        QCOMPARE(totals.bar, 0);
        QStringList shown;
        for (const Progress::SectorRow &sector : Progress::sectors(data))
            shown << QStringList{QString::number(sector.sector), sector.zones, sector.volumesText,
                                 sector.percentage.toString()}
                         .join('|');
        QCOMPARE(shown, (QStringList{"3|0/200|0|0%", "5|0/1|0|0%", "6|0/1|0|0%", "7|0/801|0|0%"}));
    }

    void totalsOfTheTemplate() {
        Workstation w;
        const Progress::Totals totals = Progress::totals(w.data);
        QCOMPARE(totals.zonesText, QString("5/1003"));
        QCOMPARE(totals.volumeText, QString("30"));
        QCOMPARE(totals.percentText, std::optional<QString>("0,5%")); // 0,4985
        QCOMPARE(totals.bar, 0);                                      // 0,5 to the even 0
    }

    void declaringAZoneEmpty() {
        Workstation w;
        QCOMPARE(Progress::declareEmpty(w.data, "3005"), Progress::EmptyZone::Declared);
        QCOMPARE(w.rows("SELECT ETAT, NB_FICHIER FROM DETSECT WHERE ZONE = '3005'"),
                 QStringList{"I|1"});
        QCOMPARE(w.rows("SELECT ZONE, POURCENTAGE, VOLUMES FROM LISTESECT WHERE SECTEUR = 3"),
                 QStringList{"2/200|1%|6"});
        const Progress::Totals totals = Progress::totals(w.data);
        QCOMPARE(totals.zonesText, QString("6/1003"));
        QCOMPARE(totals.volumeText, QString("30"));
        QCOMPARE(totals.percentText, std::optional<QString>("0,6%"));
        QCOMPARE(totals.bar, 1);

        // Not waiting any more, dumped, or unknown: nothing changes.
        const QStringList sectors = w.rows("SELECT * FROM LISTESECT ORDER BY SECTEUR");
        const QStringList zones = w.rows("SELECT * FROM DETSECT ORDER BY ZONE");
        QCOMPARE(Progress::declareEmpty(w.data, "3005"), Progress::EmptyZone::NotWaiting);
        QCOMPARE(Progress::declareEmpty(w.data, "3200"), Progress::EmptyZone::NotWaiting);
        QCOMPARE(Progress::declareEmpty(w.data, "9999"), Progress::EmptyZone::NoSuchZone);
        QCOMPARE(w.rows("SELECT * FROM LISTESECT ORDER BY SECTEUR"), sectors);
        QCOMPARE(w.rows("SELECT * FROM DETSECT ORDER BY ZONE"), zones);
    }

    void emptyZoneTableLeavesThePercentageUnset() {
        Workstation w;
        w.rows("DELETE FROM DETSECT");
        const Progress::Totals totals = Progress::totals(w.data);
        QCOMPARE(totals.zonesText, QString("0"));
        QCOMPARE(totals.volumeText, QString());
        QVERIFY(!totals.percentText);
    }

    void barEnds_data() {
        QTest::addColumn<QVariant>("percentage");
        QTest::addColumn<int>("end"); // -1: no bar drawn
        QTest::newRow("0%, no green") << QVariant("0%") << 2;
        QTest::newRow("none") << QVariant() << 0;
        QTest::newRow("100%") << QVariant("100%") << 250;
        QTest::newRow("0,5%") << QVariant("0,5%") << 1;                 // 1,25
        QTest::newRow("0,2%, halves to even") << QVariant("0,2%") << 0; // 0,5
        QTest::newRow("1%") << QVariant("1%") << 2;                     // 2,5 to the even 2
        QTest::newRow("not a number") << QVariant("n/a") << -1;
        // Stored by a workstation of another locale.
        QTest::newRow(".5%") << QVariant(".5%") << 1;
        QTest::newRow("0.5%") << QVariant("0.5%") << 1;
        QTest::newRow(",5%") << QVariant(",5%") << 1;
        QTest::newRow("12.4%") << QVariant("12.4%") << 31;
    }
    void barEnds() {
        QFETCH(QVariant, percentage);
        QFETCH(int, end);
        QCOMPARE(Progress::barEnd(percentage).value_or(-1), end);
    }

    void decimalTexts() {
        QCOMPARE(Progress::decimalText(0.5, true), QString("0,5"));
        QCOMPARE(Progress::decimalText(0.5, false), QString(",5"));
        QCOMPARE(Progress::decimalText(100.0, false), QString("100"));
        QCOMPARE(Progress::decimalText(2.0 / 3.0 * 100.0, true), QString("66,67"));
    }

    void window() {
        Workstation w;
        ProgressWindow window(w.context, w.data);
        window.refreshOnActivation();
        QCOMPARE(window.m_zonesTotal->text(), QString("5/1003"));
        QCOMPARE(window.m_volumeTotal->text(), QString("30"));
        QCOMPARE(window.m_percentTotal->text(), QString("0,5%"));
        QCOMPARE(window.m_overallBar->value(), 0);
        QCOMPARE(window.m_sectorList->rowCount(), 4);
        QCOMPARE(window.m_sectorList->horizontalHeaderItem(4)->text(),
                 Translation::lookup("FBornage_Avancement", "FR"));

        // Sector 3 first; its zones by zone, then by quantity, kept for sector 7.
        QCOMPARE(window.m_sectorList->item(0, 0)->text(), QString("3"));
        QCOMPARE(window.m_zoneList->rowCount(), 200);
        QCOMPARE(window.m_zoneList->item(0, 0)->text(), QString("3001"));
        window.sortZonesBy(1);
        QCOMPARE(window.m_zoneList->item(199, 0)->text(), QString("3200")); // the one with 6
        window.sortZonesBy(2); // the file count's title changes nothing
        QCOMPARE(window.m_zoneList->item(199, 0)->text(), QString("3200"));
        window.m_sectorList->setCurrentCell(3, 0);
        QCOMPARE(window.m_zoneList->rowCount(), 801);
        QCOMPARE(window.m_zoneList->item(800, 0)->text(), QString("7800")); // 10, the most

        // "Définir comme zone vide" on zone 7001.
        window.m_zoneList->setCurrentCell(0, 0);
        const QString zone = window.m_zoneList->item(0, 0)->text();
        window.m_declareEmpty->trigger();
        QCOMPARE(w.rows("SELECT ETAT FROM DETSECT WHERE ZONE = '" + zone + "'"), QStringList{"I"});
        QCOMPARE(window.m_zonesTotal->text(), QString("6/1003"));
        QCOMPARE(window.m_sectorList->item(3, 1)->text(), QString("3/801"));
    }

    // A percentage stored with either separator: the bar is drawn, and the window and the
    // command line show it with the locale's separator only.
    void storedPercentagesWithEitherSeparator_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("comma");  // shown under a Belgian French locale
        QTest::addColumn<QString>("period"); // shown under the C locale
        QTest::addColumn<int>("bar");
        QTest::newRow("0,5%") << "0,5%"
                              << "0,5%"
                              << "0.5%" << 1;
        QTest::newRow(".5%") << ".5%"
                             << ",5%"
                             << ".5%" << 1;
        QTest::newRow("100%") << "100%"
                              << "100%"
                              << "100%" << 250;
        QTest::newRow("0%") << "0%"
                            << "0%"
                            << "0%" << 2;
    }
    void storedPercentagesWithEitherSeparator() {
        QFETCH(QString, stored);
        QFETCH(QString, comma);
        QFETCH(QString, period);
        QFETCH(int, bar);
        QTemporaryDir home;
        changeSectors(home.path(),
                      {"UPDATE LISTESECT SET POURCENTAGE = '" + stored + "' WHERE SECTEUR = 3"});
        {
            OpenFolder open(home.path());
            ProgressWindow window(open.context, open.data);
            window.refreshOnActivation();
            QCOMPARE(window.m_sectorList->item(0, 0)->text(), QString("3"));
            QCOMPARE(window.m_sectorList->item(0, 5)->text(), comma);
            QCOMPARE(Progress::barEnd(window.m_sectorList->item(0, 4)->data(Qt::UserRole)), bar);
        }
        for (const auto &[locale, shown, other] :
             {std::tuple{"fr_BE.UTF-8", comma, QChar('.')}, {"C.UTF-8", period, QChar(',')}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LC_ALL", locale);
            const CliRun run = runCli({"--home", home.path(), "progress"}, env);
            QCOMPARE(run.exitCode, 0);
            const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
            QVERIFY2(lines.at(1).endsWith(" " + shown), qPrintable(lines.at(1)));
            for (const QString &line : lines.mid(1))
                QVERIFY2(!line.contains(QRegularExpression(QString("\\d?\\%1\\d+%").arg(other))),
                         qPrintable(line));
        }
    }

    // Values the database holds as null are shown empty, as the grids show them.
    void nullFiguresShowEmpty() {
        QTemporaryDir home;
        changeSectors(
            home.path(),
            {"UPDATE LISTESECT SET VOLUMES = NULL WHERE SECTEUR = 3",
             "UPDATE DETSECT SET QUANTITE = NULL, NB_FICHIER = NULL WHERE ZONE = '3001'"});
        {
            OpenFolder open(home.path());
            ProgressWindow window(open.context, open.data);
            window.refreshOnActivation();
            QCOMPARE(window.m_sectorList->item(0, 3)->text(), QString());
            QCOMPARE(window.m_zoneList->item(0, 0)->text(), QString("3001"));
            QCOMPARE(window.m_zoneList->item(0, 1)->text(), QString());
            QCOMPARE(window.m_zoneList->item(0, 2)->text(), QString());
            QCOMPARE(window.m_zoneList->item(1, 1)->text(), QString("0"));
        }
        CliRun run = runCli({"--home", home.path(), "progress", "--csv"});
        QVERIFY2(run.out.contains("\n3;Secteur3;1/200;;"), qPrintable(run.out));
        run = runCli({"--home", home.path(), "progress", "--zones", "3", "--csv"});
        QVERIFY2(run.out.contains("\n3001;;;A\n3002;0;0;A\n"), qPrintable(run.out));
    }

    // Only a text equal to a stored zone names a zone: nothing else is cut or padded to one.
    void emptyZoneTakesOnlyAStoredZone_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("five digits") << "30021";
        QTest::newRow("a zone and more") << "3003-oops";
        QTest::newRow("a line break after") << "3200\n";
        QTest::newRow("a blank before") << " 3005";
        QTest::newRow("a blank after") << "3005 ";
        QTest::newRow("three digits") << "300";
        QTest::newRow("no such zone") << "9999";
    }
    void emptyZoneTakesOnlyAStoredZone() {
        QFETCH(QString, argument);
        QTemporaryDir home;
        const auto state = [&] {
            OpenFolder open(home.path());
            return sectorRows(open.data, "SELECT ZONE, ETAT, NB_FICHIER FROM DETSECT") +
                   sectorRows(open.data, "SELECT * FROM LISTESECT");
        };
        const QStringList before = state();
        const CliRun run = runCli({"--home", home.path(), "empty-zone", argument});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Cli_ZoneInconnue", {argument})), qPrintable(run.err));
        QVERIFY(!run.out.contains(cliText("Cli_ZoneVide", {argument})));
        QCOMPARE(state(), before);
    }

    void commandLine() {
        QTemporaryDir home;
        changeSectors(home.path(), {});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "fr_BE.UTF-8"); // and so in French
        CliRun run = runCli({"--home", home.path(), "progress"}, env);
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6); // titles, four sectors, total
        QVERIFY(lines.at(1).contains(QRegularExpression("^ *3 +Secteur3 +1/200 +6 +0,5%$")));
        QVERIFY(lines.last().contains(QRegularExpression("5/1003 +30 +0,5%$")));

        run = runCli({"--home", home.path(), "progress", "--zones", "7", "--csv"}, env);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("\n7800;10;2;A\n"));

        run = runCli({"--home", home.path(), "empty-zone", "3005"}, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(runCli({"--home", home.path(), "empty-zone", "3005"}, env).exitCode, 1);
        run = runCli({"--home", home.path(), "empty-zone", "9999"}, env);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(cliText("Cli_ZoneInconnue", {"9999"}, "FR")));
        QVERIFY(runCli({"--home", home.path(), "progress"}, env).out.contains("6/1003"));
        QCOMPARE(runCli({"--home", home.path(), "empty-zone"}).exitCode, 2);
        QCOMPARE(runCli({"--home", home.path(), "progress", "--zones", "x"}).exitCode, 2);
    }

    // A sector database that cannot be opened: the command says which, and why after it.
    void commandLineTellsWhyTheDatabaseCannotBeOpened() {
        QTemporaryDir home;
        const QString path = home.filePath("ListeSectBD.fdb");
        writeFile(path, QByteArray(8192, 'Z'));
        const CliRun run = runCli({"--home", home.path(), "progress"});
        QCOMPARE(run.exitCode, 1);
        const QString ours = "korvello-cli: " + cliText("Cli_BaseSecteursKo", {path, ""});
        QVERIFY2(run.err.startsWith(ours), qPrintable(run.err));
        QVERIFY2(run.err.trimmed().size() > ours.size(), qPrintable(run.err));
    }

    // The window program keeps the sector database open for as long as it runs: the command
    // line reads and writes it all the same, and each sees the other's changes.
    void commandLineWhileTheWindowHoldsTheDatabase() {
        Workstation w; // this process holds the database open, as the window program does
        ProgressWindow window(w.context, w.data);
        window.show();
        QVERIFY(w.data.sectorDatabase().isOpen());

        CliRun run = runCli({"--home", w.dir.path(), "progress"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("5/1003"), qPrintable(run.err));
        run = runCli({"--home", w.dir.path(), "empty-zone", "3005"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(w.rows("SELECT ETAT FROM DETSECT WHERE ZONE = '3005'"), QStringList{"I"});

        // The window declares another zone empty, the command line sees it.
        QCOMPARE(Progress::declareEmpty(w.data, "3006"), Progress::EmptyZone::Declared);
        run = runCli({"--home", w.dir.path(), "progress", "--zones", "3", "--csv"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("\n3005;0;1;I\n"));
        QVERIFY(run.out.contains("\n3006;0;1;I\n"));
        QVERIFY(runCli({"--home", w.dir.path(), "progress"}).out.contains("7/1003"));
    }

    // A Firebird server on the machine owns the embedded engine's default lock folder
    // (/tmp/firebird, mode 0770): an ordinary user works all the same, with or without a
    // runtime folder of the session, and nothing lands in the folder the command runs from.
    void commandLineAsAnOrdinaryUser_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("session runtime folder") << true;
        QTest::newRow("no runtime folder") << false;
    }
    void commandLineAsAnOrdinaryUser() {
        QFETCH(bool, runtimeFolder);
        if (geteuid() != 0)
            QSKIP("needs root to make a test account and a /tmp of the test's own");
        const QString user = QStringLiteral("korvellouser");
        QString error;
        if (!runTool("id", {user}, &error))
            QVERIFY2(runTool("useradd",
                             {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", user},
                             &error),
                     qPrintable(error));
        // The account gets a copy of the program and folders of its own, in a folder it can
        // reach; /tmp becomes the test's own, so that /tmp/firebird is exactly as a Firebird
        // server leaves it.
        QTemporaryDir base("/var/tmp/korvello-user-XXXXXX");
        QVERIFY(QFile::setPermissions(base.path(), QFile::permissions(base.path()) |
                                                       QFile::ExeOther | QFile::ReadOther));
        for (const char *folder : {"bin", "program", "home", "start"})
            QVERIFY(QDir(base.path()).mkdir(folder));
        for (const char *file : {"korvello-cli", "korvello.lng"})
            QVERIFY(
                QFile::copy(QString(KORVELLO_BIN_DIR "/") + file, base.filePath("bin/") + file));
        QVERIFY2(runTool("chown", {"-R", user + ":" + user, base.path()}, &error),
                 qPrintable(error));
        const QString program = base.filePath("program");
        const QString start = base.filePath("start");
        const QString runtime =
            runtimeFolder ? QStringLiteral("XDG_RUNTIME_DIR=/tmp/runtime") : QString();
        const QString script =
            QStringLiteral("mount -t tmpfs -o mode=1777 tmpfs /tmp && "
                           "mkdir -m 0770 /tmp/firebird && chown daemon:daemon /tmp/firebird && "
                           "mkdir -m 0700 /tmp/runtime && chown %1: /tmp/runtime && "
                           "exec setpriv --reuid=%1 --regid=%1 --clear-groups "
                           "env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME=%2 %3 "
                           "'%4' --home '%5' \"$@\"")
                .arg(user, base.filePath("home"), runtime, base.filePath("bin/korvello-cli"),
                     program);
        auto asUser = [&](const QStringList &args) {
            QProcess process;
            process.setWorkingDirectory(start);
            process.start("unshare", QStringList{"--mount", "--propagation", "private", "sh", "-c",
                                                 script, "sh"} +
                                         args);
            process.closeWriteChannel();
            if (!process.waitForFinished(120000))
                qFatal("korvello-cli did not end");
            return CliRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                          QString::fromUtf8(process.readAllStandardError())};
        };
        CliRun run = asUser({"progress"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.contains("0/1003")); // a new program folder: nothing counted
        run = asUser({"empty-zone", "3005"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(asUser({"progress"}).out.contains("1/1003"));
        QVERIFY(QFile::exists(base.filePath("program/ListeSectBD.fdb")));
        QCOMPARE(QDir(start).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }
};

QTEST_MAIN(TestProgressWindow)
#include "tst_progress.moc"
