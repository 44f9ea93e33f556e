// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/runtimelibrary.h"

#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <dlfcn.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kLibraryMissing("Bibliotheque_Absente");
} // namespace Texts

QString loaderReason() {
    const char *reason = dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QString();
}
} // namespace

RuntimeLibrary::RuntimeLibrary(const char *file, const char *package)
    : m_file(file), m_package(package) {
    // Its symbols are for this table only: nothing else is bound to them.
    m_handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        fail(loaderReason());
}

void *RuntimeLibrary::address(const char *name) const {
    dlerror();
    void *function = dlsym(m_handle, name);
    if (!function)
        fail(loaderReason());
    return function;
}

void RuntimeLibrary::fail(const QString &reason) const {
    throw KorvelloError(Translation::message(Texts::kLibraryMissing)
                            .arg(QString::fromLatin1(m_file), QString::fromLatin1(m_package)) +
                        QStringLiteral(" (") + reason + QLatin1Char(')'));
}
