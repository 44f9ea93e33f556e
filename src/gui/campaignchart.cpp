// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/campaignchart.h"

#include <QPainter>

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
    const int margin = fontMetrics().height() / 2;
    return {fontMetrics().averageCharWidth() * 44,
            int(Chart::height(font(), nullptr, qMax<qsizetype>(1, m_bars.size()))) + 2 * margin};
}

QSize CampaignChart::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 24, sizeHint().height()};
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
