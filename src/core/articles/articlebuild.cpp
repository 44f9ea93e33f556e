// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/articles/articlebuild.h"

#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/cp1252.h"
#include "core/platform/errors.h"
#include "core/platform/filelock.h"
#include "core/platform/fileops.h"
#include "core/platform/languagechoice.h"
#include "core/platform/logfile.h"
#include "core/platform/systemreason.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kEmptyCode("Art_CodeVide");
constexpr TextKey kCodeTooLong("Art_CodeLong");
constexpr TextKey kBadEan13("Art_Ean13");
constexpr TextKey kBadIsbn10("Art_Isbn10");
constexpr TextKey kNotWritten("Err_Ecriture");
constexpr TextKey kReportNotWritten("Art_RapportKo");
constexpr TextKey kLineTooLong("Art_LigneLongue");
constexpr TextKey kNotText("Art_PasTexte");
constexpr TextKey kNotRead("Err_Lecture");
constexpr TextKey kBuildingArticles("FChargeDB_CreaDB");
constexpr TextKey kBuildFailed("Art_Echec");
constexpr TextKey kArticlesBuilt("FChargeDB_FinDB");
constexpr TextKey kArticlesCount("FChargeDB_FinDB2");
constexpr TextKey kSuspectCodes("Art_Suspects");
constexpr TextKey kLogNotWritten("Art_JournalKo");
constexpr TextKey kReadyToTransfer("FChargeDB_FinDB3");
} // namespace Texts
} // namespace

namespace ArticleBuild {

namespace {

// Progress is told every so many rows: often enough for a moving bar, rarely enough to cost
// nothing.
constexpr qint64 kProgressEvery = 8192;

struct Family {
    bool Families::*flag;
    const char *code;
    const char *caption;
};
const Family kFamilies[] = {
    {&Families::media, "MEDIA", "MULTIMEDIA"}, {&Families::papet, "PAPET", "PAPETERIE"},
    {&Families::video, "VIDEO", "VIDEO"},      {&Families::disque, "DISQU", "DISQUE"},
    {&Families::divers, "DIVER", "DIVERS"},    {&Families::livre, "LIVRE", "LIVRE"}};

const char *const kPromotionsAndLinked =
    "union\r\n"
    "Select ap.gcd_fabricant_app from appromo ap where ap.active_app = 1 and ap.date_to_app > "
    "'now'\r\n"
    "Union\r\n"
    "Select  pl.gcd_produit from produitslies pl where pl.etat = 10";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Why a code cannot be a valid article code, and the language-file key of each reason.
enum Reason { Fine = -1, Empty, TooLong, Ean13, Isbn10 };
constexpr TextKey kReasonKeys[] = {Texts::kEmptyCode, Texts::kCodeTooLong, Texts::kBadEan13,
                                   Texts::kBadIsbn10};

// The reason for a code given as UTF-8 bytes.
Reason suspicionOf(QByteArrayView code) {
    // Padding blanks are no fault.
    while (!code.isEmpty() && code.back() == ' ')
        code.chop(1);
    if (code.isEmpty())
        return Empty;
    if (code.size() > 13 && QUtf8StringView(code).length() > 13)
        return TooLong;
    if (code.size() == 13) {
        int sum = 0;
        for (int i = 0; i < 13; ++i) {
            if (!isDigit(code[i]))
                return Fine;
            sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
        }
        return sum % 10 == 0 ? Fine : Ean13; // the check digit makes the weighted sum round
    }
    if (code.size() == 10 && std::all_of(code.begin(), code.begin() + 9, isDigit) &&
        (isDigit(code[9]) || code[9] == 'X' || code[9] == 'x')) {
        int sum = 0;
        for (int i = 0; i < 9; ++i)
            sum += (code[i] - '0') * (10 - i);
        const int check = isDigit(code[9]) ? code[9] - '0' : 10;
        return (sum + check) % 11 == 0 ? Fine : Isbn10;
    }
    return Fine;
}

QString systemError() {
    return SystemReason::of(errno);
}

// A new file of its own beside path, hidden, its name ending in six random characters: two
// builds, or a build and a report, never share one. Returns the open descriptor.
int createTemporary(const QString &path, QString &name) {
    const QFileInfo info(path);
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                           info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw KorvelloError(
            Translation::message(Texts::kNotWritten).arg(info.absoluteFilePath(), systemError()));
    name = QFile::decodeName(pattern);
    return fd;
}

// Renames a finished temporary file over path and flushes the folder's entries.
void putInPlace(const QString &temporary, const QString &path) {
    if (std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(path).constData()) != 0)
        throw KorvelloError(Translation::message(Texts::kNotWritten).arg(path, systemError()));
    FileOps::flushToDisk(QFileInfo(path).absolutePath());
}

// The article code database being written: a temporary file of its own next to the real one,
// with neither journal nor per-statement flush (a failed build throws the whole file away),
// made durable once at the end and renamed into place.
class CodeWriter {
public:
    explicit CodeWriter(QString target) : m_target(std::move(target)) {}
    ~CodeWriter() {
        close();
        if (!m_temporary.isEmpty() && !m_done)
            QFile::remove(m_temporary);
    }

    void open() {
        removeLeftovers();
        ::close(createTemporary(m_target, m_temporary));
        // An empty file is an empty database to SQLite.
        if (sqlite3_open_v2(QFile::encodeName(m_temporary).constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail();
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=OFF");
        exec("PRAGMA locking_mode=EXCLUSIVE");
        exec("CREATE TABLE GENCOD(Code Char(13))");
        exec("BEGIN");
        if (sqlite3_prepare_v2(m_db, "INSERT INTO GenCod (Code) VALUES (:Code)", -1, &m_insert,
                               nullptr) != SQLITE_OK)
            fail();
    }

    void insert(QByteArrayView code) {
        // The length is bounded by the callers (kLongestLine), so it fits an int.
        if (sqlite3_bind_text(m_insert, 1, code.data(), int(code.size()), SQLITE_STATIC) !=
                SQLITE_OK ||
            sqlite3_step(m_insert) != SQLITE_DONE)
            fail();
        sqlite3_reset(m_insert);
    }

    // Commits, adds the index when asked, and makes the file durable.
    void finish(bool index) {
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
        exec("COMMIT");
        if (index)
            exec("CREATE INDEX GENCOD_INDEX ON GENCOD (Code)");
        close();
        if (!FileOps::flushToDisk(m_temporary))
            throw KorvelloError(
                Translation::message(Texts::kNotWritten).arg(m_temporary, systemError()));
    }

    void putInPlace() {
        ArticleBuild::putInPlace(m_temporary, m_target);
        m_done = true;
    }

private:
    // Temporary files of builds that were killed. Only the holder of the build lock calls this,
    // so none of them belongs to a running build.
    void removeLeftovers() {
        const QFileInfo info(m_target);
        QDir folder(info.absolutePath());
        const QStringList names =
            folder.entryList({QStringLiteral(".") + info.fileName() + QStringLiteral(".??????")},
                             QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names)
            folder.remove(name);
    }

    void exec(const char *sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    [[noreturn]] void fail() {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                     : QStringLiteral("cannot open %1").arg(m_temporary);
        throw KorvelloError(message);
    }
    void close() {
        if (m_insert)
            sqlite3_finalize(m_insert);
        m_insert = nullptr;
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }

    QString m_target;
    QString m_temporary;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    bool m_done = false;
};

// The report of the suspicious codes, written as they come (however many there are, only two
// buffers are held) into a temporary file beside it and put in place just before the
// database. A thread of its own writes the filled buffers and makes the file durable, so that
// the report's disk work runs beside the build's rather than after it.
class ReportFile {
public:
    ReportFile(const AppContext &context, QString path)
        : m_path(std::move(path)), m_filling(new char[kBuffer]), m_writing(new char[kBuffer]) {
        m_errorText = context.tr(Texts::kReportNotWritten);
        try {
            m_fd = createTemporary(m_path, m_temporary);
        } catch (const KorvelloError &) {
            throw KorvelloError(m_errorText.arg(m_path, systemError()));
        }
        // The reasons' texts, looked up once: the language file is read per lookup.
        for (int i = 0; i < 4; ++i)
            m_reasons[i] = context.tr(kReasonKeys[i]).toUtf8();
        m_writer = std::thread([this] { writeAll(); });
    }
    ~ReportFile() {
        stopWriter();
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_done)
            QFile::remove(m_temporary);
    }

    // "row<TAB>code<TAB>reason<LF>", put together in the buffer.
    void add(qint64 row, QByteArrayView code, Reason reason) {
        char digits[24];
        char *first = digits + sizeof digits;
        *--first = '\t';
        do
            *--first = char('0' + row % 10);
        while ((row /= 10) > 0);
        const QByteArray &text = m_reasons[reason];
        const qsizetype length = digits + sizeof digits - first;
        if (kBuffer - m_filled < length + code.size() + text.size() + 2)
            handOver();
        put(first, length);
        put(code.data(), code.size());
        put("\t", 1);
        put(text.constData(), text.size());
        put("\n", 1);
    }

    // The last lines go to the writer, which then makes the file durable while the caller
    // finishes the database.
    void finishWriting() {
        handOver();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
        m_changed.notify_all();
    }

    // Everything on disk and in place; the build goes on only if this succeeds.
    void putInPlace() {
        stopWriter();
        if (m_error != 0) {
            errno = m_error;
            throw KorvelloError(m_errorText.arg(m_path, systemError()));
        }
        ::close(m_fd);
        m_fd = -1;
        ArticleBuild::putInPlace(m_temporary, m_path);
        m_done = true;
    }

private:
    static constexpr qsizetype kBuffer = 1 << 20;
    // Bytes between two starts of write-back: the disk works while the build goes on, and the
    // flush at the end finds little left to write.
    static constexpr qint64 kWriteBack = 8 << 20;

    void put(const char *data, qsizetype size) {
        while (size > 0) {
            if (m_filled == kBuffer)
                handOver();
            const qsizetype part = std::min(size, kBuffer - m_filled);
            std::memcpy(m_filling.get() + m_filled, data, size_t(part));
            m_filled += part;
            data += part;
            size -= part;
        }
    }

    // Gives the filled buffer to the writer once it is done with the other one.
    void handOver() {
        if (m_filled == 0)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_toWrite == 0; });
        if (m_error != 0) {
            errno = m_error;
            throw KorvelloError(m_errorText.arg(m_path, systemError()));
        }
        std::swap(m_filling, m_writing);
        m_toWrite = m_filled;
        m_filled = 0;
        m_changed.notify_all();
    }

    // The writer thread: writes what it is given, then flushes the file when told to finish.
    void writeAll() {
        qint64 written = 0;
        qint64 writtenBack = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_toWrite > 0 || m_finishing || m_stopping; });
            if (m_toWrite > 0) {
                const char *data = m_writing.get();
                qsizetype left = m_toWrite;
                lock.unlock();
                int error = 0;
                while (left > 0) {
                    const ssize_t n = ::write(m_fd, data, size_t(left));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        error = n < 0 ? errno : ENOSPC;
                        break;
                    }
                    data += n;
                    left -= n;
                    written += n;
                }
                if (written - writtenBack >= kWriteBack) {
                    ::sync_file_range(m_fd, writtenBack, written - writtenBack,
                                      SYNC_FILE_RANGE_WRITE);
                    writtenBack = written;
                }
                lock.lock();
                m_toWrite = 0;
                if (error != 0 && m_error == 0)
                    m_error = error;
                m_changed.notify_all();
                continue;
            }
            if (m_finishing && m_error == 0 && ::fsync(m_fd) != 0)
                m_error = errno;
            return;
        }
    }

    void stopWriter() {
        if (!m_writer.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        m_writer.join();
    }

    QString m_path;
    QString m_temporary;
    QString m_errorText;
    QByteArray m_reasons[4];
    int m_fd = -1;
    bool m_done = false;
    // Filled by the build...
    std::unique_ptr<char[]> m_filling;
    qsizetype m_filled = 0;
    // ...written by the writer; the rest is shared under the mutex.
    std::unique_ptr<char[]> m_writing;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qsizetype m_toWrite = 0;
    bool m_finishing = false;
    bool m_stopping = false;
    int m_error = 0;
    std::thread m_writer;
};

// Where every code goes: the database, the count of suspicious codes and the report.
class CodeSink {
public:
    CodeSink(const AppContext &context, CodeWriter &writer, ReportFile *report, Outcome &outcome)
        : m_writer(writer), m_report(report), m_outcome(outcome),
          m_tooLong(context.tr(Texts::kLineTooLong)) {}

    void insert(QByteArrayView code) {
        const qint64 row = m_outcome.inserted + 1;
        if (code.size() > kLongestLine)
            throw KorvelloError(m_tooLong.arg(row).arg(kLongestLine));
        m_writer.insert(code);
        m_outcome.inserted = row;
        if (const Reason reason = suspicionOf(code); reason != Fine) {
            ++m_outcome.suspicious;
            if (m_report)
                m_report->add(row, code, reason);
        }
    }

private:
    CodeWriter &m_writer;
    ReportFile *m_report;
    Outcome &m_outcome;
    QString m_tooLong;
};

// The lines of a text file, read a chunk at a time: CR LF, LF and lone CR end a line; a final
// line ending adds no line. A file starting with a UTF-16 byte-order mark is decoded from
// UTF-16; any other file is taken line by line as UTF-8 when it is, else as Windows-1252 (the
// codes written on Windows), a UTF-8 byte-order mark skipped. A file holding NUL bytes (no
// text file, or UTF-16 without its mark) is refused, and so is a line longer than
// kLongestLine: nothing beyond a chunk and that bound is ever held.
class TextLines {
public:
    TextLines(const AppContext &context, const QString &path)
        : m_path(path), m_notText(context.tr(Texts::kNotText).arg(path)),
          m_tooLong(context.tr(Texts::kLineTooLong)) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
            readFailed();
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            readFailed();
        }
        m_size = info.st_size;
        m_carry.reserve(kLongestLine);
    }
    ~TextLines() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    qint64 size() const { return m_size; }

    // Calls line(utf8) for every line and done(bytes read so far) after every chunk; returns
    // the number of lines.
    template <typename Line, typename Done> qint64 read(Line &&line, Done &&done) {
        QByteArray chunk(kChunk, Qt::Uninitialized);
        qint64 total = 0;
        std::optional<QStringDecoder> utf16;
        qint64 utf16Bytes = 0;
        bool first = true;
        for (;;) {
            const qsizetype n = readChunk(chunk.data());
            if (n == 0)
                break;
            total += n;
            QByteArrayView bytes(chunk.constData(), n);
            if (first) {
                first = false;
                if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
                    utf16.emplace(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                               : QStringDecoder::Utf16BE);
                    bytes = bytes.sliced(2);
                } else if (bytes.startsWith("\xEF\xBB\xBF")) {
                    bytes = bytes.sliced(3);
                }
            }
            if (utf16) {
                utf16Bytes += bytes.size();
                const QString text = utf16->decode(bytes);
                if (utf16->hasError() || text.contains(QChar(0)))
                    throw KorvelloError(m_notText);
                split(text.toUtf8(), false, line);
            } else {
                if (std::memchr(bytes.data(), 0, size_t(bytes.size())))
                    throw KorvelloError(m_notText);
                split(bytes, true, line);
            }
            done(total);
        }
        // A UTF-16 file cut in the middle of a character.
        if (utf16 && utf16Bytes % 2 != 0)
            throw KorvelloError(m_notText);
        if (!m_carry.isEmpty())
            deliver(m_carry, !utf16, line);
        return m_lines;
    }

private:
    static constexpr qsizetype kChunk = 1 << 18;

    [[noreturn]] void readFailed() {
        throw KorvelloError(Translation::message(Texts::kNotRead).arg(m_path, systemError()));
    }

    // Fills buffer up to a chunk, short only at the end of the file.
    qsizetype readChunk(char *buffer) {
        qsizetype filled = 0;
        while (filled < kChunk) {
            const ssize_t n = ::read(m_fd, buffer + filled, size_t(kChunk - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readFailed();
            if (n == 0)
                break;
            filled += n;
        }
        return filled;
    }

    template <typename Line> void split(QByteArrayView bytes, bool recode, Line &line) {
        const char *data = bytes.data();
        const qsizetype size = bytes.size();
        qsizetype start = 0;
        if (m_lineFeedAfterCr && size > 0 && data[0] == '\n')
            start = 1;
        m_lineFeedAfterCr = false;
        for (qsizetype i = start; i < size; ++i) {
            const char c = data[i];
            if (c != '\n' && c != '\r')
                continue;
            const QByteArrayView piece(data + start, i - start);
            if (m_carry.isEmpty()) {
                deliver(piece, recode, line);
            } else {
                append(piece);
                deliver(m_carry, recode, line);
                m_carry.clear();
            }
            if (c == '\r') {
                if (i + 1 < size) {
                    if (data[i + 1] == '\n')
                        ++i;
                } else {
                    m_lineFeedAfterCr = true; // the LF may open the next chunk
                }
            }
            start = i + 1;
        }
        append(QByteArrayView(data + start, size - start));
    }

    void append(QByteArrayView piece) {
        if (m_carry.size() + piece.size() > kLongestLine)
            throw KorvelloError(m_tooLong.arg(m_lines + 1).arg(kLongestLine));
        m_carry.append(piece);
    }

    template <typename Line> void deliver(QByteArrayView bytes, bool recode, Line &line) {
        if (bytes.size() > kLongestLine)
            throw KorvelloError(m_tooLong.arg(m_lines + 1).arg(kLongestLine));
        ++m_lines;
        if (recode && !isAscii(bytes))
            line(QByteArrayView(Cp1252::decodeUtf8OrCp1252(bytes.toByteArray()).toUtf8()));
        else
            line(bytes);
    }

    static bool isAscii(QByteArrayView bytes) {
        for (const char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        return true;
    }

    QString m_path;
    QString m_notText;
    QString m_tooLong;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_lines = 0;
    QByteArray m_carry; // the start of a line a chunk cut
    bool m_lineFeedAfterCr = false;
};

void buildFromText(const AppContext &context, const Request &request, CodeWriter &writer,
                   CodeSink &sink, Outcome &outcome, const Progress &progress) {
    TextLines text(context, request.textFile);
    writer.open();
    if (progress.start)
        progress.start(text.size());
    LogFile::append(context, context.tr(Texts::kBuildingArticles) + request.textFile);
    outcome.expected = text.read([&](QByteArrayView line) { sink.insert(line); },
                                 [&](qint64 done) {
                                     if (progress.step)
                                         progress.step(done);
                                 });
}

QString storeError(const QSqlQuery &query) {
    return query.lastError().text();
}

void buildFromStore(const AppContext &context, DataModule &data, const Request &request,
                    CodeWriter &writer, CodeSink &sink, Outcome &outcome,
                    const Progress &progress) {
    data.storeParams().set(QStringLiteral("Database"), request.storeDatabase);
    QString error;
    if (!data.openStore(&error))
        throw KorvelloError(error);
    writer.open();
    QSqlQuery query(data.storeDatabase());
    query.setForwardOnly(true);
    // Only a store database has this table.
    if (!query.exec(QStringLiteral("SELECT Count (*) FROM Gestion")))
        throw KorvelloError(storeError(query));
    if (!query.exec(countStatement(request.families)) || !query.next())
        throw KorvelloError(storeError(query));
    outcome.expected = query.value(0).toLongLong();
    query.finish();
    if (!query.exec(codeStatement(request.families)))
        throw KorvelloError(storeError(query));
    if (progress.start)
        progress.start(outcome.expected);
    LogFile::append(context, context.tr(Texts::kBuildingArticles) + QLatin1Char(' ') +
                                 request.shopCode + QStringLiteral(" (") +
                                 familyList(request.families) + QLatin1Char(')'));
    while (query.next()) {
        const QVariant value = query.value(0);
        QByteArray code = value.typeId() == QMetaType::QByteArray
                              ? Cp1252::decodeUtf8OrCp1252(value.toByteArray()).toUtf8()
                              : value.toString().toUtf8();
        // A fixed-width column pads its codes with blanks; a scanned code never has them.
        qsizetype length = code.size();
        while (length > 0 && code.at(length - 1) == ' ')
            --length;
        code.truncate(length);
        sink.insert(code);
        if (progress.step && outcome.inserted % kProgressEvery == 0)
            progress.step(outcome.inserted);
    }
    if (query.lastError().isValid())
        throw KorvelloError(storeError(query));
    query.finish();
}

} // namespace

const QStringList &familyCodes() {
    static const QStringList codes = [] {
        QStringList list;
        for (const Family &family : kFamilies)
            list << QString::fromLatin1(family.code);
        return list;
    }();
    return codes;
}

bool parseFamilies(const QStringList &names, Families &families, QString *unknown) {
    for (const QString &name : names) {
        const QString wanted = name.trimmed().toUpper();
        bool known = false;
        for (const Family &family : kFamilies)
            if (wanted == QLatin1String(family.code) || wanted == QLatin1String(family.caption)) {
                families.*family.flag = true;
                known = true;
            }
        if (!known) {
            if (unknown)
                *unknown = name;
            return false;
        }
    }
    return true;
}

QString familyList(const Families &families) {
    QStringList quoted;
    for (const Family &family : kFamilies)
        if (families.*family.flag)
            quoted << QLatin1Char('\'') + QLatin1String(family.code) + QLatin1Char('\'');
    return quoted.join(QStringLiteral(", "));
}

QString familyFilter(const Families &families) {
    if (families.allProducts)
        return QString();
    return QStringLiteral("WHERE CODE_PRODUIT IN (") + familyList(families) + QLatin1Char(')');
}

QString countStatement(const Families &families) {
    return QStringLiteral("SELECT count (*) FROM ( SELECT a.GCD_FABRICANT FROM PRODUIT a ") +
           familyFilter(families) + QStringLiteral("\r\n") + QLatin1String(kPromotionsAndLinked) +
           QStringLiteral("\r\n)");
}

QString codeStatement(const Families &families) {
    return QStringLiteral("SELECT a.GCD_FABRICANT FROM PRODUIT a ") + familyFilter(families) +
           QStringLiteral("\r\n") + QLatin1String(kPromotionsAndLinked);
}

QString databasePath(const AppContext &context) {
    return context.programFolder() + QStringLiteral("/GenCodBD.s3db");
}

QString suspicion(const QString &code) {
    const QByteArray bytes = code.toUtf8();
    const Reason reason = suspicionOf(bytes);
    return reason == Fine ? QString() : QString(kReasonKeys[reason]);
}

QString lockPath(const AppContext &context) {
    return context.programFolder() + QStringLiteral("/.GenCodBD.lock");
}

Outcome build(const AppContext &context, DataModule &data, const Request &request,
              const Progress &progress) {
    Outcome outcome;
    const bool store = request.source == Request::Source::Store;
    if (store && !request.families.any()) {
        outcome.end = Outcome::End::NoFamily;
        return outcome;
    }
    if (store && request.storeDatabase.isEmpty()) {
        outcome.end = Outcome::End::NoSource;
        return outcome;
    }
    if (!store && request.textFile.isEmpty()) {
        outcome.end = Outcome::End::NoTextFile;
        return outcome;
    }
    const FileLock lock(lockPath(context), FileLock::Mode::Exclusive);
    if (!lock.held() && lock.error().isEmpty()) {
        outcome.end = Outcome::End::Busy;
        return outcome;
    }
    data.closeSqlite();
    try {
        if (!lock.held())
            throw KorvelloError(
                Translation::message(Texts::kNotWritten).arg(lockPath(context), lock.error()));
        // The report first: one that cannot be written stops the build before anything.
        std::optional<ReportFile> report;
        if (!request.reportFile.isEmpty())
            report.emplace(context, request.reportFile);
        CodeWriter writer(databasePath(context));
        CodeSink sink(context, writer, report ? &*report : nullptr, outcome);
        if (store)
            buildFromStore(context, data, request, writer, sink, outcome, progress);
        else
            buildFromText(context, request, writer, sink, outcome, progress);
        if (report)
            report->finishWriting();
        writer.finish(store); // the index for the store's codes
        if (report)
            report->putInPlace();
        writer.putInPlace();
        outcome.end = Outcome::End::Built;
    } catch (const KorvelloError &error) {
        outcome.end = Outcome::End::Failed;
        outcome.error = context.tr(Texts::kBuildFailed).arg(error.message());
    }
    if (progress.end)
        progress.end();
    if (store)
        data.closeStore();
    if (outcome.end == Outcome::End::Built) {
        // The new database is in place: the build has succeeded whatever happens to the log.
        try {
            LogFile::append(context, context.tr(Texts::kArticlesBuilt) + QStringLiteral(" (") +
                                         QString::number(outcome.expected) + QLatin1Char(' ') +
                                         context.tr(Texts::kArticlesCount) + QStringLiteral(")."));
            if (outcome.suspicious > 0)
                LogFile::append(context, Translation::countText(context, Texts::kSuspectCodes,
                                                                outcome.suspicious)
                                             .arg(outcome.suspicious));
        } catch (const KorvelloError &error) {
            outcome.warning = context.tr(Texts::kLogNotWritten).arg(error.message());
        }
    } else
        try {
            LogFile::append(context, outcome.error);
        } catch (const KorvelloError &) {
            // The failure itself is what the user is told; a log that cannot take it adds
            // nothing.
        }
    return outcome;
}

QString finishedMessage(const AppContext &context, const Outcome &outcome) {
    QString text = context.tr(Texts::kArticlesBuilt) + QStringLiteral(" (") +
                   QString::number(outcome.expected) + QLatin1Char(' ') +
                   context.tr(Texts::kArticlesCount) + QStringLiteral("). ") +
                   context.tr(Texts::kReadyToTransfer);
    if (outcome.suspicious > 0)
        text += QStringLiteral("\n\n") +
                Translation::countText(context, Texts::kSuspectCodes, outcome.suspicious)
                    .arg(outcome.suspicious);
    if (!outcome.warning.isEmpty())
        text += QStringLiteral("\n\n") + outcome.warning;
    return text;
}

} // namespace ArticleBuild
