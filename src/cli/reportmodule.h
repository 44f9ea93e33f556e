// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/report/campaign.h"

#include <QString>

#include <memory>

class AppContext;
class QCoreApplication;

// The campaign report's drawing, loaded from its module when "report" needs it: the other
// commands start without Qt Gui and the libraries it brings.
namespace ReportModule {

// Qt Gui's application object, on the offscreen platform; none when the module cannot be
// loaded (writePdf then says why).
std::unique_ptr<QCoreApplication> application(int &argc, char **argv);

// Writes the report at path (see ReportPages::writePdf). Raises KorvelloError, naming the
// module and the loader's reason, when it cannot be loaded.
bool writePdf(const QString &path, const Campaign::Figures &figures, const AppContext &context,
              QString *error);

} // namespace ReportModule
