// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/screenfit.h"

#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace ScreenFit {

void place(QWidget *window) {
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The style sheets' fonts and paddings count in the sizes the layouts ask for.
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
    // The window manager's frame: known once the window is shown, else reckoned from the
    // style for a window that will have one.
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    if (frame.isNull() && !window->isVisible() &&
        !window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        const int side = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        frame = QMargins(side, window->style()->pixelMetric(QStyle::PM_TitleBarHeight), side,
                         side);
    }
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = window->size().expandedTo(window->minimumSizeHint()).boundedTo(room);
    window->resize(size);
    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(area.center());
    // A window larger than the room (it cannot be) would keep its top left corner visible.
    outer.moveLeft(qMax(area.left(), qMin(outer.left(), area.right() + 1 - outer.width())));
    outer.moveTop(qMax(area.top(), qMin(outer.top(), area.bottom() + 1 - outer.height())));
    window->move(outer.topLeft());
}

} // namespace ScreenFit
