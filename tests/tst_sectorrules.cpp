// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/translation.h"
#include "core/sectors/sectordatabase.h"
#include "core/sectors/sectorrules.h"
#include "support/scriptedinteraction.h"
#include "support/sectorrows.h"

#include <QDir>
#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A workstation's sector database, a campaign under way, with the rules attached, as the
// settings window has it.
struct Sectors {
    // Declared before context, so it is built first: members initialise in declaration order and
    // context reads dir.path().
    QTemporaryDir dir;
    AppContext context{dir.path()};
    DataModule data;
    // Each text the rules report through the area's first callback; rejections expects exactly one
    // per refused write.
    QStringList messages;
    int hidden = 0;
    // Last column handed with a message. It starts at -2 so that "never told" differs from -1,
    // which the out-of-range sector rows expect.
    int column = -2;
    // First callback records the message and its column. The second only bumps hidden;
    // newSectorTypedInOrder expects one such call by the time submitAll has returned.
    SectorRules::MessageArea area{[this](const QString &m, int c) {
                                      messages << m;
                                      column = c;
                                  },
                                  [this] { ++hidden; }};
    // Null until the constructor has attached the rules. It is then the data module's sector
    // table, the model every helper below reads and writes.
    RuleTable *table = nullptr;

    // Order matters: the database is opened, then recordCampaignUnderWay fills it (the tests rely
    // on sectors 3, 5 and 7 being present), then the tables are opened, and only then are the
    // rules attached. Failing to open the tables aborts the whole run.
    Sectors() {
        SectorDatabase::ensureOpen(data, context);
        recordCampaignUnderWay(data);
        if (!SectorRules::openTables(data))
            qFatal("cannot open the sector tables");
        SectorRules::attach(data, area);
        table = data.sectorTable();
    }
    // Linear scan on SECTEUR. It gives -1 when no row holds the sector, which deletingSectors
    // checks after the delete is submitted.
    int rowOf(int sector) const {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->record(row).value("SECTEUR").toInt() == sector)
                return row;
        return -1;
    }
    // Writes through the model, as the grid does, so the attached rules see the change.
    void set(int row, const char *field, const QVariant &value) {
        table->setData(table->index(row, table->fieldIndex(field)), value);
    }
    // Trims each of the eight fields and joins them with '|' in a fixed order. Trailing padding
    // therefore never enters comparisons such as "4|1|3|Rayon|0/3|0,00%|0|4001 --> 4003".
    QString rowText(int row) const {
        const QSqlRecord r = table->record(row);
        QStringList fields;
        for (const char *name :
             {"SECTEUR", "MINIMUM", "MAXIMUM", "NOM", "ZONE", "POURCENTAGE", "VOLUMES", "ZONES"})
            fields << r.value(name).toString().trimmed();
        return fields.join('|');
    }
    // The caller's condition is pasted straight into the statement. Rows come sorted by ZONE, so
    // the comparisons do not depend on the database's own order. Each row reads
    // ZONE|COMPTEUR|ETAT|QUANTITE|NB_FICHIER.
    QStringList zones(const QString &where) {
        QSqlQuery q = data.sectorQuery();
        q.exec("SELECT ZONE, COMPTEUR, ETAT, QUANTITE, NB_FICHIER FROM DETSECT WHERE " + where +
               " ORDER BY ZONE");
        QStringList rows;
        while (q.next())
            rows << QString("%1|%2|%3|%4|%5")
                        .arg(q.value(0).toString().trimmed(), q.value(1).toString(),
                             q.value(2).toString(), q.value(3).toString(), q.value(4).toString());
        return rows;
    }
    // Counts the DETSECT rows matching the condition by reusing zones.
    int count(const QString &where) { return int(zones(where).size()); }
};
} // namespace

class TestSectorRules : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_start;

private slots:
    // The French locale makes percentages print with a decimal comma ("0,00%"). The current folder
    // moves into a temporary one and is restored in cleanupTestCase.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        m_start = QDir::currentPath();
        QDir::setCurrent(m_work.path());
    }
    void cleanupTestCase() { QDir::setCurrent(m_start); }

    // Sector 4 with range 1..3 gives zones 4001, 4002 and 4003 (sector × 1000 + n). Their counters
    // run 1..3 and their state is A. They exist as soon as writeRow accepts the row, before
    // submitAll.
    void newSectorTypedInOrder() {
        Sectors s;
        const int row = s.table->rowCount();
        QVERIFY(s.table->insertRow(row));
        s.set(row, "SECTEUR", 4);
        s.set(row, "MINIMUM", 1);
        s.set(row, "MAXIMUM", 3);
        s.set(row, "NOM", "Rayon");
        QVERIFY(s.table->writeRow(row, true));
        QCOMPARE(s.rowText(row), QString("4|1|3|Rayon|0/3|0,00%|0|4001 --> 4003"));
        QCOMPARE(s.zones("SECTEUR = 4"),
                 (QStringList{"4001|1|A|0|0", "4002|2|A|0|0", "4003|3|A|0|0"}));
        QVERIFY(s.table->submitAll());
        QCOMPARE(s.hidden, 1);
    }

    void changingTheRangeOfATemplateSector() {
        Sectors s;
        QSqlQuery empty = s.data.sectorQuery();
        QVERIFY(empty.exec("UPDATE DETSECT SET ETAT = 'I', NB_FICHIER = 1 WHERE ZONE = '3150'"));
        const int row = s.rowOf(3);
        s.set(row, "MAXIMUM", 100);
        QCOMPARE(s.table->record(row).value("ZONES").toString().trimmed(),
                 QString("3001 --> 3100"));
        QVERIFY(s.table->writeRow(row, false));
        QCOMPARE(s.rowText(row), QString("3|1|100|Secteur3|1/100|1%|6|3001 --> 3100"));
        QCOMPARE(s.count("SECTEUR = 3"), 102); // 3001..3100, the dumped 3200, the empty 3150
        QCOMPARE(
            s.zones("ZONE IN ('3001', '3100', '3150', '3200')"),
            (QStringList{"3001|1|A|0|0", "3100|100|A|0|0", "3150|200|I|0|1", "3200|200|A|6|1"}));
        QCOMPARE(s.count("ZONE = '3101'"), 0);
    }

    // The column is where the message points: -1 for an out-of-range sector, 0..2 for the empty
    // SECTEUR, MINIMUM and MAXIMUM fields.
    void rejections_data() {
        QTest::addColumn<QVariant>("sector");
        QTest::addColumn<QVariant>("minimum");
        QTest::addColumn<QVariant>("maximum");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("column");
        QTest::newRow("sector 10") << QVariant(10) << QVariant(1) << QVariant(3)
                                   << "* Sector must be between 0 and 9" << -1;
        QTest::newRow("sector -1") << QVariant(-1) << QVariant(1) << QVariant(3)
                                   << "* Sector must be between 0 and 9" << -1;
        QTest::newRow("all empty")
            << QVariant() << QVariant() << QVariant() << "* Sector must not be empty" << 0;
        QTest::newRow("no minimum")
            << QVariant(4) << QVariant() << QVariant(3) << "* Min must not be empty" << 1;
        QTest::newRow("no maximum")
            << QVariant(4) << QVariant(1) << QVariant() << "* Max must not be empty" << 2;
        // A new sector without zones would make every later dump divide by zero.
        QTest::newRow("new, max below min")
            << QVariant(4) << QVariant(5) << QVariant(2) << "* Max must not be below Min" << 2;
    }
    // Only valid values are written, so an empty cell stays null. Each case must refuse the row
    // with one message and leave no zone for sector 4.
    void rejections() {
        QFETCH(QVariant, sector);
        QFETCH(QVariant, minimum);
        QFETCH(QVariant, maximum);
        QFETCH(QString, message);
        QFETCH(int, column);
        Sectors s;
        const int row = s.table->rowCount();
        QVERIFY(s.table->insertRow(row));
        for (const auto &[field, value] :
             {std::pair{"SECTEUR", sector}, std::pair{"MINIMUM", minimum},
              std::pair{"MAXIMUM", maximum}})
            if (value.isValid())
                s.set(row, field, value);
        QVERIFY(!s.table->writeRow(row, true));
        QCOMPARE(s.messages, QStringList{message});
        QCOMPARE(s.column, column);
        QCOMPARE(s.count("SECTEUR = 4"), 0);
    }

    // 1500 is refused, and the row's maximum is brought back to 999. A second write then passes
    // with zones 7001..7999.
    void maximumAbove999IsBroughtBack() {
        Sectors s;
        const int row = s.rowOf(7);
        s.set(row, "MAXIMUM", 1500);
        QVERIFY(!s.table->writeRow(row, false));
        QCOMPARE(s.messages, QStringList{"* Max must be between 1 and 999"});
        QCOMPARE(s.table->record(row).value("MAXIMUM").toInt(), 999);
        QVERIFY(s.table->writeRow(row, false));
        QCOMPARE(s.rowText(row), QString("7|1|999|Secteur7|2/999|0,2%|16|7001 --> 7999"));
    }

    // Maximum 0 with minimum 1 leaves no zone in the range, so the row is refused. Sector 5, with
    // range 0..0, has the single zone 5000 (5 × 1000 + 0) and still passes.
    void emptyRangeOfAnExistingRowIsRejected() {
        Sectors s;
        const int row = s.rowOf(3);
        s.set(row, "MAXIMUM", 0); // minimum 1: no zone in the range
        QVERIFY(!s.table->writeRow(row, false));
        QCOMPARE(s.messages, QStringList{"* Max must not be below Min"});
        // A template sector of one zone 0 keeps passing.
        const int five = s.rowOf(5);
        s.set(five, "NOM", "Caisse");
        QVERIFY(s.table->writeRow(five, false));
        QCOMPARE(s.rowText(five), QString("5|0|0|Caisse|1/1|100%|4|5000 --> 5000"));
    }

    // Sector 7 is refused with the FParam_DelImp notice, and its 801 zones stay. A freshly written
    // sector 4 can be deleted. sectorDeleted is cleared first so the flag is known to come from
    // this call. The zones go at once; the row goes only once the delete is submitted.
    void deletingSectors() {
        Sectors s;
        ScriptedInteraction ui;
        s.context.setLanguage("FR");
        QVERIFY(!SectorRules::deleteSector(s.data, s.rowOf(7), s.context, ui));
        QCOMPARE(ui.notices, QStringList{Translation::lookup("FParam_DelImp", "FR")});
        QCOMPARE(s.count("SECTEUR = 7"), 801);

        const int row = s.table->rowCount();
        s.table->insertRow(row);
        s.set(row, "SECTEUR", 4);
        s.set(row, "MINIMUM", 1);
        s.set(row, "MAXIMUM", 3);
        QVERIFY(s.table->writeRow(row, true));
        QVERIFY(s.table->submitAll());
        s.data.sectorDeleted = false;
        QVERIFY(SectorRules::deleteSector(s.data, s.rowOf(4), s.context, ui));
        QVERIFY(s.data.sectorDeleted);
        QCOMPARE(s.count("SECTEUR = 4"), 0);
        QVERIFY(s.table->submitAll());
        QCOMPARE(s.rowOf(4), -1);
    }
};

// GUI-less main: these rules run with no widget.
QTEST_GUILESS_MAIN(TestSectorRules)
#include "tst_sectorrules.moc"
