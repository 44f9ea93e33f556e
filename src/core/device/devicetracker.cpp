// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/device/devicetracker.h"

#include "core/platform/interruption.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr qsizetype kLengthDigits = 4;

// The value of a hexadecimal digit, or -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

DeviceTracker::DeviceTracker(QObject *parent) : QObject(parent) {}

DeviceTracker::~DeviceTracker() {
    stop();
}

void DeviceTracker::start(const QString &program) {
    if (m_state != State::Idle && m_state != State::Ended)
        return;
    m_buffer.clear();
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments({QStringLiteral("track-devices")});
    // The tool's notes about starting its server come on its error output; only the stream
    // is read.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // A stream left behind by a program that was killed would wait for the next plug.
    m_process->setChildProcessModifier([] {
        Interruption::unblockInChild();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DeviceTracker::readStream);
    connect(m_process, &QProcess::finished, this, &DeviceTracker::streamEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail();
    });
    m_state = State::Starting;
    m_process->start(QIODevice::ReadOnly);
}

void DeviceTracker::stop() {
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(-1);
        delete m_process;
        m_process = nullptr;
    }
    m_state = State::Idle;
}

QString DeviceTracker::listing() const {
    return QStringLiteral("List of devices attached\n") + QString::fromLocal8Bit(m_handhelds) +
           QLatin1Char('\n');
}

bool DeviceTracker::takeMessages(QByteArray &buffer, QList<QByteArray> &messages) {
    while (buffer.size() >= kLengthDigits) {
        qsizetype length = 0;
        for (qsizetype i = 0; i < kLengthDigits; ++i) {
            const int digit = hexValue(buffer.at(i));
            if (digit < 0)
                return false;
            length = length * 16 + digit;
        }
        if (buffer.size() < kLengthDigits + length)
            break; // the rest of the message is still on its way
        messages.append(buffer.mid(kLengthDigits, length));
        buffer.remove(0, kLengthDigits + length);
    }
    return true;
}

void DeviceTracker::readStream() {
    if (!m_process)
        return;
    m_buffer += m_process->readAllStandardOutput();
    QList<QByteArray> messages;
    if (!takeMessages(m_buffer, messages)) {
        fail(); // not the stream this reader knows
        return;
    }
    if (messages.isEmpty())
        return;
    // Only the last word counts: the ones before it are already out of date.
    const QByteArray &latest = messages.last();
    if (m_state == State::Live && latest == m_handhelds)
        return;
    m_handhelds = latest;
    m_state = State::Live;
    emit changed();
}

void DeviceTracker::streamEnded() {
    readStream(); // what it said last
    if (!m_process)
        return; // it said something else than the stream
    m_state = m_state == State::Live ? State::Ended : State::Failed;
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    emit ended();
}

void DeviceTracker::fail() {
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(-1);
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_state = State::Failed;
    emit ended();
}
