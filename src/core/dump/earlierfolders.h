// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QStringList>

class AppContext;

// Earlier versions' numeric dump wrote, when "EDITCHEMIN" was not set, into program folder
// + "/Fichiers/" and "/Fichiers/Sauve/", where neither the upload nor the reset looks. Their
// count files and save copies are brought into the one count folder and save folder.
namespace EarlierFolders {

struct Outcome {
    QStringList moved;  // the files brought over, by their new path
    QStringList failed; // "file: reason" for each that stays where it was
};

// Moves every count file (name "STK…TXT") of the earlier folders into the count folder and
// the save folder: a file of the same name there gets the lines appended, nothing is
// written over. A move cut short by a crash is undone first, so that no line is doubled or
// lost. Does nothing while a dump is unsettled or another program holds the operation lock
// (the next start does it). Each file moved is written in the log.
Outcome adopt(const AppContext &context);

} // namespace EarlierFolders
