#include "ScopeRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Parcel.h"
#include "records/Databases.h"
#include "records/ExchangeAsks.h"
#include "records/HolderCheckpoint.h"
#include "records/ScopeCount.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QScopeGuard>

#include <optional>

namespace {

// A run whose record was refused ends its session without waiting on the database at
// each write: what still fails is reported at once.
void recordRefused()
{
    Databases::setBriefWaits(true);
}

void storePlaced(DataParcelsModel &store, int parcelId, RunRecords::Counted counted)
{
    Parcel *parcel = store.contains(parcelId) ? store.parcel(parcelId) : nullptr;
    // Taken before the transaction: one writer per scope row from the part's row to
    // its counts, and a store waiting for the lock never holds the database meanwhile.
    std::optional<ScopeCount> count;
    if (counted != RunRecords::Counted::No) {
        // The session that counts the part names it, also when an earlier run picked it.
        if (parcel && objectRegistry.session && !objectRegistry.session->name().isEmpty())
            parcel->setSessionName(objectRegistry.session->name());
        count.emplace(counted == RunRecords::Counted::Pass);
    }
    try {
        // Synced by the next move's under-way row, before that move begins (or by the
        // run's end): nothing the machine does meanwhile depends on it, and a kill keeps
        // it as it is.
        Databases::UnsyncedCommits unsynced;
        HolderCheckpoint::aboutToRecord();
        // The connection of the records thread, which every write below goes through.
        ScopeCount::Transaction record(Databases::sessionsHere(), parcelId);
        store.write(parcelId);
        if (count)
            count->writeRows();
        HolderCheckpoint::writeNow();
        record.commit();
    } catch (const Ex &ex) {
        // The part is in its place: its row is written (with its count) at the store's next
        // write of it.
        if (count)
            store.owe(parcelId, count->owed());
        recordRefused();
        ScopeCount::throwPlacedNotRecorded(ex, parcelId);
    }
    // Raised only now that the rows hold them: the counts shown are those stored.
    if (count)
        count->raise();
    // The parts that left the holders meanwhile (an output exchanged, a tape stepped on)
    // have their rows: the store keeps no more than the holders carry, not every part
    // of the run until its end.
    store.releaseCarriedNoMore();
}

// Where the parts are, written by write; a failure names it so and ends the run.
void recordHolders(const std::function<void()> &write)
{
    try {
        write();
    } catch (const Ex &ex) {
        recordRefused();
        ScopeCount::throwNotRecorded(
            ex, QCoreApplication::translate("ScopeRecords", "Where the parts are could not be recorded: %1")
                    .arg(ScopeCount::causeOf(ex)));
    }
}

} // namespace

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
    if (scope == JobScope) {
        Databases::setBriefWaits(false);
        // A part whose record an earlier run could not write counts before this run
        // counts toward its quantity.
        if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
            parcels->onRecordsThread([parcels] { parcels->settleOwed(); });
    }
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
    // The last write of a run's end: later writes wait for the database as usual.
    auto usualWaits = qScopeGuard([] { Databases::setBriefWaits(false); });
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        parcels->onVacuum();
}

int ScopeRecords::newParcel()
{
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no parcel store for a new parcel"));
    try {
        return store->newParcel();
    } catch (const Ex &ex) {
        if (ex.error() == Exx::EX_SQLITE_PARCEL)
            recordRefused();
        throw;
    }
}

void ScopeRecords::placed(int parcelId, Counted counted)
{
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        EX_THROW(Exx::EX_SQLITE_PARCEL, QStringLiteral("no parcel store to record part %1").arg(parcelId));
    store->onRecordsThread([store, parcelId, counted] { storePlaced(*store, parcelId, counted); });
}

void ScopeRecords::checkpoint()
{
    if (!HolderCheckpoint::isEnabled())
        return;
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        return;
    // The record of a move that has happened goes into the log at once, so a kill keeps
    // it; the next move's under-way row, synced before that move begins, makes it
    // durable with itself: one sync a move.
    store->onRecordsThread([] {
        Databases::UnsyncedCommits unsynced;
        recordHolders([] { HolderCheckpoint::writeNow(); });
    });
}

void ScopeRecords::deferSyncs()
{
    // Only where the run's under-way rows and its settled holders are written to end it.
    if (HolderCheckpoint::isEnabled())
        Databases::deferSyncs();
}

void ScopeRecords::settle()
{
    // Ended whatever follows: the rows deferred are synced below, or not at all on a
    // database that cannot be written.
    const bool deferred = Databases::syncsAreDeferred();
    Databases::endDeferredSyncs();
    if (!HolderCheckpoint::isEnabled())
        return;
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    if (!store)
        return;
    // A locked or unwritable database would hold the run's end for the whole lock wait;
    // the run that ended on it has already said so.
    if (const Writability can = writability(); can.state != Writability::Writable) {
        qCWarning(lcX).noquote() << "the run's last records not synced:" << can.file << can.cause;
        return;
    }
    // The holders as the run left them, synced: a power cut while the machine waits
    // keeps the last move, as a kill does.
    try {
        store->onRecordsThread([] { HolderCheckpoint::writeChanged(); });
    } catch (const Ex &ex) {
        qCWarning(lcX).noquote() << "the run's last records not synced:" << ex.brief();
    }
    // The session ends' checkpoint, once for the three scopes.
    if (deferred)
        store->onRecordsThread([] { Databases::checkpointIfOwed(); });
}

void ScopeRecords::underWay(const QList<Move> &moves)
{
    if (!HolderCheckpoint::isEnabled())
        return;
    QJsonArray transfers;
    for (const Move &move : moves) {
        QJsonObject transfer{{QStringLiteral("part"), move.part},
                             {QStringLiteral("from"), move.from},
                             {QStringLiteral("to"), move.to}};
        if (move.fails)
            transfer.insert(QStringLiteral("fails"), true);
        transfers.append(transfer);
    }
    if (DataParcelsModel *store = objectRegistry.dataParcelsModel)
        store->onRecordsThread(
            [&transfers] { recordHolders([&transfers] { HolderCheckpoint::writeUnderWay(transfers); }); });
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

RunRecords::Writability ScopeRecords::writability() const
{
    return objectRegistry.dataParcelsModel ? Databases::writability() : Writability();
}

void ScopeRecords::installForRuns()
{
    static ScopeRecords records;
    RunRecords::install(&records);
}

QStringList ScopeRecords::exchangesAsked() const
{
    return ExchangeAsks::read();
}

void ScopeRecords::askExchange(const QString &tag)
{
    ExchangeAsks::add(tag);
}

void ScopeRecords::clearExchangesAsked()
{
    ExchangeAsks::clear();
}

void ScopeRecords::answerExchange(const QString &tag)
{
    ExchangeAsks::remove(tag);
}
