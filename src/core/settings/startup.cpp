// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/settings/startup.h"

#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/upload/sftpclient.h"
#include "core/upload/tlstrust.h"

#include <sys/stat.h>

namespace {
namespace Texts {
constexpr TextKey kFileTooLarge("Err_FichierTropGrand");
} // namespace Texts
} // namespace

namespace Startup {

void usePrivateFileModes() {
    ::umask(077);
}

namespace {
// The one text that cannot come from the language file: the language file itself refused.
constexpr const char *kLanguageFileTooLarge =
    "Le fichier de langue %1 dépasse %2 Mo : il n'est pas lu. Remettez le fichier d'origine.\n"
    "Het taalbestand %1 is groter dan %2 MB: het wordt niet gelezen. Zet het oorspronkelijke "
    "bestand terug.";
} // namespace

void checkFileSizes(const AppContext &context) {
    const QString megabytes = QString::number(IniFile::kLargest / (1024 * 1024));
    const QString language = Translation::languageFile();
    if (IniFile::tooLarge(language))
        throw KorvelloError(QString::fromUtf8(kLanguageFileTooLarge).arg(language, megabytes));
    if (IniFile::tooLarge(context.configPath()))
        throw KorvelloError(Translation::message(Texts::kFileTooLarge)
                                .arg(context.configPath(), megabytes));
}

void prepare(AppContext &context) {
    // Settings and texts read a thousand times over must each stay small: a file grown
    // beyond reason is refused at once rather than read at every step.
    checkFileSizes(context);
    Bridge::provisionTools(context);
    // Missing, or not a whole number; completed under the file's lock, so that a value the
    // other program writes meanwhile (the settings saved) is never written over.
    context.config().update([](IniEdit &config) {
        for (const NumberSetting &key : {ConfigKeys::serverShown, ConfigKeys::serverCopy})
            if (config.read(key, -1) == -1)
                config.write(key, 0);
    });
    Sftp::setKnownHostsFile(context.programFolder() + QStringLiteral("/known_hosts"));
    TlsTrust::setStoreFile(context.programFolder() + QStringLiteral("/known_hosts_tls"));
}

} // namespace Startup
