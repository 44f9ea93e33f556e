// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/folderhandle.h"

#include <QString>

class AppContext;

// The count and save folders as an operation uses them. The folders the IT person typed may
// lie behind links in their path (a mount, a share): they are resolved once, when opened. A
// folder the program derives itself (the count folder's "Save/" when no save folder is set)
// is another account's to replace in a shared count folder: one that is a link is refused.
namespace WorkFolders {

// Whether save is a save folder the program derived rather than one typed in the settings.
bool derivedSave(const AppContext &context, const QString &countFolder, const QString &saveFolder);
// Raises KorvelloError naming the folder when the save folder is derived and is a link.
void checkDerivedSave(const AppContext &context, const QString &countFolder,
                      const QString &saveFolder);
// The same with the folders the configuration file stores.
void checkDerivedSave(const AppContext &context);
// The message that refuses a folder that is a link.
QString linkRefusal(const AppContext &context, const QString &folder);

// The save folder opened as what it is (derived: never through a link).
FolderHandle openSave(const AppContext &context, const QString &countFolder,
                      const QString &saveFolder, QString *error = nullptr);
// A folder the program writes in opened as what it is: the configured count or save folder
// through the links in its path, a derived save folder or any other one never through a link.
FolderHandle open(const AppContext &context, const QString &folder, QString *error = nullptr);

} // namespace WorkFolders
