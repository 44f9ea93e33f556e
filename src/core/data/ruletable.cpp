// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#include "core/data/ruletable.h"

RuleTable::RuleTable(QObject *parent, const QSqlDatabase &db) : QSqlTableModel(parent, db) {}

bool RuleTable::writeRow(int row, bool inserting) {
    const QSqlRecord edited = this->record(row);
    QSqlRecord record = edited;
    // The rule edits a copy, so the record as the user left it stays available to compare against.
    if (m_beforeWrite && !m_beforeWrite(row, record, inserting))
        return false;
    // Columns the rule derived are written too.
    for (int i = 0; i < record.count(); ++i)
        if (record.value(i) != edited.value(i))
            record.setGenerated(i, true);
    // Writing the checked record back is no field change of the user's.
    m_writingBack = true;
    // While the flag is set, setData skips the field-change rule; it must be cleared again before
    // any early return.
    const bool stored = setRecord(row, record);
    m_writingBack = false;
    if (!stored)
        return false;
    // With held changes the record stays in the cache until submitAll(), yet the after-write rule
    // still runs now.
    if (editStrategy() != OnManualSubmit && !submit())
        return false;
    if (m_afterWrite)
        m_afterWrite(record);
    return true;
}

bool RuleTable::deleteRow(int row) {
    // A failed removal skips the after-delete rule.
    if (!removeRow(row))
        return false;
    if (m_afterDelete)
        m_afterDelete();
    return true;
}

bool RuleTable::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!QSqlTableModel::setData(index, value, role))
        return false;
    // Only user edits through the edit role reach the field-change rule.
    if (m_fieldChange && role == Qt::EditRole && !m_writingBack)
        m_fieldChange(index.row(), record().fieldName(index.column()));
    return true;
}
