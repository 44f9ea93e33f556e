// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/data/datamodule.h"

#include <QMetaType>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

// The rows a statement on the sector database gives, each as its trimmed fields joined by
// "|"; a statement that fails ends the test program.
inline QStringList sectorRows(DataModule &data, const QString &statement) {
    QSqlQuery q = data.sectorQuery();
    if (!q.exec(statement))
        qFatal("%s", qPrintable(statement));
    QStringList result;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < q.record().count(); ++i)
            fields << q.value(i).toString().trimmed();
        result << fields.join('|');
    }
    return result;
}

// A campaign under way on a new workstation's sector database: five zones dumped (3200 with 6,
// 5000 and 6000 with 4 each, 7800 twice with 10, 7801 with 6), the sector rows' figures
// those the dumps would have left. The tests of progress figures start from it.
inline void recordCampaignUnderWay(DataModule &data) {
    for (const char *statement :
         {"UPDATE DETSECT SET QUANTITE = 6, NB_FICHIER = 1 WHERE ZONE = '3200'",
          "UPDATE DETSECT SET QUANTITE = 4, NB_FICHIER = 1 WHERE ZONE IN ('5000', '6000')",
          "UPDATE DETSECT SET QUANTITE = 10, NB_FICHIER = 2 WHERE ZONE = '7800'",
          "UPDATE DETSECT SET QUANTITE = 6, NB_FICHIER = 1 WHERE ZONE = '7801'",
          "UPDATE LISTESECT SET ZONE = '1/200', POURCENTAGE = '0,5%', VOLUMES = 6 "
          "WHERE SECTEUR = 3",
          "UPDATE LISTESECT SET ZONE = '1/1', POURCENTAGE = '100%', VOLUMES = 4 "
          "WHERE SECTEUR IN (5, 6)",
          "UPDATE LISTESECT SET ZONE = '2/801', POURCENTAGE = '0,25%', VOLUMES = 16 "
          "WHERE SECTEUR = 7"}) {
        QSqlQuery q = data.sectorQuery();
        if (!q.exec(QString::fromLatin1(statement)))
            qFatal("%s", statement);
    }
    data.sectorDatabase().commit();
}

// One sector's row of "LISTESECT", by what each column holds.
struct SectorSummary {
    int sector = 0;
    int minimum = 0;
    int maximum = 0;
    QString name;
    QString zonesDumped; // "dumped/zones of the range"
    QString percentage;  // of the range's zones dumped, with the decimal comma
    int quantity = 0;    // of every zone dumped in the sector
    QString range;       // "first --> last" zone dumped
    bool operator==(const SectorSummary &) const = default;
};

// One zone's row of "DETSECT".
struct ZoneRecord {
    QString zone;
    int quantity = 0; // of the zone's dumped lines
    int sector = 0;
    int counter = 0; // the zone's number inside its sector
    int files = 0;   // count files made for the zone
    QString state;
    bool operator==(const ZoneRecord &) const = default;
};

Q_DECLARE_METATYPE(SectorSummary)
Q_DECLARE_METATYPE(ZoneRecord)

// Readable failures: the row as the table holds it.
inline char *toString(const SectorSummary &s) {
    return QTest::toString(QStringList{QString::number(s.sector), QString::number(s.minimum),
                                       QString::number(s.maximum), s.name, s.zonesDumped,
                                       s.percentage, QString::number(s.quantity), s.range}
                               .join('|'));
}
inline char *toString(const ZoneRecord &z) {
    return QTest::toString(QStringList{z.zone, QString::number(z.quantity),
                                       QString::number(z.sector), QString::number(z.counter),
                                       QString::number(z.files), z.state}
                               .join('|'));
}

// The sector's row; a sector absent gives a row of zeros and empty texts.
inline SectorSummary sectorSummary(DataModule &data, int sector) {
    const QStringList f =
        sectorRows(data, QString("SELECT SECTEUR, MINIMUM, MAXIMUM, NOM, ZONE, POURCENTAGE, "
                                 "VOLUMES, ZONES FROM LISTESECT WHERE SECTEUR = %1")
                             .arg(sector))
            .value(0)
            .split('|');
    return {f.value(0).toInt(), f.value(1).toInt(), f.value(2).toInt(), f.value(3),
            f.value(4),         f.value(5),         f.value(6).toInt(), f.value(7)};
}

// The zone's row; a zone absent gives a row of zeros and empty texts.
inline ZoneRecord zoneRecord(DataModule &data, const QString &zone) {
    const QStringList f =
        sectorRows(data, QString("SELECT ZONE, QUANTITE, SECTEUR, COMPTEUR, "
                                 "NB_FICHIER, ETAT FROM DETSECT WHERE ZONE = '%1'")
                             .arg(zone))
            .value(0)
            .split('|');
    return {f.value(0),         f.value(1).toInt(), f.value(2).toInt(),
            f.value(3).toInt(), f.value(4).toInt(), f.value(5)};
}
