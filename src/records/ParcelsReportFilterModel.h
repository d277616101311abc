#pragma once

#include "records/ParcelsReportModel.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

// The parcel report's columns that the records window shows: parcel_id, code, device,
// socket and ts, in the table's order, headed in the interface's words; every row.
class ParcelsReportFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ParcelsReportModel *parcels READ parcels WRITE setParcels NOTIFY parcelsChanged)

public:
    explicit ParcelsReportFilterModel(QObject *parent = nullptr);
    ~ParcelsReportFilterModel() override;

    ParcelsReportModel *parcels() const { return m_parcels; }
    void setParcels(ParcelsReportModel *parcels);
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void parcelsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    QPointer<ParcelsReportModel> m_parcels;
};
