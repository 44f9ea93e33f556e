// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The settings: the form and the configuration file it is stored in, and the test of the
// upload server's connection, in the window and through korvello-cli.

#include "core/platform/appcontext.h"
#include "core/platform/translation.h"
#include "core/settings/settings.h"
#include "core/upload/sftpclient.h"
#include "core/upload/tlstrust.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/servers.h"
#include "support/settingshome.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT

    FtpServer m_ftp;
    SshServer m_ssh;
    OwnCurrentFolder m_work; // key files would be written there
    bool m_restarted = false;

    // The test server afresh: plain or TLS, its passive ports sound or leading nowhere.
    void restartFtp(bool tls, bool deadPassive) {
        m_ftp.stop();
        m_ftp.deadPassive = deadPassive;
        QString error;
        QVERIFY2(m_ftp.start(tls, {}, &error), qPrintable(error));
        m_restarted = true;
    }

private slots:
    void cleanup() {
        if (m_restarted) { // the plain, sound server the other tests expect
            m_restarted = false;
            restartFtp(false, false);
            m_restarted = false;
        }
    }

    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        Translation::setMessageLanguage("FR");
        QString error;
        QVERIFY2(m_ftp.start(false, {}, &error), qPrintable(error));
        QVERIFY2(m_ssh.start(&error), qPrintable(error));
        QDir(m_ftp.root()).mkpath("incoming");
        QDir(m_ssh.home()).mkpath("counts");
        Sftp::setKnownHostsFile(m_work.filePath("known_hosts"));
    }

    void firstOpeningWithoutConfigurationFile() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        SettingsForm form;
        form.shopCode = "LIB01";
        form.serverShown = true;
        form.serverCopy = true;
        Settings::load(context, form);
        QCOMPARE(form.countFolder, dir.path() + "/Files/");
        QCOMPARE(form.saveFolder, dir.path() + "/Files/Save/");
        QVERIFY(!form.validatedZonesOnly && !form.serverCopy && !form.serverShown);
        QVERIFY(form.autoUpload);                  // what a dump does without the key
        QCOMPARE(form.shopCode, QString("LIB01")); // kept

        QVERIFY(Settings::save(context, form));
        const QStringList expected{"[CONF]",      "EDITCHEMIN=" + dir.path() + "/Files/",
                                   "VIDAGE=T",    "EDITCHEMINSECU=" + dir.path() + "/Files/Save/",
                                   "TRANSAUTO=V", "CODELIB=LIB01",
                                   "DBLIB=",      "FTP_AVAILABLE=0",
                                   "PROGEXT=",    "[FTP]",
                                   "CHECK=0"};
        QStringList lines = QString::fromUtf8(readFile(context.configPath()))
                                .split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines, expected);
        QVERIFY(QFileInfo(dir.path() + "/Files/Save").isDir());
    }

    void saveFolders_data() {
        QTest::addColumn<QString>("count"); // inside the test's folder
        QTest::addColumn<QString>("save");  // as typed; "{folder}" stands for the test's folder
        QTest::addColumn<QString>("storedCount");
        QTest::addColumn<QString>("storedSave");
        QTest::newRow("lone backslash") << "C/"
                                        << "\\"
                                        << "C/"
                                        << "C/Save/";
        QTest::newRow("empty save") << "C"
                                    << ""
                                    << "C/"
                                    << "C/Save/";
        QTest::newRow("no separators") << "C"
                                       << "{folder}/S"
                                       << "C/"
                                       << "S/";
        QTest::newRow("backslashes kept") << "C\\"
                                          << "{folder}/S\\"
                                          << "C\\"
                                          << "S\\";
    }
    void saveFolders() {
        QFETCH(QString, count);
        QFETCH(QString, save);
        QFETCH(QString, storedCount);
        QFETCH(QString, storedSave);
        QTemporaryDir dir;
        AppContext context(dir.path());
        SettingsForm form;
        form.countFolder = dir.filePath(count);
        form.saveFolder = save.replace("{folder}", dir.path());
        QVERIFY(Settings::save(context, form));
        QCOMPARE(form.countFolder, dir.filePath(storedCount)); // the field shows the separator
        const IniFile config = context.config();
        QCOMPARE(config.readString("CONF", "EDITCHEMIN", {}), dir.filePath(storedCount));
        QCOMPARE(config.readString("CONF", "EDITCHEMINSECU", {}), dir.filePath(storedSave));
        // No folder named by a lone separator appears anywhere.
        QVERIFY(!QFileInfo::exists(m_work.filePath("\\")));
    }

    void emptyCountFolderWritesNothing() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        SettingsForm form;
        form.saveFolder = dir.filePath("S");
        QVERIFY(!Settings::save(context, form));
        QVERIFY(!QFile::exists(context.configPath()));
        QVERIFY(!QFileInfo::exists(dir.filePath("S")));
    }

    void untickedServerKeepsTheStoredValues() {
        SettingsHome home(QString(),
                          "FTP_AVAILABLE=0\n[FTP]\nHOST=h\nLOGIN=l\nMDP=m\nDIR=d\nPORT=22\n"
                          "SSHKEY= key.ppk \nCHECK=1");
        SettingsForm form = Settings::stored(home.context);
        QVERIFY(form.serverShown); // a key name shows the server settings
        QCOMPARE(form.sshKey, QString("key.ppk"));
        form.serverCopy = false;
        form.host = form.login = form.password = form.directory = "changed";
        form.port = 99;
        form.sshKey.clear();
        QVERIFY(Settings::save(home.context, form));
        for (const auto &[key, value] : {std::pair{"HOST", "h"},
                                         {"LOGIN", "l"},
                                         {"MDP", "m"},
                                         {"DIR", "d"},
                                         {"PORT", "22"},
                                         {"SSHKEY", "key.ppk"}})
            QCOMPARE(home.value("FTP", key), QString(value));
        QCOMPARE(home.value("FTP", "CHECK"), QString("0"));
        QCOMPARE(home.value("CONF", "FTP_AVAILABLE"), QString("1"));

        form.serverCopy = true;
        QVERIFY(Settings::save(home.context, form));
        QCOMPARE(home.value("FTP", "HOST"), QString("changed"));
        QCOMPARE(home.value("FTP", "PORT"), QString("99"));
        QCOMPARE(home.value("FTP", "SSHKEY"), QString());
    }

    void dumpOptionAndAutomaticUpload() {
        SettingsHome home(QString(), "VIDAGE=V\nTRANSAUTO=V");
        SettingsForm form = Settings::stored(home.context);
        QVERIFY(form.validatedZonesOnly && form.autoUpload);
        form.validatedZonesOnly = false;
        form.autoUpload = false;
        QVERIFY(Settings::save(home.context, form));
        QCOMPARE(home.value("CONF", "VIDAGE"), QString("T"));
        QCOMPARE(home.value("CONF", "TRANSAUTO"), QString("T"));
    }

    // The FTP test goes the upload's way: log-in, folder, and one data connection in passive
    // mode (over TLS with TLS) by listing the folder. Each failure says what failed.
    void ftpTest_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<int>("tls");          // "SSL" of the settings
        QTest::addColumn<bool>("tlsServer");   // the server speaks TLS
        QTest::addColumn<bool>("deadPassive"); // its passive ports lead nowhere
        QTest::addColumn<QString>("told");     // what failed (or passed) in the staff's words
        QTest::addColumn<QString>("fixed");    // the fixed text at the end, or none
        QTest::addColumn<bool>("passwordSent");
        const auto fr = [](const char *key, const QString &arg) {
            return Translation::lookup(key, "FR").arg(arg);
        };
        const QString host = "127.0.0.1";
        const QString password = FtpServer::kPassword;
        const QString connectError = "Connect error  host , id or password";
        QTest::newRow("good") << host << " " + password + " "
                              << "incoming" << 0 << false << false << fr("Srv_TestOk", host)
                              << "Connect OK" << true;
        QTest::newRow("good over TLS") << host << password << "incoming" << 12 << true << false
                                       << fr("Srv_TestOk", host) << "Connect OK" << true;
        QTest::newRow("server unreachable")
            << "127.0.0.2" << password << "incoming" << 0 << false << false
            << fr("Srv_Injoignable", "127.0.0.2") << connectError << false;
        QTest::newRow("wrong password") << host << "wrong"
                                        << "incoming" << 0 << false << false
                                        << fr("Srv_IdentificationKo", host) << connectError << true;
        QTest::newRow("no such directory")
            << host << password << "missing" << 0 << false << false
            << fr("Srv_DossierKo", "missing") << "Changedir error  directory ERROR" << true;
        // The upload would not go to this server in clear: neither does the test.
        QTest::newRow("TLS asked of a plain server")
            << host << password << "incoming" << 12 << false << false << fr("Srv_TlsKo", host)
            << QString() << false;
        QTest::newRow("passive port leads nowhere")
            << host << password << "incoming" << 0 << false << true << fr("Srv_DonneesKo", host)
            << QString() << true;
        QTest::newRow("passive port leads nowhere, TLS")
            << host << password << "incoming" << 12 << true << true << fr("Srv_DonneesKo", host)
            << QString() << true;
    }
    void ftpTest() {
        QFETCH(QString, host);
        QFETCH(QString, password);
        QFETCH(QString, directory);
        QFETCH(int, tls);
        QFETCH(bool, tlsServer);
        QFETCH(bool, deadPassive);
        QFETCH(QString, told);
        QFETCH(QString, fixed);
        QFETCH(bool, passwordSent);
        if (tlsServer || deadPassive)
            restartFtp(tlsServer, deadPassive);
        QTemporaryDir dir;
        AppContext context(dir.path());
        context.setLanguage("FR");
        TlsTrust::setStoreFile(dir.filePath("known_hosts_tls")); // a new server key each start
        SettingsForm form;
        form.host = host;
        form.login = QString(" ") + FtpServer::kUser;
        form.password = password;
        form.directory = directory;
        form.tls = tls;
        const qsizetype heard = m_ftp.commands().size();
        const Settings::ServerTest test = Settings::testServer(context, form);
        const bool passed = fixed == "Connect OK";
        QCOMPARE(test.passed, passed);
        if (passed) {
            QCOMPARE(test.text, told + "\r\n" + fixed);
        } else { // the staff's words, then the client's own reason, then the true fixed text
            QVERIFY2(test.text.startsWith(told + "\r\n"), qPrintable(test.text));
            QVERIFY2(test.text.section("\r\n", 1, 1).size() > 0, qPrintable(test.text));
            if (fixed.isEmpty())
                QVERIFY2(test.text.count("\r\n") == 1, qPrintable(test.text));
            else
                QVERIFY2(test.text.endsWith("\r\n" + fixed), qPrintable(test.text));
        }
        QVERIFY(!test.text.contains(FtpServer::kPassword));
        const QByteArray commands = m_ftp.commands().mid(heard);
        QCOMPARE(commands.contains("PASS "), passwordSent);
        // A data connection as the upload opens one: passive, never one the server opens.
        QVERIFY(!commands.contains("PORT"));
        if (passed || deadPassive)
            QVERIFY2(commands.contains("PASV\n"), commands.constData());
        if (passed) // the folder listed over that data connection
            QVERIFY2(commands.contains("LIST"), commands.constData());
    }

    // A TLS server that shows another key than the one met first is refused, and the test
    // says so, not that the host, user or password are wrong.
    void ftpTestTellsAChangedKey() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        context.setLanguage("NL");
        TlsTrust::setStoreFile(dir.filePath("known_hosts_tls"));
        SettingsForm form;
        form.host = "127.0.0.1";
        form.login = FtpServer::kUser;
        form.password = FtpServer::kPassword;
        form.tls = 12;
        restartFtp(true, false);
        QVERIFY(Settings::testServer(context, form).passed); // its key kept
        restartFtp(true, false);                             // a new key
        const qsizetype heard = m_ftp.commands().size();
        const Settings::ServerTest test = Settings::testServer(context, form);
        QVERIFY(!test.passed);
        QVERIFY2(test.text.startsWith(Translation::lookup("Srv_CleRefusee", "NL").arg(form.host) +
                                      "\r\n"),
                 qPrintable(test.text));
        QVERIFY(!test.text.contains("Connect error"));
        QVERIFY(!m_ftp.commands().mid(heard).contains("PASS"));
    }

    void sftpTest() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        context.setLanguage("FR");
        SettingsForm form;
        form.host = "127.0.0.1";
        form.login = SshServer::kUser;
        form.password = SshServer::kPassword;
        form.directory = "counts";
        form.port = m_ssh.port();
        form.sshKey = "shop-test.ppk";
        const QString passed =
            Translation::lookup("Srv_TestOk", "FR").arg(form.host) + "\r\nSFTP SSH OK";
        Settings::ServerTest test = Settings::testServer(context, form);
        QCOMPARE(test.text, passed);
        QVERIFY(test.passed);
        // The key went from memory: no key file anywhere.
        QCOMPARE(folderEntries(m_work.path()).filter("shop-test"), QStringList());
        QCOMPARE(folderEntries(dir.path()).filter("shop-test"), QStringList());
        form.password = "wrong";
        test = Settings::testServer(context, form);
        QVERIFY2(test.text.startsWith(
                     Translation::lookup("Srv_IdentificationKo", "FR").arg(form.host) + "\r\n"),
                 qPrintable(test.text));
        QVERIFY2(test.text.endsWith("\r\nSFTP SSH ERROR"), qPrintable(test.text));
        QVERIFY(test.text.contains("Authentication refused"));
        QVERIFY(!test.passed);

        // "SSH"=1 without a key name: SFTP, as the upload would.
        form.sshKey.clear();
        form.password = SshServer::kPassword;
        form.ssh = 1;
        test = Settings::testServer(context, form);
        QCOMPARE(test.text, passed);

        // A folder that is a file: entered by no one, listed by no one.
        writeFile(m_ssh.home() + "/plain.txt", "not a folder");
        form.directory = "plain.txt";
        test = Settings::testServer(context, form);
        QVERIFY(!test.passed);
        QVERIFY2(test.text.startsWith(Translation::lookup("Srv_DossierKo", "FR").arg("plain.txt") +
                                      "\r\n"),
                 qPrintable(test.text));
        form.directory = "counts";

        // Nobody listens where the server is said to be.
        form.port = freePort();
        test = Settings::testServer(context, form);
        QVERIFY2(test.text.startsWith(Translation::lookup("Srv_Injoignable", "FR").arg(form.host) +
                                      "\r\n"),
                 qPrintable(test.text));
        form.port = m_ssh.port();

        // A key name that leads out of the program folder is refused.
        form.sshKey = "../shop-test.ppk";
        test = Settings::testServer(context, form);
        QCOMPARE(test.text, Translation::lookup("Srv_ConnexionKo", "FR").arg(form.host) + "\r\n" +
                                Translation::lookup("Up_NomCleInvalide", "FR").arg(form.sshKey) +
                                "\r\nSFTP SSH ERROR");
        QVERIFY(!test.passed);
    }

    void commandLineServerTest() {
        SettingsHome home(QString(), QByteArray("[FTP]\nHOST=127.0.0.1\nLOGIN=") +
                                         FtpServer::kUser + "\nMDP=" + FtpServer::kPassword +
                                         "\nDIR=incoming\n");
        const QStringList args{"--home", home.dir.path(), "test-server"};
        CliRun run = runCli(args);
        QCOMPARE(run.exitCode, 0);
        // In the program's language, then the fixed text, on whole lines.
        QCOMPARE(run.out.trimmed(), cliText("Srv_TestOk", {"127.0.0.1"}, "FR") + "\nConnect OK");
        home.context.config().writeString("FTP", "DIR", "missing");
        run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        // A failure is an error: on standard error, after the program's name.
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith("korvello-cli: " + cliText("Srv_DossierKo", {"missing"}, "FR")),
                 qPrintable(run.err));
        QVERIFY(run.err.contains("Changedir error  directory ERROR"));
        home.context.config().writeString("FTP", "MDP", "s3cret-never-shown");
        run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith("korvello-cli: " +
                                    cliText("Srv_IdentificationKo", {"127.0.0.1"}, "FR")),
                 qPrintable(run.err));
        QVERIFY(run.err.contains("Connect error  host , id or password"));
        QVERIFY(!(run.out + run.err).contains("s3cret-never-shown"));

        // TLS asked ("SSL" set by hand) of a server without it: refused before the password.
        home.context.config().writeString("FTP", "MDP", FtpServer::kPassword);
        home.context.config().writeString("FTP", "DIR", "incoming");
        home.context.config().writeInteger("FTP", "SSL", 12);
        const qsizetype heard = m_ftp.commands().size();
        run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("korvello-cli: " + cliText("Srv_TlsKo", {"127.0.0.1"}, "FR")),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains("Connect error"));
        QVERIFY(!m_ftp.commands().mid(heard).contains("PASS"));

        // A server whose data connections lead nowhere fails the test.
        home.context.config().writeInteger("FTP", "SSL", 0);
        restartFtp(false, true);
        run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.err.startsWith("korvello-cli: " + cliText("Srv_DonneesKo", {"127.0.0.1"}, "FR")),
            qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
