// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/sectors/sectorrules.h"

#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/platform/userinteraction.h"
#include "core/sectors/sectorbook.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kSectorDatabaseError("Sect_Erreur");
constexpr TextKey kSectorHasDumpedZones("FParam_DelImp");
} // namespace Texts
} // namespace

namespace SectorRules {

namespace {

// Zero-pads to three digits, so 7 gives "007" and 42 gives "042"; a number over 999 keeps all its
// digits.
QString threeDigits(int n) {
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// A null value or one that is only spaces counts as missing, so a blank grid cell fails the same
// checks as an absent one.
bool isEmpty(const QVariant &value) {
    return value.isNull() || value.toString().trimmed().isEmpty();
}

// Binds the values positionally, in list order, to the placeholders. Either a failed prepare or a
// failed exec raises KorvelloError carrying the driver's text.
void exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values) {
    QSqlQuery query(db);
    bool ok = query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!ok || !query.exec())
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(query.lastError().text()));
}

} // namespace

// LISTESECT holds its edits until they are submitted, while DETSECT writes each field as it
// changes. The short-circuit means DETSECT is not selected when LISTESECT fails, and false is
// returned either way.
bool openTables(DataModule &data) {
    RuleTable *sectors = data.sectorTable();
    sectors->setTable(QStringLiteral("LISTESECT"));
    sectors->setEditStrategy(QSqlTableModel::OnManualSubmit);
    sectors->setSort(sectors->fieldIndex(QStringLiteral("SECTEUR")), Qt::AscendingOrder);
    RuleTable *zones = data.zoneTable();
    zones->setTable(QStringLiteral("DETSECT"));
    zones->setEditStrategy(QSqlTableModel::OnFieldChange);
    return sectors->select() && zones->select();
}

// The rule captures the data module by reference, so the module must outlive the sector table's
// rule; the message area is copied.
void attachBeforeWrite(DataModule &data, const MessageArea &area) {
    data.sectorTable()->attachBeforeWrite(
        [&data, area](int row, QSqlRecord &record, bool inserting) {
            return checkSector(data, row, record, inserting, area);
        });
}

void attachAfterWrite(DataModule &data) {
    data.sectorTable()->attachAfterWrite(
        [&data](const QSqlRecord &record) { afterSectorWritten(data, record); });
}

void attach(DataModule &data, const MessageArea &area) {
    attachBeforeWrite(data, area);
    attachAfterWrite(data);
    // The after-delete rule only raises the module's sectorDeleted flag.
    data.sectorTable()->attachAfterDelete([&data] { data.sectorDeleted = true; });
    data.sectorTable()->attachFieldChange([&data](int row, const QString &field) {
        if (field.compare(QLatin1String("MINIMUM"), Qt::CaseInsensitive) == 0 ||
            field.compare(QLatin1String("MAXIMUM"), Qt::CaseInsensitive) == 0)
            rangeChanged(data, row);
    });
}

// The checks run in this order, and the first failure decides the message and the column: sector
// outside 0..9, then empty sector, Min or Max (columns 0, 1, 2), then Max above 999, then Max
// below Min. Rejections return false, whether or not a reject callback is set.
bool checkSector(DataModule &data, int row, QSqlRecord &record, bool inserting,
                 const MessageArea &area) {
    auto reject = [&](const QString &message, int column) {
        if (area.reject)
            area.reject(message, column);
        return false;
    };
    const QVariant sector = record.value(QStringLiteral("SECTEUR"));
    const QVariant minimum = record.value(QStringLiteral("MINIMUM"));
    const QVariant maximum = record.value(QStringLiteral("MAXIMUM"));
    if (!isEmpty(sector) && (sector.toInt() < 0 || sector.toInt() > 9))
        return reject(QStringLiteral("* Sector must be between 0 and 9"), -1);
    if (isEmpty(sector))
        return reject(QStringLiteral("* Sector must not be empty"), 0);
    if (isEmpty(minimum))
        return reject(QStringLiteral("* Min must not be empty"), 1);
    if (isEmpty(maximum))
        return reject(QStringLiteral("* Max must not be empty"), 2);
    // The grid's Max is set back to 999, yet this write is still rejected, so the user must write
    // the row again.
    if (maximum.toInt() > 999) {
        RuleTable *table = data.sectorTable();
        table->setData(table->index(row, table->fieldIndex(QStringLiteral("MAXIMUM"))), 999);
        return reject(QStringLiteral("* Max must be between 1 and 999"), 2);
    }
    // With Min 1 and Max 250, n is 250; with Min 10 and Max 5, n is -4 and the row is rejected.
    const int n = maximum.toInt() - minimum.toInt() + 1;
    const QString zone = record.value(QStringLiteral("ZONE")).toString().trimmed();
    // An empty range would make the progress a division by zero, for a new sector too.
    if (n <= 0)
        return reject(QStringLiteral("* Max must not be below Min"), 2);
    // Hides any earlier rejection message once every check has passed.
    if (area.hide)
        area.hide();
    // The range text as the row is written: the sector may have been typed after the numbers.
    const QString s = QString::number(sector.toInt());
    // With sector 3, Min 1 and Max 250, this gives "3001 --> 3250".
    record.setValue(QStringLiteral("ZONES"), s + threeDigits(minimum.toInt()) +
                                                 QStringLiteral(" --> ") + s +
                                                 threeDigits(maximum.toInt()));

    // A new sector starts with nothing dumped, as "0/n", with zero volumes and a fixed zero
    // percentage.
    if (inserting) {
        record.setValue(QStringLiteral("ZONE"), QStringLiteral("0/%1").arg(n));
        record.setValue(QStringLiteral("VOLUMES"), 0);
        record.setValue(QStringLiteral("POURCENTAGE"), QStringLiteral("0,00%"));
        return true;
    }
    // The dumped count before the slash is kept while the range is replaced: "12/250" with the
    // range grown to 300 becomes "12/300", and the percentage becomes "4%". Since n is above zero
    // here, percentText cannot raise.
    const int dumped = zone.isEmpty() ? 0 : zone.section(QLatin1Char('/'), 0, 0).toInt();
    record.setValue(QStringLiteral("ZONE"), QStringLiteral("%1/%2").arg(dumped).arg(n));
    record.setValue(QStringLiteral("POURCENTAGE"), SectorBook::percentText(dumped, n));
    return true;
}

// Each statement here runs on its own, with no transaction. Untouched zones are dropped first;
// then a DETSECT row is added for each zone code of the range that no row holds. The existence
// check looks at ZONE alone, whatever the row's sector.
void afterSectorWritten(DataModule &data, const QSqlRecord &record) {
    const QSqlDatabase db = data.sectorDatabase();
    const int sector = record.value(QStringLiteral("SECTEUR")).toInt();
    // Zones never dumped go; dumped zones and zones declared empty stay.
    exec(db,
         QStringLiteral("DELETE FROM DETSECT WHERE SECTEUR = ? AND ETAT = 'A' AND "
                        "(NB_FICHIER = 0 OR QUANTITE IS NULL)"),
         {sector});
    // Zone numbers outside 0..999 can form no zone code.
    const int first = qMax(0, record.value(QStringLiteral("MINIMUM")).toInt());
    // A Min of -3 starts at 0 and a Max of 1200 stops at 999, so sector 3 with range 5..7 yields
    // 3005, 3006 and 3007, with COMPTEUR 5, 6 and 7.
    const int last = qMin(999, record.value(QStringLiteral("MAXIMUM")).toInt());
    for (int i = first; i <= last; ++i) {
        const QString zone = QString::number(sector) + threeDigits(i);
        QSqlQuery exists(db);
        exists.prepare(QStringLiteral("SELECT 1 FROM DETSECT WHERE ZONE = ?"));
        exists.addBindValue(zone);
        if (!exists.exec())
            throw KorvelloError(
                Translation::message(Texts::kSectorDatabaseError).arg(exists.lastError().text()));
        if (!exists.next())
            exec(db,
                 QStringLiteral(
                     "INSERT INTO DETSECT (ZONE, SECTEUR, COMPTEUR, ETAT, QUANTITE, NB_FICHIER) "
                     "VALUES (?, ?, ?, 'A', 0, 0)"),
                 {zone, sector, i});
    }
    // Reloads the zone model, because the rows were changed by SQL directly rather than through
    // the model.
    data.zoneTable()->select();
}

// Refreshes the ZONES text while Min or Max is edited, and does nothing until both are filled.
// With no sector, the text has no leading digit: Min 1 and Max 20 give "001 --> 020".
void rangeChanged(DataModule &data, int row) {
    RuleTable *table = data.sectorTable();
    const QSqlRecord record = table->record(row);
    const QVariant minimum = record.value(QStringLiteral("MINIMUM"));
    const QVariant maximum = record.value(QStringLiteral("MAXIMUM"));
    if (isEmpty(minimum) || isEmpty(maximum))
        return;
    const QVariant sectorValue = record.value(QStringLiteral("SECTEUR"));
    const QString sector = isEmpty(sectorValue) ? QString() : QString::number(sectorValue.toInt());
    const QString text = sector + threeDigits(minimum.toInt()) + QStringLiteral(" --> ") + sector +
                         threeDigits(maximum.toInt());
    table->setData(table->index(row, table->fieldIndex(QStringLiteral("ZONES"))), text);
}

bool deleteSector(DataModule &data, int row, const AppContext &context, UserInteraction &ui) {
    RuleTable *table = data.sectorTable();
    const QSqlRecord record = table->record(row);
    const QString zone = record.value(QStringLiteral("ZONE")).toString().trimmed();
    // An empty ZONE, or one that starts with a non-digit, raises an error that quotes its first
    // character.
    if (zone.isEmpty() || !zone.at(0).isDigit())
        throw KorvelloError(QStringLiteral("'%1' is not a valid integer value").arg(zone.left(1)));
    // Only the first digit of the count before the slash is read. A count of one or more never
    // begins with 0, so "0/250" allows the deletion while "12/250" only shows the notice and
    // returns false.
    if (zone.at(0).digitValue() != 0) {
        ui.notice(context.tr(Texts::kSectorHasDumpedZones));
        return false;
    }
    // The sector's zones are deleted in the database before the row itself is deleted.
    exec(data.sectorDatabase(), QStringLiteral("DELETE FROM DETSECT WHERE SECTEUR = ?"),
         {record.value(QStringLiteral("SECTEUR")).toInt()});
    return table->deleteRow(row);
}

} // namespace SectorRules
