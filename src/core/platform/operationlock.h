// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class AppContext;

// One operation on the count files at a time on a program folder (a dump, an upload),
// whichever program runs it: the window program and korvello-cli, or two korvello-cli. The
// lock is an advisory lock on the file "Korvello.lock" of the program folder, which the
// system lets go of when its holder ends in any way (a kill, a power cut): whatever a dead
// program left in the file, the next one takes the lock. The file names the holder only for
// the message of a program turned away.
class OperationLock {
public:
    // Tries once, without waiting.
    explicit OperationLock(const AppContext &context);
    ~OperationLock();
    OperationLock(const OperationLock &) = delete;
    OperationLock &operator=(const OperationLock &) = delete;

    bool held() const { return m_held; }
    // Why the lock could not be taken, for the user: who holds it and what to do.
    QString refusal(const AppContext &context) const;

private:
    int m_fd = -1;
    bool m_held = false;
    QString m_holder; // the holder's own words in the file, when it is not held here
    QString m_error;  // the system's reason when the file could not be opened
};
