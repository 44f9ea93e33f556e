// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/countfiles/countfiles.h"

#include "core/platform/appcontext.h"
#include "core/platform/fileops.h"

#include <QDir>

namespace CountFiles {

bool isCountFileName(const QString &name) {
    return name.left(3).toUpper() == QLatin1String("STK") &&
           name.right(3).toUpper() == QLatin1String("TXT");
}

namespace {
// The entries of folder with a count file's name, links and special files among them.
QStringList withCountFileName(const QString &folder, bool regular) {
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
    const QString prefix = withTrailingSeparator(folder);
    QStringList result;
    for (const QString &name : names)
        if (isCountFileName(name) &&
            (FileOps::entryOf(prefix + name) == FileOps::Entry::File) == regular)
            result.append(name);
    return result;
}
} // namespace

QStringList waiting(const QString &folder) {
    return withCountFileName(folder, true);
}

QStringList refused(const QString &folder) {
    return withCountFileName(folder, false);
}

} // namespace CountFiles
