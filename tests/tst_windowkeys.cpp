// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
//
// Every window from the keyboard alone: Tab in reading order, the main window's entries
// under a mnemonic each, Return on the default button, Escape as "Quitter".
#include "core/data/datamodule.h"
#include "core/platform/translation.h"
#include "gui/mainwindow.h"
#include "gui/panel.h"
#include "support/handheldhome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using Opener = std::function<void(MainWindow &)>;
// Registers the std::function type with Qt's meta-type system, so the data columns of type Opener
// can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(Opener)

namespace {

// The main window, shown, with its data module; the device watch is left still.
struct Desk {
    // The members are built in the order declared: home first, so its context exists when main is
    // constructed from it. Destruction runs in reverse, so main goes before data, whose address it
    // was given.
    HandheldHome home;
    DataModule data;
    MainWindow main;

    // extraConf is passed on to HandheldHome as configuration text; the default empty array is
    // what the tests that need no extra setting use.
    explicit Desk(const QByteArray &extraConf = {}) : home(extraConf), main(home.context) {
        main.setDataModule(&data);
        main.deviceWatch()->stop();
        main.show();
        main.refreshOnActivation();
    }

    // A window a test left open (its "Quitter" cut off) goes with the test.
    ~Desk() {
        // Runs before the members are destroyed. main is named "FMain" and so starts with 'F',
        // which is why it is excluded here: it is a member and is destroyed with the Desk. Hidden
        // windows and windows not named with 'F' are left alone.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != &main && top->isVisible() && top->objectName().startsWith('F'))
                delete top;
    }

    // The window opened by open, shown and active.
    QWidget *open(const Opener &opener, const QString &name) {
        // As the user comes to it: the main window active, then the entry chosen.
        QApplication::setActiveWindow(&main);
        // Processes pending events, so the main window's activation has taken effect before the
        // entry is chosen.
        QTest::qWait(0);
        opener(main);
        // The first visible top-level widget with the given object name wins. If the opener showed
        // no such window, nullptr comes back, and every caller checks for it with QVERIFY.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == name && top->isVisible()) {
                QApplication::setActiveWindow(top);
                QTest::qWait(0); // the window's activation
                return top;
            }
        return nullptr;
    }
};

// The main window's entries from top to bottom. Index i pairs with letter i of the mnemonic
// strings, so both must keep the same six-item order, and the main row of the Tab test begins with
// them.
const QStringList kEntries = {"Panel4", "PanelGen", "PanelTransf",
                              "PanelVidage", "Panel5", "Panel3"};

// Answers the next question box with No, keeping its text.
void answerNo(QString *text) {
    // A zero timer fires once the event loop runs, which includes the loop of a modal box. So this
    // must be called before the key that raises the question. If no message box is active when it
    // fires, text is left as it was and nothing is clicked. The pointer is captured by value, so
    // the caller's string must outlive the timer.
    QTimer::singleShot(0, [=] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
}

// The controls Tab goes through from the first of expected, one round.
QStringList tabRound(QWidget *window, const QStringList &expected) {
    // A missing first control gives an empty list, which can never equal a non-empty expected
    // order.
    QWidget *first = window->findChild<QWidget *>(expected.first());
    if (!first)
        return {};
    first->setFocus(Qt::TabFocusReason);
    QStringList seen;
    // Exactly as many Tab presses as there are names. For the transfer row it records
    // ButtonTransfer, Tab, ButtonFermer, Tab, and focus should then be back on ButtonTransfer.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QWidget *focused = QApplication::focusWidget();
        // With no focus widget the round stops early, and the shorter list then fails the
        // comparison.
        if (!focused)
            break;
        // A tab page's bar stands for its page control.
        seen << (focused->objectName() == "qt_tabwidget_tabbar"
                     ? focused->parentWidget()->objectName()
                     : focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // One round ends where it began.
    if (QApplication::focusWidget() != first->focusProxy() && QApplication::focusWidget() != first)
        seen << QStringLiteral("(not back at the first)");
    // The marker appended when focus is not back at the start makes the list one longer than
    // expected, so the comparison fails and the message shows where the round ended.
    return seen;
}

} // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test function, so every window built later reads its texts from this
    // language file.
    void initTestCase() {
        Translation::setLanguageFile(QStringLiteral(KORVELLO_BIN_DIR "/korvello.lng"));
    }

    void tabGoesInReadingOrder_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Opener>("open");
        QTest::addColumn<QStringList>("order");
        // The dump choice is opened first, so its controls (CBLng, Button3, Button1) follow the
        // six entries in the expected chain.
        QTest::newRow("main") << "FMain" << Opener([](MainWindow &main) { main.openDumpChoice(); })
                              << (kEntries + QStringList{"CBLng", "Button3", "Button1"});
        QTest::newRow("settings")
            << "FParam" << Opener([](MainWindow &main) { main.openSettingsWindow(); })
            << QStringList{"PCParam",        "EditChemin",    "ButtonOpenDialog",
                           "EditCheminSecu", "ButtonOpenDialogCheminSecu",
                           "EditNomAlias",   "Button1",       "CheckButtonFTP",
                           "EditHote",       "EditIdFTP",     "EditMdpFtp",
                           "EditCheminFTP",  "TestFTP",       "CBTransfert",
                           "RadioButtonTT",  "ButtonFermer"};
        QTest::newRow("generation")
            << "FChargeBD" << Opener([](MainWindow &main) { main.openGenerationWindow(); })
            << QStringList{"EditNomAlias", "Button1",  "RadioButton1", "CBXTP",
                           "CBXLivre",     "CBXVideo", "CBXMedia",     "CBXPapet",
                           "CBXDisque",    "CBXDivers", "ButtonCharger", "ButtonFermer"};
        QTest::newRow("transfer")
            << "FTransfer" << Opener([](MainWindow &main) { main.openTransferWindow(); })
            << QStringList{"ButtonTransfer", "ButtonFermer"};
        QTest::newRow("progress")
            << "FBornage" << Opener([](MainWindow &main) { main.openProgressWindow(); })
            << QStringList{"DBGridSect", "DBGridDetSect", "EditZone",       "EditVol",
                           "EditPourc",  "ButtonPDF",     "ButtonImprimer", "ButtonFermer"};
        QTest::newRow("dump") << "FVidage"
                              << Opener([](MainWindow &main) { main.openDumpWindow(); })
                              << QStringList{"DBGridListe", "ButtonTransfer", "ButtonFermer"};
    }
    void tabGoesInReadingOrder() {
        QFETCH(QString, window);
        QFETCH(Opener, open);
        QFETCH(QStringList, order);
        // The same configuration is used for every row, so each window is tested with this setting
        // in force.
        Desk desk("FTP_AVAILABLE=1\n"); // the settings' server panel shown
        QWidget *shown = desk.open(open, window);
        QVERIFY(shown);
        const QStringList seen = tabRound(shown, order);
        // On failure, the message is the order actually seen.
        QVERIFY2(seen == order, qPrintable(seen.join(" ")));
    }

    // Each entry has a letter of its own in both languages, and Alt with it opens the entry.
    void entriesOpenByTheirMnemonic_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("letters"); // the entries' letters, top to bottom
        QTest::newRow("FR") << "FR" << "PGTVAQ";
        QTest::newRow("NL") << "NL" << "IAOUVS";
    }
    void entriesOpenByTheirMnemonic() {
        QFETCH(QString, language);
        QFETCH(QString, letters);
        Desk desk("LNG=" + language.toUtf8() + "\n");
        QApplication::setActiveWindow(&desk.main);
        // The Alt key goes to the active window, so the test waits until the main window really is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&desk.main));
        for (qsizetype i = 0; i < kEntries.size(); ++i) {
            auto *entry = desk.main.findChild<Panel *>(kEntries.at(i));
            const QString caption = entry->findChild<QLabel *>()->text();
            // The mnemonic of the caption (Alt with the letter after '&') must equal Alt with the
            // expected letter.
            QCOMPARE(QKeySequence::mnemonic(caption),
                     QKeySequence(Qt::ALT | QKeySequence(letters.at(i))[0].key()));
            // The entry's own work is not what is tested here.
            QObject::disconnect(entry, &Panel::clicked, &desk.main, nullptr);
            QSignalSpy opened(entry, &Panel::clicked);
            // The letter is sent in lower case with Alt held, as typed on the keyboard.
            QTest::keyClick(&desk.main, letters.at(i).toLower().toLatin1(), Qt::AltModifier);
            QVERIFY2(opened.count() == 1, qPrintable(caption));
            QCOMPARE(QApplication::focusWidget(), entry);
            // Space and Return on the focused entry open it too.
            QTest::keyClick(entry, Qt::Key_Space);
            QTest::keyClick(entry, Qt::Key_Return);
            // One open by the mnemonic, one by Space and one by Return: three in all.
            QCOMPARE(opened.count(), 3);
        }
    }

    void returnAndEscape_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Opener>("open");
        QTest::addColumn<QString>("focused"); // a control that takes neither key
        QTest::addColumn<QString>("defaultButton");
        QTest::newRow("settings")
            << "FParam" << Opener([](MainWindow &main) { main.openSettingsWindow(); })
            << "EditChemin"
            << "ButtonFermer";
        QTest::newRow("generation")
            << "FChargeBD" << Opener([](MainWindow &main) { main.openGenerationWindow(); })
            << "CBXTP"
            << "ButtonCharger";
        QTest::newRow("transfer")
            << "FTransfer" << Opener([](MainWindow &main) { main.openTransferWindow(); })
            << "FTransfer"
            << "ButtonTransfer";
        QTest::newRow("progress")
            << "FBornage" << Opener([](MainWindow &main) { main.openProgressWindow(); })
            << "DBGridSect"
            << "ButtonFermer";
        QTest::newRow("dump") << "FVidage"
                              << Opener([](MainWindow &main) { main.openDumpWindow(); })
                              << "DBGridListe"
                              << "ButtonTransfer";
    }
    void returnAndEscape() {
        QFETCH(QString, window);
        QFETCH(Opener, open);
        QFETCH(QString, focused);
        QFETCH(QString, defaultButton);
        Desk desk;
        QWidget *shown = desk.open(open, window);
        QVERIFY(shown);
        auto *byDefault = shown->findChild<QPushButton *>(defaultButton);
        auto *leave = shown->findChild<QPushButton *>("ButtonFermer");
        QVERIFY(byDefault && leave);
        // Return reaches the default button only when isDefault is set, so this is checked first.
        QVERIFY(byDefault->isDefault());
        // The keys are tested, not the buttons' work.
        QObject::disconnect(byDefault, &QPushButton::clicked, nullptr, nullptr);
        QObject::disconnect(leave, &QPushButton::clicked, nullptr, nullptr);
        QSignalSpy defaultPressed(byDefault, &QPushButton::clicked);
        QSignalSpy leavePressed(leave, &QPushButton::clicked);
        QWidget *control =
            focused == window ? shown : shown->findChild<QWidget *>(focused);
        QVERIFY(control);
        control->setFocus();
        // If setFocus left no focus widget, the keys go to the window.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : shown;
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(defaultPressed.count(), 1);
        // In the settings row the default button is ButtonFermer itself, so both spies watch one
        // signal. Return makes both counts 1 and Escape makes both 2. In the other rows Return
        // gives default 1 and leave 0, then Escape gives leave 1 with default still 1.
        QCOMPARE(leavePressed.count(), byDefault == leave ? 1 : 0);
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(leavePressed.count(), byDefault == leave ? 2 : 1);
        QCOMPARE(defaultPressed.count(), byDefault == leave ? 2 : 1);
        // A focused push button takes Return itself.
        auto *other = byDefault == leave ? nullptr : leave;
        if (other) {
            other->setFocus();
            QTest::keyClick(other, Qt::Key_Return);
            // Return on the focused ButtonFermer raises its count to 2 and leaves the default
            // button at 1.
            QCOMPARE(leavePressed.count(), 2);
            QCOMPARE(defaultPressed.count(), 1);
        }
    }

    // Escape leaves as "Quitter" does: the settings window asks its question first, once
    // something was changed.
    void escapeLeavesAsQuitter_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Opener>("open");
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("question");
        const Opener settings([](MainWindow &main) { main.openSettingsWindow(); });
        QTest::newRow("settings changed") << "FParam" << settings << true << "FParam_save";
        QTest::newRow("settings as they were") << "FParam" << settings << false << QString();
        QTest::newRow("transfer") << "FTransfer"
                                  << Opener([](MainWindow &main) { main.openTransferWindow(); })
                                  << false << QString();
    }
    void escapeLeavesAsQuitter() {
        QFETCH(QString, window);
        QFETCH(Opener, open);
        QFETCH(bool, change);
        QFETCH(QString, question);
        Desk desk;
        QWidget *shown = desk.open(open, window);
        QVERIFY(shown);
        QVERIFY(!desk.main.isEnabled());
        if (change) {
            auto *box = shown->findChild<QCheckBox *>("CBTransfert");
            QVERIFY(box);
            // Flipping the check box is the change that makes the settings window ask.
            box->setChecked(!box->isChecked());
        }
        QString asked;
        // When no question box appears, asked stays empty, which matches the rows whose question
        // is an empty QString.
        answerNo(&asked);
        QTest::keyClick(shown, Qt::Key_Escape);
        // The close and re-enabling can take more than one pass of events, so the check retries.
        QTRY_VERIFY(desk.main.isEnabled());
        QTRY_VERIFY(!shown->isVisible() || shown->isHidden());
        // The expected text is the question's NL translation, in the language the test expects a
        // Desk built without configuration to show.
        QCOMPARE(asked, question.isEmpty() ? QString() : Translation::lookup(question, "NL"));
    }

    // Escape closes the main window's dump choice as its "X" does; Return opens the dump.
    void mainWindowDumpChoiceKeys() {
        Desk desk;
        QApplication::setActiveWindow(&desk.main);
        QVERIFY(QTest::qWaitForWindowActive(&desk.main));
        desk.main.openDumpChoice();
        auto *choice = desk.main.findChild<QWidget *>("Panel8");
        QVERIFY(choice->isVisible());
        auto *openDump = desk.main.findChild<QPushButton *>("Button1");
        // Opening the choice puts the focus on Button1, so Return goes to it.
        QCOMPARE(QApplication::focusWidget(), openDump);
        QObject::disconnect(openDump, &QPushButton::clicked, nullptr, nullptr);
        QSignalSpy dumpOpened(openDump, &QPushButton::clicked);
        QTest::keyClick(openDump, Qt::Key_Return);
        QCOMPARE(dumpOpened.count(), 1);
        // After Return on Button1, which now has no connections, the choice is still shown; only
        // Escape hides it.
        QTest::keyClick(openDump, Qt::Key_Escape);
        QVERIFY(!choice->isVisible());
    }
};

// Creates the QApplication that the widgets need and runs the private slots in turn, each _data
// slot feeding its test.
QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
