// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/resources.h"

#include "core/platform/errors.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QFile>
#include <QSaveFile>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kResourceMissing("Err_Ressource");
constexpr TextKey kNotWritten("Err_Ecriture");
} // namespace Texts
} // namespace

namespace Resources {

void extract(const QString &name, const QString &path) {
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly))
        throw KorvelloError(Translation::message(Texts::kResourceMissing).arg(name));
    // Written whole or not at all: a half-written database would look like a damaged one.
    // Readable by its owner only: nothing needs more.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(resource.readAll()) != resource.size() || !out.commit())
        throw KorvelloError(Translation::message(Texts::kNotWritten)
                                .arg(path, SystemReason::translated(out.errorString())));
}

} // namespace Resources
