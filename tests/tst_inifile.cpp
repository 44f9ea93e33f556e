// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/errors.h"
#include "core/platform/inifile.h"
#include "core/platform/translation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// Tests of IniFile, each slot working on files inside one temporary folder that lasts as long as
// the test object. Most slots use the default file name, so cleanup must run between them.
class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Gives the full path of name inside the temporary folder. With no argument it is the settings
    // file every slot uses; other names give files beside it, such as a link's target or a
    // language file.
    QString path(const QString &name = QStringLiteral("Korvello.conf")) const {
        return m_dir.filePath(name);
    }
    // Puts exact bytes in the settings file without going through IniFile, so a slot can start
    // from line endings, encodings or malformed lines that IniFile itself would never write. A
    // failed QVERIFY here returns from this helper only, and the calling slot goes on.
    void writeRaw(const QByteArray &content) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Reads the settings file's bytes as they lie on disk. A missing or unopenable file gives an
    // empty array, so a comparison with expected bytes fails rather than stopping the run.
    QByteArray readRaw() {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Qt Test calls cleanup after every slot and after every data row, so each one starts with no
    // settings file. It removes only the default file: slots that leave folders, links or other
    // files in the temporary folder remove them themselves.
    void cleanup() { QFile::remove(path()); }

    // With no file on disk, every read returns the caller's default and keyExists is false. The
    // last check shows that reading alone never creates the file.
    void missingFileGivesDefaults() {
        IniFile ini(path());
        QCOMPARE(ini.readString("CONF", "EDITCHEMIN", "fallback"), QString("fallback"));
        QCOMPARE(ini.readInteger("FTP", "CHECK", -1), -1);
        QVERIFY(!ini.keyExists("CONF", "ADB"));
        QVERIFY(!QFile::exists(path()));
    }

    void unreadableFileGivesDefaults() {
        // A folder where the file should be cannot be read as one.
        QVERIFY(QDir().mkpath(path()));
        // Constructing on a path that is a folder must not throw, and reads fall back to their
        // defaults.
        IniFile ini(path());
        QCOMPARE(ini.readString("CONF", "LNG", "NL"), QString("NL"));
        // The folder must be removed here, since cleanup's QFile::remove deletes files only.
        QVERIFY(QDir(path()).removeRecursively());
    }

    // The expected bytes show how a new file is laid out: sections in the order of their first
    // write, "\n" line ends, an empty value written as "ADB=", and one blank line before each
    // section after the first.
    void firstWriteCreatesFileAndSection() {
        IniFile ini(path());
        ini.writeString("CONF", "ADB", "");
        ini.writeInteger("CONF", "FTP_AVAILABLE", 0);
        ini.writeInteger("FTP", "CHECK", 0);
        QCOMPARE(readRaw(), QByteArray("[CONF]\nADB=\nFTP_AVAILABLE=0\n\n[FTP]\nCHECK=0\n"));
    }

    // The file holds the server's password: private when made, and again after every write
    // to a file someone made readable by others.
    void fileIsPrivateAfterEveryWrite() {
        IniFile ini(path());
        ini.writeString("FTP", "MDP", "secret");
        // QFile::permissions also reports the owner bits. The 0x0777 mask keeps only Qt's user,
        // group and other flags, so the check says the current user may read and write and no one
        // else may do anything.
        QCOMPARE(QFile::permissions(path()) & 0x0777, QFile::ReadUser | QFile::WriteUser);
        const auto shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                            QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
        // Opens the file to the group and to others for reading, as another tool might, so the
        // next write has something to narrow again.
        QVERIFY(QFile::setPermissions(path(), shared));
        ini.writeString("FTP", "MDP", "other");
        QCOMPARE(QFile::permissions(path()) & 0x0777, QFile::ReadUser | QFile::WriteUser);
        // Narrowing the permissions did not lose the value just written.
        QCOMPARE(ini.readString("FTP", "MDP", ""), QString("other"));
    }

    void namesMatchWithoutCase() {
        IniFile ini(path());
        ini.writeInteger("FTP", "PORT", 2222);
        // Section and key names compare without case, and readString gives an integer's stored
        // text.
        QCOMPARE(ini.readInteger("ftp", "port", 0), 2222);
        QCOMPARE(ini.readString("Ftp", "Port", ""), QString("2222"));
        // Writing under another spelling changes the same line.
        ini.writeInteger("ftp", "port", 22);
        // Only one line is left, still spelled as it was first written: the write in lower case
        // found the existing line instead of adding one.
        QCOMPARE(readRaw(), QByteArray("[FTP]\nPORT=22\n"));
    }

    void valuesAreReadTrimmed() {
        // Windows line ends, blanks around the key and around the value, and a tab before the line
        // end. All of them are dropped on reading, so the key "  HOST " answers to "HOST".
        writeRaw("[FTP]\r\n  HOST =  ftp.example.org \t\r\n");
        QCOMPARE(IniFile(path()).readString("FTP", "HOST", ""), QString("ftp.example.org"));
    }

    // Each row pairs a stored text with the integer read back. The default passed in integers is
    // -1, so every row expecting -1 is text that must not be read as a number. The whole trimmed
    // value has to be an integer: "3x" does not give 3 and "1.5" does not give 1.
    void integers_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << QByteArray("12") << 12;
        QTest::newRow("blanks around") << QByteArray("  7 ") << 7;
        QTest::newRow("negative") << QByteArray("-3") << -3;
        QTest::newRow("text") << QByteArray("abc") << -1;
        QTest::newRow("number then text") << QByteArray("3x") << -1;
        QTest::newRow("decimal") << QByteArray("1.5") << -1;
        QTest::newRow("empty") << QByteArray("") << -1;
    }
    void integers() {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        // The stored text follows "=" as it is, so a row such as "  7 " also checks that blanks
        // are trimmed before the number is parsed.
        writeRaw("[CONF]\nFTP_AVAILABLE=" + stored + "\n");
        QCOMPARE(IniFile(path()).readInteger("CONF", "FTP_AVAILABLE", -1), expected);
    }

    void emptyWriteKeepsTheKey() {
        IniFile ini(path());
        ini.writeString("CONF", "PROGEXT", "something");
        // Writing an empty text over a value keeps the key, with nothing after "=", rather than
        // deleting it.
        ini.writeString("CONF", "PROGEXT", "");
        QVERIFY(ini.keyExists("CONF", "PROGEXT"));
        // The key exists, so its empty value is returned and not the caller's default.
        QCOMPARE(ini.readString("CONF", "PROGEXT", "default"), QString());
    }

    void writeKeepsOtherLinesAndOrder() {
        // A comment before any section, Windows line ends, and a blank line between the two
        // sections: the rewrite below must keep each of them.
        writeRaw("; shop settings\r\n[CONF]\r\nLNG=FR\r\nEDITCHEMIN=/srv/count/\r\n\r\n"
                 "[FTP]\r\nHOST=h\r\n");
        IniFile ini(path());
        // A key named in lower case updates the existing LNG line, which keeps its spelling.
        ini.writeString("CONF", "lng", "NL");
        // A key new to CONF goes after that section's last key and before the blank line that
        // separates it from FTP, with the file's own "\r\n" line end.
        ini.writeString("CONF", "VIDAGE", "V");
        // A key new to the last section is appended at the end of the file.
        ini.writeString("FTP", "LOGIN", "shop");
        QCOMPARE(readRaw(),
                 QByteArray("; shop settings\r\n[CONF]\r\nLNG=NL\r\nEDITCHEMIN=/srv/count/\r\n"
                            "VIDAGE=V\r\n\r\n[FTP]\r\nHOST=h\r\nLOGIN=shop\r\n"));
    }

    void eachWriteReachesTheFileAtOnce() {
        // The reader is built before the write and must still see it. A write is on disk when
        // writeString returns, and a read does not answer from what was there at construction.
        IniFile writer(path());
        IniFile reader(path());
        writer.writeString("CONF", "TRANSAUTO", "V");
        QCOMPARE(reader.readString("CONF", "TRANSAUTO", "T"), QString("V"));
    }

    void lineBreaksInAValueStayOnOneLine() {
        IniFile ini(path());
        // Written as it is, the break would put "OTHER=x" on a line of its own and make it a key.
        // The test expects the break to become a blank, so the value stays on one line.
        ini.writeString("FTP", "DIR", "in\nOTHER=x");
        QVERIFY(!ini.keyExists("FTP", "OTHER"));
        QCOMPARE(ini.readString("FTP", "DIR", ""), QString("in OTHER=x"));
    }

    void singleByteFileIsReadToo() {
        // A lone \xe9 is not valid UTF-8. The test expects it read as single-byte text, where that
        // byte is é.
        writeRaw("[CONF]\nEDITCHEMIN=/srv/Inventaire \xe9t\xe9/\n");
        QCOMPARE(IniFile(path()).readString("CONF", "EDITCHEMIN", ""),
                 QString::fromUtf8("/srv/Inventaire été/"));
    }

    // A Windows editor may save the file in UTF-16: with its byte-order mark it is read and
    // rewritten in the same form; without it, nothing is guessed and nothing is rewritten.
    void utf16Files_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        // The text holds accented letters, so each encoding below gives bytes that differ from
        // plain ASCII.
        const QString text = QString::fromUtf8("[CONF]\r\nCODELIB=Générale\r\n");
        QStringEncoder le(QStringEncoder::Utf16LE);
        QStringEncoder be(QStringEncoder::Utf16BE);
        const QByteArray littleEndian = le.encode(text);
        const QByteArray bigEndian = be.encode(text);
        // QStringEncoder writes no byte-order mark unless asked to, so the mark is put in front by
        // hand.
        QTest::newRow("little-endian with its mark") << "\xFF\xFE" + littleEndian << true;
        QTest::newRow("big-endian with its mark") << "\xFE\xFF" + bigEndian << true;
        // Without a mark the bytes are ASCII letters with a zero byte beside each one.
        QTest::newRow("little-endian without a mark") << littleEndian << false;
        QTest::newRow("big-endian without a mark") << bigEndian << false;
    }
    void utf16Files() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        writeRaw(bytes);
        IniFile ini(path());
        // An unmarked UTF-16 file is not read at all, so the default comes back.
        QCOMPARE(ini.readString("CONF", "CODELIB", "default"),
                 readable ? QString::fromUtf8("Générale") : QString("default"));
        if (!readable) {
            // A write to such a file throws rather than rewriting it, and the next line checks
            // that not one byte changed.
            QVERIFY_THROWS_EXCEPTION(KorvelloError, ini.writeString("CONF", "LNG", "FR"));
            QCOMPARE(readRaw(), bytes);
            return;
        }
        // The write rewrites the file in UTF-16. Reading both keys back shows that the key already
        // there survived the rewrite.
        ini.writeString("CONF", "LNG", "FR");
        QCOMPARE(ini.readString("CONF", "CODELIB", ""), QString::fromUtf8("Générale"));
        QCOMPARE(ini.readString("CONF", "LNG", ""), QString("FR"));
        const QByteArray rewritten = readRaw();
        QCOMPARE(rewritten.left(2), bytes.left(2)); // the same mark, once
        // The mark is searched for in the rest of the file, after its first two bytes: the rewrite
        // did not add it a second time.
        QVERIFY(!rewritten.mid(2).contains(bytes.left(2)));
    }

    void accentsSurviveAWrite() {
        IniFile ini(path());
        // Accented text written through IniFile reads back the same, so the encoding used for
        // writing and the one used for reading agree.
        ini.writeString("CONF", "CODELIB", QString::fromUtf8("Librairie Générale"));
        QCOMPARE(ini.readString("CONF", "CODELIB", ""), QString::fromUtf8("Librairie Générale"));
    }

    // A write that changes no value (the same text, or one read the same) leaves the file as
    // it is, its bytes and its time; a change writes it.
    void unchangedValueLeavesTheFileUntouched() {
        // The blanks around " Shop " are kept on disk but trimmed on reading, so writing "Shop"
        // changes no value.
        const QByteArray stored = "[CONF]\nLNG=FR\nCODELIB= Shop \n";
        writeRaw(stored);
        // Two days back, so that any rewrite, even one in the same second as the writeRaw above,
        // shows as a later time.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
        {
            // Opened inside a block, the file is closed again before IniFile opens it.
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        IniFile ini(path());
        // Names in another case with the same text: the same value.
        ini.writeString("conf", "lng", "FR");
        ini.writeString("CONF", "CODELIB", "Shop");
        // The same rule holds through update: " FR" reads as "FR", which is what LNG already
        // holds.
        ini.update([](IniEdit &file) { file.writeString("CONF", "LNG", " FR"); });
        QCOMPARE(readRaw(), stored);
        // None of the three writes touched the file, so its time is still the one set above.
        QCOMPARE(QFileInfo(path()).lastModified(), old);
        ini.writeString("CONF", "LNG", "NL");
        // A real change rewrites the file, and only LNG's line: CODELIB keeps its blanks as they
        // were stored.
        QCOMPARE(readRaw(), QByteArray("[CONF]\nLNG=NL\nCODELIB= Shop \n"));
        QVERIFY(QFileInfo(path()).lastModified() > old);
    }

    // Several changes at once, each reading the file as the changes before it left it.
    void severalChangesInOneUpdate() {
        writeRaw("[CONF]\nLNG=FR\n");
        IniFile ini(path());
        // Trace: the tools-folder key is absent, so it is written empty. The shown flag reads -1,
        // its default, plus 2, giving 1. The copy flag then reads the shown flag again and gets
        // that 1, so reads inside update see the earlier writes of the same update. The expected
        // bytes show the three keys as ADB, FTP_AVAILABLE and the new section's CHECK.
        ini.update([](IniEdit &file) {
            if (!file.has(ConfigKeys::toolsFolder))
                file.write(ConfigKeys::toolsFolder, QString());
            file.write(ConfigKeys::serverShown, file.read(ConfigKeys::serverShown, -1) + 2);
            file.write(ConfigKeys::serverCopy, file.read(ConfigKeys::serverShown, -1));
        });
        QCOMPARE(readRaw(), QByteArray("[CONF]\nLNG=FR\nADB=\nFTP_AVAILABLE=1\n\n[FTP]\nCHECK=1\n"));
    }

    // A change waits while another program holds the file's lock, and is made once it is
    // let go: the other program's read-modify-write is never undone.
    void aChangeWaitsForTheLock() {
        writeRaw("[CONF]\nLNG=FR\n");
        // The lock is a file of its own beside the settings file, with ".lock" added to its name.
        // This test opens it and takes it exclusively, as another program would.
        const int held = ::open(QFile::encodeName(path() + ".lock").constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        // The writer thread opens its own IniFile, and its write must block on the lock.
        std::thread writer([this] { IniFile(path()).writeString("CONF", "LNG", "NL"); });
        // 300 ms gives the thread time to reach the lock. The file read while the lock is held
        // must still be the old one.
        QTest::qWait(300);
        const QByteArray whileHeld = readRaw();
        ::close(held);
        // Closing the descriptor let go of the flock, so the writer goes on; join waits for its
        // write to finish.
        writer.join();
        QCOMPARE(whileHeld, QByteArray("[CONF]\nLNG=FR\n"));
        QCOMPARE(readRaw(), QByteArray("[CONF]\nLNG=NL\n"));
    }

    // The folder may be open to other accounts: a link put in the place of the file, or of
    // its lock, is neither followed nor replaced.
    void linksAreNotFollowed() {
        const QString target = path("elsewhere.conf");
        // Leftovers of an earlier run would make the target's content unknown.
        QFile::remove(target);
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[CONF]\nLNG=FR\n");
        }
        // QFile::link(target, link) makes a symbolic link at the settings file's path that points
        // to target.
        QVERIFY(QFile::link(target, path()));
        IniFile ini(path());
        // The write through the link throws instead of following it.
        QVERIFY_THROWS_EXCEPTION(KorvelloError, ini.writeString("CONF", "LNG", "NL"));
        // The link is still a link, not a regular file put in its place, and the target below
        // still holds its first content.
        QVERIFY(QFileInfo(path()).isSymLink());
        // The link is removed, so the second half starts with no settings file.
        QFile::remove(path());
        QFile reread(target);
        QVERIFY(reread.open(QIODevice::ReadOnly));
        QCOMPARE(reread.readAll(), QByteArray("[CONF]\nLNG=FR\n"));

        // Nothing exists at this name, so any file that appears there was made through the link.
        const QString lockTarget = path("made-through-a-link");
        QFile::remove(path() + ".lock");
        QVERIFY(QFile::link(lockTarget, path() + ".lock"));
        // With a link in the lock's place, the write throws.
        QVERIFY_THROWS_EXCEPTION(KorvelloError, ini.writeString("CONF", "LNG", "NL"));
        QVERIFY(!QFile::exists(lockTarget));
        // Nor was the settings file created, even though its own path was free.
        QVERIFY(!QFile::exists(path()));
        // cleanup removes only the settings file, so the lock link is removed here.
        QFile::remove(path() + ".lock");
    }

    // The file read once (the language file) answers every key as a lookup in the file does.
    void valuesReadOnceFollowTheSameRules_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<none>": the caller's default
        // One file for every rule below: a key before any section, a comment that looks like a
        // key, a key repeated in another case, a line with no "=", an empty value, and a second
        // section whose name differs only in case.
        const QByteArray file = "KEY=before any section\n"
                                "[FR]\n"
                                "; Titre=a comment\n"
                                "  Titre =  Inventaire  \n"
                                "titre=second of the same key\n"
                                "no sign here\n"
                                "Vide=\n"
                                "[NL]\n"
                                "Titre=Inventaris\n"
                                "[fr]\n"
                                "Titre=second section of the same name\n"
                                "Autre=only in that second section\n";
        // Blanks around key and value are trimmed, and the first Titre line wins over "titre"
        // further down.
        QTest::newRow("trimmed") << file << "FR" << "Titre" << "Inventaire";
        QTest::newRow("names without case") << file << "fr" << "TITRE" << "Inventaire";
        QTest::newRow("other section") << file << "NL" << "Titre" << "Inventaris";
        QTest::newRow("empty value") << file << "FR" << "Vide" << "";
        // Autre is only in the second "fr" section, and lookups use only the first section of a
        // name, so the default comes back.
        QTest::newRow("only the first section of a name")
            << file << "FR" << "Autre" << "<none>";
        // A line that starts with ";" is no key, even when asked for by its whole text.
        QTest::newRow("comment") << file << "FR" << "; Titre" << "<none>";
        QTest::newRow("line without a sign") << file << "FR" << "no sign here" << "<none>";
        // Keys before the first section header belong to no section, not even to one named by the
        // empty text.
        QTest::newRow("before any section") << file << "" << "KEY" << "<none>";
        QTest::newRow("missing section") << file << "EN" << "Titre" << "<none>";
        // Eight bytes of UTF-16 with no mark are not decoded, so no section is found.
        QTest::newRow("undecodable") << QByteArray("[\0F\0R\0]\0", 8) << "FR" << "Titre"
                                     << "<none>";
    }
    void valuesReadOnceFollowTheSameRules() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeRaw(content);
        const QString fallback = QStringLiteral("<none>");
        // Both ways of reading must agree on every row. IniFile reads the file; IniValues::parse
        // reads the same bytes and gives an optional, which is empty where IniFile returns the
        // default.
        QCOMPARE(IniFile(path()).readString(section, key, fallback), expected);
        QCOMPARE(IniValues::parse(content).value(section, key).value_or(fallback), expected);
    }

    // Texts are kept between lookups, yet a language file edited or replaced is read again.
    void editedLanguageFileTakesEffect() {
        const QString language = path(QStringLiteral("korvello.lng"));
        // The language file is process-wide state, so the one in use is kept here and put back at
        // the end.
        const QString previous = Translation::languageFile();
        Translation::setLanguageFile(language);
        const auto write = [&](const QByteArray &content) {
            QFile file(language);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        };
        write("[FR]\nTitre=Inventaire\n");
        // The first lookup reads the file's texts and keeps them.
        QCOMPARE(Translation::lookup("Titre", "FR"), QString("Inventaire"));
        // The byte count is the same and the write comes right after the first, so the size does
        // not tell the two contents apart, and the modification time may not either. The test
        // still expects the new text.
        write("[FR]\nTitre=Recomptage\n"); // the same size, in place, at once
        QCOMPARE(Translation::lookup("Titre", "FR"), QString("Recomptage"));
        QFile::remove(language);
        // A removed file gives empty texts, not the ones kept from before.
        QCOMPARE(Translation::lookup("Titre", "FR"), QString());
        // Written again after its removal, the file is read anew.
        write("[FR]\nTitre=Inventaire annuel\n");
        QCOMPARE(Translation::lookup("Titre", "FR"), QString("Inventaire annuel"));
        Translation::setLanguageFile(previous);
        QFile::remove(language);
    }

    void failedWriteIsReported() {
        // The folders above the file don't exist. The write throws rather than creating them.
        IniFile ini(m_dir.filePath("missing/folder/Korvello.conf"));
        QVERIFY_THROWS_EXCEPTION(KorvelloError, ini.writeString("CONF", "LNG", "FR"));
    }
};

// Runs the slots with a QCoreApplication only, without a GUI.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
