// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/entryicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// The two colours of every picture: ink for shapes and outlines, the accent for arrows, the plus
// sign and the last progress bar.
const QColor kInk(255, 255, 255);
const QColor kAccent(255, 196, 64);

// Builds the outline from 16 chords of pi/8 each, alternating between radius r and 0.78 r, so
// eight teeth stand out; for example i = 0 spans 0 to pi/8 at r, and i = 1 spans pi/8 to pi/4 at
// the inner radius. The lineTo to the next p0 draws each tooth's flank.
void gear(QPainter &p, QPointF c, qreal r) {
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i * M_PI) / teeth;
        const qreal a1 = ((i + 1) * M_PI) / teeth;
        const qreal rad = (i % 2 == 0) ? r : r * 0.78;
        const QPointF p0 = c + QPointF(qCos(a0) * rad, qSin(a0) * rad);
        const QPointF p1 = c + QPointF(qCos(a1) * rad, qSin(a1) * rad);
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    // With the odd-even fill rule, the inner circle of 0.35 r overlaps the body and is left
    // unfilled, making the gear's hole.
    path.addEllipse(c, r * 0.35, r * 0.35);
    path.setFillRule(Qt::OddEvenFill);
    // No pen: the gear's edges come from the fill alone.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(path);
}

// A cylinder: a top ellipse a quarter of the height tall, sides running from the middle of the top
// ellipse to the middle of the bottom one, and two lower half-ellipses.
void database(QPainter &p, QRectF r) {
    p.setPen(QPen(kInk, 2.2));
    p.setBrush(Qt::NoBrush);
    const qreal eh = r.height() * 0.25;
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), eh));
    p.drawLine(QPointF(r.left(), r.top() + eh / 2), QPointF(r.left(), r.bottom() - eh / 2));
    p.drawLine(QPointF(r.right(), r.top() + eh / 2), QPointF(r.right(), r.bottom() - eh / 2));
    // Qt angles are in sixteenths of a degree, so a start of 180 degrees with a span of 180 draws
    // the lower half, from the left edge round the bottom to the right edge.
    p.drawArc(QRectF(r.left(), r.center().y() - eh / 2, r.width(), eh), 180 * 16, 180 * 16);
    p.drawArc(QRectF(r.left(), r.bottom() - eh, r.width(), eh), 180 * 16, 180 * 16);
}

// A rounded body outline, a filled screen inset 4 and 5 pixels and covering 42% of the height, and
// a 6 by 4 key outline centred near the bottom.
void handheld(QPainter &p, QRectF r) {
    p.setPen(QPen(kInk, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(kInk);
    p.drawRect(QRectF(r.left() + 4, r.top() + 5, r.width() - 8, r.height() * 0.42));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r.center().x() - 3, r.bottom() - 8, 6, 4));
}

void arrow(QPainter &p, QPointF from, QPointF to) {
    p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // The line runs from the head back to the tail, so its angle points backwards; each head
    // stroke is 8 pixels, turned 0.5 radians to either side. The y term is negated because QLineF
    // angles count with y upwards. For a left-to-right arrow the angle is pi, so the strokes end
    // about 7 pixels behind the tip and 3.8 pixels above and below it.
    const QLineF line(to, from);
    const qreal angle = qDegreesToRadians(line.angle());
    const QPointF a = to + QPointF(qCos(angle + 0.5) * 8, -qSin(angle + 0.5) * 8);
    const QPointF b = to + QPointF(qCos(angle - 0.5) * 8, -qSin(angle - 0.5) * 8);
    p.drawLine(to, a);
    p.drawLine(to, b);
}

} // namespace

EntryIcon::EntryIcon(QWidget *parent) : QWidget(parent) {
    // A click on the picture is a click on its entry.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// update() schedules a repaint, so a kind set by the form shows at once.
void EntryIcon::setKind(Kind kind) {
    m_kind = kind;
    update();
}

void EntryIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a square of the design's 44 pixels, scaled to the room the layout gives.
    constexpr qreal kDesignSide = 44;
    // The largest square that fits, centred: a 100 by 60 widget gives side 60, a shift of (20, 0)
    // and a scale of about 1.36.
    const qreal side = qMin(width(), height());
    p.translate((width() - side) / 2, (height() - side) / 2);
    p.scale(side / kDesignSide, side / kDesignSide);
    // The 4-pixel margin leaves a 36 by 36 square from (4, 4) to (40, 40), with c at (22, 22).
    const QRectF r = QRectF(0, 0, kDesignSide, kDesignSide).adjusted(4, 4, -4, -4);
    const QPointF c = r.center();
    switch (m_kind) {
    case Kind::Settings:
        gear(p, c, r.height() / 2);
        break;
    case Kind::Generation:
        // A cylinder 26 wide, centred, with an accent plus sign at the top right: a vertical
        // stroke at x 35 from y 7 to 19, and a horizontal one at y 13 from x 29 to 41.
        database(p, QRectF(c.x() - 13, r.top() + 2, 26, r.height() - 4));
        p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.right() - 5, r.top() + 3), QPointF(r.right() - 5, r.top() + 15));
        p.drawLine(QPointF(r.right() - 11, r.top() + 9), QPointF(r.right() + 1, r.top() + 9));
        break;
    case Kind::Transfer:
        // The database at the left, 16 wide, and the handheld at the right, from x 25 to 40.
        database(p, QRectF(r.left(), r.top() + 6, 16, r.height() - 12));
        handheld(p, QRectF(r.right() - 15, r.top(), 15, r.height()));
        arrow(p, QPointF(r.left() + 18, c.y()), QPointF(r.right() - 18, c.y()));
        break;
    case Kind::Dump:
        handheld(p, QRectF(r.left(), r.top(), 15, r.height()));
        p.setPen(QPen(kInk, 2.2));
        p.setBrush(Qt::NoBrush);
        // A sheet from x 24 to 40, with three text lines at y 14, 20 and 26.
        p.drawRect(QRectF(r.right() - 16, r.top() + 4, 16, r.height() - 8));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(r.right() - 13, r.top() + 10 + i * 6),
                       QPointF(r.right() - 3, r.top() + 10 + i * 6));
        arrow(p, QPointF(r.left() + 18, c.y()), QPointF(r.right() - 19, c.y()));
        break;
    case Kind::Progress: {
        p.setPen(Qt::NoPen);
        // The bar width is a fifth of the width and each gap a third of a bar, so four bars and
        // three gaps fill exactly 5 w: 7.2 pixels a bar, with each bar starting 9.6 pixels after
        // the previous one. The bars stand on the bottom edge at 12.6, 21.6, 16.2 and 32.4 pixels
        // tall.
        const qreal w = r.width() / 5;
        const qreal heights[] = {0.35, 0.6, 0.45, 0.9};
        for (int i = 0; i < 4; ++i) {
            p.setBrush(i == 3 ? kAccent : kInk);
            const qreal h = r.height() * heights[i];
            p.drawRect(QRectF(r.left() + i * (w + w / 3), r.bottom() - h, w, h));
        }
        break;
    }
    case Kind::Quit:
        p.setPen(QPen(kInk, 2.5));
        p.setBrush(Qt::NoBrush);
        // A door half the square wide, from x 6 to 24; the arrow starts inside it at x 20 and goes
        // out to the right edge.
        p.drawRect(QRectF(r.left() + 2, r.top(), r.width() * 0.5, r.height()));
        arrow(p, QPointF(c.x() - 2, c.y()), QPointF(r.right(), c.y()));
        break;
    }
}

Backdrop::Backdrop(QWidget *parent) : QWidget(parent) {
    // Mouse events pass through to whatever lies beneath the backdrop.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Backdrop::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Bar widths of an EAN-like pattern; the look matters, not the code.
    static const int widths[] = {1, 1, 2, 1, 3, 2, 1, 1, 2, 3, 1, 2, 1, 1, 3, 1, 2, 2, 1,
                                 3, 1, 1, 2, 1, 1, 3, 2, 1, 2, 1, 1, 2, 3, 1, 1, 2, 1, 1};
    // The widths add up to 61 units, so total is 122.
    qreal total = 0;
    for (int w : widths)
        total += w * 2;
    // Four pixels a bar unit, less where the room is narrower.
    const qreal unit = qMin<qreal>(4, width() / total);
    // Because of the qMin, the unit stays at 4 pixels wherever the widget is at least 488 pixels
    // wide, and shrinks below that; at 300 pixels it is about 2.46.
    total *= unit;
    // Centres the pattern across the width; the bars take the band from 15% to 77% of the height.
    qreal x = (width() - total) / 2;
    const QRectF bars(x, height() * 0.15, total, height() * 0.62);
    p.setPen(Qt::NoPen);
    // An alpha of 28 out of 255 keeps the barcode faint.
    p.setBrush(QColor(31, 58, 86, 28));
    // Entries alternate between bar and gap, starting with a bar; a gap advances three times its
    // width, while a bar advances only its own width.
    bool ink = true;
    for (int w : widths) {
        if (ink)
            p.drawRect(QRectF(x, bars.top(), w * unit, bars.height()));
        x += w * unit * (ink ? 1 : 3);
        ink = !ink;
    }
    // The red beam fades from clear at the widget's edges to an alpha of 110 in the middle; it is
    // 3 pixels tall across the middle of the bars and reaches 40 pixels past them on each side.
    QLinearGradient beam(0, 0, width(), 0);
    beam.setColorAt(0.0, QColor(255, 64, 64, 0));
    beam.setColorAt(0.5, QColor(255, 64, 64, 110));
    beam.setColorAt(1.0, QColor(255, 64, 64, 0));
    p.setBrush(beam);
    p.drawRect(QRectF(bars.left() - 40, bars.center().y() - 1.5, bars.width() + 80, 3));
}
