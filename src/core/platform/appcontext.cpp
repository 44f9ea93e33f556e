// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/appcontext.h"

#include "core/platform/translation.h"

#include <QFileInfo>

AppContext::AppContext(QString programFolder) : m_programFolder(std::move(programFolder)) {}

// Builds a new IniFile on every call, so each reader sees the file's current values.
IniFile AppContext::config() const {
    return IniFile(configPath());
}

QString AppContext::configPath() const {
    return m_programFolder + QStringLiteral("/Korvello.conf");
}

QString AppContext::logPath() const {
    return m_programFolder + QStringLiteral("/Korvello.log");
}

QString AppContext::countFolder() const {
    // Read at each call, so a change saved in the settings takes effect at once.
    const QString stored = config().read(ConfigKeys::countFolder);
    // An empty value would make every count file's path relative to the current folder.
    return withTrailingSeparator(stored.isEmpty() ? m_programFolder + QStringLiteral("/Files/")
                                                  : stored);
}

QString AppContext::saveFolder() const {
    const IniFile file = config();
    // A missing key and an empty value are handled differently. Missing gives the program folder's
    // "Files/Save/"; stored empty gives countFolder() + "Save/" by way of storedSaveFolder().
    if (!file.has(ConfigKeys::saveFolder))
        return m_programFolder + QStringLiteral("/Files/Save/");
    return storedSaveFolder(countFolder(), file.read(ConfigKeys::saveFolder));
}

QString AppContext::tr(const QString &key) const {
    return Translation::lookup(key, m_language);
}

void AppContext::setLanguage(const QString &language) {
    // Both the context's own lookups and the lower layers' messages switch together, so the two
    // never show different languages.
    m_language = language;
    Translation::setMessageLanguage(language);
}

QString withTrailingSeparator(const QString &folder) {
    // An empty folder stays empty: names joined to it stay relative, as they always were.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

QString withoutTrailingSeparator(const QString &folder) {
    QString text = folder;
    // The size check keeps a lone "/" as it is. For example, "/srv//" becomes "/srv".
    while (text.size() > 1 && (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\'))))
        text.chop(1);
    return text;
}

QString storedSaveFolder(const QString &countFolder, const QString &saveText) {
    // For example, with count folder "/data" and text "/", the result is "/data/Save/"; the text
    // "/backup" gives "/backup/".
    if (saveText.isEmpty() || saveText == QLatin1String("\\") || saveText == QLatin1String("/"))
        return withTrailingSeparator(countFolder) + QStringLiteral("Save/");
    return withTrailingSeparator(saveText);
}

bool sameFolder(const QString &a, const QString &b) {
    // canonicalFilePath() is empty for a path that does not exist, so two missing folders compare
    // unequal instead of equal.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

QString joinPath(const QString &folder, const QString &name) {
    // With an empty folder, the name is returned alone and stays relative, for example
    // joinPath("", "x") gives "x".
    return withTrailingSeparator(folder) + name;
}
