// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/choosers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace Choosers {

QString startFolder(const QString &path, bool pathIsFile, const QString &fallback) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(trimmed));
    if (pathIsFile)
        folder = QFileInfo(folder).path();
    // A folder not made yet (a count folder before the first dump): its parent is the
    // nearest place the user knows.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder || parent == QLatin1String("."))
            return fallback;
        folder = parent;
    }
    return QFileInfo(folder).absoluteFilePath();
}

QString userFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString chooseFolder(QWidget *parent, const QString &start) {
    return QFileDialog::getExistingDirectory(parent, QString(), start);
}

QString chooseFile(QWidget *parent, const QString &start, const QString &filter) {
    return QFileDialog::getOpenFileName(parent, QString(), start, filter);
}

} // namespace Choosers
