// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "cli/reportmodule.h"

#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "print/reportmodule.h"

#include <QByteArray>
#include <QCoreApplication>

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kLibraryMissing("Bibliotheque_Absente");
} // namespace Texts

// The module beside the program as installed: KORVELLO_REPORT_MODULE is its path relative to
// the programs' folder (the build mirrors it). The program's own file, not the command it
// was started by, nor the current folder.
QByteArray modulePath() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return QByteArrayLiteral(KORVELLO_REPORT_MODULE);
    QByteArray folder(self, length);
    folder.truncate(folder.lastIndexOf('/') + 1);
    return folder + KORVELLO_REPORT_MODULE;
}

const QByteArray &path() {
    static const QByteArray found = modulePath();
    return found;
}

struct Calls {
    ReportModuleCalls::Application *application = nullptr;
    ReportModuleCalls::WritePdf *writePdf = nullptr;
    QString problem; // the loader's reason, when it could not be loaded
};

// Loaded once, then kept for the process's life. No text of the language file here: the
// application object, which finds the language file, may not be made yet.
const Calls &calls() {
    static const Calls loaded = [] {
        Calls c;
        void *module = dlopen(path().constData(), RTLD_NOW | RTLD_LOCAL);
        if (module) {
            c.application = reinterpret_cast<ReportModuleCalls::Application *>(
                dlsym(module, ReportModuleCalls::kApplication));
            c.writePdf = reinterpret_cast<ReportModuleCalls::WritePdf *>(
                dlsym(module, ReportModuleCalls::kWritePdf));
        }
        if (!c.application || !c.writePdf) {
            const char *reason = dlerror();
            c.problem = reason ? QString::fromLocal8Bit(reason) : QString();
            c.application = nullptr;
            c.writePdf = nullptr;
        }
        return c;
    }();
    return loaded;
}

} // namespace

namespace ReportModule {

std::unique_ptr<QCoreApplication> application(int &argc, char **argv) {
    if (!calls().application)
        return nullptr;
    return std::unique_ptr<QCoreApplication>(calls().application(&argc, argv));
}

bool writePdf(const QString &file, const Campaign::Figures &figures, const AppContext &context,
              QString *error) {
    if (!calls().writePdf)
        throw KorvelloError(Translation::message(Texts::kLibraryMissing)
                                .arg(QString::fromLocal8Bit(path()), QStringLiteral("korvello")) +
                            QStringLiteral(" (") + calls().problem + QLatin1Char(')'));
    return calls().writePdf(&file, &figures, &context, error);
}

} // namespace ReportModule
