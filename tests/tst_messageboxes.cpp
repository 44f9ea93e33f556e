// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/platform/appcontext.h"
#include "gui/dialoginteraction.h"
#include "gui/messageboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using MessageBoxes::BoxType;

namespace {
// Sorting makes the comparison ignore the order in which the box holds its buttons, so two boxes
// with the same captions compare equal.
QStringList captions(const QMessageBox &box) {
    QStringList result;
    for (QAbstractButton *button : box.buttons())
        result.append(button->text());
    result.sort();
    return result;
}

// Runs action on the modal box once it is shown.
void whenShown(std::function<void(QMessageBox *)> action) {
    // A zero-delay timer fires only once an event loop runs, here the one inside the modal exec
    // the caller starts next, so whenShown must be called just before that exec; the active modal
    // widget is then the box.
    QTimer::singleShot(0, [action] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        action(box);
    });
}
} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    // A title given by the caller is kept as it is, and in Dutch the Ok caption stays "OK".
    void noticeInDutch() {
        auto box = MessageBoxes::build("Klaar", "Inventaris", BoxType::Confirmation,
                                       QMessageBox::Ok, QMessageBox::Ok, "NL");
        QCOMPARE(box->windowTitle(), QString("Inventaris"));
        QCOMPARE(captions(*box), QStringList{"OK"});
        QCOMPARE(box->text(), QString("Klaar"));
    }

    void question_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::newRow("FR") << "FR"
                            << "Confirmation"
                            << "Oui"
                            << "Non";
        QTest::newRow("NL") << "NL"
                            << "Bevestiging"
                            << "Ja"
                            << "Nee";
    }
    // With an empty title, a Confirmation box takes its title from the language row, e.g.
    // "Bevestiging" for NL, while Yes stays the default button passed in.
    void question() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        auto box =
            MessageBoxes::build("?", "", BoxType::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Yes, language);
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->button(QMessageBox::Yes)->text(), yes);
        QCOMPARE(box->button(QMessageBox::No)->text(), no);
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()),
                 box->button(QMessageBox::Yes));
    }

    // A language with no captions of its own, here DE, leaves both the empty title and Qt's
    // standard captions, as a plain QMessageBox shows them.
    void otherLanguageKeepsStandardCaptions() {
        auto plain = std::make_unique<QMessageBox>(QMessageBox::Question, "", "?",
                                                   QMessageBox::Yes | QMessageBox::No);
        auto box = MessageBoxes::build("?", "", BoxType::Confirmation,
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, "DE");
        QCOMPARE(box->windowTitle(), QString());
        QCOMPARE(captions(*box), captions(*plain));
    }

    // The default title is given only to Confirmation boxes: a Warning with an empty title stays
    // untitled even in French.
    void titleOnlyDefaultsForConfirmation() {
        auto box =
            MessageBoxes::build("!", "", BoxType::Warning, QMessageBox::Ok, QMessageBox::Ok, "FR");
        QCOMPARE(box->windowTitle(), QString());
    }

    // Every standard button speaks the staff's language: in a box holding them all, no two
    // captions are alike, none is left as Qt's own but the words the languages share, the
    // other language's caption differs but for "OK", and the button a caption names is the
    // one whose answer comes back.
    void everyButtonInTheStaffsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QList<int>>("sameAsQt"); // buttons whose word is the English one
        QTest::newRow("FR") << "FR"
                            << "NL" << QList<int>{QMessageBox::Ok};
        QTest::newRow("NL") << "NL"
                            << "FR" << QList<int>{QMessageBox::Ok, QMessageBox::Help};
    }
    void everyButtonInTheStaffsLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, other);
        QFETCH(QList<int>, sameAsQt);
        const QMessageBox::StandardButtons all =
            QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No |
            QMessageBox::Help | QMessageBox::Close | QMessageBox::Ignore | QMessageBox::Retry |
            QMessageBox::Abort | QMessageBox::YesToAll;
        const QMessageBox plain(QMessageBox::Question, "", "?", all);
        auto box =
            MessageBoxes::build("?", "", BoxType::Confirmation, all, QMessageBox::Yes, language);
        auto otherBox =
            MessageBoxes::build("?", "", BoxType::Confirmation, all, QMessageBox::Yes, other);
        // An equal button count means the build neither dropped nor added any standard button.
        QCOMPARE(box->buttons().size(), plain.buttons().size());
        QStringList seen;
        for (QAbstractButton *button : box->buttons()) {
            const QMessageBox::StandardButton which = box->standardButton(button);
            const QString caption = button->text();
            // Distinct captions are what let the click below pick exactly one button by its text.
            QVERIFY2(!caption.isEmpty() && !seen.contains(caption), qPrintable(caption));
            seen << caption;
            // Worked case: in NL the Help caption equals Qt's own, so the left side is true and
            // sameAsQt must hold Help; for every other button both sides are false.
            QCOMPARE(caption == plain.button(which)->text(), sameAsQt.contains(which));
            // Between French and Dutch, only the Ok caption is shared.
            QCOMPARE(caption == otherBox->button(which)->text(), which == QMessageBox::Ok);

            // The click is set up before exec, so exec returns the standard button that was
            // actually pressed, proving that the caption maps back to its own answer.
            whenShown([caption](QMessageBox *shown) {
                for (QAbstractButton *candidate : shown->buttons())
                    if (candidate->text() == caption)
                        candidate->click();
            });
            QCOMPARE(MessageBoxes::exec(*box), which);
        }
    }

    void callerCaptionsInButtonOrder_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<bool>("cancelStandard");
        // The given captions go to the buttons in the order Yes, then Cancel: "Confirmer" goes on
        // Yes and "Annuler" on Cancel.
        QTest::newRow("both") << QStringList{"Confirmer", "Annuler"} << "Confirmer" << false;
        // With only one caption, Yes gets it and Cancel keeps Qt's standard caption.
        QTest::newRow("too few") << QStringList{"Ajouter"} << "Ajouter" << true;
        // A caption beyond the button count is ignored.
        QTest::newRow("too many") << QStringList{"Confirmer", "Annuler", "extra"} << "Confirmer"
                                  << false;
    }
    void callerCaptionsInButtonOrder() {
        QFETCH(QStringList, given);
        QFETCH(QString, yes);
        QFETCH(bool, cancelStandard);
        auto box = MessageBoxes::buildWithCaptions("Envoyer ?", BoxType::Confirmation,
                                                   QMessageBox::Cancel | QMessageBox::Yes, given,
                                                   "Transfert");
        // The last argument of buildWithCaptions is the window title.
        QCOMPARE(box->windowTitle(), QString("Transfert"));
        QCOMPARE(box->button(QMessageBox::Yes)->text(), yes);
        QMessageBox plain(QMessageBox::Question, "", "", QMessageBox::Cancel);
        // The standard caption is read from a plain box rather than written out, so the test holds
        // whatever Qt's own translation is.
        const QString standardCancel = plain.button(QMessageBox::Cancel)->text();
        QCOMPARE(box->button(QMessageBox::Cancel)->text(),
                 cancelStandard ? standardCancel : QString("Annuler"));
    }

    // alreadyDumped takes its language from the context: in French the box is titled "Alerte", its
    // Yes button carries the caption passed in, and clicking it answers Yes.
    void alreadyDumpedAnswers() {
        QTemporaryDir home;
        AppContext context(home.path());
        context.setLanguage("FR");
        DialogInteraction interaction(context, nullptr);

        whenShown([](QMessageBox *box) {
            QCOMPARE(box->windowTitle(), QString("Alerte"));
            QCOMPARE(box->button(QMessageBox::Yes)->text(), QString("Ajouter"));
            box->button(QMessageBox::Yes)->click();
        });
        // The home folder is temporary, so the context reads and writes nothing outside the test.
        QCOMPARE(interaction.alreadyDumped("La zone \"3001\" ...", "Ajouter"),
                 UserInteraction::Answer::Yes);

        // Closed by other means than a button: Cancel.
        whenShown([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
        // The escape key closes the box without pressing any of its buttons, and that maps to
        // Cancel.
        QCOMPARE(interaction.alreadyDumped("...", "Ajouter"), UserInteraction::Answer::Cancel);
    }

    // A question in Dutch is titled "Bevestiging"; pressing No maps to Answer::No.
    void questionAnswers() {
        QTemporaryDir home;
        AppContext context(home.path());
        context.setLanguage("NL");
        DialogInteraction interaction(context, nullptr);
        whenShown([](QMessageBox *box) {
            QCOMPARE(box->windowTitle(), QString("Bevestiging"));
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(interaction.question("Opslaan?"), UserInteraction::Answer::No);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets and activeModalWidget need.
QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
