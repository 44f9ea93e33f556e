// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/logfile.h"

#include "core/platform/appcontext.h"
#include "core/platform/cp1252.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kLogNotWritten("Err_LogEcriture");
constexpr TextKey kLogNotOpened("Err_LogOuverture");
constexpr TextKey kLogCreation("FChargeDB_CreaLog");
} // namespace Texts

void writeLine(QFile &file, const QString &message) {
    const QByteArray line = Cp1252::encode(LogFile::stamp(QDateTime::currentDateTime()) + message) +
                            QByteArrayLiteral("\r\n");
    if (file.write(line) != line.size())
        throw KorvelloError(
            Translation::message(Texts::kLogNotWritten)
                .arg(file.fileName(), SystemReason::translated(file.errorString())));
}

} // namespace

namespace LogFile {

QString stamp(const QDateTime &moment) {
    const QLocale locale;
    // Hours, minutes and seconds with colons, as the workstations' long time reads
    // ("06:12:05"); some locales spell it "6 h 12 min 05 s".
    return QLatin1Char('[') + locale.toString(moment.date(), QLocale::ShortFormat) +
           QStringLiteral("][") + moment.time().toString(QStringLiteral("HH:mm:ss")) +
           QStringLiteral("] ");
}

void append(const AppContext &context, const QString &message) {
    QFile file(context.logPath());
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw KorvelloError(
            Translation::message(Texts::kLogNotOpened)
                .arg(file.fileName(), SystemReason::translated(file.errorString())));
    if (isNew)
        writeLine(file, context.tr(Texts::kLogCreation));
    writeLine(file, message);
    // On disk before the operation that logs goes on: a power cut after an operation ended
    // must not take its lines (nor a new log's name in its folder).
    bool flushed = file.flush() && ::fsync(file.handle()) == 0;
    int flushError = flushed ? 0 : errno;
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw KorvelloError(
            Translation::message(Texts::kLogNotWritten)
                .arg(file.fileName(), SystemReason::translated(file.errorString())));
    if (flushed && isNew && !FileOps::flushToDisk(context.programFolder())) {
        flushed = false;
        flushError = errno;
    }
    if (!flushed)
        throw KorvelloError(Translation::message(Texts::kLogNotWritten)
                                .arg(file.fileName(), SystemReason::of(flushError)));
}

} // namespace LogFile
