// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/sectors/progress.h"

#include "core/data/datamodule.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/sectors/sectorbook.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kSectorDatabaseNotOpen("Sect_NonOuverte");
constexpr TextKey kSectorDatabaseError("Sect_Erreur");
} // namespace Texts
} // namespace

namespace Progress {

namespace {

// Each call takes a new query from the data module, binds the values positionally in the order
// given and returns it before its first row, so the caller must call next(). A closed connection,
// a failed prepare and a failed exec all end in KorvelloError with the translated text.
QSqlQuery run(DataModule &data, const QString &sql, const QVariantList &values = {}) {
    // A query on a closed connection has no words of its own: the connection's are given.
    if (!data.sectorDatabase().isOpen())
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseNotOpen).arg(data.sectorOpenError()));
    QSqlQuery query = data.sectorQuery();
    bool ok = query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    // When prepare fails, the && skips exec, so one branch reports either failure with the query's
    // own error text.
    ok = ok && query.exec();
    if (!ok)
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(query.lastError().text()));
    return query;
}

// The integer before the first "/" of a progress text ("2/200" gives 2).
int doneOf(const QString &progress) {
    // A text without "/" is read whole, and a part that is not a number reads as 0: "12/40" gives
    // 12, while "" and "x/3" both give 0.
    return progress.section(QLatin1Char('/'), 0, 0).trimmed().toInt();
}

} // namespace

QString decimalText(double value, bool leadingZero) {
    const QLocale locale;
    QString text = locale.toString(value, 'f', 2);
    const QString separator = locale.decimalPoint();
    // The contains() check keeps zeros stripped only after the separator, so 100 ends as "100" and
    // not "1".
    if (text.contains(separator)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(separator))
            text.chop(separator.size());
    }
    if (!locale.groupSeparator().isEmpty())
        text.remove(locale.groupSeparator());
    if (!leadingZero && text.startsWith(QLatin1Char('0') + separator))
        text.remove(0, 1);
    else if (!leadingZero && text == QLatin1String("0"))
        text.clear();
    return text;
}

// Two reads of DETSECT. The first counts only rows whose NB_FICHIER is non-null and non-zero,
// since SQL drops NULL from "<> 0", and sums their QUANTITE. With no such row, the sum is NULL and
// volumeText stays empty.
Totals totals(DataModule &data) {
    Totals t;
    QSqlQuery a = run(
        data,
        QStringLiteral("select count (zone), sum(quantite) from DETSECT where nb_fichier <> 0"));
    if (a.next()) {
        t.counted = a.value(0).toLongLong();
        t.volumeText = a.value(1).isNull() ? QString() : a.value(1).toString();
    }
    // zonesText starts as the counted figure alone and gains "/zones" only below, once there is a
    // non-zero total to show.
    t.zonesText = QString::number(t.counted);
    QSqlQuery b = run(data, QStringLiteral("select count (zone) from DETSECT"));
    if (b.next())
        t.zones = b.value(0).toLongLong();
    if (t.zones == 0)
        return t; // nothing to divide by: the percentage stays unset
    // Zones, none counted yet: nothing counted is a volume of 0.
    if (t.counted == 0 && t.volumeText.isEmpty())
        t.volumeText = QStringLiteral("0");
    t.zonesText += QLatin1Char('/') + QString::number(t.zones);
    // Example: 1 zone counted of 40 gives 2.5, shown as "2,5%" in a comma locale. The bar reads
    // that shown text back, so it matches the label, and std::nearbyint in the default rounding
    // mode gives 2.
    const QString number = decimalText(double(t.counted) / double(t.zones) * 100.0, true);
    t.percentText = number + QLatin1Char('%');
    t.bar = int(std::nearbyint(QLocale().toDouble(number)));
    return t;
}

// The full cell is 250 pixels for 100%. "12,5%" is read as "12.5", giving 31.25 and so 31. ",5%"
// becomes "0.5", giving 1. Only the text before the first "%" is read, and always with QLocale::c
// after commas become points.
std::optional<int> barEnd(const QVariant &percentage) {
    if (percentage.isNull())
        return 0;
    const QString text = percentage.toString().trimmed();
    if (text == QLatin1String("0%"))
        return 2;
    QString number = text.section(QLatin1Char('%'), 0, 0).trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    if (number.startsWith(QLatin1Char('.')))
        number.prepend(QLatin1Char('0'));
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok)
        return std::nullopt;
    return int(std::nearbyint(value * 250.0 / 100.0));
}

// Each of ',' and '.' that differs from the local separator is replaced by it. With a comma
// locale, "12.5%" becomes "12,5%" and "12,5%" is left as it is.
QString localPercentage(const QString &stored) {
    const QString separator = QLocale().decimalPoint();
    QString text = stored;
    for (const QChar other : {QLatin1Char(','), QLatin1Char('.')})
        if (QString(other) != separator)
            text.replace(other, separator);
    return text;
}

namespace {
// NULL gives an empty text. Any other value goes through toLongLong, so a text that is not a
// number shows as "0".
QString numberOrEmpty(const QVariant &value) {
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}
} // namespace

// Rows come in SECTEUR order. Text columns are trimmed of the blanks their fixed-width storage
// pads them with.
QList<SectorRow> sectors(DataModule &data) {
    QSqlQuery query = run(data, QStringLiteral("SELECT SECTEUR, NOM, ZONE, VOLUMES, POURCENTAGE "
                                               "FROM LISTESECT ORDER BY SECTEUR"));
    QList<SectorRow> rows;
    while (query.next())
        rows.append({query.value(0).toInt(), query.value(1).toString().trimmed(),
                     query.value(2).toString().trimmed(), numberOrEmpty(query.value(3)),
                     query.value(4).isNull()
                         ? QVariant()
                         : QVariant(localPercentage(query.value(4).toString().trimmed()))});
    return rows;
}

// The ORDER BY is built only from two literal texts, and the sector is bound as a value. By
// quantity, equal quantities fall back to zone order.
QList<ZoneRow> zones(DataModule &data, int sector, ZoneOrder order) {
    QSqlQuery query =
        run(data,
            QStringLiteral("SELECT ZONE, QUANTITE, NB_FICHIER, ETAT FROM DETSECT WHERE SECTEUR = ? "
                           "ORDER BY ") +
                (order == ZoneOrder::ByQuantity ? QStringLiteral("QUANTITE, ZONE")
                                                : QStringLiteral("ZONE")),
            {sector});
    QList<ZoneRow> rows;
    while (query.next())
        rows.append({query.value(0).toString().trimmed(), numberOrEmpty(query.value(1)),
                     numberOrEmpty(query.value(2)), query.value(3).toString().trimmed()});
    return rows;
}

EmptyZone declareEmpty(DataModule &data, const QString &zone) {
    // The column holds four characters: a longer text would be cut to them by the comparison
    // ("30021" would find 3002), and blanks would be padding. Only the exact code counts.
    if (zone.isEmpty() || zone.size() > 4)
        return EmptyZone::NoSuchZone;
    QSqlQuery row = run(data,
                        QStringLiteral("SELECT ETAT, NB_FICHIER, SECTEUR, ZONE FROM DETSECT "
                                       "WHERE ZONE = ?"),
                        {zone});
    if (!row.next())
        return EmptyZone::NoSuchZone;
    // Only trailing blanks are removed, so a stored code padded at the end still matches, while
    // any other difference rejects the text.
    QString stored = row.value(3).toString();
    while (stored.endsWith(QLatin1Char(' ')))
        stored.chop(1);
    if (stored != zone)
        return EmptyZone::NoSuchZone;
    // NULL NB_FICHIER also reads as 0 through toInt, so isNull is checked too: only state "A" with
    // a stored 0 is waiting.
    if (row.value(0).toString().trimmed() != QLatin1String("A") || row.value(1).toInt() != 0 ||
        row.value(1).isNull())
        return EmptyZone::NotWaiting;
    const int sector = row.value(2).toInt();
    // The zone's update and its sector's new progress are committed together, or rolled back
    // together when any statement throws.
    SectorBook::inTransaction(data, [&] {
        run(data, QStringLiteral("UPDATE DETSECT SET ETAT = 'I', NB_FICHIER = 1 WHERE ZONE = ?"),
            {zone});
        QSqlQuery count =
            run(data, QStringLiteral("SELECT COUNT(*) FROM DETSECT WHERE SECTEUR = ?"), {sector});
        // c is the sector's total number of zone rows, so the progress denominator is recounted
        // rather than read from the old "done/all" text.
        const int c = count.next() ? count.value(0).toInt() : 0;
        QSqlQuery current =
            run(data, QStringLiteral("SELECT ZONE, POURCENTAGE FROM LISTESECT WHERE SECTEUR = ?"),
                {sector});
        if (current.next()) {
            const QVariant zoneText = current.value(0);
            const QVariant percentage = current.value(1);
            // A NULL progress text gives "0/c". Otherwise the old done figure goes up by one:
            // "4/200" with 200 rows becomes "5/200".
            const QString progress =
                zoneText.isNull()
                    ? QStringLiteral("0/%1").arg(c)
                    : QStringLiteral("%1/%2").arg(doneOf(zoneText.toString()) + 1).arg(c);
            // The percentage stays "0%" when none was stored or when c is 0. Otherwise 5 of 200
            // gives "2,5%", and 1 of 300 gives ",33%" because leadingZero is false here.
            QString percent = QStringLiteral("0%");
            if (!percentage.isNull() && !progress.startsWith(QLatin1Char('0')) && c != 0)
                percent = decimalText(double(doneOf(progress)) / double(c) * 100.0, false) +
                          QLatin1Char('%');
            // COALESCE turns a NULL VOLUMES into 0 and leaves any other value as it stands.
            run(data,
                QStringLiteral("UPDATE LISTESECT SET VOLUMES = COALESCE(VOLUMES, 0), ZONE = ?, "
                               "POURCENTAGE = ? WHERE SECTEUR = ?"),
                {progress, percent, sector});
        }
    });
    return EmptyZone::Declared;
}

} // namespace Progress
