// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/dump/countdatabase.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class AppContext;
class DataModule;
class UserInteraction;

// The dump of a handheld: what the dump window (and korvello-cli dump) does, with no window.
namespace Dump {

// What the program running the dump lends it: the window program its device watch and its
// upload, the command line its upload only. Any of them may be left empty.
struct Hooks {
    // Pauses the device watch; called once the dump holds the operation lock, before it
    // reads anything.
    std::function<void()> watchOff;
    // Resumes the device watch. The alphanumeric dump calls it however it ends once the watch
    // was paused (a failure too); the numeric dump only when the user declines at an
    // already-dumped question, the dump window resuming the watch when it is left.
    std::function<void()> watchOn;
    // Uploads the waiting count files; called after a dump that ran to its end when "CONF"/
    // "TRANSAUTO" is "V", once the dump has let go of the operation lock.
    std::function<void()> startUpload;
    // The day a free-text count file's name takes, asked zone by zone as the files are
    // named, after the questions and right before they are written (a dump across midnight
    // gives its later zones the next day). Empty: the system's date.
    std::function<QDate()> today;
    // Tells the step the dump has come to, in words, as the progress bar moves on to it:
    // reading the handheld, writing the count files, updating the handheld.
    std::function<void(const QString &text)> progressText;
};

// The handheld a dump is aimed at when several are plugged in: its serial, and the serial its
// commands name (Bridge::serialToName(): empty when it is the only handheld listed, reached
// as it always was).
struct Target {
    QString serial;
    QString named;
};

struct Activation {
    enum class State {
        NoHandheld,       // not connected: nothing pulled
        SeveralHandhelds, // the tool refuses to choose: nothing pulled
        NoTable,          // no count database, or one without "GCD"
        CopyFailed,       // the count folder could not take the copy: nothing pulled
        EmptyTable,       // "GCD" holds no line: told to the user and logged
        Zones,
    };
    State state = State::NoHandheld;
    QList<CountDatabase::ZoneQuantity> zones;
    QString problem; // NoTable, CopyFailed: why, for the user
};

// The dump window's activation: the dump mode defaults to numeric until read; with a
// handheld, the working copy is refreshed, the zones are listed, and the first time the
// dump mode is read from the handheld's "Param.txt".
Activation activate(AppContext &context, DataModule &data, UserInteraction &ui,
                    const QString &adbPath);
// The same for one handheld among several: its own count database, and the dump mode of its
// own "Param.txt", read at each activation (the handhelds need not share one mode).
Activation activate(AppContext &context, DataModule &data, UserInteraction &ui,
                    const QString &adbPath, const Target &target);

struct Outcome {
    enum class End {
        NothingToDo, // no handheld, several handhelds, or no zone listed
        Cancelled,   // at an already-dumped question: nothing deleted, nothing pushed
        Completed,
    };
    End end = End::NothingToDo;
    QStringList written; // count files written, in order
};

// "Vidage": the numeric or the alphanumeric dump, as context.dumpMode says.
// Every question is asked before anything is written; the count files and sector rows are
// written under a journal (see DumpJournal) and the handheld is given a fresh copy of its
// database without exactly the dumped lines. Raises KorvelloError when another dump or
// upload runs on the program folder, a line or zone cannot make a count file, a file cannot
// be written, the sector database fails, or the handheld cannot be read or written; nothing
// is then changed and the handheld keeps every line (a push whose outcome cannot be told is
// settled by the next start of either program).
// listed, when given, is the zone summary of the working copy as the activation just read
// it, with nothing pulled since: the dump then does not read it again. listedSerial, when
// given, is the serial of the one ready handheld as the listing taken just before that
// activation's pull named it: the dump's journal takes it rather than asking the tool again
// (a listing after the pull would be no surer of where the working copy came from).
Outcome run(AppContext &context, DataModule &data, UserInteraction &ui, const QString &adbPath,
            const Hooks &hooks, const QList<CountDatabase::ZoneQuantity> *listed = nullptr,
            const QString &listedSerial = QString());
// The same for one handheld among several, after activate() with that target. Only this
// handheld's own unsettled dump holds it back: another handheld's is left to its handheld,
// unless this dump would write a file that one is to settle (refused, nothing written).
Outcome run(AppContext &context, DataModule &data, UserInteraction &ui, const QString &adbPath,
            const Hooks &hooks, const Target &target,
            const QList<CountDatabase::ZoneQuantity> *listed = nullptr);
// Whether the settings ask for the upload after a dump ("CONF"/"TRANSAUTO").
bool uploadAfterDump(const AppContext &context);
// "Quitter": folders made sure of, working copy closed, temporary folder removed.
void quit(AppContext &context, DataModule &data);

// Why a text cannot be a plain file name in the count folder, or empty when it can.
QString fileNameProblem(const AppContext &context, const QString &name);

} // namespace Dump
