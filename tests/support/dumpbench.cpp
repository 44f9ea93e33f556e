// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "support/dumpbench.h"

#include "core/device/bridge.h"
#include "core/platform/translation.h"
#include "core/sectors/sectordatabase.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>

// Points Translation at the language file of the build, so lookups such as frenchText resolve.
// Sets a French default locale for numbers formatted in the tests.
DumpTestEnvironment::DumpTestEnvironment() {
    Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

// The count database built from rows is put in the shared storage of the one listed handheld. conf
// is appended after the bench's own keys in the CONF section. The context is set to the double's
// prefix, French, and a connected state with one ready handheld, matching the single listed
// device.
DumpBench::DumpBench(const QList<HandheldRow> &rows, const QByteArray &conf) {
    adb.connectOne();
    adb.putFile(Bridge::kCountDatabase, makeCountDatabase(dir.filePath("handheld.s3db"), rows));
    QDir().mkpath(save);
    writeFile(context.configPath(),
              "[CONF]\nADB=" + adb.prefix().toUtf8() + "\nEDITCHEMIN=" + count.toUtf8() +
                  "\nEDITCHEMINSECU=" + save.toUtf8() + "\nTRANSAUTO=T\n" +
                  // korvello-cli runs in a French locale, and speaks Dutch as stored.
                  "LNG=NL\n" + conf);
    context.toolsPrefix = adb.prefix();
    context.setLanguage("FR");
    context.handheldState = HandheldState::Connected;
    context.readyHandhelds = 1;
}

// The mode is written into the handheld's temp folder as Param.txt, ended by CRLF.
void DumpBench::setMode(const QString &mode) {
    adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", mode.toUtf8() + "\r\n");
}

// Works on the shared storage copy, the same file run() dumps and onHandheld() reads.
void DumpBench::onTheHandheld(const QStringList &statements) {
    runOnCountDatabase(adb.storagePath(Bridge::kCountDatabase), statements);
}

Dump::Activation DumpBench::activate() {
    return Dump::activate(context, data, ui, context.toolsPrefix);
}

// The hooks count watch hand-backs and upload starts. A text told when three progress steps were
// done is stored as "<text> @3".
Dump::Outcome DumpBench::run() {
    Dump::Hooks hooks;
    hooks.watchOn = [this] { ++watchOn; };
    hooks.startUpload = [this] { ++uploads; };
    hooks.today = today;
    hooks.progressText = [this](const QString &text) {
        progressTexts << text + QStringLiteral(" @") + QString::number(ui.progressSteps);
    };
    return Dump::run(context, data, ui, context.toolsPrefix, hooks);
}

// The activation result is not checked; run() follows regardless.
Dump::Outcome DumpBench::activateAndRun() {
    activate();
    return run();
}

QStringList DumpBench::files(const QString &folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Copies the handheld's database out first, removing an earlier copy, so the summary reflects the
// storage as it is now, across all lines.
QList<CountDatabase::ZoneQuantity> DumpBench::onHandheld() {
    const QString path = dir.filePath("check.s3db");
    QFile::remove(path);
    writeFile(path, adb.file(Bridge::kCountDatabase));
    DataModule check;
    check.openSqlite(path);
    return CountDatabase::zoneSummary(check.sqlite(), CountDatabase::Lines::All);
}

// Each of these three accessors calls ensureOpen first, so it works even before any dump has
// opened the sector database.
QStringList DumpBench::sectorRows(const QString &statement) {
    SectorDatabase::ensureOpen(data, context);
    return ::sectorRows(data, statement);
}

SectorSummary DumpBench::sector(int sector) {
    SectorDatabase::ensureOpen(data, context);
    return sectorSummary(data, sector);
}

ZoneRecord DumpBench::zone(const QString &zone) {
    SectorDatabase::ensureOpen(data, context);
    return zoneRecord(data, zone);
}

QString frenchText(const char *key) {
    return Translation::lookup(key, "FR");
}

// Eight digits, year then month then day.
QString today() {
    return QDate::currentDate().toString("yyyyMMdd");
}

// The crash variable is only set when crashAt is non-empty, so a plain run never carries it.
// "--yes" answers the dump's questions.
CliRun runDumpCli(const QString &home, const QByteArray &crashAt) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "fr_FR.UTF-8");
    if (!crashAt.isEmpty())
        env.insert("KORVELLO_TEST_CRASH_AT", QString::fromLatin1(crashAt));
    return runCli({"--home", home, "dump", "--yes"}, env);
}
