// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/sectors/sectordatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Returns the SHA-256 of the file, or an empty array when it cannot be opened.
QByteArray digest(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Splits the log on CR LF and drops empty entries, so the trailing terminator does not count; a
// missing log reads as no lines.
QStringList traceLines(const QString &folder) {
    QFile file(folder + "/log.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split("\r\n");
    lines.removeAll(QString());
    return lines;
}
} // namespace

// The tests move the current directory to m_work, and cleanup checks it is still empty after each
// test, so anything written relative to the current directory instead of the program folder fails.
class TestSectorDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir m_work; // the process's current directory: nothing may be written there
    QString m_startDir;

private slots:
    // The starting directory is saved here and restored in cleanupTestCase.
    void initTestCase() {
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }
    void cleanup() {
        QVERIFY(QDir(m_work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }

    void newWorkstationGetsTheTemplate() {
        QTemporaryDir program;
        AppContext context(program.path());
        DataModule data;
        // On an empty program folder the template file is written there and opened, with nothing
        // logged.
        SectorDatabase::ensureOpen(data, context);
        QVERIFY(QFile::exists(program.filePath("ListeSectBD.fdb")));
        QVERIFY(data.sectorDatabase().isOpen());
        QVERIFY(traceLines(program.path()).isEmpty());

        QSqlQuery sectors = data.sectorQuery();
        QVERIFY(sectors.exec("SELECT SECTEUR, MINIMUM, MAXIMUM, NOM, ZONE, POURCENTAGE, VOLUMES, "
                             "ZONES FROM LISTESECT ORDER BY SECTEUR"));
        QStringList rows;
        while (sectors.next()) {
            QStringList fields;
            // Eight columns, matching the select list; the brackets make trailing spaces visible
            // so padding is compared exactly.
            for (int i = 0; i < 8; ++i)
                fields << "[" + sectors.value(i).toString() + "]";
            rows << fields.join("");
        }
        // The template's text values come back space-padded to these widths, which the expected
        // rows spell out.
        auto pad = [](const QString &text, int width) { return text.leftJustified(width, ' '); };
        // The sectors and their ranges, nothing counted yet.
        QCOMPARE(rows,
                 (QStringList{"[3][1][200][" + pad("Secteur3", 40) + "][" + pad("0/200", 8) + "][" +
                                  pad("0%", 6) + "][0][" + pad("3001 --> 3200", 25) + "]",
                              "[5][0][0][" + pad("Secteur5", 40) + "][" + pad("0/1", 8) + "][" +
                                  pad("0%", 6) + "][0][" + pad("5000 --> 5000", 25) + "]",
                              "[6][0][0][" + pad("Secteur6", 40) + "][" + pad("0/1", 8) + "][" +
                                  pad("0%", 6) + "][0][" + pad("6000 --> 6000", 25) + "]",
                              "[7][1][801][" + pad("Secteur7", 40) + "][" + pad("0/801", 8) + "][" +
                                  pad("0%", 6) + "][0][" + pad("7001 --> 7801", 25) + "]"}));

        QSqlQuery zones = data.sectorQuery();
        // One detail row per zone: 200 + 1 + 1 + 801 = 1003, every ZONE distinct, none counted,
        // all in state A.
        QVERIFY(zones.exec("SELECT COUNT(*), SUM(QUANTITE), SUM(NB_FICHIER), "
                           "COUNT(DISTINCT ZONE), MIN(ETAT), MAX(ETAT) FROM DETSECT"));
        QVERIFY(zones.next());
        QCOMPARE(zones.value(0).toInt(), 1003);
        QCOMPARE(zones.value(1).toInt(), 0); // no zone counted
        QCOMPARE(zones.value(2).toInt(), 0);
        QCOMPARE(zones.value(3).toInt(), 1003);
        QCOMPARE(zones.value(4).toString(), QString("A"));
        QCOMPARE(zones.value(5).toString(), QString("A"));

        QSqlQuery some = data.sectorQuery();
        // Zones at both ends of each range; the expected list pins COMPTEUR, including 801 for
        // 7801 against 800 for 7001 and 7800.
        QVERIFY(some.exec("SELECT ZONE, QUANTITE, SECTEUR, COMPTEUR, NB_FICHIER FROM DETSECT "
                          "WHERE ZONE IN ('5000', '3001', '3199', '3200', '7001', '7800', '7801') "
                          "ORDER BY ZONE"));
        QStringList detail;
        while (some.next())
            detail << QStringList{some.value(0).toString(), some.value(1).toString(),
                                  some.value(2).toString(), some.value(3).toString(),
                                  some.value(4).toString()}
                          .join(",");
        QCOMPARE(detail,
                 (QStringList{"3001,0,3,200,0", "3199,0,3,200,0", "3200,0,3,200,0", "5000,0,5,0,0",
                              "7001,0,7,800,0", "7800,0,7,800,0", "7801,0,7,801,0"}));
    }

    void existingDatabaseIsNeverReplaced() {
        QTemporaryDir program;
        AppContext context(program.path());
        {
            DataModule data;
            SectorDatabase::ensureOpen(data, context);
            QSqlQuery change = data.sectorQuery();
            QVERIFY(change.exec("UPDATE LISTESECT SET NOM = 'Rayon jeunesse' WHERE SECTEUR = 3"));
            data.sectorDatabase().commit();
            // Committing and closing means the second module opens the file afresh.
            data.closeSectorDatabase();
        }
        DataModule again;
        SectorDatabase::ensureOpen(again, context);
        QSqlQuery read = again.sectorQuery();
        QVERIFY(read.exec("SELECT NOM FROM LISTESECT WHERE SECTEUR = 3"));
        QVERIFY(read.next());
        // Trimmed because the stored name carries padding.
        QCOMPARE(read.value(0).toString().trimmed(), QString("Rayon jeunesse"));
    }

    void damagedFileIsLeftAndBothAttemptsFail() {
        QTemporaryDir program;
        AppContext context(program.path());
        const QString path = program.filePath("ListeSectBD.fdb");
        {
            QFile damaged(path);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            // 8192 filler bytes that do not form a database.
            damaged.write(QByteArray(8192, '\x5a'));
        }
        const QByteArray before = digest(path);
        DataModule data;
        // The failure does not propagate to the test.
        SectorDatabase::ensureOpen(data, context); // swallowed, not raised
        QVERIFY(!data.sectorDatabase().isOpen());
        // An unchanged digest shows the damaged file was neither replaced nor rewritten.
        QCOMPARE(digest(path), before);
        const QStringList trace = traceLines(program.path());
        // Exactly one trace line, starting with the first-attempt prefix.
        QCOMPARE(trace.size(), 1);
        QVERIFY(trace.first().startsWith("Sector database, first attempt: "));
        // The driver's reason is kept for the message the caller shows.
        QVERIFY(!data.sectorOpenError().isEmpty());
    }

    void unwritableProgramFolderIsAnError() {
        QTemporaryDir program;
        AppContext context(program.path() + "/missing");
        DataModule data;
        // A program folder that does not exist raises an exception instead of being logged and
        // swallowed like the damaged file.
        QVERIFY_THROWS_EXCEPTION(std::exception, SectorDatabase::ensureOpen(data, context));
    }

    // Started ahead on a thread of its own (a dump, while it pulls the handheld), the open
    // ends as when made at once: the template written where there is none, an existing file
    // kept, a damaged one left with both attempts traced as failed, an unwritable folder told.
    void openedAheadAsAtOnce_data() {
        QTest::addColumn<QString>("before"); // "none", "named", "damaged", "unwritable"
        QTest::addColumn<bool>("opened");
        QTest::newRow("new workstation") << "none" << true;
        QTest::newRow("existing database") << "named" << true;
        QTest::newRow("damaged file") << "damaged" << false;
        QTest::newRow("unwritable program folder") << "unwritable" << false;
    }
    void openedAheadAsAtOnce() {
        QFETCH(QString, before);
        QFETCH(bool, opened);
        QTemporaryDir program;
        // "unwritable" points the context at a subfolder that was never created.
        AppContext context(program.path() + (before == "unwritable" ? "/missing" : ""));
        const QString path = program.filePath("ListeSectBD.fdb");
        // The "named" case first opens the file normally and renames sector 3, so the ahead open
        // must keep that edit.
        if (before == "named") {
            DataModule data;
            SectorDatabase::ensureOpen(data, context);
            QSqlQuery change = data.sectorQuery();
            QVERIFY(change.exec("UPDATE LISTESECT SET NOM = 'Rayon jeunesse' WHERE SECTEUR = 3"));
            data.sectorDatabase().commit();
        } else if (before == "damaged") {
            QFile damaged(path);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray(8192, '\x5a'));
        }
        // In the "none" and "unwritable" cases there is no file and the digest is empty.
        const QByteArray digestBefore = digest(path);

        DataModule data;
        // openAhead itself is outside any exception check, so any failure must surface from the
        // following ensureOpen.
        SectorDatabase::openAhead(data, context);
        if (before == "unwritable") {
            QVERIFY_THROWS_EXCEPTION(std::exception, SectorDatabase::ensureOpen(data, context));
            return;
        }
        SectorDatabase::ensureOpen(data, context);
        QCOMPARE(data.sectorDatabase().isOpen(), opened);
        if (!opened) {
            QCOMPARE(digest(path), digestBefore);
            const QStringList trace = traceLines(program.path());
            QCOMPARE(trace.size(), 1);
            QVERIFY(trace.first().startsWith("Sector database, first attempt: "));
            QVERIFY(!data.sectorOpenError().isEmpty());
            return;
        }
        // A successful open leaves no trace lines, as with an immediate open.
        QVERIFY(traceLines(program.path()).isEmpty());
        QSqlQuery read = data.sectorQuery();
        QVERIFY(read.exec("SELECT NOM FROM LISTESECT WHERE SECTEUR = 3"));
        QVERIFY(read.next());
        // "Secteur3" comes from the freshly written template; "Rayon jeunesse" from the kept file.
        QCOMPARE(read.value(0).toString().trimmed(),
                 QString(before == "named" ? "Rayon jeunesse" : "Secteur3"));
    }

    // A data module let go of while its open started ahead still runs waits for it.
    void dataModuleEndsWhileOpeningAhead() {
        QTemporaryDir program;
        AppContext context(program.path());
        {
            DataModule data;
            SectorDatabase::openAhead(data, context);
            // The open is still in progress when the module goes out of scope at the closing
            // brace.
            QVERIFY(data.sectorDatabaseOpening());
        }
        DataModule again;
        // A new module on the same folder opens normally, so the earlier module's end left the
        // file usable.
        SectorDatabase::ensureOpen(again, context);
        QVERIFY(again.sectorDatabase().isOpen());
    }

    void tableRulesRunWhenAttached() {
        QTemporaryDir program;
        AppContext context(program.path());
        DataModule data;
        SectorDatabase::ensureOpen(data, context);
        // RuleTable hooks are attached after the table has selected its four rows.
        RuleTable *table = data.sectorTable();
        table->setTable("LISTESECT");
        table->setSort(0, Qt::AscendingOrder);
        // Manual submit holds every write and delete in the model until submitAll.
        table->setEditStrategy(QSqlTableModel::OnManualSubmit);
        QVERIFY(table->select());
        QCOMPARE(table->rowCount(), 4);

        QStringList events;
        table->attachFieldChange([&](int, const QString &field) { events << "change " + field; });
        table->attachBeforeWrite([&](int, QSqlRecord &record, bool inserting) {
            events << QString("before %1").arg(inserting);
            // Refusing any MAXIMUM above 999 makes the before-write hook the gate for writeRow;
            // when it accepts, it sets ZONES.
            if (record.value("MAXIMUM").toInt() > 999)
                return false;
            record.setValue("ZONES", "derived");
            return true;
        });
        table->attachAfterWrite([&](const QSqlRecord &record) {
            events << "after " + record.value("ZONES").toString().trimmed();
        });
        table->attachAfterDelete([&] { events << "deleted"; });

        const int maxColumn = table->fieldIndex("MAXIMUM");
        QVERIFY(table->setData(table->index(0, maxColumn), 1500));
        // The hook refuses 1500, so writeRow fails and the after-write hook is not called.
        QVERIFY(!table->writeRow(0, false)); // refused: nothing reaches the table
        QVERIFY(table->setData(table->index(0, maxColumn), 100));
        // With 100 the hook accepts and sets ZONES, so the after-write hook sees "derived".
        QVERIFY(table->writeRow(0, false));
        // Row 3 is sector 7 under the ascending sort.
        QVERIFY(table->deleteRow(3));
        QCOMPARE(events, (QStringList{"change MAXIMUM", "before 0", "change MAXIMUM", "before 0",
                                      "after derived", "deleted"}));

        // Held changes reach the database only when applied.
        QSqlQuery before = data.sectorQuery();
        QVERIFY(before.exec("SELECT COUNT(*) FROM LISTESECT"));
        QVERIFY(before.next());
        // Still four rows, because the write and the delete are only held in the model.
        QCOMPARE(before.value(0).toInt(), 4);
        QVERIFY(table->submitAll());
        QSqlQuery after = data.sectorQuery();
        QVERIFY(after.exec("SELECT MAXIMUM, ZONES FROM LISTESECT WHERE SECTEUR = 3"));
        QVERIFY(after.next());
        QCOMPARE(after.value(0).toInt(), 100);
        // The value set by the before-write hook was stored.
        QCOMPARE(after.value(1).toString().trimmed(), QString("derived"));

        table->detachBeforeWrite();
        table->detachAfterWrite();
        events.clear();
        QVERIFY(table->setData(table->index(0, maxColumn), 120));
        QVERIFY(table->writeRow(0, false));
        // After detaching, only the field-change hook remains and nothing checks the write.
        QCOMPARE(events, QStringList{"change MAXIMUM"});
    }
};

QTEST_GUILESS_MAIN(TestSectorDatabase)
#include "tst_sectordatabase.moc"
