// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "support/firebirdserver.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTest>

// The test class starts one database server for all its slots and builds two databases in it. Each
// slot then makes its own DataModule, so no connection or parameter set is shared between slots.
class TestStoreDatabase : public QObject {
    Q_OBJECT

    FirebirdServer m_server;
    QString m_store;      // a store database whose path row has blanks around it
    QString m_withoutRow; // a store database without the "PATHQVINV" row

private slots:
    // The server has to be running before filePath or createDatabase are used. If it fails to
    // start, QVERIFY2 ends the whole test case with the server's reason.
    void initTestCase() {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_store = m_server.filePath("store.fdb");
        m_withoutRow = m_server.filePath("bare.fdb");
        // SELECT is granted only to the role RQRAPP, so QUOREL can read SYSDEFPATH only when
        // connecting with that role. The 'OTHER' row makes sure the lookup picks the row by
        // SDP_NAME rather than taking the first row.
        const QString schema =
            "CREATE TABLE SYSDEFPATH (SDP_NAME VARCHAR(40), SDP_PATH VARCHAR(255));\n"
            "CREATE ROLE RQRAPP;\n"
            "GRANT SELECT ON SYSDEFPATH TO ROLE RQRAPP;\n"
            "GRANT RQRAPP TO QUOREL;\n"
            "INSERT INTO SYSDEFPATH VALUES ('OTHER', '/elsewhere');\n";
        // The path is stored with two blanks on each side, so '  /srv/inventaire/  ' has to come
        // back as '/srv/inventaire/'.
        QVERIFY2(
            m_server.createDatabase(
                m_store,
                schema + "INSERT INTO SYSDEFPATH VALUES ('PATHQVINV', '  /srv/inventaire/  ');",
                &error),
            qPrintable(error));
        QVERIFY2(m_server.createDatabase(m_withoutRow, schema, &error), qPrintable(error));
    }

    // setStoreAccount only fills the parameter set. No database is opened by this call.
    void loadInfosSetsTheAccount() {
        DataModule data;
        data.setStoreAccount();
        QCOMPARE(data.storeParams().value("User_Name"), QString("QUOREL"));
        QCOMPARE(data.storeParams().value("Password"), QString("Qz7391r#"));
        QCOMPARE(data.storeParams().value("RoleName"), QString("RQRAPP"));
        QCOMPARE(data.storeParams().value("CharacterSet"), QString("WIN1252"));
    }

    // inventoryFolder opens the store with the account parameters and leaves the connection open.
    // Afterwards the parameter set holds only what the lookup used, with Database as its first
    // item.
    void inventoryFolderIsReadTrimmed() {
        DataModule data;
        data.setStoreAccount();
        QCOMPARE(data.inventoryFolder(m_server.connectionString(m_store)),
                 QString("/srv/inventaire/"));
        QVERIFY(data.storeDatabase().isOpen());
        // The parameters are now exactly those of the lookup: no character set any more.
        QVERIFY(!data.storeParams().contains("CharacterSet"));
        QVERIFY(!data.storeParams().contains("SQLDialect"));
        QCOMPARE(data.storeParams().items().first().first, QString("Database"));
    }

    // Paths with accents as the stores keep them: Windows-1252 bytes in a column of character
    // set NONE (and UTF-8 bytes, which some databases hold, stay UTF-8).
    void accentedPathsRead_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("NONE, Windows-1252 bytes") << "VARCHAR(255)"
                                                  << "'/srv/caf' || x'E9' || '/'";
        QTest::newRow("NONE, UTF-8 bytes") << "VARCHAR(255)"
                                           << "'/srv/caf' || x'C3A9' || '/'";
    }
    // Each data row gets its own database file named from the data tag. For example, 'NONE, UTF-8
    // bytes' becomes 'NONE,_UTF-8_bytes' after the blank is replaced, then
    // 'accented-NONE_UTF-8_bytes.fdb' once the comma is dropped.
    void accentedPathsRead() {
        QFETCH(QString, column);
        QFETCH(QString, value);
        const QString path = m_server.filePath(QString("accented-%1.fdb")
                                                   .arg(QTest::currentDataTag())
                                                   .replace(' ', '_')
                                                   .replace(',', ""));
        QString error;
        QVERIFY2(m_server.createDatabase(
                     path,
                     "CREATE TABLE SYSDEFPATH (SDP_NAME VARCHAR(40), SDP_PATH " + column +
                         ");\n"
                         "CREATE ROLE RQRAPP;\nGRANT SELECT ON SYSDEFPATH TO ROLE RQRAPP;\n"
                         "GRANT RQRAPP TO QUOREL;\n"
                         "INSERT INTO SYSDEFPATH VALUES ('PATHQVINV', " +
                         value + ");",
                     &error),
                 qPrintable(error));
        DataModule data;
        data.setStoreAccount();
        // Both byte forms must read back as the same UTF-8 string.
        QCOMPARE(data.inventoryFolder(m_server.connectionString(path)),
                 QString::fromUtf8("/srv/café/"));
    }

    // The parameters are filled by hand, without RoleName. The connection still opens, but the
    // SELECT must fail, which shows that the role grant is the only way to read the table.
    void theRoleIsWhatGrantsTheReading() {
        // The same account without the role may not read the table.
        DataModule data;
        data.storeParams().set("Database", m_server.connectionString(m_store));
        data.storeParams().set("User_Name", "QUOREL");
        data.storeParams().set("Password", "Qz7391r#");
        QVERIFY(data.openStore());
        QSqlQuery query(data.storeDatabase());
        QVERIFY(!query.exec("Select SDP_PATH from SYSDEFPATH"));
    }

    // setStoreAccount is never called here, yet the test expects the connection to open. A missing
    // PATHQVINV row yields an empty string rather than a failure.
    void missingRowGivesNothingAndKeepsTheConnection() {
        DataModule data;
        QCOMPARE(data.inventoryFolder(m_server.connectionString(m_withoutRow)), QString());
        QVERIFY(data.storeDatabase().isOpen());
    }

    void unreachableOrWrongDatabaseGivesNothing_data() {
        QTest::addColumn<QString>("database");
        // Loopback port 1 has no server listening, so the connection is refused.
        QTest::newRow("no server on that port") << QString("127.0.0.1/1:/srv/store.fdb");
        QTest::newRow("no such file") << m_server.connectionString(m_server.filePath("none.fdb"));
    }
    // Whether the server is unreachable or the file is missing, inventoryFolder returns an empty
    // string and leaves the database closed.
    void unreachableOrWrongDatabaseGivesNothing() {
        QFETCH(QString, database);
        DataModule data;
        QCOMPARE(data.inventoryFolder(database), QString());
        QVERIFY(!data.storeDatabase().isOpen());
    }
};

// The GUI-less main creates a QCoreApplication, because the database tests need no widgets.
QTEST_GUILESS_MAIN(TestStoreDatabase)
#include "tst_storedatabase.moc"
