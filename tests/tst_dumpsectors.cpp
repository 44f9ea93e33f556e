// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The sector database a numeric dump keeps: each sector's row and each zone's row.

#include "core/device/bridge.h"
#include "core/platform/errors.h"
#include "support/dumpbench.h"
#include "support/files.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

using End = Dump::Outcome::End;

namespace {

// A validated line of zone, as counted at nine.
HandheldRow line(const QString &zone, qint64 quantity) {
    // Every line shares one code and time, so cases differ only by zone and quantity; a negative
    // quantity, as in the zero-sum case, offsets an earlier line of the same zone.
    return {zone, "9782070360024", quantity, "09:00:00", "O"};
}
// The row of a zone of a sector's range that no dump has reached.
ZoneRecord waiting(const QString &zone, int sector, int counter) {
    return {zone, 0, sector, counter, 0, "A"};
}
// The row of a zone dumped once, with the quantity of its lines.
ZoneRecord dumpedOnce(const QString &zone, int quantity, int sector, int counter) {
    // The fifth field is 1 here and 0 in waiting, so a compared row tells a dumped zone from a
    // waiting one even when its quantity is 0.
    return {zone, quantity, sector, counter, 1, "A"};
}

} // namespace

// Each slot builds its own DumpBench from handheld lines, runs the dump, then reads back the
// sector row, zone rows, count files and the notice shown.
class TestDumpSectors : public QObject {
    Q_OBJECT

    DumpTestEnvironment m_environment;

private slots:
    void sectorBookkeeping_data() {
        QTest::addColumn<QList<HandheldRow>>("lines");
        QTest::addColumn<QString>("setup"); // a statement on the sector database before
        QTest::addColumn<SectorSummary>("sector");
        QTest::addColumn<QList<ZoneRecord>>("zones");
        // Expected names in the count folder; a zone whose lines sum to zero writes none.
        QTest::addColumn<QStringList>("written");
        // Zones 5 and 10 of sector 4 give range 1 to 10, so 2 of 10 zones are dumped: 20%,
        // quantity 1 + 2 = 3; zones between that exist are left waiting.
        QTest::newRow("two zones of a new sector")
            << QList<HandheldRow>{line("4005", 1), line("4010", 2)} << ""
            << SectorSummary{.sector = 4,
                             .minimum = 1,
                             .maximum = 10,
                             .name = "Secteur4",
                             .zonesDumped = "2/10",
                             .percentage = "20%",
                             .quantity = 3,
                             .range = "4001 --> 4010"}
            << QList<ZoneRecord>{waiting("4001", 4, 1), dumpedOnce("4005", 1, 4, 5),
                                 waiting("4006", 4, 6), waiting("4009", 4, 9),
                                 dumpedOnce("4010", 2, 4, 10)}
            << QStringList{"Stk4005.txt", "Stk4010.txt"};
        // A counter of 000 alone gives a one-zone range, 0 to 0, so 1/1 is 100%.
        QTest::newRow("zone 000 of a new sector")
            << QList<HandheldRow>{line("8000", 1)} << ""
            << SectorSummary{.sector = 8,
                             .minimum = 0,
                             .maximum = 0,
                             .name = "Secteur8",
                             .zonesDumped = "1/1",
                             .percentage = "100%",
                             .quantity = 1,
                             .range = "8000 --> 8000"}
            << QList<ZoneRecord>{dumpedOnce("8000", 1, 8, 0)} << QStringList{"Stk8000.txt"};
        // Zone 000 lowers the minimum to 0 and keeps maximum 801, so the range holds 802 zones:
        // 1/802 is about 0.1247%, shown as "0,12%".
        QTest::newRow("zone 000 widens an existing range")
            << QList<HandheldRow>{line("7000", 1)} << ""
            << SectorSummary{.sector = 7,
                             .minimum = 0,
                             .maximum = 801,
                             .name = "Secteur7",
                             .zonesDumped = "1/802",
                             .percentage = "0,12%",
                             .quantity = 1,
                             .range = "7000 --> 7801"}
            << QList<ZoneRecord>{dumpedOnce("7000", 1, 7, 0)} << QStringList{"Stk7000.txt"};
        // Zone 204 raises the maximum to 204, and waiting rows appear for counters between: 1/204
        // shows as "0,49%".
        QTest::newRow("zone above the maximum")
            << QList<HandheldRow>{line("3204", 1)} << ""
            << SectorSummary{.sector = 3,
                             .minimum = 1,
                             .maximum = 204,
                             .name = "Secteur3",
                             .zonesDumped = "1/204",
                             .percentage = "0,49%",
                             .quantity = 1,
                             .range = "3001 --> 3204"}
            << QList<ZoneRecord>{waiting("3201", 3, 201), waiting("3203", 3, 203),
                                 dumpedOnce("3204", 1, 3, 204)}
            << QStringList{"Stk3204.txt"};
        // The setup row is kept as written: zone 2 lies below minimum 5 yet counts among the
        // range's 2 zones, and name and range text stay unchanged.
        QTest::newRow("zone below the minimum")
            << QList<HandheldRow>{line("9002", 1)}
            << "INSERT INTO LISTESECT VALUES (9, 5, 6, 'Rayon', '0/2', '0%', 0, '9005 --> 9006')"
            << SectorSummary{.sector = 9,
                             .minimum = 5,
                             .maximum = 6,
                             .name = "Rayon",
                             .zonesDumped = "1/2",
                             .percentage = "50%",
                             .quantity = 1,
                             .range = "9005 --> 9006"}
            << QList<ZoneRecord>{dumpedOnce("9002", 1, 9, 2)} << QStringList{"Stk9002.txt"};
        // With the maximum first cut to 100, zone 150 grows it to 150; the row of 3149 that
        // already exists keeps counter 200 and is not rewritten.
        QTest::newRow("gap rows that exist are kept")
            << QList<HandheldRow>{line("3150", 1)}
            << "UPDATE LISTESECT SET MAXIMUM = 100 WHERE SECTEUR = 3"
            << SectorSummary{.sector = 3,
                             .minimum = 1,
                             .maximum = 150,
                             .name = "Secteur3",
                             .zonesDumped = "1/150",
                             .percentage = "0,67%",
                             .quantity = 1,
                             .range = "3001 --> 3150"}
            << QList<ZoneRecord>{waiting("3149", 3, 200), dumpedOnce("3150", 1, 3, 150)}
            << QStringList{"Stk3150.txt"};
        // Its lines cancel out: no count file, the zone counted as dumped all the same.
        QTest::newRow("zero-sum zone counts as dumped")
            << QList<HandheldRow>{line("6001", 3), line("6001", -3)} << ""
            << SectorSummary{.sector = 6,
                             .minimum = 0,
                             .maximum = 1,
                             .name = "Secteur6",
                             .zonesDumped = "1/2",
                             .percentage = "50%",
                             .quantity = 0,
                             .range = "6000 --> 6001"}
            << QList<ZoneRecord>{dumpedOnce("6001", 0, 6, 1)} << QStringList{};
    }
    void sectorBookkeeping() {
        QFETCH(QList<HandheldRow>, lines);
        QFETCH(QString, setup);
        QFETCH(SectorSummary, sector);
        QFETCH(QList<ZoneRecord>, zones);
        QFETCH(QStringList, written);
        DumpBench b(lines);
        if (!setup.isEmpty()) {
            b.sectorRows(setup);
            // The setup is committed before the run, so the dump starts from it rather than from
            // an open transaction.
            b.data.sectorDatabase().commit();
        }
        QCOMPARE(b.activateAndRun().end, End::Completed);
        // Compared whole, so name, counts, percentage text and range text all have to match.
        QCOMPARE(b.sector(sector.sector), sector);
        for (const ZoneRecord &zone : zones)
            QCOMPARE(b.zone(zone.zone), zone);
        QCOMPARE(b.files(b.count), written);
        // The report lists the files written, and only those.
        QString report = "* " + frenchText("FVidage_Transok") + " :\r";
        for (const QString &name : written)
            report += "\r- " + name;
        QCOMPARE(b.ui.notices, QStringList{report});
    }

    // The window program holds the sector database open while korvello-cli dumps: the dump
    // records its zones, and the window's connection sees them.
    void commandLineDumpWhileTheWindowHoldsTheSectorDatabase() {
        DumpBench b({{"3001", "9782070360024", 4, "10:00:00", "O"}});
        // Reading the zone opens the sector database on the bench's connection, which stays open
        // while the separate process dumps.
        QCOMPARE(b.zone("3001"), waiting("3001", 3, 200)); // opened, and held
        const CliRun run = runDumpCli(b.dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The quantity is padded to five digits and the line ends in CR LF.
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,9782070360024,00004\r\n"));
        // Queried through the connection held since before the run, not a new one, so the rows the
        // process committed must be visible to it.
        QSqlQuery held = b.data.sectorQuery();
        QVERIFY(held.exec("SELECT QUANTITE, NB_FICHIER FROM DETSECT WHERE ZONE = '3001'"));
        QVERIFY(held.next());
        QCOMPARE(held.value(0).toInt(), 4);
        QCOMPARE(held.value(1).toInt(), 1);
    }

    void damagedSectorDatabaseStopsBeforeAnyFile() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        // 8192 bytes of filler replace the sector database file, so it cannot be opened as a
        // database.
        writeFile(b.dir.filePath("ListeSectBD.fdb"), QByteArray(8192, 'x'));
        // The handheld's count database is copied before the run to show the failure left it byte
        // for byte as it was.
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        b.activate();
        // The error is raised before any count file is written and before the handheld's database
        // is touched.
        QVERIFY_THROWS_EXCEPTION(KorvelloError, b.run());
        QVERIFY(b.files(b.count).isEmpty());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
    }
};

// A GUI-less application object is enough, since no window is built in these tests.
QTEST_GUILESS_MAIN(TestDumpSectors)
#include "tst_dumpsectors.moc"
