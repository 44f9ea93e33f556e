// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/application.h"

#include "core/platform/errors.h"
#include "core/platform/interruption.h"

#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>

#include <unistd.h>

#include <exception>

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Inventaire"));
    setApplicationVersion(QStringLiteral(KORVELLO_VERSION));
    // An operation under way (a dump, an upload) runs to its end before the event loop sees
    // the signal: the program never stops in the middle of one. (The signals are taken from
    // the start of main(), before any thread.)
    Interruption::install(false);
    auto *signalNotifier = new QSocketNotifier(Interruption::readFd(), QSocketNotifier::Read, this);
    connect(signalNotifier, &QSocketNotifier::activated, this, &Application::endOnSignal);
}

void Application::endOnSignal() {
    char bytes[16];
    while (::read(Interruption::readFd(), bytes, sizeof bytes) > 0) {
    }
    // A question open in a nested event loop is answered No; its operation then ends as
    // after that answer, before this loop ends.
    QWidget *previous = nullptr;
    while (QWidget *modal = activeModalWidget()) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog || dialog == previous)
            break;
        dialog->reject();
        previous = dialog;
    }
    closeAllWindows();
    exit(Interruption::exitStatus(Interruption::received()));
}

bool Application::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const KorvelloError &error) {
        showError(error.message());
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
    }
    return false;
}

void Application::showError(const QString &text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Inventaire"), text, QMessageBox::Ok,
                    activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
