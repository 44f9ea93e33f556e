// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/campaignchart.h"

#include <QPainter>

#include <cmath>

CampaignChart::CampaignChart(QWidget *parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void CampaignChart::setBars(const QList<Chart::Bar> &bars) {
    m_bars = bars;
    updateGeometry();
    update();
}

QSize CampaignChart::sizeHint() const {
    const QSize least = minimumSizeHint();
    return {qMax(fontMetrics().averageCharWidth() * 44, least.width()), least.height()};
}

// Narrower than this, the sectors' names would be cut short.
QSize CampaignChart::minimumSizeHint() const {
    const int margin = fontMetrics().height() / 2;
    const int full = int(std::ceil(Chart::fullWidth(font(), nullptr, m_bars))) + 2 * margin;
    return {qMax(fontMetrics().averageCharWidth() * 24, full),
            int(Chart::height(font(), nullptr, qMax<qsizetype>(1, m_bars.size()))) + 2 * margin};
}

void CampaignChart::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = fontMetrics().height() / 2;
    const QPalette &colours = palette();
    // Text on the base colour: readable in a dark palette as in a light one. The green is
    // light enough for black, dark enough for white around it.
    Chart::draw(painter, QRectF(rect().adjusted(margin, margin, -margin, -margin)), m_bars, font(),
                {colours.color(QPalette::Text), colours.color(QPalette::AlternateBase),
                 QColor(0x2e, 0xa0, 0x43), colours.color(QPalette::Text)});
}
