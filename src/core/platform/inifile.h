// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/platform/configkeys.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// An INI file read and written by key, with the rules the program relies on:
// - section and key names are matched without regard to case;
// - values are read without their leading and trailing blanks;
// - an integer that is not a whole number reads as the caller's default;
// - a missing or unreadable file, section or key reads as the caller's default; a file in
//   UTF-16 with a byte-order mark is read (and rewritten in the same form), one that cannot
//   be decoded (UTF-16 without the mark) reads as defaults and is never written over;
// - every write reaches the file at once, creating the file and the section when needed,
//   and leaves the other lines of the file, and their order, as they were;
// - a write that changes no value leaves the file as it is, bytes and time;
// - every change is a read-modify-write under an advisory lock shared by every program that
//   writes the file (the window program, korvello-cli): one cannot undo the other's change;
// - writing an empty text writes the key with an empty value.
// Nothing is kept in memory between calls: each call opens, reads and closes the file, so a
// change written by one part of the program is seen by the next call of any other.
class IniEdit;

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

    // Several changes at once, under the lock: change reads the keys as they stand and writes
    // what it will; the file is written once, when a value changed. A choice that depends on
    // a value (a key completed when it is missing) belongs inside: no other program can
    // change the value between the reading and the writing.
    void update(const std::function<void(IniEdit &)> &edit);

private:
    void change(QString what, const std::function<void(IniEdit &)> &change);

    QString m_path;
};

// Every value of a file as it stood when read, with IniFile's rules: for a file the program
// only reads and looks up many times (the language file), read once instead of at each key.
class IniValues {
public:
    // The values of a file's bytes (at most IniFile::kLargest + 1 of them, as read: more
    // than kLargest read as none).
    static IniValues parse(const QByteArray &bytes);
    std::optional<QString> value(const QString &section, const QString &key) const;

private:
    // By section, then key, both case-folded: the first section of a name, the first key.
    QHash<QString, QHash<QString, QString>> m_sections;
};

// The keys of the file as they stand during IniFile::update(), with the same rules.
class IniEdit {
public:
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    QString read(const TextSetting &key) const;
    int read(const NumberSetting &key, int fallback) const;
    bool has(const TextSetting &key) const;
    void write(const TextSetting &key, const QString &value);
    void write(const NumberSetting &key, int value);

    bool changed() const { return !m_written.isEmpty(); }

private:
    friend class IniFile;
    explicit IniEdit(QStringList &lines) : m_lines(lines) {}
    QStringList &m_lines;
    QStringList m_written; // the keys whose value changed
};
