#include "DataParcelsModel.h"

#include "core/Ex.h"
#include "media/Parcel.h"

DataParcelsModel::DataParcelsModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(this, &DataParcelsModel::newParcelId, this, &DataParcelsModel::onNewParcelId,
            Qt::BlockingQueuedConnection);
}

DataParcelsModel::~DataParcelsModel() = default;

int DataParcelsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_parcels.size());
}

QVariant DataParcelsModel::data(const QModelIndex &index, int role) const
{
    Q_UNUSED(role)
    if (!index.isValid() || index.row() < 0 || index.row() >= m_parcels.size())
        return {};
    return QVariant::fromValue(static_cast<QObject *>(std::next(m_parcels.cbegin(), index.row()).value()));
}

void DataParcelsModel::setNextParcelId(int id)
{
    if (m_nextParcelId.exchange(id) != id)
        emit nextParcelIdChanged();
}

int DataParcelsModel::newParcel()
{
    ENTRY_TRACE();
    const int id = m_nextParcelId.load();
    qCDebug(lcX) << "new Parcel" << id;
    emit newParcelId();
    setNextParcelId(m_nextParcelId.load() + 1);
    return id;
}

void DataParcelsModel::onNewParcelId()
{
    // The new id is the largest, so its row comes last.
    beginInsertRows(QModelIndex(), int(m_parcels.size()), int(m_parcels.size()));
    {
        QWriteLocker lock(&m_lock);
        const int id = m_nextParcelId.load();
        qCDebug(lcX) << "new parcel id" << id;
        auto *parcel = new Parcel(id, this);
        m_parcels.insert(id, parcel);
        parcel->setIsDirty(true);
        // The session name comes from the current session once the records have one.
    }
    endInsertRows();
}

Parcel *DataParcelsModel::parcel(int id) const
{
    checkId(id);
    QReadLocker lock(&m_lock);
    return findLocked(id);
}

std::optional<int> DataParcelsModel::retCodeOf(int id) const
{
    checkId(id);
    // Read under the lock, so the record cannot go while its result is read.
    QReadLocker lock(&m_lock);
    if (const Parcel *found = findLocked(id))
        return found->retCode();
    return std::nullopt;
}

void DataParcelsModel::checkId(int id)
{
    if (id <= 0)
        EX_THROW(Exx::EX_AUTO_LOGIC, tr("parcel id (%1) <= 0").arg(id));
}

Parcel *DataParcelsModel::findLocked(int id) const
{
    Parcel *found = m_parcels.value(id, nullptr);
    if (found)
        qCDebug(lcX) << "fetch parcel:" << id;
    else
        qCCritical(lcX).noquote() << QStringLiteral("parcel id (%1) not found.").arg(id);
    return found;
}

bool DataParcelsModel::contains(int id) const
{
    QReadLocker lock(&m_lock);
    return m_parcels.contains(id);
}

QList<int> DataParcelsModel::keys() const
{
    QReadLocker lock(&m_lock);
    return m_parcels.keys();
}
