// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "print/reportpages.h"

#include "core/platform/appcontext.h"
#include "core/platform/fileops.h"
#include "core/platform/textkey.h"
#include "print/chart.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>


namespace {
// The language file's keys of the texts used here.
namespace Texts {
constexpr TextKey kTitle("Rapport_Titre");
constexpr TextKey kProgram("Rapport_Programme");
constexpr TextKey kShop("Rapport_Magasin");
constexpr TextKey kMoment("Rapport_Date");
constexpr TextKey kCampaign("Rapport_Campagne");
constexpr TextKey kZonesDone("Rapport_ZonesFaites");
constexpr TextKey kPercentage("Rapport_Pourcentage");
constexpr TextKey kVolume("Rapport_Volume");
constexpr TextKey kChartTitle("FBornage_Avancement");
constexpr TextKey kTotal("FBornage.Label1");
constexpr TextKey kSectorsTitle("Rapport_Secteurs");
constexpr TextKey kSector("FBornage_Secteur");
constexpr TextKey kName("FBornage_NomSecteur");
constexpr TextKey kRange("Rapport_Plage");
constexpr TextKey kDoneOfAll("Rapport_Faites");
constexpr TextKey kVolumes("FBornage_Volumes");
constexpr TextKey kCountFiles("Rapport_Fichiers");
constexpr TextKey kMissingTitle("Rapport_Manquantes");
constexpr TextKey kZones("FBornage_Zones");
constexpr TextKey kNone("Rapport_Aucune");
constexpr TextKey kRepeatedTitle("Rapport_Doubles");
constexpr TextKey kZone("Rapport_Zone");
constexpr TextKey kFilesTitle("Rapport_FichiersTitre");
constexpr TextKey kState("Cli_Etat");
constexpr TextKey kNumber("Rapport_Nombre");
constexpr TextKey kNames("Rapport_Noms");
constexpr TextKey kWaiting("Rapport_EnAttente");
constexpr TextKey kSent("Rapport_Envoyes");
constexpr TextKey kLastUpload("Rapport_DernierEnvoi");
constexpr TextKey kNoUpload("Rapport_PasDEnvoi");
constexpr TextKey kContinued("Rapport_Suite");
} // namespace Texts

// weight is a share of the page width relative to the sum of the table's weights; number
// right-aligns the column's heading and cells.
struct Column {
    QString title;
    qreal weight;
    bool number = false;
};

// Lays the report out from top to bottom, page after page. Run once without a painter to
// count the pages, then again with one to draw them, the count known.
class Layout {
public:
    Layout(QPagedPaintDevice &device, QPainter *painter, int pages)
        : m_device(device), m_painter(painter), m_pages(pages) {
        // Device pixels per typographic point, used for rule widths: at the writer's 300 dpi, 300
        // / 72 ≈ 4.17.
        m_point = device.logicalDpiY() / 72.0;
        m_width = device.width();
        m_body.setFamily(QStringLiteral("DejaVu Sans"));
        m_body.setPointSizeF(9);
        m_bold = m_body;
        m_bold.setBold(true);
        m_heading = m_bold;
        m_heading.setPointSizeF(11.5);
        m_title = m_bold;
        m_title.setPointSizeF(16);
        m_line = lineHeight(m_body);
        // The footer sits in the page's last body line, so two lines are kept free below the
        // content.
        m_bottom = device.height() - 2 * m_line;
        // rule() sets its grey pen and then returns to this black one.
        if (m_painter)
            m_painter->setPen(Qt::black);
    }

    int page() const { return m_page; }
    // Text lines get a quarter of the font's height as extra leading.
    qreal lineHeight(const QFont &font) const {
        return QFontMetricsF(font, &m_device).height() * 1.25;
    }

    // Room for h below, else the next page.
    void keep(qreal h) {
        // At the top of a page (m_y 0) a block too tall for a page is drawn anyway, so the layout
        // never moves to fresh pages without end.
        if (m_y + h > m_bottom && m_y > 0)
            nextPage();
    }
    void space(qreal lines) { m_y += m_line * lines; }

    // Both passes advance m_y the same way; only the drawing pass paints, which keeps their page
    // breaks identical.
    void text(const QString &text, const QFont &font, Qt::Alignment align = Qt::AlignLeft) {
        const qreal h = lineHeight(font);
        keep(h);
        if (m_painter) {
            m_painter->setFont(font);
            m_painter->drawText(QRectF(0, m_y, m_width, h), align | Qt::AlignVCenter, text);
        }
        m_y += h;
    }

    void heading(const QString &text) {
        space(0.6);
        this->text(text, m_heading);
    }

    void chart(const QList<Chart::Bar> &bars) {
        // The whole chart is kept on one page; its height grows with the number of bars.
        const qreal h = Chart::height(m_body, &m_device, bars.size());
        keep(h);
        if (m_painter)
            Chart::draw(*m_painter, QRectF(0, m_y, m_width * 0.8, h), bars, m_body,
                        {Qt::black, Qt::white, QColor(0x2e, 0xa0, 0x43), QColor(0x40, 0x40, 0x40)});
        m_y += h;
    }

    // A table below its title: headings, then the rows, a cell's text wrapped at its blanks.
    // A row may go on over a page; every page it reaches shows the title and the headings.
    void table(const QString &title, const QList<Column> &columns, const QList<QStringList> &rows) {
        // Example: the sectors table's weights sum to 9.2, so the name column (2.0) gets 2 / 9.2 ≈
        // 22% of the width.
        qreal total = 0;
        for (const Column &column : columns)
            total += column.weight;
        QList<qreal> widths;
        for (const Column &column : columns)
            widths << m_width * column.weight / total;
        // A quarter line pads each side of a cell and the space below each row.
        const qreal pad = m_line * 0.25;
        // The title, the headings and a row's first line together.
        space(0.6);
        // The title, the headings and a first row are kept together, so a title is not left alone
        // at a page's foot.
        keep(lineHeight(m_heading) + 3 * m_line + 3 * pad);
        text(title, m_heading);
        tableHeadings(columns, widths, pad);
        for (const QStringList &row : rows) {
            QList<QStringList> cells;
            qsizetype lines = 1;
            for (qsizetype c = 0; c < columns.size(); ++c) {
                // row.value(c) gives an empty cell when a row has fewer cells than columns. A row
                // is as many lines tall as its longest wrapped cell.
                cells << wrap(row.value(c), widths.at(c) - 2 * pad, m_body);
                lines = qMax(lines, cells.last().size());
            }
            for (qsizetype l = 0; l < lines; ++l) {
                // A row going on over a page shows its one-line cells (the sector) again.
                bool again = false;
                // The room check is made per line, so a tall row may break between its lines; each
                // new page repeats the title with m_continued, then the headings.
                if (m_y + m_line + pad > m_bottom) {
                    nextPage();
                    text(title + QLatin1Char(' ') + m_continued, m_heading);
                    tableHeadings(columns, widths, pad);
                    // again is set only when lines of this row were already drawn on the page
                    // before.
                    again = l > 0;
                }
                if (m_painter) {
                    m_painter->setFont(m_body);
                    qreal x = 0;
                    for (qsizetype c = 0; c < columns.size(); ++c) {
                        m_painter->drawText(
                            QRectF(x + pad, m_y, widths.at(c) - 2 * pad, m_line),
                            (columns.at(c).number ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignVCenter,
                            again && cells.at(c).size() == 1 ? cells.at(c).first()
                                                             : cells.at(c).value(l));
                        x += widths.at(c);
                    }
                }
                m_y += m_line;
            }
            // Each row ends with its pad and a thin 0.3 pt rule.
            m_y += pad;
            rule(0.3);
        }
    }

    // Must be called before a table breaks over a page; lay sets it first.
    void setContinued(const QString &text) { m_continued = text; }

    const QFont &body() const { return m_body; }
    const QFont &bold() const { return m_bold; }
    const QFont &title() const { return m_title; }

    // The last page's number.
    void finish() { footer(); }

private:
    // The headings, each wrapped in its column, their last lines on one line.
    void tableHeadings(const QList<Column> &columns, const QList<qreal> &widths, qreal pad) {
        // Headings are aligned to the bottom. Example: beside a two-line heading, a one-line
        // heading starts at first = 1 and sits on the second line.
        const qreal h = lineHeight(m_bold);
        QList<QStringList> titles;
        qsizetype lines = 1;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            titles << wrap(columns.at(c).title, widths.at(c) - 2 * pad, m_bold);
            lines = qMax(lines, titles.last().size());
        }
        if (m_painter) {
            m_painter->setFont(m_bold);
            qreal x = 0;
            for (qsizetype c = 0; c < columns.size(); ++c) {
                const qsizetype first = lines - titles.at(c).size();
                for (qsizetype l = 0; l < titles.at(c).size(); ++l)
                    m_painter->drawText(
                        QRectF(x + pad, m_y + h * qreal(first + l), widths.at(c) - 2 * pad, h),
                        (columns.at(c).number ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter,
                        titles.at(c).at(l));
                x += widths.at(c);
            }
        }
        // The headings' height is added in the counting pass too, so both passes break alike.
        m_y += h * qreal(lines);
        // A heavier 0.8 pt rule separates the headings from the rows.
        rule(0.8);
        m_y += pad;
    }

    void rule(qreal weight) {
        if (m_painter) {
            // The width in points is turned into device pixels through m_point.
            m_painter->setPen(QPen(Qt::darkGray, weight * m_point));
            m_painter->drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
            m_painter->setPen(Qt::black);
        }
    }

    // Lines of at most width, broken at blanks (a word longer than a line at its characters).
    QStringList wrap(const QString &text, qreal width, const QFont &font) const {
        const QFontMetricsF metrics(font, &m_device);
        QStringList lines;
        QString line;
        // Splitting at blanks with empty parts skipped collapses runs of blanks.
        for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(joined) <= width) {
                line = joined;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            // A word wider than the line is cut to its longest prefix that fits, never fewer than
            // one character, so the loop always moves on; the remainder starts the next line.
            while (metrics.horizontalAdvance(word) > width && word.size() > 1) {
                qsizetype fits = word.size() - 1;
                while (fits > 1 && metrics.horizontalAdvance(word.left(fits)) > width)
                    --fits;
                lines << word.left(fits);
                word.remove(0, fits);
            }
            line = word;
        }
        // Empty text still yields one empty line, so every cell counts at least one line.
        if (!line.isEmpty() || lines.isEmpty())
            lines << line;
        return lines;
    }

    // The footer reads "page / pages". The counting pass has no painter and m_pages 0, so it draws
    // nothing.
    void footer() {
        if (!m_painter)
            return;
        m_painter->setFont(m_body);
        m_painter->drawText(QRectF(0, m_device.height() - m_line, m_width, m_line),
                            Qt::AlignHCenter | Qt::AlignVCenter,
                            QStringLiteral("%1 / %2").arg(m_page).arg(m_pages));
    }

    // Only the drawing pass asks the device for a new page; the counting pass just numbers pages.
    void nextPage() {
        footer();
        if (m_painter)
            m_device.newPage();
        ++m_page;
        m_y = 0;
    }

    QPagedPaintDevice &m_device;
    QPainter *m_painter;
    int m_pages;
    int m_page = 1;
    qreal m_point = 1;
    qreal m_width = 0;
    qreal m_bottom = 0;
    qreal m_line = 0;
    qreal m_y = 0;
    QFont m_body, m_bold, m_heading, m_title;
    QString m_continued;
};

// The order of blocks fixes the page flow; both passes run this unchanged, so the count from the
// first matches the pages drawn by the second.
void lay(Layout &out, const Campaign::Figures &figures, const AppContext &context) {
    // A default QLocale formats the date and time in the system locale's short format.
    const QLocale locale;
    out.setContinued(context.tr(Texts::kContinued));
    out.text(context.tr(Texts::kTitle), out.title());
    out.text(context.tr(Texts::kProgram).arg(QStringLiteral(KORVELLO_VERSION)), out.body());
    if (!figures.shopCode.isEmpty())
        out.text(context.tr(Texts::kShop).arg(figures.shopCode), out.body());
    out.text(context.tr(Texts::kMoment).arg(
                 locale.toString(figures.when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                 locale.toString(figures.when.time(), QLocale::ShortFormat)),
             out.body());

    const Progress::Totals &totals = figures.totals;
    out.heading(context.tr(Texts::kCampaign));
    out.text(context.tr(Texts::kZonesDone).arg(totals.zonesText), out.bold());
    // An absent percentage fills its text with an empty string.
    out.text(context.tr(Texts::kPercentage).arg(totals.percentText.value_or(QString())),
             out.bold());
    out.text(context.tr(Texts::kVolume).arg(totals.volumeText), out.bold());

    QList<Progress::SectorRow> rows;
    for (const Campaign::Sector &sector : figures.sectors)
        rows << sector.row;
    out.heading(context.tr(Texts::kChartTitle));
    out.space(0.3);
    // Chart::bars appends the total's bar after those of the sectors.
    out.chart(Chart::bars(rows, totals, context.tr(Texts::kTotal)));

    // Each row has seven cells, one for each of the seven columns below.
    QList<QStringList> table;
    for (const Campaign::Sector &sector : figures.sectors)
        table << QStringList{QString::number(sector.row.sector), sector.row.name, sector.range,
                             sector.row.zones, sector.row.percentage.toString(),
                             sector.row.volumesText, QString::number(sector.countFiles)};
    out.table(context.tr(Texts::kSectorsTitle),
              {{context.tr(Texts::kSector), 1.0, true},
               {context.tr(Texts::kName), 2.0},
               {context.tr(Texts::kRange), 1.6},
               {context.tr(Texts::kDoneOfAll), 1.3, true},
               {QStringLiteral("%"), 0.8, true},
               {context.tr(Texts::kVolumes), 1.0, true},
               {context.tr(Texts::kCountFiles), 1.5, true}},
              table);

    table.clear();
    for (const Campaign::Sector &sector : figures.sectors)
        table << QStringList{QString::number(sector.row.sector), sector.row.name,
                             sector.missing.isEmpty() ? context.tr(Texts::kNone)
                                                      : sector.missing.join(QStringLiteral(", "))};
    out.table(context.tr(Texts::kMissingTitle),
              {{context.tr(Texts::kSector), 1.0, true},
               {context.tr(Texts::kName), 1.8},
               {context.tr(Texts::kZones), 6.4}},
              table);

    table.clear();
    for (const Campaign::Sector &sector : figures.sectors)
        for (const Campaign::Zone &zone : sector.repeated)
            table << QStringList{zone.code, QString::number(sector.row.sector),
                                 QString::number(zone.files)};
    // With no repeated zone, a heading and a "none" line stand in for an empty table.
    if (table.isEmpty()) {
        out.heading(context.tr(Texts::kRepeatedTitle));
        out.text(context.tr(Texts::kNone), out.body());
    } else {
        out.table(context.tr(Texts::kRepeatedTitle),
                  {{context.tr(Texts::kZone), 1.0},
                   {context.tr(Texts::kSector), 1.0, true},
                   {context.tr(Texts::kCountFiles), 1.5, true},
                   {QString(), 5.5}},
                  table);
    }

    const auto names = [&](const QStringList &files) {
        return files.isEmpty() ? context.tr(Texts::kNone) : files.join(QStringLiteral(", "));
    };
    // The files table has two fixed rows, waiting and sent, each with its count and names.
    out.table(context.tr(Texts::kFilesTitle),
              {{context.tr(Texts::kState), 2.8},
               {context.tr(Texts::kNumber), 1.0, true},
               {context.tr(Texts::kNames), 5.2}},
              {{context.tr(Texts::kWaiting), QString::number(figures.waiting.size()),
                names(figures.waiting)},
               {context.tr(Texts::kSent), QString::number(figures.sent.size()),
                names(figures.sent)}});
    out.space(0.5);
    out.text(figures.lastUpload.isEmpty() ? context.tr(Texts::kNoUpload)
                                          : context.tr(Texts::kLastUpload).arg(figures.lastUpload),
             out.body());
    // Must come last, so the final page gets its footer.
    out.finish();
}

} // namespace

namespace ReportPages {

// A4 portrait, with margins in millimetres (left, top, right, bottom): 15, 15, 15, 12.
QPageLayout pageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 12),
                       QPageLayout::Millimeter);
}

// The first pass lays the pages out without a painter only to count them, so each footer can show
// the total. Returns the page count, or 0 when the painter fails to begin or end.
int paint(QPagedPaintDevice &device, const Campaign::Figures &figures, const AppContext &context) {
    Layout count(device, nullptr, 0);
    lay(count, figures, context);
    const int pages = count.page();
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    Layout draw(device, &painter, pages);
    lay(draw, figures, context);
    return painter.end() ? pages : 0;
}

bool writePdf(const QString &path, const Campaign::Figures &figures, const AppContext &context,
              QString *error) {
    // The PDF is built in memory and written to path in one call, so a failed paint leaves path
    // untouched.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(context.tr(Texts::kTitle));
        writer.setCreator(QStringLiteral("Korvello ") + QStringLiteral(KORVELLO_VERSION));
        // The layout's sizes follow the device's dpi, so the points-to-pixels factor depends on
        // this value.
        writer.setResolution(300);
        // The page layout is set before painting, since Layout reads the device's width and
        // height, the area inside the margins.
        writer.setPageLayout(pageLayout());
        if (paint(writer, figures, context) == 0) {
            if (error)
                *error = QStringLiteral("%1: PDF").arg(path);
            return false;
        }
    }
    return FileOps::writeDurably(path, buffer.data(), error);
}

} // namespace ReportPages
