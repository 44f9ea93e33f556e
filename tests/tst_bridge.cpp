// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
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

// Checks how the handheld bridge talks to the adb tool and how the device tracker follows it. Some
// tests feed fixed inputs to pure helpers: the commands built for adb, the parsing of its device
// listings, the choice of when a command names a serial, and the splitting of the tracker's
// length-prefixed stream. Other tests run the built commands through HiddenRunner against an
// AdbDouble, then check the exit codes, the calls it recorded and the files it holds per handheld.
// Each of those tests gives its AdbDouble its own folder under the shared m_dir, so tests in one
// run do not see each other's handhelds or files.
Q_DECLARE_METATYPE(ToolCommand)
Q_DECLARE_METATYPE(Bridge::Handheld)
// Makes, in the folder given, a tool for the device tracker to start, and gives its path.
using ToolMaker = std::function<QString(const QString &)>;
// Registered so a lambda can be a data column; the row's tool is only made when the test function
// calls it, in a folder named after the row.
Q_DECLARE_METATYPE(ToolMaker)

class TestBridge : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The builders return a program and a list of arguments, not a command line, so paths with
    // spaces, quotes and semicolons must come through as whole, unquoted list entries.
    void commandArguments_data() {
        QTest::addColumn<ToolCommand>("command");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // The prefix ends in a slash and the program is the prefix with "adb" joined on: "/opt/adb
        // tools/" gives "/opt/adb tools/adb", space kept.
        const QString p = "/opt/adb tools/";
        // A quote, a semicolon and spaces in the local folder must reach adb untouched, as one
        // argument.
        const QString c = "/srv/Inv \"Q\"; Files/Temp";
        const QString f = "/home/shop/korvello";
        QTest::newRow("pull count database")
            << Bridge::pullCountDatabase(p, c) << "/opt/adb tools/adb"
            << QStringList{
                   "pull",
                   "/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db",
                   "/srv/Inv \"Q\"; Files/Temp/Inventaire.s3db"};
        // Pulling a folder: the remote path ends in a slash and the local target is c with a
        // trailing slash added.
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
        // The article database is taken from f and pushed into the remote folder, so the target
        // ends in a slash rather than naming the file.
        QTest::newRow("push article database")
            << Bridge::pushArticleDatabase(p, f) << "/opt/adb tools/adb"
            << QStringList{"push", "/home/shop/korvello/GenCodBD.s3db",
                           "/storage/emulated/0/Android/data/com.korvello.scanner/files/"};
        // No tools folder: Debian's tool by its full path (none comes with the test
        // programs), never a name looked up on the search path.
        QTest::newRow("devices, empty prefix")
            << Bridge::listDevices("") << "/usr/bin/adb" << QStringList{"devices", "-l"};
        // A handheld named: the serial in front of the command, whatever it holds.
        QTest::newRow("pull count database from one handheld")
            << Bridge::pullCountDatabase(p, c, "R58 M1") << "/opt/adb tools/adb"
            << QStringList{
                   "-s", "R58 M1", "pull",
                   "/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db",
                   "/srv/Inv \"Q\"; Files/Temp/Inventaire.s3db"};
        // The serial goes before the verb, as adb's "-s" option must come first.
        QTest::newRow("pull handheld temporary folder from one handheld")
            << Bridge::pullHandheldTempFolder(p, c, "R1") << "/opt/adb tools/adb"
            << QStringList{"-s", "R1", "pull",
                           "/storage/emulated/0/Android/data/com.korvello.scanner/files/tmp/",
                           "/srv/Inv \"Q\"; Files/Temp/"};
        // A serial holding a colon and dots passes unchanged after "-s".
        QTest::newRow("push count database to one handheld")
            << Bridge::pushCountDatabase(p, c, "192.168.1.9:5555") << "/opt/adb tools/adb"
            << QStringList{
                   "-s", "192.168.1.9:5555", "push", "/srv/Inv \"Q\"; Files/Temp/Inventaire.s3db",
                   "/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db"};
        QTest::newRow("push article database to one handheld")
            << Bridge::pushArticleDatabase(p, f, "R2") << "/opt/adb tools/adb"
            << QStringList{"-s", "R2", "push", "/home/shop/korvello/GenCodBD.s3db",
                           "/storage/emulated/0/Android/data/com.korvello.scanner/files/"};
    }
    // Program and arguments are compared apart, so a failure shows which of the two differs.
    void commandArguments() {
        QFETCH(ToolCommand, command);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
    }

    // isConnected answers true only when some listed handheld's state is exactly "device"; both
    // CRLF and LF line ends appear below.
    void detection_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("connected");
        QTest::newRow("nothing") << "" << false;
        // The heading alone, with a blank line, means nothing attached.
        QTest::newRow("heading only") << "List of devices attached\r\n\r\n" << false;
        QTest::newRow("one ready") << "List of devices attached\r\nR58M1\tdevice\r\n\r\n" << true;
        QTest::newRow("one unauthorized") << "List of devices attached\nR58M1\tunauthorized\n\n"
                                          << false;
        // The daemon's start-up lines come before the heading and must not be taken for handhelds.
        QTest::newRow("daemon start then one ready")
            << "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
               "List of devices attached\nR58M1\tdevice\n\n"
            << true;
        // The state word is matched with its case: "DEVICE" does not count.
        QTest::newRow("word must match case") << "List of devices attached\nR1\tDEVICE\n" << false;
        // The long listing pads the serial with spaces instead of a tab; the state is still the
        // word after the serial.
        QTest::newRow("long listing, one ready")
            << "List of devices attached\nR58M1                  device usb:1-1 product:a50 "
               "model:SM_A505FN device:a50 transport_id:1\n\n"
            << true;
        // The long listing names the product's "device:" even for a handheld that went
        // offline: no handheld is ready all the same.
        QTest::newRow("long listing, one offline")
            << "List of devices attached\nR58M1                  offline usb:1-1 product:a50 "
               "model:SM_A505FN device:a50 transport_id:1\n\n"
            << false;
    }
    // Only the one boolean is checked here; the parsed handhelds are checked in handheldsListed.
    void detection() {
        QFETCH(QString, output);
        QFETCH(bool, connected);
        QCOMPARE(Bridge::isConnected(output), connected);
    }

    // detect replaces memo with the tool's whole output, whatever it held: "stale" becomes the
    // empty listing.
    void detectThroughTheTool() {
        AdbDouble adb(m_dir.filePath("detect"));
        QString memo = "stale";
        QVERIFY(!Bridge::detect(adb.prefix(), memo));
        QCOMPARE(memo, QString("List of devices attached\n\n"));

        // A handheld that is listed but unauthorized still reads as not connected.
        adb.setDevices({"R58M1\tunauthorized"});
        QVERIFY(!Bridge::detect(adb.prefix(), memo));

        adb.connectOne();
        QVERIFY(Bridge::detect(adb.prefix(), memo));
        // Detection asks for the long listing, "devices -l", as the last call shows.
        QCOMPARE(adb.calls().last(), (QStringList{"devices", "-l"}));

        adb.setHanging(true);
        // With 300 as the fourth argument, a tool that never answers gives false and an emptied
        // memo instead of holding up the test.
        QVERIFY(!Bridge::detect(adb.prefix(), memo, nullptr, 300));
        QCOMPARE(memo, QString());
    }

    // Each handheld of a listing, short or long, with its state and model; the tool's own
    // messages are no handhelds.
    void handheldsListed_data() {
        using H = Bridge::Handheld;
        // Each Handheld row holds serial, state and model, in that order; an empty model means the
        // listing gave none.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<H>>("handhelds");
        QTest::newRow("heading only") << "List of devices attached\n\n" << QList<H>{};
        // Listing order is kept (R2 before R1), the CRLF ends are dropped, and the short listing
        // gives no model.
        QTest::newRow("short, two")
            << "List of devices attached\r\nR2\tdevice\r\nR1\tunauthorized\r\n\r\n"
            << QList<H>{{"R2", "device", ""}, {"R1", "unauthorized", ""}};
        // The model's underscore becomes a space, "SM_A505FN" to "SM A505FN"; a handheld with no
        // "model:" field gets an empty model.
        QTest::newRow("long, ready, unauthorised and offline")
            << "* daemon not running; starting now at tcp:5037\n"
               "* daemon started successfully\n"
               "List of devices attached\n"
               "R58M12345              device usb:1-1 product:a50eea model:SM_A505FN "
               "device:a50 transport_id:1\n"
               "R58M67890              unauthorized usb:1-2 transport_id:2\n"
               "192.168.1.9:5555       offline product:tc21 model:TC21 device:tc21 "
               "transport_id:3\n\n"
            << QList<H>{{"R58M12345", "device", "SM A505FN"},
                        {"R58M67890", "unauthorized", ""},
                        {"192.168.1.9:5555", "offline", "TC21"}};
        // The state "no permissions" is two words and is kept whole, while the text after it is
        // dropped in both forms.
        QTest::newRow("no permissions, short and long")
            << "List of devices attached\n"
               "R1\tno permissions (user in plugdev group; are your udev rules wrong?); see "
               "[http://developer.android.com/tools/device.html]\n"
               "R2                     no permissions (user in plugdev group; are your udev "
               "rules wrong?); see [http://developer.android.com/tools/device.html] usb:1-2 "
               "transport_id:2\n"
            << QList<H>{{"R1", "no permissions", ""}, {"R2", "no permissions", ""}};
        // A line before the heading is skipped even when it does not start with "*".
        QTest::newRow("a server replaced on the way")
            << "adb server version (41) doesn't match this client (39); killing...\n"
               "List of devices attached\nR1\tdevice\n\n"
            << QList<H>{{"R1", "device", ""}};
    }
    void handheldsListed() {
        QFETCH(QString, output);
        QFETCH(QList<Bridge::Handheld>, handhelds);
        QCOMPARE(Bridge::handhelds(output), handhelds);
    }

    // A command names its handheld whenever the tool lists more than one, in any state;
    // the one handheld listed is reached as it always was.
    void serialNamedOnlyAmongSeveral_data() {
        using H = Bridge::Handheld;
        // serialToName gives the serial to put after "-s", or an empty string when none is needed.
        QTest::addColumn<QList<H>>("listed");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("named");
        // Exactly one handheld listed, and it is the one asked for: no serial, so the command is
        // built as with no handheld named.
        QTest::newRow("the only one") << QList<H>{{"R1", "device", ""}} << "R1"
                                      << "";
        QTest::newRow("one of two ready")
            << QList<H>{{"R1", "device", ""}, {"R2", "device", ""}} << "R2"
            << "R2";
        // The other handheld being unauthorized still makes two listed, so the serial is named.
        QTest::newRow("next to an unauthorised one")
            << QList<H>{{"R1", "device", ""}, {"R2", "unauthorized", ""}} << "R1"
            << "R1";
        // One handheld is listed but another is asked for: the serial is named, so the command
        // cannot reach the one listed by default.
        QTest::newRow("another than the one listed") << QList<H>{{"R1", "device", ""}} << "R9"
                                                     << "R9";
        QTest::newRow("none listed") << QList<H>{} << "R9"
                                     << "R9";
    }
    void serialNamedOnlyAmongSeveral() {
        QFETCH(QList<Bridge::Handheld>, listed);
        QFETCH(QString, serial);
        QFETCH(QString, named);
        QCOMPARE(Bridge::serialToName(listed, serial), named);
    }

    // Through the tool: the long listing gives each handheld with its model, in serial order
    // when asked; a copy aimed at one handheld reaches its storage and no other's.
    void severalHandheldsThroughTheTool() {
        // Plugged out of serial order on purpose, so the sorted and unsorted results below differ.
        AdbDouble adb(m_dir.filePath("several"));
        adb.plug("R2", "device", "TC21 plus");
        adb.plug("R1", "device", "SM-A505FN");
        adb.plug("R3", "unauthorized");
        QString output;
        // The raw output is handed back too, so readySerials and unauthorisedHandhelds reuse it;
        // calls() shows a single "devices -l" was run.
        const QList<Bridge::Handheld> listed = Bridge::listHandhelds(adb.prefix(), &output);
        QCOMPARE(adb.calls(), (QList<QStringList>{{"devices", "-l"}}));
        // The models as staff know them, not with the tool's underscores.
        QCOMPARE(Bridge::bySerial(listed), (QList<Bridge::Handheld>{{"R1", "device", "SM A505FN"},
                                                                    {"R2", "device", "TC21 plus"},
                                                                    {"R3", "unauthorized", ""}}));
        // readySerials keeps listing order, R2 first as plugged, and leaves out the unauthorized
        // R3.
        QCOMPARE(Bridge::readySerials(output), (QStringList{"R2", "R1"}));
        QCOMPARE(Bridge::unauthorisedHandhelds(output), 1);
        // find gives something that tests false for a serial not listed, as R9 shows.
        QCOMPARE(Bridge::find(listed, "R3")->state, QString("unauthorized"));
        QVERIFY(!Bridge::find(listed, "R9"));

        // Each handheld gets different bytes, so a pull from the wrong one would show.
        adb.putFile("R1", Bridge::kCountDatabase, "one");
        adb.putFile("R2", Bridge::kCountDatabase, "two");
        const QString local = m_dir.filePath("several-local");
        QVERIFY(QDir().mkpath(local));
        // Both pulls write the same local file; each is checked right after its pull, before the
        // next one overwrites it.
        for (const QString serial : {"R2", "R1"}) {
            QCOMPARE(
                HiddenRunner::run(Bridge::pullCountDatabase(adb.prefix(), local, serial)).exitCode,
                0);
            QFile pulled(local + "/Inventaire.s3db");
            QVERIFY(pulled.open(QIODevice::ReadOnly));
            QCOMPARE(pulled.readAll(), adb.file(serial, Bridge::kCountDatabase));
        }
        // After the loop the local file holds R1's "one", pulled last, so the push gives R2 "one"
        // and leaves R1 as it was.
        QCOMPARE(HiddenRunner::run(Bridge::pushCountDatabase(adb.prefix(), local, "R2")).exitCode,
                 0);
        QCOMPARE(adb.file("R2", Bridge::kCountDatabase), QByteArray("one"));
        QCOMPARE(adb.file("R1", Bridge::kCountDatabase), QByteArray("one"));
        // R2 was reached twice, by its pull and by this push; nothing else ran with "-s R2".
        QCOMPARE(adb.callsTo("R2").size(), 2);

        // Among several, the tool refuses a copy that names none, one not ready, one gone.
        const QList<std::pair<QString, QString>> refused{{"", "more than one device"},
                                                         {"R3", "device unauthorized"},
                                                         {"R9", "device 'R9' not found"}};
        // Each refusal exits with 1, and the tool's message must show up in the captured output.
        for (const auto &[serial, message] : refused) {
            const RunResult result =
                HiddenRunner::run(Bridge::pushCountDatabase(adb.prefix(), local, serial));
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(QString::fromUtf8(result.output).contains(message), result.output.constData());
        }
        // Unplugged, a handheld is out of the listing, and a copy aimed at it is refused.
        adb.unplug("R2");
        // After the unplug, the listing keeps the other two in their plug order.
        QCOMPARE(
            Bridge::listHandhelds(adb.prefix()),
            (QList<Bridge::Handheld>{{"R1", "device", "SM A505FN"}, {"R3", "unauthorized", ""}}));
        QCOMPARE(HiddenRunner::run(Bridge::pullCountDatabase(adb.prefix(), local, "R2")).exitCode,
                 1);
    }

    // One handheld's trouble stays its own: a push made to fail on one handheld leaves the
    // next push to another going through.
    void failureAimedAtOneHandheld() {
        // Two handhelds, so every push must name one of them.
        AdbDouble adb(m_dir.filePath("fail-one"));
        adb.plug("R1");
        adb.plug("R2");
        const QString local = m_dir.filePath("fail-one-local");
        QVERIFY(QDir().mkpath(local));
        QFile database(local + "/Inventaire.s3db");
        QVERIFY(database.open(QIODevice::WriteOnly));
        database.write("fresh");
        database.close();
        // Only the next push to R2 is set to fail; a push to R1 is left alone.
        adb.failNext("push", "R2");
        QCOMPARE(HiddenRunner::run(Bridge::pushCountDatabase(adb.prefix(), local, "R1")).exitCode,
                 0);
        QCOMPARE(HiddenRunner::run(Bridge::pushCountDatabase(adb.prefix(), local, "R2")).exitCode,
                 1);
        QCOMPARE(adb.file("R1", Bridge::kCountDatabase), QByteArray("fresh"));
        // The failed push leaves nothing on R2.
        QCOMPARE(adb.file("R2", Bridge::kCountDatabase), QByteArray());
        // The failure was spent on the earlier try, so the retry with the same command goes
        // through.
        QCOMPARE(HiddenRunner::run(Bridge::pushCountDatabase(adb.prefix(), local, "R2")).exitCode,
                 0);
        QCOMPARE(adb.file("R2", Bridge::kCountDatabase), QByteArray("fresh"));
    }

    void missingToolReadsAsDisconnected() {
        QString memo;
        // The prefix points into a folder that does not exist, so adb cannot start; detect answers
        // false instead of failing the test.
        QVERIFY(!Bridge::detect(m_dir.filePath("nowhere") + "/", memo));
    }

    // The tool's event stream, as it comes through the pipe: whole, several at once, cut
    // anywhere, or not such a stream at all.
    void trackerMessages_data() {
        // takeMessages reads a four-hex-digit length and then that many bytes. It moves each whole
        // payload into the list and leaves an unfinished message at the front of the stream. It
        // returns false when the front cannot start a message.
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QByteArray>("left");
        // Length "0000" gives one empty message, the stream's way of saying no handheld is
        // attached.
        QTest::newRow("no handheld")
            << QByteArray("0000") << true << QList<QByteArray>{""} << QByteArray();
        // 0x11 is 17, the byte count of "R58M12345\tdevice\n": 9 + 1 + 6 + 1.
        QTest::newRow("one handheld") << QByteArray("0011R58M12345\tdevice\n") << true
                                      << QList<QByteArray>{"R58M12345\tdevice\n"} << QByteArray();
        // 0x0b is 11 for "R1\toffline\n" and 0x0a is 10 for "R1\tdevice\n"; the three bytes "001"
        // are kept for the next read.
        QTest::newRow("two messages and the start of a third")
            << QByteArray("000bR1\toffline\n000aR1\tdevice\n001") << true
            << QList<QByteArray>{"R1\toffline\n", "R1\tdevice\n"} << QByteArray("001");
        // 0x14 asks for 20 bytes but only 16 follow, so nothing is taken and the stream is left as
        // it was.
        QTest::newRow("a message cut in its payload")
            << QByteArray("0014R1\tdevice\nR2\tdev") << true << QList<QByteArray>{}
            << QByteArray("0014R1\tdevice\nR2\tdev");
        // "001A" is 26; the length is read without regard to case.
        QTest::newRow("upper-case length")
            << QByteArray("001A") + QByteArray(26, 'x') << true
            << QList<QByteArray>{QByteArray(26, 'x')} << QByteArray();
        // Text that does not start with four hex digits is rejected, and nothing is consumed.
        QTest::newRow("a listing, not a stream")
            << QByteArray("List of devices attached\n") << false << QList<QByteArray>{}
            << QByteArray("List of devices attached\n");
        // The first message is taken before the bad bytes are met; those bytes stay in the stream
        // and the call returns false.
        QTest::newRow("garbage after a message") << QByteArray("0000* daemon") << false
                                                 << QList<QByteArray>{""} << QByteArray("* daemon");
    }
    void trackerMessages() {
        QFETCH(QByteArray, stream);
        QFETCH(bool, valid);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QByteArray, left);
        QList<QByteArray> taken;
        // The stream is passed by reference and trimmed of what was taken.
        QCOMPARE(DeviceTracker::takeMessages(stream, taken), valid);
        QCOMPARE(taken, messages);
        QCOMPARE(stream, left);
    }

    // Plugs and unplugs come through one process that lives on; a listing told twice is
    // one change; the stream ending (the tool's server stopped) may be started again.
    void trackerFollowsTheTool() {
        // With tracking on, the AdbDouble serves the event stream that DeviceTracker reads.
        AdbDouble adb(m_dir.filePath("track"));
        adb.setTracking(true);
        DeviceTracker tracker;
        QSignalSpy changes(&tracker, &DeviceTracker::changed);
        // start takes the full program path, prefix plus "adb", not a prefix.
        tracker.start(adb.prefix() + "adb");
        // The start is asynchronous; QTRY waits for the first message. That first listing counts
        // as the first change.
        QTRY_VERIFY(tracker.isLive());
        QCOMPARE(tracker.listing(), QString("List of devices attached\n\n"));
        QCOMPARE(changes.size(), 1);

        adb.connectOne();
        // The tracker rebuilds its listing in the text form of "adb devices", so the Bridge
        // parsers apply to it unchanged.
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
        // Each change arrived through the running stream; the tool recorded no separate call.
        QVERIFY(adb.calls().isEmpty()); // no "adb devices" was started meanwhile

        // The stream ends: the state becomes Ended, not Failed, and the same tracker can be
        // started again.
        adb.setTracking(false);
        QTRY_COMPARE(tracker.state(), DeviceTracker::State::Ended);
        adb.setTracking(true);
        tracker.start(adb.prefix() + "adb");
        QTRY_VERIFY(tracker.isLive());
        // stop takes effect at once: the state is checked without waiting.
        tracker.stop();
        QCOMPARE(tracker.state(), DeviceTracker::State::Idle);
    }

    // A tool that cannot follow is not asked again: its callers go on asking "adb devices".
    void trackerGivesUpOnAToolThatCannotFollow_data() {
        // Each row makes a tool that cannot serve the stream. The tracker must reach Failed and
        // stay there when started again.
        QTest::addColumn<ToolMaker>("tool");
        // The AdbDouble is made with tracking off, so the program it leaves behind refuses the
        // stream.
        QTest::newRow("refuses the command") << ToolMaker([](const QString &folder) {
            return AdbDouble(folder).prefix() + "adb"; // its files stay when it goes
        });
        QTest::newRow("missing") << ToolMaker(
            [](const QString &folder) { return folder + "/nowhere/adb"; });
        // A script that prints a plain listing and then stays running, so the process lives but
        // never sends a stream.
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
        // The folder name comes from the row's tag with spaces turned into dashes, so each row
        // gets its own folder.
        const QString program =
            tool(m_dir.filePath("untracked-" + QString(QTest::currentDataTag()).replace(' ', '-')));
        DeviceTracker tracker;
        tracker.start(program);
        QTRY_COMPARE(tracker.state(), DeviceTracker::State::Failed);
        // A second start after Failed does not try again: the state is Failed at once, with no
        // waiting.
        tracker.start(program);
        QCOMPARE(tracker.state(), DeviceTracker::State::Failed);
        QVERIFY(!tracker.isLive());
    }

    void copiesLandWhereTheProgramLooks() {
        // A single handheld, so these commands name no serial.
        AdbDouble adb(m_dir.filePath("copy"));
        adb.connectOne();
        // putFile without a serial stores on the one connected handheld.
        adb.putFile(Bridge::kCountDatabase, "sqlite bytes");
        adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", "Alpha\r\n");
        // The local folder holds a quote, a semicolon and spaces, to show real copies still land
        // at these paths.
        const QString count = m_dir.filePath("Inv \"Q\"; Files") + "/";
        QVERIFY(QDir().mkpath(count + "Temp"));

        // Pulling the count database into the Temp folder must leave it at Temp/Inventaire.s3db.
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
        // This exit code is not checked; the content read back from the handheld is the check.
        HiddenRunner::run(Bridge::pushCountDatabase(adb.prefix(), count + "Temp"));
        QCOMPARE(adb.file(Bridge::kCountDatabase), QByteArray("after dump"));

        // Three calls are recorded: the pull, the folder pull and the push. Building commands
        // again below runs nothing, so the count is unchanged.
        const QList<QStringList> calls = adb.calls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0], Bridge::pullCountDatabase(adb.prefix(), count + "Temp").arguments);
        QCOMPARE(calls[2], Bridge::pushCountDatabase(adb.prefix(), count + "Temp").arguments);
    }
};

// Runs without a GUI; the core event loop is still there for QTRY waits, QSignalSpy and the
// tracker's process.
QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
