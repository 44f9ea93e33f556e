// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/interruption.h"

#include <QByteArray>

#include <csignal>
#include <unistd.h>

// Places where a test may have the program killed, to prove that a dump interrupted there
// loses and doubles nothing: the environment variable KORVELLO_TEST_CRASH_AT names one
// ("locked" once the dump holds its locks, the sector database's engine starting on its
// thread, "file:N" after the N-th count file or save copy is written, "sectors",
// "before-push", "after-push"); "point#N" the N-th time the point is reached, as in the
// second of several handhelds dumped in one run. Unset, as everywhere but in those tests,
// nothing happens.
namespace CrashPoints {

// With KORVELLO_TEST_SIGNAL set to a signal's number, that signal is sent there instead of
// the kill: a SIGTERM or a Ctrl+C that comes at that very moment.
inline void reach(const QByteArray &point) {
    static const QByteArray wanted = qgetenv("KORVELLO_TEST_CRASH_AT");
    static const int signal = qEnvironmentVariableIntValue("KORVELLO_TEST_SIGNAL");
    static const qsizetype mark = wanted.indexOf('#');
    static const QByteArray name = mark < 0 ? wanted : wanted.left(mark);
    static const int times = mark < 0 ? 1 : wanted.mid(mark + 1).toInt();
    static int reached = 0;
    if (wanted.isEmpty() || name != point || ++reached != times)
        return;
    ::kill(::getpid(), signal != 0 ? signal : SIGKILL);
    // Taken by the program's own signal thread: the test knows it has come from here on.
    for (int wait = 0; wait < 5000 && Interruption::received() == 0; ++wait)
        ::usleep(1000);
}

} // namespace CrashPoints
