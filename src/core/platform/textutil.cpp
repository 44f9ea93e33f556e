// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/textutil.h"

namespace TextUtil {

QString trimmed(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    // Codes 0 to 32 are the control characters and the space. A non-breaking space (0xA0) stays.
    // For example, "\t ab \r" gives "ab".
    while (start < end && text.at(start).unicode() <= 32)
        ++start;
    // The end > start test stops at start, so an all-blank text gives an empty string.
    while (end > start && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

QStringList lines(const QString &text) {
    QString normalised = text;
    // CR LF is replaced first. Otherwise "a\r\nb" would become "a\n\nb", with an empty line
    // between a and b.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList result = normalised.split(QLatin1Char('\n'));
    // "a\nb\n" splits into a, b and "", and the last is dropped. "" gives an empty list. "a\n\n"
    // keeps one empty line.
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QString asLines(const QString &text) {
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QString visible(const QString &text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Kept as it is: every code from the space up, except DEL (127) and the controls 0x80 to
        // 0x9F.
        if (code >= 32 && code != 127 && !(code >= 0x80 && code < 0xA0)) {
            result += c;
            continue;
        }
        switch (code) {
        case '\n':
            result += QLatin1String("\\n");
            break;
        case '\r':
            result += QLatin1String("\\r");
            break;
        case '\t':
            result += QLatin1String("\\t");
            break;
        default:
            // At least two hex digits: 0x01 gives "\x01", DEL gives "\x7f" and 0x85 gives "\x85".
            result += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        }
    }
    return result;
}

} // namespace TextUtil
