// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/mainwindow.h"
#include "ui_mainwindow.h"

#include "core/countfiles/countfiles.h"
#include "core/data/datamodule.h"
#include "core/device/bridge.h"
#include "core/device/devicetracker.h"
#include "core/device/handheldtexts.h"
#include "core/dump/countdatabase.h"
#include "core/dump/dumprecovery.h"
#include "core/dump/earlierfolders.h"
#include "core/dump/handheldcopy.h"
#include "core/dump/paramfile.h"
#include "core/platform/errors.h"
#include "core/platform/fileops.h"
#include "core/platform/languagechoice.h"
#include "core/platform/textkey.h"
#include "core/platform/translation.h"
#include "core/sectors/sectordatabase.h"
#include "core/sectors/sectorrules.h"
#include "core/settings/startup.h"
#include "core/upload/upload.h"
#include "gui/application.h"
#include "gui/dumpwindow.h"
#include "gui/entryicon.h"
#include "gui/generationwindow.h"
#include "gui/keyboard.h"
#include "gui/panel.h"
#include "gui/progresswindow.h"
#include "gui/screenfit.h"
#include "gui/settingswindow.h"
#include "gui/transferwindow.h"
#include "gui/translatewindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kEarlierFilesNotMoved("Depl_Echec");
constexpr TextKey kVersionLead("FMain.Label8");
constexpr TextKey kTitle("FMain.Caption");
constexpr TextKey kNothingToUpload("AucunTransfert");
constexpr TextKey kUploadLead("Transfert2");
constexpr TextKey kUploadEnd("Transfert3");
constexpr TextKey kProgressNumericOnly("ShowAvance");
} // namespace Texts

const QColor kConnected(0, 128, 0);
const QColor kDisconnected(255, 0, 0);
const QColor kUndetermined(236, 239, 241);

// The watch's pace while a handheld may need pulling, or while the tool is asked; and while
// the tool's stream, which wakes the watch itself, shows nothing plugged.
constexpr int kWatchIntervalMs = 1000;
constexpr int kQuietIntervalMs = 60000;
} // namespace

MainWindow::MainWindow(AppContext &context, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_context(context),
      m_interaction(context, this) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    bindControls();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::noteFocusLeftFor);
    ScreenFit::place(this);
    // An error of the creation (say, a configuration file that cannot be written) is shown
    // like any other uncaught error, and the window still opens.
    try {
        prepareAtCreation();
    } catch (const KorvelloError &error) {
        Application::showError(error.message());
    }
}

void MainWindow::bindControls() {
    m_entryColumn = m_ui->Panel2;
    m_settingsEntry = m_ui->Panel4;
    m_generationEntry = m_ui->PanelGen;
    m_transferEntry = m_ui->PanelTransf;
    m_dumpEntry = m_ui->PanelVidage;
    m_progressEntry = m_ui->Panel5;
    m_quitEntry = m_ui->Panel3;
    m_entryHighlight = m_ui->Shape1;
    m_titleLabel = m_ui->LInvent;
    m_versionLabel = m_ui->Label8;
    m_handheldStateText = m_ui->Label6;
    m_dumpModeLabel = m_ui->Label9;
    m_handheldIndicator = m_ui->Memo2;
    m_languageChoice = m_ui->CBLng;
    m_dumpChoice = m_ui->Panel8;
    m_uploadChoice = m_ui->Panel7;
    m_openDumpButton = m_ui->Button1;
    m_uploadButton = m_ui->Button2;
    m_closeDumpChoiceButton = m_ui->Button3;

    // An entry's caption is part of the entry: a click on it is a click on the entry, and
    // its mnemonic opens the entry.
    for (Panel *entry : m_entryColumn->findChildren<Panel *>(Qt::FindDirectChildrenOnly))
        for (QLabel *caption : entry->findChildren<QLabel *>()) {
            caption->setAttribute(Qt::WA_TransparentForMouseEvents);
            Keyboard::openOnMnemonic(caption, entry);
        }
    connect(m_settingsEntry, &Panel::clicked, this, &MainWindow::openSettingsWindow);
    connect(m_generationEntry, &Panel::clicked, this, &MainWindow::openGenerationWindow);
    connect(m_transferEntry, &Panel::clicked, this, &MainWindow::openTransferWindow);
    connect(m_dumpEntry, &Panel::clicked, this, &MainWindow::openDumpChoice);
    connect(m_progressEntry, &Panel::clicked, this, &MainWindow::openProgress);
    connect(m_quitEntry, &Panel::clicked, this, &MainWindow::quit);
    m_entryHighlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_entryHighlight->hide();

    connect(m_languageChoice, &QComboBox::activated, this, [this] { changeLanguage(); });
    connect(m_openDumpButton, &QPushButton::clicked, this, &MainWindow::openDumpWindow);
    connect(m_uploadButton, &QPushButton::clicked, this, &MainWindow::uploadCountFiles);
    connect(m_closeDumpChoiceButton, &QPushButton::clicked, this, &MainWindow::closeDumpChoice);
    m_dumpChoice->hide();
    m_dumpModeLabel->hide();
    // Escape closes the dump choice as its "X" does.
    Keyboard::useKeys(this, m_openDumpButton, m_closeDumpChoiceButton);

    m_deviceWatch = new QTimer(this);
    m_deviceWatch->setInterval(kWatchIntervalMs);
    m_deviceTracker = new DeviceTracker(this);
    // A plug or an unplug is seen at once rather than at the next tick; a paused watch (a
    // dump, a transfer, a detection under way) sees it when it resumes. Queued: the watch may
    // show a box, which is no thing to do inside the stream's reading.
    connect(
        m_deviceTracker, &DeviceTracker::changed, this,
        [this] {
            if (m_deviceWatch->isActive())
                watchDevice();
        },
        Qt::QueuedConnection);
    // Without the stream the tool is asked every second again.
    connect(m_deviceTracker, &DeviceTracker::ended, this,
            [this] { setWatchInterval(kWatchIntervalMs); });

    showHandheldState();
}

void MainWindow::prepareAtCreation() {
    Startup::prepare(m_context);
}

MainWindow::~MainWindow() {
    delete m_dumpWindow.data();
}

DumpWindow *MainWindow::currentDumpWindow() const {
    return m_dumpWindow;
}

void MainWindow::setDataModule(DataModule *data) {
    m_data = data;
    // The sector rules are in force from the start; the windows switch them as they need.
    SectorRules::attach(*m_data, {});
    m_dumpWindow = new DumpWindow(m_context, *m_data);
    m_dumpWindow->toolsPrefix = m_context.toolsPrefix;
    m_dumpWindow->setHooks(dumpHooks());
    // A dump cut short last time is undone or completed before the handheld is watched.
    try {
        DumpJournal::recoverAtStart(m_context, *m_data);
        // Count files an earlier version left in its own default folder join the others.
        const EarlierFolders::Outcome earlier = EarlierFolders::adopt(m_context);
        if (!earlier.failed.isEmpty())
            Application::showError(m_context.tr(Texts::kEarlierFilesNotMoved) + QLatin1Char('\n') +
                                   earlier.failed.join(QLatin1Char('\n')));
    } catch (const KorvelloError &error) {
        Application::showError(error.message());
    }
    connect(m_deviceWatch, &QTimer::timeout, this, &MainWindow::watchDevice, Qt::UniqueConnection);
    m_deviceWatch->start();
}

Dump::Hooks MainWindow::dumpHooks() {
    Dump::Hooks hooks;
    hooks.watchOff = [this] { m_deviceWatch->stop(); };
    hooks.watchOn = [this] { m_deviceWatch->start(); };
    hooks.startUpload = [this] { uploadCountFiles(); };
    return hooks;
}

void MainWindow::showConnection(bool connected) {
    m_context.handheldState = connected ? HandheldState::Connected : HandheldState::Disconnected;
    m_context.readyHandhelds = Bridge::readyHandhelds(m_devicesListing);
    m_context.unauthorisedHandhelds = Bridge::unauthorisedHandhelds(m_devicesListing);
    m_context.handheldListing = m_devicesListing;
    showHandheldStateText();
    showHandheldState();
    if (m_transferWindow)
        m_transferWindow->showHandhelds();
}

void MainWindow::showHandheldStateText() {
    if (m_context.handheldState == HandheldState::Undetermined)
        return;
    m_handheldStateText->setText(HandheldTexts::stateText(m_context, m_context.handheldListing));
}

void MainWindow::setWatchInterval(int milliseconds) {
    // A running timer starts its wait over when given another interval.
    if (m_deviceWatch->interval() != milliseconds)
        m_deviceWatch->setInterval(milliseconds);
}

void MainWindow::watchDevice() {
    try {
        watchDeviceOnce();
    } catch (const KorvelloError &error) {
        // The same fault comes back at every tick: it is told once, and the watch waits
        // while its box is open rather than stacking a box a second.
        if (error.message() == m_watchFault)
            return;
        m_watchFault = error.message();
        const bool running = m_deviceWatch->isActive();
        m_deviceWatch->stop();
        m_showError(error.message());
        if (running)
            m_deviceWatch->start();
    }
}

void MainWindow::watchDeviceOnce() {
    const bool following = m_deviceTracker->isLive();
    if (following) {
        // The tool's stream keeps the listing current: no process is started. With no
        // handheld and nothing changed since the last tick, this one would only do again
        // what that one did (read the settings and the language file, repaint): the idle
        // program stays asleep.
        const QString listing = m_deviceTracker->listing();
        if (listing == m_quietListing && m_handheldStateText->text() == m_quietStateText)
            return;
        m_devicesListing = listing;
    } else {
        setWatchInterval(kWatchIntervalMs);
        // Until the stream speaks, and for a tool that has none, the tool is asked.
        const ToolCommand listDevices = Bridge::listDevices(m_context.toolsPrefix);
        m_deviceTracker->start(listDevices.program);
        m_devicesListing.clear();
        runCaptured(listDevices, m_devicesListing);
    }
    {
        // In the program folder: the current folder may be anyone's, and a file planted
        // there under this name would be written through every second.
        QFile listing(m_context.programFolder() + QStringLiteral("/adbresult.txt"));
        if (listing.open(QIODevice::WriteOnly | QIODevice::Truncate))
            listing.write(m_devicesListing.toLocal8Bit());
    }
    const bool connected = Bridge::isConnected(m_devicesListing);
    const QString countFolder = m_context.countFolder();
    if (!connected) {
        m_watchFault.clear(); // a fault of the next handheld is its own
        showConnection(false);
        if (m_data)
            CountDatabase::removeTempFolder(*m_data, m_context.programFolder());
        else
            FileOps::removeTree(CountDatabase::tempFolder(m_context.programFolder()));
        // Whatever window is in front: the zones listed belong to a handheld that is gone.
        if (m_dumpWindow)
            m_dumpWindow->clearZones();
        if (following) {
            // Nothing to do until the stream speaks, which wakes the watch itself.
            m_quietListing = m_devicesListing;
            m_quietStateText = m_handheldStateText->text();
            setWatchInterval(kQuietIntervalMs);
        }
        return;
    }
    m_quietListing.clear();
    setWatchInterval(kWatchIntervalMs); // a handheld may need pulling
    FileOps::makeOneFolder(countFolder);
    FileOps::makeOneFolder(m_context.saveFolder());
    showConnection(true);
    // Several handhelds ready: which one's zones to show is the dump window's choice; nothing
    // is pulled.
    if (!m_data || !m_dumpWindow || m_dumpWindow->closedByUser || m_dumpWindow->zoneCount() > 0 ||
        m_context.readyHandhelds > 1)
        return;
    // The one ready handheld, named when others are listed beside it (not yet authorised).
    const QString serial =
        Bridge::serialToName(Bridge::handhelds(m_context.handheldListing),
                             Bridge::readySerials(m_context.handheldListing).value(0));
    if (!CountDatabase::refreshWorkingCopy(*m_data, m_context.toolsPrefix,
                                            m_context.programFolder(), serial))
        return;
    const QList<CountDatabase::ZoneQuantity> zones =
        CountDatabase::zoneSummary(m_data->sqlite(), CountDatabase::Lines::All);
    m_dumpWindow->showZones(zones, false);
    if (!zones.isEmpty() && m_context.dumpModeLabel.isEmpty()) {
        ParamFile::setDumpMode(
            m_context, ParamFile::readModeLine(m_context.toolsPrefix, m_context.programFolder(), serial));
        showDumpModeLabel();
    }
}

void MainWindow::openDumpWindow() {
    if (!m_data)
        return;
    m_dumpChoice->hide();
    if (m_dumpWindow && !m_dumpWindow->isVisible())
        m_dumpWindow->deleteLater(); // the start-up instance, or one already left
    auto *window = new DumpWindow(m_context, *m_data);
    window->toolsPrefix = m_context.toolsPrefix;
    window->setHooks(dumpHooks());
    connect(window, &DumpWindow::left, this, [this] {
        m_deviceWatch->start();
        returnFromEntryWindow();
    });
    m_dumpWindow = window;
    showEntryWindow(window, m_dumpEntry);
}

QString MainWindow::versionText() {
    return QStringLiteral(KORVELLO_VERSION);
}

void MainWindow::showVersionAndTitle() {
    m_versionLabel->setText(m_context.tr(Texts::kVersionLead) + QLatin1Char(' ') + versionText());
    m_titleLabel->setText(m_context.tr(Texts::kTitle));
}

void MainWindow::showHandheldState() {
    QColor colour = kUndetermined;
    if (m_context.handheldState == HandheldState::Connected)
        colour = kConnected;
    else if (m_context.handheldState == HandheldState::Disconnected)
        colour = kDisconnected;
    m_indicator = colour;
    m_handheldIndicator->setStyleSheet(QStringLiteral("background: %1;").arg(colour.name()));
}

// The dump mode label is a program-wide value; the label only shows it. The window
// translation would otherwise overwrite it with the language file's text.
void MainWindow::showDumpModeLabel() {
    m_dumpModeLabel->setText(m_context.dumpModeLabel);
}

void MainWindow::noteFocusLeftFor(QWindow *window) {
    if (window == windowHandle())
        return;
    // No window of ours: the user went to another program.
    m_awayInOwnMessageBox = false;
    if (!window)
        return;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) {
            m_awayInOwnMessageBox = qobject_cast<QMessageBox *>(top) != nullptr;
            return;
        }
}

void MainWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // Back from one of its own message boxes (an upload's question, an error), the window
    // was never left: its activation would hide the dump choice and ask the handheld again.
    if (m_awayInOwnMessageBox) {
        m_awayInOwnMessageBox = false;
        return;
    }
    refreshOnActivation();
}

void MainWindow::refreshOnActivation() {
    // The detection below keeps the interface alive; an activation inside it would start a
    // second one.
    if (m_activating)
        return;
    m_activating = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_activating};

    m_context.setLanguage(Translation::programLanguage(m_context.config()));
    m_languageChoice->setCurrentIndex(m_languageChoice->findText(m_context.currentLanguage()));
    Translation::useToolkitTexts(m_context.currentLanguage());
    Translation::translateWindow(this, m_context.currentLanguage());
    showDumpModeLabel();
    showVersionAndTitle();
    m_dumpChoice->hide();
    m_devicesListing.clear();
    m_handheldStateText->clear();

    runCaptured(Bridge::listDevices(m_context.toolsPrefix), m_devicesListing);
    showConnection(Bridge::isConnected(m_devicesListing));
    m_entryHighlight->hide();
    if (m_data)
        m_data->setStoreAccount();
}

void MainWindow::changeLanguage() {
    const QString chosen = m_languageChoice->currentText();
    if (chosen == m_context.currentLanguage())
        return;
    m_context.setLanguage(chosen);
    m_context.config().write(ConfigKeys::language, chosen);
    Translation::useToolkitTexts(chosen);
    Translation::translateWindow(this, chosen);
    showDumpModeLabel();
    showVersionAndTitle();
    showHandheldStateText(); // the form's own text would stand until the next tick
}

void MainWindow::openDumpChoice() {
    IniFile config = m_context.config();
    const bool offered =
        config.read(ConfigKeys::serverShown) == 1 && config.read(ConfigKeys::serverCopy) == 1;
    m_uploadChoice->setVisible(offered);

    const QString countFolder = m_context.countFolder();
    FileOps::makeOneFolder(countFolder);
    const qsizetype waiting = CountFiles::waiting(countFolder).size();
    if (waiting == 0) {
        m_uploadButton->setText(m_context.tr(Texts::kNothingToUpload));
        m_uploadButton->setEnabled(false);
    } else {
        m_uploadButton->setText(m_context.tr(Texts::kUploadLead) + QLatin1Char(' ') +
                                QString::number(waiting) + QLatin1Char(' ') +
                                Translation::countText(m_context, Texts::kUploadEnd, waiting));
        m_uploadButton->setEnabled(true);
    }
    m_dumpChoice->show();
    m_dumpChoice->raise();
    m_openDumpButton->setFocus();
}

void MainWindow::quit() {
    close();
}

void MainWindow::uploadCountFiles() {
    const Upload::Outcome outcome = Upload::run(m_context, m_interaction, m_ftp);
    if (outcome.end == Upload::Outcome::End::NotConnected) {
        m_interaction.notice(outcome.error);
        return;
    }
    if (outcome.end == Upload::Outcome::End::Completed) {
        m_uploadButton->setText(m_context.tr(Texts::kNothingToUpload));
        m_uploadButton->setEnabled(false);
    }
}

void MainWindow::openProgress() {
    // Refused only once the handheld has said its dump is alphanumeric.
    if (!m_context.dumpModeLabel.isEmpty() && m_context.dumpMode == DumpMode::Alphanumeric) {
        m_interaction.notice(m_context.tr(Texts::kProgressNumericOnly));
        return;
    }
    emit progressWindowWanted();
    openProgressWindow();
}

void MainWindow::openProgressWindow() {
    if (!m_data)
        return;
    // A workstation that never dumped has no sector database yet.
    SectorDatabase::ensureOpen(*m_data, m_context);
    auto *window = new ProgressWindow(m_context, *m_data);
    connect(window, &ProgressWindow::left, this, &MainWindow::returnFromEntryWindow);
    showEntryWindow(window, m_progressEntry);
}

// A window opened from the left column: the main window waits, disabled, with the entry
// highlighted, until it is left.
void MainWindow::showEntryWindow(QWidget *window, Panel *entry) {
    setEnabled(false);
    m_entryHighlight->setGeometry(entry->geometry().adjusted(-1, -1, 1, 1));
    m_entryHighlight->show();
    m_entryHighlight->raise();
    window->setAttribute(Qt::WA_DeleteOnClose);
    Translation::translateWindow(window, m_context.currentLanguage());
    ScreenFit::place(window);
    window->show();
    // The keys go to the window opened, also where no window manager hands it the focus.
    window->activateWindow();
}

void MainWindow::returnFromEntryWindow() {
    setEnabled(true);
    m_entryHighlight->hide();
    activateWindow();
}

void MainWindow::openSettingsWindow() {
    if (!m_data)
        return;
    auto *window = new SettingsWindow(m_context, *m_data);
    connect(window, &SettingsWindow::left, this, &MainWindow::returnFromEntryWindow);
    connect(window, &SettingsWindow::campaignResetChosen, this, [this] {
        m_context.dumpModeLabel.clear();
        showDumpModeLabel();
    });
    showEntryWindow(window, m_settingsEntry);
}

void MainWindow::openGenerationWindow() {
    if (!m_data)
        return;
    auto *window = new GenerationWindow(m_context, *m_data);
    window->watchOff = [this] { m_deviceWatch->stop(); };
    window->watchOn = [this] { m_deviceWatch->start(); };
    connect(window, &GenerationWindow::left, this, &MainWindow::returnFromEntryWindow);
    showEntryWindow(window, m_generationEntry);
}

void MainWindow::openTransferWindow() {
    auto *window = new TransferWindow(m_context);
    m_transferWindow = window;
    window->watchOff = [this] { m_deviceWatch->stop(); };
    window->watchOn = [this] { m_deviceWatch->start(); };
    connect(window, &TransferWindow::left, this, &MainWindow::returnFromEntryWindow);
    showEntryWindow(window, m_transferEntry);
}

void MainWindow::closeDumpChoice() {
    m_dumpChoice->hide();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // The working copy of the handheld's database goes with the program.
    if (m_data)
        CountDatabase::removeTempFolder(*m_data, m_context.programFolder());
    event->accept();
}

void MainWindow::runCaptured(const ToolCommand &command, QString &output) {
    CapturedRunner::run(command, output, m_deviceWatch);
}

QMessageBox::StandardButton MainWindow::askWithCaptions(const QString &text,
                                                        MessageBoxes::BoxType type,
                                                        QMessageBox::StandardButtons buttons,
                                                        const QStringList &captions,
                                                        const QString &title) {
    auto box = MessageBoxes::buildWithCaptions(text, type, buttons, captions, title, this);
    return MessageBoxes::exec(*box);
}
