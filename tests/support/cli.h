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
#include <pty.h>
#include <sys/wait.h>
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
// asks its questions and waits for the answers, as in front of a person.
class CliOnTerminal {
public:
    explicit CliOnTerminal(const QStringList &args,
                           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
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
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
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
// One run of the built korvello-cli on a terminal of its own (a pseudo-terminal), as a user
// at a keyboard: input is typed once the program has written its first output. Standard
// output and error both come back in out.
inline CliRun runCliOnTerminal(const QStringList &args, const QByteArray &input) {
    QList<QByteArray> storage{QByteArrayLiteral(KORVELLO_BIN_DIR "/korvello-cli")};
    for (const QString &arg : args)
        storage << arg.toLocal8Bit();
    QList<char *> argv;
    for (QByteArray &arg : storage)
        argv << arg.data();
    argv << nullptr;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        qFatal("no pseudo-terminal");
    if (child == 0) {
        execv(argv.first(), argv.data());
        _exit(127);
    }
    QByteArray output;
    bool typed = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break; // the program ended and closed the terminal
        output.append(buffer, n);
        // The question ends with its answer letters and a blank: time to type.
        if (!typed && output.contains("/N]")) {
            typed = true;
            if (write(terminal, input.constData(), size_t(input.size())) != input.size())
                qFatal("cannot type on the pseudo-terminal");
        }
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            QString::fromUtf8(output).remove(QLatin1Char('\r')), QString()};
}

// A text of the language file korvello-cli reads, in its default language (Dutch) unless
// told otherwise; %1, %2 filled in.
inline QString cliText(const QString &key, const QStringList &args = {},
                       const QString &language = QStringLiteral("NL")) {
    QString text = Translation::lookup(key, language);
    for (const QString &arg : args)
        text = text.arg(arg);
    return text;
}
