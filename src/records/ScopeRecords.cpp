#include "ScopeRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/HoldersCheckpoint.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QSqlDatabase>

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

void ScopeRecords::count(bool pass)
{
    const ObjectRegistry &r = objectRegistry;
    // A scope that is not there is passed over: the others still count the part.
    for (Statistics *scope : {static_cast<Statistics *>(r.job), static_cast<Statistics *>(r.session),
                              static_cast<Statistics *>(r.project)}) {
        if (scope)
            scope->countOne(pass);
    }
}

void ScopeRecords::sync(int parcelId)
{
    if (DataParcelsModel *store = objectRegistry.dataParcelsModel)
        store->onSyncing(parcelId);
    else
        qCCritical(lcX) << "no parcel store to write parcel" << parcelId;
}

void ScopeRecords::countPlaced(int parcelId, bool pass)
{
    count(pass);
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store) {
        qCCritical(lcX) << "no parcel store to write parcel" << parcelId;
        return;
    }
    const ObjectRegistry &r = objectRegistry;
    store->syncWith(parcelId, [&r] {
        // A scope without a name has no row to keep its counts in.
        for (Statistics *scope : {static_cast<Statistics *>(r.job), static_cast<Statistics *>(r.session),
                                  static_cast<Statistics *>(r.project)})
            if (scope && !scope->name().isEmpty())
                scope->store();
        QSqlDatabase db = QSqlDatabase::database(Databases::sessions, false);
        HoldersCheckpoint::store(db);
    });
}

void ScopeRecords::checkpoint()
{
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        return;
    store->syncWith(0, [] {
        QSqlDatabase db = QSqlDatabase::database(Databases::sessions, false);
        HoldersCheckpoint::store(db);
    });
}

void ScopeRecords::installForRuns()
{
    static ScopeRecords records;
    RunRecords::install(&records);
}
