// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

namespace TextUtil {
// Removes leading and trailing characters with codes 0 to 32, the program's one meaning of
// "trimmed" (QString::trimmed also takes other Unicode blanks).
QString trimmed(const QString &text);
// Splits console or file text into lines, accepting CR LF, LF and lone CR endings. A final
// line ending does not add an empty line.
QStringList lines(const QString &text);
// The text with every line break (CR LF, LF or a lone CR, which the message boxes use) made
// a LF: a terminal would write a lone CR's next line over the one before.
QString asLines(const QString &text);
// The text with its control characters written out ("\n", "\r", "\t", "\x01"), for a
// message that quotes a value: a value read from elsewhere never breaks the message's
// lines or moves a terminal's cursor.
QString visible(const QString &text);
} // namespace TextUtil
