// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/dump/countdatabase.h"
#include "core/dump/handheldcopy.h"
#include "core/dump/paramfile.h"
#include "core/platform/errors.h"
#include "support/adbdouble.h"
#include "support/handheldrows.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "support/files.h"

using CountDatabase::Lines;
using CountDatabase::ZoneQuantity;

namespace {
// A count database as the handheld keeps it: a zone with a quote in its code, a zone whose
// quantities add up to zero, a zone with validated and unvalidated lines, lines whose Valide
// is neither "O" nor "N".
void makeCountDatabase(const QString &path) {
    const QString name = "fixture-" + path;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE GCD (ID INTEGER PRIMARY KEY, ZONE TEXT, Code TEXT, "
                       "Quantite INTEGER, Heure TEXT, Valide TEXT, Terminal TEXT)"));
        const char *rows[][5] = {
            {"3001", "9782070360024", "2", "10:47:12", "O"},
            {"3001", "9782253004226", "3", "09:05:00", "O"},
            {"A'B", "9782070368228", "4", "11:00:00", "N"},
            {"A'B", "3760145230011", "0", "10:59:59", "N"},
            {"Z0", "9782070360024", "2", "12:00:00", "O"},
            {"Z0", "9782070360024", "-2", "12:01:00", "O"},
            {"MIX", "9782266282642", "1", "13:00:00", "O"},
            {"MIX", "9782266282659", "2", "13:10:00", "N"},
            {"OTH", "9782266282666", "5", "14:00:00", "X"},
            {"OTH", "9782266282673", "6", "14:30:00", ""},
        };
        for (const auto &row : rows) {
            q.prepare("INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide, Terminal) "
                      "VALUES (?, ?, ?, ?, ?, 'T1')");
            for (const char *value : row)
                q.addBindValue(QString::fromUtf8(value));
            QVERIFY(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

class TestCountDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_fixture;

private slots:
    void initTestCase() {
        m_fixture = m_dir.filePath("Inventaire.s3db");
        makeCountDatabase(m_fixture);
    }

    void summaries_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<ZoneQuantity>>("expected");
        QTest::newRow("all") << int(Lines::All)
                             << QList<ZoneQuantity>{
                                    {"3001", 5}, {"A'B", 4}, {"MIX", 3}, {"OTH", 11}, {"Z0", 0}};
        QTest::newRow("validated")
            << int(Lines::Validated) << QList<ZoneQuantity>{{"3001", 5}, {"MIX", 1}, {"Z0", 0}};
        QTest::newRow("not validated")
            << int(Lines::NotValidated) << QList<ZoneQuantity>{{"A'B", 4}, {"MIX", 2}};
    }
    void summaries() {
        QFETCH(int, lines);
        QFETCH(QList<ZoneQuantity>, expected);
        DataModule data;
        QVERIFY(data.openSqlite(m_fixture));
        QVERIFY(CountDatabase::tableExists(data.sqlite()));
        QCOMPARE(CountDatabase::zoneSummary(data.sqlite(), Lines(lines)), expected);
    }

    // Whatever the handheld stored, the summary is the one SQLite's own grouping gives: the
    // zones in the order of their bytes, each with its total.
    void summaryAgreesWithSqlite_data() {
        QTest::addColumn<QString>("zoneColumn");
        QTest::addColumn<QStringList>("values"); // ZONE, Quantite and Valide of each line
        const QString text = "ZONE TEXT";
        QTest::newRow("order of the bytes")
            << text << QStringList{"'a1', 1, 'O'", "'9', 2, 'O'", "'10', 3, 'N'",
                                   "'A1', 4, 'O'", "'', 5, 'O'",  "'9', 6, 'O'"};
        QTest::newRow("zone without a value")
            << text << QStringList{"'3001', 1, 'O'", "NULL, 2, 'O'", "'', 4, 'O'", "NULL, 3, 'N'"};
        QTest::newRow("zone out of ASCII")
            << text << QStringList{"'Zé', 1, 'O'", "'Ze', 2, 'O'", "'Zé', 3, 'O'"};
        QTest::newRow("zone stored as a number")
            << "ZONE" << QStringList{"3001, 1, 'O'", "'3001', 2, 'O'", "3002, 3, 'N'"};
        QTest::newRow("quantities not whole")
            << text << QStringList{"'3001', 1.5, 'O'", "'3001', '2x', 'O'", "'3002', NULL, 'O'"};
        QTest::newRow("total out of range")
            << text << QStringList{"'3001', 9223372036854775807, 'O'", "'3002', 1, 'O'"};
        QTest::newRow("zones compared without case")
            << "ZONE TEXT COLLATE NOCASE" << QStringList{"'a1', 1, 'O'", "'A1', 2, 'N'"};
    }
    void summaryAgreesWithSqlite() {
        QFETCH(QString, zoneColumn);
        QFETCH(QStringList, values);
        const QString path =
            m_dir.filePath(QString("summary-%1.s3db").arg(QTest::currentDataTag()));
        QStringList statements{"CREATE TABLE GCD (ID INTEGER PRIMARY KEY, " + zoneColumn +
                               ", Code TEXT, Quantite INTEGER, Heure TEXT, Valide TEXT)"};
        for (const QString &line : values)
            statements << "INSERT INTO GCD (ZONE, Quantite, Valide) VALUES (" + line + ")";
        QFile::remove(path);
        runOnCountDatabase(path, statements);
        DataModule data;
        QVERIFY(data.openSqlite(path));
        const std::pair<Lines, QString> kinds[] = {{Lines::All, ""},
                                                   {Lines::Validated, " WHERE Valide = 'O'"},
                                                   {Lines::NotValidated, " WHERE Valide = 'N'"}};
        for (const auto &[lines, where] : kinds) {
            QSqlQuery grouped(data.sqlite());
            QList<ZoneQuantity> expected;
            if (grouped.exec("SELECT ZONE, SUM(Quantite) FROM GCD" + where + " GROUP BY ZONE")) {
                while (grouped.next())
                    expected.append({grouped.value(0).toString(), grouped.value(1).toLongLong()});
                QCOMPARE(CountDatabase::zoneSummary(data.sqlite(), lines), expected);
            } else { // SQLite refuses the total: so does the summary
                QVERIFY_THROWS_EXCEPTION(KorvelloError,
                                         CountDatabase::zoneSummary(data.sqlite(), lines));
            }
        }
    }

    void zonesReadInOnePass_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("quote in the zone") << int(Lines::All) << "A'B" << qint64(4) << "10:59:59"
                                           << QStringList{"9782070368228", "3760145230011"};
        QTest::newRow("earliest time not first")
            << int(Lines::All) << "3001" << qint64(5) << "09:05:00"
            << QStringList{"9782070360024", "9782253004226"};
        QTest::newRow("whatever their Valide") << int(Lines::All) << "MIX" << qint64(3) << "13:00:00"
                                               << QStringList{"9782266282642", "9782266282659"};
        QTest::newRow("validated lines only") << int(Lines::Validated) << "MIX" << qint64(1)
                                              << "13:00:00" << QStringList{"9782266282642"};
        QTest::newRow("adding up to zero") << int(Lines::Validated) << "Z0" << qint64(0)
                                           << "12:00:00"
                                           << QStringList{"9782070360024", "9782070360024"};
        QTest::newRow("neither O nor N") << int(Lines::All) << "OTH" << qint64(11) << "14:00:00"
                                         << QStringList{"9782266282666", "9782266282673"};
    }
    void zonesReadInOnePass() {
        QFETCH(int, lines);
        QFETCH(QString, zone);
        QFETCH(qint64, total);
        QFETCH(QString, start);
        QFETCH(QStringList, codes);
        DataModule data;
        QVERIFY(data.openSqlite(m_fixture));
        const QHash<QString, CountDatabase::ZoneLines> zones =
            CountDatabase::readZones(data.sqlite(), Lines(lines));
        // The same zones as the summary the dump window lists.
        QStringList names = zones.keys();
        names.sort();
        QStringList listed;
        for (const ZoneQuantity &entry : CountDatabase::zoneSummary(data.sqlite(), Lines(lines)))
            listed << entry.zone;
        listed.sort();
        QCOMPARE(names, listed);
        const CountDatabase::ZoneLines read = zones.value(zone);
        QCOMPARE(read.total, total);
        QCOMPARE(read.startTime, start);
        QStringList readCodes;
        for (qsizetype line = 0; line < read.size(); ++line)
            readCodes << QString::fromLatin1(read.code(line));
        QCOMPARE(readCodes, codes);
    }

    // What the dump takes off the handheld: exactly the lines of the copy it dumped.
    void dumpedLinesRemoved() {
        const QString handheld = m_dir.filePath("removal.s3db");
        QFile::remove(handheld);
        QVERIFY(QFile::copy(m_fixture, handheld));
        {
            DataModule data;
            QVERIFY(data.openSqlite(handheld));
            QSqlQuery q(data.sqlite());
            // Counted on the handheld after the dumped copy was pulled.
            QVERIFY(q.exec("INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide, Terminal) "
                           "VALUES ('3001', '9782070360024', 7, '15:00:00', 'O', 'T1')"));
        }
        QCOMPARE(CountDatabase::removeDumpedLines(handheld, m_fixture, Lines::Validated), 5);
        QVERIFY(!CountDatabase::holdsDumpedLines(handheld, m_fixture, Lines::Validated));
        QVERIFY(CountDatabase::holdsDumpedLines(handheld, m_fixture, Lines::All));
        QCOMPARE(CountDatabase::removeDumpedLines(handheld, m_fixture, Lines::All), 5);
        QVERIFY(!CountDatabase::holdsDumpedLines(handheld, m_fixture, Lines::All));
        // Stored at once: another connection sees only the line counted since.
        DataModule other;
        QVERIFY(other.openSqlite(handheld));
        QCOMPARE(CountDatabase::zoneSummary(other.sqlite(), Lines::All),
                 (QList<ZoneQuantity>{{"3001", 7}}));
    }

    void tableCheck_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("not a database") << QByteArray(4096, 'x') << false;
    }
    void tableCheck() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        const QString path = m_dir.filePath(QString("check-%1.s3db").arg(QTest::currentDataTag()));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        DataModule data;
        data.openSqlite(path);
        QCOMPARE(CountDatabase::tableExists(data.sqlite()), exists);
    }

    void dumpModeLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("numeric");
        QTest::newRow("UTF-8") << QByteArray("Num\xc3\xa9rique\r\nsecond") << "Numérique" << true;
        QTest::newRow("Windows-1252") << QByteArray("Num\xe9rique\r\n") << "Numérique" << true;
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xef\xbb\xbfNum\xc3\xa9rique\n") << "Numérique" << true;
        QTest::newRow("no line end") << QByteArray("Num\xc3\xa9rique") << "Numérique" << true;
        QTest::newRow("lower case") << QByteArray("num\xc3\xa9rique\r\n") << "numérique" << false;
        QTest::newRow("no accent") << QByteArray("Numerique\r\n") << "Numerique" << false;
        QTest::newRow("trailing blank")
            << QByteArray("Num\xc3\xa9rique \r\n") << "Numérique " << false;
        QTest::newRow("other mode") << QByteArray("Alpha\n") << "Alpha" << false;
        QTest::newRow("empty") << QByteArray() << "" << false;
        QTest::newRow("UTF-16 LE with BOM")
            << QByteArray("\xff\xfeN\0u\0m\0\xe9\0r\0i\0q\0u\0e\0\r\0\n\0", 22) << "Numérique"
            << true;
        QTest::newRow("UTF-16 BE with BOM")
            << QByteArray("\xfe\xff\0A\0l\0p\0h\0a\0\n", 14) << "Alpha" << false;
        // Text with NUL bytes and no byte-order mark cannot be told apart: it is unreadable.
        QTest::newRow("UTF-16 without BOM")
            << QByteArray("N\0u\0m\0\r\0\n\0", 10) << "<unreadable>" << false;
    }
    void dumpModeLine() {
        QFETCH(QByteArray, content);
        QFETCH(QString, line);
        QFETCH(bool, numeric);
        const QString read = ParamFile::firstLine(content).value_or("<unreadable>");
        QCOMPARE(read, line);
        QCOMPARE(read == QString::fromUtf8("Numérique"), numeric);
    }

    void refreshAgainstTheHandheld() {
        QTemporaryDir work;
        AdbDouble adb(work.filePath("tools"));
        adb.connectOne();
        adb.putFile(Bridge::kCountDatabase, readFile(m_fixture));
        const QString count = work.filePath("Count 'files'") + "/";
        QVERIFY(QDir().mkpath(count));
        DataModule data;
        QVERIFY(CountDatabase::refreshWorkingCopy(data, adb.prefix(), count));
        QCOMPARE(data.sqlite().databaseName(), count + "Temp/Inventaire.s3db");
        QCOMPARE(CountDatabase::zoneSummary(data.sqlite(), Lines::All).size(), 5);

        // The working copy is the handheld's database byte for byte; leaving closes and
        // removes it.
        QCOMPARE(readFile(count + "Temp/Inventaire.s3db"), readFile(m_fixture));
        CountDatabase::removeTempFolder(data, count);
        QVERIFY(!data.sqlite().isOpen());
        QVERIFY(!QFile::exists(count + "Temp"));
    }

    void failedPullsReadAsNoTable_data() {
        QTest::addColumn<QByteArray>("onHandheld");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("countFolderExists");
        QTest::newRow("no database on the handheld") << QByteArray() << true << true;
        QTest::newRow("damaged database") << QByteArray(2048, '\x01') << true << true;
        QTest::newRow("handheld gone") << QByteArray("x") << false << true;
        QTest::newRow("count folder missing") << QByteArray("x") << true << false;
    }
    void failedPullsReadAsNoTable() {
        QFETCH(QByteArray, onHandheld);
        QFETCH(bool, connected);
        QFETCH(bool, countFolderExists);
        QTemporaryDir work;
        AdbDouble adb(work.filePath("tools"));
        if (connected)
            adb.connectOne();
        if (!onHandheld.isEmpty())
            adb.putFile(Bridge::kCountDatabase, onHandheld);
        const QString count = work.filePath("a/b") + "/";
        if (countFolderExists)
            QVERIFY(QDir().mkpath(count));
        DataModule data;
        QVERIFY(!CountDatabase::refreshWorkingCopy(data, adb.prefix(), count));
    }

    void dumpModeFromTheHandheld() {
        QTemporaryDir work;
        AdbDouble adb(work.filePath("tools"));
        adb.connectOne();
        const QString count = work.filePath("count") + "/";
        QVERIFY(QDir().mkpath(count + "Temp"));
        QCOMPARE(ParamFile::readModeLine(adb.prefix(), count), std::nullopt);

        adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", "Alpha\r\n");
        QCOMPARE(ParamFile::readModeLine(adb.prefix(), count), std::optional<QString>("Alpha"));
        QVERIFY(!QFile::exists(count + "Temp/tmp/Param.txt")); // the local copy is gone
        QCOMPARE(adb.file(Bridge::kHandheldTempFolder + "Param.txt"), QByteArray("Alpha\r\n"));

        // What an earlier pull left behind is never read: with the handheld gone, no mode.
        for (const QString &left : {count + "Temp/Param.txt", count + "Temp/Param/Param.txt",
                                    count + "Temp/Param/tmp/Param.txt"})
            writeFile(left, "Num\xe9rique\r\n");
        adb.setDevices({});
        QCOMPARE(ParamFile::readModeLine(adb.prefix(), count), std::nullopt);

        // UTF-16 with its byte-order mark reads; with NUL bytes and no mark it is unreadable.
        adb.connectOne();
        adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", QByteArray("\xff\xfe"
                                                                          "A\0l\0p\0h\0a\0\r\0\n\0",
                                                                          16));
        QCOMPARE(ParamFile::readModeLine(adb.prefix(), count), std::optional<QString>("Alpha"));
        adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", QByteArray("A\0l\0p\0h\0a\0", 10));
        const ParamFile::Content param = ParamFile::read(adb.prefix(), count);
        QVERIFY(param.found);
        QVERIFY(!param.readable);
    }
};

QTEST_GUILESS_MAIN(TestCountDatabase)
#include "tst_countdatabase.moc"
