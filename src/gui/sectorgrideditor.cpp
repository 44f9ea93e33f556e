// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "gui/sectorgrideditor.h"

#include "core/data/datamodule.h"
#include "core/platform/textkey.h"
#include "core/platform/appcontext.h"
#include "core/platform/errors.h"
#include "core/sectors/sectorrules.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {

// The grid's columns, in the order shown.
const char *const kShownFields[] = {"SECTEUR", "MINIMUM", "MAXIMUM", "ZONES", "NOM"};

// The language file's keys of the column titles.
namespace Texts {
// Only these two titles are translated; Min, Max and Zones are set as fixed text in open().
constexpr TextKey kSectorTitle("FBornage_Secteur");
constexpr TextKey kNameTitle("FBornage_NomSecteur");
} // namespace Texts

// The zone range column is worked out by the rules: shown greyed, never edited.
class ReadOnlyGreyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Returning no editor means a double click or key press never opens an edit in this column.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &,
                          const QModelIndex &) const override {
        return nullptr;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The grey background marks the cells as not editable.
        option->backgroundBrush = QColor(0xe4, 0xe7, 0xea);
    }
};

// Down on the last row, or Insert, adds a sector, as a grid of records does.
class AddRowKeys : public QObject {
public:
    AddRowKeys(QTableView *grid, std::function<void()> add)
        : QObject(grid), m_grid(grid), m_add(std::move(add)) {}

protected:
    // Installed on the grid, so it sees the grid's keys before the grid handles them.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        // On an empty grid the current row is -1 and the row count 0, so Down there also adds a
        // row.
        const bool atEnd = m_grid->currentIndex().row() == m_grid->model()->rowCount() - 1;
        if (key == Qt::Key_Insert || (key == Qt::Key_Down && atEnd)) {
            m_add();
            // Consuming the key stops the grid from also moving the cursor.
            return true;
        }
        return false;
    }

private:
    QTableView *m_grid;
    std::function<void()> m_add;
};

} // namespace

SectorGridEditor::SectorGridEditor(QTableView *grid, QPlainTextEdit *messages, DataModule &data,
                                   QObject *parent)
    : QObject(parent), m_grid(grid), m_messages(messages), m_data(data) {
    // The message area shows only while a rule rejects an entry.
    m_messages->hide();
    // The filter is parented to the grid, so the grid deletes it.
    m_grid->installEventFilter(new AddRowKeys(m_grid, [this] { addRow(); }));
}

void SectorGridEditor::open(const AppContext &context) {
    RuleTable *table = m_data.sectorTable();
    m_grid->setModel(table);
    QHeaderView *header = m_grid->horizontalHeader();
    for (int column = 0; column < table->columnCount(); ++column)
        m_grid->setColumnHidden(column, true);
    int visual = 0;
    for (const char *field : kShownFields) {
        const int column = table->fieldIndex(QLatin1String(field));
        m_grid->setColumnHidden(column, false);
        // Each shown field is moved to the next visual place, so the grid shows them in the listed
        // order whatever the table's column order is.
        header->moveSection(header->visualIndex(column), visual++);
    }
    const auto title = [&](const char *field, const QString &text) {
        table->setHeaderData(table->fieldIndex(QLatin1String(field)), Qt::Horizontal, text);
    };
    title("SECTEUR", context.tr(Texts::kSectorTitle));
    title("MINIMUM", QStringLiteral("Min"));
    title("MAXIMUM", QStringLiteral("Max"));
    title("ZONES", QStringLiteral("Zones"));
    title("NOM", context.tr(Texts::kNameTitle));
    m_grid->setItemDelegateForColumn(table->fieldIndex(QStringLiteral("ZONES")),
                                     new ReadOnlyGreyDelegate(m_grid));
    // Widths that fit the grid; the name takes what is left.
    for (const auto &[field, width] :
         {std::pair{"SECTEUR", 64}, {"MINIMUM", 56}, {"MAXIMUM", 56}, {"ZONES", 118}})
        m_grid->setColumnWidth(table->fieldIndex(QLatin1String(field)), width);
    header->setStretchLastSection(true);

    SectorRules::MessageArea area;
    // Rejections pass their column as an index into kShownFields, which showMessage() turns into a
    // table column.
    area.reject = [this](const QString &message, int column) { showMessage(message, column); };
    area.hide = [this] { hideMessage(); };
    SectorRules::attach(m_data, area);
    connect(table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft) { rowEdited(topLeft.row()); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                currentRowChanged(current.row(), previous.row());
            });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this](const QModelIndex &current) { columnEntered(current.column()); });
    // Set last, so message and column callbacks run during setup do nothing.
    m_open = true;
}

void SectorGridEditor::release() {
    // A second call, or one before open(), does nothing.
    if (!m_open)
        return;
    m_open = false;
    RuleTable *table = m_data.sectorTable();
    // Drops every connection from the table to this editor, so later table changes do not reach a
    // released editor.
    table->disconnect(this);
    table->clear();
    // The rules stay in force, without this window's message area.
    SectorRules::attach(m_data, {});
}

void SectorGridEditor::moveCursor(int row, int column) {
    // The flag lets columnEntered() and currentRowChanged() ignore this move, which the code made
    // and the user did not.
    m_returning = true;
    m_grid->setCurrentIndex(m_data.sectorTable()->index(row, column));
    m_returning = false;
}

void SectorGridEditor::showMessage(const QString &message, int column) {
    m_messages->setPlainText(message);
    m_messages->show();
    // A column of -1 shows the message without moving the cursor.
    if (column < 0 || !m_open)
        return;
    // The row being edited takes priority over the current row, since the cursor may already have
    // left it.
    const int row = m_editedRow >= 0 ? m_editedRow : m_grid->currentIndex().row();
    moveCursor(row, m_data.sectorTable()->fieldIndex(QLatin1String(kShownFields[column])));
}

void SectorGridEditor::hideMessage() {
    m_messages->hide();
}

void SectorGridEditor::columnEntered(int column) {
    if (m_returning || !m_open)
        return;
    RuleTable *table = m_data.sectorTable();
    const int sectorColumn = table->fieldIndex(QStringLiteral("SECTEUR"));
    if (column == sectorColumn) {
        hideMessage();
        return;
    }
    const int row = m_grid->currentIndex().row();
    const int sector = table->data(table->index(row, sectorColumn)).toInt();
    // Example: a sector of 12 sends the cursor back to the sector column and shows the message.
    if (sector < 0 || sector > 9) {
        // The move back waits until the current column change has finished.
        QTimer::singleShot(0, this, [this, row, sectorColumn] { moveCursor(row, sectorColumn); });
        showMessage(QStringLiteral("* Sector must be between 0 and 9"), -1);
    } else {
        hideMessage();
    }
}

void SectorGridEditor::rowEdited(int row) {
    // Changes made while writeRow() runs are not user edits.
    if (m_writing || row < 0)
        return;
    // Editing a different row starts a fresh record of it; a row added by addRow() stays new while
    // it is edited.
    if (m_editedRow != row) {
        m_editedRow = row;
        m_editedIsNew = false;
    }
    m_editedChanged = true;
}

bool SectorGridEditor::writeEditedRow() {
    if (m_editedRow < 0)
        return true;
    const int row = m_editedRow;
    if (!m_editedChanged) {
        // A row added and left blank is dropped.
        if (m_editedIsNew)
            dropNewRow();
        m_editedRow = -1;
        return true;
    }
    m_writing = true;
    bool written = false;
    try {
        written = m_data.sectorTable()->writeRow(row, m_editedIsNew);
    } catch (const KorvelloError &error) {
        // A thrown error is shown without moving the cursor, and the row counts as not written.
        showMessage(error.message(), -1);
    }
    m_writing = false;
    // On failure the pending state stays, so the row can be corrected and written again.
    if (!written)
        return false;
    m_editedRow = -1;
    m_editedIsNew = false;
    m_editedChanged = false;
    return true;
}

void SectorGridEditor::dropNewRow() {
    const int row = m_editedRow;
    // Removing the row moves the grid's cursor, which must not write the row being removed.
    m_editedRow = -1;
    m_editedIsNew = false;
    m_editedChanged = false;
    m_returning = true;
    // With the flag set, the cursor move caused by the revert is ignored by currentRowChanged()
    // and columnEntered().
    m_data.sectorTable()->revertRow(row);
    m_returning = false;
}

void SectorGridEditor::currentRowChanged(int row, int previous) {
    // Acts only when the cursor leaves the row being edited.
    if (m_returning || previous < 0 || row == previous || previous != m_editedRow)
        return;
    if (writeEditedRow())
        return;
    // Refused: the cursor goes back to the row; the message area tells why.
    const int refused = previous;
    QTimer::singleShot(0, this,
                       [this, refused] { moveCursor(refused, m_grid->currentIndex().column()); });
}

void SectorGridEditor::addRow() {
    // A row that cannot be written blocks adding a new one.
    if (!m_open || !writeEditedRow())
        return;
    RuleTable *table = m_data.sectorTable();
    // The new row is appended after the last one.
    const int row = table->rowCount();
    if (!table->insertRow(row))
        return;
    m_editedRow = row;
    m_editedIsNew = true;
    m_editedChanged = false;
    moveCursor(row, table->fieldIndex(QStringLiteral("SECTEUR")));
}

void SectorGridEditor::deleteCurrentRow(const AppContext &context, UserInteraction &ui) {
    const int row = m_grid->currentIndex().row();
    if (!m_open || row < 0)
        return;
    // A new row that was never written is only reverted, without asking the rules.
    if (row == m_editedRow && m_editedIsNew) {
        dropNewRow();
        return;
    }
    // The rules handle deleting a written row and may ask the user through ui.
    SectorRules::deleteSector(m_data, row, context, ui);
}

void SectorGridEditor::deleteAllRows() {
    if (m_editedRow >= 0 && m_editedIsNew)
        dropNewRow();
    // Any pending edit is dropped without being written.
    m_editedRow = -1;
    RuleTable *table = m_data.sectorTable();
    // Deleting from the bottom up keeps the rows not yet deleted at the same indexes.
    for (int row = table->rowCount() - 1; row >= 0; --row)
        table->deleteRow(row);
    // The grid is left with one blank new row, ready for entry.
    addRow();
}
