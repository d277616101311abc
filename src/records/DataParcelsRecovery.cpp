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

#include <algorithm>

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

QList<int> DataParcelsModel::settleStrays(const QSet<int> &held, int interrupted,
                                          const std::optional<PickSource> &pick)
{
    QList<int> settled;
    onRecordsThread([&] {
        QSqlDatabase db = openSessions();
        // A pick writes its part's row once the part is on the nozzle, before its record:
        // no result and no pick time yet. Every part since has had its pick's record (the
        // holders carry it) or is one of these.
        const QString statement =
            QStringLiteral("select * from parcel where pick_at is null and code = -1 order by parcel_id;");
        QSqlQuery query(db);
        if (!query.exec(statement))
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) is not executed properly.")
                         .arg(Databases::sessions),
                     queryAttachment(db, statement, query.lastError(), true));
        // Each with the record to settle: the store's own when it holds one (a snapshot
        // stored after the pick, which no holder follows since the pick was taken back),
        // so that no later write of it brings the row back unsettled; else one read from
        // the row. The store's records of such parts are settled too where a power cut took
        // their rows back: written later, they would make a row of their own. A part that
        // owes its count was placed: its row goes with the count.
        QList<std::pair<Parcel *, bool>> strays;
        {
            QReadLocker lock(&m_lock);
            const auto stray = [&](int id) { return id > 0 && !held.contains(id) && !m_owed.contains(id); };
            QSet<int> taken;
            while (query.next()) {
                const int id = query.value(QStringLiteral("parcel_id")).toInt();
                if (!stray(id))
                    continue;
                taken.insert(id);
                if (Parcel *own = m_parcels.value(id, nullptr))
                    strays.append({own, false});
                else
                    strays.append({ParcelForms::fromRow(query), true});
            }
            for (Parcel *own : std::as_const(m_parcels))
                if (stray(own->parcelId()) && !taken.contains(own->parcelId()) && own->retCode() == -1 &&
                    own->idOut() == -1)
                    strays.append({own, false});
        }
        query.finish();
        std::sort(strays.begin(), strays.end(),
                  [](const auto &a, const auto &b) { return a.first->parcelId() < b.first->parcelId(); });
        const auto cleanUp = qScopeGuard([&strays] {
            for (const auto &[parcel, read] : std::as_const(strays))
                if (read)
                    delete parcel;
        });
        // The pick under way wrote the newest row of all (or would have): no row came after
        // it.
        int newest = 0;
        if (QSqlQuery last(db);
            last.exec(QStringLiteral("select max(parcel_id) from parcel;")) && last.next())
            newest = last.value(0).toInt();
        if (!strays.isEmpty())
            newest = std::max(newest, strays.last().first->parcelId());
        for (const auto &[parcel, read] : std::as_const(strays)) {
            parcel->setRetCode(interrupted);
            // The pick under way wrote the newest row; an older one (left by an older
            // version) keeps what its row says of where its part came from.
            const bool ofThePick = pick && parcel->parcelId() == newest;
            if (ofThePick) {
                parcel->setIdIn(pick->medium);
                parcel->setIdInCell(pick->cell);
                parcel->setInNozzleId(pick->nozzle);
                parcel->setPickAt(pick->at);
            }
            _storeOne(parcel);
            if (!read)
                parcel->setIsDirty(false);
            settled << parcel->parcelId();
            qCWarning(lcX).noquote()
                << QStringLiteral("part %1 was picked but its pick was never recorded (the program stopped "
                                  "during it): its row is settled as interrupted (code %2)%3")
                       .arg(parcel->parcelId())
                       .arg(interrupted)
                       .arg(ofThePick ? QStringLiteral(", from medium %1 pocket %2 onto nozzle %3")
                                            .arg(pick->medium)
                                            .arg(pick->cell)
                                            .arg(pick->nozzle)
                                      : QString());
        }
    });
    return settled;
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
