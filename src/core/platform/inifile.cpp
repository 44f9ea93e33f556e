// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/inifile.h"

#include "core/platform/cp1252.h"
#include "core/platform/errors.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kIniNotRead("Err_IniLecture");
constexpr TextKey kIniUnreadableText("Err_IniIllisible");
constexpr TextKey kIniNotWritten("Err_IniEcriture");
constexpr TextKey kIniLocked("Err_IniVerrou");
} // namespace Texts

enum class Encoding { Utf8, Utf16LE, Utf16BE };

struct Lines {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    Encoding encoding = Encoding::Utf8; // how a rewrite stores it
    bool decodable = true;
};

// The file as lines. UTF-8 is what we write; a file saved by a Windows editor in UTF-16 with
// a byte-order mark, or in its single-byte code page, is still read correctly. Anything else
// (UTF-16 without a mark: NUL bytes) is not guessed at: it reads as no settings and is never
// rewritten, so that it can still be mended by hand.
Lines linesOf(const QByteArray &bytes) {
    Lines result;
    if (bytes.size() > IniFile::kLargest) {
        result.decodable = false;
        return result;
    }
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        result.encoding = bytes.startsWith("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
        QStringDecoder utf16(result.encoding == Encoding::Utf16LE ? QStringDecoder::Utf16LE
                                                                  : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        text = utf16.decode(bytes.mid(2));
        result.decodable = !utf16.hasError() && !text.contains(QChar(0));
    } else if (bytes.contains('\0')) {
        result.decodable = false;
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = Cp1252::decode(bytes);
    }
    if (!result.decodable)
        return result;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.contains(QLatin1String("\r\n")))
        result.eol = QStringLiteral("\r\n");
    result.lines = TextUtil::lines(text);
    return result;
}

std::optional<Lines> readLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return linesOf(file.read(IniFile::kLargest + 1));
}

QByteArray encoded(const Lines &file) {
    const QString text = file.lines.join(file.eol) + file.eol;
    if (file.encoding == Encoding::Utf8)
        return text.toUtf8();
    QStringEncoder utf16(file.encoding == Encoding::Utf16LE ? QStringEncoder::Utf16LE
                                                            : QStringEncoder::Utf16BE);
    return utf16.encode(QChar(0xFEFF) + text);
}

std::optional<QString> sectionName(const QString &line) {
    const QString t = TextUtil::trimmed(line);
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return TextUtil::trimmed(t.mid(1, close - 1));
}

bool isComment(const QString &line) {
    const QString t = TextUtil::trimmed(line);
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

bool sameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key stands in the file: the line of its section header (or -1), the line of the
// key (or -1) and the last non-blank line of the section, after which a new key goes.
struct Place {
    int sectionLine = -1;
    int keyLine = -1;
    int lastLineOfSection = -1;
};

Place locate(const QStringList &lines, const QString &section, const QString &key) {
    Place place;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (const auto name = sectionName(line)) {
            if (inSection)
                break; // only the first section of that name counts
            inSection = sameName(*name, section);
            if (inSection)
                place.sectionLine = place.lastLineOfSection = i;
            continue;
        }
        if (!inSection || TextUtil::trimmed(line).isEmpty())
            continue;
        place.lastLineOfSection = i;
        if (isComment(line))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && sameName(TextUtil::trimmed(line.left(eq)), key)) {
            place.keyLine = i;
            break;
        }
    }
    return place;
}

std::optional<QString> valueIn(const QStringList &lines, const QString &section,
                               const QString &key) {
    const Place place = locate(lines, section, key);
    if (place.keyLine < 0)
        return std::nullopt;
    const QString &line = lines.at(place.keyLine);
    return TextUtil::trimmed(line.mid(line.indexOf(QLatin1Char('=')) + 1));
}

// The name a section or key is matched by, whatever its case.
QString matchName(const QString &name) {
    return name.toCaseFolded();
}

std::optional<QString> lookup(const QString &path, const QString &section, const QString &key) {
    const auto file = readLines(path);
    if (!file || !file->decodable)
        return std::nullopt;
    return valueIn(file->lines, section, key);
}

int toInteger(const std::optional<QString> &text, int defaultValue) {
    if (!text)
        return defaultValue;
    bool ok = false;
    const int value = text->toInt(&ok, 10);
    return ok ? value : defaultValue;
}

QString systemReason() {
    return SystemReason::of(errno);
}

// How long a change waits for another program's: a few writes take milliseconds, so only a
// program hung while holding the lock makes it wait that long.
constexpr int kLockWaitSeconds = 30;

// The lock every change of the file is made under. It is taken on a file beside it, which
// stays (removing it would let a third program lock a new file while a second still waits on
// the old), opened without following a link: the folder may be open to other accounts, and
// a link put there would make us create or lock a file elsewhere. Where that file cannot be
// made (a folder closed to writing, where the file is rewritten in place) the lock is taken
// on the file itself. The system lets go of it when its holder ends, however it ends.
class ChangeLock {
public:
    ChangeLock(const QString &path, const QString &key) {
        m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_fd < 0) {
            if (errno == ENOENT)
                return; // no file and no right to make one: the write says why
            throw KorvelloError(Translation::message(Texts::kIniNotWritten)
                                    .arg(key, path + QStringLiteral(".lock"), systemReason()));
        }
        const QDeadlineTimer deadline{std::chrono::seconds(kLockWaitSeconds)};
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw KorvelloError(Translation::message(Texts::kIniNotWritten)
                                        .arg(key, path, systemReason()));
            if (deadline.hasExpired())
                throw KorvelloError(Translation::message(Texts::kIniLocked)
                                        .arg(path)
                                        .arg(kLockWaitSeconds)
                                        .arg(key));
            QThread::msleep(20);
        }
    }
    ~ChangeLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ChangeLock(const ChangeLock &) = delete;
    ChangeLock &operator=(const ChangeLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace

IniValues IniValues::parse(const QByteArray &bytes) {
    IniValues values;
    const Lines file = linesOf(bytes);
    if (!file.decodable)
        return values;
    QSet<QString> seen;
    QHash<QString, QString> *current = nullptr; // the section's keys, or none to keep
    for (const QString &line : file.lines) {
        if (const auto name = sectionName(line)) {
            const QString section = matchName(*name);
            // Only the first section of a name counts, as when looked up by key.
            current = seen.contains(section) ? nullptr : &values.m_sections[section];
            seen.insert(section);
            continue;
        }
        if (!current || isComment(line))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = matchName(TextUtil::trimmed(line.left(eq)));
        if (!current->contains(key))
            current->insert(key, TextUtil::trimmed(line.mid(eq + 1)));
    }
    return values;
}

std::optional<QString> IniValues::value(const QString &section, const QString &key) const {
    const auto found = m_sections.constFind(matchName(section));
    if (found == m_sections.constEnd())
        return std::nullopt;
    const auto value = found->constFind(matchName(key));
    if (value == found->constEnd())
        return std::nullopt;
    return *value;
}

bool IniFile::tooLarge(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(kLargest + 1).size() > kLargest;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const {
    return lookup(m_path, section, key).value_or(defaultValue);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const {
    return toInteger(lookup(m_path, section, key), defaultValue);
}

bool IniFile::keyExists(const QString &section, const QString &key) const {
    return lookup(m_path, section, key).has_value();
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) {
    change(key, [&](IniEdit &file) { file.writeString(section, key, value); });
}

void IniFile::update(const std::function<void(IniEdit &)> &edit) {
    change(QString(), edit);
}

// what names the change in a message: the key written, else the keys the change writes.
void IniFile::change(QString what, const std::function<void(IniEdit &)> &change) {
    const ChangeLock lock(m_path, what.isEmpty() ? QFileInfo(m_path).fileName() : what);
    Lines file;
    struct stat st {};
    const bool exists = ::lstat(QFile::encodeName(m_path).constData(), &st) == 0;
    // A link in the file's place was not made by us: neither followed nor replaced.
    if (exists && S_ISLNK(st.st_mode))
        throw KorvelloError(
            Translation::message(Texts::kIniNotWritten).arg(what, m_path, SystemReason::of(ELOOP)));
    if (exists) {
        const auto existing = readLines(m_path);
        if (!existing)
            throw KorvelloError(Translation::message(Texts::kIniNotRead).arg(m_path, what));
        if (!existing->decodable)
            throw KorvelloError(Translation::message(Texts::kIniUnreadableText).arg(m_path, what));
        file = *existing;
    }
    IniEdit edit(file.lines);
    change(edit);
    if (!edit.changed())
        return;
    if (what.isEmpty())
        what = edit.m_written.join(QStringLiteral(", "));

    // The file holds the server's password: after every write it is readable by its owner
    // only, whatever mode it had (made by hand, or by an older version).
    QSaveFile out(m_path);
    out.setDirectWriteFallback(true);
    if (out.open(QIODevice::WriteOnly) &&
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        out.write(encoded(file));
        if (out.commit())
            return;
    }
    throw KorvelloError(Translation::message(Texts::kIniNotWritten)
                            .arg(what, m_path, SystemReason::translated(out.errorString())));
}

QString IniEdit::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const {
    return valueIn(m_lines, section, key).value_or(defaultValue);
}

void IniEdit::writeString(const QString &section, const QString &key, const QString &value) {
    // A line break inside a value would cut the file's line in two.
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    const Place place = locate(m_lines, section, key);
    if (place.keyLine >= 0) {
        QString &line = m_lines[place.keyLine];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The value every reader gets stays the same: nothing to write.
        if (TextUtil::trimmed(line.mid(eq + 1)) == TextUtil::trimmed(flat))
            return;
        line = TextUtil::trimmed(line.left(eq)) + QLatin1Char('=') + flat;
    } else if (place.sectionLine >= 0) {
        m_lines.insert(place.lastLineOfSection + 1, key + QLatin1Char('=') + flat);
    } else {
        if (!m_lines.isEmpty() && !TextUtil::trimmed(m_lines.last()).isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(key + QLatin1Char('=') + flat);
    }
    m_written << key;
}

QString IniEdit::read(const TextSetting &key) const {
    return readString(QLatin1String(key.section), QLatin1String(key.name),
                      QString::fromUtf8(key.fallback));
}

int IniEdit::read(const NumberSetting &key, int fallback) const {
    return toInteger(valueIn(m_lines, QLatin1String(key.section), QLatin1String(key.name)),
                     fallback);
}

bool IniEdit::has(const TextSetting &key) const {
    return valueIn(m_lines, QLatin1String(key.section), QLatin1String(key.name)).has_value();
}

void IniEdit::write(const TextSetting &key, const QString &value) {
    writeString(QLatin1String(key.section), QLatin1String(key.name), value);
}

void IniEdit::write(const NumberSetting &key, int value) {
    writeString(QLatin1String(key.section), QLatin1String(key.name), QString::number(value));
}

void IniFile::writeInteger(const QString &section, const QString &key, int value) {
    writeString(section, key, QString::number(value));
}

QString IniFile::read(const TextSetting &key) const {
    return read(key, QString::fromUtf8(key.fallback));
}

QString IniFile::read(const TextSetting &key, const QString &fallback) const {
    return readString(QLatin1String(key.section), QLatin1String(key.name), fallback);
}

int IniFile::read(const NumberSetting &key) const {
    return read(key, key.fallback);
}

int IniFile::read(const NumberSetting &key, int fallback) const {
    return readInteger(QLatin1String(key.section), QLatin1String(key.name), fallback);
}

bool IniFile::has(const TextSetting &key) const {
    return keyExists(QLatin1String(key.section), QLatin1String(key.name));
}

void IniFile::write(const TextSetting &key, const QString &value) {
    writeString(QLatin1String(key.section), QLatin1String(key.name), value);
}

void IniFile::write(const NumberSetting &key, int value) {
    writeInteger(QLatin1String(key.section), QLatin1String(key.name), value);
}
