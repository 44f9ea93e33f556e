// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/programfolder.h"

#include "core/platform/appcontext.h"
#include "core/platform/inifile.h"
#include "core/platform/languagechoice.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kNoProgramFolder("Err_DossierProgramme");
} // namespace Texts
} // namespace

namespace ProgramFolder {

QString ofExecutable() {
    return withoutTrailingSeparator(QCoreApplication::applicationDirPath());
}

QString resolve(const QString &home) {
    // A relative home is resolved against the current directory and cleaned: "data/../work" from
    // /tmp gives "/tmp/work".
    if (!home.isEmpty())
        return withoutTrailingSeparator(QDir::cleanPath(QFileInfo(home).absoluteFilePath()));
    const QString folder = byDefault();
    // Only the default folder is made here; a folder given with --home must already exist (see
    // missingHome).
    QDir().mkpath(folder);
    return folder;
}

QString byDefault() {
    const QString executable = ofExecutable();
    // A writable executable folder means a build tree or portable copy, whose files stay beside
    // the program.
    if (QFileInfo(executable).isWritable())
        return executable;
    // Installed for every user: each keeps the files in a folder of their own.
    return withoutTrailingSeparator(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/korvello"));
}

QString missingHome(const QString &home) {
    if (home.isEmpty() || QFileInfo(home).isDir())
        return QString();
    // The named folder does not exist, so the settings of the default folder choose the language;
    // without them the system's language is used.
    const QString language =
        Translation::programLanguage(IniFile(byDefault() + QStringLiteral("/Korvello.conf")));
    return Translation::lookup(Texts::kNoProgramFolder, language)
        .arg(QFileInfo(home).absoluteFilePath());
}

QString sharedFile(const QString &name) {
    const QString beside = ofExecutable() + QLatin1Char('/') + name;
    // A copy beside the executable wins over the installed one.
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(ofExecutable() + QStringLiteral("/../share/korvello/") + name);
    // When neither exists the path beside the executable is returned, so a later error names that
    // path.
    return QFileInfo::exists(installed) ? installed : beside;
}

} // namespace ProgramFolder
