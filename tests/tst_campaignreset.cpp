// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
// The campaign reset: every count file, save copy, the log and the sector database archived
// before anything is deleted; a reset that cannot archive deletes nothing.

#include "core/data/datamodule.h"
#include "core/platform/translation.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/logfile.h"
#include "core/sectors/sectordatabase.h"
#include "core/settings/campaignreset.h"
#include "support/cli.h"
#include "support/files.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

int rows(DataModule &data, const char *table) {
    QSqlQuery q = data.sectorQuery();
    q.exec(QString("SELECT COUNT(*) FROM %1").arg(table));
    return q.next() ? q.value(0).toInt() : -1;
}

// The rows of a sector table of a program folder; the database is closed again for
// korvello-cli.
int rows(const AppContext &context, const char *table) {
    DataModule data;
    SectorDatabase::ensureOpen(data, context);
    return rows(data, table);
}

// A program folder in French at the end of a campaign: a count file in "Files/", a save
// copy in "Save/", and a sector database.
struct CampaignFolders {
    QTemporaryDir dir;
    AppContext context{dir.path()};
    QString count = dir.filePath("Files/");
    QString save = dir.filePath("Save/");

    CampaignFolders() {
        context.setLanguage("FR");
        writeFile(count + "Stk3001.txt", "lines\r\n");
        writeFile(save + "Stk3000.txt", "copy\r\n");
        writeFile(SectorDatabase::path(context), "sector records");
    }
    // The archive a reset on 15 March 2024 makes.
    CampaignReset::Outcome archive() {
        return CampaignReset::archive(context, count, save, QDate(2024, 3, 15));
    }
};

} // namespace

class TestCampaignReset : public QObject {
    Q_OBJECT

    OwnCurrentFolder m_work; // a reset must write nothing here

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        Translation::setMessageLanguage("FR");
    }

    void resetArchivesEverythingAndLosesNothing() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        context.setLanguage("FR");
        const QString count = dir.filePath("Inv/Files/");
        const QString save = dir.filePath("Inv/Save");
        writeFile(count + "Stk3001.txt", "never sent, no copy\r\n");
        writeFile(count + "Stk3002.txt", "never sent, newer lines\r\n");
        writeFile(count + "notes.odt", "not a count file");
        writeFile(save + "/Stk3002.txt", "sent earlier\r\n");
        writeFile(save + "/Stk3003.txt", "sent\r\n");
        QDir().mkpath(save + "/Archives/20240101");
        LogFile::append(context, "campaign event");
        DataModule data;
        SectorDatabase::ensureOpen(data, context);
        QVERIFY(data.sectorDatabase().isOpen());

        QCOMPARE(CampaignReset::unsentCountFiles(count), 2);
        QVERIFY(CampaignReset::question(context, 2)
                    .contains(Translation::lookup("FParam_NonEnvoyes", "FR").arg(2)));
        QCOMPARE(CampaignReset::question(context, 0), Translation::lookup("FParam_Reinit", "FR"));

        CampaignReset::Outcome outcome =
            CampaignReset::archive(context, count, save, QDate(2024, 3, 15));
        const QString archive = save + "/Archives/20240315";
        QCOMPARE(outcome.archiveFolder, archive);
        QVERIFY(outcome.notArchived.isEmpty());
        // Copied, nothing deleted yet.
        QCOMPARE(folderEntries(count), (QStringList{"Stk3001.txt", "Stk3002.txt", "notes.odt"}));
        QVERIFY(QFile::exists(context.logPath()));
        CampaignReset::removeArchived(outcome);
        QVERIFY(outcome.stayed.isEmpty());
        QCOMPARE(folderEntries(archive),
                 (QStringList{"Brannoch.log", "ListeSectBD.fdb", "NonEnvoyes", "Stk3001.txt",
                              "Stk3002.txt", "Stk3003.txt"}));
        QCOMPARE(readFile(archive + "/Stk3001.txt"), QByteArray("never sent, no copy\r\n"));
        QCOMPARE(readFile(archive + "/Stk3002.txt"), QByteArray("sent earlier\r\n"));
        QCOMPARE(readFile(archive + "/NonEnvoyes/Stk3002.txt"),
                 QByteArray("never sent, newer lines\r\n"));
        QVERIFY(readFile(archive + "/Brannoch.log").contains("campaign event"));
        QCOMPARE(folderEntries(count), QStringList{"notes.odt"}); // only count files are taken
        QCOMPARE(folderEntries(save), QStringList{"Archives"});
        QVERIFY(!QFile::exists(context.logPath()));
    }

    // Folders a reset must refuse: relative ones would be looked for in the current folder.
    void relativeFoldersAreRefused_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("save");
        QTest::newRow("relative count folder") << "Files/"
                                               << "/tmp/Save/";
        QTest::newRow("relative save folder") << "/tmp/Files/"
                                              << "Save/";
        QTest::newRow("empty count folder") << ""
                                            << "/tmp/Save/";
    }
    void relativeFoldersAreRefused() {
        QFETCH(QString, count);
        QFETCH(QString, save);
        QTemporaryDir dir;
        AppContext context(dir.path());
        context.setLanguage("FR");
        QVERIFY_THROWS_EXCEPTION(KorvelloError,
                                 CampaignReset::archive(context, count, save, QDate(2024, 3, 15)));
        QCOMPARE(folderEntries(m_work.path()).filter("Archives"), QStringList());
    }

    // The archive cannot be made (a file stands where its folder goes): nothing is deleted,
    // no partial archive is left.
    void aResetWhoseArchiveFailsDeletesNothing() {
        CampaignFolders f;
        writeFile(f.save + "Archives", "not a folder");
        CampaignReset::Outcome outcome = f.archive();
        QVERIFY(!outcome.archived());
        QVERIFY(outcome.archiveFolder.isEmpty());
        QCOMPARE(outcome.notArchived.size(), 1);
        QVERIFY(outcome.notArchived.first().startsWith(f.save + "Archives: "));
        CampaignReset::removeArchived(outcome); // nothing to remove
        QCOMPARE(readFile(SectorDatabase::path(f.context)), QByteArray("sector records"));
        QCOMPARE(readFile(f.count + "Stk3001.txt"), QByteArray("lines\r\n"));
        QCOMPARE(readFile(f.save + "Stk3000.txt"), QByteArray("copy\r\n"));
    }

    // Names of the day's archive taken by links to nowhere: none is written through, the
    // archive takes the first free name, earlier archives stay as they are.
    void archiveNamesTakenByLinksArePassedOver() {
        CampaignFolders f;
        const QString nowhere = f.dir.filePath("nowhere");
        QDir().mkpath(f.save + "Archives");
        QVERIFY(QFile::link(nowhere, f.save + "Archives/20240315"));
        writeFile(f.save + "Archives/20240315-2/kept", "an earlier archive");
        QVERIFY(QFile::link(nowhere, f.save + "Archives/20240315-3"));
        QCOMPARE(f.archive().archiveFolder, f.save + "Archives/20240315-4");
        QCOMPARE(readFile(f.save + "Archives/20240315-2/kept"), QByteArray("an earlier archive"));
        QVERIFY(!QFileInfo::exists(nowhere));
    }

    // A reset through korvello-cli whose save folder cannot take the archive: exit 1, the
    // reason, the sector rows and every file as they were.
    void commandLineResetWhoseArchiveFails() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\n");
        writeFile(dir.filePath("Files/Stk3001.txt"), "lines\r\n");
        writeFile(dir.filePath("Files/Save/Stk3000.txt"), "copy\r\n");
        writeFile(dir.filePath("Files/Save/Archives"), "not a folder");
        LogFile::append(context, "campaign event");
        const int zones = rows(context, "DETSECT");
        QVERIFY(zones > 0);
        const CliRun run = runCli({"--home", dir.path(), "reset", "--yes"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(cliText("FParam_NonArchives", {}, "FR")), qPrintable(run.err));
        QVERIFY(run.err.contains(dir.filePath("Files/Save/Archives")));
        QVERIFY(!run.out.contains(cliText("Cli_ReinitFaite", {""}, "FR")));
        QCOMPARE(readFile(dir.filePath("Files/Stk3001.txt")), QByteArray("lines\r\n"));
        QCOMPARE(readFile(dir.filePath("Files/Save/Stk3000.txt")), QByteArray("copy\r\n"));
        QVERIFY(readFile(context.logPath()).contains("campaign event"));
        QCOMPARE(rows(context, "DETSECT"), zones);
        QVERIFY(rows(context, "LISTESECT") > 0);
    }

    // A link planted in the save folder in the archive's place: nothing goes through it.
    void archiveFolderThatIsALinkIsNotFollowed() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        const QString count = dir.filePath("Files/");
        const QString save = dir.filePath("Save/");
        writeFile(count + "Stk3001.txt", "lines\r\n");
        writeFile(save + "Stk3002.txt", "sent\r\n");
        const QString outside = dir.filePath("outside");
        QDir().mkpath(outside);
        QVERIFY(QFile::link(outside, save + "Archives"));
        const CampaignReset::Outcome outcome =
            CampaignReset::archive(context, count, save, QDate(2024, 3, 15));
        QVERIFY(QDir(outside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(!outcome.archived());
        QVERIFY(outcome.notArchived.join('\n').contains(save + "Archives"));
        QCOMPARE(readFile(count + "Stk3001.txt"), QByteArray("lines\r\n"));
        QCOMPARE(readFile(save + "Stk3002.txt"), QByteArray("sent\r\n"));
        QVERIFY(QFileInfo(save + "Archives").isSymLink());
    }

    // A count folder that cannot be written (here a read-only mount seen only by the
    // korvello-cli run): its files could be archived but not removed, and would be sent
    // again with the next campaign. The reset stops before anything: exit 1, the reason,
    // every file, every sector row and no archive left.
    void commandLineResetWithAReadOnlyCountFolder() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\n");
        const QString count = dir.filePath("Files");
        writeFile(count + "/Stk3001.txt", "lines\r\n");
        const int zones = rows(context, "DETSECT");
        // korvello-cli in a mount namespace of its own where the count folder is read-only.
        const QString readOnly = "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" "
                                 "\"$1\" || exit 99; shift; exec \"$@\"";
        QProcess process;
        process.start("unshare", QStringList{"-m", "sh", "-c", readOnly, "sh", count,
                                             KORVELLO_BIN_DIR "/korvello-cli", "--home", dir.path(),
                                             "reset", "--yes"});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(120000));
        if (process.exitCode() == 99 || process.error() == QProcess::FailedToStart)
            QSKIP("no mount namespace here for a read-only folder");
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.contains(Translation::lookup("FParam_DossierLecture", "FR")), qPrintable(err));
        QVERIFY(err.contains(count + "/Stk3001.txt"));
        QCOMPARE(readFile(count + "/Stk3001.txt"), QByteArray("lines\r\n"));
        QVERIFY(
            !QFile::exists(count + "/Save/Archives/" + QDate::currentDate().toString("yyyyMMdd")));
        QCOMPARE(rows(context, "DETSECT"), zones);
        QVERIFY(rows(context, "LISTESECT") > 0);
    }

    void commandLineReset() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\n");
        writeFile(dir.filePath("Files/Stk3001.txt"), "lines\r\n");
        QVERIFY(rows(context, "LISTESECT") > 0); // the template's sectors
        const QStringList home{"--home", dir.path()};
        CliRun run = runCli(home + QStringList{"reset"}); // no terminal: No
        QCOMPARE(run.exitCode, 3);
        QVERIFY(run.out.contains(Translation::lookup("FParam_NonEnvoyes_1", "FR").arg(1)));
        QVERIFY(QFile::exists(dir.filePath("Files/Stk3001.txt")));

        run = runCli(home + QStringList{"reset", "--yes"});
        QCOMPARE(run.exitCode, 0);
        const QString archive =
            dir.filePath("Files/Save/Archives/") + QDate::currentDate().toString("yyyyMMdd");
        QVERIFY2(run.out.contains(cliText("Cli_ReinitFaite", {archive}, "FR")),
                 qPrintable(run.out));
        QCOMPARE(readFile(archive + "/Stk3001.txt"), QByteArray("lines\r\n"));
        QCOMPARE(rows(context, "LISTESECT"), 0);
        QCOMPARE(rows(context, "DETSECT"), 0);
    }

    // Two resets on one day: each keeps its own complete archive.
    void twoResetsOnOneDay() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\n");
        const QStringList reset{"--home", dir.path(), "reset", "--yes"};
        const QString day =
            dir.filePath("Files/Save/Archives/") + QDate::currentDate().toString("yyyyMMdd");
        const int zones = rows(context, "DETSECT");
        writeFile(dir.filePath("Files/Save/camp"), "camp1");
        writeFile(dir.filePath("Files/Stk3001.txt"), "first campaign\r\n");
        LogFile::append(context, "first campaign's event");
        QCOMPARE(runCli(reset).exitCode, 0);

        writeFile(dir.filePath("Files/Save/camp"), "camp2");
        writeFile(dir.filePath("Files/Stk3001.txt"), "second campaign\r\n");
        LogFile::append(context, "second campaign's event");
        const CliRun run = runCli(reset);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains(cliText("Cli_ReinitFaite", {day + "-2"}, "FR")));

        QCOMPARE(readFile(day + "/camp"), QByteArray("camp1"));
        QCOMPARE(readFile(day + "/Stk3001.txt"), QByteArray("first campaign\r\n"));
        QVERIFY(readFile(day + "/Brannoch.log").contains("first campaign's event"));
        QCOMPARE(readFile(day + "-2/camp"), QByteArray("camp2"));
        QCOMPARE(readFile(day + "-2/Stk3001.txt"), QByteArray("second campaign\r\n"));
        QVERIFY(readFile(day + "-2/Brannoch.log").contains("second campaign's event"));
        QVERIFY(!readFile(day + "-2/Brannoch.log").contains("first campaign's event"));
        // The first archive's sector database still holds the first campaign's zones.
        QTemporaryDir copy;
        QVERIFY(QFile::copy(day + "/ListeSectBD.fdb", copy.filePath("ListeSectBD.fdb")));
        QCOMPARE(rows(AppContext(copy.path()), "DETSECT"), zones);
    }

    // Count folder = program folder: only the count files go, the program's own files stay.
    void countFolderIsTheProgramFolder() {
        QTemporaryDir dir;
        AppContext context(dir.path());
        writeFile(context.configPath(), "[CONF]\nLNG=FR\nEDITCHEMIN=" + dir.path().toUtf8() +
                                            "/\nEDITCHEMINSECU=" + dir.path().toUtf8() + "/\n");
        writeFile(dir.filePath("Stk3001.txt"), "lines\r\n");
        writeFile(dir.filePath("GenCodBD.s3db"), "article codes");
        QVERIFY(rows(context, "LISTESECT") > 0); // the sector database is there to archive
        const CliRun run = runCli({"--home", dir.path(), "reset", "--yes"});
        QCOMPARE(run.exitCode, 0);
        const QString archive =
            dir.filePath("Archives/") + QDate::currentDate().toString("yyyyMMdd");
        const QStringList archived = folderEntries(archive);
        QVERIFY2(archived.contains("Stk3001.txt") && archived.contains("ListeSectBD.fdb"),
                 qPrintable(archived.join(' ')));
        for (const char *own : {"Korvello.conf", "GenCodBD.s3db", "Korvello.lock", "known_hosts"})
            QVERIFY2(!archived.contains(own), own);
        QVERIFY(!QFile::exists(dir.filePath("Stk3001.txt")));
        QCOMPARE(readFile(dir.filePath("GenCodBD.s3db")), QByteArray("article codes"));
        QVERIFY(QFile::exists(SectorDatabase::path(context)));
        QVERIFY(QString::fromUtf8(readFile(context.configPath()))
                    .contains("EDITCHEMIN=" + dir.path() + "/"));
    }

    // An empty or lone-separator save folder is the count folder's "Save/", as a save stores
    // it; a relative one is refused before anything is asked.
    void commandLineResetFolders_data() {
        QTest::addColumn<QByteArray>("save");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("backslash") << QByteArray("\\") << 0;
        QTest::newRow("relative") << QByteArray("Save") << 1;
    }
    void commandLineResetFolders() {
        QFETCH(QByteArray, save);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        AppContext context(dir.path());
        const QString count = dir.filePath("Count/");
        writeFile(context.configPath(), "[CONF]\nLNG=FR\nEDITCHEMIN=" + count.toUtf8() +
                                            "\nEDITCHEMINSECU=" + save + "\n");
        writeFile(count + "Save/Stk3001.txt", "dumped\r\n");
        const CliRun run = runCli({"--home", dir.path(), "reset", "--yes"});
        QCOMPARE(run.exitCode, exitCode);
        const QString archive =
            count + "Save/Archives/" + QDate::currentDate().toString("yyyyMMdd");
        if (exitCode == 0) {
            QCOMPARE(readFile(archive + "/Stk3001.txt"), QByteArray("dumped\r\n"));
            QVERIFY(!QFile::exists(count + "Save/Stk3001.txt"));
        } else {
            QVERIFY(run.err.contains(cliText("FParam_DossierRelatif", {"Save/"}, "FR")));
            QVERIFY(QFile::exists(count + "Save/Stk3001.txt"));
        }
        QCOMPARE(folderEntries(m_work.path()).filter("Archives"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCampaignReset)
#include "tst_campaignreset.moc"
