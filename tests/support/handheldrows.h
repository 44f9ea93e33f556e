#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// One counted line of the handheld's count database.
struct HandheldRow {
    QString zone;
    QString code;
    qint64 quantity;
    QString heure;
    QString valide;
};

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
