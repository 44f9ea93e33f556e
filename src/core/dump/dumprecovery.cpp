#include "core/dump/dumprecovery.h"

#include "core/device/bridge.h"
#include "core/dump/countdatabase.h"
#include "core/dump/handheldcopy.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/logfile.h"
#include "core/platform/operationlock.h"
#include "core/platform/textkey.h"

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kResumedUndone("Dump_RepriseAnnulee");
constexpr TextKey kResumedCompleted("Dump_RepriseTerminee");
} // namespace Texts
} // namespace

namespace DumpJournal {

namespace {

// The handheld's count database as it is now, pulled into the journal's folder; nothing
// when the handheld dumped is not the one plugged in, or cannot be read.
std::optional<QString> pullHandheld(const AppContext &context, const Record &record) {
    QString listing;
    Bridge::detect(context.toolsPrefix, listing);
    if (Bridge::readySerials(listing) != QStringList{record.serial})
        return std::nullopt;
    const QString check = joinPath(folder(context), QStringLiteral("check"));
    if (!CountDatabase::pullFresh(context.toolsPrefix, check).ok)
        return std::nullopt;
    return joinPath(check, QStringLiteral("Inventaire.s3db"));
}

void log(const AppContext &context, const QString &key) {
    try {
        LogFile::append(context, context.tr(key));
    } catch (const KorvelloError &) {
        // The settling itself matters more than its line in the log.
    }
}

} // namespace

Recovery recover(const AppContext &context, DataModule &data) {
    if (!pending(context))
        return Recovery::Nothing;
    const std::optional<Record> record = load(context);
    if (!record) {
        // Cut while the journal was being made: nothing had been written yet.
        finish(context);
        return Recovery::Nothing;
    }
    if (record->state == Record::State::Pushing) {
        const std::optional<QString> handheld = pullHandheld(context, *record);
        if (!handheld)
            return Recovery::Pending;
        const bool holds =
            CountDatabase::holdsDumpedLines(*handheld, dumpedCopy(context), record->lines);
        if (!holds) {
            finish(context);
            log(context, Texts::kResumedCompleted);
            return Recovery::Completed;
        }
    }
    rollBack(context, data, *record);
    log(context, Texts::kResumedUndone);
    return Recovery::RolledBack;
}

Recovery recoverAtStart(const AppContext &context, DataModule &data) {
    if (!pending(context))
        return Recovery::Nothing;
    const OperationLock lock(context);
    if (!lock.held())
        return Recovery::Pending;
    return recover(context, data);
}

} // namespace DumpJournal
