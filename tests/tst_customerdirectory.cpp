// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The customer directory: which shop a code names, the store database and upload server it
// gives, the defaults taken from the store's inventory path, and the shop's settings fetched
// into the form and through korvello-cli.

#include "core/articles/customerdirectory.h"
#include "core/data/datamodule.h"
#include "core/platform/translation.h"
#include "core/settings/settings.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/firebirdserver.h"
#include "support/servers.h"
#include "support/settingshome.h"

#include <QTest>

// Runs one Firebird server for every slot. initTestCase builds two store databases and the
// customer directory that points at them. Each slot then asks CustomerDirectory, Settings or
// korvello-cli about a shop code and compares the answer with the rows inserted there.
class TestCustomerDirectory : public QObject {
    Q_OBJECT

    FirebirdServer m_firebird;
    OwnCurrentFolder m_work;
    QString m_directory; // the customer directory's connection string
    // Path of the store database whose inventory path begins with a double backslash and a server
    // name, with blanks on both sides.
    QString m_zododoStore;
    // Path of the store database whose inventory path is a drive-letter path; customer 2
    // ("nohost") points at it.
    QString m_plainStore;

    // Creates a store database with one SYSDEFPATH row, PATHQVINV, holding inventoryPath, which
    // QUOREL can read through the RQRAPP role. The path goes into the script between single
    // quotes, so callers pass paths that hold no quote. Returns false and fills error when the
    // server refuses.
    bool makeStore(const QString &path, const QString &inventoryPath, QString *error) {
        return m_firebird.createDatabase(
            path,
            "CREATE TABLE SYSDEFPATH (SDP_NAME VARCHAR(40), SDP_PATH VARCHAR(255));\n"
            "CREATE ROLE RQRAPP;\nGRANT SELECT ON SYSDEFPATH TO ROLE RQRAPP;\n"
            "GRANT RQRAPP TO QUOREL;\n"
            "INSERT INTO SYSDEFPATH VALUES ('PATHQVINV', '" +
                inventoryPath + "');\n",
            error);
    }

private slots:
    void initTestCase() {
        // Messages are compared in French further on (Cust_NonConfig and the Cli_ texts), so the
        // language file and the language are set before any lookup.
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        Translation::setMessageLanguage("FR");
        QString error;
        // The server must be running before filePath, connectionString or createDatabase is used.
        QVERIFY2(m_firebird.start(&error), qPrintable(error));
        m_zododoStore = m_firebird.filePath("zododo.fdb");
        m_plainStore = m_firebird.filePath("plain.fdb");
        // The blanks around the path check that it is trimmed: the defaults taken from it later
        // read "Fil\\Inv", with no blanks.
        QVERIFY2(makeStore(m_zododoStore, "  \\\\ZODODOVOVOZ\\Fil\\Inv  ", &error),
                 qPrintable(error));
        QVERIFY2(makeStore(m_plainStore, "D:\\Data\\Files\\Inv", &error), qPrintable(error));
        // The stores are made first because customers 2 and 5 hold their connection strings as
        // cus_base_pos.
        const QString zododo = m_firebird.connectionString(m_zododoStore);
        const QString plain = m_firebird.connectionString(m_plainStore);
        const QString path = m_firebird.filePath("customers.fdb");
        // Each customer covers one case. Customer 1 has every server value, padded with blanks,
        // and the alias shop42. Customer 2 has no host, so its other server values must be
        // dropped. Customer 3 is reached only by its 20-character alias, and customer 4 by the
        // first 15 characters of a 20-character code. Customer 5 uses the store with the
        // server-name path. Customer 6 has a key name leading out of the program folder. Customer
        // 7 has a host made of blanks.
        QVERIFY2(
            m_firebird.createDatabase(
                path,
                "CREATE TABLE customers (cus_id INTEGER, cus_userlogin VARCHAR(40), "
                "cus_base_pos VARCHAR(255), ftp_host VARCHAR(100), ftp_directory VARCHAR(255), "
                "ftp_login VARCHAR(60), ftp_password VARCHAR(60), FTP_PORT INTEGER, "
                "FTP_SSHKEY VARCHAR(60));\n"
                "CREATE TABLE dbalias (alias VARCHAR(40), cus_id INTEGER);\n"
                "CREATE ROLE RQRAPP;\nGRANT SELECT ON customers TO ROLE RQRAPP;\n"
                "GRANT SELECT ON dbalias TO ROLE RQRAPP;\nGRANT RQRAPP TO QUOREL;\n"
                "INSERT INTO customers VALUES (1, 'login42', 'srv:/data/shop42.fdb', "
                "' ftp.shop42.test ', ' /in/42 ', 'u42', 'p42', 2222, ' k42.ppk ');\n"
                "INSERT INTO dbalias VALUES ('shop42', 1);\n"
                "INSERT INTO customers VALUES (2, 'nohost', '" +
                    plain +
                    "', NULL, '/ignored', 'ignored', 'ignored', 21, NULL);\n"
                    "INSERT INTO dbalias VALUES ('nohost', 2);\n"
                    "INSERT INTO customers VALUES (3, 'x', 'srv:/data/alias20.fdb', '', '', '', "
                    "'', NULL, NULL);\n"
                    "INSERT INTO dbalias VALUES ('ABCDEFGHIJKLMNOPQRST', 3);\n"
                    "INSERT INTO customers VALUES (4, 'ABCDEFGHIJKLMNO', 'srv:/data/login15.fdb', "
                    "NULL, NULL, NULL, NULL, NULL, NULL);\n"
                    "INSERT INTO dbalias VALUES ('other4', 4);\n"
                    "INSERT INTO customers VALUES (5, 'zododo', '" +
                    zododo +
                    "', NULL, NULL, NULL, NULL, NULL, NULL);\n"
                    "INSERT INTO dbalias VALUES ('zododo', 5);\n"
                    "INSERT INTO customers VALUES (6, 'badkey', 'srv:/data/bad.fdb', "
                    "'ftp.bad.test', '/in', 'u6', 'p6', 22, ' ../precious.txt ');\n"
                    "INSERT INTO dbalias VALUES ('badkey', 6);\n"
                    "INSERT INTO customers VALUES (7, 'blankhost', 'srv:/data/blank.fdb', "
                    "'   ', '/in/7', 'u7', 'p7', NULL, NULL);\n"
                    "INSERT INTO dbalias VALUES ('blankhost', 7);\n",
                &error),
            qPrintable(error));
        // Every later slot uses this string as the directory's address, either directly or through
        // SettingsHome.
        m_directory = m_firebird.connectionString(path);
    }

    // A code is matched to an alias in dbalias or to cus_userlogin, with blanks trimmed and case
    // ignored, as "  SHOP42 " and "LOGIN42" show. A 20-character code matches an alias in full, or
    // a login by its first 15 characters: "abcdefghijklmnoXXXXX" finds customer 4's
    // "ABCDEFGHIJKLMNO". An empty store column means the code must not be found.
    void directoryLookups_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("host");
        QTest::newRow("alias") << "shop42"
                               << "srv:/data/shop42.fdb"
                               << "ftp.shop42.test";
        QTest::newRow("alias upper-cased, blanks") << "  SHOP42 "
                                                   << "srv:/data/shop42.fdb"
                                                   << "ftp.shop42.test";
        QTest::newRow("user login") << "LOGIN42"
                                    << "srv:/data/shop42.fdb"
                                    << "ftp.shop42.test";
        QTest::newRow("20 characters: the alias in full") << "ABCDEFGHIJKLMNOPQRST"
                                                          << "srv:/data/alias20.fdb"
                                                          << "";
        QTest::newRow("20 characters: the login by 15") << "abcdefghijklmnoXXXXX"
                                                        << "srv:/data/login15.fdb"
                                                        << "";
        QTest::newRow("unknown") << "nobody"
                                 << ""
                                 << "";
    }
    // An unknown code is not an error. error stays empty in every row, and only found tells the
    // rows apart.
    void directoryLookups() {
        QFETCH(QString, code);
        QFETCH(QString, store);
        QFETCH(QString, host);
        DataModule data;
        const CustomerDirectory::Lookup lookup = CustomerDirectory::find(data, m_directory, code);
        QCOMPARE(lookup.error, QString());
        QCOMPARE(lookup.found, !store.isEmpty());
        QCOMPARE(lookup.storeDatabase, store);
        // value() gives an empty string for an absent key, so customers 3 and 4, whose host is
        // empty or NULL, compare with "".
        QCOMPARE(lookup.ftp.value("FTP_HOST"), host);
    }

    // Every stored value is trimmed: ' ftp.shop42.test ' becomes "ftp.shop42.test" and ' k42.ppk '
    // becomes "k42.ppk". The integer port 2222 arrives as the text "2222".
    void directoryValuesAreTrimmedAndEmptyOnesAbsent() {
        DataModule data;
        CustomerDirectory::Lookup lookup = CustomerDirectory::find(data, m_directory, "shop42");
        QCOMPARE(lookup.ftp, (CustomerDirectory::FtpInfo{{"FTP_HOST", "ftp.shop42.test"},
                                                         {"FTP_DIRECTORY", "/in/42"},
                                                         {"FTP_LOGIN", "u42"},
                                                         {"FTP_PASSWORD", "p42"},
                                                         {"FTP_PORT", "2222"},
                                                         {"FTP_SSHKEY", "k42.ppk"}}));
        // A host of blanks is a host given: the other values come, the host stays absent.
        lookup = CustomerDirectory::find(data, m_directory, "blankhost");
        // Customer 7's port and key are NULL, so only three keys remain.
        QCOMPARE(lookup.ftp,
                 (CustomerDirectory::FtpInfo{
                     {"FTP_DIRECTORY", "/in/7"}, {"FTP_LOGIN", "u7"}, {"FTP_PASSWORD", "p7"}}));
        // No host: no server value at all, the store database all the same.
        lookup = CustomerDirectory::find(data, m_directory, "nohost");
        // Customer 2 has a directory, a login and a password, yet the map stays empty because its
        // host is NULL.
        QVERIFY(lookup.ftp.isEmpty());
        QCOMPARE(lookup.storeDatabase, m_firebird.connectionString(m_plainStore));
    }

    // A blank directory address gives the translated Cust_NonConfig text. An address on a port
    // where nothing listens gives some error text and found false, whatever the server library
    // reports.
    void directoryThatCannotBeAsked() {
        DataModule data;
        CustomerDirectory::Lookup lookup = CustomerDirectory::find(data, "  ", "shop42");
        QCOMPARE(lookup.error, Translation::lookup("Cust_NonConfig", "FR"));
        lookup = CustomerDirectory::find(
            data, QString("127.0.0.1/%1:/nowhere/customers.fdb").arg(freePort()), "shop42");
        QVERIFY(!lookup.error.isEmpty());
        QVERIFY(!lookup.found);
    }

    // defaultHost returns the deployment's second field ("one") for a path that begins with the
    // server name, in any case. It returns the third field ("two") for other paths, and "" for a
    // blank path. defaultDirectory keeps the path from its component beginning with "Fil" onward,
    // as the rows show. Otherwise it keeps the whole trimmed path: " D:\\Data\\Inv " gives
    // "D:\\Data\\Inv".
    void defaultsFromTheInventoryPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("directory");
        QTest::newRow("files") << "D:\\Data\\Files\\Inv"
                               << "two"
                               << "Files\\Inv";
        QTest::newRow("no FIL") << " D:\\Data\\Inv "
                                << "two"
                                << "D:\\Data\\Inv";
        QTest::newRow("maker's path") << "\\\\zododovovoz\\fil\\x"
                                      << "one"
                                      << "fil\\x";
        QTest::newRow("empty") << "   "
                               << ""
                               << "";
    }
    void defaultsFromTheInventoryPath() {
        QFETCH(QString, path);
        QFETCH(QString, host);
        QFETCH(QString, directory);
        // The first field is left empty; the rows expect only "one" or "two".
        const CustomerDirectory::Deployment deployment{"", "one", "two"};
        QCOMPARE(CustomerDirectory::defaultHost(path, deployment), host);
        QCOMPARE(CustomerDirectory::defaultDirectory(path), directory);
    }

    // The home starts with FTP_AVAILABLE=0 and an old login, password and port. This lets the
    // checks tell what the fetch puts in the form apart from what it writes to the configuration.
    void fetchingTheShopsSettings() {
        SettingsHome home(m_directory, "FTP_AVAILABLE=0\n[FTP]\nLOGIN=old\nMDP=oldpw\nPORT=7\n");
        DataModule data;
        // The store account is set before any fetch, since the nohost and zododo fetches below
        // read the inventory path from the store databases.
        data.setStoreAccount();
        SettingsForm form = Settings::stored(home.context);
        form.shopCode = "shop42";
        Settings::fetchFromDirectory(home.context, data, form);
        QCOMPARE(form.storeDatabase, QString("srv:/data/shop42.fdb"));
        QCOMPARE(form.host, QString("ftp.shop42.test"));
        QCOMPARE(form.directory, QString("/in/42"));
        QCOMPARE(form.login, QString("u42"));
        QCOMPARE(form.password, QString("p42"));
        QCOMPARE(form.port, 2222);
        QCOMPARE(form.sshKey, QString("k42.ppk"));
        QVERIFY(form.serverShown);
        QCOMPARE(home.value("CONF", "FTP_AVAILABLE"), QString("1")); // written at once
        QCOMPARE(home.value("FTP", "LOGIN"), QString("old"));        // nothing else

        // No host in the directory: host and directory from the store's inventory path; the
        // login and password stay; no port.
        form.shopCode = "nohost";
        // Customer 2 has no host, so the host and directory come from the plain store's
        // "D:\\Data\\Files\\Inv". That path does not begin with the server name, which gives the
        // other deployment host, "ftp2.maker.test", and the directory "Files\\Inv". The NULL host
        // also drops that row's login, so "u42" from the previous fetch stays. The port falls to 0
        // and the key is cleared.
        Settings::fetchFromDirectory(home.context, data, form);
        QCOMPARE(form.host, QString("ftp2.maker.test"));
        QCOMPARE(form.directory, QString("Files\\Inv"));
        QCOMPARE(form.login, QString("u42"));
        QCOMPARE(form.port, 0);
        QCOMPARE(form.sshKey, QString());
        form.shopCode = "zododo";
        // The zododo store's path begins with the server name, so the first deployment host is
        // taken, and the trimmed path gives "Fil\\Inv".
        Settings::fetchFromDirectory(home.context, data, form);
        QCOMPARE(form.host, QString("ftp1.maker.test"));
        QCOMPARE(form.directory, QString("Fil\\Inv"));

        // An unknown shop, no directory configured, a directory out of reach: every value of
        // the form stays as it was.
        const SettingsForm before = form;
        // Compares every field a fetch may set with the copy taken just above. This shows that
        // each failing fetch below leaves the form as it was.
        const auto unchanged = [&] {
            QCOMPARE(form.storeDatabase, before.storeDatabase);
            QCOMPARE(form.host, before.host);
            QCOMPARE(form.directory, before.directory);
            QCOMPARE(form.login, before.login);
            QCOMPARE(form.password, before.password);
            QCOMPARE(form.port, before.port);
            QCOMPARE(form.sshKey, before.sshKey);
        };
        form.shopCode = "nobody";
        // An unknown shop only reports found as false; no error text is checked for it.
        QVERIFY(!Settings::fetchFromDirectory(home.context, data, form).found);
        unchanged();
        // An empty DEPLOY/CUSTOMERDB gives the "not configured" case, and a free port gives the
        // "unreachable" case. Both must return an error text.
        for (const QString &directory :
             {QString(), QString("127.0.0.1/%1:/nowhere.fdb").arg(freePort())}) {
            home.context.config().writeString("DEPLOY", "CUSTOMERDB", directory);
            form.shopCode = "shop42";
            QVERIFY(!Settings::fetchFromDirectory(home.context, data, form).error.isEmpty());
            unchanged();
        }
    }

    // Runs korvello-cli against its own homes. Each refusal must give exit code 1 and a message on
    // standard error. A found shop must give exit code 0 and its values written to the
    // configuration.
    void commandLineFetchSettings() {
        SettingsHome home(m_directory);
        const QStringList args{"--home", home.dir.path(), "fetch-settings"};
        CliRun run = runCli(args + QStringList{"nobody"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(cliText("Cli_MagasinInconnu", {"nobody"}, "FR")));
        // The key stays absent: nothing is written for an unknown shop.
        QCOMPARE(home.value("CONF", "CODELIB"), QString("<absent>"));

        run = runCli(args + QStringList{"SHOP42"});
        QCOMPARE(run.exitCode, 0);
        // The code is stored as it was typed, in upper case, not as the alias found in the
        // directory.
        QCOMPARE(home.value("CONF", "CODELIB"), QString("SHOP42"));
        QCOMPARE(home.value("CONF", "DBLIB"), QString("srv:/data/shop42.fdb"));
        QCOMPARE(home.value("FTP", "CHECK"), QString("1"));
        QCOMPARE(home.value("FTP", "HOST"), QString("ftp.shop42.test"));
        QCOMPARE(home.value("FTP", "MDP"), QString("p42"));
        QCOMPARE(home.value("FTP", "PORT"), QString("2222"));
        QCOMPARE(home.value("FTP", "SSHKEY"), QString("k42.ppk"));
        QVERIFY(run.out.contains(cliText("Cli_Hote", {"ftp.shop42.test"}, "FR")));
        // The password is shown as eight asterisks and never as itself.
        QVERIFY(run.out.contains(cliText("Cli_MotDePasse", {"********"}, "FR")));
        QVERIFY(!run.out.contains(cliText("Cli_MotDePasse", {"p42"}, "FR")));

        // A key name from the directory that leads out of the program folder: refused,
        // nothing written.
        SettingsHome bad(m_directory);
        run = runCli({"--home", bad.dir.path(), "fetch-settings", "badkey"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Up_NomCleInvalide", {"../precious.txt"}, "FR")),
                 qPrintable(run.err));
        QCOMPARE(bad.value("CONF", "CODELIB"), QString("<absent>"));
        QCOMPARE(bad.value("FTP", "HOST"), QString("<absent>"));
        QCOMPARE(bad.value("CONF", "FTP_AVAILABLE"), QString("0")); // as start-up left it

        // The directory unreachable: the reason, nothing written.
        SettingsHome away(QString("127.0.0.1/%1:/nowhere.fdb").arg(freePort()));
        run = runCli({"--home", away.dir.path(), "fetch-settings", "shop42"});
        QCOMPARE(run.exitCode, 1);
        // Only the first 20 characters of the message, built with an empty argument, are looked
        // for, so the reason inserted into it need not match.
        QVERIFY(run.err.contains(cliText("Cli_AnnuaireKo", {""}, "FR").left(20)));
        QCOMPARE(away.value("CONF", "CODELIB"), QString("<absent>"));
    }
};

QTEST_GUILESS_MAIN(TestCustomerDirectory)
#include "tst_customerdirectory.moc"
