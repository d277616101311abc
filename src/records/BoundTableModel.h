#pragma once

#include <QSqlTableModel>
#include <QVariantList>

// A read-only table model of the connection "sessions" whose filter carries "?"
// placeholders: the values are bound to the prepared statement, so no text from
// outside (a scope name, a date) ever becomes part of the SQL.
class BoundTableModel : public QSqlTableModel {
    Q_OBJECT

public:
    BoundTableModel(const QString &table, QObject *parent);

    // Applied at the next select.
    void setBoundFilter(const QString &filter, const QVariantList &values);

    // The table model's statement (columns, filter, sort), prepared and run with the
    // bound values. A failure leaves the model empty and lastError set.
    bool select() override;
    void setSort(int column, Qt::SortOrder order) override;

private:
    void fail(const QSqlError &error);
    void rereadTable();

    QVariantList m_values;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
