// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/device/bridge.h"
#include "core/dump/dump.h"

#include <QList>
#include <QString>
#include <QStringList>

class AppContext;
class DataModule;
class UserInteraction;

// Several handhelds brought to the desk at once: each is listed, and dumped in its turn as
// one dump of its own (its own questions, its own journal entry, its own push).
namespace HandheldDumps {

// A handheld as the dump window lists it.
struct Summary {
    Bridge::Handheld handheld;
    bool readable = false; // its count database was read
    int zones = 0;
    qint64 lines = 0;
    QString problem; // why it is not ready or could not be read, for the user
};
// Every handheld listed, in serial order; the count database of each one ready for use is
// read and its zones and lines counted. Nothing is left in the temporary folder.
QList<Summary> survey(AppContext &context, DataModule &data, const QString &adbPath,
                      const QList<Bridge::Handheld> &listed);

struct Result {
    enum class End {
        Dumped,      // count files written, the handheld updated
        NothingToDo, // no line to dump (problem says why)
        Cancelled,   // answered No at a question: nothing changed for this handheld
        Failed,      // gone, not ready, or the dump refused or failed (problem says why)
    };
    Bridge::Handheld handheld;
    End end = End::NothingToDo;
    QStringList written;
    QString problem;
};
// Dumps the handhelds of serials in that order, each as Dump::activate() and Dump::run()
// would for it alone. One that fails, is gone or is not ready is told in its result (and in
// the log) and the others are dumped all the same. A signal ends the whole at the dump's
// next safe point (Interruption::Interrupted). The upload the settings ask for after a dump
// starts once, after the last handheld, when any was dumped.
QList<Result> dumpEach(AppContext &context, DataModule &data, UserInteraction &ui,
                       const QString &adbPath, const Dump::Hooks &hooks,
                       const QList<Bridge::Handheld> &listed, const QStringList &serials);

// Writes into the log that the handheld (serial and model) was dumped into the count files
// written; a log that cannot be written does not undo a dump that stands. Every dump that
// wrote count files is logged so, of one handheld or of several.
void logDumped(const AppContext &context, const Bridge::Handheld &handheld,
               const QStringList &written);
// The handheld a dump of the one ready handheld of listing went to (its serial alone when
// the listing does not give it).
Bridge::Handheld readyOne(const QString &listing);

// The serials of the handhelds listed, in the order they are dumped, and of those ready.
QStringList serials(const QList<Bridge::Handheld> &listed);
QStringList readySerials(const QList<Bridge::Handheld> &listed);

} // namespace HandheldDumps
