// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace RuntimeFolder {
// A folder of the user's own for what lives only while the programs run (the database
// engine's configuration and lock files, the window program's socket):
// $XDG_RUNTIME_DIR/korvello, else /run/user/UID/korvello, else ~/.cache/korvello. The
// same for every process of the user, whatever its environment, as long as the user's
// runtime folder exists, so the window program and a scheduled korvello-cli meet in it.
// Created private (0700) when missing; a folder that is a link, belongs to another account
// or is open to others is not used. The path has no symbolic link in it. Empty, with the
// reason in error when given, when none can be had.
QString path(QString *error = nullptr);

// Makes folder (one level) private to the user when missing, and checks an existing one as
// above. False with the reason in error when given.
bool makePrivate(const QString &folder, QString *error = nullptr);
} // namespace RuntimeFolder
