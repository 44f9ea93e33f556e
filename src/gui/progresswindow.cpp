// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/progresswindow.h"
#include "ui_progresswindow.h"

#include "core/data/datamodule.h"
#include "core/platform/textkey.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/report/campaign.h"
#include "core/sectors/sectordatabase.h"
#include "gui/keyboard.h"
#include "gui/campaignchart.h"
#include "print/reportpages.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyledItemDelegate>
#include <QUrl>

namespace {
// The language file's keys of the texts used here.
namespace Texts {
// Keys, not texts: m_context.tr() turns each into the shown wording.
constexpr TextKey kSectorTitle("FBornage_Secteur");
constexpr TextKey kZonesTitle("FBornage_Zones");
constexpr TextKey kNameTitle("FBornage_NomSecteur");
constexpr TextKey kVolumesTitle("FBornage_Volumes");
constexpr TextKey kProgressTitle("FBornage_Avancement");
constexpr TextKey kQuantityTitle("FBornage_quantite");
constexpr TextKey kFileCountTitle("FBornage_nbfichier");
constexpr TextKey kTotal("FBornage.Label1");
constexpr TextKey kSaveReport("FBornage_RapportEnregistrer");
constexpr TextKey kPdfFiles("FBornage_RapportFiltre");
constexpr TextKey kOpenReport("FBornage_RapportOuvrir");
constexpr TextKey kReportNotWritten("Rapport_Echec");
constexpr TextKey kNotPrinted("FBornage_ImpressionEchec");
} // namespace Texts

// Column numbers of the sector grid; Bar and Percent both show the same percentage, once drawn and
// once as text.
enum SectorColumn { Sector, Zones, Name, Volumes, Bar, Percent };
// Column numbers of the zone grid; Zone and Quantity are also the sortable headers in
// sortZonesBy().
enum ZoneColumn { Zone, Quantity, Files };

// The progress column: a green-edged box with a bright green bar of 2.5 pixels a
// percentage point, kept inside its cell; a percentage that is no number draws no bar.
class ProgressBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws no text: the percentage is read from the cell's user data.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const QColor green(0x00, 0x80, 0x00);
        const QRect cell = option.rect;
        // The painter belongs to the view, so its pen, brush and clip are restored at the end.
        painter->save();
        painter->setClipRect(cell);
        painter->setPen(green);
        painter->setBrush(option.palette.window());
        // The frame runs from 2 pixels inside the cell's left edge to 2 inside its right, and 21
        // pixels down from 2 below its top.
        painter->drawRect(QRect(QPoint(cell.left() + 2, cell.top() + 2),
                                QPoint(cell.right() - 2, cell.top() + 22)));
        const std::optional<int> end = Progress::barEnd(index.data(Qt::UserRole));
        // A bar that would end at or before the frame's left edge is not drawn, so a drawn bar is
        // at least one pixel wide.
        if (end && *end > 2) {
            painter->setBrush(QColor(0x00, 0xFF, 0x00));
            painter->drawRect(QRect(QPoint(cell.left() + 2, cell.top() + 2),
                                    QPoint(cell.left() + *end, cell.top() + 22)));
        }
        painter->restore();
    }
};

// The returned item has no owner until setItem() hands it to the table.
QTableWidgetItem *cell(const QString &text, bool number = false) {
    auto *item = new QTableWidgetItem(text);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

ProgressWindow::ProgressWindow(AppContext &context, DataModule &data, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::ProgressWindow>()), m_context(context),
      m_data(data), m_interaction(context, this) {
    m_ui->setupUi(this);
    // A top-level window without the window manager's title bar; the form's own leave button
    // closes it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground); // the form's background and border
    m_sectorList = m_ui->DBGridSect;
    m_zoneList = m_ui->DBGridDetSect;
    m_zonesTotal = m_ui->EditZone;
    m_volumeTotal = m_ui->EditVol;
    m_percentTotal = m_ui->EditPourc;
    m_overallBar = m_ui->ProgressBar1;
    m_leaveButton = m_ui->ButtonFermer;
    m_declareEmpty = m_ui->MenuZV;
    m_chart = m_ui->ChartSect;
    m_pdfButton = m_ui->ButtonPDF;
    m_printButton = m_ui->ButtonImprimer;

    // The delegate is parented to the grid, so the grid deletes it.
    m_sectorList->setItemDelegateForColumn(Bar, new ProgressBarDelegate(m_sectorList));
    // Widths that fit the form; a bar past the progress column is cut at its edge.
    for (const auto &[column, width] : {std::pair{Sector, 60},
                                        {Zones, 64},
                                        {Name, 118},
                                        {Volumes, 70},
                                        {Bar, 170},
                                        {Percent, 56}})
        m_sectorList->setColumnWidth(column, width);
    for (const auto &[column, width] : {std::pair{Zone, 66}, {Quantity, 76}, {Files, 86}})
        m_zoneList->setColumnWidth(column, width);
    m_sectorList->verticalHeader()->setDefaultSectionSize(26);
    m_zoneList->addAction(m_declareEmpty);
    // Totals set the bar as a percentage, so the range is 0 to 100.
    m_overallBar->setRange(0, 100);
    connect(m_sectorList, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous) {
                // Column moves within the same row do not reload the zones.
                if (row != previous)
                    showZonesOfCurrentSector();
            });
    connect(m_zoneList->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &ProgressWindow::sortZonesBy);
    connect(m_declareEmpty, &QAction::triggered, this, &ProgressWindow::declareCurrentZoneEmpty);
    connect(m_leaveButton, &QPushButton::clicked, this, &ProgressWindow::leave);
    Keyboard::useKeys(this, m_leaveButton, m_leaveButton);
    connect(m_pdfButton, &QPushButton::clicked, this, &ProgressWindow::saveReport);
    connect(m_printButton, &QPushButton::clicked, this, &ProgressWindow::printReport);
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Once per opening: message boxes closing do not run it again.
    if (!m_activated) {
        m_activated = true;
        // Queued, so the refresh runs from the event loop after the show has finished rather than
        // inside the show event.
        QMetaObject::invokeMethod(this, &ProgressWindow::refreshOnActivation, Qt::QueuedConnection);
    }
}

void ProgressWindow::refreshOnActivation() {
    // The sector rows are written here without the editing rules.
    if (RuleTable *table = m_data.sectorTable()) {
        // All three write hooks are removed, so saving, writing and deleting rows here runs none
        // of the rules.
        table->detachBeforeWrite();
        table->detachAfterWrite();
        table->detachAfterDelete();
    }
    // showSectors() must come before showTotals(), because the chart drawn with the totals reads
    // the rows it stored.
    showSectors();
    showTotals();
    // The five titles go to columns Sector through Bar in order; Percent keeps the form's title.
    const QStringList sectorTitles{Texts::kSectorTitle, Texts::kZonesTitle, Texts::kNameTitle,
                                   Texts::kVolumesTitle, Texts::kProgressTitle};
    for (int column = 0; column < sectorTitles.size(); ++column)
        m_sectorList->horizontalHeaderItem(column)->setText(m_context.tr(sectorTitles.at(column)));
    // The Zone column keeps its title from the form.
    m_zoneList->horizontalHeaderItem(Quantity)->setText(m_context.tr(Texts::kQuantityTitle));
    m_zoneList->horizontalHeaderItem(Files)->setText(m_context.tr(Texts::kFileCountTitle));
}

void ProgressWindow::showSectors() {
    const QList<Progress::SectorRow> rows = Progress::sectors(m_data);
    // Kept for showChart(), which draws from these rows rather than rereading the data.
    m_sectorRows = rows;
    // The previous row is kept across the reload; with no current row (-1) it starts at the first.
    const int current = qMax(0, m_sectorList->currentRow());
    // Blocking signals stops the rebuild from reloading the zones for each row; the zones are
    // shown once at the end.
    const QSignalBlocker quiet(m_sectorList);
    m_sectorList->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const Progress::SectorRow &row = rows.at(r);
        m_sectorList->setItem(r, Sector, cell(QString::number(row.sector), true));
        m_sectorList->setItem(r, Zones, cell(row.zones));
        m_sectorList->setItem(r, Name, cell(row.name));
        m_sectorList->setItem(r, Volumes, cell(row.volumesText, true));
        auto *bar = cell(QString());
        // The delegate reads the raw value from the user role and draws the bar from it.
        bar->setData(Qt::UserRole, row.percentage);
        m_sectorList->setItem(r, Bar, bar);
        m_sectorList->setItem(r, Percent, cell(row.percentage.toString(), true));
    }
    if (!rows.isEmpty())
        m_sectorList->setCurrentCell(qMin(current, int(rows.size()) - 1), Sector);
    showZonesOfCurrentSector();
}

int ProgressWindow::currentSector() const {
    const QTableWidgetItem *item = m_sectorList->item(m_sectorList->currentRow(), Sector);
    // -1 when there is no current row, which showZonesOfCurrentSector() reads as no sector.
    return item ? item->text().toInt() : -1;
}

void ProgressWindow::showZonesOfCurrentSector() {
    const int sector = currentSector();
    const QList<Progress::ZoneRow> rows =
        sector < 0 ? QList<Progress::ZoneRow>() : Progress::zones(m_data, sector, m_zoneOrder);
    // Setting the count first sizes the grid; each setItem then replaces the cell's old item.
    m_zoneList->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        m_zoneList->setItem(r, Zone, cell(rows.at(r).zone));
        m_zoneList->setItem(r, Quantity, cell(rows.at(r).quantityText, true));
        m_zoneList->setItem(r, Files, cell(rows.at(r).filesText, true));
    }
}

void ProgressWindow::sortZonesBy(int column) {
    // The file count's title does not change the order.
    if (column == Zone)
        m_zoneOrder = Progress::ZoneOrder::ByZone;
    else if (column == Quantity)
        m_zoneOrder = Progress::ZoneOrder::ByQuantity;
    else
        return;
    // The sector stays the same; only the zone order changes.
    showZonesOfCurrentSector();
}

void ProgressWindow::showTotals() {
    const Progress::Totals totals = Progress::totals(m_data);
    m_zonesTotal->setText(totals.zonesText);
    m_volumeTotal->setText(totals.volumeText);
    // Without a percentage text, the field and the bar keep their earlier values.
    if (totals.percentText) {
        m_percentTotal->setText(*totals.percentText);
        m_overallBar->setValue(totals.bar);
    }
    showChart(totals);
}

void ProgressWindow::showChart(const Progress::Totals &totals) {
    // Draws from the sector rows last stored by showSectors(), with the translated total label.
    m_chart->setBars(Chart::bars(m_sectorRows, totals, m_context.tr(Texts::kTotal)));
}

bool ProgressWindow::writeReport(const QString &path) {
    // The reason comes from writePdf() through this pointer, or from the exception's message.
    QString why;
    try {
        if (ReportPages::writePdf(path, Campaign::read(m_context, m_data), m_context, &why))
            return true;
    } catch (const KorvelloError &error) {
        why = error.message();
    }
    // The message's first placeholder takes the path and its second the reason.
    m_interaction.notice(m_context.tr(Texts::kReportNotWritten).arg(path, why));
    return false;
}

void ProgressWindow::saveReport() {
    // The proposed name sits in the home folder and carries the current year, month, day, hour and
    // minute.
    const QString proposed =
        QDir::home().filePath(QStringLiteral("Korvello-%1.pdf")
                                  .arg(QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyyMMdd-HHmm"))));
    QString path = QFileDialog::getSaveFileName(this, m_context.tr(Texts::kSaveReport), proposed,
                                                m_context.tr(Texts::kPdfFiles));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty())
        return;
    // "report.PDF" is kept as it is; "report" becomes "report.pdf".
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QLatin1String(".pdf");
    // The open question is asked only after the file has been written.
    if (writeReport(path) &&
        m_interaction.question(m_context.tr(Texts::kOpenReport).arg(path)) ==
            UserInteraction::Answer::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ProgressWindow::printReport() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(ReportPages::pageLayout());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        // A page count above zero counts as printed; zero pages gives the failure notice.
        if (ReportPages::paint(printer, Campaign::read(m_context, m_data), m_context) > 0)
            return;
        m_interaction.notice(m_context.tr(Texts::kNotPrinted));
    } catch (const KorvelloError &error) {
        // An error adds its message on a new line under the failure notice.
        m_interaction.notice(m_context.tr(Texts::kNotPrinted) + QLatin1Char('\n') +
                             error.message());
    }
}

void ProgressWindow::declareCurrentZoneEmpty() {
    const QTableWidgetItem *zone = m_zoneList->item(m_zoneList->currentRow(), Zone);
    // Reloading the sectors also reloads the zones of the current sector through showSectors().
    if (zone && Progress::declareEmpty(m_data, zone->text()) == Progress::EmptyZone::Declared)
        showSectors();
    // The totals are reread even when no zone was declared.
    showTotals();
}

void ProgressWindow::leave() {
    // The signal goes out before close(), so receivers handle it while the window is still open.
    emit left();
    close();
}
