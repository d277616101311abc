/*
 * Narrows the parcel model to a fixed set of columns and gives them translated headings. The
 * source's horizontal display headers must be the stored column names, since both the column
 * filter and the heading lookup compare against them.
 */
#include "records/ParcelsReportFilterModel.h"

#include "records/ParcelsReportModel.h"

ParcelsReportFilterModel::ParcelsReportFilterModel(QObject *parent) : QSortFilterProxyModel(parent) {}

ParcelsReportFilterModel::~ParcelsReportFilterModel() = default;

void ParcelsReportFilterModel::setParcels(ParcelsReportModel *parcels)
{
    if (m_parcels == parcels)
        return;
    m_parcels = parcels;
    setSourceModel(parcels);
    emit parcelsChanged();
}

bool ParcelsReportFilterModel::filterAcceptsRow(int, const QModelIndex &) const
{
    return true;
}

namespace {

// The stored columns shown, in the table's order: the filter goes by these names.
const QStringList &shownColumns()
{
    static const QStringList shown = {QStringLiteral("parcel_id"), QStringLiteral("code"),
                                      QStringLiteral("device"), QStringLiteral("socket"),
                                      QStringLiteral("ts")};
    return shown;
}

} // namespace

bool ParcelsReportFilterModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    // Asks the source model, not this class's headerData: the translated headings would not match
    // the stored names.
    return shownColumns().contains(
        sourceModel()->headerData(sourceColumn, Qt::Horizontal, Qt::DisplayRole).toString());
}

QVariant ParcelsReportFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class maps the proxy's section to the source column, so a hidden column in between
    // does not shift the heading.
    const QVariant stored = QSortFilterProxyModel::headerData(section, orientation, role);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return stored;
    // The cases are positions in shownColumns: "socket" is at index 3 and becomes "Socket".
    // Reordering that list means reordering the cases.
    switch (shownColumns().indexOf(stored.toString())) {
    case 0:
        return tr("Part ID");
    case 1:
        return tr("Code");
    case 2:
        return tr("Programmer");
    case 3:
        return tr("Socket");
    case 4:
        return tr("Time");
    default:
        return stored;
    }
}
