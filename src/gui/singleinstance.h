// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class QWidget;

// One window program per program folder: a second start asks the first to come to the front
// and ends. The first holds a lock file and listens on a local socket, both in the user's
// runtime folder and named after the program folder; the system frees the lock of a process
// that dies, and the socket it leaves is replaced, so a crash never keeps the program from
// starting.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &programFolder, QObject *parent = nullptr);

    // True when this process is the window program of its folder (it then answers later
    // starts); false when another one runs and was asked to come to the front. A first one
    // that takes no request is not waited for long: this one then runs all the same.
    bool claim();

    // The socket of the window program of programFolder (empty without a runtime folder).
    static QString socketPath(const QString &programFolder);

    // Brings main and the windows open above it to the front, the last one active.
    static void bringToFront(QWidget *main);

signals:
    // A second start asked for the window.
    void raiseWanted();

private:
    void listen();

    QString m_socket;
    QLockFile m_lock;
    QLocalServer m_server;
};
