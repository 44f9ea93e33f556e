// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/device/bridge.h"

#include <QString>

class AppContext;

// What staff read about the handhelds plugged in, in their language.
namespace HandheldTexts {

// The state under the indicator: "Portable connecté" for one ready handheld (or when
// nothing is known yet), "2 portables connectés" for several, "Portable déconnecté" for
// none; every handheld waiting for its user's consent is named after it, as such.
QString stateText(const AppContext &context, const QString &listing);
// The handheld as staff tell it apart: its serial, and its model when the tool gives it.
QString name(const Bridge::Handheld &handheld);
// Its state in a word: ready, not authorised, offline, refused by the system, or the
// tool's own word for the rarer ones.
QString stateWord(const AppContext &context, const Bridge::Handheld &handheld);
// "Portable SERIAL (MODEL) : state".
QString line(const AppContext &context, const Bridge::Handheld &handheld);
// One line a handheld, in serial order: name and state.
QString listing(const AppContext &context, const QList<Bridge::Handheld> &handhelds);
// The handheld of that serial is not plugged in; those that are follow, when there are any.
QString notThere(const AppContext &context, const QString &serial,
                 const QList<Bridge::Handheld> &handhelds);

} // namespace HandheldTexts
