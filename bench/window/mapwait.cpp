// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// mapwait PROGRAM [ARGUMENT...]: starts the program on the X display of $DISPLAY and
// prints, in seconds, the time from its start until it maps its first top-level window (the
// window is then visible: nothing covers it on a screen without a window manager); then
// ends the program with SIGTERM and waits for it. Exit status 1 when the program ended or
// 30 seconds passed first.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    // Every window made or mapped as a child of the root, from before the start on.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    const auto deadline = start + std::chrono::seconds(30);
    bool mapped = false;
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                mapped = true;
        }
        if (mapped || waitpid(child, nullptr, WNOHANG) == child)
            break;
        pollfd watch{ConnectionNumber(display), POLLIN, 0};
        poll(&watch, 1, 10);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (!mapped)
        return 1;
    std::printf("%.4f\n", elapsed.count());
    return 0;
}
