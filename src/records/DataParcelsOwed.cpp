#include "DataParcelsInternal.h"
#include "DataParcelsModel.h"

#include "core/Ex.h"
#include "media/Parcel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/ScopeCount.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace ParcelForms;

void DataParcelsModel::owe(int id, const QJsonObject &count)
{
    QWriteLocker lock(&m_lock);
    if (Parcel *parcel = m_parcels.value(id, nullptr))
        parcel->setIsDirty(true);
    m_owed.insert(id, count);
    qCWarning(lcX) << "parcel" << id << "owes its count" << count;
}

QList<int> DataParcelsModel::owing() const
{
    QReadLocker lock(&m_lock);
    return m_owed.keys();
}

void DataParcelsModel::takeOwed(const QJsonArray &records)
{
    for (const QJsonValue element : records) {
        const QJsonObject record = element.toObject();
        const int id = record.value(QStringLiteral("parcel_id")).toInt();
        const QJsonObject owed = record.value(owedKey).toObject();
        if (id > 0 && !owed.isEmpty())
            m_owed.insert(id, owed);
    }
}

void DataParcelsModel::keepOwedOf(const QSet<int> &inCells)
{
    QWriteLocker lock(&m_lock);
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        if (inCells.contains(it.key())) {
            ++it;
            continue;
        }
        qCWarning(lcX) << "parcel" << it.key()
                       << "is not in its place by the checkpoint: its count is not owed";
        it = m_owed.erase(it);
    }
}

void DataParcelsModel::settleOwed()
{
    const QList<int> ids = owing();
    for (const int id : ids) {
        QJsonObject owed;
        {
            QReadLocker lock(&m_lock);
            owed = m_owed.value(id);
        }
        if (!owed.isEmpty())
            settleOne(id, owed);
    }
}

void DataParcelsModel::settleOne(int id, const QJsonObject &count)
{
    // The scopes' row locks before the database's: the order of every record.
    ScopeCount scopes(count);
    Parcel *parcel = nullptr;
    {
        QReadLocker lock(&m_lock);
        parcel = m_parcels.value(id, nullptr);
    }
    if (!parcel) {
        QWriteLocker lock(&m_lock);
        m_owed.remove(id);
        qCCritical(lcX) << "parcel" << id << "owed its count but has no record any more";
        return;
    }
    QSqlDatabase db = openSessions();
    bool counted = false;
    try {
        ScopeCount::Transaction record(db, id);
        // A row already written as placed was counted with it (a settle that a kill cut
        // short of forgetting what was owed).
        QSqlQuery placed(db);
        placed.prepare(QStringLiteral("select place_at from parcel where parcel_id = :id;"));
        placed.bindValue(QStringLiteral(":id"), id);
        if (!placed.exec())
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) is not executed properly.")
                         .arg(Databases::sessions),
                     queryAttachment(db, placed.lastQuery(), placed.lastError(), true));
        counted = placed.next() && !placed.isNull(0);
        {
            QReadLocker lock(&m_lock);
            _storeOne(parcel);
        }
        if (!counted)
            scopes.writeRows();
        // The checkpoint written with the count owes nothing for the part any more.
        {
            QWriteLocker lock(&m_lock);
            m_owed.remove(id);
        }
        // Without it a kill before the next checkpoint would bring the counts back from
        // the older snapshot, one part short of the rows, and the next store of a scope
        // would write the shorter count over its row; and the part's place, refused with
        // its record, would still be under way: put back on its nozzle, it would be
        // placed and counted again.
        HolderCheckpoint::writeSettled(id);
        record.commit();
    } catch (const Ex &ex) {
        {
            QWriteLocker lock(&m_lock);
            m_owed.insert(id, count);
        }
        ScopeCount::throwPlacedNotRecorded(ex, id);
    }
    {
        QWriteLocker lock(&m_lock);
        parcel->setIsDirty(false);
    }
    if (!counted)
        scopes.raise();
    qCInfo(lcX) << "parcel" << id << (counted ? "was counted with its row before" : "counted with its row");
}

void DataParcelsModel::settleWhatCan()
{
    for (const int id : owing()) {
        QJsonObject owed;
        {
            QReadLocker lock(&m_lock);
            owed = m_owed.value(id);
        }
        try {
            if (!owed.isEmpty())
                settleOne(id, owed);
        } catch (const Ex &ex) {
            qCWarning(lcX).noquote()
                << QStringLiteral("parcel %1 still owes its count: %2").arg(id).arg(ScopeCount::causeOf(ex));
        }
    }
}
