// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/panel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

Panel::Panel(QWidget *parent) : QFrame(parent) {}

Panel::Panel(const QString &objectName, QWidget *parent) : QFrame(parent) {
    setObjectName(objectName);
}

void Panel::setCaption(const QString &caption) {
    m_caption = caption;
    // Schedules a repaint so the new caption shows without waiting for another event.
    update();
}

void Panel::setCaptionAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void Panel::paintEvent(QPaintEvent *event) {
    // The frame is drawn first so the caption lies on top of it.
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // The caption is inset 6 pixels on each side of the contents rectangle and wraps at word
    // breaks.
    painter.drawText(contentsRect().adjusted(6, 0, -6, 0), int(m_alignment) | Qt::TextWordWrap,
                     m_caption);
}

void Panel::mousePressEvent(QMouseEvent *event) {
    // Accepting only the left press makes this panel receive the matching release; other buttons
    // pass to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void Panel::mouseReleaseEvent(QMouseEvent *event) {
    // A press dragged off the panel before release emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void Panel::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // The keypad modifier is masked out so keypad Enter counts; any other modifier, or a panel
    // that takes no focus, passes the key on.
    if (focusPolicy() != Qt::NoFocus && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}
