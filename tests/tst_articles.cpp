// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/articles/articlebuild.h"
#include "core/articles/articletransfer.h"
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/platform/cp1252.h"
#include "core/platform/translation.h"
#include "support/adbdouble.h"
#include "support/cli.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/firebirdserver.h"
#include "support/scriptedinteraction.h"
#include "support/servers.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using ArticleBuild::Families;
using ArticleBuild::Outcome;
using ArticleBuild::Request;

namespace {

// Every row of an article code database, in rowid order, and whether its index is there.
struct Codes {
    // Codes in rowid order, which is the order they were inserted; empty when the database could
    // not be opened.
    QStringList rows;
    // True only when sqlite_master holds exactly one object named GENCOD_INDEX.
    bool indexed = false;
};
// Reads every code of the database at path through a read-only SQLite connection named "codes".
// The inner block destroys the QSqlDatabase handle and the query before removeDatabase is called,
// because Qt warns and keeps the connection while a handle to it still exists. When the file
// cannot be opened the result has no rows and indexed false, so the caller's comparisons fail
// rather than this helper.
Codes readCodes(const QString &path) {
    Codes codes;
    {
        // The fixed connection name allows one open reader at a time; removeDatabase at the end
        // frees the name for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "codes");
        db.setDatabaseName(path);
        // Read-only, so a path with no database makes open fail instead of creating an empty file
        // that would later look like a build.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            // Ordering by rowid lets the text-source tests compare the rows with the input lines
            // one for one, blanks and duplicates included.
            q.exec("SELECT Code FROM GENCOD ORDER BY rowid");
            while (q.next())
                codes.rows << q.value(0).toString();
            q.exec("SELECT COUNT(*) FROM sqlite_master WHERE name = 'GENCOD_INDEX'");
            // A failed query leaves next() false, so indexed stays false rather than reading a
            // stale value.
            codes.indexed = q.next() && q.value(0).toInt() == 1;
        }
        // Closed inside the block, before the handle goes out of scope and the connection is
        // removed.
        db.close();
    }
    // Removal happens after the block, once no QSqlDatabase or QSqlQuery still refers to the
    // connection.
    QSqlDatabase::removeDatabase("codes");
    return codes;
}

// n valid EAN-13 codes, one a line, and the same as a list.
QByteArray manyCodes(int n, QStringList *list = nullptr) {
    // Each code is the 12-digit body 978000000000 + i followed by its EAN-13 check digit. For i =
    // 0 the weighted sum is 9*1 + 7*3 + 8*1 = 38, so the digit is (10 - 8) % 10 = 2, giving
    // 9780000000002. Every line is 13 digits plus CRLF, 15 bytes, so n codes make 15*n bytes.
    QByteArray bytes;
    for (int i = 0; i < n; ++i) {
        // The body stays 12 digits for every i the tests use, which the loop below relies on by
        // reading exactly 12 characters.
        const QByteArray body = QByteArray::number(978000000000LL + i);
        int sum = 0;
        for (int k = 0; k < 12; ++k)
            sum += (body[k] - '0') * (k % 2 == 0 ? 1 : 3);
        // The outer % 10 turns a sum already ending in 0 into check digit 0 instead of 10.
        const QByteArray code = body + QByteArray::number((10 - sum % 10) % 10);
        // CRLF endings, so these lines also exercise the two-byte line ending when it is split
        // between reads.
        bytes += code + "\r\n";
        // The list is optional; callers that pass one get the codes in the same order as the
        // bytes.
        if (list)
            *list << QString::fromLatin1(code);
    }
    return bytes;
}

// Encodes each UTF-16 code unit of text as two bytes in the chosen order, with no byte-order mark;
// callers prepend the mark themselves, or leave it out on purpose. For example 'é' (U+00E9)
// becomes E9 00 little-endian and 00 E9 big-endian.
QByteArray utf16(const QString &text, bool littleEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        // Splits the 16-bit unit into its high and low byte; ASCII characters therefore give a
        // zero high byte.
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
        bytes += littleEndian ? QByteArray(1, low) + high : QByteArray(1, high) + low;
    }
    return bytes;
}

// Sets only the member named by the pointer-to-member to true on a default-constructed Families,
// so a test can pick one family by name.
Families only(bool Families::*flag) {
    Families families;
    families.*flag = true;
    return families;
}

// Sets every family that familyCodes lists, plus allProducts; familyFilters shows that this
// combination gives an empty filter, so the store query has no WHERE clause.
Families everything() {
    Families families;
    // A null pointer for the unknown name, since every code here comes from the program's own
    // list.
    ArticleBuild::parseFamilies(ArticleBuild::familyCodes(), families, nullptr);
    families.allProducts = true;
    return families;
}

// The store's products by family, with promotions and linked products.
const QStringList kLivre{"9782070360024", "9782253004226"};
// kLivre.first() is also given an active promotion in initTestCase, so it reaches the database
// even when only VIDEO is chosen.
const QStringList kVideo{"3700000000013"};
const QString kOtherFamily = "1111111111116"; // a family outside the six
const QString kPromotion = "3333333333338";   // active, not ended, of no chosen family
const QString kLinked = "6666666666666";      // linked product in state 10
// A linked product whose fixed-width column pads the code with blanks.
const QString kLinkedShort = "2070360024";

} // namespace

// Holds one Firebird server, started in initTestCase and shared by every test function. Each test
// builds its own Home, so databases, logs and settings never carry over from one test to the next.
class TestArticles : public QObject {
    Q_OBJECT

    FirebirdServer m_firebird;
    QString m_store;     // connection string of the store database
    QString m_notAStore; // a Firebird database without Gestion

    // A fresh program home in a temporary folder, removed with the object. dir is declared before
    // context because members are initialised in declaration order, and context is built from
    // dir.path().
    struct Home {
        QTemporaryDir dir;
        AppContext context{dir.path()};
        DataModule data;
        // French is set so that the log and the notices match the Translation lookups with "FR"
        // that the tests compare against.
        Home() {
            context.setLanguage("FR");
            data.setStoreAccount();
        }
        // Where ArticleBuild writes the article code database for this home; the tests read it
        // back byte for byte.
        QString database() const { return ArticleBuild::databasePath(context); }
        // The log is written in Windows-1252.
        QString log() const { return Cp1252::decode(readFile(context.logPath())); }
    };

    // Builds a database of one code, as a previous build would have; its bytes.
    QByteArray previousDatabase(Home &home, const QByteArray &code = "9782070360024") {
        // Builds from a one-line text file, so later tests can check that a refused or failed
        // build leaves exactly these bytes.
        writeFile(home.dir.filePath("old.txt"), code + "\n");
        const Outcome outcome = fromText(home, home.dir.filePath("old.txt"));
        // qFatal aborts the whole run, because every later "before" comparison would be
        // meaningless without a first database.
        if (outcome.end != Outcome::End::Built)
            qFatal("the previous database could not be built: %s", qPrintable(outcome.error));
        return readFile(home.database());
    }

    // The temporary files of builds left in the program folder.
    static QStringList temporaries(const Home &home) {
        // Hidden is needed because the names begin with a dot; textSource plants such a file to
        // check that the next build clears it. An empty list means no build left a temporary
        // behind.
        return QDir(home.dir.path())
            .entryList({".GenCodBD.s3db.*"}, QDir::Files | QDir::Hidden | QDir::System);
    }

    // Builds from the shared store with shop code LIB01, the code storeSource then expects in the
    // log's start line.
    Outcome fromStore(Home &home, const Families &families) {
        Request request;
        request.storeDatabase = m_store;
        request.shopCode = "LIB01";
        request.families = families;
        return ArticleBuild::build(home.context, home.data, request);
    }
    // Report path and progress are optional; aLogFailingAfterThePutInPlaceIsAWarning passes a
    // progress whose step callback runs while the codes are read.
    Outcome fromText(Home &home, const QString &file, const QString &report = {},
                     const ArticleBuild::Progress &progress = {}) {
        Request request;
        request.source = Request::Source::TextFile;
        request.textFile = file;
        request.reportFile = report;
        return ArticleBuild::build(home.context, home.data, request, progress);
    }
    // The article code database built (its bytes returned) and three ready handhelds R1 to
    // R3, plugged out of order, to copy it onto; conf goes into the settings with the tools.
    QByteArray builtForThreeHandhelds(Home &home, AdbDouble &adb, const QByteArray &conf = {}) {
        // conf is placed between the section header and the ADB line, so it must end in a newline,
        // as "LNG=FR\n" does.
        writeFile(home.context.configPath(),
                  "[CONF]\n" + conf + "ADB=" + adb.prefix().toUtf8() + "\n");
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\n");
        // The outcome is not checked here; the database bytes returned are what the copies are
        // compared with.
        fromText(home, home.dir.filePath("codes.txt"));
        // Plugged out of serial order so the tests can show that copying follows the serials, R1
        // to R3, not the order of plugging.
        for (const QString serial : {"R3", "R1", "R2"})
            adb.plug(serial, "device", "TC21");
        return readFile(home.database());
    }

private slots:
    // Starts the Firebird server and creates two databases on it: a store with every case the
    // build queries must sort out, and a bare one. Both databases grant the same role.
    void initTestCase() {
        // The language file from the build folder and French messages, so Translation::lookup
        // gives the texts the program prints.
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        Translation::setMessageLanguage("FR");
        QString error;
        QVERIFY2(m_firebird.start(&error), qPrintable(error));
        // Both databases grant through the same role, so the bare one fails for lacking Gestion,
        // not for lacking rights.
        const QString grants = "CREATE ROLE RQRAPP;\n"
                               "GRANT RQRAPP TO QUOREL;\n";
        QString sql =
            "CREATE TABLE Gestion (ID INTEGER);\n"
            "CREATE TABLE PRODUIT (GCD_FABRICANT VARCHAR(20), CODE_PRODUIT VARCHAR(5));\n"
            "CREATE TABLE appromo (gcd_fabricant_app VARCHAR(20), active_app INTEGER, "
            "date_to_app DATE);\n"
            "CREATE TABLE produitslies (gcd_produit CHAR(13), etat INTEGER);\n" +
            grants +
            "GRANT SELECT ON Gestion TO ROLE RQRAPP;\nGRANT SELECT ON PRODUIT TO ROLE RQRAPP;\n"
            "GRANT SELECT ON appromo TO ROLE RQRAPP;\n"
            "GRANT SELECT ON produitslies TO ROLE RQRAPP;\n"
            "INSERT INTO Gestion VALUES (1);\n";
        // Two LIVRE products and one VIDEO product feed the per-family cases.
        for (const QString &code : kLivre)
            sql += "INSERT INTO PRODUIT VALUES ('" + code + "', 'LIVRE');\n";
        for (const QString &code : kVideo)
            sql += "INSERT INTO PRODUIT VALUES ('" + code + "', 'VIDEO');\n";
        // One AUTRE product appears only when all products are chosen. Promotions count only when
        // active is 1 and date_to_app is after 'now': 4444444444444 is inactive and 5555555555550
        // ended in 2001, so both stay out. Linked products count only in state 10, so
        // 7777777777772 (state 5) stays out, and kLinkedShort, in a CHAR(13) column, is stored
        // padded with three blanks.
        sql += "INSERT INTO PRODUIT VALUES ('" + kOtherFamily +
               "', 'AUTRE');\n"
               "INSERT INTO appromo VALUES ('" +
               kPromotion +
               "', 1, '2099-12-31');\n"
               "INSERT INTO appromo VALUES ('" +
               kLivre.first() +
               "', 1, '2099-12-31');\n"
               "INSERT INTO appromo VALUES ('4444444444444', 0, '2099-12-31');\n"
               "INSERT INTO appromo VALUES ('5555555555550', 1, '2001-01-01');\n"
               "INSERT INTO produitslies VALUES ('" +
               kLinked +
               "', 10);\n"
               "INSERT INTO produitslies VALUES ('" +
               kLinkedShort +
               "', 10);\n"
               "INSERT INTO produitslies VALUES ('7777777777772', 5);\n";
        // The store lives in the server's own folder and is reached through its connection string.
        const QString store = m_firebird.filePath("store.fdb");
        QVERIFY2(m_firebird.createDatabase(store, sql, &error), qPrintable(error));
        m_store = m_firebird.connectionString(store);
        // A database with a PRODUIT table but no Gestion, used as "not a store database" in
        // aFailedBuildKeepsThePreviousDatabase.
        const QString bare = m_firebird.filePath("bare.fdb");
        QVERIFY2(
            m_firebird.createDatabase(bare, "CREATE TABLE PRODUIT (X INTEGER);\n" + grants, &error),
            qPrintable(error));
        m_notAStore = m_firebird.connectionString(bare);
    }

    // Checks the SQL text that the family choice produces. The IN list follows a fixed order,
    // MEDIA to LIVRE, whatever order the flags were set in, as two.video and two.livre giving
    // 'VIDEO', 'LIVRE' shows.
    void familyFilters() {
        Families all;
        ArticleBuild::parseFamilies(ArticleBuild::familyCodes(), all, nullptr);
        QCOMPARE(ArticleBuild::familyFilter(all),
                 QString("WHERE CODE_PRODUIT IN ('MEDIA', 'PAPET', 'VIDEO', 'DISQU', 'DIVER', "
                         "'LIVRE')"));
        // section keeps only the first CRLF-separated line of the statement, the product query
        // itself.
        QCOMPARE(ArticleBuild::codeStatement(only(&Families::livre)).section("\r\n", 0, 0),
                 QString("SELECT a.GCD_FABRICANT FROM PRODUIT a WHERE CODE_PRODUIT IN ('LIVRE')"));
        Families two;
        two.video = two.livre = true;
        QCOMPARE(ArticleBuild::familyList(two), QString("'VIDEO', 'LIVRE'"));
        // With allProducts set no filter is emitted; the count statement below then unions the
        // promotions and the linked products, and the union counts a shared code once.
        QCOMPARE(ArticleBuild::familyFilter(everything()), QString());
        QCOMPARE(ArticleBuild::countStatement(everything()),
                 QString("SELECT count (*) FROM ( SELECT a.GCD_FABRICANT FROM PRODUIT a \r\n"
                         "union\r\n"
                         "Select ap.gcd_fabricant_app from appromo ap where ap.active_app = 1 "
                         "and ap.date_to_app > 'now'\r\n"
                         "Union\r\n"
                         "Select  pl.gcd_produit from produitslies pl where pl.etat = 10\r\n)"));

        Families parsed;
        QString unknown;
        // Names are matched without regard to case, and "MULTIMEDIA" sets media; the same parsed
        // object is reused for the failing call below.
        QVERIFY(ArticleBuild::parseFamilies({"livre", "MULTIMEDIA", "disqu"}, parsed, &unknown));
        QVERIFY(parsed.livre && parsed.media && parsed.disque && !parsed.video);
        // One unknown name makes the call return false and write that name into unknown.
        QVERIFY(!ArticleBuild::parseFamilies({"LIVRE", "BD"}, parsed, &unknown));
        QCOMPARE(unknown, QString("BD"));
    }

    // Expected rows per family choice. LIVRE gives 2 products + promotion + 2 linked = 5. VIDEO
    // gives 1 product + kLivre.first() through its promotion + promotion + 2 linked = 5. All
    // products gives 2 + 1 + 1 (AUTRE) + promotion + 2 linked = 7, with kLivre.first() still once.
    void storeSource_data() {
        QTest::addColumn<Families>("families");
        QTest::addColumn<QStringList>("codes");
        // The promotion and the linked product come whatever the families; a code both a
        // product and in a promotion comes once.
        // The padded code arrives without its blanks.
        QTest::newRow("LIVRE") << only(&Families::livre)
                               << (QStringList(kLivre) << kPromotion << kLinked << kLinkedShort);
        QTest::newRow("VIDEO") << only(&Families::video)
                               << (QStringList(kVideo)
                                   << kLivre.first() << kPromotion << kLinked << kLinkedShort);
        QTest::newRow("all products")
            << everything()
            << (QStringList(kLivre)
                << kVideo << kOtherFamily << kPromotion << kLinked << kLinkedShort);
    }
    // Builds from the store with the row's families and checks the rows, the count, the index, the
    // closed store connection, the three log lines and the closing message.
    void storeSource() {
        QFETCH(Families, families);
        QFETCH(QStringList, codes);
        Home home;
        const Outcome outcome = fromStore(home, families);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.end, Outcome::End::Built);
        QCOMPARE(outcome.expected, codes.size()); // N from the count query
        const Codes built = readCodes(home.database());
        QStringList rows = built.rows;
        // Both sides are sorted because a union query gives no defined row order.
        rows.sort();
        codes.sort();
        QCOMPARE(rows, codes);
        // A store build creates the index; a text build does not, as textSource checks.
        QVERIFY(built.indexed);
        // The build must release the store connection it opened.
        QVERIFY(!home.data.storeDatabase().isOpen());
        // The log: its first line, the start with shop and families, the end with N.
        const QStringList log = home.log().split("\r\n", Qt::SkipEmptyParts);
        // The whole log is printed on failure to show which line is missing or extra.
        QVERIFY2(log.size() == 3, qPrintable(log.join('\n')));
        QVERIFY(log[0].endsWith("] " + Translation::lookup("FChargeDB_CreaLog", "FR")));
        QVERIFY(log[1].endsWith("] " + Translation::lookup("FChargeDB_CreaDB", "FR") + " LIB01 (" +
                                ArticleBuild::familyList(families) + ")"));
        QVERIFY(log[2].endsWith(QString("] %1 (%2 %3).")
                                    .arg(Translation::lookup("FChargeDB_FinDB", "FR"))
                                    .arg(codes.size())
                                    .arg(Translation::lookup("FChargeDB_FinDB2", "FR"))));
        // The message repeats the log's end line and adds a third text, separated by a blank.
        QCOMPARE(ArticleBuild::finishedMessage(home.context, outcome),
                 QString("%1 (%2 %3). %4")
                     .arg(Translation::lookup("FChargeDB_FinDB", "FR"))
                     .arg(codes.size())
                     .arg(Translation::lookup("FChargeDB_FinDB2", "FR"),
                          Translation::lookup("FChargeDB_FinDB3", "FR")));
    }

    void textSource() {
        Home home;
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\r\n\r\n 123\r\n");
        // What a build killed half-way left goes with the next build.
        writeFile(home.dir.filePath(".GenCodBD.s3db.Xy12Zq"), "SQLite format 3");
        const Outcome outcome =
            fromText(home, home.dir.filePath("codes.txt"), home.dir.filePath("report.txt"));
        QCOMPARE(outcome.end, Outcome::End::Built);
        QCOMPARE(outcome.expected, 3);
        const Codes built = readCodes(home.database());
        // No trimming and no skipping of empty lines for a text source.
        QCOMPARE(built.rows, (QStringList{"9782070360024", "", " 123"})); // unchanged
        QVERIFY(!built.indexed);
        QCOMPARE(outcome.suspicious, 1);
        // The report line is line number, tab, code, tab, reason, with the empty code leaving two
        // tabs side by side.
        QCOMPARE(readFile(home.dir.filePath("report.txt")),
                 "2\t\t" + Translation::lookup("Art_CodeVide", "FR").toUtf8() + "\n");
        QCOMPARE(temporaries(home), QStringList());
        // The start line names the source file straight after the CreaDB text.
        QVERIFY(home.log().contains(Translation::lookup("FChargeDB_CreaDB", "FR") +
                                    home.dir.filePath("codes.txt")));
        // Line endings of every kind; Windows-1252 text arrives as the same characters.
        writeFile(home.dir.filePath("mixed.txt"), "A\nB\rC\r\nD\xe9");
        fromText(home, home.dir.filePath("mixed.txt"));
        QCOMPARE(readCodes(home.database()).rows, (QStringList{"A", "B", "C", "D\u00e9"}));
    }

    // An empty reason means the code passes. The rows follow the standard check digits:
    // 978207036002 gives a weighted sum of 86, so check digit 4 and not 5. ISBN 2070360024 weighs
    // to 132 = 12*11, and 080442957X, with X standing for 10, weighs to 209 = 19*11, while ending
    // 2070360025 breaks the sum.
    void suspiciousCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("EAN-13 right") << "9782070360024"
                                      << "";
        QTest::newRow("EAN-13 wrong") << "9782070360025"
                                      << "Art_Ean13";
        QTest::newRow("EAN-13 padded") << "9782070360024 "
                                       << "";
        QTest::newRow("ISBN-10 right") << "2070360024"
                                       << "";
        QTest::newRow("ISBN-10 X right") << "080442957X"
                                         << "";
        QTest::newRow("ISBN-10 wrong") << "2070360025"
                                       << "Art_Isbn10";
        QTest::newRow("empty") << ""
                               << "Art_CodeVide";
        QTest::newRow("blank") << "   "
                               << "Art_CodeVide";
        // Fourteen digits are flagged as too long whatever their check digit.
        QTest::newRow("14 characters") << "97820703600241"
                                       << "Art_CodeLong";
        QTest::newRow("in-house code") << "ABC-12"
                                       << "";
        // A valid 12-digit UPC code is expected to pass, not to be read as a short EAN-13.
        QTest::newRow("UPC-12") << "036000291452"
                                << "";
    }
    void suspiciousCodes() {
        QFETCH(QString, code);
        QFETCH(QString, reason);
        QCOMPARE(ArticleBuild::suspicion(code), reason);
    }

    void suspiciousCodesAreReported() {
        Home home;
        writeFile(home.dir.filePath("codes.txt"),
                  "9782070360024\n9782070360025\n\n12345678901234\n");
        const Outcome outcome =
            fromText(home, home.dir.filePath("codes.txt"), home.dir.filePath("report.txt"));
        QCOMPARE(outcome.end, Outcome::End::Built);
        QCOMPARE(readCodes(home.database()).rows.size(), 4); // inserted all the same
        QCOMPARE(outcome.suspicious, 3);
        // Report lines carry line numbers counted from 1, in file order.
        QCOMPARE(QString::fromUtf8(readFile(home.dir.filePath("report.txt"))),
                 QString("2\t9782070360025\t%1\n3\t\t%2\n4\t12345678901234\t%3\n")
                     .arg(Translation::lookup("Art_Ean13", "FR"),
                          Translation::lookup("Art_CodeVide", "FR"),
                          Translation::lookup("Art_CodeLong", "FR")));
        QVERIFY(ArticleBuild::finishedMessage(home.context, outcome)
                    .endsWith(Translation::lookup("Art_Suspects", "FR").arg(3)));
        QVERIFY(home.log().contains(Translation::lookup("Art_Suspects", "FR").arg(3)));
    }

    // Text files in the encodings a shop's tools write, and lines cut by the reading in chunks.
    void textEncodings_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        const QString text = "9782070360024\r\n2070360024\r\nD\u00e9\r\n";
        const QStringList rows{"9782070360024", "2070360024", "D\u00e9"};
        // 0xFF 0xFE is the UTF-16 little-endian mark and 0xFE 0xFF the big-endian one.
        QTest::newRow("UTF-16 LE with its mark") << "\xFF\xFE" + utf16(text, true) << rows;
        QTest::newRow("UTF-16 BE with its mark") << "\xFE\xFF" + utf16(text, false) << rows;
        QTest::newRow("UTF-8 with its mark") << "\xEF\xBB\xBF" + text.toUtf8() << rows;
        QTest::newRow("a line of 1000 bytes")
            << "1\n" + QByteArray(1000, '7') << QStringList{"1", QString(1000, '7')};
        // After "abc\r\n" the CR of the 17476th code ends the first chunk of 256 KiB and its
        // LF opens the next; a later chunk ends in the middle of a code.
        QStringList many{"abc"};
        // 5 + 40000 * 15 = 600005 bytes. The second 256 KiB chunk ends at byte 524288, which falls
        // 3 digits into code 34953, since 5 + 34952 * 15 = 524285.
        const QByteArray codes = "abc\r\n" + manyCodes(40000, &many);
        QTest::newRow("lines across chunks") << codes << many;
    }
    // Checks the error, the count and the rows in order, so a split line would show as two rows.
    void textEncodings() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        Home home;
        writeFile(home.dir.filePath("codes.txt"), content);
        const Outcome outcome = fromText(home, home.dir.filePath("codes.txt"));
        QCOMPARE(outcome.error, QString());
        // expected counts lines read, so a line split at a chunk boundary would also change it.
        QCOMPARE(outcome.expected, rows.size());
        QCOMPARE(readCodes(home.database()).rows, rows);
    }

    // What is no list of codes is refused, and the previous database stays.
    void unusableTextFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("longLine"); // 0: refused as no text
        // A NUL byte in the middle of otherwise plain codes is enough to refuse the whole file.
        QTest::newRow("NUL bytes") << QByteArray("9782070360024\n97820") + '\0' + "70360024\n" << 0;
        QByteArray random(100 * 1024, Qt::Uninitialized);
        // A fixed seed, so the same 100 KiB are tested on every run.
        QRandomGenerator generator(22);
        for (char &c : random)
            c = char(generator.bounded(256));
        QTest::newRow("random bytes") << random << 0;
        // Without its mark, UTF-16 ASCII text is full of zero bytes and is refused like binary.
        QTest::newRow("UTF-16 without its mark") << utf16("9782070360024\r\n", true) << 0;
        // Mark plus four bytes plus one: an odd byte count leaves half a character at the end.
        QTest::newRow("UTF-16 cut in a character") << "\xFF\xFE" + utf16("97", true) + "9" << 0;
        QTest::newRow("a huge line") << QByteArray(3 * 1024 * 1024, 'A') << 1;
        QTest::newRow("a long line among codes")
            << "9782070360024\n" + QByteArray(1001, '7') + "\n9782070360024\n"
            << 2;
    }
    // Every refusal ends as Failed, with the Art_Echec text wrapping the reason. The previous
    // database is kept byte for byte and no temporary is left.
    void unusableTextFiles() {
        QFETCH(QByteArray, content);
        QFETCH(int, longLine);
        Home home;
        const QByteArray before = previousDatabase(home);
        const QString path = home.dir.filePath("codes.txt");
        writeFile(path, content);
        const Outcome outcome = fromText(home, path);
        QCOMPARE(outcome.end, Outcome::End::Failed);
        const QString reason =
            longLine ? Translation::lookup("Art_LigneLongue", "FR").arg(longLine).arg(1000)
                     : Translation::lookup("Art_PasTexte", "FR").arg(path);
        QCOMPARE(outcome.error, Translation::lookup("Art_Echec", "FR").arg(reason));
        QCOMPARE(readFile(home.database()), before);
        QCOMPARE(temporaries(home), QStringList());
    }

    // The report is made before the build: one that cannot be written changes nothing.
    void anUnwritableReportStopsTheBuildFirst() {
        Home home;
        const QByteArray before = previousDatabase(home);
        // A snapshot of the log, so only what this build appends is searched below.
        const QString log = home.log();
        writeFile(home.dir.filePath("codes.txt"), "2070360024\n2070360025\n");
        const QString report = home.dir.filePath("no such folder/report.txt");
        const Outcome outcome = fromText(home, home.dir.filePath("codes.txt"), report);
        QCOMPARE(outcome.end, Outcome::End::Failed);
        // section keeps the message up to %2, and arg fills its %1 with the report path.
        QVERIFY2(outcome.error.contains(
                     Translation::lookup("Art_RapportKo", "FR").section("%2", 0, 0).arg(report)),
                 qPrintable(outcome.error));
        QCOMPARE(readFile(home.database()), before);
        QVERIFY(!QFile::exists(report));
        // Only the failure is logged: no build was started.
        QVERIFY(
            !home.log().mid(log.size()).contains(Translation::lookup("FChargeDB_CreaDB", "FR")));
    }

    // Once the new database is in place the build has succeeded: a log that cannot take its
    // end is a warning.
    void aLogFailingAfterThePutInPlaceIsAWarning() {
        Home home;
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\n2070360024\n");
        ArticleBuild::Progress progress;
        // The start is logged before the codes are read; then the log becomes a folder.
        progress.step = [&](qint64) {
            QFile::remove(home.context.logPath());
            QDir().mkdir(home.context.logPath());
        };
        const Outcome outcome = fromText(home, home.dir.filePath("codes.txt"), {}, progress);
        QCOMPARE(outcome.end, Outcome::End::Built);
        QCOMPARE(readCodes(home.database()).rows, (QStringList{"9782070360024", "2070360024"}));
        // Only the text before %1 is compared, since the rest depends on the system's error.
        QVERIFY2(outcome.warning.startsWith(
                     Translation::lookup("Art_JournalKo", "FR").section("%1", 0, 0)),
                 qPrintable(outcome.warning));
        QVERIFY(ArticleBuild::finishedMessage(home.context, outcome).endsWith(outcome.warning));
    }

    // Two builds, or a build and a copy onto the handheld, at once: one goes on, the other is
    // told and changes nothing; what each says is what is in place.
    void buildsAndCopiesAtOnce() {
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        adb.connectOne();
        // The settings point the CLI processes at the same home and at the adb double's tools.
        writeFile(home.context.configPath(), "[CONF]\nLNG=FR\nADB=" + adb.prefix().toUtf8() + "\n");
        // A code different from second.txt's, so a second build that went through would change
        // these bytes.
        const QByteArray before = previousDatabase(home, "1111111111116");

        // The first build reads its codes from a pipe, and waits half-way.
        const QString pipe = home.dir.filePath("codes.fifo");
        QVERIFY(FifoWriter::make(pipe));
        QProcess first;
        first.start(KORVELLO_BIN_DIR "/korvello-cli",
                    {"--home", home.dir.path(), "build-articles", "--text", pipe});
        FifoWriter codes;
        QVERIFY(codes.open(pipe)); // the first build is under way
        QStringList expected;
        // 50000 codes are 750000 bytes; only the first 375000 are written before the other runs
        // are tried.
        const QByteArray content = manyCodes(50000, &expected);
        QVERIFY(codes.write(content.left(content.size() / 2)));

        writeFile(home.dir.filePath("second.txt"), "9782070360024\n");
        const CliRun second = runCli({"--home", home.dir.path(), "build-articles", "--text",
                                      home.dir.filePath("second.txt")});
        // Exit code 1 marks a refusal, as opposed to 2 for wrong arguments in commandLineBuild.
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.contains(cliText("Art_Occupe", {}, "FR")), qPrintable(second.err));
        const CliRun copy = runCli({"--home", home.dir.path(), "transfer"});
        QCOMPARE(copy.exitCode, 1);
        // A refusal: on standard error, after the program's name.
        QVERIFY2(copy.err.startsWith("korvello-cli: " + cliText("Art_Occupe", {}, "FR")),
                 qPrintable(copy.err));
        // Not one push reached adb while the build was running.
        for (const QStringList &call : adb.calls())
            QVERIFY(!call.contains("push"));
        QCOMPARE(readFile(home.database()), before);

        QVERIFY(codes.write(content.mid(content.size() / 2)));
        // Closing the writer gives the reader end of file, so the first build can finish.
        codes.close();
        // Up to two minutes for 50000 codes read from the pipe.
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QString::fromUtf8(first.readAllStandardOutput())
                    .contains(cliText("Cli_Codes", {"50000"}, "FR")));
        QCOMPARE(readCodes(home.database()).rows, expected);
        QCOMPARE(temporaries(home), QStringList());

        // A build while a copy is under way is refused; the copy takes the whole database.
        const QByteArray built = readFile(home.database());
        // The returned path is a pipe the next push waits on until a line is written to it.
        const QString hold = adb.holdNextPush();
        QProcess transfer;
        transfer.start(KORVELLO_BIN_DIR "/korvello-cli", {"--home", home.dir.path(), "transfer"});
        FifoWriter release;
        QVERIFY(release.open(hold)); // the copy has begun
        // In-process and out-of-process builds share the same lock, so this one is Busy.
        QCOMPARE(fromText(home, home.dir.filePath("second.txt")).end, Outcome::End::Busy);
        QCOMPARE(readFile(home.database()), built);
        QVERIFY(release.write("\n"));
        release.close();
        QVERIFY(transfer.waitForFinished(120000));
        QCOMPARE(transfer.exitCode(), 0);
        // The copy holds the database as it was when the copy began.
        QCOMPARE(adb.file(Bridge::kArticleDatabase), built);
        // Once the copy has ended, the build goes.
        QCOMPARE(fromText(home, home.dir.filePath("second.txt")).end, Outcome::End::Built);
    }

    // Whatever stops a build, the database the handheld would get is the previous one.
    void aFailedBuildKeepsThePreviousDatabase_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("end");
        QTest::newRow("text file missing") << 1 << "missing.txt" << int(Outcome::End::Failed);
        // A port found free, so nothing answers and the connection fails.
        QTest::newRow("store unreachable")
            << 0 << QString("127.0.0.1/%1:/nowhere.fdb").arg(freePort())
            << int(Outcome::End::Failed);
        QTest::newRow("not a store database") << 0 << "bare" << int(Outcome::End::Failed);
        // An empty store with no text file is not a failure but NoSource.
        QTest::newRow("no store database") << 0 << "" << int(Outcome::End::NoSource);
    }
    // Whatever the source and the way it stops, the database and folder are as before, and a
    // Failed end is logged with its Art_Echec error.
    void aFailedBuildKeepsThePreviousDatabase() {
        QFETCH(int, source);
        QFETCH(QString, where);
        QFETCH(int, end);
        Home home;
        const QByteArray before = previousDatabase(home);
        Request request;
        request.families = everything();
        if (source == 1) {
            request.source = Request::Source::TextFile;
            request.textFile = home.dir.filePath(where);
        } else {
            // "bare" is replaced by the connection string made in initTestCase.
            request.storeDatabase = where == "bare" ? m_notAStore : where;
        }
        const Outcome outcome = ArticleBuild::build(home.context, home.data, request);
        QCOMPARE(int(outcome.end), end);
        QCOMPARE(readFile(home.database()), before);
        QCOMPARE(temporaries(home), QStringList());
        // Only a Failed end carries an Art_Echec error; NoSource has nothing to log.
        if (outcome.end == Outcome::End::Failed) {
            QVERIFY(outcome.error.startsWith(
                Translation::lookup("Art_Echec", "FR").section("%1", 0, 0)));
            QVERIFY(home.log().contains(outcome.error));
        }
    }

    // A store request with no family chosen ends before any file is made: neither a database nor a
    // log exists afterwards.
    void noFamilyTouchesNothing() {
        Home home;
        Request request;
        request.storeDatabase = m_store;
        QCOMPARE(ArticleBuild::build(home.context, home.data, request).end, Outcome::End::NoFamily);
        QVERIFY(!QFile::exists(home.database()));
        QVERIFY(!QFile::exists(home.context.logPath()));
    }

    // ---- the copy onto the handheld ----

    void transfer() {
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        writeFile(home.context.configPath(), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n");
        ScriptedInteraction ui;
        // Disconnected: one message, nothing run, nothing logged.
        home.context.handheldState = HandheldState::Disconnected;
        QCOMPARE(ArticleTransfer::run(home.context, ui), ArticleTransfer::End::NoHandheld);
        // Undetermined lets the run go on, so the missing database is what stops it.
        home.context.handheldState = HandheldState::Undetermined; // counts as connected
        QCOMPARE(ArticleTransfer::run(home.context, ui), ArticleTransfer::End::NoDatabase);
        QCOMPARE(ui.notices, (QStringList{Translation::lookup("AppDeConnecte", "FR"),
                                          Translation::lookup("FTransfer_DbInexist", "FR")}));
        // Neither refusal runs adb or starts the log.
        QVERIFY(adb.calls().isEmpty());
        QVERIFY(!QFile::exists(home.context.logPath()));

        adb.connectOne();
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\n");
        fromText(home, home.dir.filePath("codes.txt"));
        ui.notices.clear();
        // The listing is filled first and the calls cleared, so only the push itself is compared
        // below.
        Bridge::listHandhelds(adb.prefix(), &home.context.handheldListing);
        adb.clearCalls();
        int copying = 0;
        // The callback is called once per copy started.
        QCOMPARE(ArticleTransfer::run(home.context, ui, [&] { ++copying; }),
                 ArticleTransfer::End::Pushed);
        QCOMPARE(copying, 1);
        // One handheld: the one command it always was, naming none.
        QCOMPARE(adb.calls(),
                 QList<QStringList>{
                     Bridge::pushArticleDatabase(adb.prefix(), home.dir.path()).arguments});
        QCOMPARE(adb.file(Bridge::kArticleDatabase), readFile(home.database()));
        QCOMPARE(ui.notices, QStringList{Translation::lookup("FTransfer_FinDB", "FR") + "\r\n" +
                                         Translation::lookup("FTransfer_FinDB2", "FR")});
        QVERIFY(home.log().contains(Translation::lookup("FTransfer_DebCopie", "FR")));
        // A successful copy ends its log with the FinDB text.
        QVERIFY(home.log().endsWith(Translation::lookup("FTransfer_FinDB", "FR") + "\r\n"));

        // A refused copy is told as such, in the tool's words, and logged.
        adb.failNext("push");
        ui.notices.clear();
        QCOMPARE(ArticleTransfer::run(home.context, ui), ArticleTransfer::End::Failed);
        QCOMPARE(ui.notices.size(), 1);
        QVERIFY(ui.notices.first().startsWith(
            Translation::lookup("Transfer_Echec", "FR").section("%1", 0, 0)));
        // Longer than the template, so adb's own words were added to it.
        QVERIFY(ui.notices.first().size() >
                Translation::lookup("Transfer_Echec", "FR").size()); // the tool's words
        QVERIFY(home.log().endsWith(ui.notices.first() + "\r\n"));
    }

    // Several handhelds: each ready one gets the database in turn, named by its serial; one
    // refusing stops none of the others and is named, in the notice and in the log; one not
    // authorised is named as not reached.
    void transferToSeveralHandhelds() {
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        const QByteArray database = builtForThreeHandhelds(home, adb);
        adb.plug("R4", "unauthorized");
        // Connected with a fresh listing, so runOn works from the handhelds seen now.
        home.context.handheldState = HandheldState::Connected;
        Bridge::listHandhelds(adb.prefix(), &home.context.handheldListing);
        adb.failNext("push", "R2");
        ScriptedInteraction ui;
        QStringList copying;
        const ArticleTransfer::Outcome outcome = ArticleTransfer::runOn(
            home.context, ui, QString(),
            [&](const Bridge::Handheld &handheld) { copying << handheld.serial; });
        // One refusal makes the whole run Failed, though R1 and R3 got their copy.
        QCOMPARE(outcome.end, ArticleTransfer::End::Failed);
        QCOMPARE(copying, (QStringList{"R1", "R2", "R3"}));
        QCOMPARE(adb.file("R1", Bridge::kArticleDatabase), database);
        QCOMPARE(adb.file("R2", Bridge::kArticleDatabase), QByteArray());
        QCOMPARE(adb.file("R3", Bridge::kArticleDatabase), database);
        QVERIFY(adb.file("R4", Bridge::kArticleDatabase).isEmpty());
        // One command each, so no handheld was retried.
        for (const QString serial : {"R1", "R2", "R3"})
            QCOMPARE(adb.callsTo(serial).size(), 1);
        QVERIFY(adb.callsTo("R4").isEmpty());
        const auto text = [](const char *key) { return Translation::lookup(key, "FR"); };
        QCOMPARE(ui.notices.size(), 1);
        const QStringList lines = ui.notices.first().split("\r\n");
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], text("Transfer_EchecCertains"));
        QCOMPARE(lines[1], text("Transfer_PortableOk").arg("R1 (TC21)"));
        // Compared as a prefix because the double's error text follows.
        QVERIFY2(lines[2].startsWith(text("Transfer_PortableKo").arg("R2 (TC21)", "adb: error")),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], text("Transfer_PortableOk").arg("R3 (TC21)"));
        QCOMPARE(lines[4],
                 text("Transfer_PortableNonAtteint").arg("R4", text("Portable_NonAutorise")));
        // The log: a line a handheld, each naming it; no line says the whole copy ended well.
        const QString log = home.log();
        for (const QString &line : lines.mid(1, 3))
            QVERIFY2(log.contains(line), qPrintable(log));
        // A partial failure never logs the FinDB text.
        QVERIFY(!log.contains(text("FTransfer_FinDB")));

        // Each again, all going well: the end is told with every handheld's result.
        adb.unplug("R4");
        Bridge::listHandhelds(adb.prefix(), &home.context.handheldListing);
        ui.notices.clear();
        // With R4 gone and R2 accepting, the run is Pushed and the notice lists each result
        // between FinDB and Debrancher.
        QCOMPARE(ArticleTransfer::run(home.context, ui), ArticleTransfer::End::Pushed);
        QCOMPARE(adb.file("R2", Bridge::kArticleDatabase), database);
        QCOMPARE(ui.notices, QStringList{QStringList({text("FTransfer_FinDB"),
                                                      text("Transfer_PortableOk").arg("R1 (TC21)"),
                                                      text("Transfer_PortableOk").arg("R2 (TC21)"),
                                                      text("Transfer_PortableOk").arg("R3 (TC21)"),
                                                      text("FTransfer_Debrancher")})
                                             .join("\r\n")});
        QVERIFY(home.log().endsWith(text("FTransfer_FinDB") + "\r\n"));
    }

    // One handheld asked for: it alone gets the database; one not there, or not ready, is told
    // and nothing is run but the listing.
    void transferToTheHandheldChosen_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("notice");
        const auto text = [](const char *key) { return Translation::lookup(key, "FR"); };
        QTest::newRow("ready") << "R2" << int(ArticleTransfer::End::Pushed)
                               << text("FTransfer_FinDB") + "\r\n" +
                                      text("Transfer_PortableOk").arg("R2 (Scanner)") + "\r\n" +
                                      text("FTransfer_FinDB2");
        QTest::newRow("not there")
            << "R9" << int(ArticleTransfer::End::NotThere)
            << text("Portable_Absent").arg("R9") + "\n" + text("Portable_Branches") + "\n" +
                   text("Portable_Ligne").arg("R1 (Scanner)", text("Portable_Pret")) + "\n" +
                   text("Portable_Ligne").arg("R2 (Scanner)", text("Portable_Pret")) + "\n" +
                   text("Portable_Ligne").arg("R3", text("Portable_NonAutorise"));
        QTest::newRow("not authorised")
            << "R3" << int(ArticleTransfer::End::NotReady)
            << text("Portable_Ligne").arg("R3", text("Portable_NonAutorise"));
    }
    // Builds, plugs R2, an unauthorised R3 and R1, and asks for one serial. Only a pushed serial
    // gets the file, and adb sees the listing plus one push when pushed, or the listing alone
    // otherwise.
    void transferToTheHandheldChosen() {
        QFETCH(QString, serial);
        QFETCH(int, end);
        QFETCH(QString, notice);
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        writeFile(home.context.configPath(), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n");
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\n");
        fromText(home, home.dir.filePath("codes.txt"));
        adb.plug("R2");
        adb.plug("R3", "unauthorized");
        adb.plug("R1");
        home.context.handheldState = HandheldState::Connected;
        ScriptedInteraction ui;
        // No listing was taken before, so runOn lists the handhelds itself.
        QCOMPARE(int(ArticleTransfer::runOn(home.context, ui, serial).end), end);
        QCOMPARE(ui.notices, QStringList{notice});
        for (const QString each : {"R1", "R2", "R3"})
            QCOMPARE(adb.file(each, Bridge::kArticleDatabase).isEmpty(),
                     each != serial || end != int(ArticleTransfer::End::Pushed));
        QCOMPARE(adb.calls().size(), end == int(ArticleTransfer::End::Pushed) ? 2 : 1);
    }

    // ---- the command line ----

    void commandLineBuild() {
        Home home;
        // CODELIB supplies the shop code a store build logs, since no option names it here.
        writeFile(home.context.configPath(), "[CONF]\nLNG=FR\nCODELIB=LIB01\n");
        const QStringList args{"--home", home.dir.path(), "build-articles"};
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\n9782070360025\n");
        CliRun run = runCli(args + QStringList{"--text", home.dir.filePath("codes.txt"), "--report",
                                               home.dir.filePath("report.txt")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(cliText("Cli_Codes", {"2"}, "FR")), qPrintable(run.out));
        QVERIFY(run.out.contains(cliText("Cli_Suspects", {"1"}, "FR")));
        QCOMPARE(readFile(home.dir.filePath("report.txt")),
                 "2\t9782070360025\t" + Translation::lookup("Art_Ean13", "FR").toUtf8() + "\n");

        // LIVRE and VIDEO share the promotion and linked codes, so the union is 2 + 1 + kPromotion
        // + kLinked + kLinkedShort = 6 rows.
        run = runCli(args + QStringList{"--store", m_store, "--families", "livre,VIDEO"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readCodes(home.database()).rows.size(), 6);
        // The families are logged in the fixed order, VIDEO before LIVRE, not in the order given.
        QVERIFY(home.log().contains("LIB01 ('VIDEO', 'LIVRE')"));

        const QByteArray before = readFile(home.database());
        run = runCli(args + QStringList{"--text", home.dir.filePath("missing.txt")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(Translation::lookup("Art_Echec", "FR").section("%1", 0, 0)));
        QCOMPARE(readFile(home.database()), before);

        // A report that cannot be written: refused before anything changes.
        run = runCli(args + QStringList{"--text", home.dir.filePath("codes.txt"), "--report",
                                        home.dir.filePath("no such folder/report.txt")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(Translation::lookup("Art_RapportKo", "FR").section("%1", 0, 0)));
        QCOMPARE(readFile(home.database()), before);
        // No file named is told as such.
        run = runCli(args + QStringList{"--text", ""});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("Art_TexteManquant", {}, "FR")), qPrintable(run.err));

        // No source, both sources, families with a text source, an empty family list and a lone
        // comma are all argument errors.
        for (const QStringList &wrong : {QStringList{}, QStringList{"--text", "a", "--store", "b"},
                                         QStringList{"--text", "a", "--families", "LIVRE"},
                                         QStringList{"--store", m_store, "--families", ""},
                                         QStringList{"--store", m_store, "--families", ","}})
            QCOMPARE(runCli(args + wrong).exitCode, 2);
        QCOMPARE(readFile(home.database()), before);
        // An unknown family is an argument error too, not a runtime failure.
        QCOMPARE(runCli(args + QStringList{"--store", m_store, "--families", "BD"}).exitCode, 2);
        // --report is refused for a command other than build-articles.
        QCOMPARE(runCli({"--home", home.dir.path(), "status", "--report", "x"}).exitCode, 2);
    }

    // Each refusal of transfer goes to standard error alone, prefixed with the program name, and
    // exits 1; success exits 0 with the FinDB text on standard output.
    void commandLineTransfer() {
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        writeFile(home.context.configPath(), "[CONF]\nLNG=FR\nADB=" + adb.prefix().toUtf8() + "\n");
        const QStringList args{"--home", home.dir.path(), "transfer"};
        // Each refusal is an error: on standard error, after the program's name.
        CliRun run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "korvello-cli: " + cliText("AppDeConnecte", {}, "FR") + "\n");
        QVERIFY(run.out.isEmpty());
        adb.connectOne();
        run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "korvello-cli: " + cliText("FTransfer_DbInexist", {}, "FR") + "\n");
        QVERIFY(run.out.isEmpty());
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\n");
        fromText(home, home.dir.filePath("codes.txt"));
        run = runCli(args);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.isEmpty());
        QVERIFY(run.out.contains(cliText("FTransfer_FinDB", {}, "FR")));
        QCOMPARE(adb.file(Bridge::kArticleDatabase), readFile(home.database()));
        adb.failNext("push");
        run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        // Transfer_Echec with an empty argument and trimmed gives the fixed part that precedes
        // adb's words.
        QVERIFY2(run.err.startsWith("korvello-cli: " +
                                    cliText("Transfer_Echec", {QString()}, "FR").trimmed()),
                 qPrintable(run.err));
    }

    // Three handhelds, one refusing the copy: with neither --serial nor --all nothing is run
    // and the handhelds are listed; --all copies onto each in turn and fails naming the one
    // that refused; --serial copies onto that one only, and a serial not plugged in is told.
    void commandLineTransferToSeveralHandhelds() {
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        const QByteArray database = builtForThreeHandhelds(home, adb, "LNG=FR\n");
        const QStringList args{"--home", home.dir.path(), "transfer"};
        const auto handheldLine = [](const QString &serial) {
            return cliText("Portable_Ligne",
                           {serial + " (TC21)", cliText("Portable_Pret", {}, "FR")}, "FR");
        };

        CliRun run = runCli(args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "korvello-cli: " + cliText("Cli_PlusieursPortables", {}, "FR") + "\n" +
                              handheldLine("R1") + "\n" + handheldLine("R2") + "\n" +
                              handheldLine("R3") + "\n");
        // The listing is the only command run when no handheld was chosen.
        QCOMPARE(adb.calls(), (QList<QStringList>{{"devices", "-l"}}));

        adb.failNext("push", "R2");
        run = runCli(args + QStringList{"--all"});
        // A run with any failed copy reports every result, the successful ones too, on standard
        // error.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.err.contains(cliText("Transfer_PortableKo", {"R2 (TC21)", "adb: error"}, "FR")),
            qPrintable(run.err));
        QVERIFY(run.err.contains(cliText("Transfer_PortableOk", {"R1 (TC21)"}, "FR")));
        QVERIFY(run.err.contains(cliText("Transfer_PortableOk", {"R3 (TC21)"}, "FR")));
        QCOMPARE(adb.file("R1", Bridge::kArticleDatabase), database);
        QCOMPARE(adb.file("R2", Bridge::kArticleDatabase), QByteArray());
        QCOMPARE(adb.file("R3", Bridge::kArticleDatabase), database);

        adb.clearCalls();
        run = runCli(args + QStringList{"--serial", "R2"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.isEmpty());
        // A single successful copy reports on standard output and leaves standard error empty.
        QVERIFY(run.out.contains(cliText("Transfer_PortableOk", {"R2 (TC21)"}, "FR")));
        QCOMPARE(adb.file("R2", Bridge::kArticleDatabase), database);
        QCOMPARE(adb.callsTo("R2").size(), 1);
        QVERIFY(adb.callsTo("R1").isEmpty() && adb.callsTo("R3").isEmpty());

        adb.clearCalls();
        run = runCli(args + QStringList{"--serial", "R9"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("korvello-cli: " + cliText("Portable_Absent", {"R9"}, "FR")),
                 qPrintable(run.err));
        // The handheld list after the absent serial includes the unauthorised handheld with its
        // state.
        QVERIFY(run.err.contains(handheldLine("R3")));
        for (const QStringList &call : adb.calls())
            QVERIFY(!call.contains("push"));
    }

    // --all with a handheld listed but not authorised: the ready ones get their copy, and the
    // status says that one was not reached, as a dump of them all does; without --all the
    // ready one alone is what was asked.
    void commandLineTransferToAllWithOneNotReached_data() {
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("--all") << true << 1;
        QTest::newRow("the one ready") << false << 0;
    }
    // R1 ready and R2 unauthorised; R1 gets the database in both rows.
    void commandLineTransferToAllWithOneNotReached() {
        QFETCH(bool, all);
        QFETCH(int, exitCode);
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        writeFile(home.context.configPath(), "[CONF]\nLNG=FR\nADB=" + adb.prefix().toUtf8() + "\n");
        writeFile(home.dir.filePath("codes.txt"), "9782070360024\n");
        fromText(home, home.dir.filePath("codes.txt"));
        adb.plug("R1", "device", "TC21");
        adb.plug("R2", "unauthorized");
        QStringList args{"--home", home.dir.path(), "transfer"};
        if (all)
            args << "--all";
        const CliRun run = runCli(args);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(adb.file("R1", Bridge::kArticleDatabase), readFile(home.database()));
        const QString notReached = cliText("Transfer_PortableNonAtteint",
                                           {"R2", cliText("Portable_NonAutorise", {}, "FR")}, "FR");
        QVERIFY2((all ? run.err : run.out).contains(notReached), qPrintable(run.out + run.err));
    }

    // A handheld unplugged after the handhelds were listed: its copy fails and is named, the
    // ones after it are copied all the same.
    void handheldUnpluggedDuringTheTransfer() {
        Home home;
        AdbDouble adb(home.dir.filePath("tools"));
        const QByteArray database = builtForThreeHandhelds(home, adb, "LNG=FR\n");
        const QString hold = adb.holdNextPush("R1");
        QProcess transfer;
        transfer.start(KORVELLO_BIN_DIR "/korvello-cli",
                       {"--home", home.dir.path(), "transfer", "--all"});
        FifoWriter release;
        // Opening the hold pipe returns once R1's push is waiting on it.
        QVERIFY(release.open(hold)); // R1's copy has begun: R2 goes away meanwhile
        adb.unplug("R2");
        QVERIFY(release.write("\n"));
        release.close();
        QVERIFY(transfer.waitForFinished(120000));
        QCOMPARE(transfer.exitCode(), 1);
        const QString err = QString::fromUtf8(transfer.readAllStandardError());
        // The per-handheld failure line ends with adb's own message after a colon.
        QVERIFY2(err.contains(cliText("Transfer_PortableKo", {"R2 (TC21)", "adb: error"}, "FR") +
                              ": failed to get feature set: device 'R2' not found"),
                 qPrintable(err));
        QCOMPARE(adb.file("R1", Bridge::kArticleDatabase), database);
        QCOMPARE(adb.file("R3", Bridge::kArticleDatabase), database);
        QVERIFY(adb.file("R2", Bridge::kArticleDatabase).isEmpty());
    }
};

// Runs the tests with a QCoreApplication only; the moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(TestArticles)
#include "tst_articles.moc"
