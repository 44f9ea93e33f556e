#pragma once

#include "core/platform/configkeys.h"

#include <QString>

// An INI file read and written by key, with the rules the program relies on:
// - section and key names are matched without regard to case;
// - values are read without their leading and trailing blanks;
// - an integer that is not a whole number reads as the caller's default;
// - a missing or unreadable file, section or key reads as the caller's default; a file in
//   UTF-16 with a byte-order mark is read (and rewritten in the same form), one that cannot
//   be decoded (UTF-16 without the mark) reads as defaults and is never written over;
// - every write reaches the file at once, creating the file and the section when needed,
//   and leaves the other lines of the file, and their order, as they were;
// - writing an empty text writes the key with an empty value.
// Nothing is kept in memory between calls: each call opens, reads and closes the file, so a
// change written by one part of the program is seen by the next call of any other.
class IniFile {
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    // A file larger than this is no settings or language file: it is not read (its keys read
    // as defaults, in bounded time and memory) and never written over.
    static constexpr qint64 kLargest = 1024 * 1024;
    // Whether the file at path is larger than that.
    static bool tooLarge(const QString &path);

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    bool keyExists(const QString &section, const QString &key) const;

    // Raise KorvelloError when the file cannot be written, or cannot be decoded: a setting
    // that silently fails to save would be lost without anyone knowing.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);

    // The configuration file's keys (ConfigKeys): missing, a key reads as its fallback, or as
    // the one the reader gives.
    QString read(const TextSetting &key) const;
    QString read(const TextSetting &key, const QString &fallback) const;
    int read(const NumberSetting &key) const;
    int read(const NumberSetting &key, int fallback) const;
    bool has(const TextSetting &key) const;
    void write(const TextSetting &key, const QString &value);
    void write(const NumberSetting &key, int value);

private:
    QString m_path;
};
