// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/systemreason.h"

#include "core/platform/translation.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace {

// The error numbers whose reason the language file holds, as "Errno_" + the name.
struct Known {
    int code;
    const char *name;
};
// Both of() and translated() scan this table. Each name, prefixed with "Errno_", is the language
// file's key for that number: ENOENT is looked up as "Errno_ENOENT".
constexpr Known kKnown[] = {
    {ENOENT, "ENOENT"},
    {EACCES, "EACCES"},
    {EPERM, "EPERM"},
    {ENOSPC, "ENOSPC"},
    {EDQUOT, "EDQUOT"},
    {EROFS, "EROFS"},
    {EEXIST, "EEXIST"},
    {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"},
    {EIO, "EIO"},
    {EBUSY, "EBUSY"},
    {ENAMETOOLONG, "ENAMETOOLONG"},
    {ELOOP, "ELOOP"},
    {EMFILE, "EMFILE"},
    {ENFILE, "ENFILE"},
    {ETXTBSY, "ETXTBSY"},
    {EINVAL, "EINVAL"},
    {ENOTEMPTY, "ENOTEMPTY"},
    {EXDEV, "EXDEV"},
    {ETIMEDOUT, "ETIMEDOUT"},
    {ECONNREFUSED, "ECONNREFUSED"},
    {EHOSTUNREACH, "EHOSTUNREACH"},
    {ENETUNREACH, "ENETUNREACH"},
    {ECONNRESET, "ECONNRESET"},
    {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"},
    {EFBIG, "EFBIG"},
    {EBADF, "EBADF"},
};

// The C library's words for code in the neutral locale, whatever the session's.
QString neutralWords(int code) {
    // Made once, on the first call, and kept for the life of the process. When it cannot be made,
    // every reason becomes "error N" instead.
    static const locale_t neutral = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!neutral)
        return QStringLiteral("error %1").arg(code);
    // strerror_l ignores LC_MESSAGES, so translated() can compare Qt's texts against these same
    // words.
    return QString::fromLocal8Bit(::strerror_l(code, neutral));
}

} // namespace

namespace SystemReason {

void useNeutralMessages() {
    // Only the messages category changes. Numbers, dates and sorting keep the session's locale.
    std::setlocale(LC_MESSAGES, "C");
}

QString of(int code) {
    for (const Known &known : kKnown)
        if (known.code == code) {
            const QString key = QStringLiteral("Errno_") + QLatin1String(known.name);
            const QString text = Translation::message(key);
            // message() gives back the key itself when the language file lacks it. A text equal to
            // the key therefore means there is no translation, and the C library's words are used
            // instead.
            if (text != key)
                return text;
            break;
        }
    return neutralWords(code);
}

QString translated(const QString &reason) {
    // Compares the whole reason with each known code's neutral words. It matches only when Qt's
    // text is in the neutral locale, as useNeutralMessages() sets. A reason with more text around
    // it is returned unchanged.
    for (const Known &known : kKnown)
        if (reason == neutralWords(known.code))
            return of(known.code);
    return reason;
}

} // namespace SystemReason
