// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class AppContext;

// One dump or upload at a time in a count folder, whichever workstation runs it: several
// workstations (program folders, on one machine or several) may share one count folder on a
// network share, and two of them must never append to, roll back or put away the same files
// at once. The holder owns the file ".korvello.lock" of the count folder, naming its machine,
// process and program folder: written under a name of the holder's own, then linked to the
// lock's name, which fails where the name is taken (network shares keep this; one without
// hard links has the file made by an exclusive create); while it lives it also holds an advisory lock on it, which the share passes on to
// the other machines where it can. The file goes when the operation ends, or stays, naming
// its workstation, while that workstation's program folder holds a dump left to settle
// (whose undoing would cut these files back).
// A file left by a holder that died is taken over only when that is sure: by its own program
// folder; or on the same machine, once its process is gone (or the machine was started again)
// and its program folder holds no dump to settle. A file of another machine is never taken
// over: that workstation settles it at its next run.
// Taken after the program folder's OperationLock.
class CountFolderLock {
public:
    // Tries once, without waiting. makeFolder: a count folder not there yet is made first.
    CountFolderLock(const AppContext &context, bool makeFolder = false);
    ~CountFolderLock();
    CountFolderLock(const CountFolderLock &) = delete;
    CountFolderLock &operator=(const CountFolderLock &) = delete;

    bool held() const { return m_held; }
    // Whether the count folder holds a lock file naming this program folder on this machine.
    static bool leftHere(const AppContext &context);
    // Why the lock could not be taken, for the user: who holds it and what to do, or why the
    // count folder could not take the lock's file.
    QString refusal(const AppContext &context) const;

private:
    void take(const AppContext &context);

    QString m_path;
    QString m_programFolder;
    int m_fd = -1;
    bool m_held = false;
    QString m_holder; // the holder's line, when it is not held here
    int m_error = 0;  // the system's error when the file could not be made or read
};
