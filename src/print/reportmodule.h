// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/report/campaign.h"

#include <QString>

class AppContext;
class QCoreApplication;

// The entry points of the report module (korvello-report.so), looked up by these names.
namespace ReportModuleCalls {

// The application object drawing needs: Qt Gui's, on the offscreen platform (no screen is
// needed nor used). argc must live as long as the application.
using Application = QCoreApplication *(int *argc, char **argv);
inline constexpr char kApplication[] = "korvelloReportApplication";

// ReportPages::writePdf.
using WritePdf = bool(const QString *path, const Campaign::Figures *figures,
                      const AppContext *context, QString *error);
inline constexpr char kWritePdf[] = "korvelloReportWritePdf";

} // namespace ReportModuleCalls
