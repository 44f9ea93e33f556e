// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace FirebirdEngine {
// Gives the Firebird engine that the client library embeds a configuration and a lock
// folder of the user's own, in the runtime folder, before the library is first loaded:
// - the lock folder: the engine's default, /tmp/firebird, belongs to the Firebird server
//   when one is installed on the machine (mode 0770), and an ordinary user cannot work in it;
// - the configuration: the engine shares a database between processes (each with its own
//   page cache, kept coherent through the lock folder), so that the window program and
//   korvello-cli use the sector database at the same time. By default an embedded engine
//   holds a database file for itself alone.
// Runs once per process; later calls return the first result: empty when prepared, else
// the reason (the engine then keeps its defaults).
QString prepare();

// The engine takes a lock on the file "fb_init" of its lock folder while it starts in a
// process, and waits for it without end: a process hung while holding it would stop every
// later start of either program. Waits for it a bounded time (taking it and letting it go at
// once); empty when it is free, else the message for the user: which process holds it and
// what to do. Prepares the engine's folders first.
QString waitForStartLock();
} // namespace FirebirdEngine
