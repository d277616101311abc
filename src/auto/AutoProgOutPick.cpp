// Output picking from the sockets and the aux medium.
#include "AutoProg.h"

#include "MoveRecorder.h"
#include "RunRecords.h"
#include "SocketVisionCheck.h"
#include "core/ActiveObject.h"
#include "core/EnterLeaveGuard.h"
#include "core/HaltSleep.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/TubeIn.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// Nozzles 0 and 1 (and 2 and 3) sit this far apart on the head; two sockets the same
// distance apart the other way are taken in one move.
constexpr double twinPitchMm = 40.0;
constexpr int outputRounds = 10;

Head &head()
{
    if (!objectRegistry.head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head"));
    return *objectRegistry.head;
}

// Starts a turn only where the target differs: a turn to where the nozzle already
// points still costs a settle.
void turnTo(Nozzle *nozzle, double angle)
{
    if (!qFuzzyCompare(nozzle->uTgt(), angle))
        nozzle->uTo(angle);
}

void turnAllTo(double angle)
{
    for (Nozzle *nozzle : std::as_const(nozzleList))
        turnTo(nozzle, angle);
}

bool takesPart(const Nozzle *nozzle)
{
    return nozzle->isUsedCached() && nozzle->isEmpty();
}

bool holdsBurnt(const Holder *holder)
{
    return holder->isRegistered() && holder->isBurnt();
}

// A passed part on its way to the output: not one the pin station failed, nor one that
// waits for the held pocket its place was cut short into.
bool awaitsOutput(const Nozzle *nozzle)
{
    return holdsBurnt(nozzle) && nozzle->isPass() && nozzle->payload()->pin3d() != 1 &&
           !MoveRecorder::heldFor(nozzle);
}

QList<const Nozzle *> awaitingOutput()
{
    QList<const Nozzle *> waiting;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (awaitsOutput(nozzle))
            waiting << nozzle;
    return waiting;
}

int outputRoom()
{
    int room = 0;
    for (Io *io : ioCurrentOutputList())
        room += io->placeRoom();
    return room;
}

// The passed parts stay on their nozzles: counted by no one yet, the next run puts them
// into the output first.
[[noreturn]] void throwNoOutputRoom(const QList<const Nozzle *> &waiting, qint64 waitedMs)
{
    QStringList nozzles;
    QJsonArray parts;
    for (const Nozzle *nozzle : waiting) {
        nozzles << nozzle->nozzleName();
        parts.append(nozzle->payloadId());
    }
    QStringList outputs;
    for (const Io *io : ioCurrentOutputList())
        outputs << io->ioName();
    EX_THROW(Exx::EX_AUTO_NO_OUTPUT_ACC,
             AutoProg::tr("The output (%1) has taken no passed part for %3 s: those on %2 stay on their "
                          "nozzles, never put into the reject tray. Give the output room (exchange or empty "
                          "it), then start again: the run puts them there first.")
                 .arg(outputs.join(QStringLiteral(", ")), nozzles.join(QStringLiteral(", ")))
                 .arg(double(waitedMs) / 1000.0, 0, 'f', 1),
             {{QStringLiteral("parcels"), parts}});
}

} // namespace

void AutoProg::_outPickThenBeginPlace(void (AutoProg::*pick)(), bool toReject)
{
    _beginOutPick();
    try {
        (this->*pick)();
    } catch (const Ex &ex) {
        if (ex.error() != Exx::EX_SENSOR)
            throw;
        // What the nozzles already hold still goes out before the run ends; a passed part
        // the output takes not stays on its nozzle for the next run.
        _endOutPick();
        _beginOutPlace();
        if (toReject) {
            _outPlaceWhileRoom();
            _outPlaceToNg();
        } else {
            _outPlaceToOutput();
        }
        _endOutPlace();
        throw;
    }
    _endOutPick();
    _beginOutPlace();
}

bool AutoProg::outputWaitOver(int tries, int room, qint64 sinceTakenMs, int tubeOutIntervalMs)
{
    // A tube's mouth takes its next part only once the one before has slid in: four parts
    // for one mouth need three slides, each waited for in full while the output has room.
    const qint64 slideLimit = 2 * qint64(std::max(0, tubeOutIntervalMs)) + 1000;
    return tries >= outputRounds && (room <= 0 || sinceTakenMs >= slideLimit);
}

int AutoProg::outputWaitPauseMs(int tries, int retryIntervalMs)
{
    return std::max(std::max(0, retryIntervalMs), tries >= outputRounds ? 20 : 0);
}

qint64 AutoProg::_outPlaceWhileRoom()
{
    const Option &option = *objectRegistry.option;
    QElapsedTimer sincePlace;
    sincePlace.start();
    qsizetype waiting = awaitingOutput().size();
    for (int tries = 1; waiting > 0; ++tries) {
        _outPlaceToOutput();
        const qsizetype left = awaitingOutput().size();
        if (left < waiting)
            sincePlace.restart();
        waiting = left;
        if (waiting == 0 ||
            outputWaitOver(tries, outputRoom(), sincePlace.elapsed(), option.tubeOutInterval()))
            break;
        // An output being exchanged gets its places back meanwhile. A halt ends the wait
        // at once, also where no move would have seen it (a mouth not yet free).
        const bool slept = sleepUnlessHalted(outputWaitPauseMs(tries, option.autoOutputRetryInterval()));
        if (const ActiveObject *active = objectRegistry.activeObject;
            !slept || (active && active->isHalting()))
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(QStringLiteral("output wait")));
    }
    return sincePlace.elapsed();
}

void AutoProg::_outFromDevice()
{
    EntryRaiiObject_dyn trace(QString::fromLatin1(Q_FUNC_INFO));
    _outPickThenBeginPlace(&AutoProg::_outPickFromDevice, true);
    const qint64 waited = _outPlaceWhileRoom();
    // A passed part is never failed for want of an output place: what the output did not
    // take stays on its nozzle and the run stops saying why, naming the held pockets that
    // took the room where there are any.
    const QList<const Nozzle *> waiting = awaitingOutput();
    const QList<Cell *> held = waiting.isEmpty() ? QList<Cell *>() : _heldOutputPockets();
    _outPlaceToNg();
    _endOutPlace();
    if (!held.isEmpty())
        _throwHeldOutput(held, true);
    if (!waiting.isEmpty())
        throwNoOutputRoom(waiting, waited);
}

void AutoProg::_outFromAux()
{
    if (_auxToOutputCount() <= 0)
        return;
    _outPickThenBeginPlace(&AutoProg::_outPickFromAux, false);
    _outPlaceToOutput();
    _endOutPlace();
}

int AutoProg::_auxToOutputCount()
{
    const QList<Io *> inputs = ioInputList();
    const QList<Io *> outputs = ioOutputList();
    const QList<Io *> aux = ioAuxList();
    // Only a medium that is input and output at once sends passed parts back from aux.
    if (aux.isEmpty() || inputs.size() != 1 || outputs.size() != 1 || inputs.first() != outputs.first())
        return 0;
    Io *shared = inputs.first();
    if (shared->partsToPick() > 0)
        return 0;
    const QList<Cell *> cells = aux.first()->ioCells();
    const int passed = int(std::count_if(cells.cbegin(), cells.cend(),
                                         [](const Cell *c) { return holdsBurnt(c) && c->isPass(); }));
    return std::min(shared->placeRoom(), passed);
}

int AutoProg::canWeOutPickAnyIc() const
{
    // A part that waits for the held pocket its place was cut short into takes none of
    // the room left: the clearing puts every other part away before it stops at that pocket.
    const int held = int(std::count_if(nozzleList.cbegin(), nozzleList.cend(), [](const Nozzle *n) {
        return n->isRegistered() && !MoveRecorder::heldFor(n);
    }));
    // What the output can take with its held pockets left out: a part taken out for a
    // held pocket's place would find none.
    const int free = outputRoom();
    const Option &option = *objectRegistry.option;
    const RunRecords &records = RunRecords::get();
    QList<int> quota;
    // A clearing run takes out every part left, counted or not: only room limits it.
    if (m_mode != Clearing) {
        if (option.autoUseProjectQty())
            quota << records.remaining(RunRecords::ProjectScope) - held;
        if (option.autoUseSessionQty())
            quota << records.remaining(RunRecords::SessionScope) - held;
        if (option.autoUseJobQty())
            quota << records.remaining(RunRecords::JobScope) - held;
    }
    quota << free - held;
    if (ioOutputList().isEmpty())
        qCCritical(lcX) << "logic error";
    return *std::min_element(quota.cbegin(), quota.cend());
}

void AutoProg::_outPickFromDevice()
{
    EntryRaiiObject_dyn trace(QString::fromLatin1(Q_FUNC_INFO));
    const Option &option = *objectRegistry.option;
    bool firstTurn = true;
    const QList<Device *> queue = deviceQueue;
    for (Device *device : queue) {
        if (device->deviceStatus() == Device::DEVICE_RUNNING)
            continue;
        const QList<Socket *> sockets = device->ioCells();
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            if (!takesPart(nozzle))
                continue;
            for (Socket *socket : sockets) {
                // A clearing also takes out a part without a record (put there from
                // outside): it goes to the reject tray, whatever room the output has.
                const bool unrecorded = m_mode == Clearing && socket->payloadId() == 0;
                if ((!holdsBurnt(socket) && !unrecorded) || !nozzle->isEmpty())
                    continue;
                const int quota = unrecorded ? 1 : canWeOutPickAnyIc();
                if (!unrecorded && option.autoMultiPick() > 1 && quota > 1 && _canTwinPick(socket, nozzle)) {
                    Nozzle *nextNozzle = nozzleList.at(nozzle->nozzleId() + 1);
                    Socket *nextSocket = sockets.at(socket->socketIdx() + 1);
                    if (std::exchange(firstTurn, false))
                        turnAllTo(0.0);
                    turnTo(nozzle, 0.0);
                    turnTo(nextNozzle, 0.0);
                    head().nozzleTo(socket->ordXY(), nozzle->nozzleId(), 1.0);
                    nozzle->uWait();
                    nextNozzle->uWait();
                    _inpickFromDevice(*device, *nozzle, *socket, *nextNozzle, *nextSocket);
                }
                // A failed twin leaves the first part where it was: taken singly now.
                if (nozzle->isEmpty() && quota > 0) {
                    if (std::exchange(firstTurn, false))
                        turnAllTo(0.0);
                    turnTo(nozzle, 0.0);
                    head().nozzleTo(socket->ordXY(), nozzle->nozzleId(), 1.0);
                    nozzle->uWait();
                    _inpickFromDeviceSingle(*device, *nozzle, *socket);
                }
            }
        }
        if (device->pickWait().isEmpty())
            continue;
        if (option.emptySocketCheck())
            device->siteIsEmpty();
        if (option.emptyVisualCheck())
            f_do_socket_vision_check(f_get_sockets_to_do_empty_check_on(device));
    }
}

bool AutoProg::_canTwinPick(Socket *socket, Nozzle *nozzle)
{
    const int s = socket->socketIdx();
    const int n = nozzle->nozzleId();
    if (s != n || n % 2 != 0)
        return false;
    const QList<Socket *> sockets = socket->device()->ioCells();
    if (n + 1 >= nozzleList.size() || s + 1 >= sockets.size())
        return false;
    const Socket *nextSocket = sockets.at(s + 1);
    const Nozzle *nextNozzle = nozzleList.at(n + 1);
    if (!holdsBurnt(nextSocket) || !takesPart(nextNozzle))
        return false;
    const Option &option = *objectRegistry.option;
    // A tolerance that is not a number lets no twin through.
    const double xError = option.multiPickXError();
    const double yError = option.multiPickYError();
    const QPointF a = socket->ordXY();
    const QPointF b = nextSocket->ordXY();
    return std::abs((a.x() - b.x()) - twinPitchMm) <= xError &&
           std::abs((nextNozzle->ordX() - nozzle->ordX()) - twinPitchMm) <= xError &&
           std::abs(a.y() - b.y()) <= yError;
}

void AutoProg::_inpickFromDevice(Device &device, Nozzle &nozzle0, Socket &socket0, Nozzle &nozzle1,
                                 Socket &socket1)
{
    const int n0 = nozzle0.nozzleId();
    const int n1 = nozzle1.nozzleId();
    const int s0 = socket0.socketIdx();
    const int s1 = socket1.socketIdx();
    EnterLeaveGuard guard(
        [&] {
            device.beginSocketPick(n0, s0);
            device.beginSocketPick(n1, s1);
        },
        [&] {
            device.endSocketPick(n0, s0);
            device.endSocketPick(n1, s1);
        });
    QList<int> failed;
    MoveRecorder::underWay({{socket0.payloadId(), socket0.cellLongTag(), nozzle0.nozzleTag()},
                            {socket1.payloadId(), socket1.cellLongTag(), nozzle1.nozzleTag()}});
    head().pickFromSockets({socket0.ordZ(), socket1.ordZ()}, {n0, n1}, failed);
    // A nozzle that lost its part is no error here: the part stays in its socket for a
    // single pick.
    const struct {
        Nozzle &nozzle;
        Socket &socket;
        const char *text;
    } pairs[] = {{nozzle0, socket0, "payload"}, {nozzle1, socket1, "twin playload"}};
    for (const auto &pair : pairs) {
        if (failed.contains(pair.nozzle.nozzleId()))
            continue;
        _takeFromSocket(device, pair.nozzle, pair.socket);
        qCInfo(lcX) << pair.text << pair.nozzle.payloadId() << "from socket" << pair.socket.cellLongTag()
                    << "with nozzle" << pair.nozzle.nozzleId();
    }
    // One record for both: the two moves stay under way until both are taken.
    MoveRecorder::made();
}

void AutoProg::_inpickFromDeviceSingle(Device &device, Nozzle &nozzle, Socket &socket)
{
    const int n = nozzle.nozzleId();
    const int s = socket.socketIdx();
    EnterLeaveGuard guard([&] { device.beginSocketPick(n, s); }, [&] { device.endSocketPick(n, s); });
    MoveRecorder::underWay({{socket.payloadId(), socket.cellLongTag(), nozzle.nozzleTag()}});
    if (head().pickFromSocket(&socket, n) != 0)
        EX_THROW(Exx::EX_SENSOR,
                 tr("Pick failed at cell: %1, with nozzle: %2.").arg(device.ioName(), nozzle.nozzleName()),
                 {{QStringLiteral("nozzle"), nozzle.nozzleName()},
                  {QStringLiteral("io"), socket.cellLongName()},
                  {QStringLiteral("cell"), device.ioName()}});
    _takeFromSocket(device, nozzle, socket);
    MoveRecorder::made();
    qCInfo(lcX) << "payload id" << nozzle.payloadId() << "from socket" << socket.cellLongTag()
                << "with nozzle" << n;
}

void AutoProg::_takeFromSocket(Device &device, Nozzle &nozzle, Socket &socket)
{
    nozzle.setPayload(socket.takePayload());
    if (Parcel *parcel = nozzle.isRegistered() ? nozzle.payload() : nullptr)
        parcel->setOutNozzleId(nozzle.nozzleId());
    device.afterSocketPick(nozzle.nozzleId(), socket.socketIdx());
}

void AutoProg::_outPickFromAux()
{
    bool firstTurn = true;
    for (Io *io : ioAuxList()) {
        if (!io->IsUsedCached())
            continue;
        const QList<Cell *> cells = io->ioCells();
        const double angle = io->pickAngle();
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            if (!takesPart(nozzle))
                continue;
            for (Cell *cell : cells) {
                if (!cell->isUsedCached() || cell->isEmpty() || !holdsBurnt(cell) || !nozzle->isEmpty() ||
                    canWeOutPickAnyIc() <= 0)
                    continue;
                if (std::exchange(firstTurn, false))
                    turnAllTo(angle);
                turnTo(nozzle, angle);
                const int n = nozzle->nozzleId();
                const int c = cell->cellIdx();
                head().nozzleTo(cell->ordXY(), n, 1.0);
                nozzle->uWait();
                int missed = 0;
                MoveRecorder::underWay({{cell->payloadId(), cell->cellLongTag(), nozzle->nozzleTag()}});
                {
                    EnterLeaveGuard guard([&] { io->beginCellPick(n, c); }, [&] { io->endCellPick(n, c); });
                    missed = head().pickFromCell(cell, n);
                }
                if (missed == 0) {
                    if (Parcel *parcel = cell->payload())
                        parcel->setInNozzleId(n);
                    qCInfo(lcX) << cell->payloadId() << "from aux cell" << cell->cellLongTag()
                                << "with nozzle" << n;
                    nozzle->setPayload(cell->takePayload());
                    io->afterCellPick(n, c);
                    MoveRecorder::made();
                    continue;
                }
                // A tube feeder's mouth may simply be empty: it is told and the next
                // mouth tried.
                if (auto *tube = qobject_cast<TubeIn *>(io)) {
                    tube->missedPick(c);
                    continue;
                }
                EX_THROW(
                    Exx::EX_SENSOR,
                    tr("Pick failed at cell: %1, with nozzle: %2.").arg(io->ioName(), nozzle->nozzleName()),
                    {{QStringLiteral("nozzle"), nozzle->nozzleName()},
                     {QStringLiteral("io"), cell->cellLongName()},
                     {QStringLiteral("cell"), io->ioTag()}});
            }
        }
    }
}
