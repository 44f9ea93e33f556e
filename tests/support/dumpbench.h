// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/data/datamodule.h"
#include "core/dump/countdatabase.h"
#include "core/dump/dump.h"
#include "core/platform/appcontext.h"
#include "support/adbdouble.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/handheldrows.h"
#include "support/scriptedinteraction.h"
#include "support/sectorrows.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// What every dump test program shares: the language file, French numbers, and a current
// folder of its own (the sector database's trace file goes there), given back at the end.
class DumpTestEnvironment {
public:
    DumpTestEnvironment();

private:
    OwnCurrentFolder m_currentFolder;
};

// A workstation in French with a handheld (test double) plugged in that holds rows; the
// count folder is "Count/", the save folder "Count/Save/", the automatic upload off, Dutch
// stored for korvello-cli, and conf is added to the configuration file's "CONF" section.
struct DumpBench {
    QTemporaryDir dir;
    AdbDouble adb{dir.filePath("tools")};
    AppContext context{dir.path()};
    QString count = dir.filePath("Count") + "/";
    QString save = dir.filePath("Count/Save") + "/";
    DataModule data;
    ScriptedInteraction ui;
    int watchOn = 0; // times the dump gave the device watch back
    int uploads = 0; // automatic uploads the dump started
    std::function<QDate()> today; // the dump's calendar, when set
    // The steps the dump told, each with the progress steps done then: "text @n".
    QStringList progressTexts;

    explicit DumpBench(const QList<HandheldRow> &rows, const QByteArray &conf = {});

    // The handheld's "Param.txt": "Numérique" for the numeric dump, anything else free text.
    void setMode(const QString &mode);
    // Runs statements on the count database as it lies on the handheld.
    void onTheHandheld(const QStringList &statements);

    Dump::Activation activate();
    Dump::Outcome run();
    Dump::Outcome activateAndRun();

    // The files of a folder, by name, hidden ones too.
    QStringList files(const QString &folder) const;
    // The zones still on the handheld, with their quantities.
    QList<CountDatabase::ZoneQuantity> onHandheld();
    // On the bench's sector database (opened first when it is not): the rows a statement
    // gives, a sector's row, a zone's row.
    QStringList sectorRows(const QString &statement);
    SectorSummary sector(int sector);
    ZoneRecord zone(const QString &zone);
};

// A text of the language file in French.
QString frenchText(const char *key);
// Today as the free-text dump's file names write it.
QString today();
// korvello-cli dumping the bench's program folder (answering yes) in the test's locale;
// killed at a crash point when one is given.
CliRun runDumpCli(const QString &home, const QByteArray &crashAt = {});
