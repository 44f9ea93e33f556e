// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/filelock.h"

#include "core/platform/systemreason.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(const QString &path, Mode mode) {
    // Close-on-exec: a tool started while the lock is held (adb starting its server) must not
    // keep it after we are gone. No link is followed: the lock file is ours.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600);
    if (m_fd < 0) {
        m_error = SystemReason::of(errno);
        return;
    }
    int result;
    do
        result = ::flock(m_fd, (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    m_held = result == 0;
    if (!m_held && errno != EWOULDBLOCK)
        m_error = SystemReason::of(errno);
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}
