// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// A dump that cannot finish (a file that cannot be written, a full disk, a refused push, a planted
// link) undoes what it did: the handheld keeps every line, no file keeps any.

#include "core/device/bridge.h"
#include "core/platform/translation.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "support/dumpbench.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

class TestDumpFailures : public QObject {
    Q_OBJECT

    DumpTestEnvironment m_environment;

private slots:
    void writeFailureLeavesTheHandheldAlone() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        QVERIFY(QDir().mkpath(b.count + "Stk3002.txt")); // no file can take this place
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        const QStringList sectors = b.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR");
        const QStringList zones = b.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE");
        QVERIFY_THROWS_EXCEPTION(KorvelloError, b.activateAndRun());
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        // The handheld keeps its lines, so no count file, save copy or sector row keeps them;
        // no half-written or temporary file is left.
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR"), sectors);
        QCOMPARE(b.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE"), zones);
    }

    void failedPushIsTold() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        b.activate();
        const QByteArray before = b.adb.file(Bridge::kCountDatabase);
        const QStringList sectors = b.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR");
        const QStringList zones = b.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE");
        b.adb.failNext("push");
        try {
            b.run();
            QFAIL("a refused push was taken for a dump");
        } catch (const KorvelloError &error) {
            QVERIFY2(error.message().startsWith(frenchText("FVidage_PushKo")),
                     qPrintable(error.message()));
            QVERIFY(error.message().contains("remote write failed"));
        }
        QVERIFY(b.ui.notices.isEmpty()); // no report of files that are gone
        QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(b.files(b.count).isEmpty());
        QVERIFY(b.files(b.save).isEmpty());
        QCOMPARE(b.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR"), sectors);
        QCOMPARE(b.sectorRows("SELECT * FROM DETSECT ORDER BY ZONE"), zones);
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
    }

    // A count file that cannot be written undoes the files written before it: the file
    // appended to is cut back to its earlier lines, the new ones go, the handheld keeps all.
    void unwritableCountFileUndoesTheDump() {
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}, {"3002", "C2", 2, "08:30:00", "O"}});
        writeFile(b.count + "Stk3001.txt", "3001,C0,00005\r\n");
        QVERIFY(QDir().mkpath(b.save + "Stk3002.txt")); // a folder where the copy should go
        b.activate();
        const QStringList sectors = b.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR");
        try {
            b.run();
            QFAIL("the dump went on without one of its files");
        } catch (const KorvelloError &error) {
            QVERIFY2(error.message().startsWith(frenchText("Dump_FichierKo").section('%', 0, 0)),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains("Stk3002.txt"), qPrintable(error.message()));
        }
        QCOMPARE(b.files(b.count), QStringList{"Stk3001.txt"});
        QCOMPARE(readFile(b.count + "Stk3001.txt"), QByteArray("3001,C0,00005\r\n"));
        QVERIFY(b.files(b.save).isEmpty());
        QVERIFY(QFileInfo(b.save + "Stk3002.txt").isDir());
        QCOMPARE(b.sectorRows("SELECT * FROM LISTESECT ORDER BY SECTEUR"), sectors);
        QCOMPARE(b.onHandheld().size(), 2);
        QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
    }

    // Count files are appended to in place: a file that is not as the dump listed it (there
    // when it was not, or of another length) is left alone, and the call tells how many
    // files before it were changed, for the dump to undo exactly those.
    void appendsOnlyToFilesAsListed_data() {
        QTest::addColumn<QByteArray>("second"); // what stands at the second path
        QTest::addColumn<qint64>("listedLength");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("toldChanged"); // the refusal says the file changed
        QTest::newRow("new file") << QByteArray() << qint64(-1) << true << false;
        QTest::newRow("existing file") << QByteArray("old\r\n") << qint64(5) << true << false;
        QTest::newRow("turned up since") << QByteArray("other\r\n") << qint64(-1) << false << false;
        QTest::newRow("grown since") << QByteArray("old\r\nmore\r\n") << qint64(5) << false << true;
    }
    void appendsOnlyToFilesAsListed() {
        QFETCH(QByteArray, second);
        QFETCH(qint64, listedLength);
        QFETCH(bool, ok);
        QFETCH(bool, toldChanged);
        QTemporaryDir dir;
        const QString first = dir.filePath("Stk1001.txt");
        const QString other = dir.filePath("Stk1002.txt");
        if (!second.isEmpty())
            writeFile(other, second);
        QString error;
        qsizetype touched = -1;
        const bool done = FileOps::appendAllDurably(
            {{first, "1001,A,00001\r\n", -1}, {other, "1002,B,00002\r\n", listedLength}}, &error,
            &touched);
        QCOMPARE(done, ok);
        QCOMPARE(readFile(first), QByteArray("1001,A,00001\r\n"));
        if (ok) {
            QCOMPARE(readFile(other), second + "1002,B,00002\r\n");
        } else {
            QCOMPARE(touched, qsizetype(1));
            QCOMPARE(readFile(other), second);
            QVERIFY2(error.startsWith(other), qPrintable(error));
            QVERIFY2(error.endsWith(Translation::message("Dump_FichierChange")) == toldChanged,
                     qPrintable(error));
        }
    }

    // A count folder on a full disk: said as what it is, with the system's reason; an error,
    // and nothing changed anywhere. The copies of the handheld's database are the
    // workstation's own: a handheld whose database grew between the two copies is dumped.
    void fullCountFolderIsTold_data() {
        QTest::addColumn<bool>("second");
        QTest::newRow("first copy") << false;
        QTest::newRow("second copy") << true;
    }
    void fullCountFolderIsTold() {
        QFETCH(bool, second);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QString small = b.dir.filePath("Small");
        QDir().mkpath(small);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", small}) != 0)
            QSKIP("a small file system cannot be mounted here");
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute("umount", {path}); }
        } unmount{small};
        const QString big = "INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) "
                            "SELECT '3001', hex(randomblob(200)), 1, '08:00:00', 'N' "
                            "FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM n WHERE i < 2000) SELECT i FROM n)";
        if (second)
            b.adb.afterNextPull(big.toUtf8() + ";");
        else
            b.onTheHandheld({big});
        b.context.config().writeString("CONF", "EDITCHEMIN", small + "/");
        b.context.config().writeString("CONF", "EDITCHEMINSECU", small + "/Save/");
        const QByteArray before = second ? QByteArray() : b.adb.file(Bridge::kCountDatabase);
        const CliRun run = runDumpCli(b.dir.path());
        if (second) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(readFile(small + "/Stk3001.txt"), QByteArray("3001,C1,00001\r\n"));
            QCOMPARE(b.onHandheld().value(0).zone, QString("3001")); // the lines added since
            return;
        }
        QCOMPARE(run.exitCode, 1);
        const QString told = cliText("Dump_FichierKo").section('%', 0, 0);
        QVERIFY2(run.err.contains(told), qPrintable(run.err));
        QVERIFY2(run.err.contains(cliText("Fic_DisquePlein", {small + "/"})), qPrintable(run.err));
        // The system's reason in the program's language.
        QVERIFY2(run.err.contains(cliText("Errno_ENOSPC")), qPrintable(run.err));
        QVERIFY(!run.err.contains('\r'));
        if (!second)
            QCOMPARE(b.adb.file(Bridge::kCountDatabase), before);
        QVERIFY(QDir(small).entryList({"Stk*"}, QDir::Files).isEmpty());
        QVERIFY(QDir(small + "/Save").entryList({"Stk*"}, QDir::Files).isEmpty());
        QCOMPARE(b.onHandheld().value(0).zone, QString("3001"));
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
        QTest::newRow("status, Temp to another folder") << "status"
                                                        << "Temp"
                                                        << "" << 0 << false;
        QTest::newRow("dump, Temp to another folder") << "dump"
                                                      << "Temp"
                                                      << "" << 0 << false;
        QTest::newRow("dump, a count file to a file") << "dump"
                                                      << "Count/Stk3001.txt"
                                                      << "precious.txt" << 1 << true;
        QTest::newRow("dump, a save copy to a file") << "dump"
                                                     << "Count/Save/Stk3001.txt"
                                                     << "precious.txt" << 1 << true;
        QTest::newRow("dump, a count file to nothing yet") << "dump"
                                                           << "Count/Stk3001.txt"
                                                           << "made.txt" << 1 << true;
    }
    void plantedLinksAreNeverFollowed() {
        QFETCH(QString, command);
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(int, exitCode);
        QFETCH(bool, linkStays);
        DumpBench b({{"3001", "C1", 1, "08:00:00", "O"}});
        const QString outside = b.dir.filePath("outside");
        writeFile(outside + "/precious.txt", "not a count file\n");
        writeFile(outside + "/keep/inner.txt", "kept\n");
        const QString pointed = outside + "/" + target;
        QDir().mkpath(QFileInfo(b.dir.filePath(link)).absolutePath());
        QVERIFY(QFile::link(target.isEmpty() ? outside : pointed, b.dir.filePath(link)));

        const CliRun run = command == "dump" ? runDumpCli(b.dir.path())
                                             : runCli({"--home", b.dir.path(), command});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
        QCOMPARE(readFile(outside + "/precious.txt"), QByteArray("not a count file\n"));
        QCOMPARE(readFile(outside + "/keep/inner.txt"), QByteArray("kept\n"));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"keep", "precious.txt"}));
        QCOMPARE(QFileInfo(b.dir.filePath(link)).isSymLink(), linkStays);
        QVERIFY(!QFileInfo::exists(b.dir.filePath("Temp")));
        if (exitCode != 0) {
            QVERIFY2(run.err.contains(cliText("Dump_FichierLien", {b.dir.filePath(link)})),
                     qPrintable(run.err));
            QCOMPARE(b.onHandheld().size(), 1); // nothing dumped
            QVERIFY(!QFile::exists(b.dir.filePath("DumpJournal")));
        }
    }
};

QTEST_GUILESS_MAIN(TestDumpFailures)
#include "tst_dumpfailures.moc"
