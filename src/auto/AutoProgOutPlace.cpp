// Output placing, the reject tray, the 3D pin check and discard: every part that
// reaches its final place is counted once, as a pass or as a fail.
#include "AutoProg.h"
#include "MediumReady.h"
#include "MoveRecorder.h"
#include "RunRecords.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/EnterLeaveGuard.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "driver/Adlink.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/Pin3D.h"

#include <QDateTime>
#include <algorithm>
#include <functional>

namespace {

// The answer of the pin station that passes a part; every other answer fails it.
const QString pin3dPass = QStringLiteral("#OK");

bool halting()
{
    return objectRegistry.activeObject && objectRegistry.activeObject->isHalting();
}

[[noreturn]] void throwHalt(const QString &place)
{
    EX_THROW(Exx::EX_USER_HALT, AutoProg::tr("User Halting, aborted at (%01)").arg(place));
}

Head &head()
{
    Head *head = objectRegistry.head;
    if (!head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head to place with."));
    return *head;
}

const Option &options()
{
    const Option *option = objectRegistry.option;
    if (!option)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no options to place by."));
    return *option;
}

void turnTo(Nozzle *nozzle, double angle)
{
    if (!qFuzzyCompare(nozzle->uTgt(), angle))
        nozzle->uTo(angle);
}

// On the first place of a call every nozzle starts turning to the medium's angle, so the
// turns overlap with the moves; then the placing nozzle itself.
void turnForPlace(Nozzle *nozzle, double angle, bool &firstTurn)
{
    if (firstTurn) {
        firstTurn = false;
        for (Nozzle *each : std::as_const(nozzleList))
            turnTo(each, angle);
    }
    turnTo(nozzle, angle);
}

// The record of the part on a place, or null when it holds none (or it was lost).
Parcel *recordOf(const Holder *holder)
{
    return holder->isRegistered() ? holder->payload() : nullptr;
}

bool anyNozzleHoldsRecord()
{
    return std::any_of(nozzleList.cbegin(), nozzleList.cend(),
                       [](const Nozzle *nozzle) { return nozzle->isRegistered(); });
}

// One part from nozzle to cell, with the medium's hooks around the place; 0 when placed.
// The move under way keeps whether the place fails the part (into the reject medium), so
// that the operator's word on it after a kill counts it as the place would have.
int placeInto(Io *io, Cell *cell, Nozzle *nozzle, bool intoOutput)
{
    const int id = nozzle->nozzleId();
    const int idx = cell->cellIdx();
    head().nozzleTo(cell->ordXY(), id, 1.0);
    nozzle->uWait();
    MoveRecorder::underWay({{nozzle->payloadId(), nozzle->nozzleTag(), cell->cellLongTag(), !intoOutput}});
    EnterLeaveGuard guard([&] { io->beginCellPlace(id, idx); }, [&] { io->endCellPlace(id, idx); });
    return head().placeToCell(cell, id);
}

bool pin3dWanted()
{
    const Config *config = objectRegistry.config;
    return config && config->isPin3DEnabled() && options().pin3dCheck();
}

// Logs a part's place before its record moves off the nozzle.
using PlaceLog = std::function<void(const Nozzle *, const Cell *, const Parcel *)>;

// The nozzle's part into the first cell of io that takes it, turned by turn just before
// each try; placed then keeps where it went. False when no cell took it. The medium is
// asked afresh at every cell, as every place asks it: a reel or a tube takes no part past
// its capacity, whichever role it serves, and a held pocket none.
bool placeInFirstEmpty(Io *io, Nozzle *nozzle, bool intoOutput, const std::function<void()> &turn,
                       const std::function<void(Cell *)> &placed)
{
    for (Cell *cell : io->ioCells()) {
        if (!io->takesAt(cell))
            continue;
        turn();
        if (placeInto(io, cell, nozzle, intoOutput) != 0)
            continue;
        placed(cell);
        return true;
    }
    return false;
}

// A recorded part's place: logged, then its record and counts. Into an output the part's
// own result counts it; whatever goes into the reject medium is a fail there (a passed
// part goes there only from a version before, or as a test puts it).
std::function<void(Cell *)> recorded(Io *io, Nozzle *nozzle, Parcel *parcel, bool intoOutput,
                                     const PlaceLog &log)
{
    return [io, nozzle, parcel, intoOutput, log](Cell *cell) {
        log(nozzle, cell, parcel);
        MoveRecorder::placed(io, cell, nozzle,
                             intoOutput ? MoveRecorder::countOf(*parcel) : MoveRecorder::Count::Fail);
    };
}

// A part without a record (a conversion's): no record says where it went and no scope
// counts it, but the checkpoint keeps it there.
std::function<void(Cell *)> unrecorded(Io *io, Nozzle *nozzle)
{
    return [io, nozzle](Cell *cell) {
        qCInfo(lcX) << "part without a record (discard) ng to" << cell->cellLongTag() << "with nozzle"
                    << nozzle->nozzleId();
        MoveRecorder::placed(io, cell, nozzle, MoveRecorder::Count::Fail);
    };
}

// Every held part that wants takes goes onto the media, medium after medium; a part
// no cell takes stays on its nozzle.
void placeHeld(const QList<Io *> &media, const char *exchangeWarning, bool intoOutput,
               const std::function<bool(const Nozzle *, const Parcel *)> &wants, const PlaceLog &log)
{
    if (!anyNozzleHoldsRecord())
        return;
    // Asked before anything moves: a part placed but not counted would be lost to the
    // records.
    RunRecords::get();
    bool firstTurn = true;
    for (Io *io : media) {
        awaitReady(io, exchangeWarning);
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            Parcel *parcel = nozzle->isEmpty() ? nullptr : recordOf(nozzle);
            if (!parcel || !wants(nozzle, parcel) || MoveRecorder::heldFor(nozzle))
                continue;
            placeInFirstEmpty(
                io, nozzle, intoOutput, [&] { turnForPlace(nozzle, io->placeAngle(), firstTurn); },
                recorded(io, nozzle, parcel, intoOutput, log));
        }
    }
}

} // namespace

void AutoProg::_outPlaceToOutput()
{
    ENTRY_TRACE();
    if (pin3dWanted())
        _pin3dCheck();
    placeHeld(
        ioCurrentOutputList(), "output is exchanging.", true,
        [](const Nozzle *nozzle, const Parcel *parcel) {
            // A part the pin station failed stays for the reject medium, also when that
            // was full at the check.
            return nozzle->isUsedCached() && nozzle->isBurnt() && nozzle->isPass() && parcel->pin3d() != 1;
        },
        [](const Nozzle *nozzle, const Cell *cell, const Parcel *) {
            qCInfo(lcX) << "payload" << nozzle->payloadId() << "outto" << cell->cellLongTag() << "with nozzle"
                        << nozzle->nozzleId();
        });
}

void AutoProg::_outPlaceToNg()
{
    ENTRY_TRACE();
    if (pin3dWanted())
        _pin3dCheck();
    placeHeld(
        ioNgList(), "_ng is exchanging.", false,
        [](const Nozzle *nozzle, const Parcel *parcel) {
            return !(nozzle->isBurnt() && nozzle->isPass() && parcel->pin3d() != 1);
        },
        [](const Nozzle *nozzle, const Cell *cell, const Parcel *parcel) {
            if (nozzle->isBurnt())
                qCInfo(lcX) << nozzle->payloadId() << "out to" << cell->cellLongTag() << "with nozzle"
                            << nozzle->nozzleId();
            else
                qCWarning(lcX) << nozzle->payloadId() << "out to" << cell->cellLongTag() << "intent to"
                               << parcel->nameDestSocket() << "with nozzle" << nozzle->nozzleId();
        });
}

void AutoProg::discard(Nozzle *nozzle)
{
    const bool withoutRecord = nozzle->payloadId() == 0;
    Parcel *parcel = recordOf(nozzle);
    if ((!parcel && !withoutRecord) || MoveRecorder::heldFor(nozzle))
        return;
    // Asked before anything moves: a part placed but not counted would be lost to the
    // records.
    RunRecords::get();
    const PlaceLog log = [](const Nozzle *nozzle, const Cell *cell, const Parcel *) {
        qCInfo(lcX) << nozzle->payloadId() << "(discard) ng to" << cell->cellLongTag() << "with nozzle"
                    << nozzle->nozzleId();
    };
    for (Io *reject : ioNgList()) {
        awaitReady(reject, "_ng is exchanging.");
        if (placeInFirstEmpty(
                reject, nozzle, false, [&] { turnTo(nozzle, reject->placeAngle()); },
                withoutRecord ? unrecorded(reject, nozzle) : recorded(reject, nozzle, parcel, false, log)))
            return;
    }
    // Every reject place is taken: the part stays on its nozzle for the reject placing.
}

void AutoProg::_pin3dCheck()
{
    Pin3D *station = qobject_cast<Pin3D *>(objectRegistry.pin3D);
    if (!station)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no 3D pin station to check with."));
    // An operator value from outside: a negative or absurd pause is kept in bounds.
    const int settleMs = std::clamp(options().pin3dStabilizationTime(), 0, 10000);
    for (Nozzle *nozzle : std::as_const(nozzleList)) {
        if (nozzle->isEmpty() || !nozzle->isRegistered() || !nozzle->isBurnt())
            continue;
        Parcel *parcel = recordOf(nozzle);
        if (!parcel)
            continue;
        head().nozzleTo(station->cell0()->ordXY(), nozzle->nozzleId(), 1.0);
        Adlink::machineSleep(settleMs);
        if (halting())
            throwHalt(QStringLiteral("3D pin check"));
        // The station's answer is bounded (its own limit, halt, a dead link); whatever
        // is not a plain pass, an empty or missing answer included, fails the part.
        const QString ack = station->do3d();
        if (halting())
            throwHalt(QStringLiteral("3D pin check"));
        if (ack == pin3dPass) {
            parcel->setPin3d(0);
            continue;
        }
        parcel->setPin3d(1);
        discard(nozzle);
    }
}
