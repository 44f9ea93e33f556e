// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/translation.h"
#include "core/report/campaign.h"
#include "core/upload/ftpclient.h"
#include "core/upload/sftpclient.h"
#include "core/upload/tlstrust.h"
#include "core/upload/upload.h"
#include "support/adbdouble.h"
#include "support/handheldrows.h"
#include "support/scriptedinteraction.h"
#include "support/servers.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "support/cli.h"
#include "support/files.h"

using Answer = UserInteraction::Answer;
using End = Upload::Outcome::End;

namespace {

QByteArray withoutCr(QByteArray bytes) {
    return bytes.replace("\r", "");
}

QStringList names(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A killed upload leaves the count folder's lock file naming it; its own program folder
// takes it over at the next run.
QStringList withoutLock(QStringList names) {
    names.removeAll(QStringLiteral(".korvello.lock"));
    return names;
}

QString line(const char *zone, int quantity) {
    return QString("%1,9782070360024,%2\r\n").arg(zone).arg(quantity, 5, 10, QChar('0'));
}

// A program folder with its count and save folders and the server settings.
struct Shop {
    QTemporaryDir dir;
    AppContext context{dir.path()};
    QString count = dir.filePath("Files") + "/";
    QString save = dir.filePath("Files/Save") + "/";

    explicit Shop(const QByteArray &ftpSection, bool withSaveFolder = true) {
        QDir().mkpath(count);
        if (withSaveFolder)
            QDir().mkpath(save);
        writeFile(context.configPath(), "[CONF]\nLNG=FR\nEDITCHEMIN=" + count.toUtf8() +
                                            "\nEDITCHEMINSECU=" + save.toUtf8() + "\n[FTP]\n" +
                                            ftpSection);
        context.setLanguage("FR");
    }
    void put(const QString &name, const QString &content) {
        writeFile(count + name, content.toUtf8());
    }
};

QByteArray ftpSettings(const QByteArray &extra = {}) {
    return QByteArray("HOST=127.0.0.1\nLOGIN=") + FtpServer::kUser +
           "\nMDP=" + FtpServer::kPassword + "\n" + extra;
}

} // namespace

class TestUpload : public QObject {
    Q_OBJECT

    FtpServer m_ftp;
    SshServer m_ssh;
    SshServer m_watched;  // counts its SFTP sessions, drops them when told
    QTemporaryDir m_work; // the current directory, where the key file is written
    QString m_startDir;

    // The settings of an SFTP upload to the watched server, into a folder of the test's own.
    QByteArray watchedSettings(const QByteArray &folder) const {
        return "HOST=127.0.0.1\nLOGIN=" + QByteArray(SshServer::kUser) +
               "\nMDP=" + SshServer::kPassword + "\nSSH=1\nDIR=" + folder +
               "\nport=" + QByteArray::number(m_watched.port()) + "\n";
    }

    // Files Stk<first>.txt, Stk<first+1>.txt... of one line each, waiting in the shop.
    static QStringList putFiles(Shop &shop, int first, int count) {
        QStringList put;
        for (int zone = first; zone < first + count; ++zone) {
            put << QString("Stk%1.txt").arg(zone);
            shop.put(put.last(), line(QByteArray::number(zone).constData(), 1));
        }
        return put;
    }

    // Each file once on the server and once in the save copy, none left to send.
    void verifyEachSentOnce(const Shop &shop, const QString &remote, const QStringList &files) {
        QCOMPARE(names(remote), files);
        QCOMPARE(names(shop.save), files);
        for (const QString &name : files) {
            const QByteArray zone = name.mid(3, 4).toLatin1();
            QCOMPARE(readFile(remote + "/" + name), line(zone.constData(), 1).toUtf8());
            QCOMPARE(readFile(shop.save + name), line(zone.constData(), 1).toUtf8());
        }
        QCOMPARE(names(shop.count), QStringList{"Save"});
    }

    QString sauveOk() const { return Translation::lookup("SAUVEOK", "FR"); }

    void restartFtp(bool tls, const QString &drop = {}, const QString &certificate = {}) {
        m_ftp.stop();
        QString error;
        QVERIFY2(m_ftp.start(tls, drop, &error, certificate), qPrintable(error));
    }

    // Where the keys of the TLS servers met are kept.
    QString tlsStore() const { return m_work.filePath("known_hosts_tls"); }

    // One upload of a count file over TLS ("SSL"=12) to the test server.
    Upload::Outcome uploadOverTls(const QString &name) {
        Shop shop(ftpSettings("SSL=12\n"));
        shop.put(name, line("7001", 1));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        return Upload::run(shop.context, ui, ftp);
    }

    // A certificate authority and a server certificate it signed for the given name
    // (subjectAltName form: "IP:127.0.0.1", "DNS:other.test"), as one PEM file with its key.
    QString signedCertificate(const QString &folder, const QString &altName) {
        QString error;
        const auto tool = [&](const QStringList &args) {
            if (!runTool("openssl", args, &error))
                qWarning("%s", qPrintable(error));
        };
        const QString ca = folder + "/ca";
        if (!QFile::exists(ca + ".pem"))
            tool({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
                  ca + ".pem", "-days", "2", "-subj", "/CN=Korvello test authority"});
        const QString leaf = folder + "/" + QString(altName).replace(':', '_');
        writeFile(leaf + ".ext",
                  ("subjectAltName=" + altName + "\nextendedKeyUsage=serverAuth\n").toUtf8());
        tool({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", leaf + ".key", "-out",
              leaf + ".csr", "-subj", "/CN=server"});
        tool({"x509", "-req", "-in", leaf + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
              "-CAcreateserial", "-days", "2", "-extfile", leaf + ".ext", "-out", leaf + ".crt"});
        writeFile(leaf + ".pem", readFile(leaf + ".key") + readFile(leaf + ".crt"));
        return leaf + ".pem";
    }

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        QString error;
        QVERIFY2(m_ftp.start(false, {}, &error), qPrintable(error));
        QVERIFY2(m_ssh.start(&error), qPrintable(error));
        QVERIFY2(m_watched.start(&error, true), qPrintable(error));
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
        Sftp::setKnownHostsFile(m_work.filePath("known_hosts"));
        TlsTrust::setStoreFile(tlsStore());
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }
    void cleanup() {
        for (const QString &name : names(m_ftp.root()))
            QFile::remove(m_ftp.root() + "/" + name);
        if (!m_ftp.refused.isEmpty() || m_ftp.endlessListing) {
            m_ftp.refused.clear();
            m_ftp.endlessListing = false;
            restartFtp(false);
        }
    }

    void countFilesAreSentAndMoved() {
        Shop shop(ftpSettings());
        for (const char *name : {"stk00012.txt", "STK00012.TXT", "STKTXT", "XSTK00012.TXT",
                                 "STK00012.TXT.BAK", "ST", ".STK00001.TXT"})
            shop.put(name, line("3001", 2));
        QDir().mkpath(shop.count + "STK1.TXT");
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(outcome.sent, (QStringList{"STK00012.TXT", "STKTXT", "stk00012.txt"}));
        QCOMPARE(names(m_ftp.root()), (QStringList{"STK00012.TXT", "STKTXT", "stk00012.txt"}));
        QCOMPARE(names(shop.save), (QStringList{"STK00012.TXT", "STKTXT", "stk00012.txt"}));
        QCOMPARE(names(shop.count), (QStringList{".STK00001.TXT", "ST", "STK00012.TXT.BAK",
                                                 "STK1.TXT", "Save", "XSTK00012.TXT"}));
        QCOMPARE(ui.notices, QStringList{sauveOk()});
        QCOMPARE(readFile(shop.save + "STKTXT"), line("3001", 2).toUtf8());
        // The log tells when the upload ran, for the campaign report.
        const QString logged = QString::fromLatin1(readFile(shop.context.logPath()));
        const QRegularExpressionMatch last =
            QRegularExpression("\\[([^]]*)\\]\\[([^]]*)\\] ([^\r]*)\r\n$").match(logged);
        QVERIFY2(last.hasMatch(), qPrintable(logged));
        QCOMPARE(last.captured(3), Translation::lookup("Envoi_Journal", "FR").arg(3));
        QCOMPARE(Campaign::lastUploadInLog(shop.context),
                 last.captured(1) + " " + last.captured(2));
    }

    void ftpAppendsToTheRemoteFile() {
        Shop shop(ftpSettings("DIR=\n"));
        FtpClient ftp; // one client for both uploads: the second closes the first's session
        for (int quantity : {1, 2}) {
            shop.put("Stk3001.txt", line("3001", quantity));
            ScriptedInteraction ui;
            ui.answers = {Answer::Yes};
            QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        }
        // An ASCII transfer: CR LF on the wire, stored in the server's own form (LF here);
        // a doubled CR would show.
        QCOMPARE(readFile(m_ftp.root() + "/Stk3001.txt"),
                 QByteArray("3001,9782070360024,00001\n3001,9782070360024,00002\n"));
        // The save copy keeps every line sent under the name, as the server does.
        QCOMPARE(readFile(shop.save + "Stk3001.txt"), (line("3001", 1) + line("3001", 2)).toUtf8());
    }

    // The dump has put the lines in the save copy already: the upload does not add them again.
    void saveCopyMadeByTheDumpIsKept() {
        Shop shop(ftpSettings("DIR=\n"));
        shop.put("Stk3002.txt", line("3002", 3));
        writeFile(shop.save + "Stk3002.txt", (line("3002", 1) + line("3002", 3)).toUtf8());
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        QCOMPARE(readFile(shop.save + "Stk3002.txt"), (line("3002", 1) + line("3002", 3)).toUtf8());
    }

    // Killed right after a file reached the server: the next upload does not send it again.
    void killedUploadSendsNothingTwice() {
        Shop shop(ftpSettings("DIR=\n"));
        writeFile(m_ftp.root() + "/Stk3101.txt", "3101,OLD,00001\n");
        shop.put("Stk3101.txt", line("3101", 2));
        shop.put("Stk3102.txt", line("3102", 3));
        const QStringList home{"--home", shop.dir.path(), "upload", "--yes"};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVELLO_TEST_CRASH_AT", "upload-appended");
        QCOMPARE(runCli(home, env).exitCode, -1);
        QCOMPARE(runCli(home).exitCode, 0);
        QCOMPARE(readFile(m_ftp.root() + "/Stk3101.txt"),
                 QByteArray("3101,OLD,00001\n3101,9782070360024,00002\n"));
        QCOMPARE(readFile(m_ftp.root() + "/Stk3102.txt"), QByteArray("3102,9782070360024,00003\n"));
        QCOMPARE(names(shop.count), QStringList{"Save"});
        QCOMPARE(names(shop.save), (QStringList{"Stk3101.txt", "Stk3102.txt"}));
        QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
    }

    // Killed inside a run of files: between two of them, once their save copies are kept,
    // once they left the count folder. The next upload sends every line once and puts every
    // file away.
    void killedRunSendsEveryLineOnce_data() {
        QTest::addColumn<QString>("crashAt");
        QTest::addColumn<QStringList>("onServer"); // after the kill
        QTest::addColumn<QStringList>("counted");  // the count folder after the kill
        const QStringList all{"Stk3101.txt", "Stk3102.txt", "Stk3103.txt"};
        QTest::newRow("after the 2nd of 3 files")
            << "upload-appended:2" << QStringList{"Stk3101.txt", "Stk3102.txt"}
            << QStringList{"Save"} + all;
        QTest::newRow("save copies kept, files not removed")
            << "upload-kept" << all << QStringList{"Save"} + all;
        QTest::newRow("files removed, record left") << "upload-moved" << all << QStringList{"Save"};
    }
    void killedRunSendsEveryLineOnce() {
        QFETCH(QString, crashAt);
        QFETCH(QStringList, onServer);
        QFETCH(QStringList, counted);
        Shop shop(ftpSettings("DIR=\n"));
        writeFile(m_ftp.root() + "/Stk3101.txt", "3101,OLD,00001\n"); // an earlier upload's
        shop.put("Stk3101.txt", line("3101", 2));
        shop.put("Stk3102.txt", line("3102", 3));
        writeFile(shop.save + "Stk3102.txt", line("3102", 3).toUtf8()); // as the dump leaves it
        shop.put("Stk3103.txt", line("3103", 4));
        const QStringList home{"--home", shop.dir.path(), "upload", "--yes"};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVELLO_TEST_CRASH_AT", crashAt);
        QCOMPARE(runCli(home, env).exitCode, -1);
        QCOMPARE(names(m_ftp.root()), onServer);
        QCOMPARE(withoutLock(names(shop.count)), counted);
        QVERIFY(QFile::exists(shop.dir.filePath("Korvello.upload")));

        shop.put("Stk3104.txt", line("3104", 5)); // dumped since: the next upload has work
        const CliRun again = runCli(home);
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(readFile(m_ftp.root() + "/Stk3101.txt"),
                 QByteArray("3101,OLD,00001\n3101,9782070360024,00002\n"));
        QCOMPARE(readFile(m_ftp.root() + "/Stk3102.txt"), QByteArray("3102,9782070360024,00003\n"));
        QCOMPARE(readFile(m_ftp.root() + "/Stk3103.txt"), QByteArray("3103,9782070360024,00004\n"));
        QCOMPARE(readFile(m_ftp.root() + "/Stk3104.txt"), QByteArray("3104,9782070360024,00005\n"));
        QCOMPARE(names(shop.count), QStringList{"Save"});
        QCOMPARE(readFile(shop.save + "Stk3101.txt"), line("3101", 2).toUtf8());
        QCOMPARE(readFile(shop.save + "Stk3102.txt"), line("3102", 3).toUtf8());
        QCOMPARE(readFile(shop.save + "Stk3103.txt"), line("3103", 4).toUtf8());
        QCOMPARE(names(shop.save),
                 (QStringList{"Stk3101.txt", "Stk3102.txt", "Stk3103.txt", "Stk3104.txt"}));
        QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
    }

    // A long run of files (Stk3301 to Stk3312), every other one appended to a server file an
    // earlier upload left, and a server file "stk3312.txt" that a server ignoring case would
    // take for Stk3312.txt. Returns what the server must hold of each file at the end.
    QMap<QString, QByteArray> longRun(Shop &shop) {
        QMap<QString, QByteArray> expected;
        for (int i = 1; i <= 12; ++i) {
            const QByteArray zone = QByteArray::number(3300 + i);
            const QString name = "Stk" + zone + ".txt";
            QByteArray earlier;
            if (i % 2) {
                earlier = zone + ",OLD,00001\n";
                writeFile(m_ftp.root() + "/" + name, earlier);
            }
            shop.put(name, line(zone, i) + line(zone, 40 + i));
            expected.insert(name,
                            earlier + withoutCr((line(zone, i) + line(zone, 40 + i)).toUtf8()));
        }
        writeFile(m_ftp.root() + "/stk3312.txt", "3312,CASE,00001\n");
        expected.insert("stk3312.txt", "3312,CASE,00001\n");
        return expected;
    }

    // The lines of a server's listing as the upload reads them: a plain file's size, -1 for
    // any other entry or one listed without a size.
    void listingLinesAreRead() {
        const QHash<QString, qint64> entries =
            FtpClient::parseListing("type=file;size=120;modify=20261212101010; Stk1001.txt\r\n"
                                    "Type=File;Size=7;Perm=r; Stk1002.txt\r\n"
                                    "type=dir;sizd=4096; Stk1003.txt\n"
                                    "type=file;modify=20261212101010; Stk1004.txt\n"
                                    "type=file;size=5; two words.txt\n"
                                    "type=file;size=9; /in/Stk1005.txt\n"
                                    "type=cdir;size=0; .\n"
                                    "no facts at all\n"
                                    "type=file;size=-3; Stk1006.txt\n");
        const QHash<QString, qint64> expected{
            {"Stk1001.txt", 120}, {"Stk1002.txt", 7}, {"Stk1003.txt", -1}, {"Stk1004.txt", -1},
            {"two words.txt", 5}, {"Stk1005.txt", 9}, {".", -1},           {"Stk1006.txt", -1}};
        QCOMPARE(entries, expected);
    }

    // A long run asks the server's sizes by one listing of its folder, not once a file; a
    // name the listing cannot settle for certain (one the server holds in another case) is
    // asked by itself.
    void longRunAsksSizesByOneListing() {
        Shop shop(ftpSettings("DIR=\n"));
        const QMap<QString, QByteArray> expected = longRun(shop);
        const qsizetype before = m_ftp.commands().size();
        const CliRun run = runCli({"--home", shop.dir.path(), "upload", "--yes"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray commands = m_ftp.commands().mid(before);
        QCOMPARE(commands.count("MLSD"), 1);
        QCOMPARE(commands.count("SIZE "), 1);
        QVERIFY(commands.contains("SIZE Stk3312.txt\n"));
        for (auto file = expected.cbegin(); file != expected.cend(); ++file)
            QCOMPARE(withoutCr(readFile(m_ftp.root() + "/" + file.key())), file.value());
        QCOMPARE(names(shop.count), QStringList{"Save"});
    }

    // Killed inside a long run, with the sizes from the listing or, from a server that cannot
    // list or whose listing never ends, asked file by file: the next upload sends every line
    // once.
    void killedLongRunSendsEveryLineOnce_data() {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("endlessListing");
        QTest::newRow("server lists its folder") << QStringList() << false;
        QTest::newRow("server cannot list") << QStringList{"MLSD"} << false;
        QTest::newRow("listing without end") << QStringList() << true;
    }
    void killedLongRunSendsEveryLineOnce() {
        QFETCH(QStringList, refused);
        QFETCH(bool, endlessListing);
        m_ftp.refused = refused;
        m_ftp.endlessListing = endlessListing;
        restartFtp(false);
        Shop shop(ftpSettings("DIR=\n"));
        const QMap<QString, QByteArray> expected = longRun(shop);
        const QStringList home{"--home", shop.dir.path(), "upload", "--yes"};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVELLO_TEST_CRASH_AT", "upload-appended:7");
        QCOMPARE(runCli(home, env).exitCode, -1);
        QVERIFY(QFile::exists(shop.dir.filePath("Korvello.upload")));
        // Where the killed run took its sizes from.
        QCOMPARE(m_ftp.commands().contains("SIZE Stk3301.txt"),
                 !refused.isEmpty() || endlessListing);
        const CliRun again = runCli(home);
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        for (auto file = expected.cbegin(); file != expected.cend(); ++file)
            QCOMPARE(withoutCr(readFile(m_ftp.root() + "/" + file.key())), file.value());
        QCOMPARE(names(shop.count), QStringList{"Save"});
        QCOMPARE(names(shop.save).size(), 12);
    }

    // Links planted in a shared count or save folder: nothing they point at is read, sent,
    // or written; a count file that is a link stays where it is, and is told.
    // A save copy that is a link: the file is sent, but cannot be put away through the link;
    // the upload stops and tells, the file waits (with its record, not to be sent again).
    void plantedSaveCopyLinkStopsTheUpload() {
        Shop shop(ftpSettings("DIR=\n"));
        const QString secret = shop.dir.filePath("outside/secret.txt");
        writeFile(secret, "SECRET\r\n");
        shop.put("Stk777.txt", line("7001", 1));
        QVERIFY(QFile::link(secret, shop.save + "Stk777.txt"));
        const CliRun run = runCli({"--home", shop.dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(readFile(secret), QByteArray("SECRET\r\n"));
        QVERIFY(QFileInfo(shop.save + "Stk777.txt").isSymLink());
        QVERIFY(QFile::exists(shop.count + "Stk777.txt"));
        QCOMPARE(names(m_ftp.root()), QStringList{"Stk777.txt"});
        QVERIFY(QFile::exists(shop.dir.filePath("Korvello.upload")));
        // The link gone, the next upload puts the file away without sending it again.
        QVERIFY(QFile::remove(shop.save + "Stk777.txt"));
        const CliRun again = runCli({"--home", shop.dir.path(), "upload", "--yes"});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(readFile(m_ftp.root() + "/Stk777.txt"), QByteArray("7001,9782070360024,00001\n"));
        QCOMPARE(readFile(shop.save + "Stk777.txt"), line("7001", 1).toUtf8());
        QVERIFY(!QFile::exists(shop.count + "Stk777.txt"));
    }
    void plantedLinksAreNeverFollowed_data() {
        QTest::addColumn<QString>("link"); // in the count folder
        QTest::addColumn<bool>("refused");
        QTest::newRow("a count file to a private file") << "Stk555.txt" << true;
        QTest::newRow("a save copy's temporary file to a file") << "Save/.Stk777.txt.part" << false;
    }
    void plantedLinksAreNeverFollowed() {
        QFETCH(QString, link);
        QFETCH(bool, refused);
        Shop shop(ftpSettings("DIR=\n"));
        const QString secret = shop.dir.filePath("outside/secret.txt");
        writeFile(secret, "SECRET\r\n");
        QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
        shop.put("Stk777.txt", line("7001", 1));
        QVERIFY(QFile::link(secret, shop.count + link));

        const CliRun run = runCli({"--home", shop.dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readFile(secret), QByteArray("SECRET\r\n"));
        QCOMPARE(QFileInfo(secret).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions()); // still private
        QCOMPARE(names(m_ftp.root()), QStringList{"Stk777.txt"});
        QCOMPARE(readFile(m_ftp.root() + "/Stk777.txt"), QByteArray("7001,9782070360024,00001\n"));
        QCOMPARE(readFile(shop.save + "Stk777.txt"), line("7001", 1).toUtf8());
        QVERIFY(!QFileInfo(shop.save + "Stk777.txt").isSymLink());
        QVERIFY(!QFileInfo::exists(shop.save + "Stk555.txt"));
        if (refused) {
            QVERIFY(QFileInfo(shop.count + link).isSymLink());
            QVERIFY2(run.out.contains(cliText("Cli_NonEnvoye",
                                              {link, cliText("Up_FichierLien", {}, "FR")}, "FR")),
                     qPrintable(run.out));
        }
    }

    // A SIGTERM or a Ctrl+C: at the question nothing is sent; in the middle of an upload the
    // file being sent is finished and put away, the others wait for the next upload.
    void signalAtAQuestionSendsNothing() {
        Shop shop(ftpSettings("DIR=\n"));
        shop.put("Stk3101.txt", line("3101", 2));
        CliOnTerminal cli({"--home", shop.dir.path(), "upload"});
        QVERIFY(cli.waitForOutput("/N]"));
        cli.signal(SIGINT);
        const CliRun run = cli.finish();
        QCOMPARE(run.exitCode, 128 + SIGINT);
        QVERIFY2(run.err.contains(cliText("Cli_Interrompu", {QString::number(SIGINT)}, "FR")),
                 qPrintable(run.err));
        QVERIFY(names(m_ftp.root()).isEmpty());
        QCOMPARE(names(shop.count), (QStringList{"Save", "Stk3101.txt"}));
    }
    void signalDuringAnUploadStopsBetweenFiles() {
        Shop shop(ftpSettings("DIR=\n"));
        shop.put("Stk3101.txt", line("3101", 2));
        shop.put("Stk3102.txt", line("3102", 3));
        const QStringList home{"--home", shop.dir.path(), "upload", "--yes"};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVELLO_TEST_CRASH_AT", "upload-appended");
        env.insert("KORVELLO_TEST_SIGNAL", QString::number(SIGTERM));
        QCOMPARE(runCli(home, env).exitCode, 128 + SIGTERM);
        QCOMPARE(names(m_ftp.root()), QStringList{"Stk3101.txt"});
        QCOMPARE(names(shop.count), (QStringList{"Save", "Stk3102.txt"}));
        QCOMPARE(names(shop.save), QStringList{"Stk3101.txt"});
        QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
        QCOMPARE(runCli(home).exitCode, 0);
        QCOMPARE(readFile(m_ftp.root() + "/Stk3101.txt"), QByteArray("3101,9782070360024,00002\n"));
        QCOMPARE(readFile(m_ftp.root() + "/Stk3102.txt"), QByteArray("3102,9782070360024,00003\n"));
        QCOMPARE(names(shop.count), QStringList{"Save"});
    }

    // Killed once the file was sent and put away, before its record went; then a line more
    // is dumped for the same zone. The record is recognised as settled and the newer file
    // goes as any other; so it does after a record that does not say which file it is about
    // (written by an older version).
    void settledRecordNeverBlocks_data() {
        QTest::addColumn<bool>("olderRecord");
        QTest::newRow("killed before the record went") << false;
        QTest::newRow("record of an older version, file put away") << true;
    }
    void settledRecordNeverBlocks() {
        QFETCH(bool, olderRecord);
        Shop shop(ftpSettings("DIR=\n"));
        const QByteArray first = line("3001", 1).toUtf8();
        const QByteArray later = line("3001", 2).toUtf8();
        writeFile(shop.save + "Stk3001.txt", first); // as the dump leaves them
        shop.put("Stk3001.txt", first);
        const QStringList home{"--home", shop.dir.path(), "upload", "--yes"};
        if (olderRecord) {
            QCOMPARE(runCli(home).exitCode, 0);
            writeFile(shop.dir.filePath("Korvello.upload"),
                      R"({"name":"Stk3001.txt","remoteSizeBefore":-1})");
        } else {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KORVELLO_TEST_CRASH_AT", "upload-moved");
            QCOMPARE(runCli(home, env).exitCode, -1);
            QVERIFY(QFile::exists(shop.dir.filePath("Korvello.upload")));
        }
        QVERIFY(!QFile::exists(shop.count + "Stk3001.txt"));
        // The next dump of zone 3001: a new count file, its lines added to the save copy.
        shop.put("Stk3001.txt", later);
        writeFile(shop.save + "Stk3001.txt", first + later);
        const CliRun run = runCli(home);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(withoutCr(readFile(m_ftp.root() + "/Stk3001.txt")), withoutCr(first + later));
        QCOMPARE(names(shop.count), QStringList{"Save"});
        QCOMPARE(readFile(shop.save + "Stk3001.txt"), first + later);
        QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
    }

    // A transfer cut in the middle of a line is finished from where it stopped; a server
    // file that holds something else is left alone, and so is the count file.
    void interruptedTransferIsFinished_data() {
        QTest::addColumn<QByteArray>("onServer");
        QTest::addColumn<bool>("finished");
        QTest::newRow("cut mid-line") << QByteArray("3201,9782070360024,00001\n3201,97820") << true;
        QTest::newRow("all arrived")
            << QByteArray("3201,9782070360024,00001\n3201,9782070360024,00002\n") << true;
        QTest::newRow("nothing arrived") << QByteArray() << true;
        QTest::newRow("something else") << QByteArray("9999,OTHER,00001\n") << false;
    }
    void interruptedTransferIsFinished() {
        QFETCH(QByteArray, onServer);
        QFETCH(bool, finished);
        Shop shop(ftpSettings("DIR=\n"));
        const QString lines = line("3201", 1) + line("3201", 2);
        shop.put("Stk3201.txt", lines);
        const QString remote = m_ftp.root() + "/Stk3201.txt";
        writeFile(remote, "3201,BEFORE,00009\n" + onServer);
        writeFile(shop.dir.filePath("Korvello.upload"),
                  R"({"name":"Stk3201.txt","remoteSizeBefore":18})");
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        if (!finished) {
            // Not written to, and set aside with a message: the other files still go.
            shop.put("Stk3202.txt", line("3202", 4));
            const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
            QCOMPARE(outcome.end, End::Completed);
            QCOMPARE(outcome.sent, QStringList{"Stk3202.txt"});
            QCOMPARE(outcome.failed, QStringList{"Stk3201.txt"});
            QCOMPARE(readFile(remote), "3201,BEFORE,00009\n" + onServer);
            QVERIFY(QFile::exists(shop.count + "Stk3201.txt"));
            QVERIFY(ui.notices.contains(
                Translation::lookup("Up_RepriseImpossible", "FR").arg("Stk3201.txt")));
            QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
            QCOMPARE(QDir(shop.dir.path()).entryList({"Korvello.upload.*"}).size(), 1);
            return;
        }
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        QCOMPARE(readFile(remote), QByteArray("3201,BEFORE,00009\n3201,9782070360024,00001\n"
                                              "3201,9782070360024,00002\n"));
        QCOMPARE(names(shop.count), QStringList{"Save"});
        QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
    }

    // A record of a run is settled file by file: one that arrived whole is put away and
    // not sent again, one whose server file holds something else is held back, and the
    // record set aside keeps the whole run.
    void recordOfARunIsSettledFileByFile() {
        Shop shop(ftpSettings("DIR=\n"));
        shop.put("Stk3201.txt", line("3201", 1));
        shop.put("Stk3202.txt", line("3202", 4));
        writeFile(m_ftp.root() + "/Stk3201.txt", "9999,OTHER,00001\n");
        writeFile(m_ftp.root() + "/Stk3202.txt", "3202,9782070360024,00004\n");
        const QByteArray record = R"([{"name":"Stk3201.txt","remoteSizeBefore":-1},)"
                                  R"({"name":"Stk3202.txt","remoteSizeBefore":-1}])";
        writeFile(shop.dir.filePath("Korvello.upload"), record);
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(outcome.sent, QStringList{"Stk3202.txt"});
        QCOMPARE(outcome.failed, QStringList{"Stk3201.txt"});
        QCOMPARE(readFile(m_ftp.root() + "/Stk3201.txt"), QByteArray("9999,OTHER,00001\n"));
        QCOMPARE(readFile(m_ftp.root() + "/Stk3202.txt"), QByteArray("3202,9782070360024,00004\n"));
        QCOMPARE(names(shop.count), (QStringList{"Save", "Stk3201.txt"}));
        QCOMPARE(readFile(shop.save + "Stk3202.txt"), line("3202", 4).toUtf8());
        const QStringList aside = QDir(shop.dir.path()).entryList({"Korvello.upload.*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(shop.dir.filePath(aside.first())), record);
        QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
    }

    void saveFolderThatIsTheCountFolderIsRefused() {
        Shop shop(ftpSettings("DIR=\n"));
        shop.context.config().writeString("CONF", "EDITCHEMINSECU", shop.count);
        shop.put("Stk3003.txt", line("3003", 1));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        try {
            Upload::run(shop.context, ui, ftp);
            QFAIL("the only copy could be removed");
        } catch (const KorvelloError &error) {
            QCOMPARE(error.message(), Translation::lookup("Up_MemeDossier", "FR"));
        }
        QVERIFY(QFile::exists(shop.count + "Stk3003.txt"));
        QVERIFY(!QFile::exists(m_ftp.root() + "/Stk3003.txt"));
    }

    void remoteDirectory() {
        QVERIFY(QDir().mkpath(m_ftp.root() + "/in box"));
        Shop shop(ftpSettings("DIR=in box\n"));
        shop.put("Stk3001.txt", line("3001", 4));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        QCOMPARE(readFile(m_ftp.root() + "/in box/Stk3001.txt"),
                 QByteArray("3001,9782070360024,00004\n"));
        QDir(m_ftp.root() + "/in box").removeRecursively();
    }

    void connectionFailures_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("step");
        QTest::newRow("wrong password")
            << QByteArray("HOST=127.0.0.1\nLOGIN=shop\nMDP=wrong\n") << Upload::kConnectStep;
        QTest::newRow("no server")
            << QByteArray("HOST=127.0.0.2\nLOGIN=shop\nMDP=x\n") << Upload::kConnectStep;
        QTest::newRow("missing directory")
            << ftpSettings("DIR=nowhere\n") << Upload::kChangeDirStep;
    }
    void connectionFailures() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, step);
        Shop shop(settings);
        shop.put("Stk3001.txt", line("3001", 1));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.end, End::NotConnected);
        // What failed in the staff's words first, the library's reason after it.
        const QString what =
            step == Upload::kConnectStep
                ? Translation::lookup("Up_ConnexionKo", "FR")
                      .arg(shop.context.config().readString("FTP", "HOST", QString()))
                : Translation::lookup("Up_DossierKo", "FR").arg("nowhere");
        QVERIFY2(outcome.error.startsWith(what + "\r\n"), qPrintable(outcome.error));
        QVERIFY2(outcome.error.section("\r\n", 1, 1).size() > 0, qPrintable(outcome.error));
        QVERIFY2(outcome.error.endsWith("\r\n" + step), qPrintable(outcome.error));
        QVERIFY(ui.notices.isEmpty());
        QVERIFY(QFile::exists(shop.count + "Stk3001.txt"));
        QVERIFY(names(shop.save).isEmpty());
    }

    // No server set and files waiting: said at once, nothing asked, nothing touched.
    void noServerIsSaidBeforeAnyQuestion() {
        Shop shop(QByteArray("HOST= \nLOGIN=shop\n"));
        shop.put("Stk3001.txt", line("3001", 1));
        ScriptedInteraction ui; // no answer: a question would end the upload as cancelled
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.end, End::NotConnected);
        QCOMPARE(outcome.error, Translation::lookup("Up_PasDeServeur_1", "FR").arg(1));
        QVERIFY(ui.questions.isEmpty());
        QVERIFY(ui.notices.isEmpty());
        QCOMPARE(names(shop.count), (QStringList{"Save", "Stk3001.txt"}));
    }

    void cancelTouchesNothing() {
        Shop shop(ftpSettings());
        shop.put("Stk3001.txt", line("3001", 1));
        ScriptedInteraction ui;
        ui.answers = {Answer::Cancel};
        FtpClient ftp;
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Cancelled);
        QVERIFY(QFile::exists(shop.count + "Stk3001.txt"));
        QVERIFY(names(m_ftp.root()).isEmpty());
        QCOMPARE(ui.questions, QStringList{Translation::lookup("Button2_Msg1", "FR")});
        QCOMPARE(Campaign::lastUploadInLog(shop.context), QString());
    }

    void emptyCountFolderStillEndsWithTheMessage() {
        Shop shop(ftpSettings());
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        QCOMPARE(ui.notices, QStringList{sauveOk()});
    }

    void ftpWithoutSaveFolderStillEmptiesTheCountFolder() {
        // Sent in append mode: sending it again would double its lines on the server.
        Shop shop(ftpSettings(), false);
        shop.put("Stk3001.txt", line("3001", 1));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        QVERIFY(!QFile::exists(shop.count + "Stk3001.txt"));
        QVERIFY(QFile::exists(m_ftp.root() + "/Stk3001.txt"));
    }

    void serverDroppingTheLineLeavesTheRest() {
        restartFtp(false, "Stk3002.txt");
        Shop shop(ftpSettings());
        for (const char *zone : {"3001", "3002", "3003"})
            shop.put(QString("Stk%1.txt").arg(zone), line(zone, 1));
        const QString remote = m_ftp.root() + "/Stk3002.txt";
        writeFile(remote, "3002,OLD,00009\n"); // sent by an earlier upload
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        QString message;
        try {
            Upload::run(shop.context, ui, ftp);
        } catch (const KorvelloError &error) {
            message = error.message();
        }
        // Which file failed in the staff's words, then the library's reason.
        QVERIFY2(
            message.startsWith(Translation::lookup("Up_EnvoiKo", "FR").arg("Stk3002.txt") + "\r\n"),
            qPrintable(message));
        QVERIFY2(message.section("\r\n", 1).size() > 0, qPrintable(message));
        QCOMPARE(names(shop.save), QStringList{"Stk3001.txt"});
        QVERIFY(!QFile::exists(shop.count + "Stk3001.txt"));
        QVERIFY(QFile::exists(shop.count + "Stk3002.txt"));
        QVERIFY(QFile::exists(shop.count + "Stk3003.txt"));
        QVERIFY(ui.notices.isEmpty());
        restartFtp(false);
        // The next upload takes up the file cut short from what the server held before it,
        // although that was asked while an earlier file was still to go.
        ScriptedInteraction again;
        again.answers = {Answer::Yes};
        QCOMPARE(Upload::run(shop.context, again, ftp).sent,
                 (QStringList{"Stk3002.txt", "Stk3003.txt"}));
        QCOMPARE(readFile(remote), QByteArray("3002,OLD,00009\n3002,9782070360024,00001\n"));
        QCOMPARE(names(shop.count), QStringList{"Save"});
        QVERIFY(!QFile::exists(shop.dir.filePath("Korvello.upload")));
    }

    void ftpOverTls_data() {
        QTest::addColumn<int>("ssl");
        QTest::addColumn<bool>("sent");
        QTest::newRow("TLS 1.2 at least") << 12 << true;
        QTest::newRow("TLS 1.0 at least") << 1 << true;
        QTest::newRow("other value, version kept") << 5 << true;
        QTest::newRow("plain against a TLS server") << 0 << false;
    }
    void ftpOverTls() {
        QFETCH(int, ssl);
        QFETCH(bool, sent);
        if (QTest::currentDataTag() == QByteArray("TLS 1.2 at least")) {
            QFile::remove(tlsStore()); // a server met for the first time
            restartFtp(true);
        }
        Shop shop(ftpSettings("SSL=" + QByteArray::number(ssl) + "\n"));
        shop.put("Stk7001.txt", line("7001", 3));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.end, sent ? End::Completed : End::NotConnected);
        QCOMPARE(QFile::exists(m_ftp.root() + "/Stk7001.txt"), sent);
        if (QTest::currentDataTag() == QByteArray("plain against a TLS server"))
            restartFtp(false);
    }

    // A server that no authority vouches for: its key is kept at the first meeting; a later,
    // different key is refused before the user name goes, and nothing is sent.
    void tlsServerKeyIsPinnedAtFirstMeeting() {
        QFile::remove(tlsStore());
        restartFtp(true);
        Upload::Outcome outcome = uploadOverTls("Stk7001.txt");
        QCOMPARE(outcome.end, End::Completed);
        QVERIFY(QFile::exists(m_ftp.root() + "/Stk7001.txt"));
        const QByteArray stored = readFile(tlsStore());
        QVERIFY2(stored.startsWith("127.0.0.1 21 sha256//"), stored.constData());
        QVERIFY(m_ftp.commands().contains("PASS "));

        // The same server again: the stored key lets it in.
        QCOMPARE(uploadOverTls("Stk7002.txt").end, End::Completed);
        QCOMPARE(readFile(tlsStore()), stored);

        restartFtp(true); // a new key
        outcome = uploadOverTls("Stk7003.txt");
        QCOMPARE(outcome.end, End::NotConnected);
        // What failed in the staff's words, then why: the key that changed.
        QVERIFY2(outcome.error.startsWith(
                     Translation::lookup("Up_ConnexionKo", "FR").arg("127.0.0.1") + "\r\n" +
                     Translation::lookup("Up_CleChangee", "FR").arg("127.0.0.1", tlsStore())),
                 qPrintable(outcome.error));
        QVERIFY(!QFile::exists(m_ftp.root() + "/Stk7003.txt"));
        const QByteArray commands = m_ftp.commands();
        QVERIFY2(!commands.contains("USER") && !commands.contains("PASS"), commands.constData());
        QCOMPARE(readFile(tlsStore()), stored); // not replaced

        // Removing the server's line, as the message says, accepts the new key.
        writeFile(tlsStore(), "other.test 21 sha256//AAAA\n");
        QCOMPARE(uploadOverTls("Stk7004.txt").end, End::Completed);
        QVERIFY(readFile(tlsStore()).startsWith("other.test 21 sha256//AAAA\n127.0.0.1 21 "));
        restartFtp(false);
    }

    // A certificate that the system's authorities vouch for and that names the host needs no
    // stored key; one for another name is treated as an unknown server's.
    void tlsServerVouchedForByAuthorities_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("names the host") << "IP:127.0.0.1" << false;
        QTest::newRow("names another host") << "DNS:other.test" << true;
    }
    void tlsServerVouchedForByAuthorities() {
        QFETCH(QString, name);
        QFETCH(bool, pinned);
        QTemporaryDir certificates;
        const QString certificate = signedCertificate(certificates.path(), name);
        QFile::remove(tlsStore());
        restartFtp(true, {}, certificate);
        // The test authority stands for the system's ones.
        const QByteArray before = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", (certificates.path() + "/ca.pem").toUtf8());
        const Upload::Outcome outcome = uploadOverTls("Stk7005.txt");
        qputenv("SSL_CERT_FILE", before);
        if (before.isEmpty())
            qunsetenv("SSL_CERT_FILE");
        restartFtp(false);
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(QFile::exists(tlsStore()), pinned);
    }

    void sftpReplacesAndKeepsUnsavedFiles() {
        const QByteArray ssh = "HOST=127.0.0.1\nLOGIN=" + QByteArray(SshServer::kUser) +
                               "\nMDP=" + SshServer::kPassword +
                               "\nSSH=1\nport=" + QByteArray::number(m_ssh.port()) + "\n";
        Shop shop(ssh, false);
        shop.put("Stk3001.txt", line("3001", 5));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes, Answer::Yes};
        FtpClient ftp;
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        // No save folder yet: the upload makes it, as a dump would, and puts the file away.
        QVERIFY(!QFile::exists(shop.count + "Stk3001.txt"));
        QCOMPARE(readFile(shop.save + "Stk3001.txt"), line("3001", 5).toUtf8());
        shop.put("Stk3001.txt", line("3001", 7)); // counted again since
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        QVERIFY(!QFile::exists(shop.count + "Stk3001.txt"));
        QCOMPARE(readFile(m_ssh.home() + "/Stk3001.txt"), line("3001", 7).toUtf8()); // replaced
        QCOMPARE(ui.notices, (QStringList{sauveOk(), sauveOk()}));
    }

    // The key goes to the SSH library from memory: no key file is written, in the current
    // folder or anywhere, and nothing is left to remove however the program ends.
    void sftpKeyNeverLiesOnDisk() {
        const QByteArray ssh =
            "HOST=127.0.0.1\nLOGIN=" + QByteArray(SshServer::kUser) +
            "\nMDP=" + SshServer::kPassword +
            "\nSSHKEY=upload.ppk\nDIR=counts\nport=" + QByteArray::number(m_ssh.port()) + "\n";
        Shop shop(ssh);
        shop.put("Stk3001.txt", line("3001", 6));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        QCOMPARE(Upload::run(shop.context, ui, ftp).end, End::Completed);
        // The embedded key needs a passphrase nobody gives; the password opened the session.
        QCOMPARE(readFile(m_ssh.home() + "/counts/Stk3001.txt"), line("3001", 6).toUtf8());
        QCOMPARE(names(m_work.path()).filter("upload.ppk"), QStringList());
        QVERIFY(!QFile::exists(shop.dir.filePath("upload.ppk")));

        shop.put("Stk3004.txt", line("3004", 1));
        const CliRun run = runCli({"--home", shop.dir.path(), "upload", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readFile(m_ssh.home() + "/counts/Stk3004.txt"), line("3004", 1).toUtf8());
        QCOMPARE(names(m_work.path()).filter("upload.ppk"), QStringList());
        QVERIFY(!QFile::exists(shop.dir.filePath("upload.ppk")));
    }

    // The shop's own key, put in the program folder under the key name, is the one presented.
    void sftpShopsOwnKeyInTheProgramFolder() {
        const QString own = m_work.filePath("own_key");
        QString error;
        QVERIFY2(runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", own}, &error),
                 qPrintable(error));
        QVERIFY(m_ssh.authorize(readFile(own + ".pub")));
        const QByteArray ssh =
            "HOST=127.0.0.1\nLOGIN=" + QByteArray(SshServer::kUser) +
            "\nMDP=wrong\nSSHKEY=shop_key\nport=" + QByteArray::number(m_ssh.port()) + "\n";
        Shop shop(ssh);
        writeFile(shop.dir.filePath("shop_key"), readFile(own));
        shop.put("Stk3005.txt", line("3005", 2));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.sent, QStringList{"Stk3005.txt"});
        QCOMPARE(readFile(shop.dir.filePath("shop_key")), readFile(own)); // left as it was
    }

    // The key name may come from the customer directory: one that leads out of the program
    // folder is refused, nothing is sent, and the file it names is left alone.
    void sftpKeyNameWithAFolderIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << "../precious.txt";
        QTest::newRow("absolute path") << "/PRECIOUS";
        QTest::newRow("backslash") << "..\\precious.txt";
        QTest::newRow("dot dot") << "..";
    }
    void sftpKeyNameWithAFolderIsRefused() {
        QFETCH(QString, name);
        const QByteArray ssh = "HOST=127.0.0.1\nLOGIN=" + QByteArray(SshServer::kUser) +
                               "\nMDP=" + SshServer::kPassword + "\nSSHKEY=" + name.toUtf8() +
                               "\nport=" + QByteArray::number(m_ssh.port()) + "\n";
        Shop shop(ssh);
        writeFile(shop.dir.filePath("precious.txt"), "the user's own file");
        QDir().mkpath(shop.dir.filePath("program"));
        AppContext inner(shop.dir.filePath("program")); // the key name's ".." is shop.dir
        QFile::copy(shop.context.configPath(), inner.configPath());
        inner.setLanguage("FR");
        shop.put("Stk3006.txt", line("3006", 1));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        try {
            Upload::run(inner, ui, ftp);
            QFAIL("the key name was taken");
        } catch (const KorvelloError &error) {
            QCOMPARE(error.message(), Translation::lookup("Up_NomCleInvalide", "FR").arg(name));
        }
        QCOMPARE(readFile(shop.dir.filePath("precious.txt")), QByteArray("the user's own file"));
        QVERIFY(QFile::exists(shop.count + "Stk3006.txt"));
        QVERIFY(!QFile::exists(m_ssh.home() + "/Stk3006.txt"));
    }

    void sftpFailuresAreListedAndLeftInPlace() {
        const QByteArray ssh = "HOST=127.0.0.1\nLOGIN=" + QByteArray(SshServer::kUser) +
                               "\nMDP=wrong\nSSH=1\nport=" + QByteArray::number(m_ssh.port()) +
                               "\n";
        Shop shop(ssh);
        shop.put("Stk3001.txt", line("3001", 1));
        shop.put("Stk3002.txt", line("3002", 1));
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(outcome.failed, (QStringList{"Stk3001.txt", "Stk3002.txt"}));
        QVERIFY(outcome.failures.first().contains("Authentication refused"));
        QCOMPARE(names(shop.count), (QStringList{"Save", "Stk3001.txt", "Stk3002.txt"}));
        QCOMPARE(ui.notices, QStringList{sauveOk()});
    }

    // However many files wait, one session carries them all.
    void sftpSendsEveryFileInOneSession() {
        Shop shop(watchedSettings("one"));
        const QStringList files = putFiles(shop, 4001, 12);
        m_watched.dropAtOpen(0, false);
        const int before = m_watched.sessions();
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        QCOMPARE(outcome.sent, files);
        QCOMPARE(outcome.failed, QStringList());
        QCOMPARE(m_watched.sessions() - before, 1);
        verifyEachSentOnce(shop, m_watched.home() + "/one", files);
    }

    // The server drops the line as the second of four files goes: that file fails with the
    // reason and stays; the others go through a new session, or, when none opens, are named
    // with the reason and stay. The next upload sends what is left, once.
    void sftpDroppedSessionLeavesUnsentFiles_data() {
        QTest::addColumn<bool>("stayDown");
        QTest::addColumn<QList<int>>("failedAt"); // indexes of the files that fail
        QTest::addColumn<int>("sessions");
        QTest::newRow("the rest through a new session") << false << QList<int>{1} << 2;
        QTest::newRow("no new session opens") << true << QList<int>{1, 2, 3} << 2;
    }
    void sftpDroppedSessionLeavesUnsentFiles() {
        QFETCH(bool, stayDown);
        QFETCH(QList<int>, failedAt);
        QFETCH(int, sessions);
        const QByteArray folder = stayDown ? "down" : "dropped";
        Shop shop(watchedSettings(folder));
        const QStringList files = putFiles(shop, 4101, 4);
        QStringList failed;
        for (int i : failedAt)
            failed << files.at(i);
        m_watched.dropAtOpen(2, stayDown);
        const int before = m_watched.sessions();
        ScriptedInteraction ui;
        ui.answers = {Answer::Yes, Answer::Yes};
        FtpClient ftp;
        const Upload::Outcome outcome = Upload::run(shop.context, ui, ftp);
        m_watched.dropAtOpen(0, false);
        m_watched.comeBackUp();
        QCOMPARE(outcome.end, End::Completed);
        QCOMPARE(outcome.failed, failed);
        QCOMPARE(outcome.failures.size(), failed.size());
        QVERIFY2(outcome.failures.first().contains(files.at(1)),
                 qPrintable(outcome.failures.first()));
        for (const QString &reason : outcome.failures)
            QVERIFY(!reason.isEmpty());
        QCOMPARE(m_watched.sessions() - before, sessions);
        QCOMPARE(names(shop.count), QStringList{"Save"} + failed);

        QCOMPARE(Upload::run(shop.context, ui, ftp).sent, failed);
        verifyEachSentOnce(shop, m_watched.home() + "/" + folder, files);
    }

    // Killed or stopped between two files, once their save copies are kept, once they left
    // the count folder: the next upload leaves each file once on the server and once in the
    // save folder.
    void sftpInterruptedUploadKeepsEachFileOnce_data() {
        QTest::addColumn<QString>("crashAt");
        QTest::addColumn<int>("signal");          // 0: killed
        QTest::addColumn<QStringList>("counted"); // the count folder after the interruption
        const QStringList all{"Stk4201.txt", "Stk4202.txt", "Stk4203.txt"};
        QTest::newRow("killed after the 2nd of 3 files")
            << "upload-sent:2" << 0 << QStringList{"Save"} + all;
        QTest::newRow("killed, save copies kept")
            << "upload-kept" << 0 << QStringList{"Save"} + all;
        QTest::newRow("killed, files removed") << "upload-moved" << 0 << QStringList{"Save"};
        QTest::newRow("stopped after the 2nd of 3 files")
            << "upload-sent:2" << int(SIGTERM) << QStringList{"Save", "Stk4203.txt"};
    }
    void sftpInterruptedUploadKeepsEachFileOnce() {
        QFETCH(QString, crashAt);
        QFETCH(int, signal);
        QFETCH(QStringList, counted);
        const QByteArray folder = "cut" + QByteArray(QTest::currentDataTag()).replace(' ', '_');
        Shop shop(watchedSettings(folder));
        const QStringList files = putFiles(shop, 4201, 3);
        writeFile(shop.save + "Stk4202.txt", line("4202", 1).toUtf8()); // as the dump leaves it
        const QStringList home{"--home", shop.dir.path(), "upload", "--yes"};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVELLO_TEST_CRASH_AT", crashAt);
        if (signal != 0)
            env.insert("KORVELLO_TEST_SIGNAL", QString::number(signal));
        QCOMPARE(runCli(home, env).exitCode, signal != 0 ? 128 + signal : -1);
        QCOMPARE(withoutLock(names(shop.count)), counted);

        const CliRun again = runCli(home);
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        verifyEachSentOnce(shop, m_watched.home() + "/" + folder, files);
    }

    // A fresh installation, "EDITCHEMIN" never saved: the numeric dump, the status and the
    // upload use one count folder, and count files an earlier version left in "Fichiers/"
    // are brought into it, appended to the file of their name.
    void numericDumpWithoutCountFolderSetting() {
        QTemporaryDir dir;
        AdbDouble adb(dir.filePath("tools"));
        adb.connectOne();
        adb.putFile(
            Bridge::kCountDatabase,
            makeCountDatabase(dir.filePath("handheld.s3db"), {{"3001", "C1", 1, "08:00:00", "O"},
                                                              {"3002", "C2", 2, "08:01:00", "O"},
                                                              {"7001", "C3", 3, "08:02:00", "O"},
                                                              {"7002", "C4", 4, "08:03:00", "O"}}));
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\nTRANSAUTO=T\nADB=" +
                                            adb.prefix().toUtf8() + "\n[FTP]\n" + ftpSettings());
        const QStringList home{"--home", dir.path()};
        CliRun run = runCli(home + QStringList{"dump", "--yes"});
        QCOMPARE(run.exitCode, 0);
        const QString count = dir.filePath("Files/");
        QCOMPARE(names(count),
                 (QStringList{"Save", "Stk3001.txt", "Stk3002.txt", "Stk7001.txt", "Stk7002.txt"}));
        QCOMPARE(names(count + "Save"),
                 (QStringList{"Stk3001.txt", "Stk3002.txt", "Stk7001.txt", "Stk7002.txt"}));
        QVERIFY(!QFile::exists(dir.filePath("Fichiers")));

        // Left by an earlier version: a zone dumped again, and one of its own.
        writeFile(dir.filePath("Fichiers/Stk3001.txt"), "3001,OLD,00005\r\n");
        writeFile(dir.filePath("Fichiers/Stk3005.txt"), "3005,OLD,00006\r\n");
        writeFile(dir.filePath("Fichiers/Sauve/Stk3005.txt"), "3005,OLD,00006\r\n");
        run = runCli(home + QStringList{"status"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(cliText("Cli_EnAttente", {"5"}, "FR")), qPrintable(run.out));
        QVERIFY2(run.out.contains(cliText("Cli_DossierComptage", {count}, "FR")),
                 qPrintable(run.out));
        QCOMPARE(readFile(count + "Stk3001.txt"),
                 QByteArray("3001,C1,00001\r\n3001,OLD,00005\r\n"));
        QCOMPARE(readFile(count + "Save/Stk3005.txt"), QByteArray("3005,OLD,00006\r\n"));
        QCOMPARE(names(dir.filePath("Fichiers")), QStringList{"Sauve"});
        QCOMPARE(names(dir.filePath("Fichiers/Sauve")), QStringList());
        QVERIFY(readFile(context.logPath()).contains("Fichiers/Stk3005.txt"));

        run = runCli(home + QStringList{"upload", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(cliText("Cli_Envoyes", {"5"}, "FR")), qPrintable(run.out));
        QCOMPARE(names(m_ftp.root()), (QStringList{"Stk3001.txt", "Stk3002.txt", "Stk3005.txt",
                                                   "Stk7001.txt", "Stk7002.txt"}));
        const QByteArray sent = readFile(m_ftp.root() + "/Stk3001.txt");
        QVERIFY(sent.contains("3001,C1,00001") && sent.contains("3001,OLD,00005"));
        QCOMPARE(names(count), QStringList{"Save"});
    }

    // korvello-cli dump --yes with the automatic upload: the dump stays done whatever the
    // upload did, and the exit status tells a scheduled dump whether every count file went.
    void dumpStatusSaysWhetherTheUploadCompleted_data() {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<bool>("all");           // dump --all of two handhelds
        QTest::addColumn<bool>("handheldFails"); // with --all: the second refuses its update
        QTest::addColumn<int>("status");
        const QByteArray refused = "HOST=127.0.0.1\nLOGIN=shop\nMDP=wrong\n";
        QTest::newRow("sent") << ftpSettings() << false << false << 0;
        QTest::newRow("server unreachable")
            << QByteArray("HOST=127.0.0.2\nLOGIN=shop\nMDP=x\n") << false << false << 5;
        QTest::newRow("no server") << QByteArray("HOST=\n") << false << false << 5;
        QTest::newRow("password refused") << refused << false << false << 5;
        QTest::newRow("--all, sent") << ftpSettings() << true << false << 0;
        QTest::newRow("--all, password refused") << refused << true << false << 5;
        QTest::newRow("--all, a handheld failed and the upload too")
            << refused << true << true << 1;
    }
    void dumpStatusSaysWhetherTheUploadCompleted() {
        QFETCH(QByteArray, server);
        QFETCH(bool, all);
        QFETCH(bool, handheldFails);
        QFETCH(int, status);
        QTemporaryDir dir;
        AdbDouble adb(dir.filePath("tools"));
        const QList<HandheldRow> rows{{"3001", "9782070360024", 1, "08:00:00", "O"}};
        const QByteArray database = makeCountDatabase(dir.filePath("handheld.s3db"), rows);
        QStringList args{"--home", dir.path(), "dump", "--yes"};
        if (all) {
            adb.putFile("R1", Bridge::kCountDatabase, database);
            adb.plug("R1", "device", "TC21");
            adb.putFile("R2", Bridge::kCountDatabase,
                        makeCountDatabase(dir.filePath("handheld2.s3db"),
                                          {{"4001", "9782070360024", 2, "08:00:00", "O"}}));
            adb.plug("R2", "device", "TC21");
            if (handheldFails)
                adb.failNext("push", "R2");
            args << "--all";
        } else {
            adb.connectOne();
            adb.putFile(Bridge::kCountDatabase, database);
        }
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\nTRANSAUTO=V\nADB=" +
                                            adb.prefix().toUtf8() + "\n[FTP]\n" + server);
        const CliRun run = runCli(args);
        QVERIFY2(run.exitCode == status, qPrintable(run.err));
        // The dump is done in every case: its count file written and saved.
        const QString count = dir.filePath("Files/");
        QCOMPARE(readFile(count + "Save/Stk3001.txt"), line("3001", 1).toUtf8());
        if (status == 0) {
            QCOMPARE(withoutCr(readFile(m_ftp.root() + "/Stk3001.txt")),
                     withoutCr(line("3001", 1).toUtf8()));
            QVERIFY(!QFile::exists(count + "Stk3001.txt"));
            QVERIFY(!run.err.contains(cliText("Cli_EnvoiIncomplet", {"1"}, "FR")));
        } else {
            QVERIFY(!QFile::exists(m_ftp.root() + "/Stk3001.txt"));
            QCOMPARE(readFile(count + "Stk3001.txt"), line("3001", 1).toUtf8());
            // Told after the upload's own reason.
            const QString waiting =
                cliText("Cli_EnvoiIncomplet", {all && !handheldFails ? "2" : "1"}, "FR");
            QVERIFY2(run.err.contains(waiting), qPrintable(run.err));
        }
    }

    // A move out of "Fichiers/" killed half-way: the next start neither doubles nor loses a
    // line, whichever step the kill came after.
    void aMoveCutShortIsCompletedOnce_data() {
        QTest::addColumn<bool>("sourceLeft"); // killed after the append, before the removal
        QTest::newRow("killed after the append") << true;
        QTest::newRow("killed after the removal") << false;
    }
    void aMoveCutShortIsCompletedOnce() {
        QFETCH(bool, sourceLeft);
        QTemporaryDir dir;
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\n");
        const QString target = dir.filePath("Files/Stk3001.txt");
        const QString source = dir.filePath("Fichiers/Stk3001.txt");
        writeFile(target, "3001,NEW,00001\r\n3001,OLD,00005\r\n");
        if (sourceLeft)
            writeFile(source, "3001,OLD,00005\r\n");
        writeFile(dir.filePath("Korvello.adopt"),
                  (target + "\n16\n" + source + "\n").toUtf8()); // the length before the append
        QCOMPARE(runCli({"--home", dir.path(), "status"}).exitCode, 0);
        QCOMPARE(readFile(target), QByteArray("3001,NEW,00001\r\n3001,OLD,00005\r\n"));
        QVERIFY(!QFile::exists(source));
        QVERIFY(!QFile::exists(dir.filePath("Korvello.adopt")));
    }

    void commandLine() {
        Shop shop(ftpSettings());
        shop.put("Stk3001.txt", line("3001", 1));
        shop.put("Stk3002.txt", line("3002", 1));
        const QStringList home{"--home", shop.dir.path()};

        CliRun run = runCli(home + QStringList{"upload"}); // no terminal: not confirmed
        QCOMPARE(run.exitCode, 3);
        QVERIFY(QFile::exists(shop.count + "Stk3001.txt"));

        run = runCli(home + QStringList{"upload", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(cliText("Cli_Envoyes", {"2"}, "FR")), qPrintable(run.out));
        QVERIFY(run.out.contains(sauveOk()));
        QCOMPARE(names(shop.save), (QStringList{"Stk3001.txt", "Stk3002.txt"}));

        writeFile(shop.context.configPath(),
                  "[CONF]\nEDITCHEMIN=" + shop.count.toUtf8() +
                      "\n[FTP]\nHOST=127.0.0.1\nLOGIN=shop\nMDP=wrong\n");
        // Nothing waiting: nothing asked, no server reached.
        run = runCli(home + QStringList{"upload", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, cliText("AucunTransfert") + "\n");
        shop.put("Stk3003.txt", line("3003", 1));
        run = runCli(home + QStringList{"upload", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(Upload::kConnectStep), qPrintable(run.err));

        QCOMPARE(runCli(home + QStringList{"status", "--yes"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
