// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// Reading the handheld before a dump: the working copy, the states the window shows, and why the
// counts cannot be read.

#include "core/device/bridge.h"
#include "core/platform/translation.h"
#include "core/platform/errors.h"
#include "support/dumpbench.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QProcess>
#include <QTest>

#include <functional>

using End = Dump::Outcome::End;
using State = Dump::Activation::State;
// What a test changes on a fresh bench before the dump starts.
using BenchChange = std::function<void(DumpBench &)>;
Q_DECLARE_METATYPE(BenchChange)

class TestDumpActivation : public QObject {
    Q_OBJECT

    DumpTestEnvironment m_environment;

private slots:
    // Each reason the handheld's counts cannot be read gets its own message.
    void activationTellsWhy_data() {
        QTest::addColumn<BenchChange>("change");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("detail"); // what the problem holds besides the text of key
        QTest::newRow("pull cut") << BenchChange([](DumpBench &b) { b.adb.failNext("pull"); })
                                  << State::NoTable << "Dump_LectureKo"
                                  << "connection reset";
        // A temporary folder that cannot take the copy (here a read-only file system mounted
        // in its place) is this workstation's failure, not the handheld's.
        QTest::newRow("a temporary folder that cannot be made") << BenchChange([](DumpBench &b) {
            QDir().mkpath(b.dir.filePath("Temp"));
            QCOMPARE(QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=16k", "tmpfs",
                                                 b.dir.filePath("Temp")}),
                     0);
        }) << State::CopyFailed << "Dump_CopieLocaleKo"
                                                            << "Temp";
        QTest::newRow("damaged database") << BenchChange([](DumpBench &b) {
            b.adb.putFile(Bridge::kCountDatabase, QByteArray(4096, 'x'));
        }) << State::NoTable << "Dump_BaseAbimee"
                                          << "";
        QTest::newRow("no count table") << BenchChange([](DumpBench &b) {
            b.onTheHandheld({"DROP TABLE GCD", "CREATE TABLE OTHER (A TEXT)"});
        }) << State::NoTable << "Cli_PasDeTable"
                                        << "";
        QTest::newRow("one ready, one not authorised") << BenchChange([](DumpBench &b) {
            b.adb.setDevices({"R1\tdevice", "R2\tunauthorized"});
            b.context.unauthorisedHandhelds = 1;
        }) << State::NoTable << "Dump_NonAutorise"
                                                       << "";
        // The handhelds changed since the watch last looked: the tool refuses the copy, and
        // its reason reaches the staff.
        QTest::newRow("unplugged since") << BenchChange([](DumpBench &b) { b.adb.setDevices({}); })
                                         << State::NoTable << "Dump_LectureKo"
                                         << "no devices/emulators found";
        QTest::newRow("no longer authorised since")
            << BenchChange([](DumpBench &b) { b.adb.setDevices({"R58M12345\tunauthorized"}); })
            << State::NoTable << "Dump_LectureKo"
            << "device unauthorized";
        QTest::newRow("a second one plugged since") << BenchChange([](DumpBench &b) {
            b.adb.setDevices({"R1\tdevice", "R2\tdevice"});
        }) << State::NoTable << "Dump_LectureKo"
                                                    << "more than one device";
    }
    void activationTellsWhy() {
        QFETCH(BenchChange, change);
        QFETCH(State, state);
        QFETCH(QString, key);
        QFETCH(QString, detail);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        struct Unmount {
            QString path;
            ~Unmount() {
                if (QString::fromUtf8(readFile("/proc/self/mounts")).contains(" " + path + " "))
                    QProcess::execute("umount", {path});
            }
        } unmount{b.dir.filePath("Temp")};
        change(b);
        if (QTest::currentTestFailed())
            return;
        const Dump::Activation activation = b.activate();
        QCOMPARE(activation.state, state);
        QVERIFY2(activation.problem.startsWith(Translation::lookup(key, "FR").section('%', 0, 0)),
                 qPrintable(activation.problem));
        QVERIFY2(activation.problem.contains(detail), qPrintable(activation.problem));
        QCOMPARE(b.run().end, End::NothingToDo);
        QVERIFY(b.files(b.count).isEmpty());
    }

    void activationStates() {
        DumpBench empty({});
        QCOMPARE(empty.activate().state, Dump::Activation::State::EmptyTable);
        QCOMPARE(empty.ui.notices, QStringList{frenchText("FVidage_Pasfichier")});
        QVERIFY(
            readFile(empty.context.logPath())
                .contains(
                    (frenchText("FVidage_PasZone") + frenchText("FVidage_PasZone2")).toLatin1()));
        QCOMPARE(empty.run().end, End::NothingToDo);

        DumpBench gone({{"3001", "C1", 1, "08:00:00", "O"}});
        gone.context.handheldState = HandheldState::Disconnected;
        QCOMPARE(gone.activate().state, Dump::Activation::State::NoHandheld);
        QCOMPARE(gone.run().end, End::NothingToDo);

        // The mode is read once; later activations keep it.
        DumpBench mode({{"3001", "C1", 1, "08:00:00", "O"}});
        mode.setMode("Alpha");
        QCOMPARE(mode.activate().state, Dump::Activation::State::Zones);
        QCOMPARE(mode.context.dumpMode, DumpMode::Alphanumeric);
        mode.setMode("Numérique");
        mode.activate();
        QCOMPARE(mode.context.dumpModeLabel, QString("Alpha"));
        mode.context.dumpModeLabel.clear(); // what the re-initialisation does
        mode.activate();
        QCOMPARE(mode.context.dumpMode, DumpMode::Numeric);
    }

    void severalHandheldsPullNothing() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        b.adb.setDevices({"R1\tdevice", "R2\tdevice"});
        b.context.readyHandhelds = 2;
        b.adb.clearCalls();
        QCOMPARE(b.activate().state, Dump::Activation::State::SeveralHandhelds);
        QCOMPARE(b.run().end, End::NothingToDo);
        QVERIFY(b.adb.calls().isEmpty());
        QCOMPARE(b.ui.notices.value(0), frenchText("FVidage_Plusieurs"));
    }

    // A pull that fails never lets an earlier copy stand in for the handheld.
    void failedPullStopsTheDump() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        writeFile(b.dir.filePath("Temp/Inventaire.s3db"),
                  makeCountDatabase(b.dir.filePath("handheld.s3db"),
                                    {{"9001", "OLD", 1, "07:00:00", "O"}}));
        b.adb.putFile(Bridge::kCountDatabase,
                      makeCountDatabase(b.dir.filePath("handheld.s3db"),
                                        {{"3001", "C1", 1, "08:00:00", "O"}}));
        b.adb.failNext("pull");
        QCOMPARE(b.activate().state, Dump::Activation::State::NoTable);
        QCOMPARE(b.run().end, End::NothingToDo);

        // The pull just before the push fails: the dump is undone.
        QCOMPARE(b.activate().state, Dump::Activation::State::Zones);
        b.adb.failNext("pull");
        try {
            b.run();
            QFAIL("the dump went on without a fresh copy of the handheld");
        } catch (const KorvelloError &error) {
            QVERIFY(error.message().startsWith(frenchText("Dump_PullKo")));
            QVERIFY(error.message().contains("connection reset"));
        }
        QVERIFY(b.files(b.count).isEmpty());
        QCOMPARE(b.onHandheld(), (QList<CountDatabase::ZoneQuantity>{{"3001", 1}}));
        QVERIFY(!QFile::exists(b.dir.filePath("Temp")));
    }

    // A journal SQLite left next to an old copy would roll a fresh pull back.
    void staleSqliteJournalIsNeverMet() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        const QString temp = b.dir.filePath("Temp/");
        {
            writeFile(temp + "Inventaire.s3db", b.adb.file(Bridge::kCountDatabase));
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killed");
            db.setDatabaseName(temp + "Inventaire.s3db");
            QVERIFY(db.open());
            QVERIFY(db.transaction());
            QSqlQuery(db).exec("DELETE FROM GCD");
            // The hot journal of a process killed in the middle of its delete.
            QVERIFY(QFile::copy(temp + "Inventaire.s3db-journal", temp + "hot-journal"));
            db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase("killed");
        QVERIFY(QFile::rename(temp + "hot-journal", temp + "Inventaire.s3db-journal"));
        // Lines counted since: the handheld's database has grown.
        b.onTheHandheld({"INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) VALUES "
                         "('3003', 'C3', 3, '09:00:00', 'O')"});
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(b.files(b.count), (QStringList{"Stk3001.txt", "Stk3002.txt", "Stk3003.txt"}));
        QVERIFY(b.onHandheld().isEmpty());
    }

    // Lines counted on the handheld while the dump runs stay on the handheld.
    void linesCountedDuringTheDumpStay() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        b.adb.afterNextPull("INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) VALUES "
                            "('3001', 'LATE', 4, '08:05:00', 'O');");
        QCOMPARE(b.activateAndRun().end, End::Completed);
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
        QCOMPARE(b.onHandheld(), (QList<CountDatabase::ZoneQuantity>{{"3001", 4}}));
    }
};

QTEST_GUILESS_MAIN(TestDumpActivation)
#include "tst_dumpactivation.moc"
