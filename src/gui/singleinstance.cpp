// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/singleinstance.h"

#include "core/platform/runtimefolder.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

namespace {
const QByteArray kRaise = "raise\n";
const QByteArray kDone = "ok\n";
} // namespace

SingleInstance::SingleInstance(const QString &programFolder, QObject *parent)
    : QObject(parent), m_socket(socketPath(programFolder)),
      m_lock(m_socket.isEmpty() ? QString() : m_socket + QStringLiteral(".lock")) {
    // Only a process that is gone frees the lock, however long the window stays open.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine())
                    return;
                if (peer->readLine() == kRaise) {
                    emit raiseWanted();
                    peer->write(kDone);
                }
                peer->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::socketPath(const QString &programFolder) {
    const QString runtime = RuntimeFolder::path();
    if (runtime.isEmpty())
        return QString();
    const QFileInfo folder(programFolder);
    const QString key = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    // A short name: socket paths are limited to about a hundred bytes.
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return runtime + QStringLiteral("/window-") + QString::fromLatin1(hash);
}

void SingleInstance::listen() {
    // A socket left by a window program that died answers nobody: it is replaced.
    QLocalServer::removeServer(m_socket);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_socket);
}

bool SingleInstance::claim() {
    if (m_socket.isEmpty())
        return true; // nowhere to meet: each start runs
    const QDeadlineTimer patience(10000);
    while (!patience.hasExpired()) {
        if (m_lock.tryLock(0)) {
            listen();
            return true;
        }
        // The lock's holder lives. Once it has the request it comes to the front as soon as
        // it is free (a dump may keep it busy): its answer is not waited for long.
        QLocalSocket first;
        first.connectToServer(m_socket);
        if (first.waitForConnected(1000) && first.write(kRaise) == kRaise.size()) {
            first.waitForBytesWritten(1000);
            first.waitForReadyRead(2000);
            return false;
        }
        // Locked but not listening yet: the first one is starting.
        QThread::msleep(200);
    }
    return true;
}

void SingleInstance::bringToFront(QWidget *main) {
    QList<QWidget *> windows{main};
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window != main && window->isVisible())
            windows << window;
    for (QWidget *window : std::as_const(windows)) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
    }
    windows.last()->activateWindow();
}
