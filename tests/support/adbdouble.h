// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The handheld test double: the fixture "adb" copied into a tools folder of the test's own,
// with its state (handhelds listed, storage, calls) beside it.
class AdbDouble {
public:
    // Copies the double into folder (created when missing).
    explicit AdbDouble(const QString &folder);

    // The tools prefix that reaches the double: the folder with a trailing separator.
    QString prefix() const;

    // One line per handheld, "SERIAL\tdevice" or "SERIAL\tunauthorized" (a third field: the
    // model "devices -l" gives). Handhelds listed this way share one storage, unless plug()
    // or a call naming the serial below gave them their own.
    void setDevices(const QStringList &lines);
    void connectOne() { setDevices({QStringLiteral("R58M12345\tdevice")}); }
    // Lists the handheld (or changes its state or model), with a storage of its own, after
    // those already listed; unplug() takes it off the list, its storage kept as a real
    // handheld keeps it.
    void plug(const QString &serial, const QString &state = QStringLiteral("device"),
              const QString &model = QString());
    void unplug(const QString &serial);
    void setHanging(bool hanging);
    // Whether "track-devices" follows the listing; turned off, a running stream ends, as
    // when the tool's server stops.
    void setTracking(bool tracking);
    // The next "pull" (cut half-way) or "push" (refused) fails once; given a serial, the next
    // one aimed at that handheld.
    void failNext(const QString &command, const QString &serial = QString());
    // The next "push" (to that handheld) waits for a line written into the named pipe this
    // returns (made here).
    QString holdNextPush(const QString &serial = QString());
    // Right after the next pull of the count database (from that handheld), runs sql on the
    // handheld's copy: a scanner that goes on counting during a dump.
    void afterNextPull(const QByteArray &sql, const QString &serial = QString());

    // Files on the handheld, by handheld path: the shared storage, or that handheld's own.
    QString storagePath(const QString &handheldPath) const;
    void putFile(const QString &handheldPath, const QByteArray &content);
    QByteArray file(const QString &handheldPath) const;
    QString storagePath(const QString &serial, const QString &handheldPath) const;
    void putFile(const QString &serial, const QString &handheldPath, const QByteArray &content);
    QByteArray file(const QString &serial, const QString &handheldPath) const;

    // The argument lists of every call so far, in order.
    QList<QStringList> calls() const;
    // Those aimed at the handheld with "-s serial", without these two arguments.
    QList<QStringList> callsTo(const QString &serial) const;
    void clearCalls();

private:
    void setMarker(const QString &name, bool present);
    QString statePath(const QString &name) const;
    // A marker's name, for one handheld when serial is given.
    static QString markerName(const QString &name, const QString &serial);

    QString m_folder;
};

// Fixed folders of the build.
namespace TestPaths {
QString fixtures();
QString bin();
} // namespace TestPaths
