// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/translation.h"
#include "core/sectors/sectordatabase.h"
#include "core/sectors/sectorrules.h"
#include "gui/dumpwindow.h"
#include "support/adbdouble.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/handheldrows.h"
#include "support/sectorrows.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Row = HandheldRow;

QString fr(const QString &key, const QStringList &args = {}) {
    return cliText(key, args, QStringLiteral("FR"));
}

// A desk with several handhelds (test doubles), each with a storage of its own.
struct Desk {
    QTemporaryDir dir;
    AdbDouble adb{dir.filePath("tools")};
    QString home = dir.path();
    QString count = dir.filePath("Count") + "/";
    QString save = dir.filePath("Count/Save") + "/";

    // uploadAfter: "CONF"/"TRANSAUTO", V for the upload after a dump.
    explicit Desk(const QByteArray &uploadAfter = "T") {
        QDir().mkpath(save);
        writeFile(dir.filePath("Korvello.conf"),
                  "[CONF]\nADB=" + adb.prefix().toUtf8() + "\nEDITCHEMIN=" + count.toUtf8() +
                      "\nEDITCHEMINSECU=" + save.toUtf8() + "\nTRANSAUTO=" + uploadAfter +
                      "\nLNG=FR\n");
    }
    void plug(const QString &serial, const QList<Row> &rows) {
        adb.putFile(serial, Bridge::kCountDatabase,
                    makeCountDatabase(dir.filePath("handheld.s3db"), rows));
        adb.plug(serial, "device", "TC21");
    }
    // The lines still on a handheld: zone, code and quantity, in the table's order.
    QStringList onHandheld(const QString &serial) {
        const QString path = dir.filePath("check.s3db");
        QFile::remove(path);
        writeFile(path, adb.file(serial, Bridge::kCountDatabase));
        QStringList lines;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(path);
            if (!db.open())
                qFatal("cannot open the handheld's database");
            QSqlQuery q("SELECT ZONE, Code, Quantite FROM GCD ORDER BY ID", db);
            while (q.next())
                lines << q.value(0).toString() + "," + q.value(1).toString() + "," +
                             q.value(2).toString();
        }
        QSqlDatabase::removeDatabase("check");
        return lines;
    }
    CliRun cli(QStringList args, const QByteArray &crashAt = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "fr_FR.UTF-8");
        if (!crashAt.isEmpty())
            env.insert("KORVELLO_TEST_CRASH_AT", QString::fromLatin1(crashAt));
        return runCli(QStringList{"--home", home} + args, env);
    }
    // What the sector database says, as korvello-cli prints it.
    QString progress() {
        QString all;
        for (const QStringList &args :
             {QStringList{"progress", "--csv"}, QStringList{"progress", "--zones", "3", "--csv"},
              QStringList{"progress", "--zones", "4", "--csv"}})
            all += cli(args).out;
        return all;
    }
    QStringList files(const QString &folder) const {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
    // A desk where the same handhelds were dumped with one "dump --all", nothing cut short.
    static void dumpedCleanly(Desk &clean, const QList<std::pair<QString, QList<Row>>> &handhelds) {
        for (const auto &[serial, rows] : handhelds)
            clean.plug(serial, rows);
        QCOMPARE(clean.cli({"dump", "--all", "--yes"}).exitCode, 0);
    }
    // Nothing left to settle, and the count files, save copies and sector rows of the clean
    // desk: no line lost or doubled.
    void sameAs(Desk &clean) {
        QVERIFY(!QFile::exists(dir.filePath("DumpJournal")));
        QCOMPARE(files(count), clean.files(clean.count));
        QCOMPARE(files(save), clean.files(clean.save));
        for (const QString &name : clean.files(clean.count)) {
            QCOMPARE(readFile(count + name), readFile(clean.count + name));
            QCOMPARE(readFile(save + name), readFile(clean.save + name));
        }
        QCOMPARE(progress(), clean.progress());
    }
    bool pulledFrom(const QString &serial) const {
        for (const QStringList &call : adb.callsTo(serial))
            if (call.value(0) == "pull")
                return true;
        return false;
    }
};

// Edits made in the settings window's sector grid, under its rules: sector 3 and sector 8
// renamed, a sector 4 added.
void editSectors(const QString &home) {
    AppContext context(home);
    DataModule data;
    SectorDatabase::ensureOpen(data, context);
    QVERIFY(SectorRules::openTables(data));
    SectorRules::attach(data, {[](const QString &message, int) { qWarning("%s", qPrintable(message)); },
                               [] {}});
    RuleTable *table = data.sectorTable();
    const auto set = [&](int row, const char *field, const QVariant &value) {
        table->setData(table->index(row, table->fieldIndex(field)), value);
    };
    for (int row = 0; row < table->rowCount(); ++row) {
        const int sector = table->record(row).value("SECTEUR").toInt();
        if (sector == 3 || sector == 8) {
            set(row, "NOM", sector == 3 ? "Rayon B" : "Reserve");
            QVERIFY(table->writeRow(row, false));
        }
    }
    const int row = table->rowCount();
    QVERIFY(table->insertRow(row));
    set(row, "SECTEUR", 4);
    set(row, "MINIMUM", 1);
    set(row, "MAXIMUM", 3);
    set(row, "NOM", "Rayon");
    QVERIFY(table->writeRow(row, true));
    QVERIFY(table->submitAll());
}

QStringList sectorTables(const QString &home) {
    AppContext context(home);
    DataModule data;
    SectorDatabase::ensureOpen(data, context);
    return sectorRows(data, "SELECT * FROM LISTESECT ORDER BY SECTEUR") +
           sectorRows(data, "SELECT * FROM DETSECT ORDER BY ZONE");
}

// Opens the double's held push for writing once the handheld side waits on it: the push
// has begun. False when nothing came to read within a minute.
int openHeldPush(const QString &fifo) {
    for (int tries = 0; tries < 600; ++tries) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            return fd;
        QTest::qWait(100);
    }
    return -1;
}

} // namespace

class TestHandheldDumps : public QObject {
    Q_OBJECT

    QString m_startDir;
    QTemporaryDir m_work;

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        m_startDir = QDir::currentPath();
        QDir::setCurrent(m_work.path()); // the sector database's trace file goes here
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    // Two handhelds, one run: every line in exactly one count file, each handheld emptied of
    // exactly the lines it gave (a line counted meanwhile stays), in serial order, the report
    // and the log naming the handheld each count file came from.
    void allDumpsEveryHandheldOnce() {
        Desk d;
        d.plug("R2", {{"4001", "C3", 3, "09:00:00", "O"}, {"4001", "C4", 4, "09:01:00", "O"}});
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        // A line counted on R2 after its lines were read stays on it.
        d.adb.afterNextPull("INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) "
                            "VALUES ('4002', 'LATE', 1, '09:30:00', 'O');",
                            "R2");
        const CliRun run = d.cli({"dump", "--all", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readFile(d.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QCOMPARE(readFile(d.count + "Stk3002.txt"), QByteArray("3002,C2,00002\r\n"));
        QCOMPARE(readFile(d.count + "Stk4001.txt"),
                 QByteArray("4001,C3,00003\r\n4001,C4,00004\r\n"));
        QCOMPARE(d.files(d.count), (QStringList{"Stk3001.txt", "Stk3002.txt", "Stk4001.txt"}));
        QCOMPARE(d.files(d.save), d.files(d.count));
        QVERIFY(d.onHandheld("R1").isEmpty());
        QCOMPARE(d.onHandheld("R2"), QStringList{"4002,LATE,1"});

        const QString first = fr("Cli_PortableEcrits", {"R1 (TC21)", "2"});
        const QString second = fr("Cli_PortableEcrits", {"R2 (TC21)", "1"});
        QVERIFY2(run.out.contains(first + "\n"), qPrintable(run.out));
        QVERIFY2(run.out.indexOf(second + "\n") > run.out.indexOf(first), qPrintable(run.out));
        // Each count file listed once, in its handheld's report.
        for (const char *name : {"Stk3001.txt", "Stk3002.txt", "Stk4001.txt"})
            QVERIFY2(run.out.count(name) == 1, qPrintable(run.out));
        QVERIFY(run.out.indexOf("Stk4001.txt") > run.out.indexOf("Stk3002.txt")); // R1, then R2
        // Every command aimed at a handheld named it.
        for (const QStringList &call : d.adb.calls())
            QVERIFY2(call.value(0) == "devices" || call.value(0) == "-s", qPrintable(call.join(' ')));
        const QString log = QString::fromLatin1(readFile(d.dir.filePath("Korvello.log")));
        QVERIFY2(
            log.contains(fr("Dump_LogVidage", {"R1 (TC21)", "2", "Stk3001.txt, Stk3002.txt"})) &&
                log.contains(fr("Dump_LogVidage_1", {"R2 (TC21)", "1", "Stk4001.txt"})),
            qPrintable(log));
    }

    // The upload the settings ask for after a dump comes once, after the last handheld: with
    // no server set, it says so once, of every count file the run wrote.
    void uploadOnceAfterTheLastHandheld() {
        Desk d("V");
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        d.plug("R2", {{"4001", "C3", 3, "09:00:00", "O"}});
        const CliRun run = d.cli({"dump", "--all", "--yes"});
        QCOMPARE(run.exitCode, 5); // dumped, but the files were not sent
        const QString told = fr("Up_PasDeServeur", {"3"});
        QVERIFY2(run.err.contains(told), qPrintable(run.err));
        QCOMPARE(run.err.count(fr("Up_PasDeServeur", {"%1"}).section("%1", 0, 0)), 1);
    }

    // With several handhelds a dump must be told which: nothing is pulled, the serials are
    // listed, exit 1.
    void aHandheldMustBeChosen_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("told");
        QTest::newRow("no choice") << QStringList{"dump", "--yes"} << fr("Cli_PlusieursPortables");
        QTest::newRow("a serial not plugged in")
            << QStringList{"dump", "--serial", "R9", "--yes"} << fr("Portable_Absent", {"R9"});
    }
    void aHandheldMustBeChosen() {
        QFETCH(QStringList, args);
        QFETCH(QString, told);
        Desk d;
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}});
        d.plug("R2", {{"3002", "C2", 2, "08:00:00", "O"}});
        const CliRun run = d.cli(args);
        QCOMPARE(run.exitCode, 1);
        const QString ready = fr("Portable_Pret");
        QVERIFY2(run.err.contains(told) &&
                     run.err.contains(fr("Portable_Ligne", {"R1 (TC21)", ready})) &&
                     run.err.contains(fr("Portable_Ligne", {"R2 (TC21)", ready})),
                 qPrintable(run.err));
        QVERIFY(!d.pulledFrom("R1") && !d.pulledFrom("R2"));
        QVERIFY(!QFile::exists(d.count + "Stk3001.txt"));
    }

    // Killed anywhere in the second handheld's dump, then run again: nothing lost or doubled
    // on either, count files and sector rows those of one clean run.
    void killedDuringTheSecondHandheld_data() {
        QTest::addColumn<QByteArray>("crashAt");
        for (const char *point : {"file:1#2", "sectors#2", "before-push#2", "after-push#2"})
            QTest::newRow(point) << QByteArray(point);
    }
    void killedDuringTheSecondHandheld() {
        QFETCH(QByteArray, crashAt);
        const QList<Row> first{{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:10:00", "O"}};
        const QList<Row> second{{"4001", "C3", 3, "09:00:00", "O"}, {"3001", "C4", 4, "09:10:00", "O"}};
        Desk clean;
        Desk::dumpedCleanly(clean, {{"R1", first}, {"R2", second}});

        Desk d;
        d.plug("R1", first);
        d.plug("R2", second);
        QCOMPARE(d.cli({"dump", "--all", "--yes"}, crashAt).exitCode, -1); // killed
        // R1 was dumped whole before R2 began.
        QVERIFY(d.onHandheld("R1").isEmpty());
        const CliRun again = d.cli({"dump", "--all", "--yes"});
        QVERIFY2(again.exitCode == 0 || (again.exitCode == 4 && crashAt == "after-push#2"),
                 qPrintable(again.err));
        QVERIFY(d.onHandheld("R1").isEmpty() && d.onHandheld("R2").isEmpty());
        d.sameAs(clean);
    }

    // A handheld unplugged after the handhelds were listed: the others are dumped, it is
    // named as gone and keeps every line, and is dumped once plugged back.
    void unpluggedBetweenListingAndDumping() {
        Desk d;
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}});
        d.plug("R2", {{"4001", "C2", 2, "09:00:00", "O"}});
        const QString fifo = d.adb.holdNextPush("R1");
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "fr_FR.UTF-8");
        cli.setProcessEnvironment(env);
        cli.start(KORVELLO_BIN_DIR "/korvello-cli", {"--home", d.home, "dump", "--all", "--yes"});
        const int held = openHeldPush(fifo); // R1 is being updated: both were listed
        QVERIFY(held >= 0);
        d.adb.unplug("R2");
        QCOMPARE(::write(held, "go\n", 3), ssize_t(3));
        ::close(held);
        QVERIFY(cli.waitForFinished(120000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(err.contains(fr("Cli_PortableEchec", {"R2 (TC21)", fr("Dump_PortableParti")})),
                 qPrintable(err));
        QCOMPARE(readFile(d.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QVERIFY(!QFile::exists(d.count + "Stk4001.txt"));
        QVERIFY(d.onHandheld("R1").isEmpty());
        QCOMPARE(d.onHandheld("R2"), QStringList{"4001,C2,2"});

        d.adb.plug("R2", "device", "TC21");
        QCOMPARE(d.cli({"dump", "--serial", "R2", "--yes"}).exitCode, 0);
        QCOMPARE(readFile(d.count + "Stk4001.txt"), QByteArray("4001,C2,00002\r\n"));
        QVERIFY(d.onHandheld("R2").isEmpty());
    }

    // A handheld not authorised among ready ones: the ready ones are dumped, it is named as
    // not authorised (its lines not collected: exit 1) and never copied from.
    void unauthorisedAmongReadyOnes() {
        Desk d;
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}});
        d.adb.plug("R2", "unauthorized");
        d.plug("R3", {{"4001", "C3", 3, "09:00:00", "O"}});
        const CliRun run = d.cli({"dump", "--all", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(fr("Cli_PortableEchec", {"R2", fr("Dump_NonAutorise")})),
                 qPrintable(run.err));
        QCOMPARE(d.files(d.count), (QStringList{"Stk3001.txt", "Stk4001.txt"}));
        QVERIFY(d.onHandheld("R1").isEmpty() && d.onHandheld("R3").isEmpty());
        QVERIFY(!d.pulledFrom("R2"));
    }

    // Two people counted one shelf: the second handheld's dump asks the already-dumped
    // question, naming itself; Yes appends its lines, No leaves it untouched.
    void sameZoneOnTwoHandhelds_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("countFile");
        QTest::newRow("added") << QByteArray("o\n") << 0
                               << QByteArray("3001,C1,00001\r\n3001,C2,00005\r\n");
        QTest::newRow("cancelled") << QByteArray("n\n") << 3 << QByteArray("3001,C1,00001\r\n");
    }
    void sameZoneOnTwoHandhelds() {
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, countFile);
        Desk d;
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}});
        d.plug("R2", {{"3001", "C2", 5, "08:05:00", "O"}});
        CliOnTerminal terminal({"--home", d.home, "dump", "--all"});
        QVERIFY(terminal.waitForOutput("/N]"));
        terminal.type(answer);
        const CliRun run = terminal.finish();
        QCOMPARE(run.exitCode, exitCode);
        const qsizetype asked = run.out.indexOf(fr("FVidage_DejaSaisie"));
        const qsizetype heading = run.out.indexOf(fr("Dump_PortableEntete", {"R2 (TC21)"}));
        QVERIFY2(heading >= 0 && asked > heading, qPrintable(run.out));
        QCOMPARE(run.out.count(fr("FVidage_DejaSaisie")), 1); // asked for the second only
        QCOMPARE(readFile(d.count + "Stk3001.txt"), countFile);
        QCOMPARE(readFile(d.save + "Stk3001.txt"), countFile);
        QVERIFY(d.onHandheld("R1").isEmpty());
        QCOMPARE(d.onHandheld("R2").isEmpty(), exitCode == 0);
    }

    // A dump left unsettled (killed during the update, its handheld taken away) waits for
    // its own handheld only: another is dumped meanwhile, one that would append to a count
    // file the unsettled dump may cut back is refused, uploads wait. Plugged back, the first
    // is settled (undone: its handheld kept the lines) and dumped again, and the sector rows
    // of the dump made meanwhile survive the undoing.
    void unsettledDumpWaitsForItsOwnHandhelds() {
        const QList<Row> one{{"3001", "C1", 1, "08:00:00", "O"}};
        const QList<Row> two{{"4001", "C2", 2, "09:00:00", "O"}};
        const QList<Row> three{{"3001", "C3", 3, "10:00:00", "O"}};
        Desk clean;
        Desk::dumpedCleanly(clean, {{"R1", one}, {"R2", two}, {"R3", three}});

        Desk d;
        d.plug("R1", one);
        d.plug("R2", two);
        d.plug("R3", three);
        QCOMPARE(d.cli({"dump", "--serial", "R1", "--yes"}, "before-push").exitCode, -1);
        d.adb.unplug("R1");

        CliRun run = d.cli({"dump", "--serial", "R2", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readFile(d.count + "Stk4001.txt"), QByteArray("4001,C2,00002\r\n"));
        run = d.cli({"dump", "--serial", "R3", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(fr("Dump_FichierAttendu", {"Stk3001.txt", "R1"})),
                 qPrintable(run.err));
        QCOMPARE(d.onHandheld("R3"), QStringList{"3001,C3,3"});
        QCOMPARE(readFile(d.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        run = d.cli({"upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(fr("Dump_Inacheve")), qPrintable(run.err));

        d.adb.plug("R1", "device", "TC21");
        run = d.cli({"dump", "--all", "--yes"});
        QCOMPARE(run.exitCode, 0);
        for (const char *serial : {"R1", "R2", "R3"})
            QVERIFY(d.onHandheld(serial).isEmpty());
        d.sameAs(clean);
        const QString log = QString::fromLatin1(readFile(d.dir.filePath("Korvello.log")));
        QVERIFY2(log.contains(fr("Dump_RepriseAnnulee") + " " + fr("Dump_PortableNomme", {"R1"})),
                 qPrintable(log));
    }

    // Two dumps left unsettled at once, their handhelds taken away, settled in either order
    // as each comes back: each undone and dumped again, the sector rows those of one clean
    // run (neither undoing brings back or loses the other's rows).
    void twoUnsettledDumpsSettledInEitherOrder_data() {
        QTest::addColumn<QString>("firstBack");
        QTest::newRow("the first dumped comes back first") << "R1";
        QTest::newRow("the last dumped comes back first") << "R2";
    }
    void twoUnsettledDumpsSettledInEitherOrder() {
        QFETCH(QString, firstBack);
        const QList<Row> one{{"3001", "C1", 1, "08:00:00", "O"}, {"3004", "C2", 2, "08:10:00", "O"}};
        const QList<Row> two{{"4002", "C3", 3, "09:00:00", "O"}};
        Desk clean;
        Desk::dumpedCleanly(clean, {{"R1", one}, {"R2", two}});

        Desk d;
        d.plug("R1", one);
        d.plug("R2", two);
        for (const QString &serial : {QString("R1"), QString("R2")}) {
            QCOMPARE(d.cli({"dump", "--serial", serial, "--yes"}, "before-push").exitCode, -1);
            d.adb.unplug(serial);
        }
        const QString lastBack = firstBack == "R1" ? "R2" : "R1";
        for (const QString &serial : {firstBack, lastBack}) {
            d.adb.plug(serial, "device", "TC21");
            QCOMPARE(d.cli({"dump", "--serial", serial, "--yes"}).exitCode, 0);
        }
        QVERIFY(d.onHandheld("R1").isEmpty() && d.onHandheld("R2").isEmpty());
        d.sameAs(clean);
    }

    // Sector edits made in the settings window while a dump is unsettled survive its undoing:
    // it takes back what it changed itself (quantities, a range it grew, a sector it created,
    // zone rows it made), not the rows as they were before it.
    void sectorEditKeptThroughAnUndoneDump() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        // 3250 grows sector 3 (1 to 200), 8005 creates sector 8.
        const QList<Row> rows{{"3001", "C1", 1, "08:00:00", "O"},
                              {"3250", "C2", 2, "08:10:00", "O"},
                              {"8005", "C3", 5, "08:20:00", "O"}};
        Desk clean;
        Desk::dumpedCleanly(clean, {{"R1", rows}});
        editSectors(clean.home);

        Desk d;
        d.plug("R1", rows);
        QCOMPARE(d.cli({"dump", "--serial", "R1", "--yes"}, "before-push").exitCode, -1);
        d.adb.unplug("R1");
        editSectors(d.home);
        d.adb.plug("R1", "device", "TC21");
        QCOMPARE(d.cli({"dump", "--serial", "R1", "--yes"}).exitCode, 0);
        QVERIFY(d.onHandheld("R1").isEmpty());
        d.sameAs(clean);
        const QStringList tables = sectorTables(d.home);
        QCOMPARE(tables, sectorTables(clean.home));
        const QString sectors = tables.filter(QRegularExpression("^\\d\\|")).join('\n');
        for (const char *row : {"3|1|250|Rayon B|2/250|0,8%|3|3001 --> 3250",
                                "4|1|3|Rayon|0/3|0,00%|0|4001 --> 4003",
                                "8|1|5|Reserve|1/5|20%|5|8001 --> 8005"})
            QVERIFY2(tables.contains(row), qPrintable(sectors));
    }

    // A dump left by a version that journaled one dump at a time, in the journals' folder
    // itself, is still settled.
    void journalOfOneDumpAtATimeIsSettled() {
        Desk d;
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}});
        QCOMPARE(d.cli({"dump", "--yes"}, "before-push").exitCode, -1);
        const QString root = d.dir.filePath("DumpJournal/");
        for (const char *name : {"journal.json", "dumped.s3db"})
            QVERIFY(QFile::rename(root + "R1/" + name, root + name));
        QVERIFY(QDir(root + "R1").removeRecursively());
        QCOMPARE(d.cli({"dump", "--yes"}).exitCode, 0);
        QCOMPARE(readFile(d.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QVERIFY(d.onHandheld("R1").isEmpty());
        QVERIFY(!QFile::exists(root));
    }

    // The dump window with two handhelds lists them (serial, model, zones, lines); "Vidage"
    // dumps the one chosen, "Vider tous les portables" the others in turn.
    void dumpWindowListsAndDumpsEach() {
        Desk d;
        d.plug("R1", {{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        d.plug("R2", {{"4001", "C3", 3, "09:00:00", "O"}});
        AppContext context(d.home);
        context.setLanguage("FR");
        context.toolsPrefix = d.adb.prefix();
        context.handheldState = HandheldState::Connected;
        context.readyHandhelds = 2;
        DataModule data;
        DumpWindow window(context, data);
        window.toolsPrefix = d.adb.prefix();
        window.show();
        auto *list = window.findChild<QTableWidget *>("DBGridListe");
        QVERIFY(list);
        QTRY_COMPARE(list->rowCount(), 2);
        QVERIFY(window.listsHandhelds());
        QCOMPARE(list->horizontalHeaderItem(0)->text(), fr("FVidage_Portable"));
        const auto row = [&](int r) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->item(r, c)->text();
            return cells;
        };
        QCOMPARE(row(0), (QStringList{"R1", "TC21", "2", "2"}));
        QCOMPARE(row(1), (QStringList{"R2", "TC21", "1", "1"}));

        // Every report is answered as it comes, and kept.
        QStringList reports;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                reports << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(20);
        list->selectRow(1);
        window.dumpHandheld();
        QCOMPARE(d.files(d.count), QStringList{"Stk4001.txt"});
        QVERIFY(d.onHandheld("R2").isEmpty());
        QCOMPARE(d.onHandheld("R1").size(), 2);
        QVERIFY2(reports.value(0).startsWith(fr("Dump_PortableEntete", {"R2 (TC21)"})),
                 qPrintable(reports.join('|')));
        QCOMPARE(row(1), (QStringList{"R2", "TC21", "0", "0"}));

        window.findChild<QPushButton *>("ButtonTout")->click();
        QCOMPARE(d.files(d.count), (QStringList{"Stk3001.txt", "Stk3002.txt", "Stk4001.txt"}));
        QVERIFY(d.onHandheld("R1").isEmpty());
        QVERIFY2(reports.size() >= 2 && reports.at(1).contains("Stk3002.txt"),
                 qPrintable(reports.join('|')));
        QCOMPARE(row(0), (QStringList{"R1", "TC21", "0", "0"}));
        window.leave();
    }
};

QTEST_MAIN(TestHandheldDumps)
#include "tst_handhelddumps.moc"
