// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/sectors/sectorbook.h"

#include "core/data/datamodule.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/sectors/progress.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kSectorDatabaseError("Sect_Erreur");
// Raised by percentText when a sector's range holds no zone, leaving nothing to divide by.
constexpr TextKey kEmptyZoneRange("Sect_PlageVide");
constexpr TextKey kSectorDatabaseNotOpen("Sect_NonOuverte");
} // namespace Texts
} // namespace

namespace SectorBook {

namespace {

// The statements of the bookkeeping, each prepared once and run again with new values for
// every zone of a dump.
class Statements {
public:
    // Holds the connection handle and a cache of prepared queries keyed by their exact SQL text.
    explicit Statements(const QSqlDatabase &db) : m_db(db) {}

    // A text seen for the first time is prepared as forward-only and cached. Later calls reuse it:
    // finish() drops the previous result set before rebinding by position. The returned query is
    // the cached one, so a caller must read its rows before the same SQL text runs again.
    QSqlQuery &run(const QString &sql, const QVariantList &values = {}) {
        auto it = m_prepared.find(sql);
        if (it == m_prepared.end()) {
            QSqlQuery query(m_db);
            query.setForwardOnly(true);
            if (!query.prepare(sql))
                fail(query);
            it = m_prepared.insert(sql, query);
        }
        QSqlQuery &query = it.value();
        query.finish();
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec())
            fail(query);
        return query;
    }

private:
    // Declared noreturn so that run() has no path past a failed prepare or exec.
    [[noreturn]] static void fail(const QSqlQuery &query) {
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(query.lastError().text()));
    }

    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_prepared;
};

// Pads to at least three digits without cutting: 7 gives "007", 1234 stays "1234".
QString threeDigits(int number) {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// The range text of a sector: "7001 --> 7801".
QString rangeText(int sector, int minimum, int maximum) {
    const QString s = QString::number(sector);
    return s + threeDigits(minimum) + QStringLiteral(" --> ") + s + threeDigits(maximum);
}

// The sector rows a dump touches, kept in memory for the length of its transaction: each
// zone's changes are worked out on them in order, as if each were stored at once, and every
// row is written once. Only the last zone's progress text of a sector would survive anyway.
class Book {
public:
    // Loads every LISTESECT and DETSECT row once, at the start of the transaction. It also counts,
    // per sector, the zones holding files, so that record() never has to query the database to
    // recompute progress.
    explicit Book(Statements &sql) : m_sql(sql) {
        QSqlQuery &sectors =
            m_sql.run(QStringLiteral("SELECT SECTEUR, MINIMUM, MAXIMUM, VOLUMES FROM LISTESECT"));
        while (sectors.next()) {
            Sector row;
            row.minimum = sectors.value(1).toInt();
            row.maximum = sectors.value(2).toInt();
            row.volumes = sectors.value(3).toLongLong();
            m_sectors.insert(sectors.value(0).toInt(), row);
        }
        sectors.finish();
        QSqlQuery &details =
            m_sql.run(QStringLiteral("SELECT ZONE, SECTEUR, QUANTITE, NB_FICHIER FROM DETSECT"));
        while (details.next()) {
            // CHAR(4): a shorter zone comes back padded, and compares so in SQL.
            const QString zone = details.value(0).toString().trimmed();
            // The fields follow Detail's order: sector, quantity, files, and whether NB_FICHIER
            // was NULL. A NULL reads as 0 files and is flagged, so counted() treats it as SQL
            // does.
            const Detail detail{details.value(1).toInt(), details.value(2).toLongLong(),
                                details.value(3).toInt(), details.value(3).isNull()};
            m_details.insert(zone, detail);
            if (detail.counted())
                ++m_counted[detail.sector];
        }
        details.finish();
    }

    // The zone code is split by position. For "3017", the sector is 3, the number is 17 (three
    // digits after the sector) and the counter is 17 (everything after the sector digit).
    void record(const QString &zone, qint64 quantity) {
        const int sector = zone.left(1).toInt();
        const int number = zone.mid(1, 3).toInt();
        const int counter = zone.mid(1).toInt();
        auto found = m_sectors.find(sector);
        if (found == m_sectors.end()) {
            create(zone, sector, number, counter, quantity);
            return;
        }
        Sector &row = found.value();
        const int oldMaximum = row.maximum;
        const int minimumBefore = row.minimum;
        // The range only widens: upward when a higher number comes, and down to 0 only for zone 0.
        // Example: range 1..800 and zone "7801" give maximum 801 and the text "7001 --> 7801".
        const bool grown = number > row.maximum;
        if (grown)
            row.maximum = number;
        if (number == 0)
            row.minimum = 0;
        // The range text follows the numbers it shows.
        if (row.maximum != oldMaximum || row.minimum != minimumBefore) {
            row.zones = rangeText(sector, row.minimum, row.maximum);
            row.rangeChanged = true;
        }
        // Computed after any widening, so the progress below uses the new range.
        const int range = row.maximum - row.minimum + 1;
        row.volumes += quantity;
        auto detail = m_details.find(zone);
        // A known zone adds its quantity and one file. It moves into the sector's count only when
        // it held no file before, so a second dump of the same zone does not count it twice.
        if (detail != m_details.end()) {
            Detail &d = detail.value();
            const bool wasCounted = d.counted();
            d.quantity += quantity;
            d.files += 1; // an empty NB_FICHIER counts as 0
            d.filesNull = false;
            if (!wasCounted && d.counted())
                ++m_counted[d.sector];
            m_sql.run(QStringLiteral("UPDATE DETSECT SET COMPTEUR = ?, QUANTITE = ?, "
                                     "NB_FICHIER = ? WHERE ZONE = ?"),
                      {counter, d.quantity, d.files, zone});
        } else {
            insertDetail(zone, sector, counter, quantity, 1);
            if (grown)
                insertGaps(sector, oldMaximum + 1, number - 1);
        }
        // Worked out again after every zone. For example, 12 counted in a range of 801 gives
        // "12/801" and "1,5%", and only the last value per sector is written by store().
        const int counted = m_counted.value(sector);
        row.progress = QStringLiteral("%1/%2").arg(counted).arg(range);
        row.percent = percentText(counted, range);
        row.changed = true;
    }

    // Every sector row changed or created, once.
    void store() {
        // The map is walked in sector order. A created row is inserted with the default name
        // "Secteur<n>". A changed row is updated, with its range text only when the bounds moved.
        // An untouched row is not written.
        for (auto it = m_sectors.cbegin(); it != m_sectors.cend(); ++it) {
            const Sector &row = it.value();
            if (row.created)
                m_sql.run(QStringLiteral("INSERT INTO LISTESECT (SECTEUR, MINIMUM, MAXIMUM, NOM, "
                                         "ZONE, POURCENTAGE, VOLUMES, ZONES) VALUES (?, ?, ?, ?, "
                                         "?, ?, ?, ?)"),
                          {it.key(), row.minimum, row.maximum,
                           QStringLiteral("Secteur") + QString::number(it.key()), row.progress,
                           row.percent, row.volumes, row.zones});
            else if (row.changed && row.rangeChanged)
                m_sql.run(QStringLiteral("UPDATE LISTESECT SET MINIMUM = ?, MAXIMUM = ?, "
                                         "VOLUMES = ?, ZONE = ?, POURCENTAGE = ?, ZONES = ? "
                                         "WHERE SECTEUR = ?"),
                          {row.minimum, row.maximum, row.volumes, row.progress, row.percent,
                           row.zones, it.key()});
            else if (row.changed)
                m_sql.run(
                    QStringLiteral("UPDATE LISTESECT SET MINIMUM = ?, MAXIMUM = ?, "
                                   "VOLUMES = ?, ZONE = ?, POURCENTAGE = ? WHERE SECTEUR = ?"),
                    {row.minimum, row.maximum, row.volumes, row.progress, row.percent, it.key()});
        }
    }

private:
    struct Sector {
        int minimum = 0;
        int maximum = 0;
        qint64 volumes = 0;
        QString progress; // "counted/range"
        QString percent;
        QString zones; // the range text of a sector the dump creates or widens
        // Set by record() on every zone of an existing sector; created rows rely on created
        // instead.
        bool changed = false;
        bool rangeChanged = false; // minimum or maximum moved: the range text too
        bool created = false;
    };
    struct Detail {
        int sector = 0;
        qint64 quantity = 0;
        int files = 0;
        bool filesNull = false;
        // As "NB_FICHIER <> 0" counts it: an empty value is not counted.
        bool counted() const { return !filesNull && files != 0; }
    };

    // For zone "9005": minimum 1, maximum 5, "1/5", "20%", "9001 --> 9005", and gap rows 9001 to
    // 9004. For zone "9000": minimum and maximum 0, "1/1", "100%", and no gap rows, since the loop
    // from 1 to -1 runs zero times.
    void create(const QString &zone, int sector, int number, int counter, qint64 quantity) {
        Sector row;
        row.minimum = number == 0 ? 0 : 1;
        row.maximum = number;
        row.volumes = quantity;
        row.progress = number == 0 ? QStringLiteral("1/1") : QStringLiteral("1/%1").arg(number);
        row.percent = percentText(1, row.maximum - row.minimum + 1);
        row.zones = rangeText(sector, row.minimum, row.maximum);
        row.created = true;
        m_sectors.insert(sector, row);
        insertDetail(zone, sector, counter, quantity, 1);
        insertGaps(sector, 1, number - 1);
    }

    // Every row written here starts in state "A". The in-memory copy replaces any earlier one
    // under that code, and the zone is counted only when files is non-zero, which leaves gap rows
    // (files 0) uncounted.
    void insertDetail(const QString &zone, int sector, int counter, qint64 quantity, int files) {
        m_sql.run(QStringLiteral("INSERT INTO DETSECT (ZONE, QUANTITE, SECTEUR, COMPTEUR, "
                                 "NB_FICHIER, ETAT) VALUES (?, ?, ?, ?, ?, 'A')"),
                  {zone, quantity, sector, counter, files});
        const Detail detail{sector, quantity, files, false};
        m_details.insert(zone, detail);
        if (detail.counted())
            ++m_counted[sector];
    }

    // Rows for the zones first..last of the sector that have none yet.
    void insertGaps(int sector, int first, int last) {
        for (int g = first; g <= last; ++g) {
            const QString zone = QString::number(sector) + threeDigits(g);
            if (!m_details.contains(zone))
                insertDetail(zone, sector, g, 0, 0);
        }
    }

    Statements &m_sql;
    QMap<int, Sector> m_sectors;
    QHash<QString, Detail> m_details;
    QHash<int, int> m_counted; // rows with files, by their SECTEUR
};

} // namespace

// Raises on an empty or negative range instead of dividing by it. 1 of 3 gives "33,33%" with the
// leading zero kept.
QString percentText(int counted, int range) {
    if (range <= 0)
        throw KorvelloError(Translation::message(Texts::kEmptyZoneRange));
    return Progress::decimalText(double(counted) / double(range) * 100.0, true) + QLatin1Char('%');
}

// A single zone goes through the same transaction and bookkeeping as a whole dump.
void recordZone(DataModule &data, const QString &zone, qint64 quantity) {
    recordZones(data, {{zone, quantity}});
}

namespace {
QSqlDatabase openSectorDatabase(DataModule &data) {
    QSqlDatabase db = data.sectorDatabase();
    if (!db.isOpen())
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseNotOpen).arg(data.sectorOpenError()));
    return db;
}

// The order matters: index 0 is the sector table and index 1 the zone table for undoPlan and
// applyUndo, and restore inserts in this order, sectors before zones.
const QStringList kTables{QStringLiteral("LISTESECT"), QStringLiteral("DETSECT")};

// The columns of each table, the only names a restored row may carry: they are written into
// the statement itself.
const QHash<QString, QStringList> kColumns{
    {QStringLiteral("LISTESECT"),
     {QStringLiteral("SECTEUR"), QStringLiteral("MINIMUM"), QStringLiteral("MAXIMUM"),
      QStringLiteral("NOM"), QStringLiteral("ZONE"), QStringLiteral("POURCENTAGE"),
      QStringLiteral("VOLUMES"), QStringLiteral("ZONES")}},
    {QStringLiteral("DETSECT"),
     {QStringLiteral("ZONE"), QStringLiteral("QUANTITE"), QStringLiteral("SECTEUR"),
      QStringLiteral("COMPTEUR"), QStringLiteral("NB_FICHIER"), QStringLiteral("ETAT")}}};
} // namespace

// Any exception from work rolls the transaction back and is thrown again unchanged. A failed begin
// or commit raises with the connection's error text.
void inTransaction(DataModule &data, const std::function<void()> &work) {
    QSqlDatabase db = openSectorDatabase(data);
    if (!db.transaction())
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(db.lastError().text()));
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(db.lastError().text()));
}

// The whole list is one transaction. Book reads both tables once, each zone is recorded in list
// order (a zone listed twice adds twice), and the sector rows are written at the end. One failing
// statement undoes every row.
void recordZones(DataModule &data, const QList<std::pair<QString, qint64>> &zones) {
    QSqlDatabase db = openSectorDatabase(data);
    inTransaction(data, [&] {
        Statements sql(db);
        Book book(sql);
        for (const auto &[zone, quantity] : zones)
            book.record(zone, quantity);
        book.store();
    });
}

namespace {

// Every row of a table, each as an object of its columns.
QJsonArray readRows(const QSqlDatabase &db, const QString &table) {
    // Column names are those the driver reports for SELECT *, and each value goes through
    // QJsonValue::fromVariant.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM ") + table))
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(query.lastError().text()));
    QJsonArray rows;
    while (query.next()) {
        QJsonObject row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), QJsonValue::fromVariant(query.value(i)));
        rows.append(row);
    }
    return rows;
}

} // namespace

// Returns an object with one array of row objects per table, in the shape that restore and
// snapshotProblem take.
QJsonObject snapshot(DataModule &data) {
    QSqlDatabase db = openSectorDatabase(data);
    QJsonObject tables;
    for (const QString &table : kTables)
        tables.insert(table, readRows(db, table));
    return tables;
}

// Returns the first name at fault, or an empty text. A faulty name is an unknown table, a table
// that is not an array, a row that is not an object, or a column outside kColumns or holding other
// than a string, number or null. For example, {"DETSECT":[{"FOO":1}]} gives "DETSECT.FOO". A
// missing table is not a fault.
QString snapshotProblem(const QJsonObject &tables) {
    for (auto table = tables.begin(); table != tables.end(); ++table) {
        if (!kTables.contains(table.key()))
            return table.key();
        if (!table.value().isArray())
            return table.key();
        for (const QJsonValue &value : table.value().toArray()) {
            if (!value.isObject())
                return table.key();
            const QJsonObject row = value.toObject();
            for (auto it = row.begin(); it != row.end(); ++it) {
                const QString column = table.key() + QLatin1Char('.') + it.key();
                if (!kColumns.value(table.key()).contains(it.key()))
                    return column;
                if (!it.value().isString() && !it.value().isDouble() && !it.value().isNull())
                    return column;
            }
        }
    }
    return QString();
}

// Validation comes first because table and column names go into the SQL text itself. Then both
// tables are emptied and refilled from the object. A table absent from the object ends empty, and
// each distinct column set is prepared once.
void restore(DataModule &data, const QJsonObject &tables) {
    const QString problem = snapshotProblem(tables);
    if (!problem.isEmpty())
        throw KorvelloError(Translation::message(Texts::kSectorDatabaseError).arg(problem));
    QSqlDatabase db = openSectorDatabase(data);
    inTransaction(data, [&] {
        Statements sql(db);
        // Zones first: they belong to the sectors.
        sql.run(QStringLiteral("DELETE FROM DETSECT"));
        sql.run(QStringLiteral("DELETE FROM LISTESECT"));
        for (const QString &table : kTables) {
            for (const QJsonValue &value : tables.value(table).toArray()) {
                const QJsonObject row = value.toObject();
                QStringList marks;
                QVariantList values;
                // Placeholders and values are built in the same key order as row.keys(), which
                // names the columns, so each value lands in its own column.
                for (auto it = row.begin(); it != row.end(); ++it) {
                    marks << QStringLiteral("?");
                    values << (it.value().isNull() ? QVariant() : it.value().toVariant());
                }
                sql.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, row.keys().join(QLatin1Char(',')),
                                 marks.join(QLatin1Char(','))),
                        values);
            }
        }
    });
}

namespace {

// The keys of each change in an undo plan: the row as it stands, and the row it becomes (null: the
// row is deleted).
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");

// The key of a row of each table.
QString keyColumn(const QString &table) {
    return table == QLatin1String("LISTESECT") ? QStringLiteral("SECTEUR") : QStringLiteral("ZONE");
}
// A text key is trimmed of padding, and a number is written as an integer, so SECTEUR 7 gives "7".
// This matches the first character of a zone code that undoPlan uses as a sector key.
QString keyOf(const QString &table, const QJsonObject &row) {
    const QJsonValue key = row.value(keyColumn(table));
    return key.isString() ? key.toString().trimmed() : QString::number(key.toInteger());
}

// A later row with the same key replaces an earlier one.
QMap<QString, QJsonObject> byKey(const QString &table, const QJsonArray &rows) {
    QMap<QString, QJsonObject> keyed;
    for (const QJsonValue &row : rows)
        keyed.insert(keyOf(table, row.toObject()), row.toObject());
    return keyed;
}

// A missing, null or text value reads as 0. Fractions are cut toward zero.
qint64 numberIn(const QJsonObject &row, const QString &column) {
    return qint64(row.value(column).toDouble());
}

// Mirrors Detail::counted: NULL or 0 files means the zone is not counted.
bool isCounted(const QJsonObject &zone) {
    return !zone.value(QStringLiteral("NB_FICHIER")).isNull() &&
           numberIn(zone, QStringLiteral("NB_FICHIER")) != 0;
}

// A number the dump added to, less what it added; empty again where it was empty before the
// dump. A value smaller than what the dump added is not the dump's: it stays.
void takeOff(QJsonObject &row, const QString &column, qint64 added, const QJsonObject &before) {
    // Now 50 with 20 added gives 30. Now 10 with 20 added is left at 10. Now 20 with 20 added
    // gives NULL when the row existed before with NULL there, and 0 when the row did not exist
    // before.
    const qint64 now = numberIn(row, column);
    if (added == 0 || now < added)
        return;
    const qint64 value = now - added;
    if (value == 0 && !before.isEmpty() && before.value(column).isNull())
        row.insert(column, QJsonValue());
    else
        row.insert(column, double(value));
}

// The zone number of a zone code (a sector digit, then three digits).
int zoneNumber(const QString &zone) {
    // "7801" gives 801.
    return zone.mid(1, 3).toInt();
}

} // namespace

// Works out, from the tables as they stand, the snapshot taken before a dump and that dump's
// zones, the rows to change so that the dump's additions are taken off and later work is kept. It
// reads the database without writing. The result holds, per table, a list of from/to pairs.
QJsonObject undoPlan(DataModule &data, const QJsonObject &before,
                     const QList<std::pair<QString, qint64>> &zones) {
    QSqlDatabase db = openSectorDatabase(data);
    const QString sectorTable = kTables.at(0);
    const QString zoneTable = kTables.at(1);
    const QMap<QString, QJsonObject> sectorsNow = byKey(sectorTable, readRows(db, sectorTable));
    const QMap<QString, QJsonObject> zonesNow = byKey(zoneTable, readRows(db, zoneTable));
    const QMap<QString, QJsonObject> sectorsBefore =
        byKey(sectorTable, before.value(sectorTable).toArray());
    const QMap<QString, QJsonObject> zonesBefore = byKey(zoneTable, before.value(zoneTable).toArray());

    // What the dump added, zone by zone and sector by sector.
    QMap<QString, qint64> quantities;
    QMap<QString, int> files;
    QMap<QString, qint64> volumes;
    QMap<QString, QList<int>> numbers;
    // Sector keys are the first character of each code, the same text keyOf gives a LISTESECT row.
    // Every sector in volumes also gets at least one number.
    for (const auto &[zone, quantity] : zones) {
        const QString sector = zone.left(1);
        quantities[zone] += quantity;
        files[zone] += 1;
        volumes[sector] += quantity;
        numbers[sector] << zoneNumber(zone);
    }

    // The zone rows: what the dump added taken off, its zone number put back.
    QMap<QString, QJsonObject> zonesAfter = zonesNow;
    for (auto it = quantities.cbegin(); it != quantities.cend(); ++it) {
        auto row = zonesAfter.find(it.key());
        if (row == zonesAfter.end())
            continue; // gone since (a campaign reset): nothing of the dump's is left
        const QJsonObject old = zonesBefore.value(it.key());
        takeOff(*row, QStringLiteral("QUANTITE"), it.value(), old);
        takeOff(*row, QStringLiteral("NB_FICHIER"), files.value(it.key()), old);
        // COMPTEUR goes back only when the zone existed before and still holds the value this dump
        // wrote, the digits after the sector ("7012" gives 12).
        if (!old.isEmpty() &&
            numberIn(*row, QStringLiteral("COMPTEUR")) == it.key().mid(1).toInt())
            row->insert(QStringLiteral("COMPTEUR"), old.value(QStringLiteral("COMPTEUR")));
    }
    // The numbers of the zones of a sector still counted once the dump is taken off.
    const auto countedNumbers = [&](const QString &sector) {
        QList<int> counted;
        for (auto it = zonesAfter.cbegin(); it != zonesAfter.cend(); ++it)
            if (QString::number(numberIn(*it, QStringLiteral("SECTEUR"))) == sector &&
                isCounted(*it))
                counted << zoneNumber(it.key());
        return counted;
    };

    // The sector rows: the volume taken off, the range put back where it is still the one
    // the dump made, the progress worked out again; a sector the dump created and nobody
    // took up since goes.
    QMap<QString, std::optional<QJsonObject>> sectorsAfter;
    for (auto it = volumes.cbegin(); it != volumes.cend(); ++it) {
        const QString &sector = it.key();
        if (!sectorsNow.contains(sector))
            continue;
        QJsonObject row = sectorsNow.value(sector);
        const QJsonObject old = sectorsBefore.value(sector);
        takeOff(row, QStringLiteral("VOLUMES"), it.value(), old);
        const QList<int> dumped = numbers.value(sector);
        const QList<int> counted = countedNumbers(sector);
        // numbers holds at least one entry for every sector in volumes, so max_element has a value
        // to read.
        const int top = *std::max_element(dumped.cbegin(), dumped.cend());
        const bool zoneZero = dumped.contains(0);
        const int minimum = int(numberIn(row, QStringLiteral("MINIMUM")));
        const int maximum = int(numberIn(row, QStringLiteral("MAXIMUM")));
        // A sector absent before the dump is deleted when no zone of it is still counted and its
        // bounds and name are still those create() gives. Zone "9005" gives 1, 5 and "Secteur9".
        if (old.isEmpty()) {
            if (counted.isEmpty() && minimum == (zoneZero ? 0 : 1) && maximum == top &&
                row.value(QStringLiteral("NOM")).toString().trimmed() ==
                    QStringLiteral("Secteur") + sector) {
                sectorsAfter.insert(sector, std::nullopt);
                continue;
            }
        } else {
            const int oldMinimum = int(numberIn(old, QStringLiteral("MINIMUM")));
            const int oldMaximum = int(numberIn(old, QStringLiteral("MAXIMUM")));
            // A maximum widened by this dump and still equal to its top zone goes back down, but
            // not below any zone still counted. With an old maximum of 800, a dumped zone 805 and
            // zone 803 counted since, it becomes 803.
            if (top > oldMaximum && maximum == top) {
                int kept = oldMaximum;
                for (const int number : counted)
                    kept = std::max(kept, number);
                row.insert(QStringLiteral("MAXIMUM"), kept);
            }
            // A minimum this dump lowered to 0 goes back when zone 0 is no longer counted.
            if (zoneZero && oldMinimum != 0 && minimum == 0 && !counted.contains(0))
                row.insert(QStringLiteral("MINIMUM"), old.value(QStringLiteral("MINIMUM")));
        }
        const int range = int(numberIn(row, QStringLiteral("MAXIMUM")) -
                              numberIn(row, QStringLiteral("MINIMUM")) + 1);
        // percentText raises on a range of 0 or less, so such a row keeps its progress texts as
        // they stand.
        if (range > 0) {
            row.insert(QStringLiteral("ZONE"), QStringLiteral("%1/%2").arg(counted.size()).arg(range));
            row.insert(QStringLiteral("POURCENTAGE"), percentText(int(counted.size()), range));
        }
        sectorsAfter.insert(sector, row);
    }

    // Zone rows the dump created that nothing holds any more: no count, an ordinary zone,
    // outside the range of their sector as it will stand (or their sector gone).
    for (auto it = zonesAfter.begin(); it != zonesAfter.end();) {
        const QString sector = it.key().left(1);
        const QJsonObject &row = *it;
        bool drop = false;
        // A zone row is dropped only when it is absent from the snapshot, belongs to a sector this
        // dump touched, holds no file and no quantity, and is still in state "A". Gap rows 801 to
        // 804 and zone 805 itself are dropped when the maximum returns to 800.
        if (!zonesBefore.contains(it.key()) && volumes.contains(sector) && !isCounted(row) &&
            numberIn(row, QStringLiteral("QUANTITE")) == 0 &&
            row.value(QStringLiteral("ETAT")).toString().trimmed() == QLatin1String("A")) {
            // A sector the dump did not touch falls back to its current row. A missing one reads
            // as an empty object, and that also drops the zone.
            const std::optional<QJsonObject> owner =
                sectorsAfter.contains(sector)
                    ? sectorsAfter.value(sector)
                    : std::optional<QJsonObject>(sectorsNow.value(sector));
            const int number = zoneNumber(it.key());
            drop = !owner || owner->isEmpty() ||
                   number < numberIn(*owner, QStringLiteral("MINIMUM")) ||
                   number > numberIn(*owner, QStringLiteral("MAXIMUM"));
        }
        // erase returns the next element, so the loop never steps past a removed one.
        it = drop ? zonesAfter.erase(it) : std::next(it);
    }

    // The plan: every row whose value changes.
    QJsonArray sectorChanges;
    // Every sector key here exists in sectorsNow, since missing ones were skipped. A deleted
    // sector gives a null "to", and an unchanged row gives no entry.
    for (auto it = sectorsAfter.cbegin(); it != sectorsAfter.cend(); ++it) {
        const QJsonObject &now = sectorsNow[it.key()];
        if (!it.value())
            sectorChanges.append(QJsonObject{{kFrom, now}, {kTo, QJsonValue()}});
        else if (*it.value() != now)
            sectorChanges.append(QJsonObject{{kFrom, now}, {kTo, *it.value()}});
    }
    QJsonArray zoneChanges;
    // zonesAfter began as a copy of zonesNow, so every row it lacks is one to delete.
    for (auto it = zonesNow.cbegin(); it != zonesNow.cend(); ++it) {
        const auto after = zonesAfter.constFind(it.key());
        if (after == zonesAfter.cend())
            zoneChanges.append(QJsonObject{{kFrom, *it}, {kTo, QJsonValue()}});
        else if (*after != *it)
            zoneChanges.append(QJsonObject{{kFrom, *it}, {kTo, *after}});
    }
    return QJsonObject{{sectorTable, sectorChanges}, {zoneTable, zoneChanges}};
}

// Checks the plan's shape, then gathers every from row and every non-null to row into a
// snapshot-shaped object, so that snapshotProblem checks table names, column names and value
// kinds. A change that is not an object reads as empty and is reported under its table.
QString undoPlanProblem(const QJsonObject &plan) {
    QJsonObject rows;
    for (auto table = plan.begin(); table != plan.end(); ++table) {
        if (!table.value().isArray())
            return table.key();
        QJsonArray all;
        for (const QJsonValue &change : table.value().toArray()) {
            const QJsonObject pair = change.toObject();
            if (!pair.value(kFrom).isObject() || !(pair.value(kTo).isObject() || pair.value(kTo).isNull()))
                return table.key();
            all.append(pair.value(kFrom));
            if (pair.value(kTo).isObject())
                all.append(pair.value(kTo));
        }
        rows.insert(table.key(), all);
    }
    return snapshotProblem(rows);
}

// Zones are handled before sectors, inside one transaction. Each row is read again by the key in
// its "from" and changed only when it equals "from" exactly. Applying the same plan twice, or
// after the row changed since, leaves that row as it stands.
void applyUndo(DataModule &data, const QJsonObject &plan) {
    const QString problem = undoPlanProblem(plan);
    if (!problem.isEmpty())
        throw KorvelloError(Translation::message(Texts::kSectorDatabaseError).arg(problem));
    QSqlDatabase db = openSectorDatabase(data);
    inTransaction(data, [&] {
        Statements sql(db);
        // Zones first: they belong to the sectors.
        for (const QString &table : {kTables.at(1), kTables.at(0)}) {
            const QString key = keyColumn(table);
            for (const QJsonValue &value : plan.value(table).toArray()) {
                const QJsonObject from = value.toObject().value(kFrom).toObject();
                const QJsonValue to = value.toObject().value(kTo);
                const QVariant keyValue = from.value(key).toVariant();
                QSqlQuery &current = sql.run(
                    QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, key), {keyValue});
                QJsonObject standing;
                // A row that no longer exists leaves standing empty, so it never equals a
                // non-empty "from" and the change is skipped.
                if (current.next()) {
                    const QSqlRecord record = current.record();
                    for (int i = 0; i < record.count(); ++i)
                        standing.insert(record.fieldName(i),
                                        QJsonValue::fromVariant(current.value(i)));
                }
                // The cached SELECT is released before this row's DELETE or UPDATE runs.
                current.finish();
                if (standing != from)
                    continue; // changed since, or carried out already
                if (to.isNull()) {
                    sql.run(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, key),
                            {keyValue});
                    continue;
                }
                // Every column of "to" is written, and the key, bound last, comes from "from".
                QStringList sets;
                QVariantList values;
                const QJsonObject row = to.toObject();
                for (auto it = row.begin(); it != row.end(); ++it) {
                    sets << it.key() + QStringLiteral(" = ?");
                    values << (it.value().isNull() ? QVariant() : it.value().toVariant());
                }
                values << keyValue;
                sql.run(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(table, sets.join(QLatin1Char(',')), key),
                        values);
            }
        }
    });
}

// Applies a plan to a snapshot in memory, with the same rule that a row must equal "from". It
// returns the snapshot as the undo would leave it, with each table's rows in key order and any
// other keys of the snapshot kept as they were.
QJsonObject withUndo(const QJsonObject &snapshot, const QJsonObject &plan) {
    QJsonObject result = snapshot;
    for (const QString &table : kTables) {
        QMap<QString, QJsonObject> rows = byKey(table, snapshot.value(table).toArray());
        for (const QJsonValue &value : plan.value(table).toArray()) {
            const QJsonObject from = value.toObject().value(kFrom).toObject();
            const QJsonValue to = value.toObject().value(kTo);
            const QString key = keyOf(table, from);
            if (rows.value(key) != from)
                continue;
            if (to.isNull())
                rows.remove(key);
            else
                rows.insert(key, to.toObject());
        }
        QJsonArray array;
        for (const QJsonObject &row : std::as_const(rows))
            array.append(row);
        result.insert(table, array);
    }
    return result;
}

} // namespace SectorBook
