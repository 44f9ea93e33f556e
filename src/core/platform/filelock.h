// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// An advisory lock on a file (flock): the system releases it when its holder ends, however it
// ends, so no lock outlives a crash. Shared holders may be many at once, an exclusive one is
// alone. Tries once, without waiting; released when the object goes.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    FileLock(const QString &path, Mode mode);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool held() const { return m_held; }
    // Why the lock file could not be opened; empty when it was (held() false then means that
    // another holder has it).
    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_held = false;
    QString m_error;
};
