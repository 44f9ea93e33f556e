// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class DataModule;

// Copies of the handheld's count database: pulled into a folder of this workstation (the
// working copy in the temporary folder of its program folder, or a folder of the dump's own)
// and pushed back. The count folder may be a share that several workstations use: a copy
// there would be any of their handhelds'.
namespace CountDatabase {

QString tempFolder(const QString &ownFolder);  // the program folder + "Temp"
QString workingCopy(const QString &ownFolder); // the program folder + "Temp/Inventaire.s3db"

// Every copy below takes the serial to name (Bridge::serialToName()): empty, the tool
// reaches the one handheld listed.

// The outcome of a copy by the handheld tool: the tool's own words when it failed.
struct Transfer {
    bool ok = false;
    QString message;
    // A pull that failed because this workstation could not take the copy (a full disk, a
    // read-only folder): the system's reason, for the user. Empty when the folder takes
    // files, the failure then lying on the handheld's side.
    QString localProblem;
};
// Empties folder (an earlier copy, SQLite journal or WAL must never meet a new pull), then
// pulls the handheld's count database into it.
// When the copy fails, looks whether folder can take a file of expectedSize bytes (or of
// what the failed copy left), to tell a full disk from a handheld that failed.
// Every copy below takes the serial to name (Bridge::serialToName()): empty, the tool
// reaches the one handheld listed.
Transfer pullFresh(const QString &prefix, const QString &folder, qint64 expectedSize = 0,
                   const QString &serial = QString());
// Pushes folder's count database onto the handheld.
Transfer push(const QString &prefix, const QString &folder, const QString &serial = QString());

// Pulls the handheld's count database afresh into the temporary folder, points the data
// module's SQLite connection at the working copy and tells whether it holds the table
// "GCD", and when it does not, why (in the user's language): the tool's own words for a
// pull refused or cut, a program folder that cannot take the copy, a damaged database, a
// database without the table.
struct WorkingCopy {
    bool ready = false;
    QString problem;
    bool copyFailed = false; // the program folder could not take the copy (problem says why)
};
WorkingCopy loadWorkingCopy(DataModule &data, const QString &prefix, const QString &ownFolder,
                            const QString &serial = QString());
// The same, telling only whether the working copy is ready.
bool refreshWorkingCopy(DataModule &data, const QString &prefix, const QString &ownFolder,
                        const QString &serial = QString());
// Closes the working copy and removes the temporary folder with its content.
void removeTempFolder(DataModule &data, const QString &ownFolder);

} // namespace CountDatabase
