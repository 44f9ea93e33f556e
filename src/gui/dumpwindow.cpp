// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/dumpwindow.h"
#include "ui_dumpwindow.h"

#include "core/data/datamodule.h"
#include "core/device/handheldtexts.h"
#include "core/dump/handhelddumps.h"
#include "core/platform/textkey.h"
#include "core/platform/appcontext.h"
#include "core/sectors/sectordatabase.h"
#include "core/sectors/sectorrules.h"
#include "gui/keyboard.h"
#include "gui/panel.h"

#include <QApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kZoneTitle("FBornage_Zones");
constexpr TextKey kQuantityTitle("FBornage_quantite");
constexpr TextKey kHandheldTitle("FVidage_Portable");
constexpr TextKey kModelTitle("FVidage_Modele");
constexpr TextKey kLinesTitle("FVidage_Lignes");
constexpr TextKey kChooseHandheld("FVidage_ChoisirPortable");
constexpr TextKey kNotDumped("Dump_LogNonVide");
constexpr TextKey kDisconnected("AppDeConnecte");
} // namespace Texts
} // namespace

// The interaction's boxes take this window as parent, so they appear over it.
DumpWindow::DumpWindow(AppContext &context, DataModule &data, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::DumpWindow>()), m_context(context), m_data(data),
      m_interaction(context, this) {
    m_ui->setupUi(this);
    // A top-level window without the system frame.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground); // the form's background and border
    // Short names for the form's widgets; the form keeps owning them.
    m_zoneList = m_ui->DBGridListe;
    m_dumpButton = m_ui->ButtonTransfer;
    m_dumpAllButton = m_ui->ButtonTout;
    m_leaveButton = m_ui->ButtonFermer;
    m_progress = m_ui->ProgressBar1;

    connect(m_dumpButton, &QPushButton::clicked, this, &DumpWindow::dumpHandheld);
    connect(m_leaveButton, &QPushButton::clicked, this, &DumpWindow::leave);
    connect(m_dumpAllButton, &QPushButton::clicked, this, &DumpWindow::dumpAllHandhelds);
    Keyboard::useKeys(this, m_dumpButton, m_leaveButton);
    // Dump-all appears only while the table lists several handhelds (showHandhelds); the bar only
    // during a dump.
    m_dumpAllButton->hide();
    m_progress->hide();
    // Dumps run through m_interaction, so their progress shows on this window's bar.
    m_interaction.setProgressBar(m_progress);
    clearZones();
}

DumpWindow::~DumpWindow() = default;

// One row per zone, quantities right-aligned. Clearing m_listed and hiding dump-all leaves
// handheld mode, so "Vidage" dumps the single handheld again. Without translated titles the
// headers are the fixed "Zones"/"Qte" and the quantity column is 60 wide instead of 100.
void DumpWindow::showZones(const QList<CountDatabase::ZoneQuantity> &zones, bool translatedTitles) {
    m_listed.clear();
    m_dumpAllButton->hide();
    m_zoneList->clear();
    m_zoneList->setColumnCount(2);
    m_zoneList->setRowCount(int(zones.size()));
    m_zoneList->setHorizontalHeaderLabels(
        translatedTitles
            ? QStringList{m_context.tr(Texts::kZoneTitle), m_context.tr(Texts::kQuantityTitle)}
            : QStringList{QStringLiteral("Zones"), QStringLiteral("Qte")});
    m_zoneList->setColumnWidth(0, 60);
    m_zoneList->setColumnWidth(1, translatedTitles ? 100 : 60);
    for (int row = 0; row < zones.size(); ++row) {
        m_zoneList->setItem(row, 0, new QTableWidgetItem(zones[row].zone));
        auto *quantity = new QTableWidgetItem(QString::number(zones[row].quantity));
        quantity->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_zoneList->setItem(row, 1, quantity);
    }
}

// Resets to an empty zone list, which also leaves handheld mode as showZones does.
void DumpWindow::clearZones() {
    m_listed.clear();
    m_dumpAllButton->hide();
    m_zoneList->setRowCount(0);
    m_zoneList->setColumnCount(2);
    // An empty list still says what it will show.
    m_zoneList->setHorizontalHeaderLabels(
        {m_context.tr(Texts::kZoneTitle), m_context.tr(Texts::kQuantityTitle)});
}

// Counts the table's rows, whatever the table lists at the moment.
int DumpWindow::zoneCount() const {
    return m_zoneList->rowCount();
}

void DumpWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Once per opening: message boxes closing do not run it again.
    if (!m_activated) {
        m_activated = true;
        // Queued, so the refresh runs from the event loop after the show event has returned.
        QMetaObject::invokeMethod(this, &DumpWindow::refreshOnActivation, Qt::QueuedConnection);
    }
}

void DumpWindow::refreshOnActivation() {
    // Lets the window paint before the database and handheld work keeps the event loop waiting.
    QApplication::processEvents();
    closedByUser = false;
    SectorDatabase::ensureOpen(m_data, m_context);
    clearZones();
    // With more than one handheld counted ready, a fresh listing must still show at least two
    // ready serials to list handhelds; if one was unplugged since, leaving one ready, m_listed is
    // cleared and the single-handheld activation runs.
    if (m_context.readyHandhelds > 1) {
        m_listed = Bridge::listHandhelds(toolsPrefix);
        if (HandheldDumps::readySerials(m_listed).size() > 1) {
            showHandhelds();
            m_dumpButton->setFocus();
            // The same detach and SectorRules attach end both paths, so the sector table is left
            // alike whichever the window shows.
            m_data.sectorTable()->detachBeforeWrite();
            SectorRules::attachAfterWrite(m_data);
            return;
        }
        m_listed.clear();
    }
    const Dump::Activation activation =
        Dump::activate(m_context, m_data, m_interaction, toolsPrefix);
    // Zones and EmptyTable both show the list (empty for an empty table); NoTable and CopyFailed
    // tell their problem; any other state shows nothing here.
    if (activation.state == Dump::Activation::State::Zones ||
        activation.state == Dump::Activation::State::EmptyTable)
        showZones(activation.zones, true);
    else if (activation.state == Dump::Activation::State::NoTable ||
             activation.state == Dump::Activation::State::CopyFailed)
        m_interaction.notice(activation.problem);
    m_dumpButton->setFocus();
    m_data.sectorTable()->detachBeforeWrite();
    SectorRules::attachAfterWrite(m_data);
}

// One row per handheld summary: serial, model, zone and line counts. Figures stay blank, with the
// problem as tooltip, when the handheld could not be read. The first row is selected, so "Vidage"
// dumps it without a click.
void DumpWindow::showHandhelds() {
    const QList<HandheldDumps::Summary> rows =
        HandheldDumps::survey(m_context, m_data, toolsPrefix, m_listed);
    m_zoneList->clear();
    m_zoneList->setColumnCount(4);
    m_zoneList->setRowCount(int(rows.size()));
    m_zoneList->setHorizontalHeaderLabels(
        {m_context.tr(Texts::kHandheldTitle), m_context.tr(Texts::kModelTitle),
         m_context.tr(Texts::kZoneTitle), m_context.tr(Texts::kLinesTitle)});
    // Pixel widths of the serial, model, zone and line columns.
    const int widths[] = {100, 80, 50, 60};
    for (int column = 0; column < 4; ++column)
        m_zoneList->setColumnWidth(column, widths[column]);
    for (int row = 0; row < rows.size(); ++row) {
        const HandheldDumps::Summary &summary = rows.at(row);
        m_zoneList->setItem(row, 0, new QTableWidgetItem(summary.handheld.serial));
        // One not ready says why in place of its model.
        m_zoneList->setItem(row, 1,
                            new QTableWidgetItem(
                                summary.handheld.isReady()
                                    ? summary.handheld.model
                                    : HandheldTexts::stateWord(m_context, summary.handheld)));
        const QStringList figures{
            summary.readable ? QString::number(summary.zones) : QString(),
            summary.readable ? QString::number(summary.lines) : QString()};
        for (int column = 0; column < 2; ++column) {
            auto *item = new QTableWidgetItem(figures.at(column));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (!summary.readable)
                item->setToolTip(summary.problem);
            m_zoneList->setItem(row, 2 + column, item);
        }
    }
    if (!rows.isEmpty())
        m_zoneList->selectRow(0);
    m_dumpAllButton->show();
}

namespace {
// The device watch given back once a dump has ended, however it ended: the handheld indicator
// and the list follow the handheld again while the window is open.
struct WatchBack {
    // Refers to the window's hooks, which outlive every WatchBack made inside its methods.
    const Dump::Hooks &hooks;
    // Runs on a normal return and when a dump throws, so the watch is given back either way.
    ~WatchBack() {
        if (hooks.watchOn)
            hooks.watchOn();
    }
};
} // namespace

void DumpWindow::dumpEach(const QStringList &serials) {
    // Made first, so it outlives the dumps below and runs when this method ends.
    const WatchBack watchBack{m_hooks};
    // The handhelds as they are now: one unplugged since the list was made is told as such.
    const QList<Bridge::Handheld> listed = Bridge::listHandhelds(toolsPrefix);
    const QList<HandheldDumps::Result> results = HandheldDumps::dumpEach(
        m_context, m_data, m_interaction, toolsPrefix, m_hooks, listed, serials);
    // Failures are gathered into one notice, blank lines between them, rather than one box per
    // handheld.
    QStringList failures;
    for (const HandheldDumps::Result &result : results)
        if (result.end == HandheldDumps::Result::End::Failed)
            failures << m_context.tr(Texts::kNotDumped)
                            .arg(HandheldTexts::name(result.handheld), result.problem);
    if (!failures.isEmpty())
        m_interaction.notice(failures.join(QStringLiteral("\r\r")));
    // The figures after the dumps, of the handhelds still there.
    m_listed = Bridge::listHandhelds(toolsPrefix);
    // With no handheld left, the empty zone list also hides dump-all.
    if (m_listed.isEmpty())
        clearZones();
    else
        showHandhelds();
}

void DumpWindow::dumpAllHandhelds() {
    // Dumps the serials that HandheldDumps::serials takes from the listed handhelds.
    if (listsHandhelds())
        dumpEach(HandheldDumps::serials(m_listed));
}

void DumpWindow::dumpHandheld() {
    if (listsHandhelds()) {
        // currentRow is -1 with no selection, and item gives null for an empty cell; both get the
        // choose-a-handheld notice.
        const int row = m_zoneList->currentRow();
        const QTableWidgetItem *item = row >= 0 ? m_zoneList->item(row, 0) : nullptr;
        if (!item) {
            m_interaction.notice(m_context.tr(Texts::kChooseHandheld));
            return;
        }
        // The first column holds the serial.
        dumpEach({item->text()});
        return;
    }
    // Nothing listed (the handheld was unplugged and plugged back, or dumped already): the
    // handheld is asked again, and what it holds is shown and dumped; "Vidage" never does
    // nothing without saying why.
    if (zoneCount() == 0 || !m_data.sqlite().isOpen()) {
        // Without a connected handheld, nothing is activated; the disconnected notice explains the
        // refusal.
        if (m_context.handheldState != HandheldState::Connected) {
            m_interaction.notice(m_context.tr(Texts::kDisconnected));
            return;
        }
        const Dump::Activation activation =
            Dump::activate(m_context, m_data, m_interaction, toolsPrefix);
        // Only Zones goes on to the dump; every other state returns after its own message, either
        // told here or by the activation itself.
        switch (activation.state) {
        case Dump::Activation::State::NoHandheld:
            m_interaction.notice(m_context.tr(Texts::kDisconnected));
            return;
        case Dump::Activation::State::SeveralHandhelds: // told by the activation
            return;
        case Dump::Activation::State::NoTable:
        case Dump::Activation::State::CopyFailed:
            m_interaction.notice(activation.problem);
            return;
        case Dump::Activation::State::EmptyTable: // told by the activation
            showZones(activation.zones, true);
            return;
        case Dump::Activation::State::Zones:
            showZones(activation.zones, true);
            break;
        }
    }
    const WatchBack watchBack{m_hooks};
    // Read from the context's listing before the run, so the log names the handheld as listed when
    // the dump began.
    const Bridge::Handheld handheld = HandheldDumps::readyOne(m_context.handheldListing);
    const Dump::Outcome outcome = Dump::run(m_context, m_data, m_interaction, toolsPrefix, m_hooks);
    // Only a completed dump is logged, with the lines the outcome reports written.
    if (outcome.end == Dump::Outcome::End::Completed)
        HandheldDumps::logDumped(m_context, handheld, outcome.written);
    // The working copy is closed after a dump: the list is empty until the handheld is read
    // again, which the device watch, given back now, does while the window is open.
    if (!m_data.sqlite().isOpen())
        clearZones();
}

// Ends the dump session, clears the sector and zone filters and attaches empty rules, so whoever
// uses the tables next sees them whole.
void DumpWindow::leave() {
    Dump::quit(m_context, m_data);
    m_data.sectorTable()->setFilter(QString());
    m_data.zoneTable()->setFilter(QString());
    SectorRules::attachBeforeWrite(m_data, {});
    // Set false at each activation and true here; left is emitted before close, so its receivers
    // still find the window open.
    closedByUser = true;
    emit left();
    close();
}
