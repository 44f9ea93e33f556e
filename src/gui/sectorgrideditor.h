// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>

class AppContext;
class DataModule;
class QPlainTextEdit;
class QTableView;
class UserInteraction;

// The settings window's sector grid, edited as a grid of records is: a row's changes are
// written to the sector table (through the sector rules, held until the window saves) when
// the cursor leaves the row; a refused row keeps the cursor, with the reason in the message
// area; a row added and left blank is dropped. Down on the last row, or Insert, adds a row.
class SectorGridEditor : public QObject {
    Q_OBJECT
public:
    // grid and messages belong to the window, which outlives the editor.
    SectorGridEditor(QTableView *grid, QPlainTextEdit *messages, DataModule &data,
                     QObject *parent = nullptr);

    // Shows the opened sector table in the grid (its columns, titles and widths) and attaches
    // the sector rules, which report into the message area.
    void open(const AppContext &context);
    // Leaves the sector table as the rest of the program uses it: no grid, the rules in force
    // without the message area.
    void release();
    bool isOpen() const { return m_open; }

    // Whether a row holds changes not yet written to the table.
    bool hasEditedRow() const { return m_editedRow >= 0; }
    // Writes the row being edited: a new row left blank is dropped. False when refused.
    bool writeEditedRow();
    // Adds a blank row at the end and puts the cursor on its sector, once the row being
    // edited is written.
    void addRow();
    // Deletes the current row as the sector rules do (they may ask); a new row not yet
    // written is simply dropped. Raises KorvelloError.
    void deleteCurrentRow(const AppContext &context, UserInteraction &ui);
    // Deletes every row (held until the window saves) and adds a blank one.
    void deleteAllRows();

    // Shows message in the message area; with a column of the grid (0 for the sector), puts
    // the cursor back on that column of the row being edited.
    void showMessage(const QString &message, int column);

private:
    void hideMessage();
    // Entering a column other than the sector's, on a row whose sector is out of 0..9,
    // sends the cursor back to the sector.
    void columnEntered(int column);
    void rowEdited(int row);
    void currentRowChanged(int row, int previous);
    void dropNewRow();
    // Moves the cursor without the move counting as the user's.
    void moveCursor(int row, int column);

    QTableView *m_grid;
    QPlainTextEdit *m_messages;
    DataModule &m_data;
    bool m_open = false;
    int m_editedRow = -1;         // the grid row with changes not yet written
    bool m_editedIsNew = false;   // that row was added in the grid
    bool m_editedChanged = false; // a value of that row was changed
    bool m_returning = false;     // the cursor is being moved by the editor itself
    bool m_writing = false;       // the rules are writing the row back
};
