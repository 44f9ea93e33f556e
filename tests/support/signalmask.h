// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include <csignal>

// The threads of a running process that do not block SIGTERM, SIGINT and SIGHUP, each as its
// id and its "SigBlk" line; "no threads" when none could be read, "no thread takes them" when
// none waits for them. Both programs block these signals in every thread and take them in one
// thread of their own, which waits for them in sigtimedwait (the system shows them unblocked
// in that thread while it waits): any other thread that lets one in (a library's, started
// before the blocking) would run whatever handler is in place.
inline QStringList threadsLettingEndingSignalsIn(qint64 pid) {
    const quint64 wanted =
        (quint64(1) << (SIGTERM - 1)) | (quint64(1) << (SIGINT - 1)) | (quint64(1) << (SIGHUP - 1));
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    QStringList open;
    int read = 0;
    int takers = 0;
    for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile waiting(tasks.filePath(id + QStringLiteral("/wchan")));
        if (waiting.open(QIODevice::ReadOnly) && waiting.readAll().contains("sigtimedwait")) {
            ++takers;
            continue;
        }
        QFile status(tasks.filePath(id + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("SigBlk:"))
                continue;
            ++read;
            bool ok = false;
            const quint64 blocked = line.mid(7).trimmed().toULongLong(&ok, 16);
            if (!ok || (blocked & wanted) != wanted)
                open << id + QStringLiteral(": ") + QString::fromLatin1(line);
        }
    }
    if (read == 0)
        open << QStringLiteral("no threads");
    if (takers == 0)
        open << QStringLiteral("no thread takes them");
    return open;
}
