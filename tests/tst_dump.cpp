/*
 * Drives the dump of a handheld's counts. Dump::activate pulls the count database through an adb
 * test double and reads its zones. Dump::run then writes one count file and one save copy per
 * zone, records numeric zones in LISTESECT and DETSECT, and pushes back the database without the
 * dumped lines. Bench builds a fresh workstation for each slot, and many slots run korvello-cli on
 * it, checking exit codes and standard error. The slots cover both naming modes, refusals before
 * any write, undo after failed writes, pulls or pushes, recovery after kills and signals, the
 * lock, planted links and forged journals.
 */
#include "core/countfiles/dumpjournal.h"
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/dump/dump.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/operationlock.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "core/sectors/sectorbook.h"
#include "core/sectors/sectordatabase.h"
#include "support/adbdouble.h"
#include "support/cli.h"
#include "support/handhelddatabase.h"
#include "support/scriptedinteraction.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "support/files.h"

#include <cerrno>
#include <cstring>

using Answer = UserInteraction::Answer;
using End = Dump::Outcome::End;

namespace {

// A workstation with a handheld (test double) plugged in.
struct Bench {
    // Root of the workstation. The program folder, the tools folder and the count and save folders
    // all live in it and vanish with the Bench.
    QTemporaryDir dir;
    // The double keeps its tools under "tools". Its prefix is written as ADB in the configuration
    // and set as the context's toolsPrefix.
    AdbDouble adb{dir.filePath("tools")};
    AppContext context{dir.path()};
    // The final separator is kept so that count + name is a file path.
    // foldersWithoutFinalSeparator covers a configuration without it.
    QString count = dir.filePath("Count") + "/";
    // The save folder lies inside the count folder, so mkpath(save) creates both.
    QString save = dir.filePath("Count/Save") + "/";
    DataModule data;
    ScriptedInteraction ui;
    // Times the watch hook fired; the slots expect 0 or 1.
    int watchOn = 0;
    // Times the automatic upload was started; only TRANSAUTO=V should raise it.
    int uploads = 0;

    // Leaves one handheld connected, holding a count database built from rows. Writes a
    // configuration with the double's prefix, both folders and TRANSAUTO=T, with conf appended at
    // its end. Marks the context as having one connected, ready handheld, so activate gets past
    // its device checks.
    explicit Bench(const QList<Row> &rows, const QByteArray &conf = {}) {
        adb.connectOne();
        adb.putFile(Bridge::kCountDatabase, countDatabase(dir.path(), rows));
        QDir().mkpath(save);
        writeFile(context.configPath(),
                  "[CONF]\nADB=" + adb.prefix().toUtf8() + "\nEDITCHEMIN=" + count.toUtf8() +
                      "\nEDITCHEMINSECU=" + save.toUtf8() + "\nTRANSAUTO=T\n" + conf);
        context.toolsPrefix = adb.prefix();
        context.setLanguage("FR");
        context.handheldState = HandheldState::Connected;
        context.readyHandhelds = 1;
    }
    // Puts the mode file on the handheld with a CRLF ending. Slots that never call this get the
    // numeric mode's Stk<zone>.txt names.
    void setMode(const QString &mode) {
        adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", mode.toUtf8() + "\r\n");
    }
    // Uses the context's toolsPrefix, which the constructor set to the double's prefix.
    Dump::Activation activate() { return Dump::activate(context, data, ui, context.toolsPrefix); }
    // Fresh hooks on each call count watch starts and upload starts on the Bench's counters.
    Dump::Outcome run() {
        Dump::Hooks hooks;
        hooks.watchOn = [this] { ++watchOn; };
        hooks.startUpload = [this] { ++uploads; };
        return Dump::run(context, data, ui, context.toolsPrefix, hooks);
    }
    // The activation's state is dropped; slots that need it call activate() and run() separately.
    Dump::Outcome activateAndRun() {
        activate();
        return run();
    }
    // Hidden files are listed too, sorted by name, so an empty result also rules out hidden
    // leftovers.
    QStringList files(const QString &folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The zones still on the handheld, with their quantities.
    QList<CountDatabase::ZoneQuantity> onHandheld() {
        // The earlier copy is removed first, so the summary always reads what the double holds
        // now, with every line grouped by zone.
        const QString path = dir.filePath("check.s3db");
        QFile::remove(path);
        writeFile(path, adb.file(Bridge::kCountDatabase));
        DataModule check;
        check.openSqlite(path);
        return CountDatabase::zoneSummary(check.sqlite(), CountDatabase::Lines::All);
    }
    // Opens the sector database through data when needed and runs the statement there. A failing
    // statement aborts the whole test run with qFatal. Each row comes back as its trimmed fields
    // joined by "|", e.g. "3200|6|3|200|1|A".
    QStringList sql(const QString &statement) {
        SectorDatabase::ensureOpen(data, context);
        QSqlQuery q = data.sectorQuery();
        if (!q.exec(statement))
            qFatal("%s", qPrintable(statement));
        QStringList rows;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString().trimmed();
            rows << fields.join('|');
        }
        return rows;
    }
    QString sector(int s) {
        const QStringList rows =
            sql(QString("SELECT SECTEUR, MINIMUM, MAXIMUM, NOM, ZONE, POURCENTAGE, "
                        "VOLUMES, ZONES FROM LISTESECT WHERE SECTEUR = %1")
                    .arg(s));
        // value(0) gives an empty string when the sector has no row.
        return rows.value(0);
    }
    QString detail(const QString &zone) {
        // Fields in order: zone, quantity, sector, counter, number of files, state.
        return sql(QString(
                       "SELECT ZONE, QUANTITE, SECTEUR, COMPTEUR, NB_FICHIER, ETAT FROM DETSECT "
                       "WHERE ZONE = '%1'")
                       .arg(zone))
            .value(0);
    }
};

QString lookup(const char *key) {
    return Translation::lookup(key, "FR");
}
// Date part used in free-text file names and in notices.
QString today() {
    return QDate::currentDate().toString("yyyyMMdd");
}

// Runs statements on the handheld's count database as it lies in the double's storage.
void onTheHandheld(AdbDouble &adb, const QStringList &statements) {
    {
        // The inner block ends db before removeDatabase, because Qt warns, and keeps the
        // connection, while a QSqlDatabase object for it still exists.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "handheld-edit");
        db.setDatabaseName(adb.storagePath(Bridge::kCountDatabase));
        if (!db.open())
            qFatal("cannot open the handheld's database");
        // Each statement runs in its own query. qFatal stops everything on a failure, so no slot
        // runs against a database its setup did not change.
        for (const QString &statement : statements) {
            QSqlQuery q(db);
            if (!q.exec(statement))
                qFatal("%s", qPrintable(statement));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("handheld-edit");
}

// korvello-cli with the test's locale, killed at a crash point when one is given.
CliRun runDumpCli(const QString &home, const QByteArray &crashAt = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL gives the CLI the same French number formats as this process.
    env.insert("LC_ALL", "fr_FR.UTF-8");
    // The crash variable is set only when a point is given, so a plain run is never killed.
    if (!crashAt.isEmpty())
        env.insert("KORVELLO_TEST_CRASH_AT", QString::fromLatin1(crashAt));
    // --yes answers the dump's questions, so no terminal is needed.
    return runCli({"--home", home, "dump", "--yes"}, env);
}

} // namespace

// Each slot builds its own Bench, so workstations never share folders or databases. The process's
// current folder stays the work folder throughout.
class TestDump : public QObject {
    Q_OBJECT

    QString m_startDir;
    QTemporaryDir m_work;

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        // French default locale: percentages read "0,5%", with a decimal comma.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        // Kept so cleanupTestCase can restore the starting folder.
        m_startDir = QDir::currentPath();
        QDir::setCurrent(m_work.path()); // the sector database's trace file goes here
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    // Zone 3200 with quantities 4 and 2 gives one numeric file, each quantity padded to five
    // digits. Sector 3 is deleted first, so the dump builds it anew from this zone alone: minimum
    // 1, maximum 200, 1/200 = 0,5%, volume 4 + 2 = 6, and one DETSECT row for every counter from 1
    // to 200. Only zone 3200 has quantity 6 and one file.
    void workedExample() {
        Bench b({{"3200", "9782070360024", 4, "10:00:00", "O"},
                 {"3200", "9782253004226", 2, "10:01:00", "O"}});
        // Sector 3's rows are deleted from both tables and committed, so the dump's own connection
        // sees no row for it.
        b.sql("DELETE FROM DETSECT WHERE SECTEUR = 3");
        b.sql("DELETE FROM LISTESECT WHERE SECTEUR = 3");
        b.data.sectorDatabase().commit();
        const Dump::Outcome outcome = b.activateAndRun();
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(outcome.written, QStringList{"Stk3200.txt"});
        const QByteArray expected = "3200,9782070360024,00004\r\n3200,9782253004226,00002\r\n";
        QCOMPARE(readFile(b.count + "Stk3200.txt"), expected);
        QCOMPARE(readFile(b.save + "Stk3200.txt"), expected);
        // Fields: sector, minimum, maximum, name, a count over MAXIMUM − MINIMUM + 1 (here 1/200),
        // that ratio as a percentage, volume, and the range text.
        QCOMPARE(b.sector(3), QString("3|1|200|Secteur3|1/200|0,5%|6|3001 --> 3200"));
        QCOMPARE(b.detail("3200"), QString("3200|6|3|200|1|A"));
        QCOMPARE(b.detail("3001"), QString("3001|0|3|1|0|A"));
        QCOMPARE(b.detail("3199"), QString("3199|0|3|199|0|A"));
        QCOMPARE(b.sql("SELECT COUNT(*) FROM DETSECT WHERE SECTEUR = 3"), QStringList{"200"});
        // The report is a header, then "\r\r", then one "- name" entry per file.
        QCOMPARE(b.ui.notices,
                 QStringList{"* " + lookup("FVidage_Transok") + " :\r\r- Stk3200.txt"});
        QVERIFY(b.onHandheld().isEmpty()); // dumped lines deleted on the handheld
        QVERIFY(!QFile::exists(b.count + "Temp"));
        QCOMPARE(b.files(b.count), QStringList{"Stk3200.txt"});
        // Bench's configuration has TRANSAUTO=T, so no automatic upload starts.
        QCOMPARE(b.uploads, 0);
    }

    // The window program holds the sector database open while korvello-cli dumps: the dump
    // records its zones, and the window's connection sees them.
    void commandLineDumpWhileTheWindowHoldsTheSectorDatabase() {
        Bench b({{"3001", "9782070360024", 4, "10:00:00", "O"}});
        // This first query opens the sector database through b.data, and that connection stays
        // open while the CLI process dumps.
        QCOMPARE(b.detail("3001"), QString("3001|0|3|200|0|A")); // opened, and held
        const CliRun run = runDumpCli(b.dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,9782070360024,00004\r\n"));
        // A new query on the same connection must see the CLI's commit: quantity 4 and one file.
        QSqlQuery held = b.data.sectorQuery();
        QVERIFY(held.exec("SELECT QUANTITE, NB_FICHIER FROM DETSECT WHERE ZONE = '3001'"));
        QVERIFY(held.next());
        QCOMPARE(held.value(0).toInt(), 4);
        QCOMPARE(held.value(1).toInt(), 1);
    }

    void sectorBookkeeping_data() {
        QTest::addColumn<QStringList>("zones");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("sector");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("details");
        // Worked numbers, with the denominator MAXIMUM − MINIMUM + 1. Zones 4005 and 4010 give
        // 1..10 and 2/10 = 20%. Zone 8000 gives 0..0 and 1/1. Zone 7000 widens the range to
        // 0..801, giving 3/802 ≈ 0,37%. Zone 3204 raises the maximum to 204 (2/204 ≈ 0,98%) and
        // fills the gap rows 3201 to 3203.
        QTest::newRow("two zones of a new sector")
            << QStringList{"4005", "4010"} << "" << 4 << "4|1|10|Secteur4|2/10|20%|3|4001 --> 4005"
            << QStringList{"4001|0|4|1|0|A", "4005|1|4|5|1|A", "4006|0|4|6|0|A", "4009|0|4|9|0|A",
                           "4010|2|4|10|1|A"};
        QTest::newRow("zone 000 of a new sector")
            << QStringList{"8000"} << "" << 8 << "8|0|0|Secteur8|1/1|100%|1|8000 --> 8000"
            << QStringList{"8000|1|8|0|1|A"};
        QTest::newRow("zone 000 widens an existing range")
            << QStringList{"7000"} << "" << 7 << "7|0|801|Secteur7|3/802|0,37%|17|7001 --> 7801"
            << QStringList{"7000|1|7|0|1|A"};
        QTest::newRow("zone above the maximum")
            << QStringList{"3204"} << "" << 3 << "3|1|204|Secteur3|2/204|0,98%|7|3001 --> 3200"
            << QStringList{"3201|0|3|201|0|A", "3203|0|3|203|0|A", "3204|1|3|204|1|A"};
        // Zone 9002 lies below the minimum of 5. It gets its DETSECT row, but the range stays
        // 5..6, giving 1/2 = 50%.
        QTest::newRow("zone below the minimum")
            << QStringList{"9002"}
            << "INSERT INTO LISTESECT VALUES (9, 5, 6, 'Rayon', '0/2', '0%', 0, '9005 --> 9006')"
            << 9 << "9|5|6|Rayon|1/2|50%|1|9005 --> 9006" << QStringList{"9002|1|9|2|1|A"};
        // With the maximum lowered to 100, zone 3150 raises it to 150 (2/150 ≈ 1,33%). The
        // existing row 3149 keeps its counter of 200 and is not rewritten.
        QTest::newRow("gap rows that exist are kept")
            << QStringList{"3150"} << "UPDATE LISTESECT SET MAXIMUM = 100 WHERE SECTEUR = 3" << 3
            << "3|1|150|Secteur3|2/150|1,33%|7|3001 --> 3200"
            << QStringList{"3149|0|3|200|0|A", "3150|1|3|150|1|A"};
        // Lines of +3 and −3 sum to zero. No count file is written, yet DETSECT shows one file for
        // zone 6001.
        QTest::newRow("zero-sum zone counts as dumped")
            << QStringList{"6001"} << "" << 6 << "6|0|1|Secteur6|2/2|100%|4|6000 --> 6000"
            << QStringList{"6001|0|6|1|1|A"};
    }
    void sectorBookkeeping() {
        QFETCH(QStringList, zones);
        QFETCH(QString, setup);
        QFETCH(int, sector);
        QFETCH(QString, row);
        QFETCH(QStringList, details);
        QList<Row> rows;
        // Quantities rise 1, 2, … in the order of the zones: 4005 gets 1 and 4010 gets 2, matching
        // the expected detail rows.
        int quantity = 1;
        for (const QString &zone : zones) {
            // Only zone 6001 gets a pair of lines that sum to zero.
            const bool zero = zone == "6001";
            rows << Row{zone, "9782070360024", zero ? 3 : quantity, "09:00:00", "O"};
            if (zero)
                rows << Row{zone, "9782070360024", -3, "09:01:00", "O"};
            ++quantity;
        }
        Bench b(rows);
        if (!setup.isEmpty()) {
            b.sql(setup);
            b.data.sectorDatabase().commit();
        }
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(b.sector(sector), row);
        for (const QString &detail : details)
            QCOMPARE(b.detail(detail.left(4)), detail);
        // Zero-sum case: no file, and a report with its header but nothing listed.
        if (zones == QStringList{"6001"}) {
            QVERIFY(!QFile::exists(b.count + "Stk6001.txt"));
            QCOMPARE(b.ui.notices, QStringList{"* " + lookup("FVidage_Transok") + " :\r"});
        }
    }

    // Quantities are at least five digits wide, with the sign before the zeros: 42 gives "00042",
    // -5 gives "-00005", 0 gives "00000". 123456 and -123456 are written in full.
    void numericLineFormat() {
        Bench b({{"1025", "A1", 42, "", "O"},
                 {"1025", "A2", 123456, "", "O"},
                 {"1025", "A3", -5, "", "O"},
                 {"1025", "A4", 0, "", "O"},
                 {"1025", "A5", -123456, "", "O"}});
        b.activateAndRun();
        QCOMPARE(readFile(b.count + "Stk1025.txt"),
                 QByteArray("1025,A1,00042\r\n1025,A2,123456\r\n1025,A3,-00005\r\n"
                            "1025,A4,00000\r\n1025,A5,-123456\r\n"));
    }

    // SQLite keeps whatever type a value came with: every line reaches its count file as text,
    // in the table's order, the zones' lines mixed in the table or not.
    void linesStoredAnyWay_data() {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QByteArray>("stk3001");
        QTest::addColumn<QByteArray>("stk3002");
        // The three arguments are pasted as given: quoted values are stored as text, unquoted ones
        // as numbers.
        const QString insert =
            "INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) VALUES (%1, %2, %3, '', 'O')";
        QTest::newRow("zones mixed in the table")
            << QStringList{insert.arg("'3001'", "'A'", "1"), insert.arg("'3002'", "'B'", "2"),
                           insert.arg("'3001'", "'C'", "3"), insert.arg("'3002'", "'D'", "4")}
            << QByteArray("3001,A,00001\r\n3001,C,00003\r\n")
            << QByteArray("3002,B,00002\r\n3002,D,00004\r\n");
        // Codes are written in Windows-1252: "é" becomes the byte E9 and "€" the byte 80.
        QTest::newRow("codes beyond ASCII, in Windows-1252")
            << QStringList{insert.arg("'3001'", "'Café'", "1"), insert.arg("'3002'", "'€5'", "2")}
            << QByteArray("3001,Caf\xE9,00001\r\n")
            << QByteArray("3002,\x80"
                          "5,00002\r\n");
        // Zone 3001 and code 12345 stored as numbers, and quantity '7' stored as text, all come
        // out as text. The real quantity 3.0 is written as "00003".
        QTest::newRow("numbers stored as text, texts stored as numbers")
            << QStringList{insert.arg("3001", "12345", "'7'"), insert.arg("3002", "'B'", "3.0"),
                           insert.arg("3002", "0", "-2")}
            << QByteArray("3001,12345,00007\r\n")
            << QByteArray("3002,B,00003\r\n3002,0,-00002\r\n");
    }
    void linesStoredAnyWay() {
        QFETCH(QStringList, statements);
        QFETCH(QByteArray, stk3001);
        QFETCH(QByteArray, stk3002);
        // An empty count database; every line comes from the statements, run directly on the
        // double's storage.
        Bench b({});
        onTheHandheld(b.adb, statements);
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(readFile(b.count + "Stk3001.txt"), stk3001);
        QCOMPARE(readFile(b.count + "Stk3002.txt"), stk3002);
        // The save copy must hold the same bytes as the count file.
        QCOMPARE(readFile(b.save + "Stk3002.txt"), stk3002);
        QVERIFY(b.onHandheld().isEmpty());
    }

    void alreadyDumped_data() {
        // earlier names a save file that marks zone 3002 as dumped before. Every row expects
        // exactly one question, so in numeric mode a name that merely contains "3002" is enough to
        // ask. Free-text names are the zone, its padded quantity, "_" and a timestamp.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<int>("answer");
        QTest::newRow("numeric, yes") << "Numérique"
                                      << "Stk3002.txt" << int(Answer::Yes);
        QTest::newRow("numeric, cancel") << "Numérique"
                                         << "Stk3002.txt" << int(Answer::Cancel);
        QTest::newRow("numeric, name merely holding the zone")
            << "Numérique"
            << "A3002_x.txt" << int(Answer::Cancel);
        QTest::newRow("alphanumeric, yes") << "Alpha"
                                           << "300200005_202301011000.txt" << int(Answer::Yes);
        QTest::newRow("alphanumeric, cancel")
            << "Alpha"
            << "300200005_202301011000.txt" << int(Answer::Cancel);
    }
    void alreadyDumped() {
        QFETCH(QString, mode);
        QFETCH(QString, earlier);
        QFETCH(int, answer);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        b.setMode(mode);
        writeFile(b.save + earlier, "earlier\r\n");
        // Snapshot of the handheld's database, compared after a cancel.
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        // One scripted answer, for the one question.
        b.ui.answers = {Answer(answer)};
        const Dump::Outcome outcome = b.activateAndRun();
        QCOMPARE(b.ui.questions.size(), 1);
        // The language file's text loses its trailing blank when read; the question keeps it.
        QVERIFY2(b.ui.questions.first().startsWith(lookup("FVidage_zone") + " \"3002\" "),
                 qPrintable(b.ui.questions.first()));
        // On a cancel, the watch hook fires once in either mode. On a completed dump, only the
        // free-text mode fires it.
        QCOMPARE(b.watchOn, outcome.end == End::Cancelled ? 1 : (mode == "Alpha" ? 1 : 0));
        if (Answer(answer) == Answer::Cancel) {
            QCOMPARE(outcome.end, End::Cancelled);
            QCOMPARE(b.adb.file(Bridge::kCountDatabase), before); // nothing pushed
            // Questions come before any file: the handheld keeps the lines, no file has them.
            QVERIFY(outcome.written.isEmpty());
            QVERIFY(b.files(b.count).isEmpty());
            QCOMPARE(b.files(b.save), QStringList{earlier});
            QVERIFY(!QFile::exists(b.count + "Temp"));
            QVERIFY(b.ui.notices.isEmpty());
        } else {
            QCOMPARE(outcome.end, End::Completed);
            // Both zones are written: 3001 without a question, and 3002 after Yes.
            QCOMPARE(outcome.written.size(), 2);
            QVERIFY(b.onHandheld().isEmpty());
        }
    }

    void validatedOnly_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("numeric") << "Numérique";
        QTest::newRow("alphanumeric") << "Alpha";
    }
    void validatedOnly() {
        QFETCH(QString, mode);
        // With VIDAGE=V, only lines marked "O" are dumped. C3 ("N") keeps part of zone 3002 on the
        // handheld, and zones 3003 and 3004 have no "O" line at all.
        Bench b({{"3001", "C1", 1, "08:00:00", "O"},
                 {"3002", "C2", 2, "08:30:00", "O"},
                 {"3002", "C3", 3, "08:40:00", "N"},
                 {"3003", "C4", 4, "09:00:00", "N"},
                 {"3004", "C5", 5, "09:00:00", "X"}},
                "VIDAGE=V\n");
        b.setMode(mode);
        const Dump::Outcome outcome = b.activateAndRun();
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(outcome.written.size(), 2); // 3001 and 3002, with their validated lines
        // Only validated lines left the handheld.
        QCOMPARE(b.onHandheld(),
                 (QList<CountDatabase::ZoneQuantity>{{"3002", 3}, {"3003", 4}, {"3004", 5}}));
        // The report lists the zones that kept lines, 3002 and 3003, but not 3004, whose only line
        // is marked "X".
        const QString notice = b.ui.notices.value(0);
        if (mode == "Alpha") {
            QVERIFY(notice.endsWith("* " + lookup("FVidage_Transko") + "\r\r - 3002_" + today() +
                                    ".txt\r - 3003_" + today() + ".txt"));
            // The unvalidated line stays on the handheld, so no count file may hold it yet.
            QCOMPARE(readFile(b.count + outcome.written[1]), QByteArray("3002,C2,00002\r\n"));
        } else {
            QVERIFY(notice.endsWith("* " + lookup("FVidage_Transko") +
                                    ":\r\r - Stk3002.txt\r - Stk3003.txt"));
            QCOMPARE(readFile(b.count + "Stk3002.txt"), QByteArray("3002,C2,00002\r\n"));
            // DETSECT records only the dumped quantity: 2, not 2 + 3.
            QCOMPARE(b.detail("3002").section('|', 1, 1), QString("2"));
        }
    }

    void onlyUnvalidatedZones_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("reported");
        // With no validated line at all, the numeric mode still reports and pushes, while the
        // free-text mode does neither. Both leave the line on the handheld.
        QTest::newRow("numeric reports and pushes") << "Numérique" << true;
        QTest::newRow("alphanumeric does neither") << "Alpha" << false;
    }
    void onlyUnvalidatedZones() {
        QFETCH(QString, mode);
        QFETCH(bool, reported);
        Bench b({{"3003", "C4", 4, "09:00:00", "N"}}, "VIDAGE=V\n");
        b.setMode(mode);
        // Calls made during setup are cleared, so only the dump's own calls are searched for a
        // push.
        b.adb.clearCalls();
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(b.ui.notices.size(), reported ? 1 : 0);
        bool pushed = false;
        for (const QStringList &call : b.adb.calls())
            pushed = pushed || call.value(0) == "push";
        QCOMPARE(pushed, reported);
        QCOMPARE(b.onHandheld().size(), 1);
    }

    void alphanumericNames() {
        // A free-text name joins the zone, the zone's total (at least five digits), "_", today's
        // date and a time as HHmm. A12 totals 40 + 2 = 42 and takes 1047 from its 10:47:12 line,
        // not from 11:00:00. A blank time drops the time part. -5 becomes "000-5", padded before
        // its sign, unlike numeric files. The written list is sorted by name.
        Bench b({{"A12", "C1", 40, "10:47:12", "O"},
                 {"A12", "C2", 2, "11:00:00", "O"},
                 {"Z0", "C3", 0, "07:05:00", "O"},
                 {"NEG", "C4", -5, "", "O"},
                 {"R_1", "C5", 1, "12:00:00", "O"},
                 {"L'Ami", "C6", 123456, "13:30:00", "O"}});
        b.setMode("Alpha");
        writeFile(b.save + "R_1_00001_20200101.txt", "old"); // a zone with "_" is never found again
        const Dump::Outcome outcome = b.activateAndRun();
        QCOMPARE(outcome.end, End::Completed);
        // Not even for R_1, although an earlier copy of it sits in the save folder.
        QVERIFY(b.ui.questions.isEmpty());
        const QString d = today();
        QCOMPARE(outcome.written,
                 (QStringList{"A1200042_" + d + "1047.txt", "L'Ami123456_" + d + "1330.txt",
                              "NEG000-5_" + d + ".txt", "R_100001_" + d + "1200.txt",
                              "Z000000_" + d + "0705.txt"}));
        QCOMPARE(readFile(b.count + "NEG000-5_" + d + ".txt"), QByteArray("NEG,C4,000-5\r\n"));
        QCOMPARE(readFile(b.save + "A1200042_" + d + "1047.txt"),
                 QByteArray("A12,C1,00040\r\nA12,C2,00002\r\n"));
        // One watch start for a completed free-text dump.
        QCOMPARE(b.watchOn, 1);
        QVERIFY(!QFile::exists(b.dir.path() + "/ListeSectBD.fdb")); // no sector records
    }

    void unsafeZonesStopBeforeAnything_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("zone");
        // Free-text zones become file names, so separators, backslashes, control characters and
        // characters Windows forbids are refused. In numeric mode, any non-digit is refused.
        QTest::newRow("separator") << "Alpha"
                                   << "../escape";
        QTest::newRow("backslash") << "Alpha"
                                   << "a\\b";
        QTest::newRow("control character") << "Alpha"
                                           << "a\tb";
        QTest::newRow("forbidden on Windows") << "Alpha"
                                              << "a?b";
        QTest::newRow("numeric mode, not numeric") << "Numérique"
                                                   << "3/01";
    }
    void unsafeZonesStopBeforeAnything() {
        QFETCH(QString, mode);
        QFETCH(QString, zone);
        // Zone 3001 is valid and the bad zone comes second, so the refusal must come before the
        // first file is written.
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {zone, "C2", 2, "08:30:00", "O"}});
        b.setMode(mode);
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        try {
            b.activateAndRun();
            QFAIL("the dump went on");
        } catch (const KorvelloError &error) {
            // Quoted with its control characters written out.
            QVERIFY2(error.message().contains("\"" + TextUtil::visible(zone) + "\""),
                     qPrintable(error.message()));
        }
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        // "escape" would exist in the Bench folder had "../escape" been used as a name.
        QVERIFY(!QFile::exists(b.dir.filePath("escape")));
    }

    void writeFailureLeavesTheHandheldAlone() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        // A folder stands at the count file's path, so Stk3002.txt cannot be written after
        // Stk3001.txt has been.
        QVERIFY(QDir().mkpath(b.count + "Stk3002.txt")); // no file can take this place
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        const QStringList sectors = b.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR");
        const QStringList zones = b.sql("SELECT * FROM DETSECT ORDER BY ZONE");
        // The failure surfaces as a KorvelloError; then the snapshots taken above must still
        // match.
        QVERIFY_THROWS_EXCEPTION(KorvelloError, b.activateAndRun());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        // The handheld keeps its lines, so no count file, save copy or sector row keeps them;
        // no half-written or temporary file is left.
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR"), sectors);
        QCOMPARE(b.sql("SELECT * FROM DETSECT ORDER BY ZONE"), zones);
    }

    void damagedSectorDatabaseStopsBeforeAnyFile() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // 8192 bytes of 'x' take the sector database's place.
        writeFile(b.dir.filePath("ListeSectBD.fdb"), QByteArray(8192, 'x'));
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        // Activation succeeds, so it does not depend on the sector database. The refusal comes in
        // run, before any count file.
        b.activate();
        QVERIFY_THROWS_EXCEPTION(KorvelloError, b.run());
        QVERIFY(b.files(b.count).isEmpty());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
    }

    void failedPushIsTold() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        b.activate();
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        const QStringList sectors = b.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR");
        const QStringList zones = b.sql("SELECT * FROM DETSECT ORDER BY ZONE");
        // The next push to the double fails with "remote write failed", which the error must carry
        // after the FVidage_PushKo text.
        b.adb.failNext("push");
        try {
            b.run();
            QFAIL("a refused push was taken for a dump");
        } catch (const KorvelloError &error) {
            QVERIFY2(error.message().startsWith(lookup("FVidage_PushKo")),
                     qPrintable(error.message()));
            QVERIFY(error.message().contains("remote write failed"));
        }
        QVERIFY(b.ui.notices.isEmpty()); // no report of files that are gone
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR"), sectors);
        QCOMPARE(b.sql("SELECT * FROM DETSECT ORDER BY ZONE"), zones);
        // The journal folder is gone once the dump has been undone.
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
    }

    void severalHandheldsPullNothing() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // Two devices are listed and two handhelds are ready, so the dump cannot tell which to
        // use.
        b.adb.setDevices({"R1\tdevice", "R2\tdevice"});
        b.context.readyHandhelds = 2;
        b.adb.clearCalls();
        QCOMPARE(b.activate().state, Dump::Activation::State::SeveralHandhelds);
        QCOMPARE(b.run().end, End::NothingToDo);
        // The calls were cleared before activation, so neither activate nor run may call adb at
        // all.
        QVERIFY(b.adb.calls().isEmpty());
        QCOMPARE(b.ui.notices.value(0), lookup("FVidage_Plusieurs"));
    }

    void activationStates() {
        Bench empty({});
        // An empty count table gives EmptyTable, one notice, and the two PasZone texts joined in
        // the log.
        QCOMPARE(empty.activate().state, Dump::Activation::State::EmptyTable);
        QCOMPARE(empty.ui.notices, QStringList{lookup("FVidage_Pasfichier")});
        QVERIFY(readFile(empty.context.logPath())
                    .contains((lookup("FVidage_PasZone") + lookup("FVidage_PasZone2")).toLatin1()));
        QCOMPARE(empty.run().end, End::NothingToDo);

        Bench gone({{"3001", "C1", 1, "08:00:00", "O"}});
        gone.context.handheldState = HandheldState::Disconnected;
        // The disconnected state is enough for activation to stop before any pull.
        QCOMPARE(gone.activate().state, Dump::Activation::State::NoHandheld);
        QCOMPARE(gone.run().end, End::NothingToDo);

        // The mode is read once; later activations keep it.
        Bench mode({{"3001", "C1", 1, "08:00:00", "O"}});
        mode.setMode("Alpha");
        QCOMPARE(mode.activate().state, Dump::Activation::State::Zones);
        // The first activation reads Param.txt and keeps "Alpha".
        QCOMPARE(mode.context.dumpMode, QString("Alpha"));
        mode.setMode("Numérique");
        mode.activate();
        // Param.txt now says "Numérique", but the label still reads "Alpha": the file is not read
        // again.
        QCOMPARE(mode.context.dumpModeLabel, QString("Alpha"));
        mode.context.dumpModeLabel.clear(); // what the re-initialisation does
        // With the label cleared, this activation reads the new mode.
        mode.activate();
        QCOMPARE(mode.context.dumpMode, QString("Numérique"));
    }

    void automaticUpload() {
        // With TRANSAUTO=V set both in the written file and through the context's configuration, a
        // completed dump starts exactly one upload.
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}}, "TRANSAUTO=V\n");
        b.context.config().writeString("CONF", "TRANSAUTO", "V");
        b.activateAndRun();
        QCOMPARE(b.uploads, 1);
    }

    // A dump killed anywhere, then the next start and dump: every line in exactly one count
    // file (and save copy), the handheld empty, the sector rows those of one clean dump.
    void killedDumpLosesAndDoublesNothing_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("crashAt");
        // The CLI is killed after a given file, after the sector records, or just before or after
        // the push. Free-text dumps keep no sector records, so they have no "sectors" point.
        for (const char *point : {"file:1", "file:4", "sectors", "before-push", "after-push"})
            QTest::addRow("numeric, %s", point) << "Numérique" << QByteArray(point);
        for (const char *point : {"file:3", "before-push", "after-push"})
            QTest::addRow("alphanumeric, %s", point) << "Alpha" << QByteArray(point);
    }
    void killedDumpLosesAndDoublesNothing() {
        QFETCH(QString, mode);
        QFETCH(QByteArray, crashAt);
        // Zone 3001 has two lines, so a numeric dump appends both to the earlier Stk3001.txt.
        const QList<Row> rows{{"3001", "C1", 1, "08:00:00", "O"},
                              {"3001", "C2", 2, "08:01:00", "O"},
                              {"3002", "C3", 3, "08:30:00", "O"},
                              {"4005", "C4", 7, "09:00:00", "O"}};
        // An earlier dump of 3001, not sent yet: its lines must stay, once.
        const QByteArray earlier = "3001,C0,00005\r\n";
        // Both Benches get the same mode and, in numeric mode, the same earlier Stk3001.txt in
        // both folders. --yes makes the dump append to it.
        auto prepare = [&](Bench &b) {
            b.setMode(mode);
            if (mode == "Numérique") {
                writeFile(b.count + "Stk3001.txt", earlier);
                writeFile(b.save + "Stk3001.txt", earlier);
            }
        };
        // A dump never killed, used as the reference for files, contents and sector rows.
        Bench clean(rows);
        prepare(clean);
        QCOMPARE(runDumpCli(clean.dir.path()).exitCode, 0);

        Bench b(rows);
        prepare(b);
        QCOMPARE(runDumpCli(b.dir.path(), crashAt).exitCode, -1); // killed
        // With "after-push", settling the killed dump leaves nothing to dump, so the run ends with
        // code 4, the same code commandLineMatchesTheWindow gets when nothing is left. At every
        // other point the lines are dumped again and the code is 0.
        const int again = runDumpCli(b.dir.path()).exitCode;
        QVERIFY2(again == 0 || (again == 4 && crashAt == "after-push"),
                 qPrintable(QString::number(again)));

        QVERIFY(b.onHandheld().isEmpty());
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        QCOMPARE(b.files(b.count), clean.files(clean.count));
        QCOMPARE(b.files(b.save), clean.files(clean.save));
        for (const QString &name : clean.files(clean.count)) {
            QCOMPARE(readFile(b.count + name), readFile(clean.count + name));
            QCOMPARE(readFile(b.save + name), readFile(clean.save + name));
        }
        if (mode == "Numérique") {
            // The earlier line first, then C1 and C2, each exactly once.
            QCOMPARE(readFile(b.count + "Stk3001.txt"),
                     earlier + "3001,C1,00001\r\n3001,C2,00002\r\n");
            QCOMPARE(b.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR"),
                     clean.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR"));
            QCOMPARE(b.sql("SELECT * FROM DETSECT ORDER BY ZONE"),
                     clean.sql("SELECT * FROM DETSECT ORDER BY ZONE"));
        }
    }

    // Another account may plant symbolic links in a shared count or save folder: none is
    // followed, nothing outside the folders is touched, a count file that is a link is refused
    // and left in place.
    void plantedLinksAreNeverFollowed_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("link");   // in the program folder
        QTest::addColumn<QString>("target"); // in the outside folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("linkStays");
        // The link points at the outside folder itself. status and dump remove it and finish with
        // exit code 0.
        QTest::newRow("status, Temp to another folder") << "status" << "Count/Temp" << ""
                                                        << 0 << false;
        QTest::newRow("dump, Temp to another folder") << "dump" << "Count/Temp" << "" << 0 << false;
        // A count file or save copy that is a link stops the dump with exit code 1, even when its
        // target does not exist yet, and the link stays as it is.
        QTest::newRow("dump, a count file to a file")
            << "dump" << "Count/Stk3001.txt" << "precious.txt" << 1 << true;
        QTest::newRow("dump, a save copy to a file")
            << "dump" << "Count/Save/Stk3001.txt" << "precious.txt" << 1 << true;
        QTest::newRow("dump, a count file to nothing yet")
            << "dump" << "Count/Stk3001.txt" << "made.txt" << 1 << true;
    }
    void plantedLinksAreNeverFollowed() {
        QFETCH(QString, command);
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(int, exitCode);
        QFETCH(bool, linkStays);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // The outside folder holds a file and a nested folder, whose contents must not change.
        const QString outside = b.dir.filePath("outside");
        writeFile(outside + "/precious.txt", "not a count file\n");
        writeFile(outside + "/keep/inner.txt", "kept\n");
        const QString pointed = outside + "/" + target;
        QDir().mkpath(QFileInfo(b.dir.filePath(link)).absolutePath());
        // An empty target links to the outside folder itself. Otherwise the link points at a file
        // in it, which may not exist yet ("made.txt").
        QVERIFY(QFile::link(target.isEmpty() ? outside : pointed, b.dir.filePath(link)));

        const CliRun run = command == "dump" ? runDumpCli(b.dir.path())
                                             : runCli({"--home", b.dir.path(), command});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
        QCOMPARE(readFile(outside + "/precious.txt"), QByteArray("not a count file\n"));
        QCOMPARE(readFile(outside + "/keep/inner.txt"), QByteArray("kept\n"));
        // Exactly these two entries: nothing, made.txt included, was created outside.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"keep", "precious.txt"}));
        QCOMPARE(QFileInfo(b.dir.filePath(link)).isSymLink(), linkStays);
        // Temp never remains, whether it was a link or a folder.
        QVERIFY(!QFileInfo::exists(b.count + "Temp"));
        if (exitCode != 0) {
            // The refusal names the link's own path, and the handheld keeps its one zone.
            QVERIFY2(run.err.contains(cliText("Dump_FichierLien", {b.dir.filePath(link)})),
                     qPrintable(run.err));
            QCOMPARE(b.onHandheld().size(), 1); // nothing dumped
            QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        }
    }

    // A journal holding what no dump writes is not acted on: it stays for a person to look
    // at, and dumps and uploads wait for it.
    void forgedJournalIsRefusedAndKept_data() {
        QTest::addColumn<QByteArray>("journal"); // VICTIM and COUNT stand for the paths
        QTest::addColumn<QString>("named");
        // The four journals name, in turn, a file outside the count and save folders, a path that
        // climbs out of the count folder with "..", a DETSECT column key holding SQL text, and a
        // table the dump never writes. named is how the refusal quotes each one.
        QTest::newRow("a file outside the folders")
            << QByteArray("{\"state\":\"writing\",\"files\":[{\"path\":\"VICTIM\",\"length\":-1}]}")
            << "VICTIM";
        QTest::newRow("a way out of the count folder")
            << QByteArray("{\"state\":\"writing\",\"files\":[{\"path\":\"COUNT../victim.txt\",\"length\":0}]}")
            << "COUNT../victim.txt";
        QTest::newRow("a column the tables lack")
            << QByteArray("{\"state\":\"writing\",\"files\":[],\"sectors\":{\"DETSECT\":[{\"ZONE\":\"9999\","
                          "\"ETAT) VALUES ('9998','X');--\":\"A\"}]}}")
            << "DETSECT.ETAT) VALUES ('9998','X');--";
        QTest::newRow("another table")
            << QByteArray("{\"state\":\"writing\",\"files\":[],\"sectors\":{\"RDB$ROLES\":[]}}")
            << "RDB$ROLES";
    }
    void forgedJournalIsRefusedAndKept() {
        QFETCH(QByteArray, journal);
        QFETCH(QString, named);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QString victim = b.dir.filePath("victim.txt");
        writeFile(victim, "precious\n");
        const QStringList zonesBefore = b.sql("SELECT ZONE, ETAT FROM DETSECT ORDER BY ZONE");
        b.data.closeSectorDatabase();
        // VICTIM and COUNT become the real paths, both in the journal and in the expected
        // quotation.
        journal.replace("VICTIM", victim.toUtf8()).replace("COUNT", b.count.toUtf8());
        named.replace("VICTIM", victim).replace("COUNT", b.count);
        const QString journalFile = b.dir.filePath("DumpJournal/journal.json");
        writeFile(journalFile, journal);
        const QString refusal =
            cliText("Dump_JournalRefuse", {b.dir.filePath("DumpJournal"), '"' + named + '"'});

        // progress only reads, so it reports the refusal and still exits with 0. The dump and the
        // upload exit with 1.
        CliRun run = runCli({"--home", b.dir.path(), "progress"});
        QCOMPARE(run.exitCode, 0); // reading goes on
        QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
        run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
        run = runCli({"--home", b.dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(refusal), qPrintable(run.err));

        // Nothing acted on the journal: the victim is unchanged, the journal file is kept byte for
        // byte, and the handheld and DETSECT are as before.
        QCOMPARE(readFile(victim), QByteArray("precious\n"));
        QCOMPARE(readFile(journalFile), journal);
        QCOMPARE(b.onHandheld().size(), 1);
        QCOMPARE(b.sql("SELECT ZONE, ETAT FROM DETSECT ORDER BY ZONE"), zonesBefore);
    }

    // A SIGTERM (a logout, a shutdown), a Ctrl+C or a closed terminal while the dump asks:
    // the program ends at once, with nothing changed, and says it was interrupted.
    void signalAtAQuestion_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalAtAQuestion() {
        QFETCH(int, signal);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QByteArray earlier = "3001,C0,00005\r\n";
        // A save copy of 3001 already exists, so the dump asks before writing, and the signal
        // arrives at that question.
        writeFile(b.save + "Stk3001.txt", earlier); // dumped before: the dump asks
        {
            // Without --yes and on a terminal, the CLI asks and waits for the answer.
            CliOnTerminal cli({"--home", b.dir.path(), "dump"});
            // The sector database is open by then: the Firebird client library is loaded.
            QVERIFY(cli.waitForOutput("/N]"));
            cli.signal(signal);
            const CliRun run = cli.finish();
            // The exit code is 128 plus the signal number, e.g. 143 for SIGTERM on Linux.
            QCOMPARE(run.exitCode, 128 + signal);
            QVERIFY2(run.err.contains(cliText("Cli_Interrompu", {QString::number(signal)})),
                     qPrintable(run.err));
        }
        QCOMPARE(readFile(b.save + "Stk3001.txt"), earlier);
        QVERIFY(!QFile::exists(b.count + "Stk3001.txt"));
        QVERIFY(!QFile::exists(b.count + "Temp"));
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        QCOMPARE(b.onHandheld().size(), 1);
        // The lock and the sector database are free: the next dump runs.
        QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        // The second dump ran to the end: the save copy gained C1 after the earlier line.
        QCOMPARE(readFile(b.save + "Stk3001.txt"), earlier + "3001,C1,00001\r\n");
    }

    // A signal in the middle of a dump: before the handheld is touched the dump is undone at
    // once; after, it is finished. Either way nothing is lost or doubled once dumped again.
    void signalDuringADump_data() {
        QTest::addColumn<QByteArray>("point");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("finished");
        // "file:1" and "sectors" come before the push, so the dump is undone. "after-push" comes
        // after it, so the dump is finished.
        QTest::newRow("SIGTERM after the first file") << QByteArray("file:1") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP after the sectors") << QByteArray("sectors") << int(SIGHUP) << false;
        QTest::newRow("SIGINT after the push") << QByteArray("after-push") << int(SIGINT) << true;
    }
    void signalDuringADump() {
        QFETCH(QByteArray, point);
        QFETCH(int, signal);
        QFETCH(bool, finished);
        const QList<Row> rows{{"3001", "C1", 1, "08:00:00", "O"},
                              {"3002", "C2", 2, "08:30:00", "O"}};
        Bench clean(rows);
        QCOMPARE(runDumpCli(clean.dir.path()).exitCode, 0);

        Bench b(rows);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With a crash point and a signal both given, the CLI must end with 128 plus that signal
        // instead of being killed.
        env.insert("KORVELLO_TEST_CRASH_AT", QString::fromLatin1(point));
        env.insert("KORVELLO_TEST_SIGNAL", QString::number(signal));
        const CliRun run = runCli({"--home", b.dir.path(), "dump", "--yes"}, env);
        QCOMPARE(run.exitCode, 128 + signal);
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        QVERIFY(!QFile::exists(b.count + "Temp"));
        if (finished) {
            QVERIFY(b.onHandheld().isEmpty());
        } else {
            // Undone: the handheld keeps both zones, both folders are empty, and a new dump is
            // needed to reach the reference result.
            QCOMPARE(b.onHandheld().size(), 2);
            QCOMPARE(b.files(b.count), QStringList());
            QCOMPARE(b.files(b.save), QStringList());
            QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        }
        // Either way, the files and DETSECT rows equal those of the dump that was never
        // interrupted.
        QCOMPARE(b.files(b.count), clean.files(clean.count));
        for (const QString &name : clean.files(clean.count)) {
            QCOMPARE(readFile(b.count + name), readFile(clean.count + name));
            QCOMPARE(readFile(b.save + name), readFile(clean.save + name));
        }
        QCOMPARE(b.sql("SELECT * FROM DETSECT ORDER BY ZONE"),
                 clean.sql("SELECT * FROM DETSECT ORDER BY ZONE"));
    }

    // The window program ends on SIGTERM (a logout, a shutdown) once it has opened the sector
    // database, whose client library puts in signal handlers of its own.
    void windowProgramEndsOnSigterm() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // A dump to settle at start-up: the window program opens the sector database first
        // thing (the rows put back are the ones there).
        DumpJournal::Record record;
        record.hasSectors = true;
        SectorDatabase::ensureOpen(b.data, b.context);
        record.sectors = SectorBook::snapshot(b.data);
        b.data.closeSectorDatabase();
        // Starts a journal with a handheld copy path inside the Bench folder, so the window
        // program finds a dump to settle.
        DumpJournal::begin(b.context, record, b.dir.filePath("handheld.s3db"));
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window program run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(b.dir.path());
        window.start(KORVELLO_BIN_DIR "/korvello", {"--home", b.dir.path()});
        QVERIFY(window.waitForStarted());
        const QString maps = QString("/proc/%1/maps").arg(window.processId());
        // The journal folder disappears once start-up has settled the dump; by then the sector
        // database is open. The wait lasts up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(DumpJournal::folder(b.context)), 60000);
        // /proc/<pid>/maps lists the libraries loaded into the process.
        QVERIFY(readFile(maps).contains("libEngine")); // the Firebird engine is loaded
        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(60000));
        // The program must end normally, with 128 + SIGTERM, even though the engine's own handlers
        // are installed.
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 128 + SIGTERM);
        QVERIFY(!QFile::exists(b.count + "Temp"));
    }

    // An unsettled dump whose handheld is away is neither undone nor completed: the next
    // dump and the upload refuse until the handheld is back.
    void unsettledDumpWaitsForItsHandheld() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // Killed before the push: the files are written, the handheld is untouched and the journal
        // is left.
        QCOMPARE(runDumpCli(b.dir.path(), "before-push").exitCode, -1);
        // No device is listed, so the dump can be neither undone nor completed.
        b.adb.setDevices({});
        CliRun run = runCli({"--home", b.dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Dump_Inacheve")), qPrintable(run.err));
        QVERIFY(QFile::exists(b.count + "Stk3001.txt")); // not undone blindly
        b.adb.connectOne();
        // With the handheld back, the next dump settles the old one and dumps, so the count file
        // holds the line once.
        QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QVERIFY(b.onHandheld().isEmpty());
    }

    // A journal SQLite left next to an old copy would roll a fresh pull back.
    void staleSqliteJournalIsNeverMet() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        // Temp is where the dump keeps its pulled copy, Inventaire.s3db.
        const QString temp = b.count + "Temp/";
        {
            writeFile(temp + "Inventaire.s3db", b.adb.file(Bridge::kCountDatabase));
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killed");
            db.setDatabaseName(temp + "Inventaire.s3db");
            QVERIFY(db.open());
            // Inside a transaction, SQLite in its default rollback-journal mode keeps the pages
            // from before the change in "-journal". Copying that file mid-delete captures what a
            // killed process leaves behind.
            QVERIFY(db.transaction());
            QSqlQuery(db).exec("DELETE FROM GCD");
            // The hot journal of a process killed in the middle of its delete.
            QVERIFY(QFile::copy(temp + "Inventaire.s3db-journal", temp + "hot-journal"));
            // The rollback removes the real journal. The copy is then put back under its name, so
            // Temp holds an old copy with a hot journal.
            db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase("killed");
        QVERIFY(QFile::rename(temp + "hot-journal", temp + "Inventaire.s3db-journal"));
        // Lines counted since: the handheld's database has grown.
        onTheHandheld(b.adb, {"INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) VALUES "
                              "('3003', 'C3', 3, '09:00:00', 'O')"});
        // All three zones are dumped, 3003 included, so neither the stale copy nor its journal was
        // applied to the fresh pull.
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(b.files(b.count), (QStringList{"Stk3001.txt", "Stk3002.txt", "Stk3003.txt"}));
        QVERIFY(b.onHandheld().isEmpty());
    }

    // A pull that fails never lets an earlier copy stand in for the handheld.
    void failedPullStopsTheDump() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // An older copy in Temp holds only zone 9001, while the handheld itself holds 3001.
        writeFile(b.count + "Temp/Inventaire.s3db",
                  countDatabase(b.dir.path(), {{"9001", "OLD", 1, "07:00:00", "O"}}));
        b.adb.putFile(Bridge::kCountDatabase,
                      countDatabase(b.dir.path(), {{"3001", "C1", 1, "08:00:00", "O"}}));
        // The pull fails, so activation reports no table instead of reading the old copy, and run
        // has nothing to do.
        b.adb.failNext("pull");
        QCOMPARE(b.activate().state, Dump::Activation::State::NoTable);
        QCOMPARE(b.run().end, End::NothingToDo);

        // The pull just before the push fails: the dump is undone.
        QCOMPARE(b.activate().state, Dump::Activation::State::Zones);
        // This activation pulled, so the failure hits the pull that run makes before its push.
        b.adb.failNext("pull");
        try {
            b.run();
            QFAIL("the dump went on without a fresh copy of the handheld");
        } catch (const KorvelloError &error) {
            // The error starts with Dump_PullKo and carries the double's "connection reset".
            QVERIFY(error.message().startsWith(lookup("Dump_PullKo")));
            QVERIFY(error.message().contains("connection reset"));
        }
        QVERIFY(b.files(b.count).isEmpty());
        QCOMPARE(b.onHandheld(), (QList<CountDatabase::ZoneQuantity>{{"3001", 1}}));
        // The undo removes Temp along with any files.
        QVERIFY(!QFile::exists(b.count + "Temp"));
    }

    // Lines counted on the handheld while the dump runs stay on the handheld.
    void linesCountedDuringTheDumpStay() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // The line is added to the handheld just after the dump's next pull, as if it had been
        // counted meanwhile.
        b.adb.afterNextPull("INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) VALUES "
                            "('3001', 'LATE', 4, '08:05:00', 'O');");
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        // Only the dumped line C1 is removed; LATE, with quantity 4, stays on the handheld.
        QCOMPARE(b.onHandheld(), (QList<CountDatabase::ZoneQuantity>{{"3001", 4}}));
    }

    // Without "EDITCHEMIN" the free-text dump's files go to the one default count folder, and
    // the push goes from where the handheld was pulled: the handheld is cleared.
    void alphanumericDumpWithoutCountFolderSetting() {
        Bench b({{"A1", "C1", 1, "08:00:00", "O"}});
        b.setMode("Alpha");
        // The configuration is rewritten with neither EDITCHEMIN nor EDITCHEMINSECU.
        writeFile(b.context.configPath(),
                  "[CONF]\nADB=" + b.adb.prefix().toUtf8() + "\nTRANSAUTO=T\n");
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QVERIFY(b.onHandheld().isEmpty());
        // The default count folder is "Files" in the program folder, holding the one free-text
        // file.
        QCOMPARE(b.files(b.dir.filePath("Files")).size(), 1);
        // No Temp is left in a "Fichiers" folder.
        QVERIFY(!QFile::exists(b.dir.filePath("Fichiers/Temp")));
    }

    // A refused push through korvello-cli: an error, no automatic upload, nothing kept.
    void commandLineRefusedPush() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}}, "TRANSAUTO=V\n");
        b.context.config().writeString("CONF", "TRANSAUTO", "V");
        b.adb.failNext("push");
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("FVidage_PushKo")), qPrintable(run.err));
        QVERIFY(!run.out.contains(cliText("Button2_Msg1"))); // the upload never asked
        QVERIFY(b.files(b.count).isEmpty());
        // The handheld keeps its zone after the refused push.
        QCOMPARE(b.onHandheld().size(), 1);
    }

    void secondDumpIsRefused() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // A lock taken by this same process on the same program folder.
        const OperationLock other(b.context);
        QVERIFY(other.held());
        b.activate();
        b.adb.clearCalls();
        try {
            b.run();
            QFAIL("two dumps ran on one program folder");
        } catch (const KorvelloError &error) {
            // Dump_Verrou names the holder's application name and process id, here this test's
            // own.
            QCOMPARE(error.message(),
                     lookup("Dump_Verrou")
                         .arg(QCoreApplication::applicationName(),
                              QString::number(QCoreApplication::applicationPid())));
        }
        // The dump is refused before any adb call or file.
        QVERIFY(b.adb.calls().isEmpty());
        QVERIFY(b.files(b.count).isEmpty());
    }

    // Whatever a program that died left in the lock file, the next dump runs: an empty file
    // (killed while writing it), the name of a process that is gone, and a lock whose holder
    // is killed while the dump waits (refused while it lives, taken once it is gone).
    void lockOfADeadProgramIsTakenOver_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("zero-byte lock file") << 0;
        QTest::newRow("process gone") << 1;
        QTest::newRow("holder killed") << 2;
    }
    void lockOfADeadProgramIsTakenOver() {
        QFETCH(int, how);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QString lockFile = b.dir.filePath("Korvello.lock");
        // An empty lock file, as a program killed while writing it would leave.
        if (how == 0)
            writeFile(lockFile, QByteArray());
        // A lock naming a process that has already ended; waitForFinished returning makes sure it
        // is gone.
        if (how == 1) {
            QProcess gone;
            gone.start("sleep", {"0.2"});
            QVERIFY(gone.waitForStarted());
            const qint64 pid = gone.processId();
            QVERIFY(gone.waitForFinished());
            // Lock content: program name, process id, host name.
            writeFile(lockFile, "korvello-cli " + QByteArray::number(pid) + " host\n");
        }
        QProcess holder;
        if (how == 2) {
            // A live process holds an exclusive flock on the lock file and writes its name and pid
            // into it. "held" on its output says it is ready.
            holder.start("/usr/bin/python3",
                         {"-c",
                          "import fcntl, sys, time\n"
                          "f = open(sys.argv[1], 'a')\n"
                          "fcntl.flock(f, fcntl.LOCK_EX)\n"
                          "f.truncate(0); f.write('korvello 4242 host\\n'); f.flush()\n"
                          "print('held', flush=True)\n"
                          "time.sleep(60)\n",
                          lockFile});
            QVERIFY(holder.waitForReadyRead(10000));
            const CliRun refused = runDumpCli(b.dir.path());
            QCOMPARE(refused.exitCode, 1);
            // While that process lives, the dump refuses, naming it and its pid, and the handheld
            // keeps its zone.
            QVERIFY2(refused.err.contains(cliText("Dump_Verrou", {"korvello", "4242"}, "NL")),
                     qPrintable(refused.err));
            QCOMPARE(b.onHandheld().size(), 1);
            // Killing the holder releases its flock, so the next dump can take the lock.
            holder.kill();
            QVERIFY(holder.waitForFinished());
        }
        const CliRun run = runDumpCli(b.dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(b.files(b.count), QStringList{"Stk3001.txt"});
        QVERIFY(b.onHandheld().isEmpty());
    }

    // A zone dumped again before an upload keeps both dumps' lines, in both folders.
    void dumpedAgainAppends() {
        Bench b({{"3001", "C2", 2, "08:00:00", "O"}});
        writeFile(b.count + "Stk3001.txt", "3001,C1,00001\r\n");
        writeFile(b.save + "Stk3001.txt", "3001,C0,00009\r\n3001,C1,00001\r\n");
        // The save copy of 3001 makes the dump ask, and Yes makes it append.
        b.ui.answers = {Answer::Yes};
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(readFile(b.count + "Stk3001.txt"),
                 QByteArray("3001,C1,00001\r\n3001,C2,00002\r\n"));
        QCOMPARE(readFile(b.save + "Stk3001.txt"),
                 QByteArray("3001,C0,00009\r\n3001,C1,00001\r\n3001,C2,00002\r\n"));
    }

    // A count file that cannot be written undoes the files written before it: the file
    // appended to is cut back to its earlier lines, the new ones go, the handheld keeps all.
    void unwritableCountFileUndoesTheDump() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        writeFile(b.count + "Stk3001.txt", "3001,C0,00005\r\n");
        // A folder stands at the save copy's path: Stk3001.txt is appended first, then 3002's copy
        // fails.
        QVERIFY(QDir().mkpath(b.save + "Stk3002.txt")); // a folder where the copy should go
        b.activate();
        const QStringList sectors = b.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR");
        try {
            b.run();
            QFAIL("the dump went on without one of its files");
        } catch (const KorvelloError &error) {
            // Only the text before the message's first "%" placeholder is compared; the failing
            // file's name must appear as well.
            QVERIFY2(error.message().startsWith(lookup("Dump_FichierKo").section('%', 0, 0)),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains("Stk3002.txt"), qPrintable(error.message()));
        }
        QCOMPARE(b.files(b.count), QStringList{"Stk3001.txt"});
        // Only the earlier line remains; the appended one was cut off.
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,C0,00005\r\n"));
        // The save copy of 3001, made during the run, is gone again.
        QVERIFY(b.files(b.save).isEmpty());
        QVERIFY(QFileInfo(b.save + "Stk3002.txt").isDir());
        QCOMPARE(b.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR"), sectors);
        QCOMPARE(b.onHandheld().size(), 2);
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
    }

    // Count files are appended to in place: a file that is not as the dump listed it (there
    // when it was not, or of another length) is left alone, and the call tells how many
    // files before it were changed, for the dump to undo exactly those.
    void appendsOnlyToFilesAsListed_data() {
        QTest::addColumn<QByteArray>("second"); // what stands at the second path
        // -1 means the path was listed as not existing; otherwise the value is its length when
        // listed.
        QTest::addColumn<qint64>("listedLength");
        QTest::addColumn<bool>("ok");
        QTest::newRow("new file") << QByteArray() << qint64(-1) << true;
        QTest::newRow("existing file") << QByteArray("old\r\n") << qint64(5) << true;
        // "turned up since": a file exists though it was listed as absent. "grown since": the file
        // is 11 bytes though listed at 5.
        QTest::newRow("turned up since") << QByteArray("other\r\n") << qint64(-1) << false;
        QTest::newRow("grown since") << QByteArray("old\r\nmore\r\n") << qint64(5) << false;
    }
    void appendsOnlyToFilesAsListed() {
        QFETCH(QByteArray, second);
        QFETCH(qint64, listedLength);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString first = dir.filePath("Stk1001.txt");
        const QString other = dir.filePath("Stk1002.txt");
        if (!second.isEmpty())
            writeFile(other, second);
        QString error;
        qsizetype touched = -1;
        // Each entry is a path, the bytes to append and the listed length. The entries are handled
        // in order.
        const bool done = FileOps::appendAllDurably(
            {{first, "1001,A,00001\r\n", -1}, {other, "1002,B,00002\r\n", listedLength}}, &error,
            &touched);
        QCOMPARE(done, ok);
        // The first file is appended in every row; undoing it is left to the caller.
        QCOMPARE(readFile(first), QByteArray("1001,A,00001\r\n"));
        if (ok) {
            QCOMPARE(readFile(other), second + "1002,B,00002\r\n");
        } else {
            // touched is 1: exactly one file before the failing one was changed.
            QCOMPARE(touched, qsizetype(1));
            QCOMPARE(readFile(other), second);
            // The error starts with the failing path, and a length mismatch ends it with the
            // Dump_FichierChange text.
            QVERIFY2(error.startsWith(other), qPrintable(error));
            if (listedLength >= 0)
                QVERIFY2(error.endsWith(Translation::message("Dump_FichierChange")),
                         qPrintable(error));
        }
    }

    // Folders typed without their final separator still hold the files, and the waiting
    // count is right.
    void foldersWithoutFinalSeparator() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // Both folders are set without their final "/".
        b.context.config().writeString("CONF", "EDITCHEMIN", b.dir.filePath("Count"));
        b.context.config().writeString("CONF", "EDITCHEMINSECU", b.dir.filePath("Count/Save"));
        QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        QCOMPARE(b.files(b.count), QStringList{"Stk3001.txt"});
        QCOMPARE(b.files(b.save), QStringList{"Stk3001.txt"});
        // A plain join of folder and name would have made "CountStk3001.txt".
        QVERIFY(!QFile::exists(b.dir.filePath("CountStk3001.txt")));
        // With no device listed, status must still count one waiting file.
        b.adb.setDevices({});
        const CliRun status = runCli({"--home", b.dir.path(), "status"});
        QVERIFY2(status.out.contains(cliText("Cli_EnAttente", {"1"})), qPrintable(status.out));
    }

    void badLinesStopBeforeAnything_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("change");
        // Each change makes line C2 of zone 3002 unfit: a comma (the count files' field
        // separator), a carriage return, a quantity that is not a whole number, a character
        // Windows-1252 lacks, a missing or empty code, or a numeric zone ending in a line feed.
        QTest::newRow("comma in a code") << "Numérique"
                                         << "UPDATE GCD SET Code = 'C,2' WHERE Code = 'C2'";
        QTest::newRow("line break in a code")
            << "Alpha"
            << "UPDATE GCD SET Code = 'C' || char(13) || '2' WHERE Code = 'C2'";
        QTest::newRow("quantity not a number")
            << "Numérique"
            << "UPDATE GCD SET Quantite = '12abc' WHERE Code = 'C2'";
        QTest::newRow("quantity with decimals")
            << "Alpha"
            << "UPDATE GCD SET Quantite = 1.5 WHERE Code = 'C2'";
        QTest::newRow("character the code page lacks")
            << "Numérique"
            << "UPDATE GCD SET Code = 'C' || char(937) WHERE Code = 'C2'";
        QTest::newRow("no code, numeric") << "Numérique"
                                          << "UPDATE GCD SET Code = NULL WHERE Code = 'C2'";
        QTest::newRow("empty code, free text") << "Alpha"
                                               << "UPDATE GCD SET Code = '' WHERE Code = 'C2'";
        QTest::newRow("numeric zone with a final newline")
            << "Numérique"
            << "UPDATE GCD SET ZONE = '3002' || char(10) WHERE Code = 'C2'";
    }
    void badLinesStopBeforeAnything() {
        QFETCH(QString, mode);
        QFETCH(QString, change);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        b.setMode(mode);
        onTheHandheld(b.adb, {change});
        // Snapshot after the change, compared once the refusal has been caught.
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        try {
            b.activateAndRun();
            QFAIL("the dump went on");
        } catch (const KorvelloError &error) {
            // Every refusal names zone 3002.
            QVERIFY2(error.message().contains("3002"), qPrintable(error.message()));
        }
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(!QFile::exists(b.count + "Temp"));
    }

    // A line without a zone is refused in both modes, through korvello-cli: the message
    // says the line has no zone, on whole lines; nothing is written, the handheld keeps all.
    void lineWithoutZoneStopsBeforeAnything_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("zone");
        QTest::newRow("numeric, no zone") << "Numérique"
                                          << "NULL";
        QTest::newRow("free text, no zone") << "Alpha"
                                            << "NULL";
        QTest::newRow("free text, empty zone") << "Alpha"
                                               << "''";
    }
    void lineWithoutZoneStopsBeforeAnything() {
        QFETCH(QString, mode);
        QFETCH(QString, zone);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "555", 2, "08:30:00", "O"}});
        b.setMode(mode);
        // NULL or '' replaces the zone of the line whose code is 555.
        onTheHandheld(b.adb, {"UPDATE GCD SET ZONE = " + zone + " WHERE Code = '555'"});
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        // The message gives the line number, 2, and the line's code, 555.
        QVERIFY2(run.err.contains(cliText("Dump_LigneSansZone", {"2", "555"}, "NL")),
                 qPrintable(run.err));
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
    }

    // Refusals reach a terminal as whole lines: a control character from the handheld is
    // written out, and the tool's own words go on a line of their own.
    void refusalsAreWholeLines() {
        {
            Bench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3200", "C2", 2, "08:30:00", "O"}});
            b.setMode("Alpha");
            // The zone "3200" followed by a line feed must appear written out as \n, and standard
            // error must hold exactly one line break, the one ending the message.
            onTheHandheld(b.adb, {"UPDATE GCD SET ZONE = '3200' || char(10) WHERE Code = 'C2'"});
            const CliRun run = runDumpCli(b.dir.path());
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("\"3200\\n\""), qPrintable(run.err));
            QCOMPARE(run.err.count('\n'), 1);
        }
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // On a failed push, no line of standard error holds a carriage return. The CLI's own
        // message and the double's "adb: error: failed to copy" each stand on lines of their own.
        b.adb.failNext("push");
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains('\r'), qPrintable(run.err));
        const QStringList lines = run.err.split('\n');
        QVERIFY2(lines.contains("korvello-cli: " + cliText("FVidage_PushKo")), qPrintable(run.err));
        QVERIFY2(!lines.filter(QRegularExpression("^adb: error: failed to copy")).isEmpty(),
                 qPrintable(run.err));
    }

    // A "Param.txt" in UTF-16 without its byte-order mark cannot be read: the numeric mode
    // is taken, and the refusal of a free-text zone says why, on standard error.
    void unreadableParamFileIsGivenWithTheRefusal() {
        Bench b({{"A12", "C1", 1, "08:00:00", "O"}});
        QByteArray utf16;
        // Each character is followed by a zero byte, which gives UTF-16 little-endian with no
        // byte-order mark. The loop covers the seven characters, not the terminating zero.
        for (const char c : QByteArray("Alpha\r\n"))
            utf16 += QByteArray(1, c) + '\0';
        b.adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", utf16);
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split('\n');
        const qsizetype refusal =
            lines.indexOf("korvello-cli: " + cliText("Dump_ZoneNonNumerique", {"A12"}));
        QVERIFY2(refusal >= 0, qPrintable(run.err));
        // The reason comes on the very next line.
        QCOMPARE(lines.value(refusal + 1), cliText("Dump_ParamIllisible"));
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(b.files(b.count).isEmpty());
    }

    // A count folder on a full disk, at the first copy from the handheld or at the second
    // (the handheld's database grew meanwhile): said as what it is, with the system's
    // reason; an error, and nothing changed anywhere.
    void fullCountFolderIsTold_data() {
        QTest::addColumn<bool>("second");
        QTest::newRow("first copy") << false;
        QTest::newRow("second copy") << true;
    }
    void fullCountFolderIsTold() {
        QFETCH(bool, second);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QString small = b.dir.filePath("Small");
        QDir().mkpath(small);
        // A 256 KiB tmpfs. Mounting needs privileges, so the slot is skipped where the mount
        // fails.
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", small}) != 0)
            QSKIP("a small file system cannot be mounted here");
        // Unmounts when the slot leaves, even after a failed check.
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute("umount", {path}); }
        } unmount{small};
        // Adds 2000 lines whose codes are the 400-character hex of 200 random bytes, far more than
        // 256 KiB. They are marked 'N', so they make the database large without being dumped.
        const QString big = "INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) "
                            "SELECT '3001', hex(randomblob(200)), 1, '08:00:00', 'N' "
                            "FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM n WHERE i < 2000) SELECT i FROM n)";
        // In the second case the lines arrive after the first pull, so the first copy fits and the
        // second does not.
        if (second)
            b.adb.afterNextPull(big.toUtf8() + ";");
        else
            onTheHandheld(b.adb, {big});
        b.context.config().writeString("CONF", "EDITCHEMIN", small + "/");
        b.context.config().writeString("CONF", "EDITCHEMINSECU", small + "/Save/");
        // Only the first case can be compared, since in the second the double's database changes
        // after the pull.
        const QByteArray before = second ? QByteArray() : b.adb.file(Bridge::kCountDatabase);
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        // The text before the message's first "%" placeholder.
        const QString told = cliText("Dump_CopieLocaleKo").section('%', 0, 0);
        QVERIFY2(run.err.contains(told), qPrintable(run.err));
        // The system's own wording for ENOSPC.
        QVERIFY2(run.err.contains(QString::fromLocal8Bit(strerror(ENOSPC))), qPrintable(run.err));
        QVERIFY(!run.err.contains('\r'));
        if (!second)
            QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(QDir(small).entryList({"Stk*"}, QDir::Files).isEmpty());
        QVERIFY(QDir(small + "/Save").entryList({"Stk*"}, QDir::Files).isEmpty());
        // Zone 3001 is still on the handheld.
        QCOMPARE(b.onHandheld().value(0).zone, QString("3001"));
    }

    // Each reason the handheld's counts cannot be read gets its own message.
    void activationTellsWhy_data() {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("detail");
        // Causes: 0, a pull that fails; 1, a file where the count folder should be; 2, 4096 bytes
        // of 'x' as the database; 3, GCD replaced by another table; 4, one unauthorised device
        // beside a ready one.
        QTest::newRow("pull cut") << 0 << "Dump_LectureKo"
                                  << "connection reset";
        QTest::newRow("count folder cannot be made") << 1 << "Dump_CopieLocaleKo"
                                                     << "Count";
        QTest::newRow("damaged database") << 2 << "Dump_BaseAbimee"
                                          << "";
        QTest::newRow("no count table") << 3 << "Cli_PasDeTable"
                                        << "";
        QTest::newRow("one ready, one not authorised") << 4 << "Dump_NonAutorise"
                                                       << "";
    }
    void activationTellsWhy() {
        QFETCH(int, cause);
        QFETCH(QString, key);
        QFETCH(QString, detail);
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        switch (cause) {
        case 0:
            b.adb.failNext("pull");
            break;
        case 1: // a file stands where the count folder should be
            QVERIFY(QDir(b.dir.filePath("Count")).removeRecursively());
            writeFile(b.dir.filePath("Count"), "not a folder");
            break;
        case 2:
            b.adb.putFile(Bridge::kCountDatabase, QByteArray(4096, 'x'));
            break;
        case 3:
            onTheHandheld(b.adb, {"DROP TABLE GCD", "CREATE TABLE OTHER (A TEXT)"});
            break;
        case 4:
            b.adb.setDevices({"R1\tdevice", "R2\tunauthorized"});
            b.context.unauthorisedHandhelds = 1;
            break;
        }
        const Dump::Activation activation = b.activate();
        // A count folder that cannot take the copy is this workstation's failure, not the
        // handheld's.
        QCOMPARE(activation.state, cause == 1 ? Dump::Activation::State::CopyFailed
                                              : Dump::Activation::State::NoTable);
        // The problem starts with the key's text up to its first "%", and holds the detail: the
        // double's reason, or "Count" for the folder.
        QVERIFY2(activation.problem.startsWith(Translation::lookup(key, "FR").section('%', 0, 0)),
                 qPrintable(activation.problem));
        QVERIFY2(activation.problem.contains(detail), qPrintable(activation.problem));
        // In every case run has nothing to do.
        QCOMPARE(b.run().end, End::NothingToDo);
    }

    void commandLineMatchesTheWindow_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("numeric") << "Numérique";
        QTest::newRow("alphanumeric") << "Alpha";
    }
    // The same rows are dumped once through Dump::run and once through korvello-cli. Both must
    // give the same files, contents and, in numeric mode, sector rows.
    void commandLineMatchesTheWindow() {
        QFETCH(QString, mode);
        const QList<Row> rows{{"3001", "C1", 1, "08:00:00", "O"},
                              {"3002", "C2", 2, "08:30:00", "O"},
                              {"4005", "C3", 7, "09:00:00", "O"}};
        Bench window(rows);
        window.setMode(mode);
        QCOMPARE(window.activateAndRun().end, End::Completed);

        Bench cli(rows);
        cli.setMode(mode);
        // The same locale as this test's (decimal comma in the progress texts).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "fr_FR.UTF-8");
        const CliRun run = runCli({"--home", cli.dir.path(), "dump", "--yes"}, env);
        QCOMPARE(run.exitCode, 0);
        // The report's lines are whole lines on a terminal: no bare carriage return.
        QVERIFY2(run.out.contains("\n- " + window.ui.notices.value(0).section("\r- ", 1, 1) + "\n"),
                 qPrintable(run.out));
        QVERIFY(!run.out.contains('\r'));
        QCOMPARE(cli.files(cli.count), window.files(window.count));
        for (const QString &name : window.files(window.count))
            QCOMPARE(readFile(cli.count + name), readFile(window.count + name));
        if (mode == "Numérique")
            QCOMPARE(cli.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR"),
                     window.sql("SELECT * FROM LISTESECT ORDER BY SECTEUR"));
        QVERIFY(cli.onHandheld().isEmpty());

        // Again: nothing left to dump.
        QCOMPARE(runCli({"--home", cli.dir.path(), "dump"}).exitCode, 4);
    }

    void commandLineCancelAndNoHandheld() {
        Bench b({{"3001", "C1", 1, "08:00:00", "O"}});
        writeFile(b.dir.filePath("Count/Save/Stk3001.txt"), "earlier");
        // With no terminal and no --yes, the question about the earlier save copy is answered
        // Cancel. This gives exit code 3, and the handheld keeps its zone.
        QCOMPARE(runCli({"--home", b.dir.path(), "dump"}).exitCode, 3); // no terminal: Cancel
        QCOMPARE(b.onHandheld().size(), 1);
        QVERIFY(!QFile::exists(b.count + "Temp"));

        b.adb.setDevices({});
        const CliRun run = runCli({"--home", b.dir.path(), "dump"});
        // With no device listed, the exit code is 4 and Cli_PasDePortable is shown.
        QCOMPARE(run.exitCode, 4);
        QVERIFY(run.err.contains(cliText("Cli_PasDePortable")));
    }
};

QTEST_GUILESS_MAIN(TestDump)
#include "tst_dump.moc"
