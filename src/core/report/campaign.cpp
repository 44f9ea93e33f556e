// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/report/campaign.h"

#include "core/countfiles/countfiles.h"
#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/configkeys.h"
#include "core/platform/cp1252.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/sectors/sectorbook.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kSectorDatabaseError("Sect_Erreur");
constexpr TextKey kUploadLogged("Envoi_Journal"); // written by the upload
} // namespace Texts

// The end of the log that is looked at for the last upload: far more than a campaign writes
// between two uploads.
constexpr qint64 kLogTail = 4 * 1024 * 1024;

const QChar kDash(0x2013); // en dash, between the ends of a range

QSqlQuery run(DataModule &data, const QString &sql) {
    QSqlQuery query = data.sectorQuery();
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(query.lastError().text()));
    return query;
}

// "2/801" as its two numbers; 0 for what is not one.
std::pair<qint64, qint64> doneAndAll(const QString &progress) {
    return {progress.section(QLatin1Char('/'), 0, 0).trimmed().toLongLong(),
            progress.section(QLatin1Char('/'), 1, 1).trimmed().toLongLong()};
}

// The first and last zone codes of a sector from its MINIMUM and MAXIMUM ("3001–3200"), or
// the stored range text with its arrow when they are not set.
QString rangeOf(int sector, const QVariant &minimum, const QVariant &maximum,
                const QVariant &stored) {
    if (!minimum.isNull() && !maximum.isNull()) {
        const auto code = [sector](const QVariant &zone) {
            return QString::number(sector) +
                   QStringLiteral("%1").arg(zone.toLongLong(), 3, 10, QLatin1Char('0'));
        };
        return minimum.toLongLong() == maximum.toLongLong()
                   ? code(minimum)
                   : code(minimum) + kDash + code(maximum);
    }
    return stored.toString().trimmed().replace(QStringLiteral(" --> "), QString(kDash));
}

// The text before %1 of a log line recording an upload, in a language.
QString uploadMarker(const QString &language) {
    return Translation::lookup(QString(Texts::kUploadLogged), language)
        .section(QStringLiteral("%1"), 0, 0);
}

} // namespace

namespace Campaign {

QStringList ranges(const QStringList &codes) {
    QStringList out;
    qsizetype start = 0;
    while (start < codes.size()) {
        bool numeric = false;
        const qint64 first = codes.at(start).toLongLong(&numeric);
        qsizetype end = start;
        while (numeric && end + 1 < codes.size()) {
            bool ok = false;
            const qint64 next = codes.at(end + 1).toLongLong(&ok);
            if (!ok || next != first + (end + 1 - start))
                break;
            ++end;
        }
        out << (end == start ? codes.at(start) : codes.at(start) + kDash + codes.at(end));
        start = end + 1;
    }
    return out;
}

QString lastUploadInLog(const AppContext &context) {
    QFile log(context.logPath());
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = log.size();
    if (size > kLogTail)
        log.seek(size - kLogTail);
    const QString text = Cp1252::decode(log.read(kLogTail));
    QStringList markers;
    for (const QString &language : {QStringLiteral("FR"), QStringLiteral("NL")})
        if (const QString marker = uploadMarker(language); !marker.trimmed().isEmpty())
            markers << marker;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString &line = lines.at(i);
        // "[date][time] message"
        const qsizetype endOfStamp = line.indexOf(QStringLiteral("] "));
        if (!line.startsWith(QLatin1Char('[')) || endOfStamp < 0)
            continue;
        const QString message = line.mid(endOfStamp + 2);
        for (const QString &marker : markers)
            if (message.startsWith(marker)) {
                QString stamp = line.mid(1, endOfStamp - 1);
                return stamp.replace(QStringLiteral("]["), QStringLiteral(" "));
            }
    }
    return QString();
}

Figures read(AppContext &context, DataModule &data) {
    Figures figures;
    figures.when = QDateTime::currentDateTime();
    figures.shopCode = context.config().read(ConfigKeys::shopCode).trimmed();

    QHash<int, QVariantList> bounds; // MINIMUM, MAXIMUM, ZONES of each sector
    QHash<int, QList<Zone>> zones;   // in code order
    SectorBook::inTransaction(data, [&] {
        figures.totals = Progress::totals(data);
        const QList<Progress::SectorRow> rows = Progress::sectors(data);
        QSqlQuery range = run(data, QStringLiteral("SELECT SECTEUR, MINIMUM, MAXIMUM, ZONES "
                                                   "FROM LISTESECT"));
        while (range.next())
            bounds.insert(range.value(0).toInt(),
                          {range.value(1), range.value(2), range.value(3)});
        QSqlQuery zone = run(data, QStringLiteral("SELECT SECTEUR, ZONE, NB_FICHIER, ETAT "
                                                  "FROM DETSECT ORDER BY SECTEUR, ZONE"));
        while (zone.next())
            zones[zone.value(0).toInt()].append(
                {zone.value(1).toString().trimmed(), zone.value(2).toLongLong(),
                 zone.value(3).toString().trimmed() == QLatin1String("I")});
        for (const Progress::SectorRow &row : rows) {
            Sector sector;
            sector.row = row;
            const QVariantList b = bounds.value(row.sector, {QVariant(), QVariant(), QVariant()});
            sector.range = rangeOf(row.sector, b.at(0), b.at(1), b.at(2));
            std::tie(sector.done, sector.all) = doneAndAll(row.zones);
            QStringList missing;
            for (const Zone &z : zones.value(row.sector)) {
                // Counted as the progress figures count: a zone with files is done.
                if (z.files == 0)
                    missing << z.code;
                if (!z.declaredEmpty)
                    sector.countFiles += z.files;
                if (z.files > 1)
                    sector.repeated << z;
            }
            sector.missing = ranges(missing);
            figures.sectors << sector;
        }
    });

    figures.waiting = CountFiles::waiting(context.countFolder());
    const QSet<QString> waiting(figures.waiting.cbegin(), figures.waiting.cend());
    for (const QString &name : CountFiles::waiting(context.saveFolder()))
        if (!waiting.contains(name))
            figures.sent << name;
    figures.lastUpload = lastUploadInLog(context);
    return figures;
}

} // namespace Campaign
