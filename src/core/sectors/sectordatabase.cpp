// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/sectors/sectordatabase.h"

#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/cp1252.h"
#include "core/platform/errors.h"
#include "core/platform/resources.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QFile>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kTraceNotWritten("Err_Trace");
} // namespace Texts

void setParams(ConnectionParams &params, const QString &database, const QString &password) {
    params.clear();
    params.set(QStringLiteral("Database"), database);
    params.set(QStringLiteral("Server"), QString());
    params.set(QStringLiteral("Protocol"), QStringLiteral("local"));
    params.set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    params.set(QStringLiteral("Password"), password);
    params.set(QStringLiteral("SQLDialect"), QStringLiteral("1"));
    params.set(QStringLiteral("CharacterSet"), QStringLiteral("WIN1252"));
}
} // namespace

namespace SectorDatabase {

QString path(const AppContext &context) {
    return context.programFolder() + QStringLiteral("/ListeSectBD.fdb");
}

namespace {
// The database made when missing, and the connection's parameters for the first attempt.
void prepareFirstAttempt(DataModule &data, const AppContext &context) {
    const QString database = path(context);
    if (!QFile::exists(database))
        Resources::extract(QStringLiteral("RSSECTION"), database);
    data.closeSectorDatabase();
    setParams(data.sectorParams(), database, QStringLiteral("pinewharf"));
}
} // namespace

void openAhead(DataModule &data, const AppContext &context) {
    if (data.sectorDatabaseOpening())
        return;
    const QString database = path(context);
    data.closeSectorDatabase();
    setParams(data.sectorParams(), database, QStringLiteral("pinewharf"));
    // The template written on that thread too; whatever stops it is told by ensureOpen(),
    // which makes it again, should the caller need the database. Nothing is thrown across.
    data.startOpeningSectorDatabase([database] {
        try {
            if (!QFile::exists(database))
                Resources::extract(QStringLiteral("RSSECTION"), database);
            return true;
        } catch (...) {
            return false;
        }
    });
}

void ensureOpen(DataModule &data, const AppContext &context) {
    const QString database = path(context);
    // An open started ahead, with the first password, is taken as the first attempt; the
    // database it could not make is made here, or the reason told.
    const bool ahead = data.sectorDatabaseOpening();
    if (!ahead)
        prepareFirstAttempt(data, context);
    QString error;
    if (data.openSectorDatabase(&error))
        return;
    if (ahead && !QFile::exists(database)) {
        prepareFirstAttempt(data, context);
        if (data.openSectorDatabase(&error))
            return;
    }
    trace(context, QStringLiteral("Sector database, first attempt: ") + error);
    data.closeSectorDatabase();
    setParams(data.sectorParams(), database, QStringLiteral("tarmik"));
    if (data.openSectorDatabase())
        trace(context, QStringLiteral("Sector database, second attempt: connected"));
}

void trace(const AppContext &context, const QString &line) {
    QFile file(context.programFolder() + QStringLiteral("/log.txt"));
    // One event, one line: the driver's messages span several.
    QString flat = line;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = Cp1252::encode(flat) + QByteArrayLiteral("\r\n");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
        throw KorvelloError(Translation::message(Texts::kTraceNotWritten)
                                .arg(SystemReason::translated(file.errorString())));
}

} // namespace SectorDatabase
