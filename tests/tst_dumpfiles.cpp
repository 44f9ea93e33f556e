// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The count files a dump writes: their names, lines and folders, the questions asked before a zone
// is dumped again, and the handheld lines refused before anything is written.

#include "core/device/bridge.h"
#include "core/platform/errors.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"
#include "support/dumpbench.h"
#include "support/files.h"

#include <QFile>
#include <QTest>

using Answer = UserInteraction::Answer;
using End = Dump::Outcome::End;

// Each slot fills a DumpBench with handheld lines given as zone, code, quantity, time and validity
// flag, the columns the GCD inserts below name. It dumps them and checks the count and save
// folders, the sector records, the lines left on the handheld and what the user was told or asked.
// Lines flagged "O" leave the handheld; when the bench is given "VIDAGE=V", lines flagged "N" or
// "X" stay.
class TestDumpFiles : public QObject {
    Q_OBJECT

    DumpTestEnvironment m_environment;

private slots:
    // Two validated lines of numeric zone 3200: the file is "Stk" plus the zone, and each line is
    // zone, code and quantity padded to five digits, ended by CR LF.
    void workedExample() {
        DumpBench b({{"3200", "9782070360024", 4, "10:00:00", "O"},
                     {"3200", "9782253004226", 2, "10:01:00", "O"}});
        // sectorRows also runs statements. Emptying sector 3 in both tables, then committing,
        // makes the dump build sector 3 again from nothing, which the checks below rely on.
        b.sectorRows("DELETE FROM DETSECT WHERE SECTEUR = 3");
        b.sectorRows("DELETE FROM LISTESECT WHERE SECTEUR = 3");
        b.data.sectorDatabase().commit();
        const Dump::Outcome outcome = b.activateAndRun();
        QCOMPARE(outcome.end, End::Completed);
        // written holds bare file names, not paths.
        QCOMPARE(outcome.written, QStringList{"Stk3200.txt"});
        const QByteArray expected = "3200,9782070360024,00004\r\n3200,9782253004226,00002\r\n";
        QCOMPARE(readFile(b.count + "Stk3200.txt"), expected);
        // The save folder gets a byte-for-byte copy of the count file.
        QCOMPARE(readFile(b.save + "Stk3200.txt"), expected);
        // Sector 3 made again from its one zone dumped, 3001 to 3199 waiting.
        QCOMPARE(b.sector(3), (SectorSummary{.sector = 3,
                                             .minimum = 1,
                                             .maximum = 200,
                                             .name = "Secteur3",
                                             .zonesDumped = "1/200",
                                             .percentage = "0,5%",
                                             .quantity = 6,
                                             .range = "3001 --> 3200"}));
        // Zone 3200 splits into sector digit 3 and counter 200. Its quantity is 4 + 2 = 6, and
        // files counts the one count file. The sector above spans 3001 to 3200, so one zone dumped
        // of 200 reads "1/200", that is 0,5% with a decimal comma.
        QCOMPARE(b.zone("3200"), (ZoneRecord{.zone = "3200",
                                             .quantity = 6,
                                             .sector = 3,
                                             .counter = 200,
                                             .files = 1,
                                             .state = "A"}));
        // Counters 1 and 199 stand for the zones made with the sector: they exist with quantity 0
        // and no file, in the same state "A" as the dumped zone.
        for (const int counter : {1, 199})
            QCOMPARE(b.zone(QString::number(3000 + counter)),
                     (ZoneRecord{.zone = QString::number(3000 + counter),
                                 .quantity = 0,
                                 .sector = 3,
                                 .counter = counter,
                                 .files = 0,
                                 .state = "A"}));
        // One DETSECT row for each of the 200 zones of sector 3.
        QCOMPARE(b.sectorRows("SELECT COUNT(*) FROM DETSECT WHERE SECTEUR = 3"),
                 QStringList{"200"});
        // The notice is "* ", the translated text, " :", two bare CRs, then "- " and each file
        // written.
        QCOMPARE(b.ui.notices,
                 QStringList{"* " + frenchText("FVidage_Transok") + " :\r\r- Stk3200.txt"});
        QVERIFY(b.onHandheld().isEmpty()); // dumped lines deleted on the handheld
        QVERIFY(!QFile::exists(b.dir.filePath("Temp")));
        QCOMPARE(b.files(b.count), QStringList{"Stk3200.txt"});
        // No automatic upload here; automaticUpload shows this count going to 1 when TRANSAUTO is
        // "V".
        QCOMPARE(b.uploads, 0);
        // The bar told each step as it ran, and ended full.
        QCOMPARE(b.ui.progressMaximum, 3);
        // Each recorded text carries " @" and the bar's value when it was set: reading at 0, files
        // at 1, update at 2.
        QCOMPARE(b.progressTexts, (QStringList{frenchText("Dump_EtapeLecture") + " @0",
                                               frenchText("Dump_EtapeFichiers") + " @1",
                                               frenchText("Dump_EtapeMiseAJour") + " @2"}));
        // Three steps taken of a maximum of 3, and the bar is hidden once the dump ends.
        QCOMPARE(b.ui.progressSteps, 3);
        QVERIFY(!b.ui.progressShown);
    }

    void numericLineFormat() {
        // An empty time does not stop a line from being dumped.
        DumpBench b({{"1025", "A1", 42, "", "O"},
                     {"1025", "A2", 123456, "", "O"},
                     {"1025", "A3", -5, "", "O"},
                     {"1025", "A4", 0, "", "O"},
                     {"1025", "A5", -123456, "", "O"}});
        b.activateAndRun();
        // Numeric mode pads to five digits after the sign: 42 gives 00042, -5 gives -00005, 0
        // gives 00000. Six-digit values such as 123456 and -123456 are written whole, not cut.
        // Free-text mode pads differently: alphanumericNames shows -5 as 000-5.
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
        // The values go in unquoted, so the caller's quoting picks the stored type: '3001' is text
        // and 3001 is an integer.
        const QString insert =
            "INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) VALUES (%1, %2, %3, '', 'O')";
        // The zones' lines alternate in the table; each file keeps its own zone's lines in
        // insertion order, A before C and B before D.
        QTest::newRow("zones mixed in the table")
            << QStringList{insert.arg("'3001'", "'A'", "1"), insert.arg("'3002'", "'B'", "2"),
                           insert.arg("'3001'", "'C'", "3"), insert.arg("'3002'", "'D'", "4")}
            << QByteArray("3001,A,00001\r\n3001,C,00003\r\n")
            << QByteArray("3002,B,00002\r\n3002,D,00004\r\n");
        // Codes reach the file in Windows-1252, one byte per character, not in UTF-8.
        QTest::newRow("codes beyond ASCII, in Windows-1252")
            << QStringList{insert.arg("'3001'", "'Café'", "1"), insert.arg("'3002'", "'€5'", "2")}
            << QByteArray("3001,Caf\xE9,00001\r\n")
            << QByteArray("3002,\x80"
                          "5,00002\r\n");
        // An integer zone and code, a quantity stored as the text '7' and one stored as 3.0 all
        // come out as text: 3.0 is written as 00003. A value with real decimals such as 1.5 is
        // refused in badLinesStopBeforeAnything.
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
        // An empty bench, so that only the statements below fill the handheld's table.
        DumpBench b({});
        b.onTheHandheld(statements);
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(readFile(b.count + "Stk3001.txt"), stk3001);
        QCOMPARE(readFile(b.count + "Stk3002.txt"), stk3002);
        // The save copy of the second zone is checked as well, against the same bytes.
        QCOMPARE(readFile(b.save + "Stk3002.txt"), stk3002);
        QVERIFY(b.onHandheld().isEmpty());
    }

    void alphanumericNames() {
        // In free-text mode a name is the zone, the zone's total padded to five, "_", the day and
        // the HHMM of its first line. A12 gives 40 + 2 = 42, hence 00042, and 10:47. L'Ami's six
        // digits stay whole, and NEG, with no time, gets no time part.
        DumpBench b({{"A12", "C1", 40, "10:47:12", "O"},
                     {"A12", "C2", 2, "11:00:00", "O"},
                     {"Z0", "C3", 0, "07:05:00", "O"},
                     {"NEG", "C4", -5, "", "O"},
                     {"R_1", "C5", 1, "12:00:00", "O"},
                     {"L'Ami", "C6", 123456, "13:30:00", "O"}});
        b.setMode("Alpha");
        // The earlier save file starts with zone R_1's name, yet the check below shows no question
        // is asked for it.
        writeFile(b.save + "R_1_00001_20200101.txt", "old"); // a zone with "_" is never found again
        const Dump::Outcome outcome = b.activateAndRun();
        QCOMPARE(outcome.end, End::Completed);
        QVERIFY(b.ui.questions.isEmpty());
        const QString d = today();
        // The names come out in zone order, not in the order the lines were given.
        QCOMPARE(outcome.written,
                 (QStringList{"A1200042_" + d + "1047.txt", "L'Ami123456_" + d + "1330.txt",
                              "NEG000-5_" + d + ".txt", "R_100001_" + d + "1200.txt",
                              "Z000000_" + d + "0705.txt"}));
        QCOMPARE(readFile(b.count + "NEG000-5_" + d + ".txt"), QByteArray("NEG,C4,000-5\r\n"));
        QCOMPARE(readFile(b.save + "A1200042_" + d + "1047.txt"),
                 QByteArray("A12,C1,00040\r\nA12,C2,00002\r\n"));
        // The free-text dump gives the device watch back once.
        QCOMPARE(b.watchOn, 1);
        // Free-text mode keeps no sector records, so no sector database file appears.
        QVERIFY(!QFile::exists(b.dir.path() + "/ListeSectBD.fdb")); // no sector records
    }

    // The day in a free-text count file's name is taken for each zone as its file is named,
    // once every question is answered: a dump across midnight gives its later zones the next
    // day, and the zones left on the handheld are listed with the last day.
    void alphanumericDayTakenPerZone() {
        // Three lines just before midnight. C3 is not validated and "VIDAGE=V" keeps it on the
        // handheld.
        DumpBench b({{"A1", "C1", 1, "23:59:00", "O"},
                     {"B2", "C2", 2, "23:59:30", "O"},
                     {"C3", "C3", 3, "23:59:40", "N"}},
                    "VIDAGE=V\n");
        b.setMode("Alpha");
        // An earlier save file for zone A1 raises one question, and the one answer queued is Yes.
        writeFile(b.save + "A100009_202301011000.txt", "earlier\r\n");
        b.ui.answers = {Answer::Yes};
        QList<qsizetype> questionsAsked; // when each day was asked for
        // Each call to today records how many questions were asked by then. The first call returns
        // 31 December 2026 and every later one the next day.
        b.today = [&] {
            questionsAsked << b.ui.questions.size();
            return QDate(2026, 12, 31).addDays(questionsAsked.size() > 1 ? 1 : 0);
        };
        const Dump::Outcome outcome = b.activateAndRun();
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(outcome.written,
                 (QStringList{"A100001_202612312359.txt", "B200002_202701012359.txt"}));
        // Both calls came after the single question, so the day is taken only once questions are
        // done. The first zone gets the 31st and B2 gets 1 January.
        QCOMPARE(questionsAsked, (QList<qsizetype>{1, 1}));
        QVERIFY(QFile::exists(b.count + "B200002_202701012359.txt"));
        // C3, left on the handheld, is listed as zone "_" day with the day of the last call, and
        // today is not asked again for it.
        QVERIFY2(b.ui.notices.value(0).endsWith("\r - C3_20270101.txt"),
                 qPrintable(b.ui.notices.value(0)));
    }

    void validatedOnly_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("report"); // how the notice ends: the zones left behind
        QTest::addColumn<QString>("file3002");
        // Free-text mode keeps no sector records, so zone 3002 reads back 0 there; numeric mode
        // records the validated quantity, 2.
        QTest::addColumn<int>("recorded3002"); // the quantity the sector database records
        // In numeric mode the zones left behind are listed by their Stk names: 3002 keeps its "N"
        // line and 3003 holds only one.
        QTest::newRow("numeric") << "Numérique"
                                 << "* " + frenchText("FVidage_Transko") +
                                        ":\r\r - Stk3002.txt\r - Stk3003.txt"
                                 << "Stk3002.txt" << 2;
        // The free-text name of 3002 counts only the validated line, quantity 2 at 08:30. The
        // notice has no colon, and the zones left behind are listed as zone "_" day.
        QTest::newRow("alphanumeric") << "Alpha"
                                      << "* " + frenchText("FVidage_Transko") + "\r\r - 3002_" +
                                             today() + ".txt\r - 3003_" + today() + ".txt"
                                      << "300200002_" + today() + "0830.txt" << 0;
    }
    void validatedOnly() {
        QFETCH(QString, mode);
        QFETCH(QString, report);
        QFETCH(QString, file3002);
        QFETCH(int, recorded3002);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"},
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
        QVERIFY2(b.ui.notices.value(0).endsWith(report), qPrintable(b.ui.notices.value(0)));
        // The unvalidated line stays on the handheld, so no count file may hold it yet.
        QCOMPARE(outcome.written.value(1), file3002);
        // Only C2's line is in the file; C3's quantity 3 stays on the handheld.
        QCOMPARE(readFile(b.count + file3002), QByteArray("3002,C2,00002\r\n"));
        QCOMPARE(b.zone("3002").quantity, recorded3002);
    }

    void onlyUnvalidatedZones_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("reported");
        QTest::newRow("numeric reports and pushes") << "Numérique" << true;
        QTest::newRow("alphanumeric does neither") << "Alpha" << false;
    }
    // A zone with only unvalidated lines gives nothing to write. Numeric mode still shows its
    // report and pushes the handheld's database; free-text mode does neither.
    void onlyUnvalidatedZones() {
        QFETCH(QString, mode);
        QFETCH(bool, reported);
        DumpBench b({{"3003", "C4", 4, "09:00:00", "N"}}, "VIDAGE=V\n");
        b.setMode(mode);
        // Forgetting earlier calls leaves only this dump's calls to search for a "push".
        b.adb.clearCalls();
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(b.ui.notices.size(), reported ? 1 : 0);
        bool pushed = false;
        for (const QStringList &call : b.adb.calls())
            pushed = pushed || call.value(0) == "push";
        QCOMPARE(pushed, reported);
        QCOMPARE(b.onHandheld().size(), 1);
    }

    void alreadyDumped_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<Answer>("answer");
        // The free-text dump gives the device watch back however it ends; the numeric one
        // only when it stops before its end.
        QTest::addColumn<int>("watchGivenBack");
        QTest::newRow("numeric, yes") << "Numérique"
                                      << "Stk3002.txt" << Answer::Yes << 0;
        QTest::newRow("numeric, cancel") << "Numérique"
                                         << "Stk3002.txt" << Answer::Cancel << 1;
        // In numeric mode an earlier file whose name merely holds "3002" still raises the
        // question.
        QTest::newRow("numeric, name merely holding the zone")
            << "Numérique"
            << "A3002_x.txt" << Answer::Cancel << 1;
        // A free-text name beginning with zone 3002, from an earlier dump, is found and asked
        // about.
        QTest::newRow("alphanumeric, yes") << "Alpha"
                                           << "300200005_202301011000.txt" << Answer::Yes << 1;
        QTest::newRow("alphanumeric, cancel")
            << "Alpha"
            << "300200005_202301011000.txt" << Answer::Cancel << 1;
    }
    void alreadyDumped() {
        QFETCH(QString, mode);
        QFETCH(QString, earlier);
        QFETCH(Answer, answer);
        QFETCH(int, watchGivenBack);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        b.setMode(mode);
        writeFile(b.save + earlier, "earlier\r\n");
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        // Answers are handed out in order, one for each question.
        b.ui.answers = {answer};
        const Dump::Outcome outcome = b.activateAndRun();
        // Only zone 3002 has an earlier file, so exactly one question is asked.
        QCOMPARE(b.ui.questions.size(), 1);
        // The language file's text loses its trailing blank when read; the question keeps it.
        QVERIFY2(b.ui.questions.first().startsWith(frenchText("FVidage_zone") + " \"3002\" "),
                 qPrintable(b.ui.questions.first()));
        QCOMPARE(b.watchOn, watchGivenBack);
        // Cancelling ends the whole dump, not just the zone asked about.
        if (answer == Answer::Cancel) {
            QCOMPARE(outcome.end, End::Cancelled);
            QCOMPARE(b.adb.file(Bridge::kCountDatabase), before); // nothing pushed
            // Questions come before any file: the handheld keeps the lines, no file has them.
            QVERIFY(outcome.written.isEmpty());
            QVERIFY(b.files(b.count).isEmpty());
            // The earlier file is untouched and stays the only file in the save folder.
            QCOMPARE(b.files(b.save), QStringList{earlier});
            QVERIFY(!QFile::exists(b.dir.filePath("Temp")));
            QVERIFY(b.ui.notices.isEmpty());
        } else {
            // With Yes both zones are written and every line leaves the handheld.
            QCOMPARE(outcome.end, End::Completed);
            QCOMPARE(outcome.written.size(), 2);
            QVERIFY(b.onHandheld().isEmpty());
        }
    }

    // A zone dumped again before an upload keeps both dumps' lines, in both folders.
    void dumpedAgainAppends() {
        DumpBench b({{"3001", "C2", 2, "08:00:00", "O"}});
        // The count file holds one earlier line, while the save copy holds one more before it; the
        // existing file raises a question, answered Yes.
        writeFile(b.count + "Stk3001.txt", "3001,C1,00001\r\n");
        writeFile(b.save + "Stk3001.txt", "3001,C0,00009\r\n3001,C1,00001\r\n");
        b.ui.answers = {Answer::Yes};
        QCOMPARE(b.activateAndRun().end, End::Completed);
        // Each file keeps its own earlier bytes, with the new line added at the end.
        QCOMPARE(readFile(b.count + "Stk3001.txt"),
                 QByteArray("3001,C1,00001\r\n3001,C2,00002\r\n"));
        QCOMPARE(readFile(b.save + "Stk3001.txt"),
                 QByteArray("3001,C0,00009\r\n3001,C1,00001\r\n3001,C2,00002\r\n"));
    }

    void badLinesStopBeforeAnything_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("change");
        // A comma would split the code into another field of the line.
        QTest::newRow("comma in a code") << "Numérique"
                                         << "UPDATE GCD SET Code = 'C,2' WHERE Code = 'C2'";
        // A CR inside a code would break the line in two.
        QTest::newRow("line break in a code")
            << "Alpha"
            << "UPDATE GCD SET Code = 'C' || char(13) || '2' WHERE Code = 'C2'";
        QTest::newRow("quantity not a number")
            << "Numérique"
            << "UPDATE GCD SET Quantite = '12abc' WHERE Code = 'C2'";
        // 1.5 cannot become a whole quantity, and it is not rounded.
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
        // A zone with a trailing LF is refused, not trimmed.
        QTest::newRow("numeric zone with a final newline")
            << "Numérique"
            << "UPDATE GCD SET ZONE = '3002' || char(10) WHERE Code = 'C2'";
    }
    // Each change hits zone 3002's line only. The refusal names the zone, and nothing reaches
    // either folder or the handheld, whose database bytes are compared.
    void badLinesStopBeforeAnything() {
        QFETCH(QString, mode);
        QFETCH(QString, change);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        b.setMode(mode);
        b.onTheHandheld({change});
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        try {
            b.activateAndRun();
            QFAIL("the dump went on");
        } catch (const KorvelloError &error) {
            QVERIFY2(error.message().contains("3002"), qPrintable(error.message()));
        }
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(!QFile::exists(b.dir.filePath("Temp")));
    }

    void unsafeZonesStopBeforeAnything_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("zone");
        // Zones become file names in free-text mode, so anything that could leave the folder or is
        // not allowed in a file name is refused.
        QTest::newRow("separator") << "Alpha"
                                   << "../escape";
        QTest::newRow("backslash") << "Alpha"
                                   << "a\\b";
        QTest::newRow("control character") << "Alpha"
                                           << "a\tb";
        QTest::newRow("forbidden on Windows") << "Alpha"
                                              << "a?b";
        // In numeric mode "3/01" is refused as not a number before any name is made from it.
        QTest::newRow("numeric mode, not numeric") << "Numérique"
                                                   << "3/01";
    }
    void unsafeZonesStopBeforeAnything() {
        QFETCH(QString, mode);
        QFETCH(QString, zone);
        // Zone 3001 is valid, so the refusal of the second zone stops the whole dump, valid lines
        // included.
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {zone, "C2", 2, "08:30:00", "O"}});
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
        // "../escape" would have reached outside the count folder; no such entry appears in the
        // bench folder.
        QVERIFY(!QFile::exists(b.dir.filePath("escape")));
    }

    // The numeric zone form: a sector digit and the zone number on three digits. Any other
    // code refuses the whole dump before anything is written (a code is never guessed at),
    // and the handheld keeps every line.
    void numericZoneForms_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("file"); // the count file, none when refused
        QTest::addColumn<int>("counter");  // the zone's number in its sector
        // 4007 splits into sector 4 and counter 7.
        QTest::newRow("sector 4, zone 7") << "4007"
                                          << "Stk4007.txt" << 7;
        // Counter 0 is accepted, as is 999 below.
        QTest::newRow("zone 0") << "4000"
                                << "Stk4000.txt" << 0;
        QTest::newRow("zone 999") << "9999"
                                  << "Stk9999.txt" << 999;
        QTest::newRow("two digits") << "12" << QString() << 0;
        QTest::newRow("three digits") << "123" << QString() << 0;
        QTest::newRow("five digits") << "12345" << QString() << 0;
        // A leading blank is not trimmed, so " 300" is four characters but not four digits.
        QTest::newRow("leading blank") << " 300" << QString() << 0;
        QTest::newRow("sign") << "-300" << QString() << 0;
        // The letter O in place of a zero is refused.
        QTest::newRow("letter") << "3O07" << QString() << 0;
    }
    void numericZoneForms() {
        QFETCH(QString, zone);
        QFETCH(QString, file);
        QFETCH(int, counter);
        // Zone 8001 is valid, so a refused second zone must stop it too: sector 8 then gets no
        // rows.
        DumpBench b({{"8001", "C1", 1, "08:00:00", "O"}, {zone, "C2", 2, "08:30:00", "O"}});
        b.setMode("Numérique");
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        if (!file.isEmpty()) {
            QCOMPARE(b.activateAndRun().end, End::Completed);
            QCOMPARE(readFile(b.count + file), (zone + ",C2,00002\r\n").toUtf8());
            // The fields in order are zone, quantity 2, sector taken from the first digit,
            // counter, one file and state "A".
            QCOMPARE(b.zone(zone), (ZoneRecord{zone, 2, zone.left(1).toInt(), counter, 1, "A"}));
            QVERIFY(b.onHandheld().isEmpty());
            return;
        }
        try {
            b.activateAndRun();
            QFAIL("the dump went on");
        } catch (const KorvelloError &error) {
            // The refusal is exactly the French template with the zone put in.
            QCOMPARE(error.message(), Translation::lookup("Dump_ZoneNonNumerique", "FR").arg(zone));
        }
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QCOMPARE(b.sectorRows("SELECT COUNT(*) FROM DETSECT WHERE SECTEUR = 8"), QStringList{"0"});
    }

    // Without "EDITCHEMIN" the free-text dump's files go to the one default count folder, and
    // the push goes from where the handheld was pulled: the handheld is cleared.
    void alphanumericDumpWithoutCountFolderSetting() {
        DumpBench b({{"A1", "C1", 1, "08:00:00", "O"}});
        b.setMode("Alpha");
        // The config file is replaced with only the ADB prefix and TRANSAUTO=T, so no EDITCHEMIN
        // is set.
        writeFile(b.context.configPath(),
                  "[CONF]\nADB=" + b.adb.prefix().toUtf8() + "\nTRANSAUTO=T\n");
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QVERIFY(b.onHandheld().isEmpty());
        // Exactly one file lands in the bench's "Files" folder.
        QCOMPARE(b.files(b.dir.filePath("Files")).size(), 1);
        QVERIFY(!QFile::exists(b.dir.filePath("Fichiers/Temp")));
    }

    void automaticUpload() {
        // TRANSAUTO=V is given to the bench and also written to the config before the run.
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}}, "TRANSAUTO=V\n");
        b.context.config().writeString("CONF", "TRANSAUTO", "V");
        b.activateAndRun();
        QCOMPARE(b.uploads, 1);
    }
};

// A Q_OBJECT class in a .cpp needs its moc output included after it; the main runs every slot
// without a GUI.
QTEST_GUILESS_MAIN(TestDumpFiles)
#include "tst_dumpfiles.moc"
