// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/datamodule.h"
#include "core/platform/appcontext.h"
#include "core/platform/configkeys.h"
#include "core/platform/logfile.h"
#include "core/platform/translation.h"
#include "core/report/campaign.h"
#include "core/sectors/progress.h"
#include "core/sectors/sectordatabase.h"
#include "gui/campaignchart.h"
#include "gui/progresswindow.h"
#include "print/reportpages.h"
#include "support/cli.h"
#include "support/files.h"
#include "support/sectorrows.h"

#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QChar kDash(0x2013);

// The sector database of a program folder, open while this lives: korvello-cli runs on the
// folder once it is gone.
struct OpenFolder {
    AppContext context;
    DataModule data;
    explicit OpenFolder(const QString &folder, const QString &language = QStringLiteral("FR"))
        : context(folder) {
        context.setLanguage(language);
        SectorDatabase::ensureOpen(data, context);
    }
};

// The text of a PDF file's pages (from..to, 0: all), its blanks and line ends made one blank
// and none around a slash ("1 / 200" is read back with or without them).
QString pdfText(const QString &pdf, int from = 0, int to = 0) {
    QStringList args;
    if (from > 0)
        args << "-f" << QString::number(from) << "-l" << QString::number(to);
    QProcess tool;
    tool.start("pdftotext", args << "-layout" << pdf << "-");
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        qFatal("pdftotext failed on %s", qPrintable(pdf));
    return QString::fromUtf8(tool.readAllStandardOutput())
        .simplified()
        .replace(QRegularExpression(" ?/ ?"), "/");
}

int pdfPages(const QString &pdf) {
    QProcess tool;
    tool.start("pdfinfo", {pdf});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        qFatal("pdfinfo failed on %s", qPrintable(pdf));
    const QRegularExpressionMatch m =
        QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(tool.readAll()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString text(const QString &key, const QString &language, const QStringList &args = {}) {
    QString t = Translation::lookup(key, language);
    for (const QString &arg : args)
        t = t.arg(arg);
    return t;
}

QProcessEnvironment belgian() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "fr_BE.UTF-8"); // a decimal comma
    return env;
}

// A campaign under way and more: zone 3005 declared empty, zone 7801 dumped three times,
// a count file waiting, another sent, an upload in the log.
void smallCampaign(const QString &home, const QString &language) {
    OpenFolder open(home, language);
    recordCampaignUnderWay(open.data);
    open.context.config().write(ConfigKeys::language, language);
    open.context.config().write(ConfigKeys::shopCode, QStringLiteral("B-0412"));
    QCOMPARE(Progress::declareEmpty(open.data, "3005"), Progress::EmptyZone::Declared);
    sectorRows(open.data, "UPDATE DETSECT SET NB_FICHIER = 3 WHERE ZONE = '7801'");
    writeFile(open.context.countFolder() + "STK3200.TXT", "3200,9782070368228,    6\r\n");
    writeFile(open.context.saveFolder() + "STK3200.TXT", "3200,9782070368228,    6\r\n");
    writeFile(open.context.saveFolder() + "STK5000.TXT", "5000,9782070368228,    4\r\n");
    LogFile::append(open.context, text("Envoi_Journal", language, {"1"}));
}

// A campaign of sectors 0 to 9 with zones 000 to 999 each (10 000 zones), every third one
// counted.
void largeCampaign(const QString &home) {
    OpenFolder open(home, QStringLiteral("NL"));
    open.context.config().write(ConfigKeys::language, QStringLiteral("NL"));
    sectorRows(open.data, "DELETE FROM DETSECT");
    sectorRows(open.data, "DELETE FROM LISTESECT");
    // A block that returns nothing: run as is, with no rows to read.
    QSqlQuery block = open.data.sectorQuery();
    QVERIFY(block.exec(
               "EXECUTE BLOCK AS DECLARE s INTEGER = 0; DECLARE z INTEGER; BEGIN "
               "WHILE (s < 10) DO BEGIN "
               "INSERT INTO LISTESECT (SECTEUR, MINIMUM, MAXIMUM, NOM, ZONE, POURCENTAGE, VOLUMES, "
               "ZONES) VALUES (:s, 0, 999, 'Rayon ' || :s, '334/1000', '33,4%', 334, "
               ":s || '000 --> ' || :s || '999'); "
               "z = 0; WHILE (z < 1000) DO BEGIN "
               "INSERT INTO DETSECT (ZONE, QUANTITE, SECTEUR, COMPTEUR, NB_FICHIER, ETAT) VALUES "
               "(:s || LPAD(:z, 3, '0'), IIF(MOD(:z, 3) = 0, 1, 0), :s, :z, "
               "IIF(MOD(:z, 3) = 0, 1, 0), 'A'); z = z + 1; END s = s + 1; END END"));
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_startDir;

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::Belgium));
        m_startDir = QDir::currentPath();
        QDir::setCurrent(m_work.path()); // the sector database's trace file goes here
    }
    void cleanupTestCase() { QDir::setCurrent(m_startDir); }

    void zonesInRanges_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("ranges");
        QTest::newRow("nothing missing") << QStringList() << QStringList();
        QTest::newRow("single zones") << QStringList{"3002", "3004", "3009"}
                                      << QStringList{"3002", "3004", "3009"};
        QTest::newRow("runs") << QStringList{"3002", "3003", "3004", "3006", "3007", "3008", "3009",
                                             "3011"}
                              << QStringList{"3002–3004", "3006–3009", "3011"};
        QTest::newRow("a run of two") << QStringList{"3006", "3007"} << QStringList{"3006–3007"};
        QTest::newRow("sector edges") << QStringList{"3000", "3001", "3500", "3998", "3999"}
                                      << QStringList{"3000–3001", "3500", "3998–3999"};
        QTest::newRow("not numbers stand alone") << QStringList{"3001", "30A2", "3003", "3004"}
                                                 << QStringList{"3001", "30A2", "3003–3004"};
    }
    void zonesInRanges() {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, ranges);
        QCOMPARE(Campaign::ranges(codes), ranges);
    }

    // The sectors' missing zones as the database holds them: a sector at its start with
    // nothing counted, one counted whole, one with a zone declared empty.
    void missingZonesOfEachSector() {
        QTemporaryDir home;
        OpenFolder open(home.path());
        recordCampaignUnderWay(open.data);
        Progress::declareEmpty(open.data, "3005");
        sectorRows(open.data, "UPDATE DETSECT SET NB_FICHIER = 0 WHERE ZONE = '3200'");
        const Campaign::Figures figures = Campaign::read(open.context, open.data);
        QCOMPARE(figures.sectors.size(), 4);
        QCOMPARE(figures.sectors.at(0).row.sector, 3);
        QCOMPARE(figures.sectors.at(0).missing, QStringList({"3001–3004", "3006–3200"}));
        QCOMPARE(figures.sectors.at(0).range, QString("3001–3200"));
        QCOMPARE(figures.sectors.at(1).missing, QStringList());
        QCOMPARE(figures.sectors.at(1).range, QString("5000"));
        QCOMPARE(figures.sectors.at(3).missing, QStringList({"7001–7799"}));
        QCOMPARE(figures.sectors.at(3).repeated.size(), 1);
        QCOMPARE(figures.sectors.at(3).repeated.at(0).code, QString("7800"));
        QCOMPARE(figures.sectors.at(3).countFiles, 3);
        sectorRows(open.data, "UPDATE DETSECT SET NB_FICHIER = 0 WHERE SECTEUR = 7");
        QCOMPARE(Campaign::read(open.context, open.data).sectors.at(3).missing,
                 QStringList({"7001–7801"}));
    }

    // The report's figures are those of "progress", in the program's language.
    void reportOfASmallCampaign_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("French") << "FR";
        QTest::newRow("Dutch") << "NL";
    }
    void reportOfASmallCampaign() {
        QFETCH(QString, language);
        QTemporaryDir home;
        smallCampaign(home.path(), language);
        const QString pdf = home.filePath("out/report.pdf");
        QDir().mkpath(home.filePath("out"));
        const CliRun run = runCli({"--home", home.path(), "report", pdf}, belgian());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.trimmed(), text("Cli_RapportCampagne", language, {pdf}));
        QCOMPARE(QFileInfo(pdf).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
        QCOMPARE(folderEntries(home.filePath("out")), QStringList{"report.pdf"});

        const QString report = pdfText(pdf);
        const CliRun progress = runCli({"--home", home.path(), "progress", "--csv"}, belgian());
        QCOMPARE(progress.exitCode, 0);
        QStringList lines = progress.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        // Each sector's row: number, name, range, done/all, percentage, volume, count files.
        const QStringList ranges{"3001–3200", "5000", "6000", "7001–7801"};
        const QStringList files{"1", "1", "1", "5"};
        for (int i = 1; i <= 4; ++i) {
            const QStringList cells = lines.at(i).split(';');
            const QString row = QStringList{cells.at(0), cells.at(1), ranges.at(i - 1), cells.at(2),
                                            cells.at(4), cells.at(3), files.at(i - 1)}
                                    .join(' ');
            QVERIFY2(report.contains(row), qPrintable(row + "\n" + report));
        }
        const QStringList total = lines.at(5).split(';');
        QCOMPARE(total.at(2), QString("6/1003"));
        QCOMPARE(total.at(4), QString("0,6%"));
        for (const QString &line : QStringList{
                 text("Rapport_ZonesFaites", language, {total.at(2)}),
              text("Rapport_Pourcentage", language, {total.at(4)}),
              text("Rapport_Volume", language, {total.at(3)}),
              text("Rapport_Programme", language, {KORVELLO_VERSION}),
              text("Rapport_Magasin", language, {"B-0412"}), text("Rapport_Titre", language),
              // the chart: the sectors and the total
              "3 Secteur3 2/200", "7 Secteur7 2/801",
              text("FBornage.Label1", language) + " 6/1003",
              // missing zones, zones counted more than once, count files
              "3 Secteur3 3001–3004, 3006–3199", "7 Secteur7 7001–7799",
              "5 Secteur5 " + text("Rapport_Aucune", language), "7800 7 2", "7801 7 3",
              text("Rapport_EnAttente", language) + " 1 STK3200.TXT",
              text("Rapport_Envoyes", language) + " 1 STK5000.TXT", "1/1"})
            QVERIFY2(report.contains(line), qPrintable(line + "\n" + report));
        const QRegularExpression lastUpload(
            QRegularExpression::escape(text("Rapport_DernierEnvoi", language, {""})) +
            "\\d\\d/\\d\\d/\\d\\d(\\d\\d)? \\d\\d:\\d\\d:\\d\\d");
        QVERIFY2(report.contains(lastUpload), qPrintable(report));
        QVERIFY(!report.contains(text("Rapport_PasDEnvoi", language)));
    }

    // Ten thousand zones: several pages, each numbered out of all and showing its table's
    // title and headings, and every missing range listed.
    void largeCampaignOverPages() {
        QTemporaryDir home;
        largeCampaign(home.path());
        const QString pdf = home.filePath("large.pdf");
        const CliRun run = runCli({"--home", home.path(), "report", pdf}, belgian());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const int pages = pdfPages(pdf);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        const QString sector = text("FBornage_Secteur", "NL");
        for (int page = 1; page <= pages; ++page) {
            const QString onPage = pdfText(pdf, page, page);
            QVERIFY2(onPage.endsWith(QString("%1/%2").arg(page).arg(pages)), qPrintable(onPage));
            QVERIFY2(onPage.contains(sector + " " + text("FBornage_NomSecteur", "NL")),
                     qPrintable(onPage));
        }
        QVERIFY(pdfText(pdf, 2, 2).contains(text("Rapport_Manquantes", "NL") + " " +
                                            text("Rapport_Suite", "NL")));
        // The sectors' ranges in their table, then their missing zones.
        QStringList expected;
        for (int s = 0; s < 10; ++s)
            expected << QString::number(s) + "000" + kDash + QString::number(s) + "999";
        for (int s = 0; s < 10; ++s)
            for (int z = 1; z < 1000; z += 3)
                expected << QString::number(s) + QString::number(z).rightJustified(3, '0') +
                                kDash + QString::number(s) +
                                QString::number(z + 1).rightJustified(3, '0');
        QStringList found;
        const QRegularExpression range("\\d{4}–\\d{4}");
        for (const QRegularExpressionMatch &m : range.globalMatch(pdfText(pdf)))
            found << m.captured();
        QCOMPARE(found, expected);
    }

    // Nothing is left where the report could not be written, and the reason is told.
    void failureLeavesNothing_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << "missing/report.pdf";
        QTest::newRow("a folder in the way") << "out/taken.pdf";
        QTest::newRow("a file as folder") << "out/file.txt/report.pdf";
    }
    void failureLeavesNothing() {
        QFETCH(QString, target);
        QTemporaryDir home;
        { OpenFolder open(home.path()); }
        QDir().mkpath(home.filePath("out/taken.pdf"));
        writeFile(home.filePath("out/file.txt"), "kept");
        const QString pdf = home.filePath(target);
        const CliRun run = runCli({"--home", home.path(), "report", pdf});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(text("Rapport_Echec", "NL", {pdf, ""})), qPrintable(run.err));
        QCOMPARE(QDir(home.filePath("out"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"file.txt", "taken.pdf"}));
        QVERIFY(!QFileInfo::exists(home.filePath("missing")));
        QCOMPARE(readFile(home.filePath("out/file.txt")), QByteArray("kept"));
    }

    // A copy of the program with no report module beside it: the report says which module
    // it misses, in the program's language, and leaves nothing; the other commands work.
    void missingModuleIsNamed() {
        QTemporaryDir home;
        { OpenFolder open(home.path()); }
        const QString copy = home.filePath("bin/korvello-cli");
        QVERIFY(QDir().mkpath(home.filePath("bin")));
        QVERIFY(QFile::copy(KORVELLO_BIN_DIR "/korvello-cli", copy));
        QVERIFY(QFile::copy(KORVELLO_BIN_DIR "/korvello.lng", home.filePath("bin/korvello.lng")));
        const QString pdf = home.filePath("report.pdf");
        QProcess program;
        program.start(copy, {"--home", home.path(), "report", pdf});
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        const QString told = text("Bibliotheque_Absente", "NL").section("%1", 0, 0);
        QVERIFY2(err.contains(told) && err.contains("korvello-report.so"), qPrintable(err));
        QVERIFY(!QFileInfo::exists(pdf));
        program.start(copy, {"--home", home.path(), "status"});
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitCode(), 0);
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no file") << QStringList{"report"};
        QTest::newRow("two files") << QStringList{"report", "a.pdf", "b.pdf"};
        QTest::newRow("an option of another command") << QStringList{"report", "--csv", "a.pdf"};
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QTemporaryDir home;
        const CliRun run = runCli(QStringList{"--home", home.path()} + args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(text("Usage_Essayez", "NL")), qPrintable(run.err));
        QCOMPARE(folderEntries(home.path()), QStringList());
    }

    // The chart shows what the grid shows, and follows it.
    void chartFollowsTheGrid() {
        QTemporaryDir home;
        OpenFolder open(home.path());
        recordCampaignUnderWay(open.data);
        ProgressWindow window(open.context, open.data);
        window.refreshOnActivation();
        QList<Chart::Bar> bars = window.m_chart->bars();
        QCOMPARE(bars.size(), 5);
        QCOMPARE(bars.at(0).label, QString("3 Secteur3"));
        QCOMPARE(bars.at(0).figure, QString("1 / 200"));
        QCOMPARE(bars.at(4).label, QString("Total"));
        QCOMPARE(bars.at(4).figure, QString("5 / 1003"));
        window.m_zoneList->setCurrentCell(4, 0); // zone 3005
        window.declareCurrentZoneEmpty();
        bars = window.m_chart->bars();
        QCOMPARE(bars.at(0).figure, QString("2 / 200"));
        QCOMPARE(bars.at(0).done, 2);
        QCOMPARE(bars.at(4).figure, QString("6 / 1003"));
    }

    // The window's PDF and its printing draw the pages korvello-cli draws.
    void windowDrawsTheSamePages() {
        QTemporaryDir home;
        smallCampaign(home.path(), "FR");
        const QString fromCli = home.filePath("cli.pdf");
        QCOMPARE(runCli({"--home", home.path(), "report", fromCli}, belgian()).exitCode, 0);
        const QString fromWindow = home.filePath("window.pdf");
        const QString printed = home.filePath("printed.pdf");
        {
            OpenFolder open(home.path());
            ProgressWindow window(open.context, open.data);
            window.refreshOnActivation();
            QVERIFY(window.writeReport(fromWindow));
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            printer.setPageLayout(ReportPages::pageLayout());
            QCOMPARE(ReportPages::paint(printer, Campaign::read(open.context, open.data),
                                        open.context),
                     1);
        }
        // The moment of each aside.
        const QRegularExpression moment(
            QRegularExpression::escape(text("Rapport_Date", "FR", {""})) + "\\S+ \\S+");
        const QString cli = pdfText(fromCli).remove(moment);
        QVERIFY(cli.contains(text("Rapport_Manquantes", "FR")));
        QCOMPARE(pdfText(fromWindow).remove(moment), cli);
        QCOMPARE(pdfText(printed).remove(moment), cli);
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
