// Media exchanges during a run: which media can do no more for the run, and what is
// done with them at the start, in the loop and at the end of a run.
#include "AutoProg.h"
#include "RunRecords.h"

#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "media/Cell.h"
#include "media/PocketWatch.h"
#include "media/Reel.h"
#include "media/ReelMedium.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeFeeder.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// The live use flag, not the cached one: a medium switched off in the middle of a
// pass is not exchanged for the pass that is ending.
bool eligible(const Io *io)
{
    return !io->isExchanging() && io->isUsed();
}

bool allFree(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    return std::all_of(cells.cbegin(), cells.cend(), [](const Cell *cell) { return cell->isEmpty(); });
}

// Every place either unavailable or holding a part that has been programmed: nothing
// more can be put into the medium.
bool allFull(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    return std::all_of(cells.cbegin(), cells.cend(), [](const Cell *cell) {
        return cell->payloadId() == Holder::Unavailable || (cell->isRegistered() && cell->isBurnt());
    });
}

bool nothingToPick(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    return std::none_of(cells.cbegin(), cells.cend(),
                        [](const Cell *cell) { return cell->payloadId() == 0; });
}

bool partInASocket()
{
    for (Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->ioCells())
            if (socket->isRegistered())
                return true;
    return false;
}

Tray *trayOf(Io *io)
{
    return qobject_cast<Tray *>(io);
}

QList<Cell *> heldIn(const Io *io)
{
    QList<Cell *> held;
    for (Cell *cell : const_cast<Io *>(io)->ioCells())
        if (PocketWatch::isHeld(cell))
            held << cell;
    return held;
}

// Nothing of the medium is kept by the records: no pocket holds a recorded part and no
// reel or tube counts one. Reset as exchanged, it loses and takes up nothing (an input
// used up and emptied, an empty aux tray).
bool keepsNothing(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    if (std::any_of(cells.cbegin(), cells.cend(), [](const Cell *cell) { return cell->isRegistered(); }))
        return false;
    if (const auto *feeder = qobject_cast<TubeFeeder *>(io))
        for (const Tube *tube : feeder->tubes())
            if (tube->count() > 0)
                return false;
    if (const auto *reel = qobject_cast<ReelMedium *>(io))
        return reel->reel()->count() <= 0;
    return true;
}

// The medium's exchange the operator was told of (whatever threw is the telling), kept
// before the run goes on. One that could not be kept is asked for again by the next
// start, never taken as made.
void keepAsk(const Io *io)
{
    RunRecords &records = RunRecords::get();
    // A locked or unwritable database would hold the run's end for the whole lock wait;
    // the ask not kept is made again by the next start.
    if (const RunRecords::Writability can = records.writability(); can.state != RunRecords::Writability::Writable) {
        qCWarning(lcX).noquote() << io->ioName() << "exchange asked, not kept:" << can.file << can.cause;
        return;
    }
    XRAY_CATCH(records.askExchange(io->ioTag()));
}

void exchangeOrAsk(Io *io)
{
    try {
        io->ioExchng();
    } catch (const Ex &) {
        keepAsk(io);
        throw;
    }
}

} // namespace

void AutoProg::_scanExchanges(std::function<void(Io *)> action)
{
    const Option *option = objectRegistry.option;
    if (!option)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no options to scan the media by."));
    const int in = option->ioInput();
    const int out = option->ioOutput();
    // Counted once: a part taken out of a socket during the scan does not change the
    // rules half-way.
    const bool socketsEmpty = !partInASocket();
    const auto each = [&action](const QList<Io *> &media, const std::function<bool(Io *)> &exhausted) {
        for (Io *io : media)
            if (eligible(io) && exhausted(io))
                action(io);
    };

    if (in == Io::IOTRAYX || out == Io::IOTRAYX) {
        // The working tray is refilled only once no part can still come back to it.
        if (socketsEmpty)
            each(ioCurrentInputList(), allFree);
        each(ioOutputList(), allFull);
    } else if (in != out) {
        each(ioInputList(), [](Io *io) { return io->useCap() && io->remnant() <= 0; });
        each(ioOutputList(), [](Io *io) { return io->useCap() && io->unoccupied() <= 0; });
    } else if (ioAuxList().isEmpty()) {
        if (socketsEmpty)
            each(ioInputList(), nothingToPick);
    } else {
        if (socketsEmpty)
            each(ioInputList(), allFree);
        each(ioOutputList(), allFull);
    }
    each(ioAuxList(), [](Io *io) { return io->remnant() <= 0; });
    each(ioNgList(), [](Io *io) { return io->unoccupied() <= 0; });
}

void AutoProg::realEx(Io *io)
{
    if (const QList<Cell *> held = heldIn(io); !held.isEmpty())
        _throwHeldMedium(io, held);
    Head *head = objectRegistry.head;
    if (!head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head to clear the exchange with."));
    // The gantry parks at the origin, clear of the exchanger and of the operator's hands.
    head->cameraTo(QPointF(0, 0), 1.0);
    qCInfo(lcX).noquote() << io->ioName() << "exchange";
    exchangeOrAsk(io);
    if (trayOf(io))
        swapTrayRole(io);
}

void AutoProg::delayEx(Io *io)
{
    if (const QList<Cell *> held = heldIn(io); !held.isEmpty()) {
        qCWarning(lcX).noquote() << io->ioName() << "not exchanged while held:" << held.first()->cellLongTag();
        return;
    }
    if (trayOf(io)) {
        qCInfo(lcX).noquote() << io->ioName() << "exchange";
        exchangeOrAsk(io);
        swapTrayRole(io);
        return;
    }
    // A tube or reel is exchanged by the operator; the run is over, so it is only noted
    // for the next start.
    io->setToBeChanged(true);
    keepAsk(io);
    qCInfo(lcX).noquote() << io->ioName() << "to be exchanged";
}

void AutoProg::_finishExchange()
{
    // A medium used up or full counts as exchanged only when its exchange was asked for
    // since it filled, or when it keeps nothing the records hold. One that filled with no
    // ask (its run was killed or cut off first) is left as it is: the run's first pass exchanges it with the tray's exchanger or
    // asks the operator, as it would have at the run's end. Resetting it here would take
    // finished parts for blanks and placed parts for room.
    const QStringList asked = RunRecords::get().exchangesAsked();
    QList<Io *> found;
    _scanExchanges([&found](Io *io) { found << io; });
    // Stopped before anything is reset, the asks kept for the start after the release.
    for (Io *io : std::as_const(found))
        if (const QList<Cell *> held = heldIn(io); !held.isEmpty())
            _throwHeldMedium(io, held);
    for (Io *io : std::as_const(found)) {
        if (!asked.contains(io->ioTag()) && !io->toBeChanged() && !keepsNothing(io)) {
            qCInfo(lcX).noquote() << io->ioName() << "found with no exchange asked: the run exchanges it";
            continue;
        }
        qCInfo(lcX).noquote() << io->ioName() << "taken as exchanged";
        io->ioReset();
    }
    // Every ask is answered now: by the reset above, or by a medium that is no longer
    // used up or full (reset or exchanged meanwhile).
    for (Io *io : ioList())
        io->setToBeChanged(false);
    RunRecords::get().clearExchangesAsked();
}

void AutoProg::_delayExchange()
{
    // The session end must store the counters whatever happens here; one medium's
    // refused exchange (a full reject tray) leaves the others' to be made.
    _scanExchanges([this](Io *io) {
        try {
            delayEx(io);
        } catch (const Ex &ex) {
            qCCritical(lcX) << "Mutted ex:" << ex;
        }
    });
}

void AutoProg::_throwHeldMedium(const Io *io, const QList<Cell *> &held)
{
    QStringList names;
    QStringList tags;
    for (const Cell *cell : held) {
        names << cell->cellLongName();
        tags << cell->cellLongTag();
    }
    EX_THROW(Exx::EX_AUTO_NO_OUTPUT_ACC,
             tr("%1 can take or give no more parts and is neither exchanged nor reset while pocket %2 is "
                "held: a move into it was cut short. Check %2 and take out any part in it, then release "
                "it (%3) or reset %1, and start again.")
                 .arg(io->ioName(), names.join(QStringLiteral(", ")), _releaseHint(held)),
             {{QStringLiteral("medium"), io->ioTag()}, {QStringLiteral("heldPockets"), QJsonArray::fromStringList(tags)}});
}

void AutoProg::swapTrayRole(Io *tray)
{
    const Tray *given = trayOf(tray);
    if (!given || !given->isCurrent())
        return;
    Tray *m = trayOf(objectRegistry.trayM);
    Tray *a = trayOf(objectRegistry.trayA);
    if (!m || !a) {
        qCWarning(lcX) << "no tray pair to swap roles in";
        return;
    }
    Tray *working = m->isCurrent() ? m : a;
    Tray *standby = working == m ? a : m;
    // The new working tray is marked first, so the pair never has none.
    standby->setIsCurrent(true);
    working->setIsCurrent(false);
    qCInfo(lcX).noquote() << QStringLiteral("setting main tray to %1, standby tray to %2.")
                                 .arg(standby->ioTag(), working->ioTag());
}
