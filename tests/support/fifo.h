// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The writing end of a named pipe: whoever reads it is held up, part-way, until the test
// writes the rest and closes it. Opening waits until a reader has opened the pipe, so that
// the test knows where the reader is.
class FifoWriter {
public:
    static bool make(const QString &path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    ~FifoWriter() { close(); }

    // False when no reader came within the time given.
    bool open(const QString &path, int waitMs = 60000) {
        std::signal(SIGPIPE, SIG_IGN); // a reader that went early fails the write, no more
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd >= 0)
                break;
            if (errno != ENXIO || waited.elapsed() > waitMs)
                return false;
            QThread::msleep(10);
        }
        // Writes block again: the reader takes the bytes at its pace.
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }
    bool write(const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};
