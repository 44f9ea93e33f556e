// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>

// The window program's application: an error that escapes an event handler is shown to the
// user with its text, and the program goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Shows an error text in a message box (the general error display).
    static void showError(const QString &text);

private:
    // A SIGTERM, SIGINT or SIGHUP came (a logout, a shutdown): the questions open are
    // answered No, the windows closed, and the program ends with 128 + the signal's number.
    void endOnSignal();
};
