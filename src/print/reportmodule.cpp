// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "print/reportmodule.h"

#include "print/reportpages.h"

#include <QGuiApplication>

#include <type_traits>

extern "C" {

Q_DECL_EXPORT QCoreApplication *korvelloReportApplication(int *argc, char **argv) {
    // The platform is set in the environment before the QGuiApplication is built, since Qt reads
    // it at construction; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(*argc, argv);
}

Q_DECL_EXPORT bool korvelloReportWritePdf(const QString *path, const Campaign::Figures *figures,
                                          const AppContext *context, QString *error) {
    // path, figures and context are dereferenced without a check and must not be null; error goes
    // on as given.
    return ReportPages::writePdf(*path, *figures, *context, error);
}

} // extern "C"

// The program calls them through these types.
static_assert(std::is_same_v<decltype(korvelloReportApplication), ReportModuleCalls::Application>);
static_assert(std::is_same_v<decltype(korvelloReportWritePdf), ReportModuleCalls::WritePdf>);
