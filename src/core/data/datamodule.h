// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/data/ruletable.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <utility>

// Parameters of a database connection, by name, in the order they were set. Names are
// matched without regard to case, as the database layer does.
class ConnectionParams {
public:
    void set(const QString &name, const QString &value);
    QString value(const QString &name) const;
    bool contains(const QString &name) const;
    void clear() { m_items.clear(); }
    const QList<std::pair<QString, QString>> &items() const { return m_items; }

    // Puts the parameters on a Firebird connection: database, user, password, role and
    // character set (the driver always speaks dialect 3 to the server; the databases here
    // hold nothing that reads differently).
    void applyToFirebird(QSqlDatabase &db) const;

private:
    QList<std::pair<QString, QString>> m_items;
};

// The data module: owns every database connection and the sector and zone tables the windows share. It
// is created once at start-up and lives as long as the program.
class DataModule : public QObject {
    Q_OBJECT
public:
    explicit DataModule(QObject *parent = nullptr);
    ~DataModule() override;

    // Store database (and the maker's customer directory through the same account).
    ConnectionParams &storeParams() { return m_storeParams; }
    QSqlDatabase storeDatabase() const { return firebird(m_storeName); }
    // Opens the store-database connection with the current parameters; false on failure,
    // with the driver's message in error when given.
    bool openStore(QString *error = nullptr);
    void closeStore();
    // Puts the store-database account on the connection's parameters.
    void setStoreAccount();
    // The inventory folder path of the store database DB, trimmed; empty when it cannot be
    // read (nothing is shown).
    QString inventoryFolder(const QString &db);

    // The one SQLite connection, pointed by each user at the file it needs.
    QSqlDatabase sqlite() const;
    // Closes the connection and points it at path; opening creates an empty database when
    // the file does not exist. False when it cannot be opened.
    bool openSqlite(const QString &path);
    void closeSqlite();

    // The sector database; an open started ahead has ended by the time it is returned.
    QSqlDatabase sectorDatabase() const;
    ConnectionParams &sectorParams() { return m_sectorParams; }
    // Connects with the current parameters; false with the driver's message on failure. An
    // open started ahead is waited for, and its outcome taken.
    bool openSectorDatabase(QString *error = nullptr);
    // Starts connecting with the current parameters on a thread of its own: the engine's start
    // then overlaps what the caller does meanwhile (a dump reading the lines it will write).
    // Every use of the connection or its tables waits for it. first, when given, runs on that thread before
    // the connection is tried, which it is only if first returns true.
    void startOpeningSectorDatabase(std::function<bool()> first = {});
    bool sectorDatabaseOpening() const { return m_sectorOpening.valid(); }
    // Why the last connection to the sector database failed (the driver's words); empty
    // after a success.
    const QString &sectorOpenError() const { return m_sectorError; }
    void closeSectorDatabase();
    RuleTable *sectorTable() const { return ruleTable(m_sectorTable); }
    RuleTable *zoneTable() const { return ruleTable(m_zoneTable); }
    // A free query on the sector database.
    QSqlQuery sectorQuery() const { return QSqlQuery(sectorDatabase()); }

    // Set when a sector row is deleted; cleared by the settings window.
    bool sectorDeleted = false;

private:
    // The connections are made at their first use: the drivers, and the Firebird client
    // library with them, are loaded only by what uses a database.
    QSqlDatabase firebird(const QString &name) const;
    RuleTable *ruleTable(std::unique_ptr<RuleTable> &table) const;
    void clearTables();

    QString m_storeName;
    QString m_sqliteName;
    QString m_sectorName;
    ConnectionParams m_storeParams;
    ConnectionParams m_sectorParams;
    void beginSectorOpen(std::launch how, std::function<bool()> first = {});
    // The connection's open, taken once it ended: the outcome, the reason of a failure.
    bool settleSectorOpening() const;

    mutable QString m_sectorError;
    // The open started ahead, until its outcome is taken.
    mutable std::future<bool> m_sectorOpening;
    mutable std::unique_ptr<RuleTable> m_sectorTable;
    mutable std::unique_ptr<RuleTable> m_zoneTable;
};
