// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/dump/countdatabase.h"

#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/cp1252.h"
#include "core/platform/errors.h"
#include "core/platform/textkey.h"
#include "core/platform/textutil.h"
#include "core/platform/translation.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kUnreadable("Dump_BaseIllisible");
constexpr TextKey kLineRefused("Dump_LigneKo");
constexpr TextKey kLineWithoutZone("Dump_LigneSansZone");
constexpr TextKey kSeparatorInText("Dump_LigneSeparateur");
constexpr TextKey kCharacterNotInCodePage("Dump_LigneCaractere");
constexpr TextKey kNoCode("Dump_LigneSansCode");
constexpr TextKey kQuantityNotWhole("Dump_LigneQuantite");
} // namespace Texts
} // namespace

namespace CountDatabase {

namespace {
QSqlQuery run(const QSqlDatabase &db, const QString &statement, const QVariantList &values = {}) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok)
        throw KorvelloError(Translation::message(Texts::kUnreadable)
                                .arg(db.databaseName(), query.lastError().text()));
    return query;
}

// A connection of its own to one SQLite file, for the work on copies that must not disturb
// the data module's connection (the working copy the windows show).
class SqliteFile {
public:
    explicit SqliteFile(const QString &path)
        : m_name(QStringLiteral("countdb-%1").arg(++s_counter)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw KorvelloError(
                Translation::message(Texts::kUnreadable).arg(path, db.lastError().text()));
    }
    ~SqliteFile() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    static inline int s_counter = 0;
    QString m_name;
};

// Lines of the working copy that a dump takes, joined to the same lines of another copy.
QString dumpedLinesJoin(Lines lines) {
    QString sql = QStringLiteral(
        "FROM main.GCD g JOIN dumped.GCD d ON d.rowid = g.rowid AND g.ZONE IS d.ZONE AND "
        "g.Code IS d.Code AND g.Quantite IS d.Quantite AND g.Heure IS d.Heure AND "
        "g.Valide IS d.Valide");
    if (lines == Lines::Validated)
        sql += QStringLiteral(" WHERE d.Valide = 'O'");
    return sql;
}

// True when both files hold the same bytes; false too when either cannot be read.
bool sameBytes(const QString &a, const QString &b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        first.size() != second.size())
        return false;
    if (first.size() == 0)
        return true;
    const uchar *one = first.map(0, first.size());
    const uchar *other = second.map(0, second.size());
    return one && other && std::memcmp(one, other, size_t(first.size())) == 0;
}

void attachDumped(const QSqlDatabase &db, const QString &dumpedPath) {
    run(db, QStringLiteral("ATTACH DATABASE ? AS dumped"), {dumpedPath});
}

// Why a text cannot stand in a count line, or nothing when it can.
QString textProblem(const QString &text) {
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('\r')) ||
        text.contains(QLatin1Char('\n')))
        return Translation::message(Texts::kSeparatorInText);
    if (!Cp1252::canEncode(text))
        return Translation::message(Texts::kCharacterNotInCodePage);
    return QString();
}

// The quantity as a whole number; nothing when it is none ("12abc", 1.5, empty).
std::optional<qint64> wholeNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (d == double(qint64(d)))
            return qint64(d);
        return std::nullopt;
    }
    default: {
        static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
        const QString text = value.toString();
        bool ok = false;
        const qint64 q = text.toLongLong(&ok);
        if (ok && integer.match(text).hasMatch())
            return q;
        return std::nullopt;
    }
    }
}
// One row per zone with its total, over the lines asked for.
QString summaryStatement(Lines lines) {
    switch (lines) {
    case Lines::NotValidated:
        return QStringLiteral("SELECT distinct a.ZONE, SUM(a.Quantite) as Qte FROM GCD a "
                              "WHERE Valide = 'N' GROUP BY ZONE");
    case Lines::Validated:
        return QStringLiteral("SELECT distinct a.ZONE, SUM(a.Quantite) as Qte FROM GCD a "
                              "WHERE Valide = 'O' GROUP BY ZONE");
    case Lines::All:
        break;
    }
    return QStringLiteral(
        "SELECT distinct a.ZONE, SUM(a.Quantite) as Qte FROM GCD a GROUP BY ZONE");
}

// A statement on the connection's own SQLite handle, finalised however the reading ends.
class Statement {
public:
    Statement(const QSqlDatabase &db, const QString &sql) : m_name(db.databaseName()) {
        const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3 *const *>(handle.constData());
        if (!m_db)
            fail(db.lastError().text());
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool next() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    sqlite3_stmt *get() const { return m_stmt; }
    sqlite3 *connection() const { return m_db; }

private:
    [[noreturn]] void fail(const QString &why) const {
        throw KorvelloError(Translation::message(Texts::kUnreadable).arg(m_name, why));
    }
    QString m_name;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// A column's value as Qt's SQLite driver gives it, for the values read the slow way.
QVariant columnValue(sqlite3_stmt *stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    default:
        return QString(static_cast<const QChar *>(sqlite3_column_text16(stmt, column)),
                       sqlite3_column_bytes16(stmt, column) / 2);
    }
}

// A text column that is plain ASCII, as its bytes: the same bytes in Windows-1252. A null
// view when the value is no text or holds anything else.
QByteArrayView asciiText(sqlite3_stmt *stmt, int column) {
    if (sqlite3_column_type(stmt, column) != SQLITE_TEXT)
        return {};
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const QByteArrayView bytes(text, sqlite3_column_bytes(stmt, column));
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return {};
    return bytes;
}

// A code as a count line holds it: plain ASCII without separators as it stands, anything
// else checked and encoded character by character.
bool plainCode(QByteArrayView bytes) {
    return !bytes.isNull() && !bytes.contains(',') && !bytes.contains('\r') &&
           !bytes.contains('\n');
}

} // namespace

bool tableExists(const QSqlDatabase &db) {
    QSqlQuery query(db);
    if (!query.exec(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type= 'table' AND name='GCD'")))
        return false;
    return query.next();
}

namespace {
// The summary in one pass over the lines, each zone's total kept in a table: SQLite groups a
// table without an index by sorting every line, which costs a 50 000-line handheld several
// times the reading. Nothing when a line is not plain (a zone that is no ASCII text, a
// quantity not stored as a whole number, a total out of range) or the zones do not compare
// byte by byte: SQLite's own statement gives those their meaning.
std::optional<QList<ZoneQuantity>> plainSummary(const QSqlDatabase &db, Lines lines) {
    QString sql = QStringLiteral("SELECT ZONE, Quantite FROM GCD");
    if (lines != Lines::All)
        sql += lines == Lines::Validated ? QStringLiteral(" WHERE Valide = 'O'")
                                         : QStringLiteral(" WHERE Valide = 'N'");
    Statement query(db, sql);
    const char *collation = nullptr;
    if (sqlite3_table_column_metadata(query.connection(), "main", "GCD", "ZONE", nullptr,
                                      &collation, nullptr, nullptr, nullptr) != SQLITE_OK ||
        !collation || qstricmp(collation, "BINARY") != 0)
        return std::nullopt;
    std::unordered_map<std::string, qint64> totals;
    while (query.next()) {
        const QByteArrayView zone = asciiText(query.get(), 0);
        if (zone.isNull() || sqlite3_column_type(query.get(), 1) != SQLITE_INTEGER)
            return std::nullopt;
        qint64 &total = totals[std::string(zone.data(), size_t(zone.size()))];
        if (__builtin_add_overflow(total, qint64(sqlite3_column_int64(query.get(), 1)), &total))
            return std::nullopt;
    }
    // In the order of the statement's grouping: the zones' bytes.
    std::vector<std::pair<std::string, qint64>> sorted(totals.begin(), totals.end());
    std::sort(sorted.begin(), sorted.end());
    QList<ZoneQuantity> result;
    result.reserve(qsizetype(sorted.size()));
    for (const auto &[zone, total] : sorted)
        result.append({QString::fromLatin1(zone.data(), qsizetype(zone.size())), total});
    return result;
}
} // namespace

QList<ZoneQuantity> zoneSummary(const QSqlDatabase &db, Lines lines) {
    if (std::optional<QList<ZoneQuantity>> plain = plainSummary(db, lines))
        return *plain;
    QSqlQuery query = run(db, summaryStatement(lines));
    QList<ZoneQuantity> result;
    while (query.next())
        result.append({query.value(0).toString(), query.value(1).toLongLong()});
    return result;
}

namespace {

// Looks plain ASCII zones up by their bytes, without making a text of each line's zone.
struct BytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
};

// Gathers the table's lines zone by zone as the statement steps through them, refusing a
// line that no count file can hold.
class ZoneGatherer {
public:
    explicit ZoneGatherer(sqlite3_stmt *row) : m_row(row) {}

    // Takes the statement's current row, the rowNumber-th of the table.
    void take(qsizetype rowNumber) {
        Zone &zone = m_zones[zoneOf(rowNumber)];
        const qsizetype number = zone.lines.size() + 1;
        const QByteArrayView codeText = asciiText(m_row, 1);
        QByteArray encoded;
        if (!plainCode(codeText) || codeText.isEmpty())
            encoded = encodedCode(zone, number);
        zone.lines.append(plainCode(codeText) ? codeText : QByteArrayView(encoded),
                          quantity(zone, number));
        noteTime(zone);
    }

    // Every zone with its lines and its earliest time.
    QHash<QString, ZoneLines> zones() {
        QHash<QString, ZoneLines> result;
        result.reserve(m_zones.size());
        for (Zone &zone : m_zones) {
            QString start = zone.otherStart;
            if (!zone.asciiStart.isNull()) {
                const QString ascii = QString::fromLatin1(zone.asciiStart);
                if (start.isNull() || ascii < start)
                    start = ascii;
            }
            zone.lines.startTime = start;
            result.insert(zone.name, std::move(zone.lines));
        }
        return result;
    }

private:
    struct Zone {
        QString name;
        ZoneLines lines;
        // The earliest time among the plain ASCII ones (compared as bytes, which orders them
        // as their texts), and among the others; the earlier of both is the zone's.
        QByteArray asciiStart;
        QString otherStart;
    };

    // Values quoted with their control characters written out, so that the message keeps
    // its lines whatever the handheld stored.
    [[noreturn]] static void refuse(const QString &zone, qsizetype line, const QString &code,
                                    const QString &why) {
        throw KorvelloError(
            Translation::message(Texts::kLineRefused)
                .arg(TextUtil::visible(zone), QString::number(line), TextUtil::visible(code), why));
    }

    // The zone of the current row, found by its bytes when they are plain ASCII.
    qsizetype zoneOf(qsizetype rowNumber) {
        const QByteArrayView zoneText = asciiText(m_row, 0);
        // A line without a zone would make a count line that no zone claims, or a count file
        // named after nothing.
        if (sqlite3_column_type(m_row, 0) == SQLITE_NULL ||
            (!zoneText.isNull() && zoneText.isEmpty()) ||
            (zoneText.isNull() && columnValue(m_row, 0).toString().isEmpty()))
            throw KorvelloError(Translation::message(Texts::kLineWithoutZone)
                                    .arg(QString::number(rowNumber),
                                         TextUtil::visible(columnValue(m_row, 1).toString())));
        if (zoneText.isNull())
            return zoneNamed(columnValue(m_row, 0).toString());
        const std::string_view bytes(zoneText.data(), size_t(zoneText.size()));
        const auto found = m_byBytes.find(bytes);
        if (found != m_byBytes.end())
            return found->second;
        const qsizetype index = zoneNamed(QString::fromLatin1(zoneText));
        m_byBytes.emplace(std::string(bytes), index);
        return index;
    }

    // A zone met for the first time: refused at its first line when it cannot name a count
    // line. The same text may come stored as a number and as text: one zone.
    qsizetype zoneNamed(const QString &name) {
        const auto found = m_byName.constFind(name);
        if (found != m_byName.cend())
            return found.value();
        const QString problem = textProblem(name);
        if (!problem.isEmpty())
            refuse(name, 1, columnValue(m_row, 1).toString(), problem);
        m_byName.insert(name, m_zones.size());
        m_zones.append({name, ZoneLines(), QByteArray(), QString()});
        return m_zones.size() - 1;
    }

    // The code of a line that is not plain ASCII, checked and encoded character by character.
    QByteArray encodedCode(const Zone &zone, qsizetype number) const {
        const QString code = columnValue(m_row, 1).toString();
        const QString problem =
            code.isEmpty() ? Translation::message(Texts::kNoCode) : textProblem(code);
        if (!problem.isEmpty())
            refuse(zone.name, number, code, problem);
        return Cp1252::encode(code);
    }

    qint64 quantity(const Zone &zone, qsizetype number) const {
        if (sqlite3_column_type(m_row, 2) == SQLITE_INTEGER)
            return sqlite3_column_int64(m_row, 2);
        const QVariant value = columnValue(m_row, 2);
        const std::optional<qint64> whole = wholeNumber(value);
        if (!whole)
            refuse(zone.name, number, columnValue(m_row, 1).toString(),
                   Translation::message(Texts::kQuantityNotWhole).arg(value.toString()));
        return *whole;
    }

    // MIN() leaves out missing times, as SQLite does.
    void noteTime(Zone &zone) const {
        if (sqlite3_column_type(m_row, 3) == SQLITE_NULL)
            return;
        const QByteArrayView timeText = asciiText(m_row, 3);
        if (!timeText.isNull()) {
            if (zone.asciiStart.isNull() || timeText < QByteArrayView(zone.asciiStart))
                zone.asciiStart = timeText.toByteArray();
            return;
        }
        const QString time = columnValue(m_row, 3).toString();
        if (zone.otherStart.isNull() || time < zone.otherStart)
            zone.otherStart = time;
    }

    sqlite3_stmt *m_row;
    QList<Zone> m_zones; // in the order first met
    QHash<QString, qsizetype> m_byName;
    std::unordered_map<std::string, qsizetype, BytesHash, std::equal_to<>> m_byBytes;
};

} // namespace

QHash<QString, ZoneLines> readZones(const QSqlDatabase &db, Lines lines) {
    QString sql = QStringLiteral("SELECT ZONE, Code, Quantite, Heure FROM GCD");
    if (lines == Lines::Validated)
        sql += QStringLiteral(" WHERE Valide = 'O'");
    Statement query(db, sql);
    ZoneGatherer gatherer(query.get());
    qsizetype rowNumber = 0;
    while (query.next())
        gatherer.take(++rowNumber);
    return gatherer.zones();
}

int removeDumpedLines(const QString &path, const QString &dumpedPath, Lines lines) {
    // The same bytes as the copy dumped: nothing was counted since, so every line goes
    // without comparing them one by one.
    const bool unchanged = lines == Lines::All && sameBytes(path, dumpedPath);
    SqliteFile file(path);
    QSqlDatabase db = file.db();
    // A copy made only to be pushed: a crash throws it away, so it needs no journal on disk
    // and no flush; what is pushed is whole once the commit returns.
    run(db, QStringLiteral("PRAGMA journal_mode = MEMORY"));
    run(db, QStringLiteral("PRAGMA synchronous = OFF"));
    attachDumped(db, dumpedPath);
    if (!db.transaction())
        throw KorvelloError(
            Translation::message(Texts::kUnreadable).arg(path, db.lastError().text()));
    QSqlQuery removed;
    try {
        // When every line goes (nothing counted since, nothing left unvalidated), the table
        // is emptied at once, which SQLite does far faster than line by line.
        bool everyLine = unchanged;
        if (!everyLine) {
            QSqlQuery left = run(db, QStringLiteral("SELECT (SELECT COUNT(*) FROM main.GCD) - "
                                                    "(SELECT COUNT(*) ") +
                                         dumpedLinesJoin(lines) + QLatin1Char(')'));
            everyLine = left.next() && left.value(0).toLongLong() == 0;
            left.finish();
        }
        removed = run(db, everyLine ? QStringLiteral("DELETE FROM main.GCD")
                                    : QStringLiteral("DELETE FROM main.GCD WHERE rowid IN "
                                                     "(SELECT g.rowid ") +
                                          dumpedLinesJoin(lines) + QLatin1Char(')'));
    } catch (...) {
        db.rollback();
        throw;
    }
    const int count = removed.numRowsAffected();
    removed.finish();
    if (!db.commit())
        throw KorvelloError(
            Translation::message(Texts::kUnreadable).arg(path, db.lastError().text()));
    run(db, QStringLiteral("DETACH DATABASE dumped"));
    return count;
}

bool holdsDumpedLines(const QString &path, const QString &dumpedPath, Lines lines) {
    SqliteFile file(path);
    attachDumped(file.db(), dumpedPath);
    QSqlQuery query = run(file.db(), QStringLiteral("SELECT 1 ") + dumpedLinesJoin(lines) +
                                         QStringLiteral(" LIMIT 1"));
    const bool holds = query.next();
    query.finish();
    return holds;
}

} // namespace CountDatabase
