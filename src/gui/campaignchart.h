// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "print/chart.h"

#include <QWidget>

// The progress window's chart: a bar a sector, the share of its zones done, and the total,
// drawn as the campaign report draws it, in the palette's colours (light or dark alike).
class CampaignChart : public QWidget {
    Q_OBJECT
public:
    explicit CampaignChart(QWidget *parent = nullptr);

    void setBars(const QList<Chart::Bar> &bars);
    const QList<Chart::Bar> &bars() const { return m_bars; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Chart::Bar> m_bars;
};
