// Copyright The Korvello developers
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QSqlRecord>
#include <QSqlTableModel>

#include <functional>

// A database table whose row writes run rules that can be attached and detached one by one, as
// the windows switch them (the settings window validates sector rows, the progress window
// writes them without rules, the dump keeps only some).
//
// Writing a row hands its edited record to the table: with held changes (manual submit) it
// waits in the table's cache until submitAll(); otherwise it reaches the database at once.
class RuleTable : public QSqlTableModel {
    Q_OBJECT
public:
    // May change the record (derived columns); returns false to refuse the write, which
    // leaves the row as it was being edited.
    using BeforeWrite = std::function<bool(int row, QSqlRecord &record, bool inserting)>;
    using AfterWrite = std::function<void(const QSqlRecord &record)>;
    using AfterDelete = std::function<void()>;
    // Runs when a field of a row changes through setData.
    using FieldChange = std::function<void(int row, const QString &field)>;

    RuleTable(QObject *parent, const QSqlDatabase &db);

    void attachBeforeWrite(BeforeWrite rule) { m_beforeWrite = std::move(rule); }
    void detachBeforeWrite() { m_beforeWrite = nullptr; }
    bool hasBeforeWrite() const { return bool(m_beforeWrite); }
    void attachAfterWrite(AfterWrite rule) { m_afterWrite = std::move(rule); }
    void detachAfterWrite() { m_afterWrite = nullptr; }
    bool hasAfterWrite() const { return bool(m_afterWrite); }
    void attachAfterDelete(AfterDelete rule) { m_afterDelete = std::move(rule); }
    void detachAfterDelete() { m_afterDelete = nullptr; }
    bool hasAfterDelete() const { return bool(m_afterDelete); }
    void attachFieldChange(FieldChange rule) { m_fieldChange = std::move(rule); }
    void detachFieldChange() { m_fieldChange = nullptr; }

    // Writes row (inserting: a row added by insertRow, not yet written): the before-write
    // rule may refuse it; the after-write rule follows a write.
    bool writeRow(int row, bool inserting);
    // Deletes row, then runs the after-delete rule.
    bool deleteRow(int row);

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    BeforeWrite m_beforeWrite;
    AfterWrite m_afterWrite;
    AfterDelete m_afterDelete;
    FieldChange m_fieldChange;
    bool m_writingBack = false;
};
