// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// What "--version" prints: the program's name and version, then its copyright and licence.
inline QString versionText(const QString &program) {
    return program + QStringLiteral(" " KORVELLO_VERSION "\n"
                                    "Copyright The Korvello developers\n"
                                    "Licence: Apache-2.0 "
                                    "<https://www.apache.org/licenses/LICENSE-2.0>\n");
}
