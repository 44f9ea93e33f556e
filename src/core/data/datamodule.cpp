// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"

#include "core/data/firebirdengine.h"
#include "core/platform/interruption.h"

#include <QSqlError>

#include <atomic>

namespace {
// Each data module has connections of its own (tests create several in one process).
QString uniqueName(const char *base) {
    static std::atomic<int> counter{0};
    return QStringLiteral("%1#%2").arg(QLatin1String(base)).arg(++counter);
}
} // namespace

void ConnectionParams::set(const QString &name, const QString &value) {
    for (auto &item : m_items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return;
        }
    }
    m_items.append({name, value});
}

QString ConnectionParams::value(const QString &name) const {
    for (const auto &item : m_items)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return item.second;
    return QString();
}

bool ConnectionParams::contains(const QString &name) const {
    for (const auto &item : m_items)
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ConnectionParams::applyToFirebird(QSqlDatabase &db) const {
    db.setDatabaseName(value(QStringLiteral("Database")));
    db.setUserName(value(QStringLiteral("User_Name")));
    db.setPassword(value(QStringLiteral("Password")));
    QStringList options;
    if (contains(QStringLiteral("RoleName")))
        options << QStringLiteral("ISC_DPB_SQL_ROLE_NAME=") + value(QStringLiteral("RoleName"));
    if (contains(QStringLiteral("CharacterSet")))
        options << QStringLiteral("ISC_DPB_LC_CTYPE=") + value(QStringLiteral("CharacterSet"));
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

DataModule::DataModule(QObject *parent)
    : QObject(parent), m_storeName(uniqueName("storeDatabase")), m_sqliteName(uniqueName("sqlite")),
      m_sectorName(uniqueName("sectorDatabase")) {
    // The store database's parameters as the module is created; the account comes from
    // setStoreAccount before any use.
    m_storeParams.set(QStringLiteral("DriverID"), QStringLiteral("FB"));
    m_storeParams.set(QStringLiteral("SQLDialect"), QStringLiteral("1"));
    m_storeParams.set(QStringLiteral("ExtendedMetadata"), QStringLiteral("True"));
    m_storeParams.set(QStringLiteral("CharacterSet"), QStringLiteral("WIN1252"));
}

DataModule::~DataModule() {
    settleSectorOpening();
    m_sectorTable.reset();
    m_zoneTable.reset();
    for (const QString &name : {m_storeName, m_sqliteName, m_sectorName}) {
        if (!QSqlDatabase::contains(name))
            continue;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase DataModule::firebird(const QString &name) const {
    if (!QSqlDatabase::contains(name)) {
        // Before the Firebird driver loads the client library.
        FirebirdEngine::prepare();
        QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        // Loading the Firebird driver may start its client library, which puts in its own
        // signal handlers; so may each connection.
        Interruption::reclaim();
    }
    return QSqlDatabase::database(name, false);
}

QSqlDatabase DataModule::sqlite() const {
    if (!QSqlDatabase::contains(m_sqliteName))
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_sqliteName);
    return QSqlDatabase::database(m_sqliteName, false);
}

RuleTable *DataModule::ruleTable(std::unique_ptr<RuleTable> &table) const {
    settleSectorOpening();
    if (!table)
        table = std::make_unique<RuleTable>(nullptr, sectorDatabase());
    return table.get();
}

bool DataModule::openStore(QString *error) {
    QSqlDatabase db = storeDatabase();
    db.close();
    m_storeParams.applyToFirebird(db);
    const bool opened = db.open();
    Interruption::reclaim();
    if (opened)
        return true;
    if (error)
        *error = db.lastError().text();
    return false;
}

void DataModule::closeStore() {
    storeDatabase().close();
}

bool DataModule::openSqlite(const QString &path) {
    QSqlDatabase db = sqlite();
    db.close();
    db.setDatabaseName(path);
    return db.open();
}

void DataModule::closeSqlite() {
    sqlite().close();
}

QSqlDatabase DataModule::sectorDatabase() const {
    settleSectorOpening();
    return firebird(m_sectorName);
}

void DataModule::startOpeningSectorDatabase(std::function<bool()> first) {
    beginSectorOpen(std::launch::async, std::move(first));
}

void DataModule::beginSectorOpen(std::launch how, std::function<bool()> first) {
    settleSectorOpening();
    clearTables();
    QSqlDatabase db = sectorDatabase();
    db.close();
    m_sectorParams.applyToFirebird(db);
    // The connection is made here, on the thread that uses it; only its open may run on
    // another, which touches nothing else. Every signal stays blocked there as in every thread.
    // With no thread to be had, the open runs when taken, here, rather than failing.
    if (how == std::launch::async)
        how = std::launch::async | std::launch::deferred;
    m_sectorOpening = std::async(how, [db, first = std::move(first)]() mutable {
        return (!first || first()) && db.open();
    });
}

bool DataModule::settleSectorOpening() const {
    if (!m_sectorOpening.valid())
        return false;
    const bool opened = m_sectorOpening.get();
    // The engine's first attach puts in its own signal handlers.
    Interruption::reclaim();
    if (opened) {
        m_sectorError.clear();
        return true;
    }
    m_sectorError = QSqlDatabase::database(m_sectorName, false).lastError().text();
    // Without a lock folder of its own the engine fails for a reason of ours: said too.
    const QString engine = FirebirdEngine::prepare();
    if (!engine.isEmpty())
        m_sectorError += QStringLiteral(" (") + engine + QLatin1Char(')');
    return false;
}

bool DataModule::openSectorDatabase(QString *error) {
    if (!m_sectorOpening.valid())
        beginSectorOpen(std::launch::deferred); // opened here, now
    const bool opened = settleSectorOpening();
    if (!opened && error)
        *error = m_sectorError;
    return opened;
}

void DataModule::closeSectorDatabase() {
    settleSectorOpening();
    clearTables();
    sectorDatabase().close();
}

void DataModule::clearTables() {
    for (const auto *table : {&m_sectorTable, &m_zoneTable})
        if (*table)
            (*table)->clear();
}
