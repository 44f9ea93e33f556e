// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/translation.h"

#include "core/platform/inifile.h"
#include "core/platform/programfolder.h"

#include <QFile>
#include <QMutex>

#include <ctime>
#include <memory>
#include <sys/stat.h>

namespace {
QString &languageFilePath() {
    static QString path;
    return path;
}
QString &messageLanguageValue() {
    static QString language = QStringLiteral("NL");
    return language;
}
// The language file as last read: a text is looked up for every message, line of a report
// and file of a dump, and parsing the whole file each time costs more than the work. The
// file is looked at (one stat) at each lookup; a file changed since, or changed so shortly
// before it was read that a later change in the same tick of the file system's clock would
// not show, is read again and parsed again if its bytes differ. An edited or replaced file
// takes effect at the next lookup.
struct Identity {
    QString path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const Identity &o) const {
        return path == o.path && exists == o.exists && device == o.device && inode == o.inode &&
               size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

Identity identityOf(const QString &path) {
    Identity id;
    id.path = path;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return id;
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = info.st_size;
    id.modified = info.st_mtim;
    id.changed = info.st_ctim;
    return id;
}

struct LanguageCache {
    Identity identity;
    time_t readAt = 0;
    QByteArray bytes;
    std::shared_ptr<const IniValues> values;
};

// The language file's values. Texts are looked up from the upload's and the device watch's
// threads too.
std::shared_ptr<const IniValues> languageValues(const QString &path) {
    static QMutex mutex;
    static LanguageCache cache;
    const Identity now = identityOf(path);
    const QMutexLocker lock(&mutex);
    // Setting either time sets the change time too.
    if (cache.values && now == cache.identity && now.changed.tv_sec + 2 <= cache.readAt)
        return cache.values;
    const time_t readAt = ::time(nullptr);
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? file.read(IniFile::kLargest + 1) : QByteArray();
    if (!cache.values || bytes != cache.bytes)
        cache.values = std::make_shared<const IniValues>(IniValues::parse(bytes));
    cache.bytes = bytes;
    // A file there that could not be read whole (no descriptor left, an input error) is
    // read again at the next lookup, not taken as empty for good.
    const bool whole = !now.exists || (opened && (bytes.size() == now.size ||
                                                  bytes.size() > IniFile::kLargest));
    cache.identity = whole ? now : Identity();
    cache.readAt = readAt;
    return cache.values;
}

} // namespace

namespace Translation {

QString languageFile() {
    if (languageFilePath().isEmpty())
        languageFilePath() = ProgramFolder::sharedFile(QStringLiteral("korvello.lng"));
    return languageFilePath();
}

void setLanguageFile(const QString &path) {
    languageFilePath() = path;
}

QString lookup(const QString &key, const QString &language) {
    const QString path = languageFile();
    return languageValues(path)->value(language, key).value_or(QString());
}

void setMessageLanguage(const QString &language) {
    messageLanguageValue() = language;
}

QString message(const QString &key) {
    const QString text = lookup(key, messageLanguageValue());
    return text.isEmpty() ? key : text;
}

QString translatedCaption(const QString &key, const QString &language, const QString &current) {
    const QString path = languageFile();
    if (!QFile::exists(path))
        return current;
    QString text = languageValues(path)->value(language, key).value_or(current);
    const qsizetype marker = text.indexOf(QLatin1String("[ "));
    if (marker >= 0)
        text.replace(marker, 2, QLatin1String(" "));
    return text;
}

} // namespace Translation
