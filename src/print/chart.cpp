// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "print/chart.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
// A row is this many text lines high; the bar fills most of it.
constexpr qreal kRowLines = 1.7;

qreal rowHeight(const QFontMetricsF &metrics) {
    return metrics.height() * kRowLines;
}

QFontMetricsF metricsFor(const QFont &font, const QPaintDevice *device) {
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

// The least width of a bar, in average characters, before the labels give way.
constexpr qreal kLeastBarChars = 8;

struct Widths {
    qreal label = 0;
    qreal shortLabel = 0; // the numbers, with the labels that have none
    qreal figure = 0;
};

// The widest label and figure, in the (bold) metrics the chart draws with.
Widths widthsOf(const QFontMetricsF &metrics, const QList<Chart::Bar> &bars) {
    Widths widths;
    for (const Chart::Bar &bar : bars) {
        widths.label = qMax(widths.label, metrics.horizontalAdvance(bar.label));
        widths.shortLabel = qMax(widths.shortLabel,
                                 metrics.horizontalAdvance(bar.shortLabel.isEmpty() ? bar.label
                                                                                    : bar.shortLabel));
        widths.figure = qMax(widths.figure, metrics.horizontalAdvance(bar.figure));
    }
    return widths;
}

QFont boldOf(const QFont &font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}
} // namespace

namespace Chart {

QList<Bar> bars(const QList<Progress::SectorRow> &sectors, const Progress::Totals &totals,
                const QString &totalLabel) {
    QList<Bar> out;
    for (const Progress::SectorRow &row : sectors) {
        const qint64 done = row.zones.section(QLatin1Char('/'), 0, 0).trimmed().toLongLong();
        const qint64 all = row.zones.section(QLatin1Char('/'), 1, 1).trimmed().toLongLong();
        out.append({QString::number(row.sector) + QLatin1Char(' ') + row.name,
                    QStringLiteral("%1 / %2").arg(done).arg(all), done, all,
                    QString::number(row.sector)});
    }
    // The total's label is short already: no shorter one.
    out.append({totalLabel, QStringLiteral("%1 / %2").arg(totals.counted).arg(totals.zones),
                totals.counted, totals.zones, QString()});
    return out;
}

qreal height(const QFont &font, const QPaintDevice *device, qsizetype barCount) {
    const QFontMetricsF metrics = metricsFor(font, device);
    // The rule above the total takes a quarter of a row.
    return rowHeight(metrics) * (qreal(barCount) + 0.25);
}

qreal fullWidth(const QFont &font, const QPaintDevice *device, const QList<Bar> &bars) {
    const QFontMetricsF metrics = metricsFor(boldOf(font), device);
    const Widths widths = widthsOf(metrics, bars);
    return widths.label + widths.figure + (2 + kLeastBarChars) * metrics.averageCharWidth();
}

void draw(QPainter &painter, const QRectF &area, const QList<Bar> &bars, const QFont &font,
          const Colours &colours) {
    if (bars.isEmpty())
        return;
    painter.save();
    const QFont bold = boldOf(font);
    const QFontMetricsF metrics(bold, painter.device());
    const qreal row = rowHeight(metrics);
    const qreal gap = metrics.averageCharWidth();
    // The labels take what they need while the bars keep their least width, else at least
    // two fifths of the width; the figures their own.
    const Widths widths = widthsOf(metrics, bars);
    const qreal figureWidth = widths.figure;
    const qreal room =
        qMax(area.width() * 0.4, area.width() - figureWidth - (2 + kLeastBarChars) * gap);
    const qreal labelWidth = qMin(widths.label <= room ? widths.label : widths.shortLabel, room);
    const qreal barLeft = area.left() + labelWidth + gap;
    const qreal barWidth = qMax(gap, area.width() - labelWidth - figureWidth - 2 * gap);
    const qreal pen = qMax<qreal>(1.0, metrics.height() / 16.0);

    qreal top = area.top();
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const Bar &bar = bars.at(i);
        const bool total = i == bars.size() - 1;
        if (total) {
            painter.setPen(QPen(colours.outline, pen));
            const qreal ruleY = top + row * 0.125;
            painter.drawLine(QPointF(area.left(), ruleY), QPointF(area.right(), ruleY));
            top += row * 0.25;
        }
        const QFont &rowFont = total ? bold : font;
        painter.setFont(rowFont);
        const QFontMetricsF rowMetrics(rowFont, painter.device());
        painter.setPen(colours.text);
        const QRectF line(area.left(), top, area.width(), row);
        // Too narrow for the names: the sector's number alone rather than a name cut short.
        const QString label = rowMetrics.horizontalAdvance(bar.label) <= labelWidth ||
                                      bar.shortLabel.isEmpty()
                                  ? bar.label
                                  : bar.shortLabel;
        painter.drawText(QRectF(area.left(), top, labelWidth, row),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         rowMetrics.elidedText(label, Qt::ElideRight, labelWidth));
        painter.drawText(QRectF(line.right() - figureWidth, top, figureWidth, row),
                         Qt::AlignRight | Qt::AlignVCenter, bar.figure);
        const QRectF track(barLeft, top + row * 0.2, barWidth, row * 0.6);
        painter.setPen(QPen(colours.outline, pen));
        painter.setBrush(colours.track);
        painter.drawRect(track);
        if (bar.all > 0 && bar.done > 0) {
            const qreal share = qMin<qreal>(1.0, qreal(bar.done) / qreal(bar.all));
            painter.setBrush(colours.fill);
            painter.drawRect(QRectF(track.left(), track.top(), track.width() * share,
                                    track.height()));
        }
        top += row;
    }
    painter.restore();
}

} // namespace Chart
