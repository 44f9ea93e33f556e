// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The dump through korvello-cli: the same files as the window's dump, its exit codes, and refusals
// as whole lines on standard error.

#include "core/device/bridge.h"
#include "support/dumpbench.h"
#include "support/files.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using End = Dump::Outcome::End;

class TestDumpCli : public QObject {
    Q_OBJECT

    DumpTestEnvironment m_environment;

private slots:
    void commandLineMatchesTheWindow_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("numeric") << "Numérique";
        QTest::newRow("alphanumeric") << "Alpha";
    }
    void commandLineMatchesTheWindow() {
        QFETCH(QString, mode);
        const QList<HandheldRow> rows{{"3001", "C1", 1, "08:00:00", "O"},
                                      {"3002", "C2", 2, "08:30:00", "O"},
                                      {"4005", "C3", 7, "09:00:00", "O"}};
        DumpBench window(rows);
        window.setMode(mode);
        QCOMPARE(window.activateAndRun().end, End::Completed);

        DumpBench cli(rows);
        cli.setMode(mode);
        // In the same locale as this test's (decimal comma in the progress texts).
        const CliRun run = runDumpCli(cli.dir.path());
        QCOMPARE(run.exitCode, 0);
        // The report's lines are whole lines on a terminal: no bare carriage return.
        QVERIFY2(run.out.contains("\n- " + window.ui.notices.value(0).section("\r- ", 1, 1) + "\n"),
                 qPrintable(run.out));
        QVERIFY(!run.out.contains('\r'));
        QCOMPARE(cli.files(cli.count), window.files(window.count));
        for (const QString &name : window.files(window.count))
            QCOMPARE(readFile(cli.count + name), readFile(window.count + name));
        QCOMPARE(cli.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR"),
                 window.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR"));
        QVERIFY(cli.onHandheld().isEmpty());

        // Again: nothing left to dump, and no copy of the handheld's database left behind.
        QCOMPARE(runCli({"--home", cli.dir.path(), "dump"}).exitCode, 4);
        QVERIFY(!QFile::exists(cli.dir.filePath("Temp")));
        QVERIFY(!QFile::exists(cli.count + "Temp"));
    }

    // The dump of the one handheld plugged in is logged as a dump of several is: the handheld
    // (serial and model as staff know it) and the count files written.
    void singleHandheldDumpIsLogged() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        b.adb.setDevices({"R58M12345\tdevice\tGalaxy XCover 5"});
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 0);
        const QString log = QString::fromLatin1(readFile(b.dir.filePath("Korvello.log")));
        QVERIFY2(log.contains(cliText("Dump_LogVidage", {"R58M12345 (Galaxy XCover 5)", "2",
                                                         "Stk3001.txt, Stk3002.txt"})),
                 qPrintable(log));
    }

    void commandLineCancelAndNoHandheld() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        writeFile(b.dir.filePath("Count/Save/Stk3001.txt"), "earlier");
        QCOMPARE(runCli({"--home", b.dir.path(), "dump"}).exitCode, 3); // no terminal: Cancel
        QCOMPARE(b.onHandheld().size(), 1);
        QVERIFY(!QFile::exists(b.dir.filePath("Temp")));

        b.adb.setDevices({});
        const CliRun run = runCli({"--home", b.dir.path(), "dump"});
        QCOMPARE(run.exitCode, 4);
        QVERIFY(run.err.contains(cliText("Cli_PasDePortable")));
    }

    // A refused push through korvello-cli: an error, no automatic upload, nothing kept.
    void commandLineRefusedPush() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}}, "TRANSAUTO=V\n");
        b.context.config().writeString("CONF", "TRANSAUTO", "V");
        b.adb.failNext("push");
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("FVidage_PushKo")), qPrintable(run.err));
        QVERIFY(!run.out.contains(cliText("Button2_Msg1"))); // the upload never asked
        QVERIFY(b.files(b.count).isEmpty());
        QCOMPARE(b.onHandheld().size(), 1);
    }

    // Folders typed without their final separator still hold the files, and the waiting
    // count is right.
    void foldersWithoutFinalSeparator() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        b.context.config().writeString("CONF", "EDITCHEMIN", b.dir.filePath("Count"));
        b.context.config().writeString("CONF", "EDITCHEMINSECU", b.dir.filePath("Count/Save"));
        QCOMPARE(runDumpCli(b.dir.path()).exitCode, 0);
        QCOMPARE(b.files(b.count), QStringList{"Stk3001.txt"});
        QCOMPARE(b.files(b.save), QStringList{"Stk3001.txt"});
        QVERIFY(!QFile::exists(b.dir.filePath("CountStk3001.txt")));
        b.adb.setDevices({});
        const CliRun status = runCli({"--home", b.dir.path(), "status"});
        QVERIFY2(status.out.contains(cliText("Cli_EnAttente", {"1"})), qPrintable(status.out));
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
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "555", 2, "08:30:00", "O"}});
        b.setMode(mode);
        b.onTheHandheld({"UPDATE GCD SET ZONE = " + zone + " WHERE Code = '555'"});
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        const CliRun run = runDumpCli(b.dir.path());
        QCOMPARE(run.exitCode, 1);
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
            DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3200", "C2", 2, "08:30:00", "O"}});
            b.setMode("Alpha");
            b.onTheHandheld({"UPDATE GCD SET ZONE = '3200' || char(10) WHERE Code = 'C2'"});
            const CliRun run = runDumpCli(b.dir.path());
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("\"3200\\n\""), qPrintable(run.err));
            QCOMPARE(run.err.count('\n'), 1);
        }
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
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
        DumpBench b({{"A12", "C1", 1, "08:00:00", "O"}});
        QByteArray utf16;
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
        QCOMPARE(lines.value(refusal + 1), cliText("Dump_ParamIllisible"));
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(b.files(b.count).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDumpCli)
#include "tst_dumpcli.moc"
