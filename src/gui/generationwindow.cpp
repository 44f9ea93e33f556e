// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/generationwindow.h"
#include "ui_generationwindow.h"

#include "core/articles/customerdirectory.h"
#include "core/data/datamodule.h"
#include "core/platform/textkey.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "gui/application.h"
#include "gui/choosers.h"
#include "gui/keyboard.h"

#include <QCoreApplication>
#include <QFile>

#include <climits>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
// Each key is passed to m_context.tr to get the text shown to the user.
constexpr TextKey kArticleDatabaseBusy("Art_Occupe");
constexpr TextKey kNoTextFile("Art_TexteManquant");
constexpr TextKey kChooseStoreDatabase("FChargeDB_ChoixDB");
constexpr TextKey kChooseFamily("FChargeDB_ChoixProduit");
constexpr TextKey kTextFiles("Art_FichiersTexte");
constexpr TextKey kAllFiles("Art_TousFichiers");
} // namespace Texts
} // namespace

GenerationWindow::GenerationWindow(AppContext &context, DataModule &data, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::GenerationWindow>()), m_context(context),
      m_data(data), m_interaction(context, this) {
    m_ui->setupUi(this);
    // A top-level window with no system frame.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground); // the form's background and border
    // Must follow setupUi, because it reads the widgets that setupUi creates in m_ui.
    bindControls();
    // The default chooser lists .txt and .csv files first, then every file, with both filter
    // titles translated.
    chooseFile = [this](const QString &start) {
        return Choosers::chooseFile(this, start,
                                    m_context.tr(Texts::kTextFiles) +
                                        QStringLiteral(" (*.txt *.csv);;") +
                                        m_context.tr(Texts::kAllFiles) + QStringLiteral(" (*)"));
    };
    showPlainError = &Application::showError;
}

GenerationWindow::~GenerationWindow() = default;

void GenerationWindow::bindControls() {
    m_shopCode = m_ui->EditNomAlias;
    m_lookUpButton = m_ui->Button1;
    m_storeDatabase = m_ui->EditSource;
    m_destination = m_ui->EditDest;
    m_fromStore = m_ui->RadioButton1;
    m_fromText = m_ui->RadioButton2;
    m_textFile = m_ui->EditCheminText;
    m_chooseTextFile = m_ui->ButtonOpenDialogTexte;
    m_allProducts = m_ui->CBXTP;
    m_livre = m_ui->CBXLivre;
    m_video = m_ui->CBXVideo;
    m_media = m_ui->CBXMedia;
    m_papet = m_ui->CBXPapet;
    m_disque = m_ui->CBXDisque;
    m_divers = m_ui->CBXDivers;
    m_progress = m_ui->ProgressBar1;
    m_buildButton = m_ui->ButtonCharger;
    m_leaveButton = m_ui->ButtonFermer;

    // Hidden until a build starts; progress.start shows the bar again.
    m_progress->hide();
    connect(m_allProducts, &QCheckBox::clicked, this, &GenerationWindow::allProductsClicked);
    for (QCheckBox *box : families())
        connect(box, &QCheckBox::clicked, this, [this, box] { familyClicked(box); });
    connect(m_fromStore, &QRadioButton::clicked, this, &GenerationWindow::chooseStoreSource);
    connect(m_fromText, &QRadioButton::clicked, this, &GenerationWindow::chooseTextSource);
    connect(m_chooseTextFile, &QPushButton::clicked, this, &GenerationWindow::chooseTextFile);
    connect(m_lookUpButton, &QPushButton::clicked, this, &GenerationWindow::lookUpStoreDatabase);
    connect(m_buildButton, &QPushButton::clicked, this, &GenerationWindow::build);
    connect(m_leaveButton, &QPushButton::clicked, this, &GenerationWindow::leave);
    // Return presses the build button and Escape presses the leave button.
    Keyboard::useKeys(this, m_buildButton, m_leaveButton);
}

QList<QCheckBox *> GenerationWindow::families() const {
    // The six families only; "all products" is kept apart, because it mirrors these boxes.
    return {m_livre, m_video, m_media, m_papet, m_disque, m_divers};
}

void GenerationWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Once per opening: the build's messages closing do not tick the families again.
    if (!m_activated) {
        m_activated = true;
        refreshOnActivation();
    }
}

void GenerationWindow::refreshOnActivation() {
    // Set here as well, so a direct call also counts as this opening's refresh.
    m_activated = true;
    // Shows the path that the build writes to.
    m_destination->setText(ArticleBuild::databasePath(m_context));
    m_allProducts->setChecked(true);
    for (QCheckBox *box : families())
        box->setChecked(true);
    // Without a configuration file, the shop code and store database keep whatever text they
    // already hold.
    if (QFile::exists(m_context.configPath())) {
        const IniFile config = m_context.config();
        m_shopCode->setText(config.read(ConfigKeys::shopCode));
        m_storeDatabase->setText(config.read(ConfigKeys::storeDatabase));
    }
}

void GenerationWindow::allProductsClicked() {
    // Unticking "all products" leaves the families as they are.
    if (m_allProducts->isChecked())
        for (QCheckBox *box : families())
            box->setChecked(true);
}

void GenerationWindow::familyClicked(QCheckBox *box) {
    // Unticking any family also unticks "all products"; ticking the last unticked one, so that all
    // six are ticked, ticks it again.
    if (!box->isChecked()) {
        m_allProducts->setChecked(false);
        return;
    }
    const QList<QCheckBox *> all = families();
    if (std::all_of(all.begin(), all.end(), [](QCheckBox *b) { return b->isChecked(); }))
        m_allProducts->setChecked(true);
}

void GenerationWindow::chooseStoreSource() {
    // Both radio buttons are set by hand, and only the controls of the chosen source stay enabled.
    m_fromStore->setChecked(true);
    m_fromText->setChecked(false);
    m_textFile->setEnabled(false);
    m_chooseTextFile->setEnabled(false);
    m_storeDatabase->setEnabled(true);
    m_shopCode->setEnabled(true);
}

void GenerationWindow::chooseTextSource() {
    m_fromText->setChecked(true);
    m_fromStore->setChecked(false);
    m_textFile->setEnabled(true);
    m_chooseTextFile->setEnabled(true);
    m_storeDatabase->setEnabled(false);
    m_shopCode->setEnabled(false);
}

void GenerationWindow::chooseTextFile() {
    const QString chosen =
        chooseFile(Choosers::startFolder(m_textFile->text(), true, Choosers::userFolder()));
    // A cancel returns an empty name, so the previous choice is kept; the field then shows the
    // last file chosen, or stays empty if no file has ever been chosen.
    if (!chosen.isEmpty())
        m_lastChosenFile = chosen;
    m_textFile->setText(m_lastChosenFile);
}

void GenerationWindow::lookUpStoreDatabase() {
    try {
        const CustomerDirectory::Lookup lookup = CustomerDirectory::find(
            m_data, CustomerDirectory::deployment(m_context).customerDatabase, m_shopCode->text());
        // The error is shown, yet the store database still takes the lookup's result and the shop
        // code is still written to the configuration.
        if (!lookup.error.isEmpty())
            showPlainError(lookup.error);
        m_storeDatabase->setText(lookup.storeDatabase);
        m_context.config().write(ConfigKeys::shopCode, m_shopCode->text());
    } catch (const KorvelloError &error) {
        showPlainError(error.message());
    }
}

ArticleBuild::Request GenerationWindow::request() const {
    ArticleBuild::Request request;
    // Only the store radio button is read: any other state means the text file. Every field is
    // filled whatever the source.
    request.source = m_fromStore->isChecked() ? ArticleBuild::Request::Source::Store
                                              : ArticleBuild::Request::Source::TextFile;
    request.storeDatabase = m_storeDatabase->text();
    request.shopCode = m_shopCode->text();
    request.textFile = m_textFile->text();
    ArticleBuild::Families &f = request.families;
    f.media = m_media->isChecked();
    f.papet = m_papet->isChecked();
    f.video = m_video->isChecked();
    f.disque = m_disque->isChecked();
    f.divers = m_divers->isChecked();
    f.livre = m_livre->isChecked();
    f.allProducts = m_allProducts->isChecked();
    return request;
}

void GenerationWindow::build() {
    if (watchOff)
        watchOff();
    // Its destructor turns the device watch back on at any exit from build, including an
    // exception.
    struct Resume {
        GenerationWindow *window;
        ~Resume() {
            if (window->watchOn)
                window->watchOn();
        }
    } resume{this};
    m_progress->setValue(0);
    ArticleBuild::Progress progress;
    // The bar counts in steps that fit its range, whatever the size of the work.
    qint64 scale = 1;
    progress.start = [this, &scale](qint64 maximum) {
        // Divides the work into steps that fit an int: a maximum of 5,000,000,000 gives scale 3
        // and a range of 0 to 1,666,666,666, while 1,000 keeps scale at 1. step reads the same
        // scale by reference.
        scale = maximum / INT_MAX + 1;
        m_progress->setRange(0, int(maximum / scale));
        m_progress->show();
    };
    // The window repaints during a long build; clicks wait for its end.
    progress.step = [this, &scale](qint64 done) {
        // The value is capped at the bar's maximum; repainting proceeds while user input waits.
        m_progress->setValue(int(qMin<qint64>(done / scale, m_progress->maximum())));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    progress.end = [this] { m_progress->hide(); };
    try {
        const ArticleBuild::Outcome outcome =
            ArticleBuild::build(m_context, m_data, request(), progress);
        switch (outcome.end) {
        case ArticleBuild::Outcome::End::NoFamily:
            m_ask->notice(m_context.tr(Texts::kChooseFamily));
            break;
        case ArticleBuild::Outcome::End::NoSource:
            m_ask->notice(m_context.tr(Texts::kChooseStoreDatabase));
            // The store database field is enabled only when the store source is chosen.
            if (m_storeDatabase->isEnabled())
                m_storeDatabase->setFocus();
            break;
        case ArticleBuild::Outcome::End::NoTextFile:
            m_ask->notice(m_context.tr(Texts::kNoTextFile));
            break;
        case ArticleBuild::Outcome::End::Busy:
            m_ask->notice(m_context.tr(Texts::kArticleDatabaseBusy));
            break;
        case ArticleBuild::Outcome::End::Failed:
            m_ask->notice(outcome.error);
            break;
        case ArticleBuild::Outcome::End::Built:
            m_ask->notice(ArticleBuild::finishedMessage(m_context, outcome));
            break;
        }
    } catch (const KorvelloError &error) {
        // Errors of the build itself go straight to the application's error display, not to
        // showPlainError.
        Application::showError(error.message());
    }
}

void GenerationWindow::leave() {
    // Both data connections are closed before the main window takes over.
    m_data.closeSqlite();
    m_data.closeStore();
    emit left();
    close();
}
