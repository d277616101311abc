#include "AutoConv.h"
#include "MediumExchange.h"
#include "MediumReady.h"
#include "MoveRecorder.h"
#include "RunProgress.h"
#include "RunRecords.h"
#include "RunStart.h"

#include "core/EnterLeaveGuard.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Io.h"
#include "vision/XImage.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QThread>
#include <algorithm>
#include <optional>

namespace {

bool stopping()
{
    return objectRegistry.activeObject && objectRegistry.activeObject->isStopping();
}

bool halting()
{
    return objectRegistry.activeObject && objectRegistry.activeObject->isHalting();
}

Conv &conv()
{
    if (!objectRegistry.conv)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no conversion counter"));
    return *objectRegistry.conv;
}

Head &head()
{
    if (!objectRegistry.head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head"));
    return *objectRegistry.head;
}

int busyNozzles()
{
    return int(
        std::count_if(nozzleList.cbegin(), nozzleList.cend(), [](const Nozzle *n) { return !n->isEmpty(); }));
}

bool anyLoaded()
{
    return std::any_of(nozzleList.cbegin(), nozzleList.cend(), [](const Nozzle *n) { return n->isLoaded(); });
}

// What the outputs take now, each by its own answer; one being exchanged comes back empty
// and is counted as it stands until then.
int outputRoom(const QList<Io *> &outputs)
{
    int room = 0;
    for (Io *io : outputs)
        room += std::max(0, io->placeRoom());
    return room;
}

// Every input is being exchanged and nothing rides: the pass waits up to a second for
// one to come back, as production does, rather than going round at once.
void waitForAnInput(const QList<Io *> &inputs)
{
    qCInfo(lcX) << "wait, io is empty.";
    QElapsedTimer clock;
    clock.start();
    while (notExchanging(inputs).isEmpty() && clock.elapsed() < 1000 && !stopping()) {
        if (halting())
            throwExchangeHalt(inputs.first());
        QThread::msleep(20);
    }
}

// One cell's turn between its begin and end hooks: the end hook runs also when the
// turn fails, and the turn's own error is the one that goes on.
template <typename Begin, typename End, typename Body> void cellTurn(Begin begin, End end, Body body)
{
    begin();
    try {
        body();
    } catch (...) {
        try {
            end();
        } catch (const Ex &ex) {
            qCWarning(lcX).noquote() << "cell hook failed after an error:" << ex.brief();
        } catch (...) {
            qCWarning(lcX) << "cell hook failed after an error";
        }
        throw;
    }
    end();
}

} // namespace

AutoConv::AutoConv(QObject *parent) : Auto(ActiveObject::ACT_AUTOCONV, parent) {}

std::optional<RunStart::Mode> AutoConv::startMode() const
{
    return RunStart::Mode::Conversion;
}

void AutoConv::_start()
{
    ENTRY_TRACE();
    // Asked again: the machine may have changed between the answer and the run.
    if (const QString why = startRefusal(); !why.isEmpty())
        EX_THROW(Exx::EX_GENERIC, why);
    // Every medium takes part in the session, whatever its role: a conversion may use
    // any of them as its input or output.
    const QList<Io *> media = ioList();
    EnterLeaveGuard session(
        [&media] {
            for (Io *io : media)
                io->sessionBegin();
        },
        [media] {
            for (Io *io : media)
                io->sessionEnd();
        });
    // The exchange the last run asked for, whichever mode asked, was made, and a medium
    // that holds nothing loses nothing by a reset, as at production's start: a reel output
    // never loaded takes the conversion's parts as it takes production's. One that filled
    // with no ask is left to the first pass, which exchanges it. Nor does the conversion
    // keep an exchange for its end; its passes exchange what they find.
    QList<Io *> found;
    _scanExchanges([&found](Io *io) { found << io; });
    MediumExchange::takeAtStart(found);
    _loop();
}

void AutoConv::_loop()
{
    // No unit takes part: what they do is no work of a conversion's.
    RunProgress progress(tr("conversion pass"), RunProgress::Units::Unused);
    do {
        progress.beginPass();
        for (Io *io : ioList())
            io->cacheIsUsed();
        for (Device *device : std::as_const(deviceList))
            device->cacheIsUsed();
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->cacheIsUsed();
        if (auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision))
            hub->throwPendingError();
        _scanExchanges();
        _willThrow();
        if (stopping())
            break;

        const QList<Io *> inputs = ioInputList();
        for (Io *io : inputs)
            io->beginInPick();
        _inPick();
        for (Io *io : inputs)
            io->endInPick();

        const QList<Io *> outputs = ioOutputList();
        for (Io *io : outputs)
            io->beginOutPlace();
        _outPlace();
        for (Io *io : outputs)
            io->endOutPlace();
        progress.endPass([] { return _stallReason(); });
    } while (!stopping());
}

QString AutoConv::_stallReason()
{
    QStringList why = RunProgress::partsHeld(false);
    for (Io *io : ioInputList())
        why << tr("%1 has %2 parts to pick").arg(io->ioName()).arg(io->partsToPick());
    for (Io *io : ioOutputList())
        why << tr("%1 has %2 free places").arg(io->ioName()).arg(io->placeRoom());
    // A held pocket gives and takes nothing: counted in neither, it may be all that stands.
    QList<Io *> media = ioInputList();
    for (Io *io : ioOutputList())
        if (!media.contains(io))
            media << io;
    for (Io *io : std::as_const(media))
        if (const QList<Cell *> held = io->heldCells(); !held.isEmpty())
            why << tr("%1 is held in %2, which gives and takes no part until it is released (%3)")
                       .arg(io->ioName(), MediumExchange::pocketNames(held),
                            MediumExchange::releaseHint(held));
    return why.join(QStringLiteral("; "));
}

void AutoConv::_willThrow()
{
    const Conv &counter = conv();
    if (counter.count() >= counter.quantity())
        EX_THROW(Exx::EX_GENERIC, tr("Conversion done."));
    if (std::none_of(nozzleList.cbegin(), nozzleList.cend(),
                     [](const Nozzle *n) { return n->isUsedCached(); }))
        EX_THROW(Exx::EX_GENERIC, tr("No used nozzle(s)."));
}

void AutoConv::exchange(Io *io)
{
    MediumExchange::exchange(io);
    // A tray is carried away in the background and resets its pockets itself once the
    // fresh one is in place. Reset now, its map would show a fresh tray while the old
    // one is still there, and the parts put down meanwhile would be wiped by the later
    // reset.
    if (!io->isExchanging())
        io->ioReset();
}

void AutoConv::_scanExchanges()
{
    MediumExchange::pass(MediumExchange::Run::Conversion, [](Io *io) { exchange(io); });
}

void AutoConv::_scanExchanges(const std::function<void(Io *)> &action)
{
    // A medium being exchanged is passed over until its exchange has ended: asked again,
    // it would be reset under the exchanger's hands. The rules are production's.
    for (Io *io : MediumExchange::toExchange(MediumExchange::Run::Conversion))
        action(io);
}

void AutoConv::turnTo(Nozzle *nozzle, double angle, bool &first)
{
    if (first) {
        first = false;
        for (Nozzle *other : std::as_const(nozzleList))
            if (!qFuzzyCompare(other->uTgt(), angle))
                other->uTo(angle);
    }
    if (!qFuzzyCompare(nozzle->uTgt(), angle))
        nozzle->uTo(angle);
}

void AutoConv::moveOver(Nozzle *nozzle, Cell *cell)
{
    head().nozzleTo(cell->ordXY(), nozzle->nozzleId(), 1.0);
    nozzle->uWait();
}

void AutoConv::_inPick()
{
    ENTRY_TRACE();
    // A medium being exchanged is on its way out or not yet back: passed over, as the
    // production run does.
    const QList<Io *> inputs = ioInputList();
    const QList<Io *> ready = notExchanging(inputs);
    if (ready.isEmpty() && !inputs.isEmpty()) {
        if (!anyLoaded())
            waitForAnInput(inputs);
        return;
    }
    // Asked before anything moves: each pick and place is under way on the disk before
    // the head makes it and recorded once made, so a restart after a kill finds the maps
    // as the head left them and holds the place a move cut short may have reached.
    RunRecords::get();
    bool firstPick = true;
    const QList<Io *> outputs = ioOutputList();
    for (Io *io : ready) {
        if (stopping())
            return;
        // An exchange that failed leaves its error with the medium.
        if (const std::optional<Ex> error = io->ioError())
            error->raise();
        // A part taken from a medium that is also the output leaves its own place there.
        const bool ownPlace = outputs.contains(io);
        const QList<Cell *> cells = io->ioCells();
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            if (stopping())
                break;
            if (!nozzle->isUsedCached() || !nozzle->isEmpty())
                continue;
            const int ni = nozzle->nozzleId();
            for (Cell *cell : cells) {
                if (stopping())
                    break;
                // The parts already riding count: never more taken than the quantity
                // still needs, nor than the outputs can take, as production takes no more
                // out of the sockets than its output's room. A part picked for no room
                // would wait on its nozzle, a blank without a record that production
                // refuses to start beside.
                const Conv &counter = conv();
                if (counter.count() + busyNozzles() >= counter.quantity())
                    continue;
                if (!ownPlace && busyNozzles() >= outputRoom(outputs))
                    continue;
                const int idx = cell->cellIdx();
                cellTurn([&] { io->beginCellPick(ni, idx); }, [&] { io->endCellPick(ni, idx); },
                         [&] {
                             if (!io->givesAt(cell) || !nozzle->isEmpty())
                                 return;
                             turnTo(nozzle, io->pickAngle(), firstPick);
                             moveOver(nozzle, cell);
                             MoveRecorder::underWay(
                                 {{cell->payloadId(), cell->cellLongTag(), nozzle->nozzleTag()}});
                             if (head().pickFromCell(cell, ni) != 0)
                                 EX_THROW(Exx::EX_SENSOR,
                                          tr("Pick failed at cell: %1, with nozzle: %2.")
                                              .arg(io->ioName(), nozzle->nozzleName()),
                                          {{QStringLiteral("nozzle"), nozzle->nozzleName()},
                                           {QStringLiteral("io"), cell->cellLongName()},
                                           {QStringLiteral("cell"), io->ioTag()}});
                             nozzle->setPayload(cell->takePayload());
                             io->afterCellPick(ni, idx);
                             MoveRecorder::made();
                         });
            }
        }
    }
}

void AutoConv::_outPlace()
{
    ENTRY_TRACE();
    // Neither a stop nor the quantity is tested here: what the nozzles carry is put down
    // before the run ends.
    if (!anyLoaded())
        return;
    RunRecords::get();
    bool firstPlace = true;
    for (Io *io : ioOutputList()) {
        // A part put into a tray being carried away is in no map: what rides waits for
        // the fresh one, as in production.
        if (anyLoaded())
            awaitReady(io, "output is exchanging.");
        const QList<Cell *> cells = io->ioCells();
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            // A part whose place was cut short waits while the pocket it may lie in is held.
            if (!nozzle->isUsedCached() || !nozzle->isLoaded() || MoveRecorder::heldFor(nozzle))
                continue;
            const int ni = nozzle->nozzleId();
            for (Cell *cell : cells) {
                const int idx = cell->cellIdx();
                cellTurn([&] { io->beginCellPlace(ni, idx); }, [&] { io->endCellPlace(ni, idx); },
                         [&] {
                             if (!io->takesAt(cell) || !nozzle->isLoaded())
                                 return;
                             turnTo(nozzle, io->placeAngle(), firstPlace);
                             moveOver(nozzle, cell);
                             MoveRecorder::underWay(
                                 {{nozzle->payloadId(), nozzle->nozzleTag(), cell->cellLongTag()}});
                             // A failed place leaves the part on the nozzle for the next
                             // free cell.
                             if (head().placeToCell(cell, ni) != 0)
                                 return;
                             Conv &counter = conv();
                             counter.setCount(counter.count() + 1);
                             MoveRecorder::placed(io, cell, nozzle, MoveRecorder::Count::None);
                         });
            }
        }
    }
}
