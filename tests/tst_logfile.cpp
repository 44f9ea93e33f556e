// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/logfile.h"
#include "core/platform/translation.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Tests of LogFile's lines: their time stamp, the creation line of a new log, and the single-byte
// encoding they take on disk.
class TestLogFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Empty when the log is missing or can't be opened.
    QByteArray logBytes(const AppContext &context) {
        QFile file(context.logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase() {
        // The stamp follows the default locale, so every slot starts from French as written in
        // France.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        const QString lng = m_dir.filePath("korvello.lng");
        QFile file(lng);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One key, FChargeDB_CreaLog, in both languages: the line a new log starts with.
        file.write("[FR]\nFChargeDB_CreaLog=Création du journal\n"
                   "[NL]\nFChargeDB_CreaLog=Logbestand aangemaakt\n");
        file.close();
        // Process-wide, so every AppContext below looks its texts up in this file.
        Translation::setLanguageFile(lng);
    }

    void stampFollowsTheLocale() {
        const QDateTime moment(QDate(2026, 12, 11), QTime(9, 4, 5));
        // Day, month and four-digit year, then the 24-hour time with colons, each in brackets,
        // followed by a blank.
        QCOMPARE(LogFile::stamp(moment), QString("[11/12/2026][09:04:05] "));
        QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Belgium));
        QCOMPARE(LogFile::stamp(moment), QString("[11/12/2026][09:04:05] "));
        // Belgian French spells the long time "9 h 04 min 05 s"; the log keeps colons.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::Belgium));
        // Under Belgian French the test expects a two-digit year, while the time keeps its colons.
        QCOMPARE(LogFile::stamp(moment), QString("[11/12/26][09:04:05] "));
        // Put back, so later slots see French from France again.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    void newLogStartsWithTheCreationLine() {
        QTemporaryDir home;
        AppContext context(home.path());
        context.setLanguage("FR");
        LogFile::append(context, QString::fromUtf8("Début de la copie"));
        LogFile::append(context, "second");

        const QByteArray bytes = logBytes(context);
        // Every line ends with "\r\n". After the last one is chopped, splitting on "\n" leaves the
        // "\r" on every line but the last, which is why only lines[2] is checked without it.
        QVERIFY(bytes.endsWith("\r\n"));
        const QList<QByteArray> lines = bytes.chopped(2).split('\n');
        // The creation line, then the two lines appended.
        QCOMPARE(lines.size(), 3);
        const QRegularExpression stamp(R"(^\[\d\d/\d\d/\d{4}\]\[\d\d:\d\d:\d\d\] )");
        for (const QByteArray &line : lines) {
            // Read as Latin-1, since the bytes are not UTF-8.
            QVERIFY2(stamp.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        }
        // Windows-1252 on disk: é is one byte.
        QVERIFY(lines[0].endsWith("] Cr\xe9"
                                  "ation du journal\r"));
        QVERIFY(lines[1].endsWith("] D\xe9"
                                  "but de la copie\r"));
        QVERIFY(lines[2].endsWith("] second"));
    }

    void existingLogIsOnlyAppendedTo() {
        QTemporaryDir home;
        AppContext context(home.path());
        {
            QFile file(context.logPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier line\r\n");
        }
        LogFile::append(context, "next");
        const QByteArray bytes = logBytes(context);
        QVERIFY(bytes.startsWith("earlier line\r\n["));
        QVERIFY(bytes.endsWith("] next\r\n"));
        // Only the earlier line and the new one: an existing log gets no creation line.
        QCOMPARE(bytes.count('\n'), 2);
    }

    void creationLineUsesTheCurrentLanguage() {
        QTemporaryDir home;
        AppContext context(home.path());
        context.setLanguage("NL");
        LogFile::append(context, "x");
        // The creation line follows the context's language, here NL.
        QVERIFY(logBytes(context).contains("] Logbestand aangemaakt\r\n"));
    }

    void unwritableLogIsAnError() {
        QTemporaryDir home;
        AppContext context(home.path());
        // A folder in the log's place cannot be opened for writing, whoever runs the test.
        QVERIFY(QDir().mkpath(context.logPath()));
        // The folder in the log's place makes append throw instead of dropping the line.
        QVERIFY_THROWS_EXCEPTION(KorvelloError, LogFile::append(context, "second"));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
