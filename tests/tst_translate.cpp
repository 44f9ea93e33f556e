// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/translation.h"
#include "gui/panel.h"
#include "gui/translatewindow.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A window with one element of each kind the translation knows, and a few it leaves alone.
struct TestWindow {
    // The window is the parent of every element and the menu owns its action, so all of them are
    // freed with the window. The pointers below are not owners.
    QWidget window;
    Panel *panel;
    QLabel *label1;
    QLabel *label2;
    QPushButton *button;
    QCheckBox *check;
    QRadioButton *radio;
    QGroupBox *group;
    QAction *menuItem;
    QLineEdit *edit;

    // Every element the language file names gets an object name, and the window's own name 'FTest'
    // prefixes each key. Label2 has no key at all, which lets the test check that an absent key
    // leaves the design text in place.
    TestWindow() {
        window.setObjectName("FTest");
        window.setWindowTitle("Design title");
        panel = new Panel("Panel2", &window);
        panel->setCaption("Design panel");
        label1 = new QLabel("Design label 1", &window);
        label1->setObjectName("Label1");
        label2 = new QLabel("Design label 2", &window);
        label2->setObjectName("Label2");
        // The button's parent is the panel, not the window, so the translation has to reach
        // children nested below the top level.
        button = new QPushButton("Design button", panel);
        button->setObjectName("Button1");
        check = new QCheckBox("Design check", &window);
        check->setObjectName("CheckButtonFTP");
        radio = new QRadioButton("Design radio", &window);
        radio->setObjectName("RadioButtonTT");
        group = new QGroupBox("Design group", &window);
        group->setObjectName("Group1");
        auto *menu = new QMenu(&window);
        menu->setObjectName("PPM1");
        menuItem = menu->addAction("Design item");
        menuItem->setObjectName("MenuZV");
        edit = new QLineEdit("typed text", &window);
        edit->setObjectName("Edit1");
    }
};
} // namespace

// The language file is global state shared by every slot. initTestCase sets it, and any slot that
// changes it must set it back.
class TestTranslate : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The path is kept so missingFileChangesNothing can restore the real file after pointing the
    // translation at a missing one.
    QString m_lng;

private slots:
    void initTestCase() {
        m_lng = m_dir.filePath("korvello.lng");
        QFile file(m_lng);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The FR section holds a padded value, an empty value, one '[' marker and then three of
        // them, plus a key for an edit. The NL section holds only FTest.Label1, so lookups there
        // show that there is no fallback to FR.
        file.write("[FR]\n"
                   "FTest.Caption=Titre\n"
                   "FTest.Panel2=Panneau\n"
                   "FTest.Label1=  Étiquette  \n"
                   "FTest.Button1=\n"
                   "FTest.CheckButtonFTP=[ Copie sur FTP\n"
                   "FTest.RadioButtonTT=a[ b[ c\n"
                   "FTest.Group1=Groupe\n"
                   "FTest.MenuZV=Définir comme zone vide\n"
                   "FTest.Edit1=never shown\n"
                   "OnlyFrench=Bonjour\n"
                   "[NL]\n"
                   "FTest.Label1=Etiket\n");
        file.close();
        Translation::setLanguageFile(m_lng);
    }

    void lookupGivesTheStoredText_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trimmed value") << "FTest.Label1"
                                       << "FR" << QString::fromUtf8("Étiquette");
        // lookup returns the raw stored text with its '[' intact. Only translateWindow removes the
        // marker.
        QTest::newRow("marker kept") << "FTest.CheckButtonFTP"
                                     << "FR"
                                     << "[ Copie sur FTP";
        // Both the key and the section name are matched regardless of letter case.
        QTest::newRow("names without case") << "ftest.label1"
                                            << "fr" << QString::fromUtf8("Étiquette");
        QTest::newRow("other section not tried") << "OnlyFrench"
                                                 << "NL"
                                                 << "";
        QTest::newRow("missing key") << "Nothing"
                                     << "FR"
                                     << "";
        QTest::newRow("language without section") << "FTest.Label1"
                                                  << "DE"
                                                  << "";
    }
    void lookupGivesTheStoredText() {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(Translation::lookup(key, language), expected);
    }

    // Only the first '[' is removed and the rest of the text is kept as it stands. For example, '[
    // Copie sur FTP' becomes ' Copie sur FTP' with its leading blank, and 'a[ b[ c' becomes 'a b[
    // c'.
    void formTakesTheTextsOfItsElements() {
        TestWindow w;
        Translation::translateWindow(&w.window, "FR");
        QCOMPARE(w.window.windowTitle(), QString("Titre"));
        QCOMPARE(w.panel->caption(), QString("Panneau"));
        QCOMPARE(w.label1->text(), QString::fromUtf8("Étiquette"));
        // A key that is present with an empty value blanks the text, whereas a missing key leaves
        // the design text untouched.
        QCOMPARE(w.button->text(), QString());                 // present but empty: emptied
        QCOMPARE(w.label2->text(), QString("Design label 2")); // absent: kept
        QCOMPARE(w.check->text(), QString(" Copie sur FTP"));
        QCOMPARE(w.radio->text(), QString("a b[ c")); // only the first marker
        QCOMPARE(w.group->title(), QString("Groupe"));
        QCOMPARE(w.menuItem->text(), QString::fromUtf8("Définir comme zone vide"));
        QCOMPARE(w.edit->text(), QString("typed text")); // edits are not translated
    }

    // DE has no section in the file, so every element keeps the text it was designed with.
    void otherLanguageKeepsDesignTexts() {
        TestWindow w;
        Translation::translateWindow(&w.window, "DE");
        QCOMPARE(w.window.windowTitle(), QString("Design title"));
        QCOMPARE(w.label1->text(), QString("Design label 1"));
        QCOMPARE(w.panel->caption(), QString("Design panel"));
    }

    // With the file absent, translateWindow changes nothing and lookup returns empty. The real
    // file is set back at the end so the shared state is the same as other slots expect.
    void missingFileChangesNothing() {
        Translation::setLanguageFile(m_dir.filePath("absent.lng"));
        TestWindow w;
        Translation::translateWindow(&w.window, "FR");
        QCOMPARE(w.window.windowTitle(), QString("Design title"));
        QCOMPARE(w.button->text(), QString("Design button"));
        QCOMPARE(Translation::lookup("FTest.Label1", "FR"), QString());
        Translation::setLanguageFile(m_lng);
    }
};

// QTEST_MAIN creates the application object that widgets need, which the GUI-less variant would
// not.
QTEST_MAIN(TestTranslate)
#include "tst_translate.moc"
