#include "records/BoundTableModel.h"

#include "records/Databases.h"

#include <QSqlError>
#include <QSqlQuery>

BoundTableModel::BoundTableModel(const QString &table, QObject *parent)
    : QSqlTableModel(parent, QSqlDatabase::database(Databases::sessions, false))
{
    setTable(table);
}

void BoundTableModel::setBoundFilter(const QString &filter, const QVariantList &values)
{
    setFilter(filter);
    m_values = values;
}

void BoundTableModel::setSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    QSqlTableModel::setSort(column, order);
}

bool BoundTableModel::select()
{
    QString statement = selectStatement();
    if (statement.isEmpty()) {
        // The columns were not readable at the last try (the table gone); read them again.
        rereadTable();
        statement = selectStatement();
    }
    if (statement.isEmpty()) {
        fail(lastError().isValid() ? lastError()
                                   : QSqlError(QStringLiteral("Unable to find table ") + tableName(),
                                               QString(), QSqlError::StatementError));
        return false;
    }
    QSqlQuery query(database());
    if (query.prepare(statement)) {
        for (const QVariant &value : std::as_const(m_values))
            query.addBindValue(value);
        query.exec();
    }
    if (!query.isActive()) {
        fail(query.lastError());
        return false;
    }
    QSqlQueryModel::setQuery(std::move(query));
    return !lastError().isValid();
}

// Empty, with the error.
void BoundTableModel::fail(const QSqlError &error)
{
    rereadTable();
    setLastError(error);
}

// The table's columns from the database, keeping the filter and the sort.
void BoundTableModel::rereadTable()
{
    const QString filterText = filter();
    setTable(tableName());
    QSqlTableModel::setSort(m_sortColumn, m_sortOrder);
    setFilter(filterText);
}
