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

bool ParcelsReportFilterModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    static const QStringList shown = {QStringLiteral("parcel_id"), QStringLiteral("code"),
                                      QStringLiteral("device"), QStringLiteral("socket"),
                                      QStringLiteral("ts")};
    return shown.contains(
        sourceModel()->headerData(sourceColumn, Qt::Horizontal, Qt::DisplayRole).toString());
}
