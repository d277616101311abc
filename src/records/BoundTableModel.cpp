/*
 * Pages one table of the sessions connection into a Qt model, 256 rows at most per statement.
 * select clears rows and position and reads the first page inside a model reset; fetchMore appends
 * further pages until a short page or an error sets m_atEnd. Both use readPage, which continues
 * after m_lastKey and m_lastRowId once m_rows is filled, so these three must change together. A
 * new filter or sort needs a select before more pages are fetched.
 */
#include "records/BoundTableModel.h"

#include "core/Ex.h"
#include "records/Databases.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>

namespace {

QString quoted(const QSqlDatabase &db, const QString &name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

} // namespace

BoundTableModel::BoundTableModel(const QString &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table)
{
    readColumns();
}

QSqlDatabase BoundTableModel::database() const
{
    return QSqlDatabase::database(Databases::sessions, false);
}

void BoundTableModel::readColumns()
{
    // A table that cannot be found gives an empty record, which readPage and select take as its
    // absence.
    m_columns = database().record(m_table);
}

void BoundTableModel::setBoundFilter(const QString &filter, const QVariantList &values)
{
    m_filter = filter;
    m_values = values;
}

void BoundTableModel::setSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
}

QString BoundTableModel::whereClause() const
{
    // The brackets keep an OR in the filter together once a page condition follows: (a = ? OR b =
    // ?) AND rowid > ?. The bare 1 lets AND follow an empty filter.
    return m_filter.isEmpty() ? QStringLiteral("1") : QStringLiteral("(%1)").arg(m_filter);
}

// The sort value sorts NULL below every number, as SQLite does, but as a number that can
// be compared with the last page's, so the keyset condition never drops those rows.
// Without a sort column the row id alone orders and bounds the pages.
QString BoundTableModel::pageStatement(bool after) const
{
    const QSqlDatabase db = database();
    QStringList fields;
    for (int i = 0; i < m_columns.count(); ++i)
        fields << quoted(db, m_columns.fieldName(i));
    // readPage repeats this test before binding the key; if the two differ, values and
    // placeholders no longer match.
    const bool sorted = m_sortColumn >= 0 && m_sortColumn < m_columns.count();
    const QString key = sorted ? QStringLiteral("coalesce(%1, -4611686018427387904)")
                                     .arg(quoted(db, m_columns.fieldName(m_sortColumn)))
                               : QStringLiteral("rowid");
    const bool down = sorted && m_sortOrder == Qt::DescendingOrder;
    const QString direction = down ? QStringLiteral("DESC") : QStringLiteral("ASC");
    QString where = whereClause();
    if (after && sorted)
        where += QStringLiteral(" AND (%1, rowid) %2 (?, ?)")
                     .arg(key, down ? QStringLiteral("<") : QStringLiteral(">"));
    else if (after)
        where += QStringLiteral(" AND rowid > ?");
    // The row id orders equal sort values in the same direction, so one pair comparison bounds the
    // page: descending after key 5, row 12, row 11 with key 5 still follows, then key 4.
    const QString order =
        sorted ? QStringLiteral("%1 %2, rowid %2").arg(key, direction) : QStringLiteral("rowid");
    return QStringLiteral("SELECT %1, %2, rowid FROM %3 WHERE %4 ORDER BY %5 LIMIT %6")
        .arg(fields.join(QStringLiteral(", ")), key, quoted(db, m_table), where, order)
        .arg(pageRows);
}

// One page after the last one read, the statement run to its end and let go.
bool BoundTableModel::readPage(Page &page)
{
    if (m_columns.isEmpty()) {
        m_error = QSqlError(QStringLiteral("Unable to find table ") + m_table, QString(),
                            QSqlError::StatementError);
        return false;
    }
    const bool after = !m_rows.isEmpty();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Values bind by position: the filter's first, then the sort key, then the row id.
    if (query.prepare(pageStatement(after))) {
        for (const QVariant &value : std::as_const(m_values))
            query.addBindValue(value);
        if (after && m_sortColumn >= 0 && m_sortColumn < m_columns.count())
            query.addBindValue(m_lastKey);
        if (after)
            query.addBindValue(m_lastRowId);
        query.exec();
    }
    // Covers a failed prepare too, since exec is then skipped.
    if (!query.isActive()) {
        m_error = query.lastError();
        return false;
    }
    const int fields = m_columns.count();
    page.lastKey = m_lastKey;
    page.lastRowId = m_lastRowId;
    while (query.next()) {
        QVariantList row;
        row.reserve(fields);
        for (int i = 0; i < fields; ++i) {
            const QVariant value = query.value(i);
            // The counters' store writes its JSON texts as blobs; the views want the text.
            if (value.isNull())
                row << QVariant();
            else if (value.typeId() == QMetaType::QByteArray)
                row << QString::fromUtf8(value.toByteArray());
            else
                row << value;
        }
        page.rows << row;
        // The coalesced key, not the cell: a NULL cell yields a number here, while comparing with
        // NULL would match no row.
        page.lastKey = query.value(fields);
        page.lastRowId = query.value(fields + 1).toLongLong();
    }
    // next returns false both at the end and on an error; only lastError, taken before finish,
    // tells them apart.
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid()) {
        m_error = error;
        return false;
    }
    // With 300 rows the pages hold 256 and 44, and the second is complete. With exactly 256, one
    // more read finds nothing and ends the paging.
    page.complete = page.rows.size() < pageRows;
    return true;
}

bool BoundTableModel::select()
{
    beginResetModel();
    m_rows.clear();
    m_lastKey = QVariant();
    m_lastRowId = 0;
    m_atEnd = true;
    m_error = QSqlError();
    // The columns were not readable at the last try (the table gone); read them again.
    if (m_columns.isEmpty())
        readColumns();
    Page page;
    const bool read = readPage(page);
    if (read) {
        m_rows = std::move(page.rows);
        m_lastKey = page.lastKey;
        m_lastRowId = page.lastRowId;
        m_atEnd = page.complete;
    } else {
        // Tells a missing table from other failures: if the columns are gone as well, the error
        // names the table and keeps the first error's text.
        readColumns();
        if (m_columns.isEmpty())
            m_error = QSqlError(QStringLiteral("Unable to find table ") + m_table, m_error.text(),
                                QSqlError::StatementError);
    }
    endResetModel();
    return read;
}

qint64 BoundTableModel::countRows()
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (query.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2")
                          .arg(quoted(database(), m_table), whereClause()))) {
        for (const QVariant &value : std::as_const(m_values))
            query.addBindValue(value);
        query.exec();
    }
    // count(*) returns a row even when nothing matches, so 0 means no rows and -1 a failure.
    const bool counted = query.isActive() && query.next();
    const qint64 count = counted ? query.value(0).toLongLong() : -1;
    if (!counted)
        m_error = query.lastError();
    query.finish();
    return count;
}

int BoundTableModel::rowCount(const QModelIndex &parent) const
{
    // Counts only the rows loaded so far; countRows asks the database for the total.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BoundTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.count();
}

QVariant BoundTableModel::data(const QModelIndex &index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariantList &row = m_rows.at(index.row());
    return index.column() < row.size() ? row.at(index.column()) : QVariant();
}

QVariant BoundTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section < m_columns.count() ? QVariant(m_columns.fieldName(section)) : QVariant();
}

bool BoundTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void BoundTableModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    Page page;
    if (!readPage(page)) {
        // The rows so far stay; the rest cannot be read.
        qCCritical(lcX) << database() << m_error.text();
        // Keeps views from requesting the failing page again; a successful select can reopen the
        // paging.
        m_atEnd = true;
        return;
    }
    m_atEnd = page.complete;
    // Reached when the earlier pages were all full; inserting zero rows would announce a last
    // index below the first.
    if (page.rows.isEmpty())
        return;
    // Both ends are inclusive: 44 rows after 256 are announced as 256 to 299.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + page.rows.size() - 1));
    m_rows.append(page.rows);
    m_lastKey = page.lastKey;
    m_lastRowId = page.lastRowId;
    endInsertRows();
}
