// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QCommandLineOption>
#include <QString>

namespace ProgramFolder {
// The folder of the running executable without a trailing separator (the root keeps its
// own). Needs a QCoreApplication.
QString ofExecutable();
// The program folder (settings, log, databases): the one named on the command line with
// --home, made absolute and without a trailing separator; else the folder of the executable
// when it can be written to (a build tree, a portable copy); else, installed for every user,
// $XDG_DATA_HOME/korvello (~/.local/share/korvello), created when missing.
QString resolve(const QString &home);
// Where resolve() puts the program folder when no --home is given, without making it.
QString byDefault();
// The folder named with --home when it is not an existing folder: the message that says
// so, in the language of the default program folder's settings ("NL" without them), since
// the named folder's cannot be read. Empty when home is empty or an existing folder.
QString missingHome(const QString &home);
// A file that comes with the program and is only read (the language file, the handheld
// tools' folder): next to the executable, or in ../share/korvello/ as installed.
QString sharedFile(const QString &name);
} // namespace ProgramFolder

// The options both programs take: --help, --version and --home DIR, the program folder.
struct ProgramOptions {
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringList{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption home{QStringLiteral("home"),
                            QStringLiteral("Use DIR as the program folder (settings, log, "
                                           "databases); DIR must exist."),
                            QStringLiteral("DIR")};
};
