// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/upload/uploadkey.h"

#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QFile>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kBadKeyName("Up_NomCleInvalide");
constexpr TextKey kResourceMissing("Err_Ressource");
} // namespace Texts
} // namespace

namespace UploadKey {

namespace {
// Far more than any key file: a file of that name that is something else is not read whole.
constexpr qint64 kLargestKey = 64 * 1024;
} // namespace

bool isPlainName(const QString &name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

QByteArray forName(const AppContext &context, const QString &name) {
    if (!isPlainName(name))
        throw KorvelloError(context.tr(Texts::kBadKeyName).arg(name));
    QFile own(context.programFolder() + QLatin1Char('/') + name);
    if (own.open(QIODevice::ReadOnly))
        return own.read(kLargestKey);
    QFile embedded(QStringLiteral(":/RSPPK"));
    if (!embedded.open(QIODevice::ReadOnly))
        throw KorvelloError(context.tr(Texts::kResourceMissing).arg(QStringLiteral("RSPPK")));
    return embedded.readAll();
}

} // namespace UploadKey
