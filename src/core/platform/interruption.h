// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) end either
// program cleanly: the signal is only noted when it arrives, and the program ends at its next
// safe point, with its temporary folders removed and its files settled. The Firebird client
// library puts in handlers of its own when it starts (and then swallows these signals), and
// its engine does not bear being interrupted by one: the signals are blocked in every thread
// and taken by one thread of our own.
namespace Interruption {

// Raised at a safe point of an operation once a signal has come (only where the program
// asked for it, see install()). Not a KorvelloError: nothing on the way may take it for a
// failure to report and go on; destructors undo and clean as the stack unwinds.
struct Interrupted {
    int signal;
};

// Installs the handlers. With stopAtSafePoints, checkpoint() raises Interrupted once a
// signal has come (the command-line program); without, operations run to their end and the
// program's event loop ends after them (the window program, through readFd()).
void install(bool stopAtSafePoints);
// Puts the handlers back if a library replaced them (they only matter to a thread that
// unblocked the signals).
void reclaim();
// In a child process before it runs another program: the signals as a program expects them
// (unblocked, default action).
void unblockInChild();

// The signal received, 0 when none.
int received();
// The exit status that tells the program ended on that signal: 128 + its number.
int exitStatus(int signal);
// A descriptor that becomes readable when a signal comes (-1 before install()).
int readFd();

// A safe point: raises Interrupted when a signal has come and install() asked for it.
void checkpoint();

} // namespace Interruption
