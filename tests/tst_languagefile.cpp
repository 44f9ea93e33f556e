// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/inifile.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The sections whose keys everyKeyTheProgramNeedsIsThere checks.
const QString kLanguages[] = {QStringLiteral("FR"), QStringLiteral("NL")};

// Keys of the language file's sections, as written.
QMap<QString, QSet<QString>> sectionKeys(const QString &path) {
    // Reads the file as plain UTF-8 text without IniFile, so these checks don't depend on the
    // parser they cover. Section names are upper-cased but keys are kept as written, so FR and NL
    // must spell each key alike. Lines before the first section are dropped, and a key given twice
    // counts once.
    QMap<QString, QSet<QString>> result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QString section;
    // Splitting on "\n" leaves a "\r" from Windows line ends, which trimmed drops.
    for (const QString &raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        // For "[FR]", indexOf gives 3, so mid(1, 2) takes "FR"; with no "]" the length is negative
        // and mid takes the rest of the line. Comment lines and lines without "=" are skipped, and
        // the key is what comes before the first "=", trimmed.
        if (line.startsWith('['))
            section = line.mid(1, line.indexOf(']') - 1).toUpper();
        else if (!section.isEmpty() && line.contains('=') && !line.startsWith(';'))
            result[section].insert(line.left(line.indexOf('=')).trimmed());
    }
    // Sections are keyed by their upper-cased names, so "[fr]" and "[FR]" add to the same set.
    return result;
}

// The keys the program looks up one by one, and the windows' element keys.
QStringList requiredKeys() {
    // Keys listed by hand, for lookups the source scan below can't see. The windows' element keys
    // are added from the map after the list.
    QStringList keys = {"FChargeDB_CreaLog",
                        "FMain.Caption",
                        "FMain.Label8",
                        "AppConnecte",
                        "AppDeConnecte",
                        "Transfert2",
                        "Transfert3",
                        "AucunTransfert",
                        "ShowAvance",
                        "FTransfer_DbInexist",
                        "FTransfer_DebCopie",
                        "FTransfer_1.Label1",
                        "FTransfer_FinDB",
                        "FTransfer_FinDB2",
                        "FBornage_Zones",
                        "FBornage_quantite",
                        "FVidage_Pasfichier",
                        "FVidage_PasZone",
                        "FVidage_PasZone2",
                        "FVidage_Add",
                        "FVidage_zone",
                        "FVidage_DejaSaisie",
                        "FVidage_DejaSaisie2",
                        "FVidage_DejaSaisie3",
                        "FVidage_Transok",
                        "FVidage_Transko",
                        "FBornage_Secteur",
                        "FBornage_NomSecteur",
                        "FBornage_Volumes",
                        "FBornage_Avancement",
                        "FBornage_nbfichier",
                        "FParam_1.Label10",
                        "FParam_DelImp",
                        "FParam_Reinit",
                        "FParam_save",
                        "FParam_Vide",
                        "Confirmer",
                        "Annuler",
                        "Transfert",
                        "Button2_Msg1",
                        "SAUVEOK",
                        "FChargeDB_ChoixProduit",
                        "FChargeDB_ChoixDB",
                        "FChargeDB_CreaDB",
                        "FChargeDB_FinDB",
                        "FChargeDB_FinDB2",
                        "FChargeDB_FinDB3"};
    // Each form's elements, separated by blanks. Each element becomes a key made of the form's
    // name, a dot and the element's name, so "FMain" and "Label8" give "FMain.Label8".
    const QMap<QString, QString> elements = {
        {"FMain", "Panel1 Label6 Label8 Label9 LInvent Panel8 Button3 Panel7 Button2 Panel6 "
                  "Button1 Panel2 PanelGen Label1 PanelTransf Label2 PanelVidage Label3 Panel3 "
                  "Label4 Panel4 Label5 Panel5 Label7"},
        {"FChargeBD", "Label11 Label12 Panel1 Panel2 Panel3 Label2 Label4 Label13 Label14 "
                      "ButtonCharger ButtonFermer RadioButton1 RadioButton2 "
                      "ButtonOpenDialogTexte CBXTP CBXLivre CBXVideo CBXMedia CBXPapet "
                      "CBXDisque CBXDivers Panel4 Label7 Label8 Label1 Label3 Label5 Label6 "
                      "ButtonOpenDialog Button1"},
        {"FTransfer", "Panel1 Panel2 Panel3 Label1 ButtonTransfer ButtonFermer"},
        {"FVidage", "Panel1 Panel2 Panel3 ButtonTransfer ButtonFermer"},
        {"FParam", "Panel1 Panel2 Panel3 Label1 Label2 ButtonFermer RadioButtonTT RadioButtonV "
                   "Panel5 Label8 Label7 Label3 Label4 Label5 Label6 ButtonOpenDialog "
                   "ButtonOpenDialogCheminSecu Panel8 Label10 Label14 Label15 Label16 Label17 "
                   "Label18 Label19 Label20 ButtonOpenDialogCheminFTP TestFTP CBTransfert "
                   "CheckButtonFTP Button1 Panel6 Panel4 ButtonInit CBXProgExt ButtonProgExt "
                   "Supprimerlesecteur1"},
        {"FBornage", "Panel1 Panel2 Panel3 Label1 ButtonFermer Panel4 Panel5 MenuZV"},
    };
    // SkipEmptyParts drops the empty pieces that two blanks in a row would give.
    for (auto it = elements.begin(); it != elements.end(); ++it)
        for (const QString &element : it.value().split(' ', Qt::SkipEmptyParts))
            keys.append(it.key() + '.' + element);
    return keys;
}

// Every key the code looks up by name: tr("…") and lookup("…", …) calls, and the keys it
// names as TextKey constants.
QSet<QString> keysUsedBySources() {
    QSet<QString> keys;
    // The pattern matches either tr(, lookup( or message(, with optional blanks and
    // QStringLiteral( before the text, or TextKey, a name and "(". In every case a text in double
    // quotes follows, and it is captured without the quotes: lookup("Titre", language) gives
    // Titre. Only tr needs a word boundary, so calls such as Translation::lookup( match too.
    const QRegularExpression call(
        QStringLiteral("(?:(?:\\btr|lookup|message)\\(\\s*(?:QStringLiteral\\()?|\\bTextKey\\s+\\w+"
                       "\\()\"([^\"]+)\""));
    // KORVELLO_SOURCE_DIR comes from the build. Every .cpp and .h file below src is read, in every
    // subfolder.
    QDirIterator it(QStringLiteral(KORVELLO_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that can't be opened is skipped.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // Every match in a file counts, and the set keeps each key once however often it is used.
        for (const auto &match : call.globalMatch(text))
            keys.insert(match.captured(1));
    }
    return keys;
}

} // namespace

// Checks the language file the build puts next to the programs against the program's sources and
// against a few wording rules.
class TestLanguageFile : public QObject {
    Q_OBJECT

    // The copy the build puts next to the programs, which is the one they read.
    const QString m_path = QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng");

private slots:
    void sitsNextToThePrograms() { QVERIFY2(QFile::exists(m_path), qPrintable(m_path)); }

    void bothLanguagesHaveTheSameKeys() {
        const auto keys = sectionKeys(m_path);
        // An empty FR section would make both differences below empty, and the test would pass on
        // nothing.
        QVERIFY(!keys.value("FR").isEmpty());
        // The two differences name the keys only FR has and the keys only NL has.
        QCOMPARE(keys.value("FR") - keys.value("NL"), QSet<QString>());
        QCOMPARE(keys.value("NL") - keys.value("FR"), QSet<QString>());
    }

    void everyKeyTheProgramNeedsIsThere() {
        const auto keys = sectionKeys(m_path);
        QSet<QString> needed = keysUsedBySources();
        // A scan that found nothing would leave nothing missing. Two keys the sources use, one for
        // each kind of call, show that the scan worked.
        QVERIFY2(needed.contains("FChargeDB_CreaLog"), "the source scan found no lookups");
        QVERIFY2(needed.contains("Dump_LigneSansCode"), "the source scan found no TextKey");
        for (const QString &key : requiredKeys())
            needed.insert(key);
        for (const QString &language : kLanguages) {
            QStringList missing;
            for (const QString &key : needed)
                if (!keys.value(language).contains(key))
                    missing.append(key);
            // Sorted, so the failure message lists the keys in a steady order.
            missing.sort();
            QVERIFY2(missing.isEmpty(), qPrintable(language + ": " + missing.join(", ")));
        }
    }

    // The wording staff read: one name for the handheld in each language, plurals written
    // out, Dutch without a blank before a colon.
    void wording() {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString section;
        QStringList faults;
        for (const QString &raw : QString::fromUtf8(file.readAll()).split('\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith('[')) {
                // Sections are found as in sectionKeys.
                section = line.mid(1, line.indexOf(']') - 1).toUpper();
                continue;
            }
            if (!line.contains('=') || line.startsWith(';'))
                continue;
            // Unlike in sectionKeys, the key is not trimmed here. Only its start is used, to let
            // Cli_ and Aide_ keys say terminal in the check below.
            const QString key = line.left(line.indexOf('='));
            const QString value = line.mid(line.indexOf('=') + 1);
            // A letter or digit straight before "(s)", "(en)" or "(n)", as in "fichier(s)" or
            // "bestand(en)".
            if (value.contains(QRegularExpression("\\w\\((s|en|n)\\)")))
                faults << section + " " + key + ": a plural in brackets";
            if (section == "NL" && value.contains(" :"))
                faults << section + " " + key + ": a blank before a colon";
            // "terminal" alone is the command line's, never the handheld.
            if (section == "FR" && value.contains(QRegularExpression("\\bterminal\\b")) &&
                !key.startsWith("Cli_") && !key.startsWith("Aide_"))
                faults << section + " " + key + ": the handheld is a portable";
            // Checked in every section, not only in FR.
            if (value.startsWith("A partir"))
                faults << section + " " + key + ": À partir";
        }
        // All faults are gathered first and shown together, one per line.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void accentsSurvive() {
        // Read through IniFile, so the accents check that the file's bytes decode the way the
        // program decodes them.
        IniFile lng(m_path);
        QCOMPARE(lng.readString("FR", "FMain.Label5", ""), QString::fromUtf8("&Paramètres"));
        QCOMPARE(lng.readString("FR", "FParam.RadioButtonV", ""),
                 QString::fromUtf8("[ Les zones validées"));
    }
};

QTEST_GUILESS_MAIN(TestLanguageFile)
#include "tst_languagefile.moc"
