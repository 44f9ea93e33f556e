// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// Why a folder (a count or save folder, often on a network share) did not take a change, as
// the shop's staff can act on it: the share is gone, it is read-only, or its disk is full.
namespace FolderProblem {

enum class Kind { None, Gone, ReadOnly, Full };

// The kind a failure's system error tells (0 when none is known), or else what a look at the
// folder shows now.
Kind of(const QString &folder, int error = 0);
// The same as a sentence naming the folder, with what to do, in the user's language; empty
// when nothing tells what is wrong.
QString advice(const QString &folder, int error = 0);
// Whether folder is there, a folder (not a link), and can be looked into; the system's error
// in *error otherwise.
bool reachable(const QString &folder, int *error = nullptr);

} // namespace FolderProblem
