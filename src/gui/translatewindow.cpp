// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/translatewindow.h"

#include "core/platform/translation.h"
#include "gui/panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QWidget>

#include <exception>

namespace {

// Sets one element's text if it is of a kind that carries a key; other kinds are skipped.
void translateElement(QObject *element, const QString &prefix, const QString &language) {
    const QString key = prefix + element->objectName();
    auto caption = [&](const QString &current) {
        return Translation::translatedCaption(key, language, current);
    };
    if (auto *panel = qobject_cast<Panel *>(element))
        panel->setCaption(caption(panel->caption()));
    else if (auto *label = qobject_cast<QLabel *>(element))
        label->setText(caption(label->text()));
    else if (auto *button = qobject_cast<QAbstractButton *>(element))
        button->setText(caption(button->text()));
    else if (auto *group = qobject_cast<QGroupBox *>(element))
        group->setTitle(caption(group->title()));
    else if (auto *action = qobject_cast<QAction *>(element))
        action->setText(caption(action->text()));
}

// Texts of Qt 6 that Debian 12's catalogues lack (the type column of the choosers): they
// come from the language file.
class MissingToolkitTexts : public QTranslator {
public:
    MissingToolkitTexts(QString language, QObject *parent)
        : QTranslator(parent), m_language(std::move(language)) {}

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *,
                      int) const override {
        static const struct {
            const char *source;
            const char *key;
        } texts[] = {{"Folder", "Qt_Dossier"},
                     {"Drive", "Qt_Lecteur"},
                     {"Shortcut", "Qt_Raccourci"},
                     {"Unknown", "Qt_Inconnu"}};
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        for (const auto &text : texts)
            if (qstrcmp(sourceText, text.source) == 0)
                return Translation::lookup(QString::fromLatin1(text.key), m_language);
        return QString();
    }

private:
    QString m_language;
};

} // namespace

namespace Translation {

bool useToolkitTexts(const QString &language) {
    static QTranslator *installed = nullptr;
    static MissingToolkitTexts *missing = nullptr;
    static QString installedLanguage;
    if (installed && installedLanguage == language)
        return true;
    if (installed) {
        QCoreApplication::removeTranslator(missing);
        QCoreApplication::removeTranslator(installed);
        delete missing;
        delete installed;
        missing = nullptr;
        installed = nullptr;
        installedLanguage.clear();
    }
    QString locale;
    if (language == QLatin1String("FR"))
        locale = QStringLiteral("fr");
    else if (language == QLatin1String("NL"))
        locale = QStringLiteral("nl");
    bool found = true;
    if (!locale.isEmpty()) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        // "qt_" gathers the base module's texts with those of the other installed modules.
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (translator->load(QStringLiteral("qt_") + locale, folder) ||
            translator->load(QStringLiteral("qtbase_") + locale, folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            missing = new MissingToolkitTexts(language, QCoreApplication::instance());
            QCoreApplication::installTranslator(missing);
            installedLanguage = language;
        } else {
            delete translator;
            found = false;
        }
    }
    // Qt retranslates the standard buttons of every open box at a change of language: the
    // change is settled now, not while a box with captions of its own is shown later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return found;
}

void translateWindow(QWidget *window, const QString &language) {
    if (!window || !QFile::exists(languageFile()))
        return;
    const QString name = window->objectName();
    window->setWindowTitle(
        translatedCaption(name + QStringLiteral(".Caption"), language, window->windowTitle()));
    const QString prefix = name + QLatin1Char('.');
    for (QObject *element : window->findChildren<QObject *>()) {
        const QString elementName = element->objectName();
        // Qt's own inner parts carry "qt_" names; unnamed parts have no key.
        if (elementName.isEmpty() || elementName.startsWith(QLatin1String("qt_")))
            continue;
        try {
            translateElement(element, prefix, language);
        } catch (const std::exception &error) {
            QMessageBox::warning(window, QString(), QString::fromUtf8(error.what()));
        }
    }
}

} // namespace Translation
