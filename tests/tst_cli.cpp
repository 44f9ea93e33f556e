// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/firebirdengine.h"
#include "core/device/bridge.h"
#include "core/platform/appcontext.h"
#include "core/settings/settings.h"
#include "support/adbdouble.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cli.h"
#include "support/files.h"
#include "support/handheldrows.h"

namespace {
// A handheld count database with two zones.
QByteArray handheldDatabase(const QString &path) {
    return makeCountDatabase(path, {{"A1", "9782070360024", 2, "10:00:00", "O"},
                                    {"B2", "9782070360024", 5, "10:00:00", "N"}});
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
    }

    // The help in the program's language, which is the one stored, else the system's (French
    // or Dutch, else Dutch): every command and option, with its text from the language file.
    void helpInTheProgramsLanguage_data() {
        QTest::addColumn<QByteArray>("settings"); // "CONF" of Korvello.conf
        QTest::addColumn<QStringList>("locale");  // variables set, the others unset
        QTest::addColumn<QString>("language");
        QTest::newRow("nothing said") << QByteArray() << QStringList{"LC_ALL=C.UTF-8"} << "NL";
        QTest::newRow("French stored")
            << QByteArray("LNG=FR\n") << QStringList{"LC_ALL=C.UTF-8"} << "FR";
        QTest::newRow("French system") << QByteArray() << QStringList{"LANG=fr_BE.UTF-8"} << "FR";
        QTest::newRow("French messages")
            << QByteArray() << QStringList{"LANG=en_GB.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"} << "FR";
        QTest::newRow("Dutch system") << QByteArray() << QStringList{"LANG=nl_BE.UTF-8"} << "NL";
        QTest::newRow("LC_ALL before LANG")
            << QByteArray() << QStringList{"LC_ALL=nl_NL.UTF-8", "LANG=fr_BE.UTF-8"} << "NL";
        QTest::newRow("English system") << QByteArray() << QStringList{"LANG=en_GB.UTF-8"} << "NL";
        QTest::newRow("Dutch stored, French system")
            << QByteArray("LNG=NL\n") << QStringList{"LANG=fr_BE.UTF-8"} << "NL";
    }
    void helpInTheProgramsLanguage() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, locale);
        QFETCH(QString, language);
        QTemporaryDir home;
        writeFile(home.filePath("Korvello.conf"), "[CONF]\n" + settings);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
            env.remove(variable);
        for (const QString &variable : locale)
            env.insert(variable.section('=', 0, 0), variable.section('=', 1));
        const auto said = [&](const char *key, const QStringList &args = {}) {
            return cliText(key, args, language);
        };

        CliRun run = runCli({"--home", home.path(), "--help"}, env);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.isEmpty());
        QVERIFY2(run.out.startsWith(said("Aide_Usage") + "\n"), qPrintable(run.out));
        QVERIFY(run.out.contains("\n" + said("Aide_Commandes") + "\n"));
        QVERIFY(run.out.contains("\n" + said("Aide_Options") + "\n"));
        for (const char *command : {"status", "dump", "upload", "progress", "empty-zone", "reset",
                                    "test-server", "fetch-settings", "build-articles", "transfer"})
            QVERIFY2(run.out.contains(QString("\n  ") + command), command);
        QVERIFY(run.out.contains("--home <DIR>"));
        // The texts are wrapped at word boundaries: as one line, each is there whole.
        const QString flat = QString(run.out).replace(QRegularExpression(" *\n *"), " ");
        for (const char *key : {"Aide_Description", "Aide_Etat", "Aide_Vidage", "Aide_Raz",
                                "Aide_Sortie", "Aide_OptYes", "Aide_OptVersion", "Aide_OptHome"})
            QVERIFY2(flat.contains(said(key)), key);
        // Where the program folder of this copy really is.
        QVERIFY2(flat.contains(said("Aide_Dossier", {KORVELLO_BIN_DIR})), qPrintable(run.out));
        // Neither a key left unlooked-up nor a text of Qt's own.
        QVERIFY(!run.out.contains("Aide_") && !run.out.contains("Usage_"));
        QVERIFY(!run.out.contains("Displays") && !run.out.contains("Arguments:"));
        // Texts fit a terminal's 80 columns (a command's synopsis stands as it is).
        for (const QString &line : run.out.split('\n'))
            QVERIFY2(line.size() <= 79 || (line.startsWith("  ") && line.at(2) != ' '),
                     qPrintable(line));

        // A usage error in the same language.
        run = runCli({"--home", home.path(), "fly"}, env);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, "korvello-cli: " + said("Usage_CommandeInconnue", {"fly"}) + "\n" +
                              said("Usage_Essayez") + "\n");
        // And what status tells.
        run = runCli({"--home", home.path(), "status"}, env);
        QVERIFY2(run.out.contains(said("Cli_EnAttente", {"0"})), qPrintable(run.out));
    }

    // The version names the licence, as the window program's does.
    void version() {
        const CliRun run = runCli({"--version"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, "korvello-cli 3.6.3.0\nCopyright The Korvello developers\n"
                          "Licence: Apache-2.0 <https://www.apache.org/licenses/LICENSE-2.0>\n");
        QVERIFY(run.err.isEmpty());
    }

    // The package's manual page and completion name the commands of the help, in its order,
    // with the same options and arguments.
    void packagingAgreesWithTheHelp() {
        const CliRun run = runCli({"--help"});
        QCOMPARE(run.exitCode, 0);
        const QStringList help = run.out.split('\n');
        QStringList names, synopses;
        for (qsizetype i = help.indexOf(cliText("Aide_Commandes")) + 1;
             i > 0 && !help.at(i).isEmpty(); ++i) {
            const QString &line = help.at(i);
            if (!line.startsWith("  ") || line.at(2) == ' ')
                continue; // a help text's next line
            // The help text begins in column 18 unless the synopsis is too long for it.
            const QString synopsis =
                (line.size() > 18 && line.at(17) == ' ' ? line.mid(2, 15) : line).trimmed();
            synopses << synopsis;
            names << synopsis.section(' ', 0, 0);
        }
        QVERIFY2(names.size() >= 10, qPrintable(run.out));

        // The manual page: ".B name" or ".BI name \" arguments\"" after each ".TP" of COMMANDS.
        QFile page(KORVELLO_SOURCE_DIR "/packaging/korvello-cli.1");
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString manual = QString::fromUtf8(page.readAll());
        const QString commands = manual.section(".SH COMMANDS\n", 1).section("\n.SH ", 0, 0);
        QStringList pageNames;
        const QStringList entries = commands.split(".TP\n", Qt::SkipEmptyParts);
        for (const QString &entry : entries) {
            QString first = entry.section('\n', 0, 0);
            first.replace("\\-", "-");
            const QString name = first.section(' ', 1, 1);
            pageNames << name;
            if (first.startsWith(".BI ")) {
                const QString arguments = first.section(' ', 2).remove('"');
                QCOMPARE(name + arguments, synopses.value(names.indexOf(name)));
            }
        }
        QCOMPARE(pageNames, names);

        // The completion, as bash asks for it.
        const auto complete = [](const QStringList &words) {
            QProcess bash;
            bash.start("bash", QStringList{"-c",
                                           "source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                                           "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _korvello_cli; "
                                           "echo \"${COMPREPLY[*]}\"",
                                           "_", KORVELLO_SOURCE_DIR
                                           "/packaging/korvello-cli.bash-completion",
                                           "korvello-cli"} +
                                   words);
            bash.waitForFinished();
            return QString::fromUtf8(bash.readAllStandardOutput()).trimmed();
        };
        QCOMPARE(complete({""}), names.join(' '));
        for (qsizetype i = 0; i < names.size(); ++i) {
            QStringList options{"--home", "--help", "--version"};
            static const QRegularExpression option("--[a-z]+");
            for (const QRegularExpressionMatch &match : option.globalMatch(synopses.at(i)))
                options << match.captured();
            QCOMPARE(complete({names.at(i), "--"}), options.join(' '));
        }
    }

    // A question shows the answer letters of the user's language and takes them, and y.
    void questionsInTheUsersLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("letter"); // the language's yes, as the question shows it
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("yes");
        QTest::newRow("French o") << "FR"
                                  << "o" << QByteArray("o\n") << true;
        QTest::newRow("French oui") << "FR"
                                    << "o" << QByteArray("Oui\n") << true;
        QTest::newRow("French y") << "FR"
                                  << "o" << QByteArray("y\n") << true;
        QTest::newRow("French n") << "FR"
                                  << "o" << QByteArray("n\n") << false;
        QTest::newRow("French empty") << "FR"
                                      << "o" << QByteArray("\n") << false;
        QTest::newRow("French j is no word") << "FR"
                                             << "o" << QByteArray("j\n") << false;
        QTest::newRow("Dutch j") << "NL"
                                 << "j" << QByteArray("j\n") << true;
        QTest::newRow("Dutch ja") << "NL"
                                  << "j" << QByteArray("ja\n") << true;
        QTest::newRow("Dutch y") << "NL"
                                 << "j" << QByteArray("y\n") << true;
        QTest::newRow("Dutch nee") << "NL"
                                   << "j" << QByteArray("nee\n") << false;
        QTest::newRow("Dutch o is no word") << "NL"
                                            << "j" << QByteArray("o\n") << false;
    }
    void questionsInTheUsersLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, letter);
        QFETCH(QByteArray, typed);
        QFETCH(bool, yes);
        QTemporaryDir home;
        // A count file waiting and a server where none listens: Yes leads to a connection
        // error (1), No to a cancelled upload (3).
        writeFile(home.filePath("Korvello.conf"),
                  "[CONF]\nLNG=" + language.toUtf8() + "\n[FTP]\nHOST=127.0.0.1:1\n");
        writeFile(home.filePath("Files/Stk3001.txt"), "3001,9782070360024,00001\r\n");
        CliOnTerminal cli({"--home", home.path(), "upload"});
        QVERIFY(cli.waitForOutput("/N] "));
        cli.type(typed);
        const CliRun run = cli.finish();
        QVERIFY2(run.out.contains(cliText("Button2_Msg1", {}, language) + "\n[" + letter + "/N] "),
                 qPrintable(run.out));
        QCOMPARE(run.exitCode, yes ? 1 : 3);
        QVERIFY2((run.out + run.err)
                     .contains(yes ? cliText("Up_ConnexionKo", {"127.0.0.1:1"}, language)
                                   : cliText("Cli_EnvoiAnnule", {}, language)),
                 qPrintable(run.out + run.err));
        QVERIFY(QFile::exists(home.filePath("Files/Stk3001.txt")));
    }

    // The system's reason for a failure comes in the program's language too, whatever the
    // session's: here a list of codes that is not there.
    void systemReasonsInTheProgramsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("French") << "FR";
        QTest::newRow("Dutch in a French session") << "NL";
    }
    void systemReasonsInTheProgramsLanguage() {
        QFETCH(QString, language);
        QTemporaryDir home;
        writeFile(home.filePath("Korvello.conf"), "[CONF]\nLNG=" + language.toUtf8() + "\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("LC_ALL");
        env.insert("LANG", "fr_BE.UTF-8");
        const QString missing = home.filePath("nonexistent.txt");
        const CliRun run =
            runCli({"--home", home.path(), "build-articles", "--text", missing}, env);
        QCOMPARE(run.exitCode, 1);
        const QString reason = cliText("Errno_ENOENT", {}, language);
        QVERIFY(!reason.isEmpty());
        QVERIFY2(run.err.contains(cliText("Err_Lecture", {missing, reason}, language)),
                 qPrintable(run.err));
    }

    // Errors on standard error, after the program's name; what a command tells otherwise on
    // standard output.
    void errorsGoToStandardError_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("countFileWaiting");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");  // how standard error begins, after the prefix
        QTest::addColumn<QString>("output"); // standard output, whole
        const QByteArray noTool = "ADB=/nonexistent/\n";
        QTest::newRow("upload, no server, a file waiting")
            << QStringList{"--home", "%home", "upload"} << QByteArray("LNG=FR\n") << true << 1
            << cliText("Up_PasDeServeur_1", {"1"}, "FR") << QString();
        QTest::newRow("upload --yes, nothing waiting")
            << QStringList{"--home", "%home", "upload", "--yes"} << QByteArray() << false << 0
            << QString() << cliText("AucunTransfert") + "\n";
        QTest::newRow("test-server without a server")
            << QStringList{"--home", "%home", "test-server"} << QByteArray("LNG=FR\n") << false << 1
            << cliText("Srv_PasDeServeur", {}, "FR") << QString();
        QTest::newRow("transfer without a handheld")
            << QStringList{"--home", "%home", "transfer"} << QByteArray(noTool) << false << 1
            << cliText("AppDeConnecte") << QString();
    }
    void errorsGoToStandardError() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, settings);
        QFETCH(bool, countFileWaiting);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QFETCH(QString, output);
        QTemporaryDir home;
        writeFile(home.filePath("Korvello.conf"), "[CONF]\n" + settings);
        if (countFileWaiting)
            writeFile(home.filePath("Files/Stk3001.txt"), "3001,9782070360024,00001\r\n");
        args.replaceInStrings("%home", home.path());
        const CliRun run = runCli(args);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, output);
        if (error.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.startsWith("korvello-cli: " + error), qPrintable(run.err));
        if (countFileWaiting)
            QVERIFY(QFile::exists(home.filePath("Files/Stk3001.txt")));
    }

    // A folder named with --home that does not exist is said so, and nothing is made there.
    void missingProgramFolder() {
        QTemporaryDir work;
        const QString missing = work.filePath("nowhere");
        const CliRun run = runCli({"--home", missing, "status"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        // In the language of the default program folder's settings, Dutch without them.
        QVERIFY2(run.err == "korvello-cli: " + cliText("Err_DossierProgramme", {missing}) + "\n" ||
                     run.err ==
                         "korvello-cli: " + cliText("Err_DossierProgramme", {missing}, "FR") + "\n",
                 qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // The numeric mode is named in the user's language; the handheld's own words stay.
    void dumpModeInTheUsersLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("param"); // the handheld's Param.txt; empty: none
        QTest::addColumn<QString>("shown");
        QTest::newRow("French, numeric") << "FR" << QByteArray() << "Numérique";
        QTest::newRow("Dutch, numeric") << "NL" << QByteArray() << "Numeriek";
        QTest::newRow("Dutch, numeric by Param.txt")
            << "NL" << QByteArray("Numérique\r\n") << "Numeriek";
        QTest::newRow("Dutch, the handheld's word") << "NL" << QByteArray("Alpha\r\n") << "Alpha";
    }
    void dumpModeInTheUsersLanguage() {
        QFETCH(QString, language);
        QFETCH(QByteArray, param);
        QFETCH(QString, shown);
        QTemporaryDir home;
        AdbDouble adb(home.filePath("tools"));
        adb.connectOne();
        writeFile(home.filePath("Korvello.conf"),
                  "[CONF]\nLNG=" + language.toUtf8() + "\nADB=" + adb.prefix().toUtf8() + "\n");
        adb.putFile(Bridge::kCountDatabase, handheldDatabase(home.filePath("handheld.s3db")));
        if (!param.isEmpty())
            adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", param);
        const CliRun run = runCli({"--home", home.path(), "status"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(cliText("Cli_ModeVidage", {shown}, language) + "\n"),
                 qPrintable(run.out));
        // The value read stays as the handheld wrote it: the window still takes it.
        QVERIFY(!run.out.contains(language == "NL" ? "Numérique" : "Numeriek"));
    }

    // Usage errors say what is wrong in the program's language (Dutch here), never in Qt's.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("no command") << QStringList{} << cliText("Usage_PasDeCommande");
        QTest::newRow("unknown command")
            << QStringList{"fly"} << cliText("Usage_CommandeInconnue", {"fly"});
        QTest::newRow("unknown option")
            << QStringList{"--fast", "status"} << cliText("Usage_OptionInconnue", {"--fast"});
        QTest::newRow("unknown short option")
            << QStringList{"-q", "status"} << cliText("Usage_OptionInconnue", {"-q"});
        QTest::newRow("extra argument")
            << QStringList{"status", "now"} << cliText("Usage_SansArgument", {"status"});
        QTest::newRow("home without folder")
            << QStringList{"status", "--home"} << cliText("Usage_ValeurManquante", {"--home"});
        QTest::newRow("a value to --yes")
            << QStringList{"upload", "--yes=no"} << cliText("Usage_ValeurEnTrop", {"--yes"});
        QTest::newRow("fetch-settings without code")
            << QStringList{"fetch-settings"} << cliText("Usage_CodeManquant");
        QTest::newRow("test-server with --yes")
            << QStringList{"test-server", "--yes"} << cliText("Usage_OuiInutile", {"test-server"});
        QTest::newRow("status with --serial")
            << QStringList{"status", "--serial", "R1"} << cliText("Usage_SerialAll");
        QTest::newRow("--serial and --all")
            << QStringList{"transfer", "--serial", "R1", "--all"} << cliText("Usage_SerialOuAll");
        QTest::newRow("empty --serial")
            << QStringList{"transfer", "--serial", " "} << cliText("Usage_SerialVide");
        QTest::newRow("--zones not a digit")
            << QStringList{"progress", "--zones", "x"} << cliText("Usage_ZonesChiffre");
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QVERIFY(!said.isEmpty());
        const CliRun run = runCli(args);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, "korvello-cli: " + said + "\n" + cliText("Usage_Essayez") + "\n");
        QVERIFY(run.out.isEmpty());
    }

    void statusOfAConnectedHandheld() {
        QTemporaryDir home;
        AdbDouble adb(home.filePath("tools"));
        adb.connectOne();
        const QString count = home.filePath("Count files") + "/";
        writeFile(home.filePath("Korvello.conf"),
                  "[CONF]\nADB=" + adb.prefix().toUtf8() + "\nEDITCHEMIN=" + count.toUtf8() + "\n");
        for (const char *name : {"Stk3001.txt", "STK3002.TXT", "stkA_12.txt", "Stk3003.csv",
                                 "notes.txt", ".Stk3004.txt"})
            writeFile(count + name, "3001,9782070360024,00001\r\n");
        QVERIFY(QDir().mkpath(count + "Stk9999.txt")); // a folder is no count file
        adb.putFile(Bridge::kCountDatabase, handheldDatabase(home.filePath("handheld.s3db")));
        adb.putFile(Bridge::kHandheldTempFolder + "Param.txt", "Alpha\r\n");
        const CliRun run = runCli({"--home", home.path(), "status"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QStringList({cliText("AppConnecte"), cliText("Cli_DossierComptage", {count}),
                              cliText("Cli_EnAttente", {"3"}), cliText("Cli_ModeVidage", {"Alpha"}),
                              cliText("Cli_Zones", {"2"}), "  A1\t2", "  B2\t5", ""})
                     .join('\n'));
        QCOMPARE(adb.calls().size(), 3);         // devices, and the two pulls; nothing pushed
        QVERIFY(!QFile::exists(home.path() + "/Temp")); // a look leaves nothing behind
    }

    // Several handhelds: each one in serial order with its state and model; the ready ones
    // with their own dump mode and zones, each pulled by its serial.
    void statusOfSeveralHandhelds() {
        QTemporaryDir home;
        AdbDouble adb(home.filePath("tools"));
        adb.plug("R58M2", "device", "TC21");
        adb.plug("R58M1", "device", "SM-A505FN");
        adb.plug("R58M3", "unauthorized");
        writeFile(home.filePath("Korvello.conf"), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n");
        adb.putFile("R58M1", Bridge::kCountDatabase,
                    makeCountDatabase(home.filePath("one.s3db"),
                                      {{"A1", "9782070360024", 3, "10:00:00", "O"}}));
        adb.putFile("R58M2", Bridge::kCountDatabase, handheldDatabase(home.filePath("two.s3db")));
        adb.putFile("R58M2", Bridge::kHandheldTempFolder + "Param.txt", "Alpha\r\n");
        const CliRun run = runCli({"--home", home.path(), "status"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QStringList(
                     {cliText("AppConnectes", {"2"}) + "\n" + cliText("AppNonAutorise", {"R58M3"}),
                      cliText("Cli_DossierComptage", {home.path() + "/Files/"}),
                      cliText("Cli_EnAttente", {"0"}),
                      cliText("Portable_Ligne", {"R58M1 (SM A505FN)", cliText("Portable_Pret")}),
                      "  " + cliText("Cli_ModeVidage", {cliText("Cli_Numerique")}),
                      "  " + cliText("Cli_Zones", {"1"}), "    A1\t3",
                      cliText("Portable_Ligne", {"R58M2 (TC21)", cliText("Portable_Pret")}),
                      "  " + cliText("Cli_ModeVidage", {"Alpha"}),
                      "  " + cliText("Cli_Zones", {"2"}), "    A1\t2", "    B2\t5",
                      cliText("Portable_Ligne", {"R58M3", cliText("Portable_NonAutorise")}), ""})
                     .join('\n'));
        // Each ready handheld is asked by its serial; the one not authorised is not asked.
        QCOMPARE(adb.callsTo("R58M1").size(), 2);
        QCOMPARE(adb.callsTo("R58M2").size(), 2);
        for (const QStringList &call : adb.calls())
            QVERIFY2(call.first() == "-s" || call == QStringList({"devices", "-l"}),
                     qPrintable(call.join(' ')));
        QVERIFY(adb.callsTo("R58M3").isEmpty());
    }

    void statusOnAFirstStart() {
        QTemporaryDir home;
        AdbDouble adb(home.filePath("tools")); // no handheld listed
        writeFile(home.filePath("Korvello.conf"), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n");
        const CliRun run = runCli({"--home", home.path(), "status"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringList({cliText("AppDeConnecte"),
                                       cliText("Cli_DossierComptage", {home.path() + "/Files/"}),
                                       cliText("Cli_EnAttente", {"0"}), ""})
                              .join('\n'));
        QFile conf(home.filePath("Korvello.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QVERIFY(conf.readAll().endsWith("FTP_AVAILABLE=0\n\n[FTP]\nCHECK=0\n"));
    }

    // The Firebird client, libcurl and libssh are loaded by what uses them only: with
    // stand-ins that cannot be used first on the library path, status (a handheld's count
    // database read too), --version and --help work as ever and load none of them; the
    // connection test says, in the staff's language, which library is missing and which
    // package brings it.
    void librariesLoadedWhenNeeded() {
        QTemporaryDir home;
        AdbDouble adb(home.filePath("tools"));
        adb.connectOne();
        adb.putFile(Bridge::kCountDatabase, handheldDatabase(home.filePath("handheld.s3db")));
        const QByteArray conf = "[CONF]\nLNG=FR\nADB=" + adb.prefix().toUtf8() + "\n";
        writeFile(home.filePath("Korvello.conf"), conf);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", KORVELLO_STANDINS);
        const CliRun status = runCli({"--home", home.path(), "status"}, env);
        QCOMPARE(status.err, QString());
        QCOMPARE(status.exitCode, 0);
        QVERIFY2(status.out.contains("  B2\t5\n"), qPrintable(status.out));
        for (const char *option : {"--version", "--help"}) {
            const CliRun run = runCli({option}, env);
            QCOMPARE(run.err, QString());
            QCOMPARE(run.exitCode, 0);
        }

        struct Case {
            QByteArray server;
            QString library, package;
        };
        const Case cases[] = {{"HOST=127.0.0.1\n", "libcurl.so.4", "libcurl4"},
                              {"HOST=127.0.0.1\nSSH=1\n", "libssh.so.4", "libssh-4"}};
        for (const Case &each : cases) {
            writeFile(home.filePath("Korvello.conf"), conf + "[FTP]\n" + each.server);
            const CliRun test = runCli({"--home", home.path(), "test-server"}, env);
            QCOMPARE(test.exitCode, 1);
            QVERIFY2(test.err.contains(cliText("Bibliotheque_Absente", {each.library, each.package},
                                               "FR")),
                     qPrintable(test.err));
        }
    }

    // Both programs make their files private, whatever file mode mask they were started
    // with (here 022, which leaves files readable by all).
    void filesMadeAreThePrivateOwnersOnly() {
        QTemporaryDir home;
        QTemporaryDir window;
        writeFile(home.filePath("codes.txt"), "9782070360024\n");
        AdbDouble adb(window.filePath("tools"));
        adb.connectOne();
        writeFile(window.filePath("Korvello.conf"), "[CONF]\nADB=" + adb.prefix().toUtf8() + "\n");
        QFile::setPermissions(window.filePath("Korvello.conf"),
                              QFile::ReadOwner | QFile::WriteOwner);
        const mode_t mask = ::umask(022);
        const CliRun run =
            runCli({"--home", home.path(), "build-articles", "--text", home.filePath("codes.txt"),
                    "--report", home.filePath("report.txt")});
        // The window program: its device watch finds the handheld and makes the count and
        // save folders; it is stopped once they are there.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(window.path());
        program.start(QStringLiteral(KORVELLO_BIN_DIR "/korvello"), {"--home", window.path()});
        ::umask(mask);
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(window.filePath("Files/Save")).isDir(), 60000);
        program.kill();
        program.waitForFinished();
        QCOMPARE(run.exitCode, 0);

        QStringList made;
        for (const QString &folder : {home.path(), window.path()}) {
            QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
            while (entries.hasNext()) {
                const QString path = entries.next();
                if (path == home.filePath("codes.txt") ||
                    path.startsWith(window.filePath("tools")) ||
                    path == window.filePath("Korvello.conf"))
                    continue; // the test's own
                made << path;
                const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
                QVERIFY2(!(QFile::permissions(path) & others), qPrintable(path));
            }
        }
        // What was looked at: the settings, the log, the article database and its report, and
        // the folders the window program made.
        for (const QString &path : {home.filePath("Korvello.conf"), home.filePath("Korvello.log"),
                                    home.filePath("GenCodBD.s3db"), home.filePath("report.txt"),
                                    window.filePath("Files"), window.filePath("Files/Save")})
            QVERIFY2(made.contains(path), qPrintable(made.join('\n')));
    }

    // A start with nothing to complete leaves the settings file as it is, bytes and time.
    void startLeavesACompleteSettingsFileUntouched() {
        QTemporaryDir home;
        writeFile(home.filePath("Korvello.conf"), "[CONF]\nLNG=FR\n");
        QCOMPARE(runCli({"--home", home.path(), "progress"}).exitCode, 0);
        const QByteArray completed = readFile(home.filePath("Korvello.conf"));
        QCOMPARE(completed, QByteArray("[CONF]\nLNG=FR\nADB=\nFTP_AVAILABLE=0\n\n[FTP]\nCHECK=0\n"));
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
        {
            QFile file(home.filePath("Korvello.conf"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        QCOMPARE(runCli({"--home", home.path(), "progress"}).exitCode, 0);
        QCOMPARE(readFile(home.filePath("Korvello.conf")), completed);
        QCOMPARE(QFileInfo(home.filePath("Korvello.conf")).lastModified(), old);
    }

    // The window saving its settings again and again while korvello-cli starts on the same
    // file, each start completing the keys the file lacks: neither loses the other's change.
    void settingsSavedWhileTheCommandLineStarts() {
        QTemporaryDir home;
        AppContext context(home.path());
        SettingsForm form;
        form.countFolder = home.filePath("Count/");
        form.serverShown = true;
        form.serverCopy = true;
        form.host = "ftp.example";
        int saves = 0;
        for (int round = 0; round < 8; ++round) {
            writeFile(context.configPath(), "[CONF]\nLNG=FR\n");
            QProcess cli;
            cli.start(KORVELLO_BIN_DIR "/korvello-cli", {"--home", home.path(), "progress"});
            cli.closeWriteChannel();
            QVERIFY(cli.waitForStarted());
            while (!cli.waitForFinished(0)) {
                form.shopCode = QString("SHOP%1").arg(++saves);
                QVERIFY(Settings::save(context, form));
            }
            QCOMPARE(cli.exitCode(), 0);
            const IniFile config = context.config();
            const QString where = QString("round %1:\n%2").arg(round).arg(
                QString::fromUtf8(readFile(context.configPath())));
            QVERIFY2(config.has(ConfigKeys::toolsFolder), qPrintable(where));
            QVERIFY2(config.read(ConfigKeys::shopCode) == form.shopCode, qPrintable(where));
            QVERIFY2(config.read(ConfigKeys::serverShown) == 1, qPrintable(where));
            QVERIFY2(config.read(ConfigKeys::serverCopy) == 1, qPrintable(where));
            QVERIFY2(config.read(ConfigKeys::host) == "ftp.example", qPrintable(where));
            QVERIFY2(config.read(ConfigKeys::language) == "FR", qPrintable(where));
        }
        qInfo("%d saves during 8 starts", saves);
    }

    // A process hung while holding the start-up lock of the sector database's engine: a
    // start waits a bounded time, then says which process holds it and what to do, and ends
    // with status 1. Once the lock is let go, starts work again.
    void heldEngineStartLock() {
        QTemporaryDir home;
        QTemporaryDir runtime; // the session's runtime folder, private as a session's is
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QVERIFY(FirebirdEngine::prepare().isEmpty()); // the engine's folders, as a start makes them
        const QString lockFile = qEnvironmentVariable("FIREBIRD_LOCK") + "/fb_init";
        QVERIFY2(lockFile.startsWith(QFileInfo(runtime.path()).canonicalFilePath()),
                 qPrintable(lockFile));
        const int held = ::open(QFile::encodeName(lockFile).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        const CliRun blocked = runCli({"--home", home.path(), "progress"}, env);
        ::close(held);
        QCOMPARE(blocked.exitCode, 1);
        const QString holder = QString::fromUtf8(readFile("/proc/self/comm")).trimmed();
        QVERIFY2(blocked.err.contains(cliText(
                     "Moteur_Bloque", {QString::number(QCoreApplication::applicationPid()),
                                       holder, lockFile, "15"})),
                 qPrintable(blocked.err));
        QCOMPARE(runCli({"--home", home.path(), "progress"}, env).exitCode, 0);
    }

    void unwritableProgramFolderIsAnError() {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath("Korvello.conf")));
        const CliRun run = runCli({"--home", home.path(), "status"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Korvello.conf"), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
