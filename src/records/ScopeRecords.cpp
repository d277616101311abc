#include "ScopeRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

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

void ScopeRecords::installForRuns()
{
    static ScopeRecords records;
    RunRecords::install(&records);
}
