// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/settingswindow.h"
#include "ui_settingswindow.h"

#include "core/data/datamodule.h"
#include "core/platform/textkey.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/platform/operationlock.h"
#include "core/sectors/sectordatabase.h"
#include "core/sectors/sectorrules.h"
#include "core/settings/campaignreset.h"
#include "gui/application.h"
#include "gui/choosers.h"
#include "gui/keyboard.h"
#include "gui/sectorgrideditor.h"

#include <QAction>
#include <QSqlError>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
// Each key is read through m_context.tr. kSectorDatabaseNotOpen takes one %1 argument, which is
// filled with the database's error text in openSectors and applySectorChanges.
constexpr TextKey kPathsTab("FParam_1.Label10");
constexpr TextKey kZonesTab("FBornage_Zones");
constexpr TextKey kSectorsTab("FBornage_Secteur");
constexpr TextKey kSectorDatabaseNotOpen("FParam_BaseSecteurs");
constexpr TextKey kSaveChanges("FParam_save");
constexpr TextKey kCountFolderEmpty("FParam_Vide");
constexpr TextKey kNotArchived("FParam_NonArchives");
constexpr TextKey kArchivedButStayed("FParam_Restes");
} // namespace Texts

} // namespace

// m_ask starts out pointing at m_interaction, the dialog-based answerer, until setInteraction
// replaces it. chooseFolder and showPlainError are set last so that a test can overwrite them once
// the window is built.
SettingsWindow::SettingsWindow(AppContext &context, DataModule &data, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::SettingsWindow>()), m_context(context),
      m_data(data), m_interaction(context, this) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground); // the form's background and border
    // Must come after setupUi, because it reads the widgets that setupUi created.
    bindControls();
    chooseFolder = [this](const QString &start) { return Choosers::chooseFolder(this, start); };
    showPlainError = &Application::showError;
}

SettingsWindow::~SettingsWindow() = default;

// Copies the generated form's widgets into members named for their use, hides the unused ones,
// creates the sector editor and connects the buttons to their handlers.
void SettingsWindow::bindControls() {
    m_pages = m_ui->PCParam;
    m_pathsPage = m_ui->TabSheet1;
    m_sectorsPage = m_ui->TabSheet2;
    m_countFolder = m_ui->EditChemin;
    m_saveFolder = m_ui->EditCheminSecu;
    m_chooseCountFolder = m_ui->ButtonOpenDialog;
    m_chooseSaveFolder = m_ui->ButtonOpenDialogCheminSecu;
    m_shopCode = m_ui->EditNomAlias;
    m_fetchButton = m_ui->Button1;
    m_serverPanel = m_ui->Panel8;
    m_serverCopy = m_ui->CheckButtonFTP;
    m_host = m_ui->EditHote;
    m_login = m_ui->EditIdFTP;
    m_password = m_ui->EditMdpFtp;
    m_remoteDirectory = m_ui->EditCheminFTP;
    m_testButton = m_ui->TestFTP;
    m_autoUpload = m_ui->CBTransfert;
    m_sectorGrid = m_ui->DBGridSect;
    m_deleteSector = m_ui->Supprimerlesecteur1;
    m_resetButton = m_ui->ButtonInit;
    m_sectorMessages = m_ui->MemoSect;
    m_sectorField = m_ui->DBEditSECTEUR;
    m_dumpAll = m_ui->RadioButtonTT;
    m_dumpValidated = m_ui->RadioButtonV;
    m_externalProgram = m_ui->CBXProgExt;
    m_externalProgramPath = m_ui->EditProgExt;
    m_chooseExternalProgram = m_ui->ButtonProgExt;
    m_leaveButton = m_ui->ButtonFermer;

    // Kept for the files that name them; nothing here uses them.
    for (QWidget *unused : std::initializer_list<QWidget *>{
             m_externalProgram, m_externalProgramPath, m_chooseExternalProgram, m_sectorField})
        unused->hide();
    // The editor has the window as its Qt parent, so it is deleted with the window. It shares the
    // grid and message area, which the window owns.
    m_sectorEditor = new SectorGridEditor(m_sectorGrid, m_sectorMessages, m_data, this);
    m_sectorGrid->addAction(m_deleteSector);

    connect(m_chooseCountFolder, &QPushButton::clicked, this, &SettingsWindow::chooseCountFolder);
    connect(m_chooseSaveFolder, &QPushButton::clicked, this, &SettingsWindow::chooseSaveFolder);
    connect(m_serverCopy, &QCheckBox::clicked, this, &SettingsWindow::serverCopyClicked);
    connect(m_testButton, &QPushButton::clicked, this, &SettingsWindow::testServer);
    connect(m_fetchButton, &QPushButton::clicked, this, &SettingsWindow::fetchShopSettings);
    connect(m_deleteSector, &QAction::triggered, this, &SettingsWindow::deleteCurrentSector);
    connect(m_resetButton, &QPushButton::clicked, this, &SettingsWindow::resetCampaign);
    connect(m_leaveButton, &QPushButton::clicked, this, &SettingsWindow::leave);
    // No button saves but "Quitter", which asks first.
    Keyboard::useKeys(this, m_leaveButton, m_leaveButton);
}

void SettingsWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Once per opening: a message box closing, or an error at the first activation, does not
    // run it again.
    if (!m_activated) {
        m_activated = true;
        // Queued, so the refresh, which may show error boxes through showPlainError, runs from the
        // event loop after the show event has finished rather than inside it.
        QMetaObject::invokeMethod(this, &SettingsWindow::refreshOnActivation, Qt::QueuedConnection);
    }
}

void SettingsWindow::refreshOnActivation() {
    // Set here too, so that a direct call blocks the refresh a later show would otherwise queue.
    m_activated = true;
    m_resetChosen = false;
    m_data.sectorDeleted = false;
    m_pages->setTabText(m_pages->indexOf(m_pathsPage), m_context.tr(Texts::kPathsTab));
    m_pages->setTabText(m_pages->indexOf(m_sectorsPage), m_context.tr(Texts::kZonesTab) +
                                                             QStringLiteral(" / ") +
                                                             m_context.tr(Texts::kSectorsTab));
    // formFromControls starts from m_form, so the held values carry over. Settings::load then
    // overwrites the form with the configuration file's values.
    m_form = formFromControls();
    Settings::load(m_context, m_form);
    showForm(m_form);
    m_externalProgramPath->clear();
    m_externalProgramPath->setEnabled(false);
    m_chooseExternalProgram->setEnabled(false);
    m_externalProgram->setChecked(false);
    setServerEditsEnabled(true);
    // Taken after every control has been set, including the external program and server edits, so
    // hasChanges compares against exactly what the user first saw.
    m_shownForm = formFromControls();
    // Opened after the snapshot. A failure only shows an error and disables the sector controls;
    // the other settings stay usable.
    openSectors();
    m_pages->setCurrentWidget(m_pathsPage);
}

// On either failure path m_sectorEditor->open is not reached. The editor then reports isOpen
// false, so applySectorChanges returns true at once and resetCampaign stops before asking
// anything.
void SettingsWindow::openSectors() {
    SectorDatabase::ensureOpen(m_data, m_context);
    QString error;
    // The database is opened only when it is not open already; openSectorDatabase fills error with
    // the reason.
    if (!m_data.sectorDatabase().isOpen() && !m_data.openSectorDatabase(&error)) {
        // The other settings stay usable; the grid stays empty.
        m_sectorGrid->setEnabled(false);
        m_resetButton->setEnabled(false);
        showPlainError(m_context.tr(Texts::kSectorDatabaseNotOpen).arg(error));
        return;
    }
    if (!SectorRules::openTables(m_data)) {
        m_sectorGrid->setEnabled(false);
        m_resetButton->setEnabled(false);
        showPlainError(m_context.tr(Texts::kSectorDatabaseNotOpen)
                           .arg(m_data.sectorTable()->lastError().text()));
        return;
    }
    m_sectorEditor->open(m_context);
}

// Copies m_form first, so fields that have no control (the held values) pass through unchanged,
// and only the control-backed fields are replaced.
SettingsForm SettingsWindow::formFromControls() const {
    SettingsForm form = m_form; // the held values
    form.countFolder = m_countFolder->text();
    form.saveFolder = m_saveFolder->text();
    form.validatedZonesOnly = m_dumpValidated->isChecked();
    form.autoUpload = m_autoUpload->isChecked();
    form.shopCode = m_shopCode->text();
    // isHidden reads the panel's own hidden flag, so the result is right even before the window
    // itself is shown. isVisible would be false then.
    form.serverShown = !m_serverPanel->isHidden();
    form.serverCopy = m_serverCopy->isChecked();
    form.host = m_host->text();
    form.login = m_login->text();
    form.password = m_password->text();
    form.directory = m_remoteDirectory->text();
    return form;
}

void SettingsWindow::showForm(const SettingsForm &form) {
    m_countFolder->setText(form.countFolder);
    m_saveFolder->setText(form.saveFolder);
    (form.validatedZonesOnly ? m_dumpValidated : m_dumpAll)->setChecked(true);
    m_autoUpload->setChecked(form.autoUpload);
    m_shopCode->setText(form.shopCode);
    m_serverPanel->setVisible(form.serverShown);
    m_serverCopy->setChecked(form.serverCopy);
    m_host->setText(form.host);
    m_login->setText(form.login);
    m_password->setText(form.password);
    m_remoteDirectory->setText(form.directory);
}

// Disabling leaves each edit's style sheet as it was; only enabling forces the white background.
void SettingsWindow::setServerEditsEnabled(bool enabled) {
    for (QLineEdit *edit : {m_host, m_login, m_password, m_remoteDirectory}) {
        edit->setEnabled(enabled);
        if (enabled)
            edit->setStyleSheet(QStringLiteral("background: white;"));
    }
}

void SettingsWindow::serverCopyClicked() {
    setServerEditsEnabled(m_serverCopy->isChecked());
}

void SettingsWindow::chooseCountFolder() {
    const QString folder = chooseFolder(
        Choosers::startFolder(m_countFolder->text(), false, m_context.programFolder()));
    // An empty result means the chooser was cancelled, so the field keeps its text.
    if (!folder.isEmpty())
        m_countFolder->setText(withoutTrailingSeparator(folder));
}

void SettingsWindow::chooseSaveFolder() {
    const QString folder =
        chooseFolder(Choosers::startFolder(m_saveFolder->text(), false, m_context.programFolder()));
    if (!folder.isEmpty())
        m_saveFolder->setText(withoutTrailingSeparator(folder));
}

void SettingsWindow::addSector() {
    m_sectorEditor->addRow();
}

void SettingsWindow::deleteCurrentSector() {
    try {
        // Questions the rules ask go through m_ask, so a test's script answers them as well.
        m_sectorEditor->deleteCurrentRow(m_context, *m_ask);
    } catch (const KorvelloError &error) {
        showPlainError(error.message());
    }
}

bool SettingsWindow::applySectorChanges() {
    if (!m_sectorEditor->isOpen())
        return true;
    // The grid's pending row must reach the table before submitAll. A refused row already has its
    // reason in the message area, so nothing more is shown here.
    if (!m_sectorEditor->writeEditedRow())
        return false;
    RuleTable *table = m_data.sectorTable();
    // A write the database refuses (two rows of one sector) is told, and the window stays
    // open to mend it, rather than dropped unseen.
    if (!table->submitAll()) {
        // -1 names no grid column, unlike 0 for the sector.
        m_sectorEditor->showMessage(
            m_context.tr(Texts::kSectorDatabaseNotOpen).arg(table->lastError().text()), -1);
        // Switches to the sectors page so the message area holding the reason is on screen.
        m_pages->setCurrentWidget(m_sectorsPage);
        return false;
    }
    // Cleared only after a successful submit, so a refused write still counts as a change for
    // hasChanges.
    m_data.sectorDeleted = false;
    return true;
}

bool SettingsWindow::saveSettings() {
    SettingsForm form = formFromControls();
    try {
        // When save returns true, the count folder field takes form.countFolder as save left it.
        if (Settings::save(m_context, form))
            m_countFolder->setText(form.countFolder);
    } catch (const KorvelloError &error) {
        showPlainError(error.message());
        return false;
    }
    // m_form changes only after a successful save; an error leaves the old held values in place.
    m_form = form;
    // Only an edited row or a deletion triggers the apply here. leave calls applySectorChanges
    // again afterwards, so table changes already written from the grid are submitted there too.
    if (m_sectorEditor->hasEditedRow() || m_data.sectorDeleted)
        return applySectorChanges();
    return true;
}

bool SettingsWindow::hasChanges() const {
    if (formFromControls() != m_shownForm || m_data.sectorDeleted)
        return true;
    // isDirty catches rows already written from the grid into the table but not yet submitted to
    // the database.
    return m_sectorEditor->isOpen() &&
           (m_sectorEditor->hasEditedRow() || m_data.sectorTable()->isDirty());
}

void SettingsWindow::leave() {
    // Asked only when there is something to save.
    if (!m_resetChosen && (!hasChanges() || m_ask->question(m_context.tr(Texts::kSaveChanges)) !=
                                                UserInteraction::Answer::Yes)) {
        // revertAll runs only when the sector table was opened; it discards held deletions,
        // including a reset's.
        if (m_sectorEditor->isOpen())
            m_data.sectorTable()->revertAll();
        m_sectorEditor->release();
        emit left();
        close();
        return;
    }
    // An empty count folder blocks saving, and the window stays open with the focus on that field.
    if (m_countFolder->text().isEmpty()) {
        m_ask->notice(m_context.tr(Texts::kCountFolderEmpty));
        m_countFolder->setFocus();
        return;
    }
    // On failure the reason has already been shown and the window stays open for the user to
    // correct it.
    if (!saveSettings() || !applySectorChanges())
        return;
    m_sectorEditor->release();
    emit left();
    close();
}

void SettingsWindow::resetCampaign() {
    m_resetChosen = true; // set before asking: "Quitter" then saves whatever the answer
    // tell is destroyed when the function returns, including the early returns and the path
    // through the catch block, so campaignResetChosen is always emitted.
    struct Tell {
        SettingsWindow *window;
        ~Tell() { emit window->campaignResetChosen(); }
    } tell{this};
    // The folders as a save would store them: an empty or lone-separator save field is the
    // count folder's "Save/".
    const QString countFolder = withTrailingSeparator(m_countFolder->text());
    const QString saveFolder = storedSaveFolder(countFolder, m_saveFolder->text());
    if (!m_sectorEditor->isOpen())
        return; // the sector database could not be opened: nothing can be emptied
    try {
        // Each check raises KorvelloError, which the catch below shows, before anything is asked
        // or archived.
        CampaignReset::checkNoDumpPending(m_context);
        CampaignReset::checkFolders(m_context, countFolder, saveFolder);
        const int unsent = CampaignReset::unsentCountFiles(countFolder);
        if (m_ask->question(CampaignReset::question(m_context, unsent)) !=
            UserInteraction::Answer::Yes)
            return;
        // The lock object lives until the end of the try block, so archiving, deleting zones and
        // emptying the grid all happen while it exists.
        const OperationLock lock(m_context);
        if (!lock.held()) {
            m_ask->notice(lock.refusal(m_context));
            return;
        }
        CampaignReset::Outcome outcome =
            CampaignReset::archive(m_context, countFolder, saveFolder, QDate::currentDate());
        // When nothing was archived, nothing is deleted: the zones and sectors stay as they were.
        if (!outcome.archived()) {
            m_ask->notice(m_context.tr(Texts::kNotArchived) + QStringLiteral("\n") +
                          outcome.notArchived.join(QLatin1Char('\n')));
            return;
        }
        // Zone rows go at once; sector rows are held until the window is left. The archive
        // holds them all already.
        CampaignReset::deleteZones(m_data);
        // Re-reads the zone table, so its model shows the emptied table.
        m_data.zoneTable()->select();
        CampaignReset::removeArchived(outcome);
        // outcome.stayed is read after removeArchived, which was given the outcome.
        if (!outcome.stayed.isEmpty())
            m_ask->notice(m_context.tr(Texts::kArchivedButStayed) + QStringLiteral("\n") +
                          outcome.stayed.join(QLatin1Char('\n')));
        // Done last. The sector deletions wait until leave, which saves without asking because
        // m_resetChosen is set.
        m_sectorEditor->deleteAllRows();
    } catch (const KorvelloError &error) {
        showPlainError(error.message());
    }
}

void SettingsWindow::testServer() {
    // Tests the values currently in the controls, not the saved ones.
    m_ask->notice(Settings::testServer(m_context, formFromControls()).text);
}

void SettingsWindow::fetchShopSettings() {
    // fetchFromDirectory fills this copy. m_form takes all of it, but only the server panel and
    // its four fields are shown again; the other controls keep what the user typed.
    SettingsForm form = formFromControls();
    try {
        const CustomerDirectory::Lookup lookup =
            Settings::fetchFromDirectory(m_context, m_data, form);
        // An error is shown even when values were also found; only found decides whether they are
        // used.
        if (!lookup.error.isEmpty())
            showPlainError(lookup.error);
        // A lookup that failed or found nothing leaves every field and held value as it was.
        if (!lookup.found)
            return;
    } catch (const KorvelloError &error) {
        showPlainError(error.message());
        return;
    }
    m_form = form;
    m_serverPanel->setVisible(form.serverShown);
    m_host->setText(form.host);
    m_remoteDirectory->setText(form.directory);
    m_login->setText(form.login);
    m_password->setText(form.password);
}
