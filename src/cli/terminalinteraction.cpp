// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "cli/terminalinteraction.h"

#include "core/platform/appcontext.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"

#include <QTextStream>

#include "core/platform/interruption.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kYesLetter("Cli_LettreOui");
constexpr TextKey kYesAutomatic("Cli_OuiAuto");
constexpr TextKey kNoWithoutTerminal("Cli_NonSansTerminal");
constexpr TextKey kCancel("Annuler");
} // namespace Texts

// One stream on standard output, made on first use and shared by every method here; Qt::flush
// pushes the prompt out before the program waits for input.
QTextStream &out() {
    static QTextStream stream(stdout);
    return stream;
}
} // namespace

using TextUtil::asLines;

void TerminalInteraction::notice(const QString &text) {
    out() << asLines(text) << Qt::endl;
}

bool TerminalInteraction::ask(const QString &text, const QString &legend) {
    // The yes letter is the language's text, trimmed and lowercased: "O" gives "o" and the choices
    // "[o/N]". If it is empty, only an answer starting with 'y' counts as yes.
    const QString yes = m_context.tr(Texts::kYesLetter).trimmed().toLower();
    QString choices = QStringLiteral("[%1/N]").arg(yes);
    if (!legend.isEmpty())
        choices += QLatin1Char(' ') + legend;
    out() << asLines(text) << Qt::endl;
    // This is checked before the terminal test, so with the flag set, piped or redirected input
    // still answers Yes without reading anything.
    if (m_assumeYes) {
        out() << choices << ' ' << m_context.tr(Texts::kYesAutomatic) << Qt::endl;
        return true;
    }
    if (!isatty(STDIN_FILENO)) {
        out() << choices << ' ' << m_context.tr(Texts::kNoWithoutTerminal) << Qt::endl;
        return false;
    }
    out() << choices << ' ' << Qt::flush;
    // The answer is awaited beside the signals: a SIGTERM or Ctrl+C at the question ends the
    // program there, before anything was changed.
    Interruption::reclaim();
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {Interruption::readFd(), POLLIN, 0}};
    // The wait is repeated only when a signal cut the poll short (EINTR) and no interruption has
    // been recorded. It ends when standard input or the interruption descriptor is readable, or
    // when poll fails for another reason.
    while (Interruption::received() == 0 && ::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (Interruption::received() != 0)
        out() << Qt::endl; // the message that follows starts on a line of its own
    Interruption::checkpoint();
    QTextStream in(stdin);
    // An empty line or end of input means No. With "o" as the letter, "Oui" and "yes" both give
    // Yes, and "n" gives No.
    const QString answer = in.readLine().trimmed().toLower();
    return !answer.isEmpty() &&
           ((!yes.isEmpty() && answer.startsWith(yes)) || answer.startsWith(QLatin1Char('y')));
}

UserInteraction::Answer TerminalInteraction::question(const QString &text) {
    return ask(text) ? Answer::Yes : Answer::No;
}

UserInteraction::Answer TerminalInteraction::confirm(const QString &text, const QString &title,
                                                     const QString &yesCaption,
                                                     const QString &cancelCaption) {
    // With a title, the heading becomes "Title: text"; an empty title leaves the text alone.
    const QString heading = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    // No is reported as Cancel here.
    return ask(heading, QStringLiteral("(%1 / %2)").arg(yesCaption, cancelCaption))
               ? Answer::Yes
               : Answer::Cancel;
}

UserInteraction::Answer TerminalInteraction::alreadyDumped(const QString &text,
                                                           const QString &yesCaption) {
    return ask(text, QStringLiteral("(%1 / %2)").arg(yesCaption, m_context.tr(Texts::kCancel)))
               ? Answer::Yes
               : Answer::Cancel;
}

void TerminalInteraction::progressStart(int maximum) {
    m_maximum = maximum;
    m_done = 0;
}

void TerminalInteraction::progressStep() {
    ++m_done;
    // The carriage return redraws the count in place, for example "3/10". Steps are counted even
    // when standard error is not a terminal.
    if (isatty(STDERR_FILENO))
        fprintf(stderr, "\r%d/%d", m_done, m_maximum);
}

void TerminalInteraction::progressEnd() {
    // The line is ended only if a step counted, so no empty line follows a run without steps.
    if (isatty(STDERR_FILENO) && m_done > 0)
        fprintf(stderr, "\n");
}
