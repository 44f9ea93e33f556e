#pragma once

#include "support/files.h"

#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// One counted line of the handheld's count database.
struct Row {
    QString zone;
    QString code;
    qint64 quantity;
    QString heure;
    QString valide;
};

// The bytes of a handheld count database holding rows, made in folder.
inline QByteArray countDatabase(const QString &folder, const QList<Row> &rows) {
    const QString path = folder + "/handheld.s3db";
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
        for (const Row &row : rows) {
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
    return readFile(path);
}
