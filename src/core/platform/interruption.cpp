// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/interruption.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace Interruption {

namespace {

std::atomic<int> g_received{0};
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_stopAtSafePoints{false};

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void note(int signal) {
    int none = 0;
    g_received.compare_exchange_strong(none, signal);
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

// A handler for a thread that unblocked the signals (none of ours does): it notes the signal
// the same way.
void onSignal(int signal) {
    const int saved = errno;
    note(signal);
    errno = saved;
}

} // namespace

void install(bool stopAtSafePoints) {
    g_stopAtSafePoints = stopAtSafePoints;
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The signals are blocked in this thread, and so in every thread started after it (the
    // Firebird client library's among them): none of them is ever interrupted by one, and a
    // handler that library puts in never runs. One thread of ours takes them as they come.
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            const int signal = ::sigwaitinfo(&set, nullptr);
            if (signal > 0)
                note(signal);
        }
    }).detach();
    reclaim();
}

void reclaim() {
    const sigset_t set = endingSignals();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (!sigismember(&set, signal))
            continue;
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onSignal)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void unblockInChild() {
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
}

int received() {
    return g_received;
}

int exitStatus(int signal) {
    return 128 + signal;
}

int readFd() {
    return g_pipe[0];
}

void checkpoint() {
    if (g_received != 0 && g_stopAtSafePoints)
        throw Interrupted{g_received};
}

} // namespace Interruption
