// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/languagechoice.h"

#include "core/platform/appcontext.h"
#include "core/platform/configkeys.h"
#include "core/platform/inifile.h"
#include "core/platform/translation.h"

namespace Translation {

// French counts -1, 0 and 1 as singular, other languages only 1 and -1: a count of 0 takes key +
// "_1" in "FR" but the plural key in "NL".
QString lookupCount(const QString &key, const QString &language, qint64 count) {
    const bool singular =
        language == QLatin1String("FR") ? (count >= -1 && count <= 1) : (count == 1 || count == -1);
    if (singular) {
        const QString text = lookup(key + QStringLiteral("_1"), language);
        // An empty text means the file has no singular form for this key, so the plural key's text
        // is used instead.
        if (!text.isEmpty())
            return text;
    }
    return lookup(key, language);
}

QString systemLanguage() {
    // The order in which the C library itself takes them for messages.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable).trimmed();
        if (value.isEmpty())
            continue;
        if (value.startsWith(QLatin1String("fr"), Qt::CaseInsensitive))
            return QStringLiteral("FR");
        // Only the first variable that is set decides: LC_ALL "de_DE.UTF-8" gives "NL" even when
        // LANG is French.
        break;
    }
    return QStringLiteral("NL");
}

QString programLanguage(const IniFile &config) {
    // A stored value is returned trimmed, as written, without checking that it is "FR" or "NL"; a
    // blank or missing one gives the system's.
    const QString stored = config.read(ConfigKeys::language, QString()).trimmed();
    return stored.isEmpty() ? systemLanguage() : stored;
}

QString countText(const AppContext &context, const QString &key, qint64 count) {
    return lookupCount(key, context.currentLanguage(), count);
}

} // namespace Translation
