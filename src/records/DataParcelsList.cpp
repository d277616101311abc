#include "DataParcelsModel.h"

#include "media/Parcel.h"

#include <QThread>

// The rows the views see: the map as it stands, reached on the model's own thread.

void DataParcelsModel::publish(std::function<void()> change)
{
    if (QThread::currentThread() == thread())
        change();
    else
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
}

void DataParcelsModel::publishMap(const QList<Parcel *> &released)
{
    const quint64 seq = ++m_mapSeq;
    publish([this, rows = m_parcels.values(), released, seq] {
        // A newer map reached the rows first (a reset on this thread while the records
        // thread's update was queued): this one would bring back what it dropped.
        if (seq > m_shownSeq) {
            m_shownSeq = seq;
            beginResetModel();
            m_rows = rows;
            endResetModel();
        }
        for (Parcel *parcel : released)
            parcel->deleteLater();
    });
}

int DataParcelsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DataParcelsModel::data(const QModelIndex &index, int role) const
{
    Q_UNUSED(role)
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    return QVariant::fromValue(static_cast<QObject *>(m_rows.at(index.row())));
}
