// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// A dump killed, interrupted by a signal, or started twice at once, and the journal that settles
// it: nothing is lost or doubled, and no state left behind blocks the next dump.

#include "core/countfiles/dumpjournal.h"
#include "core/platform/errors.h"
#include "core/platform/operationlock.h"
#include "core/sectors/sectorbook.h"
#include "core/sectors/sectordatabase.h"
#include "support/dumpbench.h"
#include "support/files.h"
#include "support/signalmask.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

class TestDumpCrash : public QObject {
    Q_OBJECT

    DumpTestEnvironment m_environment;

private slots:
    // A dump killed anywhere, then the next start and dump: every line in exactly one count
    // file (and save copy), the handheld empty, the sector rows those of one clean dump.
    void killedDumpLosesAndDoublesNothing_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("crashAt");
        // The next dump's exit codes: killed after the push, the handheld may have been
        // cleared already, and the next dump finds nothing to dump (4).
        QTest::addColumn<QList<int>>("nextExitCodes");
        for (const char *point : {"locked", "file:1", "file:4", "sectors", "before-push"})
            QTest::addRow("numeric, %s", point)
                << "Numérique" << QByteArray(point) << QList<int>{0};
        QTest::addRow("numeric, after-push")
            << "Numérique" << QByteArray("after-push") << QList<int>{0, 4};
        for (const char *point : {"file:3", "before-push"})
            QTest::addRow("alphanumeric, %s", point)
                << "Alpha" << QByteArray(point) << QList<int>{0};
        QTest::addRow("alphanumeric, after-push")
            << "Alpha" << QByteArray("after-push") << QList<int>{0, 4};
    }
    void killedDumpLosesAndDoublesNothing() {
        QFETCH(QString, mode);
        QFETCH(QByteArray, crashAt);
        QFETCH(QList<int>, nextExitCodes);
        const QList<HandheldRow> rows{{"3001", "C1", 1, "08:00:00", "O"},
                                      {"3001", "C2", 2, "08:01:00", "O"},
                                      {"3002", "C3", 3, "08:30:00", "O"},
                                      {"4005", "C4", 7, "09:00:00", "O"}};
        // An earlier dump of 3001, not sent yet: its lines must stay, once.
        const QByteArray earlier = "3001,C0,00005\r\n";
        auto prepare = [&](DumpBench &b) {
            b.setMode(mode);
            if (mode == "Numérique") {
                writeFile(b.count + "Stk3001.txt", earlier);
                writeFile(b.save + "Stk3001.txt", earlier);
            }
        };
        DumpBench clean(rows);
        prepare(clean);
        QCOMPARE(runDumpCli(clean.dir.path()).exitCode, 0);

        DumpBench b(rows);
        prepare(b);
        QCOMPARE(runDumpCli(b.dir.path(), crashAt).exitCode, -1); // killed
        const int again = runDumpCli(b.dir.path()).exitCode;
        QVERIFY2(nextExitCodes.contains(again), qPrintable(QString::number(again)));

        QVERIFY(b.onHandheld().isEmpty());
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        QCOMPARE(b.files(b.count), clean.files(clean.count));
        QCOMPARE(b.files(b.save), clean.files(clean.save));
        for (const QString &name : clean.files(clean.count)) {
            QCOMPARE(readFile(b.count + name), readFile(clean.count + name));
            QCOMPARE(readFile(b.save + name), readFile(clean.save + name));
        }
        if (mode == "Numérique") {
            QCOMPARE(readFile(b.count + "Stk3001.txt"),
                     earlier + "3001,C1,00001\r\n3001,C2,00002\r\n");
            QCOMPARE(b.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR"),
                     clean.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR"));
            QCOMPARE(b.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE"),
                     clean.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE"));
        }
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
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QByteArray earlier = "3001,C0,00005\r\n";
        writeFile(b.save + "Stk3001.txt", earlier); // dumped before: the dump asks
        {
            CliOnTerminal cli({"--home", b.dir.path(), "dump"});
            // The sector database is open by then: the Firebird client library is loaded.
            QVERIFY(cli.waitForOutput("/N]"));
            // Every thread, the client library's among them, keeps the signals out.
            const QStringList open = threadsLettingEndingSignalsIn(cli.processId());
            QVERIFY2(open.isEmpty(), qPrintable(open.join('\n')));
            cli.signal(signal);
            const CliRun run = cli.finish();
            QCOMPARE(run.exitCode, 128 + signal);
            QVERIFY2(run.err.contains(cliText("Cli_Interrompu", {QString::number(signal)})),
                     qPrintable(run.err));
        }
        QCOMPARE(readFile(b.save + "Stk3001.txt"), earlier);
        QVERIFY(!QFile::exists(b.count + "Stk3001.txt"));
        QVERIFY(!QFile::exists(b.dir.filePath("Temp")));
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        QCOMPARE(b.onHandheld().size(), 1);
        // The lock and the sector database are free: the next dump runs.
        QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        QCOMPARE(readFile(b.save + "Stk3001.txt"), earlier + "3001,C1,00001\r\n");
    }

    // A signal in the middle of a dump: before the handheld is touched the dump is undone at
    // once; after, it is finished. Either way nothing is lost or doubled once dumped again.
    void signalDuringADump_data() {
        QTest::addColumn<QByteArray>("point");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("finished");
        // The sector database's engine starting on its thread meanwhile.
        QTest::newRow("SIGTERM once the dump holds its locks")
            << QByteArray("locked") << int(SIGTERM) << false;
        QTest::newRow("SIGTERM after the first file")
            << QByteArray("file:1") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP after the sectors") << QByteArray("sectors") << int(SIGHUP) << false;
        QTest::newRow("SIGINT after the push") << QByteArray("after-push") << int(SIGINT) << true;
    }
    void signalDuringADump() {
        QFETCH(QByteArray, point);
        QFETCH(int, signal);
        QFETCH(bool, finished);
        const QList<HandheldRow> rows{{"3001", "C1", 1, "08:00:00", "O"},
                                      {"3002", "C2", 2, "08:30:00", "O"}};
        DumpBench clean(rows);
        QCOMPARE(runDumpCli(clean.dir.path()).exitCode, 0);

        DumpBench b(rows);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVELLO_TEST_CRASH_AT", QString::fromLatin1(point));
        env.insert("KORVELLO_TEST_SIGNAL", QString::number(signal));
        const CliRun run = runCli({"--home", b.dir.path(), "dump", "--yes"}, env);
        QCOMPARE(run.exitCode, 128 + signal);
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        QVERIFY(!QFile::exists(b.dir.filePath("Temp")));
        if (finished) {
            QVERIFY(b.onHandheld().isEmpty());
        } else {
            QCOMPARE(b.onHandheld().size(), 2);
            QCOMPARE(b.files(b.count), QStringList());
            QCOMPARE(b.files(b.save), QStringList());
            QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        }
        QCOMPARE(b.files(b.count), clean.files(clean.count));
        for (const QString &name : clean.files(clean.count)) {
            QCOMPARE(readFile(b.count + name), readFile(clean.count + name));
            QCOMPARE(readFile(b.save + name), readFile(clean.save + name));
        }
        QCOMPARE(b.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE"),
                 clean.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE"));
    }

    // The window program ends on SIGTERM (a logout, a shutdown) once it has opened the sector
    // database, whose client library puts in signal handlers of its own.
    void windowProgramEndsOnSigterm() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // A dump to settle at start-up: the window program opens the sector database first
        // thing (the rows put back are the ones there).
        DumpJournal::Record record;
        record.hasSectors = true;
        SectorDatabase::ensureOpen(b.data, b.context);
        record.sectors = SectorBook::snapshot(b.data);
        b.data.closeSectorDatabase();
        DumpJournal::begin(b.context, record, b.dir.filePath("handheld.s3db"));
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(b.dir.path());
        window.start(KORVELLO_BIN_DIR "/korvello", {"--home", b.dir.path()});
        QVERIFY(window.waitForStarted());
        const QString maps = QString("/proc/%1/maps").arg(window.processId());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(DumpJournal::folder(b.context)), 60000);
        QVERIFY(readFile(maps).contains("libEngine")); // the Firebird engine is loaded
        const QStringList open = threadsLettingEndingSignalsIn(window.processId());
        QVERIFY2(open.isEmpty(), qPrintable(open.join('\n')));
        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(60000));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 128 + SIGTERM);
        QVERIFY(!QFile::exists(b.dir.filePath("Temp")));
    }

    // An unsettled dump whose handheld is away is neither undone nor completed: the next
    // dump and the upload refuse until the handheld is back.
    void unsettledDumpWaitsForItsHandheld() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        QCOMPARE(runDumpCli(b.dir.path(), "before-push").exitCode, -1);
        b.adb.setDevices({});
        CliRun run = runCli({"--home", b.dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Dump_Inacheve")), qPrintable(run.err));
        QVERIFY(QFile::exists(b.count + "Stk3001.txt")); // not undone blindly
        // status says which handheld the dump waits for, and what to do.
        const QString waiting = cliText("Cli_VidageEnSuspens", {"R58M12345"});
        run = runCli({"--home", b.dir.path(), "status"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(waiting + "\n"), qPrintable(run.out));
        b.adb.connectOne();
        QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        QVERIFY(!runCli({"--home", b.dir.path(), "status"}).out.contains(waiting));
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QVERIFY(b.onHandheld().isEmpty());
    }

    // The command line lists the handhelds once a dump: the journal names the handheld that
    // listing found just before the count database was pulled.
    void journalNamesTheHandheldListedBeforeThePull() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        QCOMPARE(runDumpCli(b.dir.path(), "before-push").exitCode, -1);
        const QList<QStringList> calls = b.adb.calls();
        QCOMPARE(calls.count(QStringList{"devices", "-l"}), 1);
        QCOMPARE(calls.first(), (QStringList{"devices", "-l"}));
        const QList<DumpJournal::Record> journals = DumpJournal::unsettled(b.context);
        QCOMPARE(journals.size(), 1);
        QCOMPARE(journals.first().serial, QString("R58M12345"));
    }

    // A journal holding what no dump writes is not acted on: it stays for a person to look
    // at, and dumps and uploads wait for it.
    void forgedJournalIsRefusedAndKept_data() {
        QTest::addColumn<QByteArray>("journal"); // VICTIM and COUNT stand for the paths
        QTest::addColumn<QString>("named");
        // The journal lies elsewhere, its place taken by a link to it.
        QTest::addColumn<bool>("linked");
        QTest::newRow("a file outside the folders")
            << QByteArray("{\"state\":\"writing\",\"files\":[{\"path\":\"VICTIM\",\"length\":-1}]}")
            << "VICTIM" << false;
        QTest::newRow("a way out of the count folder")
            << QByteArray("{\"state\":\"writing\",\"files\":[{\"path\":\"COUNT../"
                          "victim.txt\",\"length\":0}]}")
            << "COUNT../victim.txt" << false;
        QTest::newRow("a column the tables lack")
            << QByteArray("{\"state\":\"writing\",\"files\":[],\"sectors\":{\"DETSECT\":[{\"ZONE\":"
                          "\"9999\","
                          "\"ETAT) VALUES ('9998','X');--\":\"A\"}]}}")
            << "DETSECT.ETAT) VALUES ('9998','X');--" << false;
        QTest::newRow("another table")
            << QByteArray("{\"state\":\"writing\",\"files\":[],\"sectors\":{\"RDB$ROLES\":[]}}")
            << "RDB$ROLES" << false;
        // A way that comes back into the count folder: no "." or ".." part is ever taken.
        QTest::newRow("a way back into the count folder")
            << QByteArray("{\"state\":\"writing\",\"files\":[{\"path\":\"COUNTSave/../"
                          "x.txt\",\"length\":-1}]}")
            << "COUNTSave/../x.txt" << false;
        // The system would be given the name up to the NUL: another file.
        QTest::newRow("a NUL in a path")
            << QByteArray("{\"state\":\"writing\",\"files\":[{\"path\":\"COUNTStk3001.txt"
                          "\\u0000.bak\",\"length\":-1}]}")
            << QStringLiteral("COUNTStk3001.txt") + QChar(0) + QStringLiteral(".bak") << false;
        QTest::newRow("a journal that is a link")
            << QByteArray("{\"state\":\"writing\",\"files\":[]}") << "JOURNAL" << true;
    }

    void forgedJournalIsRefusedAndKept() {
        QFETCH(QByteArray, journal);
        QFETCH(QString, named);
        QFETCH(bool, linked);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QString victim = b.dir.filePath("victim.txt");
        writeFile(victim, "precious\n");
        const QStringList zonesBefore =
            b.sectorRows("SELECT ZONE, ETAT FROM DETSECT ORDER BY ZONE");
        b.data.closeSectorDatabase();
        journal.replace("VICTIM", victim.toUtf8()).replace("COUNT", b.count.toUtf8());
        named.replace("VICTIM", victim).replace("COUNT", b.count);
        const QString journalFile = b.dir.filePath("DumpJournal/journal.json");
        named.replace("JOURNAL", journalFile);
        if (linked) {
            writeFile(b.dir.filePath("elsewhere.json"), journal);
            QDir().mkpath(b.dir.filePath("DumpJournal"));
            QVERIFY(QFile::link(b.dir.filePath("elsewhere.json"), journalFile));
        } else {
            writeFile(journalFile, journal);
        }
        const QString refusal =
            cliText("Dump_JournalRefuse", {b.dir.filePath("DumpJournal"), '"' + named + '"'});

        CliRun run = runCli({"--home", b.dir.path(), "progress"});
        QCOMPARE(run.exitCode, 0); // reading goes on
        QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
        run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
        run = runCli({"--home", b.dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(refusal), qPrintable(run.err));

        QCOMPARE(readFile(victim), QByteArray("precious\n"));
        QCOMPARE(readFile(journalFile), journal);
        QCOMPARE(QFileInfo(journalFile).isSymLink(), linked);
        QCOMPARE(b.onHandheld().size(), 1);
        QCOMPARE(b.sectorRows("SELECT ZONE, ETAT FROM DETSECT ORDER BY ZONE"), zonesBefore);
    }

    void secondDumpIsRefused() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const OperationLock other(b.context);
        QVERIFY(other.held());
        b.activate();
        b.adb.clearCalls();
        try {
            b.run();
            QFAIL("two dumps ran on one program folder");
        } catch (const KorvelloError &error) {
            QCOMPARE(error.message(),
                     frenchText("Dump_Verrou")
                         .arg(QCoreApplication::applicationName(),
                              QString::number(QCoreApplication::applicationPid())));
        }
        QVERIFY(b.adb.calls().isEmpty());
        QVERIFY(b.files(b.count).isEmpty());
    }

    // Whatever a program that died left in the lock file, the next dump runs: an empty file
    // (killed while writing it), or the name of a process that is gone.
    void lockOfADeadProgramIsTakenOver_data() {
        QTest::addColumn<bool>("named"); // the lock file names the dead process
        QTest::newRow("zero-byte lock file") << false;
        QTest::newRow("process gone") << true;
    }
    void lockOfADeadProgramIsTakenOver() {
        QFETCH(bool, named);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        QByteArray left;
        if (named) {
            QProcess gone;
            gone.start("sleep", {"0.2"});
            QVERIFY(gone.waitForStarted());
            const qint64 pid = gone.processId();
            QVERIFY(gone.waitForFinished());
            left = "korvello-cli " + QByteArray::number(pid) + " host\n";
        }
        writeFile(b.dir.filePath("Korvello.lock"), left);
        const CliRun run = runDumpCli(b.dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(b.files(b.count), QStringList{"Stk3001.txt"});
        QVERIFY(b.onHandheld().isEmpty());
    }

    // A lock whose holder is killed while the dump waits: refused while it lives, taken once
    // it is gone.
    void lockOfAKilledHolderIsTakenOver() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        QProcess holder;
        holder.start("/usr/bin/python3",
                     {"-c",
                      "import fcntl, sys, time\n"
                      "f = open(sys.argv[1], 'a')\n"
                      "fcntl.flock(f, fcntl.LOCK_EX)\n"
                      "f.truncate(0); f.write('korvello 4242 host\\n'); f.flush()\n"
                      "print('held', flush=True)\n"
                      "time.sleep(60)\n",
                      b.dir.filePath("Korvello.lock")});
        QVERIFY(holder.waitForReadyRead(10000));
        const CliRun refused = runDumpCli(b.dir.path());
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(cliText("Dump_Verrou", {"korvello", "4242"}, "NL")),
                 qPrintable(refused.err));
        QCOMPARE(b.onHandheld().size(), 1);
        holder.kill();
        QVERIFY(holder.waitForFinished());
        const CliRun run = runDumpCli(b.dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(b.files(b.count), QStringList{"Stk3001.txt"});
        QVERIFY(b.onHandheld().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDumpCrash)
#include "tst_dumpcrash.moc"
