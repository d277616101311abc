#include "ScopeRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "media/Parcel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <functional>

Statistics &ScopeRecords::of(Scope scope)
{
    Statistics *statistics = nullptr;
    switch (scope) {
    case JobScope:
        statistics = objectRegistry.job;
        break;
    case ProjectScope:
        statistics = objectRegistry.project;
        break;
    case SessionScope:
        statistics = objectRegistry.session;
        break;
    }
    if (!statistics)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no production scope (%1)").arg(int(scope)));
    return *statistics;
}

void ScopeRecords::sessionBegin(Scope scope)
{
    of(scope).sessionBegin();
}

void ScopeRecords::sessionEnd(Scope scope)
{
    of(scope).sessionEnd();
}

void ScopeRecords::setCounter(Scope scope, const QJsonObject &counters)
{
    of(scope).setCounter(counters);
}

int ScopeRecords::remaining(Scope scope) const
{
    return of(scope).remaining();
}

bool ScopeRecords::isQtyReached(Scope scope) const
{
    return of(scope).isQtyReached();
}

void ScopeRecords::vacuum()
{
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        parcels->onVacuum();
}

int ScopeRecords::newParcel()
{
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no parcel store for a new parcel"));
    return store->newParcel();
}

namespace {

// On the thread of the parcel store and the "sessions" connection, waiting for it.
void onStoreThread(DataParcelsModel *store, const std::function<void()> &work)
{
    if (QThread::currentThread() == store->thread())
        work();
    else
        QMetaObject::invokeMethod(store, work, Qt::BlockingQueuedConnection);
}

void storePlaced(DataParcelsModel &store, int parcelId)
{
    QSqlDatabase db = QSqlDatabase::database(Databases::sessions, false);
    const bool inTransaction = db.isOpen() && db.transaction();
    try {
        store.write(parcelId);
        for (Statistics *scope : {static_cast<Statistics *>(objectRegistry.job),
                                  static_cast<Statistics *>(objectRegistry.session),
                                  static_cast<Statistics *>(objectRegistry.project)})
            // A scope without a name has no row to keep (its name column may not be empty).
            if (scope && !scope->name().isEmpty())
                scope->store();
        HolderCheckpoint::writeNow();
        if (inTransaction && !db.commit())
            EX_THROW(
                Exx::EX_SQLITE_PARCEL,
                QStringLiteral("DB (%1) did not commit parcel %2.").arg(Databases::sessions).arg(parcelId),
                {{QStringLiteral("errorText"), db.lastError().text()}});
    } catch (...) {
        if (inTransaction)
            db.rollback();
        // Written again at the next vacuum.
        if (Parcel *parcel = store.contains(parcelId) ? store.parcel(parcelId) : nullptr)
            parcel->setIsDirty(true);
        throw;
    }
}

} // namespace

void ScopeRecords::placed(int parcelId, bool pass)
{
    const ObjectRegistry &r = objectRegistry;
    // A scope that is not there is passed over: the others still count the part.
    for (Statistics *scope : {static_cast<Statistics *>(r.job), static_cast<Statistics *>(r.session),
                              static_cast<Statistics *>(r.project)}) {
        if (scope)
            scope->countOne(pass);
    }
    DataParcelsModel *store = r.dataParcelsModel;
    if (!store) {
        qCCritical(lcX) << "no parcel store to write parcel" << parcelId;
        return;
    }
    onStoreThread(store, [store, parcelId] { XRAY_CATCH(storePlaced(*store, parcelId)); });
}

void ScopeRecords::checkpoint()
{
    if (!HolderCheckpoint::isEnabled())
        return;
    if (DataParcelsModel *store = objectRegistry.dataParcelsModel)
        onStoreThread(store, [] { XRAY_CATCH(HolderCheckpoint::writeNow()); });
}

void ScopeRecords::underWay(const QList<Move> &moves)
{
    if (!HolderCheckpoint::isEnabled())
        return;
    QJsonArray transfers;
    for (const Move &move : moves)
        transfers.append(QJsonObject{{QStringLiteral("part"), move.part},
                                     {QStringLiteral("from"), move.from},
                                     {QStringLiteral("to"), move.to}});
    if (DataParcelsModel *store = objectRegistry.dataParcelsModel)
        onStoreThread(store, [&transfers] { XRAY_CATCH(HolderCheckpoint::writeUnderWay(transfers)); });
}

QList<int> ScopeRecords::leftBehind() const
{
    const DataParcelsModel *store = objectRegistry.dataParcelsModel;
    return store ? store->leftBehind() : QList<int>();
}

void ScopeRecords::clearLeftBehind()
{
    if (DataParcelsModel *store = objectRegistry.dataParcelsModel)
        store->setLeftBehind({});
}

void ScopeRecords::installForRuns()
{
    static ScopeRecords records;
    RunRecords::install(&records);
}
