#pragma once

#include "support/handheldrows.h"

#include <QList>
#include <QString>

using Row = HandheldRow;

// The bytes of a handheld count database holding rows, made in folder.
inline QByteArray countDatabase(const QString &folder, const QList<Row> &rows) {
    return makeCountDatabase(folder + "/handheld.s3db", rows);
}
