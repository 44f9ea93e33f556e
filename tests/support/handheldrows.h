// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// One counted line of the handheld's count database.
struct HandheldRow {
    QString zone;
    QString code;
    qint64 quantity;
    QString heure;
    QString valide;
};

// Runs statements on the SQLite database at path; a statement that fails ends the test
// program.
inline void runOnCountDatabase(const QString &path, const QStringList &statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "handheld-edit");
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open the count database %s", qPrintable(path));
        for (const QString &statement : statements) {
            QSqlQuery q(db);
            if (!q.exec(statement))
                qFatal("%s", qPrintable(statement));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("handheld-edit");
}

// Makes a count database ("GCD" with its five columns) at path holding rows, and gives its
// bytes, as the handheld would hold them.
inline QByteArray makeCountDatabase(const QString &path, const QList<HandheldRow> &rows) {
    QFile::remove(path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot make the count database");
        QSqlQuery q(db);
        q.exec("CREATE TABLE GCD (ID INTEGER PRIMARY KEY, ZONE TEXT, Code TEXT, Quantite INTEGER, "
               "Heure TEXT, Valide TEXT)");
        db.transaction();
        for (const HandheldRow &row : rows) {
            q.prepare(
                "INSERT INTO GCD (ZONE, Code, Quantite, Heure, Valide) VALUES (?, ?, ?, ?, ?)");
            q.addBindValue(row.zone);
            q.addBindValue(row.code);
            q.addBindValue(row.quantity);
            q.addBindValue(row.heure);
            q.addBindValue(row.valide);
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
