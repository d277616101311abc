/*
 * Passes a production run's results on: count raises the counters of the scopes present, and sync
 * hands a parcel id to the store.
 */
#include "RunOutcomes.h"

#include "Job.h"
#include "Project.h"
#include "Session.h"
#include "auto/AutoProg.h"
#include "core/ObjectRegistry.h"
#include "core/Ex.h"
#include "records/DataParcelsModel.h"

void RunOutcomes::install()
{
    AutoProg::setOutcomeSink({&RunOutcomes::count, &RunOutcomes::sync});
}

void RunOutcomes::count(bool pass)
{
    const ObjectRegistry &r = objectRegistry;
    for (Statistics *scope : {static_cast<Statistics *>(r.job), static_cast<Statistics *>(r.session),
                              static_cast<Statistics *>(r.project)}) {
        // With a job and a project but no session, a pass raises two counters.
        if (!scope)
            continue;
        if (pass)
            scope->setPass(scope->pass() + 1);
        else
            scope->setFail(scope->fail() + 1);
    }
}

void RunOutcomes::sync(int parcelId)
{
    // Without a store the failure is only logged, so the caller gets no exception.
    if (DataParcelsModel *store = objectRegistry.dataParcelsModel)
        store->onSyncing(parcelId);
    else
        qCCritical(lcX) << "no parcel store to write parcel" << parcelId;
}
