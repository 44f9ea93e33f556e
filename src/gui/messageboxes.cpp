// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/messageboxes.h"

#include <QAbstractButton>

namespace MessageBoxes {

namespace {

// Pairs a Qt standard button with its French and Dutch caption; build() looks each entry up by the
// button.
struct Captions {
    QMessageBox::StandardButton button;
    const char *fr;
    const char *nl;
};

// "All" has no button of its own in Qt; YesToAll stands for it.
const Captions kCaptions[] = {
    {QMessageBox::Ok, "OK", "OK"},
    {QMessageBox::Cancel, "Annuler", "Annuleren"},
    {QMessageBox::Yes, "Oui", "Ja"},
    {QMessageBox::No, "Non", "Nee"},
    {QMessageBox::Help, "Aide", "Help"},
    {QMessageBox::Close, "Fermer", "Afsluiten"},
    {QMessageBox::Ignore, "Ignorer", "Negeren"},
    {QMessageBox::Retry, "Réessayer", "Opnieuw proberen"},
    {QMessageBox::Abort, "Abandonner", "Afbreken"},
    {QMessageBox::YesToAll, "Tout", "Alles"},
};

// Maps the box type to Qt's icon; Custom, and any value not listed, gets no icon.
QMessageBox::Icon iconFor(BoxType type) {
    switch (type) {
    case BoxType::Warning:
        return QMessageBox::Warning;
    case BoxType::Error:
        return QMessageBox::Critical;
    case BoxType::Information:
        return QMessageBox::Information;
    case BoxType::Confirmation:
        return QMessageBox::Question;
    case BoxType::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

std::unique_ptr<QMessageBox> createBox(const QString &text, const QString &title, BoxType type,
                                       QMessageBox::StandardButtons buttons, QWidget *parent) {
    // Uses Qt's constructor that takes the buttons, so every button in the flags exists before
    // captions or a default are set.
    auto box = std::make_unique<QMessageBox>(iconFor(type), title, text, buttons, parent);
    // Plain text makes a message that contains markup show literally instead of being guessed as
    // rich text.
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace

// A function-local static is built once, on first call, and shared by every later call.
const QList<QMessageBox::StandardButton> &buttonOrder() {
    static const QList<QMessageBox::StandardButton> order = {
        QMessageBox::Yes,     QMessageBox::No,    QMessageBox::Ok,     QMessageBox::Cancel,
        QMessageBox::Abort,   QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::YesToAll,
        QMessageBox::NoToAll, QMessageBox::Help,  QMessageBox::Close,
    };
    return order;
}

std::unique_ptr<QMessageBox> build(const QString &text, const QString &title, BoxType type,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton,
                                   const QString &language, QWidget *parent) {
    auto box = createBox(text, title, type, buttons, parent);
    // Setting a default only for a button the box really has skips a default that was not among
    // the buttons.
    if (defaultButton != QMessageBox::NoButton && box->button(defaultButton))
        box->setDefaultButton(defaultButton);
    // The language codes match exactly and by case, so "fr" or "Fr" keeps Qt's captions.
    const bool french = language == QLatin1String("FR");
    const bool dutch = language == QLatin1String("NL");
    if (!french && !dutch)
        return box;
    // Only buttons present in the box are renamed; NoToAll has no entry in kCaptions and keeps its
    // Qt caption.
    for (const Captions &entry : kCaptions)
        if (QAbstractButton *button = box->button(entry.button))
            button->setText(QString::fromUtf8(french ? entry.fr : entry.nl));
    // A caller's non-empty title is never replaced, and only confirmation boxes get a default
    // title.
    if (title.isEmpty() && type == BoxType::Confirmation)
        box->setWindowTitle(french ? QStringLiteral("Confirmation")
                                   : QStringLiteral("Bevestiging"));
    return box;
}

QMessageBox::StandardButton show(const QString &text, const QString &title, BoxType type,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton, const QString &language,
                                 QWidget *parent) {
    // The box lives only for this call; the unique_ptr deletes it once exec() returns.
    auto box = build(text, title, type, buttons, defaultButton, language, parent);
    return exec(*box);
}

std::unique_ptr<QMessageBox> buildWithCaptions(const QString &text, BoxType type,
                                               QMessageBox::StandardButtons buttons,
                                               const QStringList &captions, const QString &title,
                                               QWidget *parent) {
    // The title is used as given here; no language applies, so buttons outside the caption list
    // keep Qt's captions.
    auto box = createBox(text, title, type, buttons, parent);
    // Index of the next caption to hand out; it only advances on buttons the box has.
    qsizetype next = 0;
    // Example: Ok|Cancel|Yes with captions {"A","B"}: Yes gets "A", No is absent and skipped, Ok
    // gets "B", Cancel keeps its standard caption.
    for (QMessageBox::StandardButton which : buttonOrder()) {
        QAbstractButton *button = box->button(which);
        if (!button)
            continue;
        if (next >= captions.size())
            break;
        button->setText(captions.at(next++));
    }
    return box;
}

QMessageBox::StandardButton exec(QMessageBox &box) {
    // With Cancel as the escape button, pressing Esc clicks Cancel, so clickedButton() reports it.
    if (box.button(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // No button was clicked, for example the box closed with no escape button: the answer is
    // Cancel if the box has one, else NoButton.
    if (!clicked)
        return box.button(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton;
    // A clicked button that is not a standard one maps to NoButton.
    return box.standardButton(clicked);
}

} // namespace MessageBoxes
