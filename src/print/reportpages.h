// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/report/campaign.h"

#include <QPageLayout>
#include <QString>

class AppContext;
class QPagedPaintDevice;

// The campaign report's pages, in the current language: the program, the shop and the
// moment; the campaign's figures; the chart; the sectors; the zones not yet counted, as
// ranges; the zones counted more than once; the count files waiting and sent. Each page
// ends with "page / pages"; a table cut by a page goes on below its title and headings
// again.
namespace ReportPages {

// A4 portrait with the report's margins: what the PDF file has, and what the printer is set
// to before its dialog.
QPageLayout pageLayout();

// Draws the pages on a PDF writer or a printer, in its page size and margins. Returns the
// number of pages, 0 when the device cannot be painted on.
int paint(QPagedPaintDevice &device, const Campaign::Figures &figures, const AppContext &context);

// Writes the report as a PDF file, A4 portrait, at path: beside it first, then renamed into
// place, so that a failure leaves no partial file (and an earlier file whole). False with
// the reason in error when it cannot be written.
bool writePdf(const QString &path, const Campaign::Figures &figures, const AppContext &context,
              QString *error);

} // namespace ReportPages
