// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class AppContext;
class IniFile;

// Which language the program speaks, and its texts for a number of things.
namespace Translation {

// The language the system asks for: the first of LC_ALL, LC_MESSAGES and LANG that is set,
// "FR" when it is French, "NL" when it is Dutch or anything else.
QString systemLanguage();
// The program's language: "CONF"/"LNG" of the configuration file, else the system's.
QString programLanguage(const IniFile &config);

// The text of key for count things: the key + "_1" when count is singular in that language
// (French: 0 and 1, Dutch: 1) and the file has it, else the key's own text (the plural).
QString lookupCount(const QString &key, const QString &language, qint64 count);
// The same in the context's language.
QString countText(const AppContext &context, const QString &key, qint64 count);

} // namespace Translation
