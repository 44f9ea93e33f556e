#include "core/device/bridge.h"
#include "core/device/devicetracker.h"
#include "support/adbdouble.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(ToolCommand)
// Makes, in the folder given, a tool for the device tracker to start, and gives its path.
using ToolMaker = std::function<QString(const QString &)>;
Q_DECLARE_METATYPE(ToolMaker)

class TestBridge : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void commandArguments_data() {
        QTest::addColumn<ToolCommand>("command");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        const QString p = "/opt/adb tools/";
        const QString c = "/srv/Inv \"Q\"; Files/Temp";
        const QString f = "/home/shop/korvello";
        QTest::newRow("pull count database")
            << Bridge::pullCountDatabase(p, c) << "/opt/adb tools/adb"
            << QStringList{
                   "pull",
                   "/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db",
                   "/srv/Inv \"Q\"; Files/Temp/Inventaire.s3db"};
        QTest::newRow("pull handheld temporary folder")
            << Bridge::pullHandheldTempFolder(p, c) << "/opt/adb tools/adb"
            << QStringList{"pull",
                           "/storage/emulated/0/Android/data/com.korvello.scanner/files/tmp/",
                           "/srv/Inv \"Q\"; Files/Temp/"};
        QTest::newRow("push count database")
            << Bridge::pushCountDatabase(p, c) << "/opt/adb tools/adb"
            << QStringList{
                   "push", "/srv/Inv \"Q\"; Files/Temp/Inventaire.s3db",
                   "/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db"};
        QTest::newRow("push article database")
            << Bridge::pushArticleDatabase(p, f) << "/opt/adb tools/adb"
            << QStringList{"push", "/home/shop/korvello/GenCodBD.s3db",
                           "/storage/emulated/0/Android/data/com.korvello.scanner/files/"};
        // No tools folder: Debian's tool by its full path (none comes with the test
        // programs), never a name looked up on the search path.
        QTest::newRow("devices, empty prefix")
            << Bridge::listDevices("") << "/usr/bin/adb" << QStringList{"devices"};
    }
    void commandArguments() {
        QFETCH(ToolCommand, command);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
    }

    void detection_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("connected");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("heading only") << "List of devices attached\r\n\r\n" << false;
        QTest::newRow("one ready") << "List of devices attached\r\nR58M1\tdevice\r\n\r\n" << true;
        QTest::newRow("one unauthorized") << "List of devices attached\nR58M1\tunauthorized\n\n"
                                          << false;
        QTest::newRow("daemon start then one ready")
            << "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
               "List of devices attached\nR58M1\tdevice\n\n"
            << true;
        QTest::newRow("word must match case") << "List of devices attached\nR1\tDEVICE\n" << false;
    }
    void detection() {
        QFETCH(QString, output);
        QFETCH(bool, connected);
        QCOMPARE(Bridge::isConnected(output), connected);
    }

    void detectThroughTheTool() {
        AdbDouble adb(m_dir.filePath("detect"));
        QString memo = "stale";
        QVERIFY(!Bridge::detect(adb.prefix(), memo));
        QCOMPARE(memo, QString("List of devices attached\n\n"));

        adb.setDevices({"R58M1\tunauthorized"});
        QVERIFY(!Bridge::detect(adb.prefix(), memo));

        adb.connectOne();
        QVERIFY(Bridge::detect(adb.prefix(), memo));
        QCOMPARE(adb.calls().last(), QStringList{"devices"});

        adb.setHanging(true);
        QVERIFY(!Bridge::detect(adb.prefix(), memo, nullptr, 300));
        QCOMPARE(memo, QString());
    }

    void missingToolReadsAsDisconnected() {
        QString memo;
        QVERIFY(!Bridge::detect(m_dir.filePath("nowhere") + "/", memo));
    }

    // The tool's event stream, as it comes through the pipe: whole, several at once, cut
    // anywhere, or not such a stream at all.
    void trackerMessages_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("no handheld")
            << QByteArray("0000") << true << QList<QByteArray>{""} << QByteArray();
        QTest::newRow("one handheld") << QByteArray("0011R58M12345\tdevice\n") << true
                                      << QList<QByteArray>{"R58M12345\tdevice\n"} << QByteArray();
        QTest::newRow("two messages and the start of a third")
            << QByteArray("000bR1\toffline\n000aR1\tdevice\n001") << true
            << QList<QByteArray>{"R1\toffline\n", "R1\tdevice\n"} << QByteArray("001");
        QTest::newRow("a message cut in its payload")
            << QByteArray("0014R1\tdevice\nR2\tdev") << true << QList<QByteArray>{}
            << QByteArray("0014R1\tdevice\nR2\tdev");
        QTest::newRow("upper-case length")
            << QByteArray("001A") + QByteArray(26, 'x') << true
            << QList<QByteArray>{QByteArray(26, 'x')} << QByteArray();
        QTest::newRow("a listing, not a stream")
            << QByteArray("List of devices attached\n") << false << QList<QByteArray>{}
            << QByteArray("List of devices attached\n");
        QTest::newRow("garbage after a message") << QByteArray("0000* daemon") << false
                                                 << QList<QByteArray>{""} << QByteArray("* daemon");
    }
    void trackerMessages() {
        QFETCH(QByteArray, stream);
        QFETCH(bool, valid);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QByteArray, left);
        QList<QByteArray> taken;
        QCOMPARE(DeviceTracker::takeMessages(stream, taken), valid);
        QCOMPARE(taken, messages);
        QCOMPARE(stream, left);
    }

    // Plugs and unplugs come through one process that lives on; a listing told twice is
    // one change; the stream ending (the tool's server stopped) may be started again.
    void trackerFollowsTheTool() {
        AdbDouble adb(m_dir.filePath("track"));
        adb.setTracking(true);
        DeviceTracker tracker;
        QSignalSpy changes(&tracker, &DeviceTracker::changed);
        tracker.start(adb.prefix() + "adb");
        QTRY_VERIFY(tracker.isLive());
        QCOMPARE(tracker.listing(), QString("List of devices attached\n\n"));
        QCOMPARE(changes.size(), 1);

        adb.connectOne();
        QTRY_COMPARE(tracker.listing(), QString("List of devices attached\nR58M12345\tdevice\n\n"));
        QVERIFY(Bridge::isConnected(tracker.listing()));
        QCOMPARE(changes.size(), 2);
        adb.setDevices({"R58M12345\tdevice", "R58M67890\tunauthorized"});
        QTRY_COMPARE(changes.size(), 3);
        QCOMPARE(Bridge::readyHandhelds(tracker.listing()), 1);
        QCOMPARE(Bridge::unauthorisedHandhelds(tracker.listing()), 1);
        adb.setDevices({});
        QTRY_COMPARE(changes.size(), 4);
        QVERIFY(!Bridge::isConnected(tracker.listing()));
        QVERIFY(adb.calls().isEmpty()); // no "adb devices" was started meanwhile

        adb.setTracking(false);
        QTRY_COMPARE(tracker.state(), DeviceTracker::State::Ended);
        adb.setTracking(true);
        tracker.start(adb.prefix() + "adb");
        QTRY_VERIFY(tracker.isLive());
        tracker.stop();
        QCOMPARE(tracker.state(), DeviceTracker::State::Idle);
    }

    // A tool that cannot follow is not asked again: its callers go on asking "adb devices".
    void trackerGivesUpOnAToolThatCannotFollow_data() {
        QTest::addColumn<ToolMaker>("tool");
        QTest::newRow("refuses the command") << ToolMaker([](const QString &folder) {
            return AdbDouble(folder).prefix() + "adb"; // its files stay when it goes
        });
        QTest::newRow("missing") << ToolMaker(
            [](const QString &folder) { return folder + "/nowhere/adb"; });
        QTest::newRow("says something else") << ToolMaker([](const QString &folder) {
            const QString program = folder + "/lister";
            writeFile(program,
                      "#!/bin/sh\nprintf 'List of devices attached\\n\\n'\nexec sleep 60\n");
            QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
            return program;
        });
    }
    void trackerGivesUpOnAToolThatCannotFollow() {
        QFETCH(ToolMaker, tool);
        const QString program =
            tool(m_dir.filePath("untracked-" + QString(QTest::currentDataTag()).replace(' ', '-')));
        DeviceTracker tracker;
        tracker.start(program);
        QTRY_COMPARE(tracker.state(), DeviceTracker::State::Failed);
        tracker.start(program);
        QCOMPARE(tracker.state(), DeviceTracker::State::Failed);
        QVERIFY(!tracker.isLive());
    }

    void copiesLandWhereTheProgramLooks() {
        AdbDouble adb(m_dir.filePath("copy"));
        adb.connectOne();
        adb.putFile(Bridge::kCountDatabase, "sqlite bytes");
        adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", "Alpha\r\n");
        const QString count = m_dir.filePath("Inv \"Q\"; Files") + "/";
        QVERIFY(QDir().mkpath(count + "Temp"));

        QVERIFY(
            HiddenRunner::run(Bridge::pullCountDatabase(adb.prefix(), count + "Temp")).exitCode ==
            0);
        QFile pulled(count + "Temp/Inventaire.s3db");
        QVERIFY(pulled.open(QIODevice::ReadOnly));
        QCOMPARE(pulled.readAll(), QByteArray("sqlite bytes"));

        // The real tool puts a folder pulled into an existing folder in a sub-folder.
        HiddenRunner::run(Bridge::pullHandheldTempFolder(adb.prefix(), count + "Temp"));
        QVERIFY(QFile::exists(count + "Temp/tmp/Param.txt"));

        QFile changed(count + "Temp/Inventaire.s3db");
        QVERIFY(changed.open(QIODevice::WriteOnly));
        changed.write("after dump");
        changed.close();
        HiddenRunner::run(Bridge::pushCountDatabase(adb.prefix(), count + "Temp"));
        QCOMPARE(adb.file(Bridge::kCountDatabase), QByteArray("after dump"));

        const QList<QStringList> calls = adb.calls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0], Bridge::pullCountDatabase(adb.prefix(), count + "Temp").arguments);
        QCOMPARE(calls[2], Bridge::pushCountDatabase(adb.prefix(), count + "Temp").arguments);
    }
};

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
