// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/dialoginteraction.h"

#include "core/platform/textkey.h"
#include "core/platform/appcontext.h"
#include "gui/messageboxes.h"

#include <QAbstractButton>
#include <QApplication>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
// Title of the Ok notices only; questions and confirmations get no title or a caller-given one.
constexpr TextKey kTitle("FMain.Caption");
} // namespace Texts
} // namespace

using MessageBoxes::BoxType;

namespace {
// Any button other than Yes, No or Ok counts as Cancel, so a caller that acts only on Yes treats
// it as a refusal.
UserInteraction::Answer toAnswer(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Yes:
        return UserInteraction::Answer::Yes;
    case QMessageBox::No:
        return UserInteraction::Answer::No;
    case QMessageBox::Ok:
        return UserInteraction::Answer::Ok;
    default:
        return UserInteraction::Answer::Cancel;
    }
}
} // namespace

// Keeps a reference to the context, which must outlive this object; parent is the owner of every
// box shown.
DialogInteraction::DialogInteraction(const AppContext &context, QWidget *parent)
    : m_context(context), m_parent(parent) {}

// A single Ok box in the current language, titled with the kTitle text.
void DialogInteraction::notice(const QString &text) {
    MessageBoxes::show(text, m_context.tr(Texts::kTitle), BoxType::Confirmation, QMessageBox::Ok,
                       QMessageBox::Ok, m_context.currentLanguage(), m_parent);
}

// Yes is the default button, so Enter answers Yes; the box has no title.
UserInteraction::Answer DialogInteraction::question(const QString &text) {
    return toAnswer(MessageBoxes::show(text, QString(), BoxType::Confirmation,
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                                       m_context.currentLanguage(), m_parent));
}

// The caller's captions replace the labels of Yes and Cancel; the answer is Yes or Cancel.
UserInteraction::Answer DialogInteraction::confirm(const QString &text, const QString &title,
                                                   const QString &yesCaption,
                                                   const QString &cancelCaption) {
    auto box = MessageBoxes::buildWithCaptions(text, BoxType::Confirmation,
                                               QMessageBox::Yes | QMessageBox::Cancel,
                                               {yesCaption, cancelCaption}, title, m_parent);
    return toAnswer(MessageBoxes::exec(*box));
}

// Only Yes gets a caller caption; the box carries the fixed title "Alerte".
UserInteraction::Answer DialogInteraction::alreadyDumped(const QString &text,
                                                         const QString &yesCaption) {
    auto box = MessageBoxes::buildWithCaptions(text, BoxType::Information,
                                               QMessageBox::Yes | QMessageBox::Cancel, {yesCaption},
                                               QStringLiteral("Alerte"), m_parent);
    return toAnswer(MessageBoxes::exec(*box));
}

// Every progress call does nothing while no bar is set, or once the bar is destroyed, since the
// QPointer then reads null.
void DialogInteraction::progressStart(int maximum) {
    if (!m_progress)
        return;
    m_progress->setRange(0, maximum);
    m_progress->setValue(0);
    m_progress->show();
}

// Steps past the maximum leave the value unchanged, as QProgressBar ignores values outside its
// range.
void DialogInteraction::progressStep() {
    if (m_progress)
        m_progress->setValue(m_progress->value() + 1);
}

void DialogInteraction::progressEnd() {
    if (!m_progress)
        return;
    m_progress->hide();
    // Puts back the default format, so the next operation does not start with the last step's
    // words.
    m_progress->resetFormat();
}

void DialogInteraction::progressText(const QString &text) {
    if (!m_progress)
        return;
    // Qt replaces %p with the percentage: text "Envoi" at 3 of 12 shows "Envoi (25 %)".
    m_progress->setFormat(text + QStringLiteral(" (%p %)"));
    m_progress->setTextVisible(true);
    // Shown at once: the step that follows keeps the event loop waiting.
    m_progress->repaint();
}
