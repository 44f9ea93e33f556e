// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QProcess;

// Follows the handhelds through the tool's own event stream ("adb track-devices"): one
// long-lived process that speaks when a handheld comes, goes or changes state, instead of a
// process started every second. The stream is a series of messages, each four hexadecimal
// digits giving the length of what follows, then that many bytes: one line
// "SERIAL<TAB>STATE" per handheld listed (nothing when none is).
//
// A tool that cannot follow (it ends before its first message, says something that is not
// such a message, or does not start) is not asked again: callers go on asking "adb devices".
// A stream that ended after it had spoken (the tool's server was stopped) may be started again.
class DeviceTracker : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,     // never started, or stopped by its owner
        Starting, // running, no message yet
        Live,     // running, listing() is the tool's current word
        Ended,    // spoke, then ended: worth starting again
        Failed,   // cannot follow: not started again
    };

    explicit DeviceTracker(QObject *parent = nullptr);
    ~DeviceTracker() override;

    // Starts following with the tool given, when Idle or Ended; otherwise does nothing.
    void start(const QString &program);
    // Ends the stream; the tracker is Idle again.
    void stop();

    State state() const { return m_state; }
    bool isLive() const { return m_state == State::Live; }
    // The handhelds as "adb devices" lists them: its heading, a line a handheld, an empty line.
    QString listing() const;

    // The length-prefixed messages found at the start of buffer, which loses them; false
    // when the buffer does not start with such a message's length.
    static bool takeMessages(QByteArray &buffer, QList<QByteArray> &messages);

signals:
    // A message listed other handhelds, or other states, than the one before.
    void changed();
    // The stream ended, or the tool cannot follow: listing() is no longer current.
    void ended();

private:
    void readStream();
    void streamEnded();
    void fail();

    QProcess *m_process = nullptr;
    State m_state = State::Idle;
    QByteArray m_buffer;
    QByteArray m_handhelds; // the last message
};
