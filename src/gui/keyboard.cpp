// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/keyboard.h"

#include "gui/panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcutEvent>

namespace {

bool press(QAbstractButton *button) {
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// Sees the keys that reach the window itself: those no control took.
class WindowKeys : public QObject {
public:
    WindowKeys(QWidget *window, QPushButton *defaultButton, QAbstractButton *leaveButton)
        : QObject(window), m_window(window), m_default(defaultButton), m_leave(leaveButton) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
            if (focused && focused->window() == m_window)
                return press(focused);
            return press(m_default);
        }
        case Qt::Key_Escape:
            return press(m_leave);
        default:
            return false;
        }
    }

private:
    QWidget *m_window;
    QPointer<QPushButton> m_default;
    QPointer<QAbstractButton> m_leave;
};

// Stands between a caption's mnemonic and its entry, which is no button.
class MnemonicOpens : public QObject {
public:
    MnemonicOpens(QLabel *caption, Panel *entry) : QObject(caption), m_entry(entry) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::Shortcut || !m_entry)
            return false;
        m_entry->setFocus(Qt::ShortcutFocusReason);
        // Two entries under one letter: the key moves between them, as Qt does for buttons.
        if (!static_cast<QShortcutEvent *>(event)->isAmbiguous())
            m_entry->click();
        return true;
    }

private:
    QPointer<Panel> m_entry;
};

} // namespace

namespace Keyboard {

void useKeys(QWidget *window, QPushButton *defaultButton, QAbstractButton *leaveButton) {
    if (defaultButton)
        defaultButton->setDefault(true); // drawn as the button Return presses
    window->installEventFilter(new WindowKeys(window, defaultButton, leaveButton));
}

void openOnMnemonic(QLabel *caption, Panel *entry) {
    caption->setBuddy(entry);
    caption->installEventFilter(new MnemonicOpens(caption, entry));
}

} // namespace Keyboard
