// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/translation.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// One run of the built korvello-cli, with no standard input.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline CliRun runCli(const QStringList &args,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KORVELLO_BIN_DIR "/korvello-cli"), args);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        qFatal("korvello-cli did not end");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// korvello-cli on a terminal of its own (its standard input is a pseudo-terminal), so that it
// asks its questions and waits for the answers, as in front of a person; its standard output
// and error come back apart.
class CliOnTerminal {
public:
    explicit CliOnTerminal(const QStringList &args, const QProcessEnvironment &env =
                                                        QProcessEnvironment::systemEnvironment()) {
        m_terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_terminal < 0 || ::grantpt(m_terminal) != 0 || ::unlockpt(m_terminal) != 0)
            qFatal("no pseudo-terminal");
        m_process.setProcessEnvironment(env);
        m_process.setStandardInputFile(QString::fromLocal8Bit(::ptsname(m_terminal)));
        m_process.start(QStringLiteral(KORVELLO_BIN_DIR "/korvello-cli"), args);
    }
    ~CliOnTerminal() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        ::close(m_terminal);
    }
    // Waits until the standard output holds text; false when the program ended first.
    bool waitForOutput(const QString &text) {
        const QDeadlineTimer deadline(120000);
        while (!m_out.contains(text)) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(100);
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        return true;
    }
    // Types on the terminal, as a user at the keyboard.
    void type(const QByteArray &input) {
        if (::write(m_terminal, input.constData(), size_t(input.size())) != input.size())
            qFatal("cannot type on the pseudo-terminal");
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    qint64 processId() const { return m_process.processId(); }
    CliRun finish() {
        if (!m_process.waitForFinished(120000))
            qFatal("korvello-cli did not end");
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1, m_out,
                QString::fromUtf8(m_process.readAllStandardError())};
    }

private:
    int m_terminal = -1;
    QProcess m_process;
    QString m_out;
};
// A text of the language file korvello-cli reads, in its default language (Dutch) unless
// told otherwise; %1, %2 filled in.
inline QString cliText(const QString &key, const QStringList &args = {},
                       const QString &language = QStringLiteral("NL")) {
    QString text = Translation::lookup(key, language);
    for (const QString &arg : args)
        text = text.arg(arg);
    return text;
}
