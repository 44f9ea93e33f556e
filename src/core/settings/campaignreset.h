// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/folderhandle.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class AppContext;
class DataModule;

// The start of a new counting campaign: the last campaign's save copies, count files,
// sector database and log go into an archive folder of their own, and the sector database is
// emptied. Nothing is deleted or emptied before everything it would destroy is on disk in
// the archive.
namespace CampaignReset {

// Count files still waiting in the count folder: never sent to the head office.
int unsentCountFiles(const QString &countFolder);
// The question asked before a reset, telling how many count files were never sent.
QString question(const AppContext &context, int unsent);

// The sub-folder of the archive that takes count files whose name a save copy already has.
inline const QString kUnsentFolder = QStringLiteral("NonEnvoyes");

struct Outcome {
    QString archiveFolder; // empty when nothing was archived
    // "file: reason" for each file that could not be archived (or could not be removed once
    // archived). When there is one, nothing was deleted or emptied and no archive is kept.
    QStringList notArchived;
    // Files archived but still in place after the reset (each "file: reason"). A count file
    // among them would be sent again with the new campaign.
    QStringList stayed;
    QStringList originals; // what removeArchived() deletes
    // Each original's folder, held open since it was read, and its name there: it is
    // removed through that handle, whatever was renamed or put in its folder's place since.
    QList<std::pair<std::shared_ptr<const FolderHandle>, QString>> originalEntries;
    bool archived() const { return !archiveFolder.isEmpty() && notArchived.isEmpty(); }
};

// Raises KorvelloError when a folder is not a full path: relative to the current folder, a
// reset would archive and delete somewhere else than where the campaign's files are; and when
// the save folder is one the program derives (the count folder's "Save/") and is a link.
void checkFolders(const AppContext &context, const QString &countFolder, const QString &saveFolder);

// The first half of a reset: copies into a new archive folder (save folder + "Archives/" +
// year, month and day, or the first free of "-2", "-3", ... after it), each flushed to disk, every
// file of the save folder, the count files of the count folder (into "NonEnvoyes" when a
// save copy has the same name), the sector database and the log (as "Brannoch.log").
// Deletes nothing. From a folder that is also the program folder only count files are
// taken: the program's own files stay. When anything cannot be archived, or could not be
// removed afterwards (a folder that cannot be written), the partial archive is removed and
// notArchived says what and why. Raises KorvelloError as checkFolders() does. Every folder
// is opened once and used by handle; the archive folder is always one made here and now,
// closed to other accounts, and filled through its own handle, so that another account
// renaming or swapping names around it takes nothing elsewhere.
Outcome archive(const AppContext &context, const QString &countFolder, const QString &saveFolder,
                const QDate &date);

// The second half: deletes the originals archive() copied (save copies, count files, log).
// Each one that stays goes into outcome.stayed.
void removeArchived(Outcome &outcome);

// Deletes every zone row (DETSECT). Raises KorvelloError on a database error.
void deleteZones(DataModule &data);

// The whole reset as a command runs it, with the folders the configuration file stores:
// under the operation lock (no dump or upload on the way, none unsettled), everything
// archived, then both sector tables emptied in one transaction, then the archived files
// deleted. When archiving fails the outcome says why and nothing is changed. Raises
// KorvelloError with the reason when it cannot run.
Outcome run(AppContext &context, DataModule &data, const QDate &date);

// Raises KorvelloError when a reset must not run now: an unsettled dump waits for its
// handheld, and its journal needs the sector rows and count files as they are.
void checkNoDumpPending(const AppContext &context);

} // namespace CampaignReset
