// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/device/bridge.h"

#include <QList>
#include <QString>

#include <functional>

class AppContext;
class UserInteraction;

// The copy of the article code database onto the connected handhelds, where the counting app
// looks up the codes it accepts.
namespace ArticleTransfer {

enum class End {
    Pushed,     // every handheld aimed at has the database
    NoHandheld, // none connected: nothing run, nothing logged
    Busy,       // a build is replacing the database: nothing run, nothing logged
    NoDatabase, // no article code database built yet: nothing run, nothing logged
    Failed,     // the tool refused or failed (on one handheld at least); its words are
                // in the message
    NotThere,   // the handheld asked for is not plugged in: nothing run, nothing logged
    NotReady,   // the handheld asked for is listed but not ready (not authorised, ...)
};

// One handheld's copy.
struct HandheldCopy {
    Bridge::Handheld handheld;
    bool pushed = false;
    QString words; // the tool's words when it failed
};

struct Outcome {
    End end = End::NoHandheld;
    QList<HandheldCopy> copies;         // in serial order, each handheld aimed at
    QList<Bridge::Handheld> notReached; // listed, not ready, so not tried (all handhelds asked)
};

// Tells the user every outcome through ui; copying runs when the copy starts (the window
// shows its "in progress" text then), copied when the tool has ended, before the outcome is
// told (the text goes then). With one handheld listed, the copy goes to it as it always did.
End run(AppContext &context, UserInteraction &ui, const std::function<void()> &copying = {},
        const std::function<void()> &copied = {});

// The same, to the handheld of that serial, or to every ready handheld when serial is empty;
// each one's copy is tried whatever became of the others', and each result is told in one
// notice at the end. copying receives the handheld about to be copied to.
Outcome runOn(AppContext &context, UserInteraction &ui, const QString &serial,
              const std::function<void(const Bridge::Handheld &)> &copying = {},
              const std::function<void()> &copied = {});

} // namespace ArticleTransfer
