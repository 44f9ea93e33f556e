// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/sectors/sectordatabase.h"
#include "support/adbdouble.h"
#include "support/files.h"
#include "support/handheldrows.h"
#include "support/sectorrows.h"
#include "support/servers.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <optional>
#include <unistd.h>

// Power cuts during a real korvello-cli dump and upload. The program folder, the count folder
// and the save folder lie on a file system of the tests (fixtures/powercutfs.py) that keeps
// aside every change not yet flushed and drops them when the power goes, as a disk loses its
// cache. A first run without a cut lists the changes the program makes; the power is then
// cut at each flush and just before it, and after the program's end; the file system is
// mounted again, the program runs again, and nothing may be lost or doubled.

namespace {

// Copies a folder's tree, replacing target.
void copyTree(const QString &source, const QString &target) {
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString to = target + path.mid(source.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(to);
        else
            QFile::copy(path, to);
    }
}

// The test file system over one backing folder.
class PowerCutFs {
public:
    explicit PowerCutFs(const QString &root)
        : m_backing(root + "/backing"), m_mount(root + "/mnt"), m_state(root + "/state") {
        QDir().mkpath(m_backing);
        QDir().mkpath(m_mount);
    }
    ~PowerCutFs() { unmount(); }
    QString backing() const { return m_backing; }
    QString mount() const { return m_mount; }

    // Mounts; with cut, the power goes at that change.
    bool start(std::optional<int> cut) {
        QDir(m_state).removeRecursively();
        QDir().mkpath(m_state);
        QStringList args{KORVELLO_FIXTURES "/powercutfs.py", m_backing, m_mount, m_state};
        if (cut)
            args << QString::number(*cut);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start("/usr/bin/python3", args);
        if (!m_daemon.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) {
            if (isMounted())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // The power goes now, the program having ended.
    void cutNow() { QFileInfo::exists(m_mount + "/.powercut-now"); }
    bool wasCut() const { return QFile::exists(m_state + "/cut"); }
    // The changes the program made, one a line: "N kind path".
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
        if (isMounted())
            QProcess::execute("umount", {"-l", m_mount});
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
    int exitCode = -1; // -1: killed
    QString err;
};

// korvello-cli in a process group of its own (the power cut ends the whole group), from a
// working folder off the test file system, running the command line given.
Run korvelloCli(const QString &home, const QStringList &commandLine, const QString &workFolder) {
    QProcess process;
    process.setWorkingDirectory(workFolder);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(KORVELLO_BIN_DIR "/korvello-cli", QStringList{"--home", home} + commandLine);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        qFatal("korvello-cli did not end");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// The same, for a command answered Yes.
Run korvelloCli(const QString &home, const QString &command, const QString &workFolder) {
    return korvelloCli(home, QStringList{command, "--yes"}, workFolder);
}

// Every log file under a folder (the log, an archived one), by relative path, with its bytes.
QMap<QString, QByteArray> logsUnder(const QString &folder) {
    QMap<QString, QByteArray> logs;
    QDirIterator it(folder, {"*.log"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        logs.insert(path.mid(folder.size()), readFile(path));
    }
    return logs;
}

// Where to cut, given the first run's changes: at each flush, before it is carried out
// (everything written, nothing of it flushed), and right after it (at the next change), when
// that is no flush itself; 0 stands for "after the program's end". Of a run of flushes of one
// file with only its own writes between (the sector database writing its pages one by one),
// the first and the last are enough.
QList<int> cutPoints(const QStringList &trace) {
    QList<QPair<int, QString>> flushes;
    QString lastFlushed;
    bool others = true; // a change to another file since the last flush
    for (const QString &line : trace) {
        const QStringList f = line.split(' ');
        const int n = f.value(0).toInt();
        const QString path = f.value(2);
        if (!f.value(1).startsWith("fsync")) {
            others = others || path != lastFlushed;
            continue;
        }
        if (!others && flushes.size() >= 2 && flushes.at(flushes.size() - 2).second == path &&
            flushes.last().second == path)
            flushes.removeLast(); // the middle of a run
        flushes.append({n, path});
        lastFlushed = path;
        others = false;
    }
    QList<int> points;
    for (const auto &[n, path] : flushes)
        points << n;
    for (const auto &[n, path] : flushes)
        if (!points.contains(n + 1) && n < trace.size())
            points << n + 1;
    std::sort(points.begin(), points.end());
    points << 0;
    return points;
}

// The sector rows of a program folder, read as the program reads them.
QStringList sectorRowsOf(const QString &home, const QString &statement) {
    AppContext context(home);
    DataModule data;
    SectorDatabase::ensureOpen(data, context);
    return sectorRows(data, statement);
}

QByteArray withoutCr(QByteArray bytes) {
    return bytes.replace("\r", "");
}

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_root;
    std::optional<AdbDouble> m_adb;

    const QList<HandheldRow> kFirstLines{{"3001", "C1", 1, "08:00:00", "O"}};
    const QList<HandheldRow> kLines{{"3001", "C2", 2, "08:00:00", "O"},
                                    {"3002", "C3", 3, "08:00:00", "O"},
                                    {"3002", "C4", 4, "08:00:00", "O"}};
    const QByteArray kStk3001 = "3001,C1,00001\r\n3001,C2,00002\r\n";
    const QByteArray kStk3002 = "3002,C3,00003\r\n3002,C4,00004\r\n";
    const QByteArray kStk3003 = "3003,C5,00005\r\n";
    // Its name folds onto Stk3001.txt's: it goes in a run of its own, so that the upload
    // puts one run away before the record of the next takes its place.
    const QByteArray kStk3001Upper = "3001,C6,00006\r\n";

    QString home(const PowerCutFs &fs) const { return fs.mount() + "/home"; }

    // The settings of a workstation whose folders all lie on the test file system, named as
    // they are seen where it is mounted.
    void makeWorkstation(const QString &backingHome, const QString &seenHome) {
        QDir().mkpath(backingHome + "/Count/Save");
        writeFile(backingHome + "/Korvello.conf",
                  "[CONF]\nADB=" + m_adb->prefix().toUtf8() + "\nEDITCHEMIN=" + seenHome.toUtf8() +
                      "/Count/\nEDITCHEMINSECU=" + seenHome.toUtf8() +
                      "/Count/Save/\nTRANSAUTO=T\nVIDAGE=T\n[FTP]\nHOST=127.0.0.1\nLOGIN=" +
                      FtpServer::kUser + "\nMDP=" + FtpServer::kPassword + "\nDIR=\n");
    }

private slots:
    void initTestCase() {
        if (!QFile::exists("/dev/fuse"))
            QSKIP("this machine offers no FUSE device (/dev/fuse)");
        m_root = m_work.path();
        m_adb.emplace(m_root + "/tools");
        m_adb->connectOne();
        m_adb->putFile(Bridge::kHandheldTempFolder + "Param.txt", "Numérique\r\n");
    }

    // The log lines of an operation that ended survive a power cut right after it; after a
    // reset, so do the archived log and the new campaign's lack of one.
    void logSurvivesAPowerCut_data() {
        QTest::addColumn<QList<QStringList>>("commands"); // the power goes after the last
        const QStringList build{"build-articles", "--text", m_root + "/codes.txt"};
        QTest::newRow("article build") << QList<QStringList>{build};
        QTest::newRow("transfer") << QList<QStringList>{build, {"transfer"}};
        QTest::newRow("dump") << QList<QStringList>{{"dump", "--all", "--yes"}};
        QTest::newRow("reset") << QList<QStringList>{build, {"reset", "--yes"}};
    }
    void logSurvivesAPowerCut() {
        QFETCH(QList<QStringList>, commands);
        writeFile(m_root + "/codes.txt", "9782070360024\n9782070368228\n");
        m_adb->putFile(Bridge::kCountDatabase,
                       makeCountDatabase(m_root + "/handheld.s3db", kFirstLines));
        PowerCutFs fs(m_root + "/log-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        makeWorkstation(fs.backing() + "/home", home(fs));
        QVERIFY(fs.start(std::nullopt));
        QMap<QString, QByteArray> before;
        for (const QStringList &command : commands) {
            before = logsUnder(home(fs));
            const Run run = korvelloCli(home(fs), command, m_root);
            QVERIFY2(run.exitCode == 0, qPrintable(command.join(' ') + ": " + run.err));
        }
        const QMap<QString, QByteArray> written = logsUnder(home(fs));
        QVERIFY2(written != before, "the operation logged nothing");
        fs.cutNow();
        QVERIFY(fs.wasCut());
        fs.unmount();
        QCOMPARE(logsUnder(fs.backing() + "/home"), written);
    }

    void dumpSurvivesPowerCuts() {
        // The workstation before the dump: zone 3001 dumped once, its sector recorded.
        const QString templ = m_root + "/dump-template";
        {
            PowerCutFs fs(m_root + "/dump-setup");
            QVERIFY(fs.start(std::nullopt));
            makeWorkstation(fs.backing() + "/home", home(fs));
            m_adb->putFile(Bridge::kCountDatabase,
                           makeCountDatabase(m_root + "/handheld.s3db", kFirstLines));
            QCOMPARE(korvelloCli(home(fs), "dump", m_root).exitCode, 0);
            fs.unmount();
            copyTree(fs.backing(), templ);
        }
        const QByteArray handheld = makeCountDatabase(m_root + "/handheld.s3db", kLines);
        // The sector's volume grows by what the dump adds, 2 + 3 + 4.
        const QString volumeAfter = QString::number(
            sectorRowsOf(templ + "/home", "SELECT VOLUMES FROM LISTESECT WHERE SECTEUR = 3")
                .value(0)
                .toLongLong() +
            9);

        QList<int> points{-1}; // the first run, which lists the changes
        int done = 0;
        for (qsizetype i = 0; i < points.size(); ++i) {
            const int cut = points.at(i);
            PowerCutFs fs(m_root + "/dump-" + QString::number(i));
            copyTree(templ, fs.backing());
            makeWorkstation(fs.backing() + "/home", home(fs));
            m_adb->putFile(Bridge::kCountDatabase, handheld);
            QVERIFY(fs.start(cut > 0 ? std::optional<int>(cut) : std::nullopt));
            const Run first = korvelloCli(home(fs), "dump", m_root);
            Run again;
            if (cut == -1) {
                QCOMPARE(first.exitCode, 0);
                points << cutPoints(fs.trace());
                fs.unmount();
            } else {
                if (cut == 0)
                    fs.cutNow();
                QVERIFY2(fs.wasCut(), qPrintable(QString("cut %1 never came").arg(cut)));
                fs.unmount();
                // The power is back: the program runs again and dumps what is left.
                QVERIFY(fs.start(std::nullopt));
                again = korvelloCli(home(fs), "dump", m_root);
                QVERIFY2(again.exitCode == 0 || again.exitCode == 4,
                         qPrintable(QString("cut %1: %2").arg(cut).arg(again.err)));
                fs.unmount();
            }

            const QString h = fs.backing() + "/home";
            const QString where = QString("cut at change %1: %2 / %3 / %4")
                                      .arg(cut)
                                      .arg(first.err, again.err,
                                           QString::fromUtf8(readFile(h + "/Count/Stk3001.txt")));
            // Every line once between the count files and the handheld, which keeps none.
            QVERIFY2(readFile(h + "/Count/Stk3001.txt") == kStk3001, qPrintable(where));
            QVERIFY2(readFile(h + "/Count/Stk3002.txt") == kStk3002, qPrintable(where));
            QVERIFY2(readFile(h + "/Count/Save/Stk3001.txt") == kStk3001, qPrintable(where));
            QVERIFY2(readFile(h + "/Count/Save/Stk3002.txt") == kStk3002, qPrintable(where));
            const QString checkCopy = m_root + "/check.s3db";
            QFile::remove(checkCopy);
            writeFile(checkCopy, m_adb->file(Bridge::kCountDatabase));
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
                db.setDatabaseName(checkCopy);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec("SELECT COUNT(*) FROM GCD") && q.next());
                QVERIFY2(q.value(0).toInt() == 0, qPrintable(where));
                db.close();
            }
            QSqlDatabase::removeDatabase("check");
            // The sector rows hold what the count files hold.
            const QStringList details = sectorRowsOf(
                h,
                "SELECT ZONE, QUANTITE FROM DETSECT WHERE ZONE IN ('3001', '3002') ORDER BY ZONE");
            QVERIFY2(details == (QStringList{"3001|3", "3002|7"}),
                     qPrintable(where + " / " + details.join(' ')));
            const QStringList volumes =
                sectorRowsOf(h, "SELECT VOLUMES FROM LISTESECT WHERE SECTEUR = 3");
            QVERIFY2(volumes == QStringList{volumeAfter},
                     qPrintable(where + " / " + volumes.join(' ')));
            if (cut != -1)
                ++done;
        }
        qInfo("dump: %d power cuts, each followed by a run of the program", done);
        QVERIFY(done >= 3);
    }

    void uploadSurvivesPowerCuts() {
        FtpServer server;
        QString error;
        QVERIFY2(server.start(false, QString(), &error), qPrintable(error));
        const QByteArray earlier = "3001,C0,00009\r\n"; // sent by an earlier upload

        const QString templ = m_root + "/upload-template";
        {
            PowerCutFs fs(m_root + "/upload-setup");
            makeWorkstation(fs.backing() + "/home", home(fs));
            for (const QString &folder : {QString("/Count/"), QString("/Count/Save/")}) {
                writeFile(fs.backing() + "/home" + folder + "Stk3001.txt", kStk3001);
                writeFile(fs.backing() + "/home" + folder + "Stk3002.txt", kStk3002);
            }
            // A file whose save copy the upload makes itself.
            writeFile(fs.backing() + "/home/Count/Stk3003.txt", kStk3003);
            writeFile(fs.backing() + "/home/Count/STK3001.TXT", kStk3001Upper);
            copyTree(fs.backing(), templ);
        }

        QList<int> points{-1};
        int done = 0;
        int insideRun = 0;
        for (qsizetype i = 0; i < points.size(); ++i) {
            const int cut = points.at(i);
            PowerCutFs fs(m_root + "/upload-" + QString::number(i));
            copyTree(templ, fs.backing());
            makeWorkstation(fs.backing() + "/home", home(fs));
            QDir(server.root()).removeRecursively();
            writeFile(server.root() + "/Stk3001.txt", earlier);
            QVERIFY(fs.start(cut > 0 ? std::optional<int>(cut) : std::nullopt));
            const Run first = korvelloCli(home(fs), "upload", m_root);
            if (cut == -1) {
                QCOMPARE(first.exitCode, 0);
                points << cutPoints(fs.trace());
                fs.unmount();
                continue;
            }
            if (cut == 0)
                fs.cutNow();
            QVERIFY2(fs.wasCut(), qPrintable(QString("cut %1 never came").arg(cut)));
            fs.unmount();
            // A cut inside a run: several files on the server, none of them put away yet.
            const int arrived =
                int(readFile(server.root() + "/Stk3001.txt") != earlier) +
                int(QFile::exists(server.root() + "/Stk3002.txt")) +
                int(QFile::exists(server.root() + "/Stk3003.txt"));
            if (arrived >= 2 && QDir(fs.backing() + "/home/Count").entryList(QDir::Files).size() >= 3)
                ++insideRun;
            QVERIFY(fs.start(std::nullopt));
            const Run again = korvelloCli(home(fs), "upload", m_root);
            const QString where = QString("cut at change %1: %2").arg(cut).arg(again.err);
            QVERIFY2(again.exitCode == 0, qPrintable(where));
            fs.unmount();

            const QString h = fs.backing() + "/home";
            // The server holds every line once; the files left the count folder, and the
            // save folder holds each line once.
            QVERIFY2(withoutCr(readFile(server.root() + "/Stk3001.txt")) ==
                         withoutCr(earlier + kStk3001),
                     qPrintable(where));
            QVERIFY2(withoutCr(readFile(server.root() + "/Stk3002.txt")) == withoutCr(kStk3002),
                     qPrintable(where));
            QVERIFY2(withoutCr(readFile(server.root() + "/Stk3003.txt")) == withoutCr(kStk3003),
                     qPrintable(where));
            QVERIFY2(withoutCr(readFile(server.root() + "/STK3001.TXT")) ==
                         withoutCr(kStk3001Upper),
                     qPrintable(where));
            QVERIFY2(QDir(h + "/Count").entryList(QDir::Files | QDir::Hidden).isEmpty(),
                     qPrintable(where));
            QVERIFY2(readFile(h + "/Count/Save/Stk3001.txt") == kStk3001, qPrintable(where));
            QVERIFY2(readFile(h + "/Count/Save/Stk3002.txt") == kStk3002, qPrintable(where));
            QVERIFY2(readFile(h + "/Count/Save/Stk3003.txt") == kStk3003, qPrintable(where));
            QVERIFY2(readFile(h + "/Count/Save/STK3001.TXT") == kStk3001Upper, qPrintable(where));
            QVERIFY2(!again.err.contains("korvello-cli:"), qPrintable(where));
            ++done;
        }
        qInfo("upload: %d power cuts, each followed by a run of the program, %d inside a run of "
              "files",
              done, insideRun);
        QVERIFY(done >= 3);
        QVERIFY(insideRun >= 1);
    }
};

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_powercut.moc"
