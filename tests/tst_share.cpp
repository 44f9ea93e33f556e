// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/countfolderlock.h"
#include "core/platform/translation.h"
#include "support/adbdouble.h"
#include "support/files.h"
#include "support/handheldrows.h"
#include "support/servers.h"

#include <QDirIterator>
#include <QCoreApplication>
#include <QSysInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>
#include <unistd.h>

// Count and save folders on a network share that goes away, turns read-only or fills up while
// a real korvello-cli dumps or uploads, and one count folder shared by two workstations (two
// program folders). The share is the tests' own file system (fixtures/powercutfs.py in its
// share modes); the program folders stay on the local disk, as a workstation's do. Whatever
// happens, once the share is back and the program has run again, every line is in the count
// files (or on the server) exactly once, and in the save folder exactly once.

namespace {

// The share over one backing folder, mounted until this goes.
class Share {
public:
    explicit Share(const QString &root)
        : m_backing(root + "/backing"), m_mount(root + "/mnt"), m_state(root + "/state") {
        QDir().mkpath(m_backing);
        QDir().mkpath(m_mount);
    }
    ~Share() { unmount(); }
    QString backing() const { return m_backing; }
    QString mount() const { return m_mount; }

    // Mounts; at the at-th change (0: never; "r" in front: the at-th opening of a file for
    // reading) the share turns to mode ("vanish", "readonly", "full").
    bool start(const QString &at = QStringLiteral("0"), const QString &mode = QStringLiteral("vanish")) {
        QDir(m_state).removeRecursively();
        QDir().mkpath(m_state);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start("/usr/bin/python3",
                       {KORVELLO_FIXTURES "/powercutfs.py", m_backing, m_mount, m_state, at, mode});
        if (!m_daemon.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) {
            if (isMounted())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Turns the share to mode now ("vanish", "readonly", "full"), or gives it back ("back").
    void turn(const QString &mode) { QFileInfo::exists(m_mount + "/.share-" + mode); }
    bool turned() const { return QFile::exists(m_state + "/mode"); }
    // The changes made on the share, one a line: "N kind path".
    QStringList trace() const {
        return QString::fromUtf8(readFile(m_state + "/trace")).split('\n', Qt::SkipEmptyParts);
    }
    void unmount() {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        QProcess::execute("fusermount3", {"-u", "-z", m_mount});
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

private:
    bool isMounted() const {
        return QString::fromUtf8(readFile("/proc/self/mounts")).contains(" " + m_mount + " ");
    }
    QString m_backing;
    QString m_mount;
    QString m_state;
    QProcess m_daemon;
};

struct Run {
    int exitCode = -1;
    QString err;
};

QProcess *startCli(const QString &home, const QString &command) {
    auto *process = new QProcess;
    process->setWorkingDirectory(home);
    process->start(KORVELLO_BIN_DIR "/korvello-cli", {"--home", home, command, "--yes"});
    process->closeWriteChannel();
    return process;
}

Run finish(QProcess *process) {
    if (!process->waitForFinished(120000))
        qFatal("korvello-cli did not end");
    const Run run{process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                  QString::fromUtf8(process->readAllStandardError())};
    delete process;
    return run;
}

Run cli(const QString &home, const QString &command) {
    return finish(startCli(home, command));
}

// The lines a handheld holds, as a test reads its count database.
int handheldLines(const AdbDouble &adb, const QString &scratch) {
    QFile::remove(scratch);
    writeFile(scratch, adb.file(Bridge::kCountDatabase));
    int lines = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "share-check");
        db.setDatabaseName(scratch);
        QSqlQuery q(db);
        if (db.open() && q.exec("SELECT COUNT(*) FROM GCD") && q.next())
            lines = q.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase("share-check");
    return lines;
}

// Every count line of the files of a folder (hidden ones and sub-folders left out), one an
// entry, line ends aside.
QStringList linesOf(const QString &folder) {
    QStringList lines;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        for (const QByteArray &line : readFile(folder + "/" + name).split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QString::fromLatin1(line.trimmed());
    lines.sort();
    return lines;
}

// When a process started, as the kernel counts it (the 22nd field of its stat line).
QString processStart(qint64 pid) {
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
    return QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19));
}

// The text after the folder in a message of the language file: what names the cause.
QString causeText(const char *key) {
    return Translation::lookup(QString::fromLatin1(key), "FR").section("%1", 1).left(40);
}

// Where to turn the share, from the changes a first run made there: "N" the N-th change,
// "rN" the N-th opening of a file for reading, "kind part nth" the nth change of that kind
// whose path holds part. Empty when the first run made no such change.
QString pointOf(const QStringList &trace, const QString &spec) {
    const QStringList words = spec.split(' ');
    if (words.size() != 3)
        return spec;
    int seen = 0;
    for (const QString &line : trace) {
        const QStringList f = line.split(' ');
        // A part ending in "$" is the whole path.
        const bool matches = words.at(1).endsWith('$') ? f.value(2) == words.at(1).chopped(1)
                                                       : f.value(2).contains(words.at(1));
        if (f.value(1) == words.at(0) && matches && ++seen == words.at(2).toInt())
            return f.value(0);
    }
    return QString();
}

QString text(const QStringList &lines) {
    return lines.join(' ');
}

} // namespace

class TestShare : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_root;
    int m_round = 0;

    // A workstation: its program folder on the local disk, its count and save folders on the
    // share, its handheld (a double of its own) with its lines.
    struct Workstation {
        QString home;
        std::optional<AdbDouble> adb;
    };

    void makeWorkstation(Workstation &ws, const QString &name, const QString &share,
                         const QList<HandheldRow> &rows) {
        ws.home = m_root + "/" + name + "-" + QString::number(++m_round);
        ws.adb.emplace(ws.home + "-tools");
        ws.adb->connectOne();
        ws.adb->putFile(Bridge::kHandheldTempFolder + "Param.txt", "Numérique\r\n");
        ws.adb->putFile(Bridge::kCountDatabase, makeCountDatabase(ws.home + "-handheld.s3db", rows));
        writeFile(ws.home + "/Korvello.conf",
                  "[CONF]\nLNG=FR\nADB=" + ws.adb->prefix().toUtf8() + "\nEDITCHEMIN=" +
                      share.toUtf8() + "/Count/\nEDITCHEMINSECU=" + share.toUtf8() +
                      "/Count/Save/\nTRANSAUTO=T\nVIDAGE=T\n[FTP]\nHOST=127.0.0.1\nLOGIN=" +
                      FtpServer::kUser + "\nMDP=" + FtpServer::kPassword + "\nDIR=\n");
    }

    // The handheld's lines as count lines.
    static QStringList countLines(const QList<HandheldRow> &rows) {
        QStringList lines;
        for (const HandheldRow &row : rows)
            lines << QStringLiteral("%1,%2,%3").arg(row.zone, row.code).arg(row.quantity, 5, 10, QChar('0'));
        lines.sort();
        return lines;
    }

    static QList<HandheldRow> rowsOf(const QString &prefix, int zones, int perZone) {
        QList<HandheldRow> rows;
        for (int z = 0; z < zones; ++z)
            for (int i = 0; i < perZone; ++i)
                rows.append({QString::number(3001 + z), prefix + QString::number(z * perZone + i),
                             1 + i % 9, "08:00:00", "O"});
        return rows;
    }

private slots:
    void initTestCase() {
        if (!QFile::exists("/dev/fuse"))
            QSKIP("this machine offers no FUSE device (/dev/fuse)");
        m_root = m_work.path();
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
    }

    // A lock file left in the count folder is taken over only when its holder is surely
    // gone and left nothing to settle; else the operation is turned away, naming the holder.
    void leftLockFiles_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<bool>("taken");
        const QString host = QSysInfo::machineHostName();
        const qint64 self = QCoreApplication::applicationPid();
        const QString start = processStart(self);
        QTest::newRow("another machine's") << "elsewhere-pc" << self << start << "other" << false << false;
        QTest::newRow("a live process's") << host << self << start << "other" << false << false;
        QTest::newRow("a process gone") << host << qint64(4194000) << "1" << "other" << false << true;
        QTest::newRow("a number used again") << host << self << "1" << "other" << false << true;
        QTest::newRow("gone, a dump to settle") << host << qint64(4194000) << "1" << "other" << true
                                                << false;
        QTest::newRow("its own program folder's") << host << self << start << "own" << true << true;
    }
    void leftLockFiles() {
        QFETCH(QString, host);
        QFETCH(qint64, pid);
        QFETCH(QString, start);
        QFETCH(QString, folder);
        QFETCH(bool, journal);
        QFETCH(bool, taken);
        const QString base = m_root + "/locks-" + QString::number(++m_round);
        const QString home = base + "/own";
        const QString other = base + "/other";
        writeFile(home + "/Korvello.conf", "[CONF]\nLNG=FR\nEDITCHEMIN=" + base.toUtf8() + "/Count/\n");
        QDir().mkpath(base + "/Count");
        if (journal)
            QDir().mkpath((folder == "own" ? home : other) + "/DumpJournal");
        const QString boot =
            QString::fromLatin1(readFile("/proc/sys/kernel/random/boot_id")).trimmed();
        const QString line = QStringList{host, QString::number(pid), start, boot,
                                         folder == "own" ? home : other, "korvello-cli"}
                                 .join('\t') + "\n";
        writeFile(base + "/Count/.korvello.lock", line.toUtf8());
        const AppContext context(home);
        {
            const CountFolderLock lock(context);
            QCOMPARE(lock.held(), taken);
            if (!taken) {
                QVERIFY2(lock.refusal(context).contains(host), qPrintable(lock.refusal(context)));
                QCOMPARE(readFile(base + "/Count/.korvello.lock"), line.toUtf8());
            }
        }
        // Let go of, the file goes with it, unless this program folder has a dump to settle.
        QCOMPARE(QFile::exists(base + "/Count/.korvello.lock"), !taken || journal);
    }

    // A dump whose share goes away, turns read-only or fills up at each change it makes
    // there, then run again once the share is back.
    void dumpWhenTheShareFails_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QStringList>("points");
        // The lock taken, the first count file, a save copy, their flush, the folder's flush,
        // the lock let go of.
        QTest::newRow("vanishes") << "vanish" << causeText("Fic_PartageAbsent")
                                  << QStringList{"1", "create /Count/Stk 1", "write /Save/Stk 1",
                                                 "fsync /Count/Stk 1", "fsyncdir /Count$ 1",
                                                 "unlink .korvello.lock 2"};
        QTest::newRow("read-only") << "readonly" << causeText("Fic_LectureSeule")
                                   << QStringList{"1", "create /Count/Stk 2", "write /Save/Stk 1"};
        QTest::newRow("full") << "full" << causeText("Fic_DisquePlein")
                              << QStringList{"1", "write /Count/Stk 1", "create /Save/Stk 2"};
    }
    void dumpWhenTheShareFails() {
        QFETCH(QString, mode);
        QFETCH(QString, cause);
        QFETCH(QStringList, points);
        const QList<HandheldRow> rows = rowsOf("C", 3, 4);
        const QStringList expected = countLines(rows);
        // The first run lists the changes the dump makes on the share.
        QStringList trace;
        {
            Share share(m_root + "/dump-" + mode + "-first");
            QVERIFY(share.start());
            Workstation ws;
            makeWorkstation(ws, "dump", share.mount(), rows);
            const Run run = cli(ws.home, "dump");
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            trace = share.trace();
        }
        int failed = 0;
        for (const QString &point : std::as_const(points)) {
            const QString at = pointOf(trace, point);
            QVERIFY2(!at.isEmpty(), qPrintable(point + " / " + trace.join('\n')));
            Share share(m_root + "/dump-" + mode + "-" + at);
            QVERIFY(share.start(at, mode));
            Workstation ws;
            makeWorkstation(ws, "dump", share.mount(), rows);
            const Run first = cli(ws.home, "dump");
            QVERIFY2(share.turned(), qPrintable(QString("change %1 never came").arg(at)));
            const QString where =
                QString("%1 at change %2 (%3): %4").arg(mode, at, trace.at(at.toInt() - 1), first.err);
            if (first.exitCode != 0) {
                ++failed;
                // The real cause, once, with no double full stop.
                QVERIFY2(first.exitCode == 1 && first.err.contains(cause), qPrintable(where));
                QVERIFY2(!first.err.contains(".."), qPrintable(where));
                // Nothing is lost: what the handheld no longer holds is in the count files.
                QVERIFY2(handheldLines(*ws.adb, ws.home + "-check.s3db") == rows.size(),
                         qPrintable(where));
            }
            share.turn("back");
            const Run again = cli(ws.home, "dump");
            QVERIFY2(again.exitCode == 0 || again.exitCode == 4,
                     qPrintable(where + " / again: " + again.err));
            const QString count = share.backing() + "/Count";
            QVERIFY2(linesOf(count) == expected, qPrintable(where + " / " + text(linesOf(count))));
            QVERIFY2(linesOf(count + "/Save") == expected,
                     qPrintable(where + " / save: " + text(linesOf(count + "/Save"))));
            QVERIFY2(handheldLines(*ws.adb, ws.home + "-check.s3db") == 0, qPrintable(where));
            QVERIFY2(!QFile::exists(ws.home + "/DumpJournal"), qPrintable(where));
            QVERIFY2(!QFile::exists(count + "/.korvello.lock"), qPrintable(where));
            QVERIFY2(!QFile::exists(ws.home + "/Temp"), qPrintable(where));
        }
        QVERIFY(failed >= points.size() - 1);
    }

    // An upload of two runs of files whose share goes away, turns read-only or fills up: at
    // each point of putting a run away, while the files of a run are read, and before
    // anything is sent; then run again once the share is back.
    void uploadWhenTheShareFails_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QStringList>("points");
        // Before anything is sent (its first change); while the files of the first run are
        // read and sent; at the boundary of the first run (its first save copy, all of it
        // sent); inside its putting away (the 100th file leaving the count folder); at the
        // flush of its leaving; in the second run's putting away.
        QTest::newRow("vanishes") << "vanish" << causeText("Fic_PartageAbsent")
                                  << QStringList{"1", "r250", "create .part 1",
                                                 "unlink /Count/Stk 100", "fsyncdir /Count$ 1",
                                                 "create .part 201"};
        QTest::newRow("read-only") << "readonly" << causeText("Fic_LectureSeule")
                                   << QStringList{"1", "create .part 1", "unlink /Count/Stk 100"};
        QTest::newRow("full") << "full" << causeText("Fic_DisquePlein")
                              << QStringList{"write .part 100", "create .part 201"};
    }
    void uploadWhenTheShareFails() {
        QFETCH(QString, mode);
        QFETCH(QString, cause);
        QFETCH(QStringList, points);
        FtpServer server;
        QString error;
        QVERIFY2(server.start(false, QString(), &error), qPrintable(error));
        // 230 files: a run of 200 and one of 30; the first ten sent before, their save
        // copies holding those lines already.
        const QString templ = m_root + "/upload-" + mode + "-template";
        QStringList expected;
        for (int i = 0; i < 230; ++i) {
            const QString name = QString("Stk%1.txt").arg(4000 + i);
            const QByteArray line = QString("%1,U%2,00001\r\n").arg(4000 + i).arg(i).toLatin1();
            writeFile(templ + "/Count/" + name, line);
            expected << QString::fromLatin1(line.trimmed());
        }
        expected.sort();
        const auto prepare = [&](Share &share) {
            QDir(share.backing()).removeRecursively();
            QDir().mkpath(share.backing() + "/Count/Save");
            for (const QString &name : QDir(templ + "/Count").entryList(QDir::Files))
                QFile::copy(templ + "/Count/" + name, share.backing() + "/Count/" + name);
            QDir(server.root()).removeRecursively();
            QDir().mkpath(server.root());
        };
        QStringList trace;
        {
            Share share(m_root + "/upload-" + mode + "-first");
            prepare(share);
            QVERIFY(share.start());
            Workstation ws;
            makeWorkstation(ws, "upload", share.mount(), {});
            const Run run = cli(ws.home, "upload");
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            trace = share.trace();
        }
        for (const QString &point : std::as_const(points)) {
            const QString at = pointOf(trace, point);
            QVERIFY2(!at.isEmpty(), qPrintable(point));
            Share share(m_root + "/upload-" + mode + "-" + at);
            prepare(share);
            QVERIFY(share.start(at, mode));
            Workstation ws;
            makeWorkstation(ws, "upload", share.mount(), {});
            const Run first = cli(ws.home, "upload");
            const QString where = QString("%1 at %2: %3").arg(mode, at, first.err);
            QVERIFY2(share.turned(), qPrintable(where));
            // Stopped, with the real cause; never told done.
            QVERIFY2(first.exitCode == 1, qPrintable(where));
            QVERIFY2(first.err.contains(cause), qPrintable(where));
            QVERIFY2(!first.err.contains(".."), qPrintable(where));
            if (at == "1")
                QVERIFY2(QDir(server.root()).isEmpty(), qPrintable(where)); // nothing sent
            share.turn("back");
            const Run again = cli(ws.home, "upload");
            QVERIFY2(again.exitCode == 0, qPrintable(where + " / again: " + again.err));
            const QString count = share.backing() + "/Count";
            QVERIFY2(linesOf(server.root()) == expected,
                     qPrintable(where + " / server: " + QString::number(linesOf(server.root()).size())));
            QVERIFY2(linesOf(count + "/Save") == expected,
                     qPrintable(where + " / save: " + QString::number(linesOf(count + "/Save").size())));
            QVERIFY2(QDir(count).entryList(QDir::Files | QDir::Hidden).isEmpty(),
                     qPrintable(where + " / left: " + QDir(count).entryList(QDir::Files | QDir::Hidden).join(' ')));
        }
    }

    // Two workstations, each with its program folder and its handheld, dump into one count
    // folder on the share and upload from it, at the same time, round after round: a
    // workstation turned away by the other's work tries again, and at the end every line of
    // both handhelds is on the server once and in the save folder once.
    void twoWorkstationsOnOneCountFolder() {
        FtpServer server;
        QString error;
        QVERIFY2(server.start(false, QString(), &error), qPrintable(error));
        Share share(m_root + "/two");
        QVERIFY(share.start());
        Workstation a;
        Workstation b;
        const QList<HandheldRow> rowsA = rowsOf("A", 20, 50);
        const QList<HandheldRow> rowsB = rowsOf("B", 20, 50);
        makeWorkstation(a, "a", share.mount(), rowsA);
        makeWorkstation(b, "b", share.mount(), rowsB);
        QStringList expected = countLines(rowsA) + countLines(rowsB);
        expected.sort();
        int refused = 0;
        // Each workstation dumps and uploads; both at once.
        QStringList todoA{"dump", "upload"};
        QStringList todoB{"dump", "upload"};
        QStringList errors;
        for (int round = 0; round < 20 && !(todoA.isEmpty() && todoB.isEmpty()); ++round) {
            QProcess *runA = todoA.isEmpty() ? nullptr : startCli(a.home, todoA.first());
            QProcess *runB = todoB.isEmpty() ? nullptr : startCli(b.home, todoB.first());
            for (auto [process, todo] : {std::pair{runA, &todoA}, std::pair{runB, &todoB}}) {
                if (!process)
                    continue;
                const Run run = finish(process);
                if (run.exitCode == 0 || (run.exitCode == 4 && todo->first() == "dump")) {
                    todo->removeFirst();
                } else {
                    ++refused;
                    errors << run.err;
                }
            }
        }
        QVERIFY2(todoA.isEmpty() && todoB.isEmpty(), qPrintable(errors.join('\n')));
        // The last uploads send what the other's dump wrote after its own upload.
        for (const Workstation *ws : {&a, &b}) {
            const Run run = cli(ws->home, "upload");
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        const QString count = share.backing() + "/Count";
        QCOMPARE(handheldLines(*a.adb, a.home + "-check.s3db"), 0);
        QCOMPARE(handheldLines(*b.adb, b.home + "-check.s3db"), 0);
        QVERIFY2(linesOf(server.root()) == expected,
                 qPrintable(QString::number(linesOf(server.root()).size())));
        QVERIFY2(linesOf(count + "/Save") == expected,
                 qPrintable(QString::number(linesOf(count + "/Save").size())));
        QVERIFY(linesOf(count).isEmpty());
        // Every turning away said which workstation held the count folder.
        const QString held = Translation::lookup("Dump_VerrouPartage", "FR").section("%1", 0, 0);
        for (const QString &err : std::as_const(errors))
            QVERIFY2(err.contains(held.left(30)), qPrintable(err));
        qInfo("two workstations: %d runs turned away by the other's work", refused);
    }
};

QTEST_GUILESS_MAIN(TestShare)
#include "tst_share.moc"
