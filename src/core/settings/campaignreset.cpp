#include "core/settings/campaignreset.h"

#include "core/countfiles/countfiles.h"
#include "core/countfiles/dumpjournal.h"
#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/languagechoice.h"
#include "core/platform/operationlock.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/sectors/sectorbook.h"
#include "core/sectors/sectordatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kSectorDatabaseError("Sect_Erreur");
constexpr TextKey kResetQuestion("FParam_Reinit");
constexpr TextKey kFilesNotSent("FParam_NonEnvoyes");
constexpr TextKey kFolderNotAbsolute("FParam_DossierRelatif");
constexpr TextKey kFolderReadOnly("FParam_DossierLecture");
constexpr TextKey kArchiveFolderNotMade("FParam_ArchiveKo");
constexpr TextKey kSectorDatabaseNotOpened("Cli_BaseSecteursKo");
} // namespace Texts
} // namespace

namespace CampaignReset {

namespace {

// Every file of the save folder; only the count files when it is the program folder.
QStringList saveFilesOf(const AppContext &context, const QString &folder) {
    if (sameFolder(folder, context.programFolder()))
        return CountFiles::waiting(folder);
    // A link is not the campaign's file: it is neither followed nor removed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                                  QDir::Name);
}

// A folder whose entries cannot be removed would keep its files after they are archived: a
// count file left there would be sent again with the next campaign.
bool canRemoveFrom(const QString &folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

void exec(const QSqlDatabase &db, const QString &sql) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw KorvelloError(
            Translation::message(Texts::kSectorDatabaseError).arg(query.lastError().text()));
}

QString reason(const QString &path, const QString &why) {
    return QStringLiteral("%1: %2").arg(path, why);
}

} // namespace

int unsentCountFiles(const QString &countFolder) {
    return int(CountFiles::waiting(countFolder).size());
}

QString question(const AppContext &context, int unsent) {
    QString text = context.tr(Texts::kResetQuestion);
    if (unsent > 0)
        text += QStringLiteral("\n\n") +
                Translation::countText(context, Texts::kFilesNotSent, unsent).arg(unsent);
    return text;
}

QString archiveFolder(const QString &saveFolder, const QDate &date) {
    const QString base = withTrailingSeparator(saveFolder) + QStringLiteral("Archives/") +
                         date.toString(QStringLiteral("yyyyMMdd"));
    QString folder = base;
    for (int n = 2; QFileInfo::exists(folder) || QFileInfo(folder).isSymLink(); ++n)
        folder = base + QLatin1Char('-') + QString::number(n);
    return folder;
}

void checkFolders(const AppContext &context, const QString &countFolder,
                  const QString &saveFolder) {
    for (const QString &folder : {countFolder, saveFolder})
        if (folder.isEmpty() || QDir::isRelativePath(folder))
            throw KorvelloError(context.tr(Texts::kFolderNotAbsolute).arg(folder));
}

Outcome archive(const AppContext &context, const QString &countFolder, const QString &saveFolder,
                const QDate &date) {
    checkFolders(context, countFolder, saveFolder);
    Outcome outcome;
    const QString save = withTrailingSeparator(saveFolder);
    const QString count = withTrailingSeparator(countFolder);

    // What would be destroyed, and whether it can be removed once archived.
    struct Item {
        QString source;
        QString name;
        bool unsent = false; // a count file never sent
    };
    QList<Item> items;
    for (const QString &name : saveFilesOf(context, save))
        items.append({save + name, name, false});
    if (!sameFolder(count, save))
        for (const QString &name : CountFiles::waiting(count))
            items.append({count + name, name, true});
    for (const Item &item : items)
        if (!canRemoveFrom(QFileInfo(item.source).absolutePath()))
            outcome.notArchived << reason(item.source, context.tr(Texts::kFolderReadOnly));
    if (!outcome.notArchived.isEmpty())
        return outcome;

    // A folder of its own, made here and now: no earlier archive is ever written over. A link
    // planted under the name "Archives" would take the campaign's files elsewhere: refused.
    const QString archives = save + QStringLiteral("Archives");
    QString folder;
    if (FileOps::makeFolder(archives))
        for (int attempt = 0; attempt < 1000 && folder.isEmpty(); ++attempt) {
            const QString candidate = archiveFolder(save, date);
            if (QDir().mkdir(candidate))
                folder = candidate;
            else if (!QFileInfo::exists(candidate))
                break;
        }
    if (folder.isEmpty()) {
        outcome.notArchived << reason(archives, context.tr(Texts::kArchiveFolderNotMade));
        return outcome;
    }

    const auto keep = [&](const QString &source, const QString &target) {
        QString error;
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            error = reason(target, context.tr(Texts::kArchiveFolderNotMade));
        else if (FileOps::copyReplacing(source, target, &error))
            return true;
        outcome.notArchived << reason(source, error);
        return false;
    };
    QSet<QString> names;
    for (const Item &item : items) {
        QString target = joinPath(folder, item.name);
        // A count file never sent beside a save copy of its name: both are kept.
        if (item.unsent && names.contains(item.name)) {
            const QString unsent = joinPath(folder, kUnsentFolder);
            QDir().mkdir(unsent);
            target = joinPath(unsent, item.name);
        }
        names.insert(item.name);
        if (keep(item.source, target))
            outcome.originals << item.source;
    }
    const QString sectors = SectorDatabase::path(context);
    if (QFile::exists(sectors))
        keep(sectors, joinPath(folder, QStringLiteral("ListeSectBD.fdb")));
    // The log starts afresh with the campaign, once its copy is kept.
    if (QFile::exists(context.logPath()) &&
        keep(context.logPath(), joinPath(folder, QStringLiteral("Brannoch.log"))))
        outcome.originals << context.logPath();

    if (!outcome.notArchived.isEmpty()) {
        // Everything is still in place: a partial archive would only look like a finished one.
        FileOps::removeTree(folder);
        outcome.originals.clear();
        return outcome;
    }
    outcome.archiveFolder = folder;
    return outcome;
}

void removeArchived(Outcome &outcome) {
    for (const QString &original : std::as_const(outcome.originals)) {
        QFile file(original);
        if (!file.remove())
            outcome.stayed << reason(original, SystemReason::translated(file.errorString()));
    }
    outcome.originals.clear();
}

void deleteZones(DataModule &data) {
    exec(data.sectorDatabase(), QStringLiteral("DELETE FROM DETSECT"));
}

void checkNoDumpPending(const AppContext &context) {
    DumpJournal::checkNonePending(context);
}

Outcome run(AppContext &context, DataModule &data, const QDate &date) {
    const OperationLock lock(context);
    if (!lock.held())
        throw KorvelloError(lock.refusal(context));
    checkNoDumpPending(context);
    SectorDatabase::ensureOpen(data, context);
    if (!data.sectorDatabase().isOpen())
        throw KorvelloError(context.tr(Texts::kSectorDatabaseNotOpened)
                                .arg(SectorDatabase::path(context), data.sectorOpenError()));
    Outcome outcome = archive(context, context.countFolder(), context.saveFolder(), date);
    if (!outcome.archived())
        return outcome;
    SectorBook::inTransaction(data, [&] {
        deleteZones(data);
        exec(data.sectorDatabase(), QStringLiteral("DELETE FROM LISTESECT"));
    });
    removeArchived(outcome);
    return outcome;
}

} // namespace CampaignReset
