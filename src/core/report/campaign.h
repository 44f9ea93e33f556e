// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/sectors/progress.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class AppContext;
class DataModule;

// Everything the campaign report shows, gathered at one moment: the sector database's
// figures (the progress window's own, read in one transaction, so a dump running meanwhile
// shows before or after, never half), the count files waiting and sent, and the last upload
// the log tells of. No painting here: the pages are drawn by the programs' print library.
namespace Campaign {

// A sector's zones, as stored in DETSECT.
struct Zone {
    QString code;     // "3002"
    qint64 files = 0; // NB_FICHIER (0 when none)
    bool declaredEmpty = false;
};

struct Sector {
    Progress::SectorRow row; // as the progress window's grid shows it
    QString range;           // "3001–3200" from MINIMUM and MAXIMUM, else the stored ZONES
    qint64 done = 0;         // "done/all" of the row, read as numbers
    qint64 all = 0;
    qint64 countFiles = 0;   // count files made for its zones (declared empty ones made none)
    QStringList missing;     // zones with no file, as ranges: "3002–3004", "3006"
    QList<Zone> repeated;    // zones with more than one count file
};

struct Figures {
    QDateTime when;
    QString shopCode; // "CONF"/"CODELIB"; empty when not set
    Progress::Totals totals;
    QList<Sector> sectors;
    QStringList waiting;  // count files in the count folder, waiting to be sent
    QStringList sent;     // count files in the save folder that no longer wait
    QString lastUpload;   // "date time" of the last upload the log tells of; empty: none
};

// Reads the figures. Raises KorvelloError when the sector database cannot be read.
Figures read(AppContext &context, DataModule &data);

// Zone codes (in the order given) in runs of consecutive numbers: "3002–3004" for a run,
// "3006" for a single zone. Codes that are not numbers stand alone.
QStringList ranges(const QStringList &codes);

// The "date time" of the last line of the log that records an upload; empty when none.
// Reads the log's end only, so a log of any size is read in bounded time and memory.
QString lastUploadInLog(const AppContext &context);

} // namespace Campaign
