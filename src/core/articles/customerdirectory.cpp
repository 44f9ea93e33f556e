// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/articles/customerdirectory.h"

#include "core/articles/storeaccess.h"
#include "core/data/datamodule.h"
#include "core/data/firebirdengine.h"
#include "core/platform/appcontext.h"
#include "core/platform/interruption.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kNoDirectoryConfigured("Cust_NonConfig");
} // namespace Texts
} // namespace

namespace CustomerDirectory {

Deployment deployment(const AppContext &context) {
    const IniFile config = context.config();
    return {config.read(ConfigKeys::customerDatabase, QStringLiteral(KORVELLO_CUSTOMERDB)),
            config.read(ConfigKeys::inventoryHost, QStringLiteral(KORVELLO_FTPHOST1)),
            config.read(ConfigKeys::otherHost, QStringLiteral(KORVELLO_FTPHOST2))};
}

namespace {

// The directory gets a connection of its own, open only while it is asked.
class Connection {
public:
    // Each connection gets a name of its own from a counter shared by all instances,
    // "customerDirectory#1" first, then "#2": two lookups at once never reuse or remove each
    // other's connection.
    Connection() : m_name(QStringLiteral("customerDirectory#%1").arg(++s_counter)) {
        FirebirdEngine::prepare(); // the client library reads its configuration once
        QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
    }
    // database(m_name, false) fetches the connection without opening it. In find, db is declared
    // after connection, so that copy is destroyed first and removeDatabase finds no handle still
    // in use.
    ~Connection() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    static inline std::atomic<int> s_counter{0};
    QString m_name;
};

// Matches the code against a shop alias or a user login, ignoring case. The two placeholders take
// different values (see the bindings below). Only the first matching row is read.
const char *const kStatement = "select\r\n"
                               "c.cus_base_pos,\r\n"
                               "c.ftp_host,\r\n"
                               "c.ftp_directory,\r\n"
                               "c.ftp_login,\r\n"
                               "c.ftp_password,\r\n"
                               "c.FTP_PORT,\r\n"
                               "c.FTP_SSHKEY\r\n"
                               "from dbalias d\r\n"
                               "join customers c on c.cus_id = d.cus_id\r\n"
                               "where upper(d.alias) = upper(:code)\r\n"
                               "or upper(c.cus_userlogin) = upper(:code1)";

// A NULL column gives an empty string; any other value goes through storedText.
QString columnText(const QSqlQuery &query, int column) {
    const QVariant value = query.value(column);
    return value.isNull() ? QString() : storedText(value);
}

} // namespace

// A blank directory path gives only the configured-directory error. A code that matches no row
// gives found false with no error. A failed open, prepare or exec gives the driver's error text.
Lookup find(DataModule &, const QString &customerDatabase, const QString &code) {
    Lookup result;
    if (TextUtil::trimmed(customerDatabase).isEmpty()) {
        result.error = Translation::message(Texts::kNoDirectoryConfigured);
        return result;
    }
    Connection connection;
    QSqlDatabase db = connection.db();
    // Exactly the directory's parameters: its database and the program's account.
    ConnectionParams params;
    params.set(QStringLiteral("Database"), customerDatabase);
    params.set(QStringLiteral("DriverID"), QStringLiteral("FB"));
    params.set(QStringLiteral("User_Name"), StoreAccount::kUser);
    params.set(QStringLiteral("password"), StoreAccount::kPassword);
    params.set(QStringLiteral("RoleName"), StoreAccount::kRole);
    params.applyToFirebird(db);
    const bool opened = db.open();
    // Called whether or not the open succeeded, before its result is looked at, so that a failed
    // open also gets the handlers back.
    Interruption::reclaim(); // the Firebird client library's own handlers out again
    if (!opened) {
        result.error = db.lastError().text();
        return result;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(kStatement))) {
        result.error = query.lastError().text();
        return result;
    }
    query.bindValue(QStringLiteral(":code"), TextUtil::trimmed(code));
    // The login is compared on at most 15 characters, cut before trimming. A code of two leading
    // blanks and 16 letters keeps only 13 letters.
    query.bindValue(QStringLiteral(":code1"), TextUtil::trimmed(code.left(15)));
    if (!query.exec()) {
        result.error = query.lastError().text();
        return result;
    }
    if (!query.next())
        return result;
    result.found = true;
    result.storeDatabase = columnText(query, 0);
    // The host's text is tested as stored: a host of blanks still brings the shop's
    // directory, login and password (its own trimmed value is empty, so it stays absent).
    if (!columnText(query, 1).isEmpty()) {
        // The statement's columns 1 to 6, in this order.
        const char *const names[] = {"FTP_HOST",     "FTP_DIRECTORY", "FTP_LOGIN",
                                     "FTP_PASSWORD", "FTP_PORT",      "FTP_SSHKEY"};
        // Column i + 1 goes under names[i]. Only values that are non-empty after trimming are
        // inserted, so a key that is absent means the column was NULL or blank.
        for (int i = 0; i < 6; ++i) {
            const QString value = TextUtil::trimmed(columnText(query, i + 1));
            if (!value.isEmpty())
                result.ftp.insert(QString::fromLatin1(names[i]), value);
        }
    }
    return result;
}

// An empty or all-blank path gives no host. Otherwise a path holding the marker text, in any case,
// gives the first host, and any other path gives the second.
QString defaultHost(const QString &inventoryPath, const Deployment &deployment) {
    if (TextUtil::trimmed(inventoryPath).isEmpty())
        return QString();
    if (inventoryPath.toUpper().contains(QLatin1String("ZODODOVOVOZ")))
        return deployment.ftpHost1;
    return deployment.ftpHost2;
}

// Keeps the path from its first "FIL", in any case, to the end, then trims it. For example
// "C:\data\Fil07\inv " gives "Fil07\inv". A path without "FIL" is returned whole, trimmed.
QString defaultDirectory(const QString &inventoryPath) {
    if (TextUtil::trimmed(inventoryPath).isEmpty())
        return QString();
    const qsizetype at = inventoryPath.indexOf(QLatin1String("FIL"), 0, Qt::CaseInsensitive);
    return TextUtil::trimmed(at < 0 ? inventoryPath : inventoryPath.mid(at));
}

} // namespace CustomerDirectory
