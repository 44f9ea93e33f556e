// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class DataModule;

// What a numeric dump records in the sector database for each zone it handles.
namespace SectorBook {

// c of r as a percentage: at most two decimals, no trailing zeros, the locale's decimal
// separator, then "%" (1 of 200 gives "0,5%" with a comma). Raises KorvelloError for an
// empty range (r of 0 or less).
QString percentText(int counted, int range);

// Records the dump of zone (a sector digit followed by the zone number) with quantity:
// creates or updates the sector's LISTESECT row (range, volume, progress) and the zone's
// DETSECT row, adding rows for the zones skipped when the range grows (never over an
// existing row). Raises KorvelloError on a database error, and nothing is stored then.
void recordZone(DataModule &data, const QString &zone, qint64 quantity);
// The same for every zone of a dump, in order, in one transaction: all stored, or none.
void recordZones(DataModule &data, const QList<std::pair<QString, qint64>> &zones);

// Runs work on the sector database in one transaction: all of it is stored, or none.
// Raises KorvelloError when the database is not open or cannot commit.
void inTransaction(DataModule &data, const std::function<void()> &work);

// Every row of LISTESECT and DETSECT, to be put back by restore() when a dump is undone.
QJsonObject snapshot(DataModule &data);
// What in tables is not a snapshot's (another table, a column the tables do not have, a
// value that is neither text, number nor empty); empty when it is one.
QString snapshotProblem(const QJsonObject &tables);
// Replaces both tables' rows by a snapshot's, in one transaction. Raises KorvelloError,
// changing nothing, for anything snapshotProblem() names.
void restore(DataModule &data, const QJsonObject &tables);

// The undoing of a dump whose sector rows were recorded, worked out from the rows as they
// stand, the rows before the dump (a snapshot) and the zones it recorded: only what the dump
// itself changed is taken back. The quantities, volumes and file counts it added are taken
// off; the zone number, first and last zone it set go back where they still hold its values;
// the rows it created go where they still are its own (no count left, a sector still under
// the name it gave); the progress texts are worked out again. A change made since, in the
// sector grid or by another handheld's dump, stays. Each row changed, as it stands and as it
// will be: {"LISTESECT": [{"from": row, "to": row or null}, ...], "DETSECT": [...]}.
QJsonObject undoPlan(DataModule &data, const QJsonObject &before,
                     const QList<std::pair<QString, qint64>> &zones);
// What in a plan is not one (see snapshotProblem()); empty when it is one.
QString undoPlanProblem(const QJsonObject &plan);
// Carries a plan out, in one transaction: a row changes only where it still stands as the
// plan found it, so that a plan carried out already changes nothing more.
void applyUndo(DataModule &data, const QJsonObject &plan);
// A snapshot with a plan carried out on it: the rows as a later dump's undoing must put
// them back once this one is undone.
QJsonObject withUndo(const QJsonObject &snapshot, const QJsonObject &plan);

} // namespace SectorBook
