#include "DataParcelsInternal.h"
#include "DataParcelsModel.h"

#include "core/Ex.h"
#include "media/Parcel.h"
#include "records/Databases.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace ParcelForms;

QJsonArray DataParcelsModel::recordsOf(const QSet<int> &always, const QSet<int> &ifDirty) const
{
    QJsonArray records;
    QReadLocker lock(&m_lock);
    for (const Parcel *parcel : std::as_const(m_parcels)) {
        const int id = parcel->parcelId();
        if (always.contains(id) || (ifDirty.contains(id) && parcel->isDirty()))
            records.append(ParcelForms::toJson(*parcel, m_owed.value(id)));
    }
    return records;
}

void DataParcelsModel::recover(const QJsonArray &records, const QSet<int> &held)
{
    QWriteLocker lock(&m_lock);
    QList<Parcel *> released;
    auto publishRows = qScopeGuard([this, &released] { publishMap(released); });
    const auto take = [this, &released](Parcel *parcel) {
        if (Parcel *old = m_parcels.value(parcel->parcelId(), nullptr))
            released << old;
        m_parcels.insert(parcel->parcelId(), adopted(parcel));
    };
    takeOwed(records);
    QSet<int> taken;
    for (const QJsonValue element : records) {
        Parcel *parcel = ParcelForms::fromJson(element.toObject());
        if (parcel->parcelId() > 0) {
            taken.insert(parcel->parcelId());
            take(parcel);
        } else {
            delete parcel;
        }
    }
    // The snapshot may be older than the checkpoint (one stored while the run went on):
    // a part the checkpoint does not carry was written with its last change, so its row
    // is newer than the snapshot's copy, which must not be written back over it.
    QSet<int> fromRows = held;
    for (auto it = m_parcels.cbegin(); it != m_parcels.cend(); ++it)
        fromRows.insert(it.key());
    fromRows -= taken;
    QSqlDatabase db = openSessions();
    const QString statement = QStringLiteral("select * from parcel where parcel_id = :id;");
    for (const int id : std::as_const(fromRows)) {
        if (id < 1)
            continue;
        QSqlQuery query(db);
        if (!query.prepare(statement))
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) is not prepared properly.")
                         .arg(Databases::sessions),
                     queryAttachment(db, statement, query.lastError(), true));
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec())
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) is not executed properly.")
                         .arg(Databases::sessions),
                     queryAttachment(db, statement, query.lastError(), true));
        if (query.next())
            take(ParcelForms::fromRow(query));
        else if (!m_parcels.contains(id))
            qCCritical(lcX) << "parcel" << id << "has no row to recover it from";
    }
}

void DataParcelsModel::storeRecovered(const QList<int> &ids)
{
    onRecordsThread([this, &ids] {
        for (const int id : ids) {
            {
                QReadLocker lock(&m_lock);
                if (m_owed.contains(id) || !m_parcels.contains(id))
                    continue;
            }
            syncLocked(id);
        }
    });
}

QList<int> DataParcelsModel::leftBehind() const
{
    QReadLocker lock(&m_lock);
    return m_leftBehind;
}

void DataParcelsModel::setLeftBehind(const QList<int> &ids)
{
    QWriteLocker lock(&m_lock);
    m_leftBehind = ids;
}
