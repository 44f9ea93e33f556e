// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/appcontext.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The handheld's "Param.txt", in its temporary folder: its first line names the dump mode.
namespace ParamFile {

struct Content {
    bool found = false;
    bool readable = false; // false: a text with NUL bytes and no byte-order mark
    QString mode;          // its first line
};
// Pulls the handheld's temporary folder into a fresh folder and reads "Param.txt", wherever
// the tool put it (directly, or in a "tmp" sub-folder); the local copy is deleted. serial:
// the handheld to name (Bridge::serialToName()), none for the one listed.
Content read(const QString &prefix, const QString &ownFolder, const QString &serial = QString());
// The first line of a readable "Param.txt"; nothing otherwise.
std::optional<QString> readModeLine(const QString &prefix, const QString &ownFolder,
                                    const QString &serial = QString());
// The first line of a "Param.txt": UTF-16 after its byte-order mark, UTF-8 when it is valid
// UTF-8, else Windows-1252. Nothing for a text with NUL bytes and no UTF-16 byte-order mark.
std::optional<QString> firstLine(const QByteArray &content);

// The mode a first line names: exactly the numeric mode's name ("Numérique") the numeric
// dump, any other text the alphanumeric one.
DumpMode modeOf(const QString &line);
// The context's dump mode and its label from a first line; the numeric mode, under its own
// name, when the handheld gave none.
void setDumpMode(AppContext &context, const std::optional<QString> &line);

} // namespace ParamFile
