// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/countfiles/dumpedlines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// What the dump reads from and removes in the handheld's count database ("Inventaire.s3db",
// table "GCD"). The copies of it between the handheld and this workstation are in
// handheldcopy.h.
namespace CountDatabase {

// True when the database holds a table "GCD"; a file that is no database reads as false.
bool tableExists(const QSqlDatabase &db);

// Which of the handheld's lines a dump takes (shared with the dump journal).
using Lines = DumpedLines;

struct ZoneQuantity {
    QString zone;
    qint64 quantity = 0;
    bool operator==(const ZoneQuantity &) const = default;
};
// One row per zone, in the order the database groups them. Raises KorvelloError when the
// statement fails.
QList<ZoneQuantity> zoneSummary(const QSqlDatabase &db, Lines lines);

// A zone's lines in the order the table holds them, its total and its earliest time. The
// codes are kept one after the other in one buffer, in Windows-1252 as the count file holds
// them: a dump reads every line of the handheld, and one allocation a line would dominate.
struct ZoneLines {
    QByteArray codes;
    QList<qsizetype> codeEnds; // where each line's code ends in codes
    QList<qint64> quantities;  // each line's quantity
    qint64 total = 0;
    QString startTime;

    qsizetype size() const { return quantities.size(); }
    QByteArrayView code(qsizetype line) const {
        const qsizetype start = line == 0 ? 0 : codeEnds.at(line - 1);
        return QByteArrayView(codes).sliced(start, codeEnds.at(line) - start);
    }
    void append(QByteArrayView code, qint64 quantity) {
        codes.append(code);
        codeEnds.append(codes.size());
        quantities.append(quantity);
        total += quantity;
    }
};
// Every zone of the table read in one pass, so that a dump costs in proportion to the lines
// rather than to lines times zones: a zone's lines in table order, their total and their
// earliest time (MIN(Heure)). The lines read are every line of the zone, whatever its Valide,
// with Lines::All; with Lines::Validated only its validated lines (Valide = 'O'), so that the
// total, the time and the count file leave out the lines that stay on the handheld. Raises
// KorvelloError when the table cannot be read, and for a line that no count file can hold (a
// zone or code with a comma, a line break or a character the code page lacks, a quantity that
// is no whole number), naming its zone and line.
QHash<QString, ZoneLines> readZones(const QSqlDatabase &db, Lines lines = Lines::All);

// Removes from the database at path exactly the lines that were dumped from the copy at
// dumpedPath (the same rowid and the same five columns), in one transaction; lines counted
// on the handheld since that copy was pulled stay. With Lines::Validated only the copy's
// validated lines count as dumped. Returns how many were removed; raises KorvelloError.
int removeDumpedLines(const QString &path, const QString &dumpedPath, Lines lines);
// True when the database at path still holds any line dumped from the copy at dumpedPath.
bool holdsDumpedLines(const QString &path, const QString &dumpedPath, Lines lines);

} // namespace CountDatabase
