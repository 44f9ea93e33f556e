// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "support/adbdouble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
// Makes the parent folder first, so state files under per-handheld storage folders can be written
// before those folders exist. A file that cannot be opened ends the whole test program through
// qFatal. Truncate means writing a marker or list again leaves only the latest content.
void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}
} // namespace

// The earlier copy is removed first because QFile::copy does not overwrite an existing target.
// Owner execute is added so the copied fixture can be run as the tools' adb. adb-state/storage is
// the storage shared by handhelds listed through setDevices.
AdbDouble::AdbDouble(const QString &folder) : m_folder(QDir::cleanPath(folder)) {
    QDir().mkpath(m_folder);
    const QString target = m_folder + QStringLiteral("/adb");
    QFile::remove(target);
    if (!QFile::copy(TestPaths::fixtures() + QStringLiteral("/adb"), target))
        qFatal("cannot copy the adb double into %s", qPrintable(m_folder));
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    QDir().mkpath(m_folder + QStringLiteral("/adb-state/storage"));
}

// prefix() + "adb" gives the same path the constructor copied the double to.
QString AdbDouble::prefix() const {
    return m_folder + QLatin1Char('/');
}

// Every line ends with a newline, the last one too. An empty list writes an empty file, so no
// handheld is listed.
void AdbDouble::setDevices(const QStringList &lines) {
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    writeFile(m_folder + QStringLiteral("/adb-state/devices"), text);
}

// A marker is an empty file whose presence is the flag. Clearing a marker that is absent does
// nothing.
void AdbDouble::setMarker(const QString &name, bool present) {
    const QString marker = m_folder + QStringLiteral("/adb-state/") + name;
    if (present)
        writeFile(marker, QByteArray());
    else
        QFile::remove(marker);
}

void AdbDouble::setHanging(bool hanging) {
    setMarker(QStringLiteral("hang"), hanging);
}

void AdbDouble::setTracking(bool tracking) {
    setMarker(QStringLiteral("track"), tracking);
}

QString AdbDouble::statePath(const QString &name) const {
    return m_folder + QStringLiteral("/adb-state/") + name;
}

// Examples: ("after-pull.sql", "R58") gives "after-pull-R58.sql", keeping ".sql" last.
// ("fail-push", "R58") gives "fail-push-R58". An empty serial leaves the name unchanged, so the
// marker is not tied to one handheld.
QString AdbDouble::markerName(const QString &name, const QString &serial) {
    if (serial.isEmpty())
        return name;
    if (name.endsWith(QLatin1String(".sql")))
        return name.chopped(4) + QLatin1Char('-') + serial + QStringLiteral(".sql");
    return name + QLatin1Char('-') + serial;
}

// A missing list file counts as an empty list. Every line whose first tab field equals serial is
// replaced; otherwise the new line goes at the end. Example: with "A\tdevice" listed, plug("A",
// "unauthorized") leaves the single line "A\tunauthorized". The storage-serial folder is created
// before the list is rewritten.
void AdbDouble::plug(const QString &serial, const QString &state, const QString &model) {
    QStringList lines;
    QFile file(statePath(QStringLiteral("devices")));
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The read handle is closed before setDevices reopens the same path for writing.
    file.close();
    QString line = serial + QLatin1Char('\t') + state;
    if (!model.isEmpty())
        line += QLatin1Char('\t') + model;
    bool replaced = false;
    for (QString &listed : lines) {
        if (listed.section(QLatin1Char('\t'), 0, 0) == serial) {
            listed = line;
            replaced = true;
        }
    }
    if (!replaced)
        lines.append(line);
    QDir().mkpath(statePath(QStringLiteral("storage-") + serial));
    setDevices(lines);
}

// Drops every line whose first tab field is serial and leaves the storage-serial folder in place.
// An unknown serial rewrites the list unchanged.
void AdbDouble::unplug(const QString &serial) {
    QStringList lines;
    QFile file(statePath(QStringLiteral("devices")));
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    lines.removeIf(
        [&](const QString &listed) { return listed.section(QLatin1Char('\t'), 0, 0) == serial; });
    setDevices(lines);
}

// Example: failNext("push", "R58") writes the empty marker "fail-push-R58".
void AdbDouble::failNext(const QString &command, const QString &serial) {
    writeFile(statePath(markerName(QStringLiteral("fail-") + command, serial)), QByteArray());
}

// The state folder is made first because mkfifo does not create parent folders. mkfifo also
// refuses a path that already exists, which ends the test program here.
QString AdbDouble::holdNextPush(const QString &serial) {
    const QString path = statePath(markerName(QStringLiteral("hold-push"), serial));
    QDir().mkpath(m_folder + QStringLiteral("/adb-state"));
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        qFatal("cannot make %s", qPrintable(path));
    return path;
}

// Here the marker carries content: the statements to run.
void AdbDouble::afterNextPull(const QByteArray &sql, const QString &serial) {
    writeFile(statePath(markerName(QStringLiteral("after-pull.sql"), serial)), sql);
}

// handheldPath is appended as given, so "/sdcard/a.txt" maps to
// <folder>/adb-state/storage/sdcard/a.txt.
QString AdbDouble::storagePath(const QString &handheldPath) const {
    return m_folder + QStringLiteral("/adb-state/storage") + handheldPath;
}

void AdbDouble::putFile(const QString &handheldPath, const QByteArray &content) {
    writeFile(storagePath(handheldPath), content);
}

// Gives an empty array when the file is missing or unreadable, the same as for an empty file.
QByteArray AdbDouble::file(const QString &handheldPath) const {
    QFile file(storagePath(handheldPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses the storage-<serial> folder beside the shared storage, which plug() creates.
QString AdbDouble::storagePath(const QString &serial, const QString &handheldPath) const {
    return statePath(QStringLiteral("storage-") + serial) + handheldPath;
}

void AdbDouble::putFile(const QString &serial, const QString &handheldPath,
                        const QByteArray &content) {
    writeFile(storagePath(serial, handheldPath), content);
}

QByteArray AdbDouble::file(const QString &serial, const QString &handheldPath) const {
    QFile file(storagePath(serial, handheldPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing log gives an empty list. Each call is one line. Example: the line
// "-s\x1fR58\x1fpush\x1f" splits into "-s", "R58", "push" and a trailing empty element.
QList<QStringList> AdbDouble::calls() const {
    QList<QStringList> result;
    QFile file(m_folder + QStringLiteral("/adb-state/calls"));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList args = QString::fromUtf8(line).split(QChar(0x1f));
        args.removeLast(); // each argument is ended by the separator
        result.append(args);
    }
    return result;
}

// Only calls whose first two arguments are "-s" and this serial are kept. Calls without "-s" are
// not returned for any serial.
QList<QStringList> AdbDouble::callsTo(const QString &serial) const {
    QList<QStringList> result;
    for (const QStringList &call : calls())
        if (call.size() >= 2 && call.at(0) == QLatin1String("-s") && call.at(1) == serial)
            result.append(call.mid(2));
    return result;
}

// After removal, calls() is empty until the double logs again.
void AdbDouble::clearCalls() {
    QFile::remove(m_folder + QStringLiteral("/adb-state/calls"));
}

namespace TestPaths {
// Both folders are fixed when the tests are built, through the KORVELLO_FIXTURES and
// KORVELLO_BIN_DIR macros.
QString fixtures() {
    return QStringLiteral(KORVELLO_FIXTURES);
}
QString bin() {
    return QStringLiteral(KORVELLO_BIN_DIR);
}
} // namespace TestPaths
