// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/workfolders.h"

#include "core/platform/appcontext.h"
#include "core/platform/configkeys.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/textkey.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {
namespace Texts {
constexpr TextKey kFolderIsALink("Fic_DossierLien");
} // namespace Texts
} // namespace

namespace WorkFolders {

// A textual comparison of paths, without resolving links, after adding a trailing separator to
// each. With count "/srv/count" and save "/srv/count/Save", the save folder is derived.
bool derivedSave(const AppContext &context, const QString &countFolder,
                 const QString &saveFolder) {
    const QString save = withTrailingSeparator(saveFolder);
    if (save == withTrailingSeparator(countFolder) + QStringLiteral("Save/"))
        return true;
    // The program folder's Files/Save/ counts as derived only while the configuration has no save
    // folder key. The same path typed in the settings is a configured one.
    return save == context.programFolder() + QStringLiteral("/Files/Save/") &&
           !context.config().has(ConfigKeys::saveFolder);
}

QString linkRefusal(const AppContext &context, const QString &folder) {
    return context.tr(Texts::kFolderIsALink).arg(withoutTrailingSeparator(folder));
}

void checkDerivedSave(const AppContext &context, const QString &countFolder,
                      const QString &saveFolder) {
    // Only the save folder's own entry is checked. A configured save folder passes whatever it is.
    if (derivedSave(context, countFolder, saveFolder) &&
        FileOps::entryOf(saveFolder) == FileOps::Entry::Link)
        throw KorvelloError(linkRefusal(context, saveFolder));
}

void checkDerivedSave(const AppContext &context) {
    checkDerivedSave(context, context.countFolder(), context.saveFolder());
}

FolderHandle openSave(const AppContext &context, const QString &countFolder,
                      const QString &saveFolder, QString *error) {
    // A typed save folder is opened through the links in its path.
    if (!derivedSave(context, countFolder, saveFolder))
        return FolderHandle::openConfigured(saveFolder, error);
    FolderHandle folder = FolderHandle::openDerived(saveFolder, error);
    // Not a folder when opened (ELOOP, or ENOTDIR for a link not followed), nor a file now:
    // a link, whatever was put back since.
    const int why = errno;
    // errno is taken right after openDerived, before the entryOf() calls. The message is replaced
    // only when an error string is given. It is also replaced when the entry is now missing, a
    // folder or a link.
    if (!folder.isOpen() && error && (why == ELOOP || why == ENOTDIR) &&
        FileOps::entryOf(saveFolder) != FileOps::Entry::File &&
        FileOps::entryOf(saveFolder) != FileOps::Entry::Other)
        *error = linkRefusal(context, saveFolder);
    // Restored so that the caller sees the failed open's errno, whatever the entryOf() calls did
    // to it.
    errno = why;
    return folder;
}

FolderHandle open(const AppContext &context, const QString &folder, QString *error) {
    // Absolute, cleaned paths: "/srv/count/../count/" equals "/srv/count". Links are not resolved.
    const auto same = [](const QString &a, const QString &b) {
        return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
               QDir::cleanPath(QFileInfo(b).absoluteFilePath());
    };
    const QString count = context.countFolder();
    const QString save = context.saveFolder();
    // The count folder is tested first, so a save folder equal to it opens as the configured count
    // folder.
    if (same(folder, count))
        return FolderHandle::openConfigured(count, error);
    if (same(folder, save))
        return openSave(context, count, save, error);
    // Any other folder, a subfolder for instance, is opened as a derived one.
    return FolderHandle::openDerived(folder, error);
}

} // namespace WorkFolders
