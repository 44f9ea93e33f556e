// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/dump/dumprecovery.h"

#include "core/device/bridge.h"
#include "core/dump/countdatabase.h"
#include "core/dump/handheldcopy.h"
#include "core/platform/appcontext.h"
#include "core/platform/countfolderlock.h"
#include "core/platform/errors.h"
#include "core/platform/logfile.h"
#include "core/platform/operationlock.h"
#include "core/platform/textkey.h"

#include <QFileInfo>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kResumedUndone("Dump_RepriseAnnulee");
constexpr TextKey kResumedCompleted("Dump_RepriseTerminee");
constexpr TextKey kHandheldNamed("Dump_PortableNomme");
} // namespace Texts
} // namespace

namespace DumpJournal {

namespace {

// The handheld's count database as it is now, pulled into the journal's entry; nothing when
// the handheld dumped is not plugged in and ready, or cannot be read.
std::optional<QString> pullHandheld(const AppContext &context, const Record &record) {
    const QList<Bridge::Handheld> listed = Bridge::listHandhelds(context.toolsPrefix);
    const std::optional<Bridge::Handheld> handheld = Bridge::find(listed, record.serial);
    if (!handheld || !handheld->isReady())
        return std::nullopt;
    const QString check = joinPath(recordEntry(context, record), QStringLiteral("check"));
    if (!CountDatabase::pullFresh(context.toolsPrefix, check, 0,
                                  Bridge::serialToName(listed, record.serial))
             .ok)
        return std::nullopt;
    return joinPath(check, QStringLiteral("Inventaire.s3db"));
}

// The settling's line in the log names the handheld.
void log(const AppContext &context, TextKey key, const QString &serial) {
    try {
        LogFile::append(context, context.tr(key) + QLatin1Char(' ') +
                                     context.tr(Texts::kHandheldNamed).arg(serial));
    } catch (const KorvelloError &) {
        // The settling itself matters more than its line in the log.
    }
}

} // namespace

Recovery recover(const AppContext &context, DataModule &data) {
    if (!pending(context)) {
        removeCutEntry(context, folder(context)); // an empty folder left by a cut
        return Recovery::Nothing;
    }
    Recovery last = Recovery::Nothing;
    bool waiting = false;
    for (const QString &entry : entries(context)) {
        const std::optional<Record> record = load(context, entry);
        if (!record) {
            // Cut while the journal was being made: nothing had been written yet.
            removeCutEntry(context, entry);
            continue;
        }
        if (record->state == Record::State::Pushing) {
            const std::optional<QString> handheld = pullHandheld(context, *record);
            if (!handheld) {
                waiting = true;
                continue;
            }
            const bool holds = CountDatabase::holdsDumpedLines(
                *handheld, joinPath(recordEntry(context, *record), QStringLiteral("dumped.s3db")), record->lines);
            if (!holds) {
                finishRecord(context, *record);
                log(context, Texts::kResumedCompleted, record->serial);
                last = Recovery::Completed;
                continue;
            }
        }
        rollBack(context, data, *record);
        log(context, Texts::kResumedUndone, record->serial);
        last = Recovery::RolledBack;
    }
    if (!waiting && QFileInfo::exists(folder(context)))
        removeCutEntry(context, folder(context));
    return waiting ? Recovery::Pending : last;
}

Recovery recoverAtStart(const AppContext &context, DataModule &data) {
    if (!pending(context)) {
        // A lock file of this workstation left in the count folder (its share gone as the
        // lock was let go of) is taken back and let go of: other workstations wait on it.
        if (CountFolderLock::leftHere(context)) {
            const OperationLock lock(context);
            if (lock.held()) {
                const CountFolderLock taken(context); // let go of as it goes
            }
        }
        return Recovery::Nothing;
    }
    const OperationLock lock(context);
    if (!lock.held())
        return Recovery::Pending;
    // The files to undo may lie in a count folder another workstation writes meanwhile.
    const CountFolderLock shared(context);
    if (!shared.held())
        return Recovery::Pending;
    return recover(context, data);
}

} // namespace DumpJournal
