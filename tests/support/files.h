// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// The whole content of a file; empty when it cannot be read.
inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes content to path, making its folder first; fails the test when it cannot.
inline void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// The names of a folder's files and sub-folders, sorted; hidden ones left out.
inline QStringList folderEntries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A current folder of the test program's own for as long as this lives (what the program
// might write into its current folder lands there, for a test to look for); the former one
// is given back at the end.
class OwnCurrentFolder {
public:
    OwnCurrentFolder() : m_previous(QDir::currentPath()) {
        if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
            qFatal("cannot make a current folder for the tests");
    }
    ~OwnCurrentFolder() { QDir::setCurrent(m_previous); }
    OwnCurrentFolder(const OwnCurrentFolder &) = delete;
    OwnCurrentFolder &operator=(const OwnCurrentFolder &) = delete;
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};
