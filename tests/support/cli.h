#pragma once

#include "core/i18n/translation.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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
