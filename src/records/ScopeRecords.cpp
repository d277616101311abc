#include "ScopeRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Parcel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>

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

// The database's own words of a failed write, for the operator and the log.
QString causeOf(const Ex &ex)
{
    const QString text = ex.attachedObject().value(QStringLiteral("errorText")).toString();
    return text.isEmpty() ? ex.brief() : text;
}

[[noreturn]] void throwNotRecorded(const Ex &ex, const QString &brief)
{
    QJsonObject attached = ex.attachedObject();
    attached.insert(QStringLiteral("cause"), ex.brief());
    EX_THROW(Exx::EX_SQLITE_PARCEL, brief, attached);
}

QList<Statistics *> countingScopes()
{
    const ObjectRegistry &r = objectRegistry;
    return {r.job, r.session, r.project};
}

void storePlaced(DataParcelsModel &store, int parcelId, bool pass)
{
    Parcel *parcel = store.contains(parcelId) ? store.parcel(parcelId) : nullptr;
    // The session that counts the part names it, also when an earlier run picked it.
    if (parcel && objectRegistry.session && !objectRegistry.session->name().isEmpty())
        parcel->setSessionName(objectRegistry.session->name());
    // The connection of the records thread, which every write below goes through.
    QSqlDatabase db = Databases::sessionsHere();
    const bool inTransaction = db.isOpen() && db.transaction();
    try {
        store.write(parcelId);
        for (Statistics *scope : countingScopes())
            if (scope)
                scope->storeCounted(pass);
        HolderCheckpoint::writeNow();
        if (inTransaction && !db.commit())
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) did not commit parcel %2.")
                         .arg(Databases::sessions)
                         .arg(parcelId),
                     {{QStringLiteral("errorText"), db.lastError().text()}});
    } catch (const Ex &ex) {
        if (inTransaction)
            db.rollback();
        // Written again at the next vacuum.
        if (parcel)
            parcel->setIsDirty(true);
        throwNotRecorded(ex, QCoreApplication::translate("ScopeRecords",
                                                         "Part %1 was placed but could not be recorded: %2")
                                 .arg(parcelId)
                                 .arg(causeOf(ex)));
    }
    // Raised only now that the rows hold them: the counts shown are those stored.
    for (Statistics *scope : countingScopes())
        if (scope)
            scope->countOne(pass);
}

} // namespace

void ScopeRecords::placed(int parcelId, bool pass)
{
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        EX_THROW(Exx::EX_SQLITE_PARCEL, QStringLiteral("no parcel store to record part %1").arg(parcelId));
    store->onRecordsThread([store, parcelId, pass] { storePlaced(*store, parcelId, pass); });
}

void ScopeRecords::checkpoint()
{
    if (!HolderCheckpoint::isEnabled())
        return;
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        return;
    store->onRecordsThread([] {
        try {
            HolderCheckpoint::writeNow();
        } catch (const Ex &ex) {
            throwNotRecorded(ex, QCoreApplication::translate("ScopeRecords",
                                                             "Where the parts are could not be recorded: %1")
                                     .arg(causeOf(ex)));
        }
    });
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
        store->onRecordsThread([&transfers] {
            try {
                HolderCheckpoint::writeUnderWay(transfers);
            } catch (const Ex &ex) {
                throwNotRecorded(ex, QCoreApplication::translate(
                                         "ScopeRecords", "Where the parts are could not be recorded: %1")
                                         .arg(causeOf(ex)));
            }
        });
}

QList<int> ScopeRecords::leftBehind() const
{
    const DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        return {};
    // Only those still in a socket or on a nozzle: a clearing cut short has put the
    // others out already.
    QSet<int> held;
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            if (socket->isRegistered())
                held.insert(socket->payloadId());
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->isRegistered())
            held.insert(nozzle->payloadId());
    QList<int> left = store->leftBehind();
    left.removeIf([&held](int id) { return !held.contains(id); });
    return left;
}

QStringList ScopeRecords::heldPockets() const
{
    const DataParcelsModel *store = objectRegistry.dataParcelsModel;
    return store ? store->heldPockets() : QStringList();
}

void ScopeRecords::clearLeftBehind()
{
    if (DataParcelsModel *store = objectRegistry.dataParcelsModel)
        store->setLeftBehind({});
}

QString ScopeRecords::notWritable() const
{
    const DataParcelsModel *store = objectRegistry.dataParcelsModel;
    return store ? store->notWritable() : QString();
}

void ScopeRecords::installForRuns()
{
    static ScopeRecords records;
    RunRecords::install(&records);
}
