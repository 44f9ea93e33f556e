// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDateTime>
#include <QString>

class AppContext;

namespace LogFile {
// Appends "[date][time] message" to program folder + "/Korvello.log", CR LF, Windows-1252.
// A new file first gets the line of "FChargeDB_CreaLog" in the current language. Date and
// time are the locale's short date and the time as HH:mm:ss. The line is on disk when this
// returns (the file flushed, and a new file's folder): every operation that logs (dump,
// upload, reset, article build, transfer) leaves its lines durable as it ends. Raises
// KorvelloError when the file cannot be opened, written or flushed.
void append(const AppContext &context, const QString &message);

// "[date][time] " for the given moment; exposed so that tests can check the format.
QString stamp(const QDateTime &moment);
} // namespace LogFile
