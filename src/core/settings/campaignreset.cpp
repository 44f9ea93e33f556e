// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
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
#include "core/platform/workfolders.h"
#include "core/sectors/sectorbook.h"
#include "core/sectors/sectordatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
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

void checkFolders(const AppContext &context, const QString &countFolder,
                  const QString &saveFolder) {
    for (const QString &folder : {countFolder, saveFolder})
        if (folder.isEmpty() || QDir::isRelativePath(folder))
            throw KorvelloError(context.tr(Texts::kFolderNotAbsolute).arg(folder));
    WorkFolders::checkDerivedSave(context, countFolder, saveFolder);
}

namespace {

using SharedFolder = std::shared_ptr<const FolderHandle>;

// A date folder just made by this reset, still what it was made as: this account's, closed
// to every other one, empty. Another account that swapped names around it gets nothing.
bool freshAndPrivate(const FolderHandle &folder) {
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0)
        return false;
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!entries) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    int count = 0;
    while (::readdir(entries))
        ++count;
    ::closedir(entries);
    return count == 2; // "." and ".." only
}

SharedFolder holdFolderOf(const QString &path) {
    return std::make_shared<const FolderHandle>(
        FolderHandle::openConfigured(QFileInfo(path).absolutePath()));
}

} // namespace

Outcome archive(const AppContext &context, const QString &countFolder, const QString &saveFolder,
                const QDate &date) {
    checkFolders(context, countFolder, saveFolder);
    Outcome outcome;
    const QString save = withTrailingSeparator(saveFolder);
    const QString count = withTrailingSeparator(countFolder);

    // Each folder opened once: every file is read, archived and removed through these.
    QString error;
    const auto openSave = [&] {
        return std::make_shared<const FolderHandle>(
            WorkFolders::openSave(context, count, save, &error));
    };
    // A save folder still to be made is made once nothing stands in the way.
    SharedFolder saveHeld = FileOps::entryOf(save) == FileOps::Entry::Missing
                                ? std::make_shared<const FolderHandle>()
                                : openSave();
    if (FileOps::entryOf(save) != FileOps::Entry::Missing && !saveHeld->isOpen()) {
        outcome.notArchived << error;
        return outcome;
    }
    const SharedFolder countHeld =
        std::make_shared<const FolderHandle>(FolderHandle::openConfigured(count));

    // What would be destroyed, and whether it can be removed once archived.
    struct Item {
        SharedFolder folder;
        QString name;
        bool unsent = false; // a count file never sent
    };
    QList<Item> items;
    // Only the count files when the save folder is the program folder: its own files stay.
    // A link is not the campaign's file: it is neither followed nor removed.
    if (saveHeld->isOpen())
        for (const QString &name : sameFolder(save, context.programFolder())
                                       ? CountFiles::waiting(save)
                                       : saveHeld->files())
            items.append({saveHeld, name, false});
    if (countHeld->isOpen() && !(saveHeld->isOpen() && countHeld->sameAs(*saveHeld)))
        for (const QString &name : CountFiles::waiting(count))
            items.append({countHeld, name, true});
    // A folder whose entries cannot be removed would keep its files after they are archived:
    // a count file left there would be sent again with the next campaign.
    for (const Item &item : items)
        if (!item.folder->writable())
            outcome.notArchived << reason(item.folder->pathOf(item.name),
                                          context.tr(Texts::kFolderReadOnly));
    if (!outcome.notArchived.isEmpty())
        return outcome;
    if (!saveHeld->isOpen()) {
        if (!FileOps::makeOneFolder(save))
            QDir().mkpath(save);
        saveHeld = openSave();
        if (!saveHeld->isOpen()) {
            outcome.notArchived << error;
            return outcome;
        }
    }

    // "Archives" may be another account's in a shared save folder; a link in its place would
    // take the campaign's files elsewhere: refused. The date folder is always one made here
    // and now, private, and filled through its own handle: no earlier archive is ever
    // written over, and renaming or swapping names around it changes nothing.
    const QString archivesPath = save + QStringLiteral("Archives");
    const FolderHandle archives = saveHeld->makeChild(QStringLiteral("Archives"), 0770);
    const QString base = date.toString(QStringLiteral("yyyyMMdd"));
    std::optional<FolderHandle> dated;
    QString datedName;
    for (int n = 1; archives.isOpen() && n <= 1000 && !dated; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::mkdirat(archives.fd(), QFile::encodeName(name).constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        FolderHandle made = archives.child(name);
        if (made.isOpen() && freshAndPrivate(made)) {
            dated = std::move(made);
            datedName = name;
        }
    }
    if (!dated) {
        outcome.notArchived << (saveHeld->entryOf(QStringLiteral("Archives")) ==
                                        FolderHandle::Entry::Link
                                    ? WorkFolders::linkRefusal(context, archivesPath)
                                    : reason(archivesPath, context.tr(Texts::kArchiveFolderNotMade)));
        return outcome;
    }

    std::optional<FolderHandle> unsentFolder;
    const auto keep = [&](const FolderHandle &from, const QString &name, const FolderHandle &into,
                          const QString &target) {
        QString why;
        const int source = from.openRegular(name, &why);
        bool ok = false;
        if (source >= 0) {
            if (into.entryOf(target) != FolderHandle::Entry::Missing)
                why = reason(into.pathOf(target), context.tr(Texts::kArchiveFolderNotMade));
            else
                ok = into.copyNew(source, target, &why);
            ::close(source);
            if (!ok)
                why = reason(from.pathOf(name), why);
        }
        if (!ok)
            outcome.notArchived << why;
        return ok;
    };
    QSet<QString> names;
    for (const Item &item : items) {
        const FolderHandle *into = &*dated;
        // A count file never sent beside a save copy of its name: both are kept.
        if (item.unsent && names.contains(item.name)) {
            if (!unsentFolder)
                unsentFolder = dated->makeChild(kUnsentFolder, 0700);
            into = &*unsentFolder;
        }
        names.insert(item.name);
        if (into->isOpen() && keep(*item.folder, item.name, *into, item.name)) {
            outcome.originals << item.folder->pathOf(item.name);
            outcome.originalEntries.append({item.folder, item.name});
        } else if (!into->isOpen()) {
            outcome.notArchived << reason(into->path(), context.tr(Texts::kArchiveFolderNotMade));
        }
    }
    const QString sectors = SectorDatabase::path(context);
    if (QFile::exists(sectors)) {
        const SharedFolder folder = holdFolderOf(sectors);
        keep(*folder, QFileInfo(sectors).fileName(), *dated, QStringLiteral("ListeSectBD.fdb"));
    }
    // The log starts afresh with the campaign, once its copy is kept.
    if (QFile::exists(context.logPath())) {
        const SharedFolder folder = holdFolderOf(context.logPath());
        const QString name = QFileInfo(context.logPath()).fileName();
        if (keep(*folder, name, *dated, QStringLiteral("Brannoch.log"))) {
            outcome.originals << context.logPath();
            outcome.originalEntries.append({folder, name});
        }
    }
    // The archive's entries on disk before anything is deleted.
    if (outcome.notArchived.isEmpty() &&
        !((!unsentFolder || unsentFolder->sync()) && dated->sync() && archives.sync() &&
          saveHeld->sync()))
        outcome.notArchived << reason(archives.pathOf(datedName), SystemReason::of(errno));

    if (!outcome.notArchived.isEmpty()) {
        // Everything is still in place: a partial archive would only look like a finished one.
        archives.removeTree(datedName, *dated);
        outcome.originals.clear();
        outcome.originalEntries.clear();
        return outcome;
    }
    outcome.archiveFolder = archives.pathOf(datedName);
    return outcome;
}

void removeArchived(Outcome &outcome) {
    std::vector<std::shared_ptr<const FolderHandle>> emptied;
    for (qsizetype i = 0; i < outcome.originals.size(); ++i) {
        QString error;
        if (i < outcome.originalEntries.size()) {
            const auto &[folder, name] = outcome.originalEntries.at(i);
            if (!folder->removeFile(name, &error))
                outcome.stayed << error;
            else if (std::find(emptied.begin(), emptied.end(), folder) == emptied.end())
                emptied.push_back(folder);
            continue;
        }
        QFile file(outcome.originals.at(i));
        if (!file.remove())
            outcome.stayed << reason(outcome.originals.at(i),
                                     SystemReason::translated(file.errorString()));
        else
            FileOps::flushToDisk(QFileInfo(outcome.originals.at(i)).absolutePath());
    }
    // The removals on disk as the reset ends: after a power cut, the log (and the save copies)
    // of the campaign archived must not come back beside the new campaign's.
    for (const auto &folder : emptied)
        folder->sync();
    outcome.originals.clear();
    outcome.originalEntries.clear();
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
