// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/sectors/progress.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QPainter;
class QPaintDevice;
class QRectF;

// The campaign chart: one bar a sector, the share of its zones done, labelled with its
// number, name and "done / all", and a bar for the total. The progress window and the
// campaign report draw it with the same code, each in its own colours and font.
namespace Chart {

struct Bar {
    QString label;  // "3 Secteur3"
    QString figure; // "1 / 200"
    qint64 done = 0;
    qint64 all = 0;
    QString shortLabel; // "3": shown when the label cannot show whole; none: elided
};

struct Colours {
    QColor text;
    QColor track;   // the bar's empty part
    QColor fill;    // the part done
    QColor outline;
};

// The bars of the sectors as the progress grid shows them ("done/all" of each row), then
// the total's bar with totalLabel.
QList<Bar> bars(const QList<Progress::SectorRow> &sectors, const Progress::Totals &totals,
                const QString &totalLabel);

// The height the chart takes with font on device (nullptr: the screen) for so many bars.
qreal height(const QFont &font, const QPaintDevice *device, qsizetype barCount);

// The width in which every label shows whole beside its bar and figure.
qreal fullWidth(const QFont &font, const QPaintDevice *device, const QList<Bar> &bars);

// Draws the bars from the top of area down, a row each; the last one (the total) in bold
// below a rule.
void draw(QPainter &painter, const QRectF &area, const QList<Bar> &bars, const QFont &font,
          const Colours &colours);

} // namespace Chart
