/*
 * Shows one scope table sorted by its update time, narrowed to a single name on request.
 */
#include "records/ScopeReportModel.h"

#include "core/Ex.h"

namespace {

// latest_updated_at
constexpr int updatedColumn = 9;

} // namespace

ScopeReportModel::ScopeReportModel(const QString &table, QObject *parent) : BoundTableModel(table, parent)
{
    setSort(updatedColumn, Qt::DescendingOrder);
    select();
}

bool ScopeReportModel::selectName(const QString &name)
{
    if (m_name == name)
        return false;
    m_name = name;
    setBoundFilter(QStringLiteral("name = ?"), {name});
    const bool selected = select();
    qCDebug(lcX) << selected << "rowCount" << filter() << outsideText(name) << rowCount();
    // True means the name changed, even if the select failed; that result is only logged.
    return true;
}
