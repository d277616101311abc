#include "MoveRecorder.h"

#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Parcel.h"
#include "media/PocketWatch.h"

#include <QDateTime>

#include <atomic>

namespace {

std::atomic<quint64> movesRecorded{0};

} // namespace

void MoveRecorder::underWay(const QList<RunRecords::Move> &moves)
{
    RunRecords::get().underWay(moves);
}

void MoveRecorder::made()
{
    RunRecords &records = RunRecords::get();
    ++movesRecorded;
    records.checkpoint();
}

void MoveRecorder::placed(Io *io, Cell *cell, Nozzle *nozzle, Count count)
{
    // Asked before anything changes: a part placed but not recorded would be lost.
    RunRecords &records = RunRecords::get();
    Parcel *parcel = nozzle->isRegistered() ? nozzle->payload() : nullptr;
    // A row that names an output has been counted there (or owes that count, which its
    // next write settles): never counted again.
    const bool counts = parcel && count != Count::None && parcel->idOut() < 0;
    cell->setPayload(nozzle->takePayload());
    if (parcel) {
        if (counts && count == Count::Pass)
            parcel->setPlaceAt(QDateTime::currentDateTime());
        parcel->setIdOutCell(cell->cellIdx());
        parcel->setIdOut(io->ioId());
        // Placed: it waits for no pocket a cut-short place may have reached.
        parcel->setIdDestCell(-1);
        parcel->setIdDestOut(-1);
        parcel->setDestFails(false);
    }
    io->afterCellPlace(nozzle->nozzleId(), cell->cellIdx());
    ++movesRecorded;
    // The row says where the part lies, with or without a count: once a reel steps on or a
    // tube's part slides in, no pocket carries it in the checkpoint any more.
    if (!parcel)
        records.checkpoint();
    else if (!counts)
        records.placed(parcel->parcelId(), RunRecords::Counted::No);
    else
        records.placed(parcel->parcelId(),
                       count == Count::Pass ? RunRecords::Counted::Pass : RunRecords::Counted::Fail);
}

Cell *MoveRecorder::heldFor(const Nozzle *nozzle)
{
    if (!nozzle->isRegistered())
        return nullptr;
    const Parcel *parcel = nozzle->payload();
    if (!parcel || parcel->idDestOut() < 0)
        return nullptr;
    for (Io *io : ioList()) {
        if (int(io->ioId()) != parcel->idDestOut())
            continue;
        for (Cell *cell : io->ioCells())
            if (cell->cellIdx() == parcel->idDestCell())
                return PocketWatch::isHeld(cell) ? cell : nullptr;
    }
    return nullptr;
}

Nozzle *MoveRecorder::carrierFor(const Cell *cell)
{
    for (Nozzle *nozzle : std::as_const(nozzleList))
        if (heldFor(nozzle) == cell)
            return nozzle;
    return nullptr;
}

MoveRecorder::Count MoveRecorder::countOf(const Parcel &parcel)
{
    return parcel.retCode() == 0 && parcel.pin3d() != 1 ? Count::Pass : Count::Fail;
}

void MoveRecorder::foundIn(Cell *cell, Nozzle *carrier)
{
    // Counted as the place that was under way would have: the pocket's role at the word
    // says nothing, having maybe changed since the kill.
    const Parcel *parcel = carrier->isRegistered() ? carrier->payload() : nullptr;
    placed(cell->io(), cell, carrier, parcel && !parcel->destFails() ? countOf(*parcel) : Count::Fail);
}

quint64 MoveRecorder::recorded()
{
    return movesRecorded.load();
}
