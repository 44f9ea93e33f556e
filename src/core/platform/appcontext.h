// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/inifile.h"

#include <QString>

enum class HandheldState { Undetermined, Connected, Disconnected };
// Which count files a dump writes: one per zone named after it with the sector progress
// recorded (numeric), or one per zone named after its total and time (alphanumeric).
enum class DumpMode { Numeric, Alphanumeric };

// The program-wide values: owned by the main window (or by the command-line program) for
// the whole run and handed to whoever needs them.
class AppContext {
public:
    explicit AppContext(QString programFolder);

    // Folder of the executable (or the folder named by --home), without a trailing separator.
    const QString &programFolder() const { return m_programFolder; }

    // The configuration file; every call on it opens and closes the file.
    IniFile config() const;
    QString configPath() const;
    QString logPath() const;

    // "CONF"/"EDITCHEMIN" and "CONF"/"EDITCHEMINSECU", read afresh at each call, always
    // ending with a separator so that a file name can be appended. Every part of the program
    // uses the same pair: the count folder defaults to program folder + "/Files/" (also when
    // stored empty), the save folder to program folder + "/Files/Save/"; a save folder stored
    // empty or as a lone separator is the count folder's "Save/", as the settings save it.
    QString countFolder() const;
    QString saveFolder() const;

    // Text of one language-file key in the current language.
    QString tr(const QString &key) const;

    // Sets the current language, for this context's texts and for the messages of the layers
    // below it.
    void setLanguage(const QString &language);
    const QString &currentLanguage() const { return m_language; }

    // The folder of the handheld tool, ending with a separator ("CONF"/"ADB", set at
    // start-up); empty: the tool that comes with the program (Bridge::defaultTool()).
    QString toolsPrefix;
    // Whether a handheld answered the last detection; Undetermined until the first one.
    HandheldState handheldState = HandheldState::Undetermined;
    // The dump mode, read from the handheld's "Param.txt" when it first shows zones (again
    // after a campaign reset); numeric until then, and when the handheld has no such file.
    DumpMode dumpMode = DumpMode::Numeric;
    // The first line of "Param.txt" that set the dump mode, as the main window shows it (the
    // numeric mode's own name when the handheld gave none); empty while the mode is not read.
    QString dumpModeLabel;
    // Why the dump mode is the numeric one by default ("Param.txt" could not be read), for the
    // refusal of a zone that is not numeric; empty otherwise.
    QString dumpModeProblem;
    // Handhelds ready for use in the last detection; with several, every copy names its
    // handheld.
    int readyHandhelds = 0;
    // Handhelds listed but not yet authorised for this workstation.
    int unauthorisedHandhelds = 0;
    // The last detection's listing, as the tool gave it (Bridge::handhelds() reads it).
    QString handheldListing;

private:
    QString m_programFolder;
    QString m_language = QStringLiteral("NL");
};

// Appends a path separator unless the text already ends with one.
QString withTrailingSeparator(const QString &folder);
// The folder without its final separators, the root excepted: how a folder is shown.
QString withoutTrailingSeparator(const QString &folder);
// The save folder stored for a count folder and a typed save folder: the count folder's
// "Save/" when the text is empty or only a separator, else the text with a final separator.
QString storedSaveFolder(const QString &countFolder, const QString &saveText);
// True when both paths name one existing folder, however they are written.
bool sameFolder(const QString &a, const QString &b);
// Folder and name joined by exactly one separator, whether or not the folder ends with one
// (folders typed in the settings may lack it).
QString joinPath(const QString &folder, const QString &name);
