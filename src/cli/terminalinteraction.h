// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/userinteraction.h"

class AppContext;

// The command-line program's way of talking to the user. Notices go to standard output.
// Questions are answered Yes with --yes; otherwise they are asked on the terminal when
// standard input is one, and answered No (or Cancel) when it is not. A question shows the
// answer letters of the user's language ([o/N], [j/N]).
class TerminalInteraction : public UserInteraction {
public:
    TerminalInteraction(const AppContext &context, bool assumeYes)
        : m_context(context), m_assumeYes(assumeYes) {}

    void notice(const QString &text) override;
    Answer question(const QString &text) override;
    Answer confirm(const QString &text, const QString &title, const QString &yesCaption,
                   const QString &cancelCaption) override;
    Answer alreadyDumped(const QString &text, const QString &yesCaption) override;
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressEnd() override;

private:
    // Asks on the terminal; true for an answer beginning with the language's letter for yes
    // (o, j) or with y. legend names what Yes and No do, when the question gives captions.
    bool ask(const QString &text, const QString &legend = QString());

    const AppContext &m_context;
    bool m_assumeYes;
    int m_maximum = 0;
    int m_done = 0;
};
