// Input picking and the phase-hook broadcasts.
#include "AutoProg.h"
#include "MediumReady.h"
#include "MoveRecorder.h"
#include "RunRecords.h"

#include "core/EnterLeaveGuard.h"
#include "core/Ex.h"
#include "core/HaltSleep.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"
#include "media/ReelIn.h"
#include "media/TubeIn.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <algorithm>
#include <optional>

namespace {

QString tagsOf(const QList<Io *> &media)
{
    QStringList tags;
    for (const Io *io : media)
        tags << io->ioTag();
    return tags.join(QLatin1Char(','));
}

// Adds up what the media still have to give; an empty list gives 0. The aux and other-tray picks
// read 0 as "inputs used up", and canWeInPickAnyIc takes the sum as its count of parts to come.
int remnantOf(const QList<Io *> &media)
{
    int sum = 0;
    for (Io *io : media)
        sum += io->partsToPick();
    return sum;
}

// Throws instead of handing out a null head, so callers can use the reference without a check of
// their own.
Head &head()
{
    if (!objectRegistry.head)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("no head"));
    return *objectRegistry.head;
}

// The nozzle has the part (its sensor said so) but no record could be made for it. It
// is not forgotten: the nozzle is marked as one to be checked, which the start names
// and only a clearing that ends done or a reset frees; its pocket is empty now. The run
// ends on it with the database's words.
[[noreturn]] void pickedWithoutRecord(Io &medium, Cell &cell, Nozzle &nozzle, const Ex &failure)
{
    nozzle.setPayloadId(Holder::Unavailable);
    cell.takePayload();
    XRAY_CATCH(medium.afterCellPick(nozzle.nozzleId(), cell.cellIdx()));
    // The database's own text is preferred for the operator; when it is missing or blank the
    // message falls back to the failure's brief, which is attached as the cause in either case.
    const QString words = failure.attachedObject().value(QStringLiteral("errorText")).toString().trimmed();
    QJsonObject attached = failure.attachedObject();
    attached.insert(QStringLiteral("cause"), failure.brief());
    attached.insert(QStringLiteral("nozzle"), nozzle.nozzleTag());
    attached.insert(QStringLiteral("cell"), cell.cellLongTag());
    // This code is not EX_SENSOR, so _inFlow does not hold it back: it leaves at once and the
    // placing of this pass is skipped.
    EX_THROW(Exx::EX_SQLITE_PARCEL,
             QCoreApplication::translate("AutoProg",
                                         "The part picked onto %1 from %2 could not be recorded: %3. "
                                         "%1 holds it: check it, then run a clearing.")
                 .arg(nozzle.nozzleName(), cell.cellLongName(), words.isEmpty() ? failure.brief() : words),
             attached);
}

} // namespace

// Calls one hook on the media that have a role, then one on every device, used or not. Nothing is
// caught here, so a hook that throws leaves the ones after it uncalled.
void AutoProg::_broadcast(void (Io::*mediumHook)(), void (Device::*unitHook)())
{
    for (Io *io : ioList())
        if (io->hasRole())
            (io->*mediumHook)();
    for (Device *device : std::as_const(deviceList))
        (device->*unitHook)();
}

// This and the wrappers below only choose the pair of hooks. Begin and end are separate calls with
// no guard between them, so the caller has to keep them paired.
void AutoProg::_beginInPick()
{
    _broadcast(&Io::beginInPick, &Device::beginInPick);
}

void AutoProg::_endInPick()
{
    _broadcast(&Io::endInPick, &Device::endInPick);
}

void AutoProg::_beginInPlace()
{
    _broadcast(&Io::beginInPlace, &Device::beginInPlace);
}

void AutoProg::_endInPlace()
{
    _broadcast(&Io::endInPlace, &Device::endInPlace);
}

void AutoProg::_beginOutPick()
{
    _broadcast(&Io::beginOutPick, &Device::beginOutPick);
}

void AutoProg::_endOutPick()
{
    _broadcast(&Io::endOutPick, &Device::endOutPick);
}

void AutoProg::_beginOutPlace()
{
    _broadcast(&Io::beginOutPlace, &Device::beginOutPlace);
}

void AutoProg::_endOutPlace()
{
    _broadcast(&Io::endOutPlace, &Device::endOutPlace);
}

// One input pass: the given pick step loads the nozzles, then _inPlaceToDevice empties them into
// the sockets. The three callers differ only in the pick step they hand in.
void AutoProg::_inFlow(void (AutoProg::*pick)())
{
    _beginInPick();
    std::optional<Ex> sensor;
    try {
        (this->*pick)();
    } catch (const Ex &ex) {
        // Only a failed pick is held back. Any other error leaves here directly, with neither the
        // end hooks nor the placing done.
        if (ex.error() != Exx::EX_SENSOR)
            throw;
        // Kept so that parts already picked still reach their sockets: if nozzles 0 and 1 hold
        // parts and nozzle 2 misses, the first two are placed before the run hears of the miss.
        sensor = ex;
    }
    _endInPick();
    _beginInPlace();
    _inPlaceToDevice();
    _endInPlace();
    // Raised only after the placing has ended. If the placing throws, its error goes out instead
    // and this one is not reported from here.
    if (sensor)
        sensor->raise();
}

void AutoProg::_inFromInput()
{
    ENTRY_TRACE();
    _inFlow(&AutoProg::_inPickFromInput);
}

void AutoProg::_inFromOtherTray()
{
    ENTRY_TRACE();
    _inFlow(&AutoProg::_inPickFromOtherTray);
}

void AutoProg::_inFromAux()
{
    ENTRY_TRACE();
    _inFlow(&AutoProg::_inPickFromAux);
}

void AutoProg::_inPickFromInput()
{
    ENTRY_TRACE();
    const QList<Io *> media = notExchanging(ioCurrentInputList());
    if (!media.isEmpty()) {
        _inPickFromAny(media);
        return;
    }
    // Nothing is thrown for want of input: _inFlow still goes on to the placing, so parts already
    // on the nozzles are not held up by an empty medium.
    qCInfo(lcX) << "wait, io is empty.";
    // The next pass sees a halt at its start.
    sleepUnlessHalted(1000);
}

void AutoProg::_inPickFromAux()
{
    ENTRY_TRACE();
    // The aux medium serves as input only once the inputs are used up.
    if (remnantOf(ioCurrentInputList()) > 0)
        return;
    // The sum above covers the unfiltered input list, so an input left out by notExchanging still
    // blocks the aux medium as long as it has parts to pick.
    const QList<Io *> media = notExchanging(ioAuxList());
    if (!media.isEmpty())
        _inPickFromAny(media);
}

// Gives tray A while tray M is current, and tray M in every other case. The result may be null,
// also when only tray M is missing, so callers must check it. The flag is read as a Qt property,
// which works on a plain Io pointer; an unknown property would read as false.
Io *AutoProg::_otherTray()
{
    const Io *m = objectRegistry.trayM;
    return m && m->property("isCurrent").toBool() ? objectRegistry.trayA : objectRegistry.trayM;
}

void AutoProg::_inPickFromOtherTray()
{
    ENTRY_TRACE();
    Io *other = _otherTray();
    if (!other || other->isExchanging())
        return;
    // As with the aux medium, the other tray is touched only when the current inputs have nothing
    // left to give.
    if (remnantOf(ioCurrentInputList()) <= 0)
        _inPickFromAny({other});
}

void AutoProg::_inPickFromAny(const QList<Io *> &media)
{
    ENTRY_TRACE();
    if (media.isEmpty()) {
        qCWarning(lcX) << "no inputs for inpick";
        return;
    }
    // All media are asked before the first move, so an error on the last one stops the call before
    // any nozzle has picked from the others.
    for (Io *io : media)
        if (const std::optional<Ex> error = io->ioError())
            error->raise();
    // Four rounds whatever the number of nozzles: a unit served early may have a socket
    // freed for it again by the time the later units are done.
    for (int round = 0; round < 4; ++round) {
        // A copy, taken anew each round: a change to deviceQueue during the picks cannot upset the
        // loop, and the next round sees the new order.
        const QList<Device *> queue = deviceQueue;
        for (Device *device : queue) {
            qCDebug(lcX).noquote()
                << QStringLiteral("device info for %1 (%2), used %3, used-cached %4, color %5, action %6, "
                                  "fail-in-row %7 \r\n")
                       .arg(device->ioTag())
                       .arg(device->ioCells().size())
                       .arg(device->isUsed())
                       .arg(device->isUsedCached())
                       .arg(device->deviceColor().name(QColor::HexArgb))
                       .arg(device->deviceAction())
                       .arg(device->failInRowCount());
            // A running unit is passed over, but a later round looks at it again and serves it if
            // it has finished by then.
            if (device->isUsedCached() && device->deviceStatus() != Device::DEVICE_RUNNING)
                _inPickForDevice(device, media);
        }
    }
}

// Returns one letter for each reason a socket cannot take a part: E it is not empty, U it is not
// in use, B a nozzle carries a new part for it. An empty string means free. An occupied socket out
// of use gives "EU"; the letters also go to the debug log.
QString AutoProg::_notFreeReasons(const Socket *socket)
{
    QString reasons;
    if (!socket->isEmpty())
        reasons += QLatin1Char('E');
    if (!socket->isUsedCached())
        reasons += QLatin1Char('U');
    // A picked part books its socket through the destination in its record, well before it is
    // placed. Without this test two nozzles filled in the same pass could be sent to one socket.
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->isRegistered() && nozzle->isNew() && nozzle->payload()->ptDestSocket() == socket)
            reasons += QLatin1Char('B');
    return reasons;
}

Socket *AutoProg::_socketFor(const Nozzle *nozzle, const QList<Socket *> &sockets)
{
    // With one socket per nozzle each nozzle keeps to its own socket, so the parts of a
    // unit always sit in the same order as on the head.
    if (sockets.size() == nozzleList.size()) {
        // With four nozzles and four sockets, nozzle 2 gets socket 2 of the list or none at all,
        // even when another socket is free.
        Socket *own = sockets.at(nozzle->nozzleId() % int(sockets.size()));
        return _notFreeReasons(own).isEmpty() ? own : nullptr;
    }
    // With any other number of sockets the first free one in list order is taken. Null means none
    // is free, and the caller then leaves the nozzle empty.
    for (Socket *socket : sockets)
        if (_notFreeReasons(socket).isEmpty())
            return socket;
    return nullptr;
}

// Only starts the turns; whoever needs the angle must call uWait on the nozzle. qFuzzyCompare is
// relative, so against 0 only an exact 0 counts as equal and any tiny rest is turned out.
void AutoProg::_turnAllTo(double angle)
{
    for (Nozzle *nozzle : std::as_const(nozzleList))
        if (!qFuzzyCompare(nozzle->uTgt(), angle))
            nozzle->uTo(angle);
}

// Tries to give each empty nozzle one part for this unit. The socket is settled before the pick,
// because the new record needs its destination and the next nozzle must see the booking.
void AutoProg::_inPickForDevice(const Device *device, const QList<Io *> &media)
{
    // The unit's working sockets follow the project, read on every look.
    auto *unit = const_cast<Device *>(device);
    if (media.isEmpty()) {
        qCWarning(lcX).noquote() << QStringLiteral("no inputs for ") + unit->ioTag();
        return;
    }
    qCDebug(lcX).noquote()
        << QStringLiteral("inpick from %1 for inputs [%2].").arg(unit->ioTag(), tagsOf(media));
    bool firstTurn = true;
    for (Nozzle *nozzle : std::as_const(nozzleList)) {
        if (!nozzle->isUsedCached() || !nozzle->isEmpty())
            continue;
        // A medium with nothing left to give (one reel of two used up) takes no nozzle.
        QList<Io *> usable;
        // Built anew for each nozzle, since the picks of the earlier nozzles may have used a
        // medium up.
        for (Io *io : media)
            if (io->IsUsedCached() && io->partsToPick() > 0)
                usable << io;
        if (usable.isEmpty())
            return;
        const int nozzleId = nozzle->nozzleId();
        // Spreads the nozzles over the media: with two usable ones, nozzles 0 and 2 draw from the
        // first and 1 and 3 from the second. When one runs out, all draw from the other.
        Io *medium = usable.at(nozzleId % int(usable.size()));
        qCDebug(lcX).noquote() << QStringLiteral("inpick from %1 to %2").arg(medium->ioTag(), unit->ioTag());

        const QList<Cell *> cells = medium->ioCells();
        const QList<Socket *> sockets = unit->ioCells();
        for (const Nozzle *n : std::as_const(nozzleList)) {
            if (n->isRegistered() && n->isNew())
                qCDebug(lcX) << "nozzle" << n->nozzleTag() << n->payload()->ptDestSocket()->cellLongTag();
            else
                qCDebug(lcX) << "nozzle" << n->nozzleTag() << "empty";
        }

        Socket *socket = _socketFor(nozzle, sockets);
        if (!socket) {
            QStringList states;
            for (const Socket *s : sockets)
                states << QStringLiteral("%1:[%2]").arg(s->cellShortTag(), _notFreeReasons(s));
            qCDebug(lcX).noquote()
                << QStringLiteral("socket == 0 from device %1 (%5) , nozzle %2 (parcel %3), for inputs[%4].")
                       .arg(unit->ioTag(), nozzle->nozzleTag())
                       .arg(nozzle->payloadId())
                       .arg(tagsOf(media), states.join(QLatin1Char(',')));
            continue;
        }
        qCDebug(lcX) << "inpick for" << socket->cellLongTag() << "from" << medium->ioTag() << "nozzle"
                     << nozzle->nozzleTag();

        for (Cell *cell : cells) {
            // This is how the loop ends after a good pick: the nozzle is full by the next cell, so
            // it never takes a second part.
            if (!nozzle->isEmpty()) {
                qCDebug(lcX).noquote()
                    << QStringLiteral("nozzle(%1)->isEmpty(%2)").arg(nozzleId).arg(nozzle->isEmpty());
                break;
            }
            // A registered cell already holds a part with a record, and a pick here would give
            // that part a second one; only unrecorded parts are taken as input.
            if (!cell->isUsedCached() || cell->isRegistered()) {
                qCDebug(lcX).noquote()
                    << QStringLiteral("!cell(%1)->isUsedCached(%3) || !cell(%1)->isUnregistered(%4) || "
                                      "!nozzle(%2)->isEmpty(%5)")
                           .arg(cell->cellLongTag())
                           .arg(nozzleId)
                           .arg(cell->isUsedCached())
                           .arg(cell->isUnregistered())
                           .arg(nozzle->isEmpty());
                continue;
            }
            // A reel feeder shows its next part once its step is over; then, like every
            // medium, it says whether a part stands there that it holds.
            if (auto *reel = qobject_cast<ReelIn *>(medium))
                reel->ioWait();
            if (!medium->givesAt(cell)) {
                qCDebug(lcX).noquote() << QStringLiteral("no part to pick at %1 (%2)")
                                              .arg(cell->cellLongTag())
                                              .arg(cell->payloadId());
                continue;
            }
            qCDebug(lcX).noquote() << QStringLiteral(
                                          "isUsedCached: %1, isUnEmpty: %2, isUnregistered: %3, nozzle (%6) "
                                          "isEmpty: %4 for %5")
                                          .arg(cell->isUsedCached())
                                          .arg(cell->isUnEmpty())
                                          .arg(cell->isUnregistered())
                                          .arg(nozzle->isEmpty())
                                          .arg(cell->cellLongTag())
                                          .arg(nozzleId);
            // Asked again before every pick, because each part taken onto a nozzle lowers the
            // limit by itself. The break ends only this nozzle's search; the next nozzle asks for
            // itself.
            if (canWeInPickAnyIc() <= 0) {
                qCDebug(lcX) << "canWeInPickAnyIc() <= 0";
                break;
            }
            qCInfo(lcX) << "inpick for" << socket->cellLongTag() << "from" << cell->cellLongTag() << "nozzle"
                        << nozzle->nozzleTag();

            // Every nozzle starts turning at the first pick of the call, so the later
            // nozzles are at the angle by the time their turn comes.
            const double angle = medium->pickAngle();
            if (firstTurn) {
                firstTurn = false;
                _turnAllTo(angle);
            }
            // Needed when this nozzle draws from a medium with another pick angle than the one
            // that set the first turn.
            if (!qFuzzyCompare(nozzle->uTgt(), angle))
                nozzle->uTo(angle);
            // The head travels while the nozzle may still be turning; the wait comes after the
            // travel and before the pick, so the part is never taken at a wrong angle.
            head().nozzleTo(cell->ordXY(), nozzleId, 1.0);
            nozzle->uWait();

            const int cellIdx = cell->cellIdx();
            int r = 0;
            MoveRecorder::underWay({{cell->payloadId(), cell->cellLongTag(), nozzle->nozzleTag()}});
            {
                // The inner scope closes the hooks before the result is judged, so endCellPick
                // comes ahead of afterCellPick or missedPick.
                EnterLeaveGuard hooks([&] { medium->beginCellPick(nozzleId, cellIdx); },
                                      [&] { medium->endCellPick(nozzleId, cellIdx); });
                r = head().pickFromCell(cell, nozzleId);
            }
            if (r == 0) {
                int id = 0;
                try {
                    // The record is made only once the part is on the nozzle, so a missed pick
                    // leaves no parcel behind.
                    id = RunRecords::get().newParcel();
                } catch (const Ex &ex) {
                    pickedWithoutRecord(*medium, *cell, *nozzle, ex);
                }
                cell->setPayload(id);
                qCInfo(lcX) << "payload" << id << "born to" << cell->cellLongTag();
                Parcel *parcel =
                    objectRegistry.parcelLookup ? objectRegistry.parcelLookup->parcel(id) : nullptr;
                if (!parcel)
                    EX_THROW(Exx::EX_GENERIC, QStringLiteral("no record for payload %1").arg(id));
                parcel->setPickAt(QDateTime::currentDateTime());
                parcel->setIdInCell(cellIdx);
                parcel->setIdIn(medium->ioId());
                // Socket and unit together are the booking: _notFreeReasons and _inPlaceToDevice
                // find the target through them. They must be set before the nozzle receives the
                // payload below.
                parcel->setIdDestSocket(socket->socketIdx());
                parcel->setIdDestDevice(unit->deviceIndex());
                parcel->setInNozzleId(nozzleId);
                qCInfo(lcX) << "payload" << id << "from cell" << cell->cellLongTag() << "intent to"
                            << socket->cellLongTag() << "with nozzle" << nozzleId;
                nozzle->setPayload(cell->takePayload());
                medium->afterCellPick(nozzleId, cellIdx);
                MoveRecorder::made();
                continue;
            }
            // A tube shows its next part after a miss; any other medium has a real fault.
            if (auto *tube = qobject_cast<TubeIn *>(medium)) {
                // The nozzle is still empty, so the loop goes on to the tube's next cell; if there
                // is none, a later nozzle or round may try again.
                tube->missedPick(cellIdx);
                continue;
            }
            // EX_SENSOR is the one code _inFlow keeps until the parts already on the nozzles have
            // been placed.
            EX_THROW(Exx::EX_SENSOR,
                     QCoreApplication::translate("AutoProg", "Pick failed at cell: %1, with nozzle: %2.")
                         .arg(medium->ioName(), nozzle->nozzleName()),
                     {{QStringLiteral("nozzle"), nozzle->nozzleName()},
                      {QStringLiteral("io"), cell->cellLongName()},
                      {QStringLiteral("cell"), medium->ioTag()}});
        }
    }
}

// Tells how many more parts may be picked: the smallest of several limits, where 0 or less means
// none. Parts in sockets and on nozzles are taken off each computed limit, as they still need room
// in an output.
int AutoProg::canWeInPickAnyIc() const
{
    const QList<Io *> outputs = ioCurrentOutputList();
    if (outputs.isEmpty())
        EX_THROW(Exx::EX_GENERIC, tr("No output(s)."));
    const QList<Io *> inputs = ioCurrentInputList();
    if (inputs.isEmpty())
        EX_THROW(Exx::EX_GENERIC, tr("No input(s)."));

    const int r = remnantOf(inputs);
    int f = 0;
    for (Io *io : outputs)
        f += io->placeRoom();
    int s = 0;
    for (Device *device : std::as_const(deviceList)) {
        const QMap<QString, Socket *> sockets = device->cellsByName();
        s += int(std::count_if(sockets.cbegin(), sockets.cend(),
                               [](const Socket *socket) { return socket->isRegistered(); }));
    }
    const int n = int(std::count_if(nozzleList.cbegin(), nozzleList.cend(),
                                    [](const Nozzle *nozzle) { return nozzle->isRegistered(); }));

    const Option &option = *objectRegistry.option;
    const int ioInput = option.ioInput();
    const int ioOutput = option.ioOutput();
    QList<int> limits;
    // Input and output are the same medium, so its parts to pick count along with its free room:
    // 10 to pick, 3 free, 4 in sockets and 2 on nozzles leave 7.
    if (ioInput == ioOutput && ioInput != Io::IOTRAYX) {
        limits << r + f - s - n;
    } else if (ioInput == Io::IOTRAYX || ioOutput == Io::IOTRAYX) {
        // The other tray of the shared role takes its turn once this one is done.
        Io *other = _otherTray();
        limits << r + f - s - n + (other ? other->partsToPick() + other->placeRoom() : 0);
    } else if (ioOutput == Io::IOTRAYM || ioOutput == Io::IOTRAYA) {
        // A tray output is swapped when full: it sets no limit of its own.
    } else {
        // With a separate output only its free room counts: 5 free, 3 in sockets and 1 on a nozzle
        // allow one more pick.
        limits << f - s - n;
    }
    // Parts under way count against the quantity: with 6 remaining, 4 in sockets and 2 on nozzles
    // the limit is 0. The project and session quantities work alike, and the strictest one wins.
    if (option.autoUseJobQty())
        limits << RunRecords::get().remaining(RunRecords::JobScope) - n - s;
    if (option.autoUseProjectQty())
        limits << RunRecords::get().remaining(RunRecords::ProjectScope) - n - s;
    if (option.autoUseSessionQty())
        limits << RunRecords::get().remaining(RunRecords::SessionScope) - n - s;
    // Also keeps the list from being empty: with a tray output and no quantity in use it is the
    // sole entry, and min_element on an empty list would give nothing to read.
    limits << 16;
    qCDebug(lcX) << "canWeInPickAnyIc" << limits;
    return *std::min_element(limits.cbegin(), limits.cend());
}
