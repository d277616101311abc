#pragma once

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariantList>

// A read-only table of the connection "sessions", read page by page as a view scrolls.
// Its filter carries "?" placeholders whose values are bound to the prepared statement,
// so no text from outside (a scope name, a date) ever becomes part of the SQL. Each page
// is a statement of its own that runs to its end (keyset on the sort value and the row
// id): no cursor stays open between pages, so a report window left open never holds
// back the database's log checkpoints.
class BoundTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int pageRows = 256;

    BoundTableModel(const QString &table, QObject *parent);

    // Applied at the next select.
    void setBoundFilter(const QString &filter, const QVariantList &values);
    QString filter() const { return m_filter; }
    // Rows ordered by this column (then by row id the same way); -1 orders by row id.
    void setSort(int column, Qt::SortOrder order);

    QString tableName() const { return m_table; }
    QSqlDatabase database() const;
    QSqlError lastError() const { return m_error; }

    // The first page of the rows the filter keeps. A failure leaves the model empty and
    // lastError set.
    virtual bool select();
    // The number of rows the filter keeps, by a count of its own; -1 with lastError set
    // when the database fails.
    qint64 countRows();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The cell's value for the display and edit roles (a blob as UTF-8 text); a NULL cell is
    // an invalid value.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Field names across, row numbers from 1 down.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

private:
    struct Page {
        QList<QVariantList> rows;
        QVariant lastKey;
        qint64 lastRowId = 0;
        bool complete = false;
    };

    bool readPage(Page &page);
    QString pageStatement(bool after) const;
    QString whereClause() const;
    void readColumns();

    QString m_table;
    QSqlRecord m_columns;
    QString m_filter;
    QVariantList m_values;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QSqlError m_error;

    QList<QVariantList> m_rows;
    // Where the next page starts: the last row's sort value and row id.
    QVariant m_lastKey;
    qint64 m_lastRowId = 0;
    bool m_atEnd = true;
};
