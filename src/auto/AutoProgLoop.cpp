// The main loop and its end conditions.
#include "AutoProg.h"

#include "MediumExchange.h"
#include "MoveRecorder.h"
#include "RunProgress.h"
#include "RunRecords.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Tray.h"
#include "vision/XImage.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <algorithm>

namespace {

// A clearing that moved nothing this long while a part waits for its held pocket stops
// and asks the operator, rather than running into the stall limit.
constexpr qint64 waitingForCheckMs = 2000;

} // namespace

void AutoProg::_swing()
{
    auto *vision = dynamic_cast<XImage *>(objectRegistry.imageVision);
    if (!vision)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no vision hub"));
    Option &option = *objectRegistry.option;
    ActiveObject &active = *objectRegistry.activeObject;
    RunProgress progress(m_mode == Clearing ? tr("clearing pass") : tr("production pass"));
    // How long a clearing has moved nothing while a part waits for the operator's word
    // on its held pocket: such a part may keep its nozzle from what is left in a socket.
    QElapsedTimer stuckWaiting;
    do {
        progress.beginPass();
        const auto movesBefore = MoveRecorder::recorded();
        autoCv = option.autoCvForInpick();
        const Snrr::SNR scene = autoCv ? Snrr::SNR_ONTHEFLYR : Snrr::SNR_NONE;
        if (vision->snrName() != scene)
            vision->setSnrName(scene);

        _cacheUseFlags();
        vision->throwPendingError();
        MediumExchange::pass(MediumExchange::Run::Production, [this](Io *io) { realEx(io); });
        _anyThrow();
        _runReadyDevices();
        _outFromAux();
        _outFromDevice();
        if (active.isStopping())
            return;
        qCDebug(lcX) << "current device queue" << _deviceQueueNames();

        if (m_mode == Clearing) {
            // A part without a record (a conversion's) goes to the reject tray as a
            // recorded one does, uncounted.
            for (Nozzle *nozzle : std::as_const(nozzleList))
                if (nozzle->isLoaded())
                    discard(nozzle);
            QList<const Nozzle *> waiting;
            for (const Nozzle *nozzle : std::as_const(nozzleList))
                if (MoveRecorder::heldFor(nozzle))
                    waiting << nozzle;
            if (waiting.isEmpty() || MoveRecorder::recorded() != movesBefore || progress.somethingWorks())
                stuckWaiting.invalidate();
            else if (!stuckWaiting.isValid())
                stuckWaiting.start();
            else if (stuckWaiting.hasExpired(waitingForCheckMs))
                _throwWaitingForCheck(waiting);
        } else {
            _inFromInput();
            if (option.ioInput() == Io::IOTRAYX || option.ioOutput() == Io::IOTRAYX)
                _inFromOtherTray();
            _inFromAux();
            if (std::any_of(nozzleList.cbegin(), nozzleList.cend(),
                            [](const Nozzle *n) { return n->isRegistered(); }))
                __sortDevices();
        }
        progress.endPass([this] { return _stallReason(); });
    } while (!active.isStopping());
}

QString AutoProg::_stallReason() const
{
    QStringList held = RunProgress::partsHeld();
    held << RunProgress::unitsWithoutJob();
    if (held.isEmpty()) {
        QStringList empty;
        for (Io *io : ioCurrentInputList())
            if (io->partsToPick() <= 0)
                empty << io->ioName();
        if (!empty.isEmpty())
            held << tr("nothing is left to pick in %1").arg(empty.join(QStringLiteral(", ")));
    }
    if (held.isEmpty())
        held << tr("no part is in the machine");
    return held.join(QStringLiteral("; "));
}

QList<Cell *> AutoProg::_heldOutputPockets()
{
    QList<Cell *> cells;
    for (Io *io : ioOutputList())
        cells << io->heldCells();
    return cells;
}

void AutoProg::_throwHeldOutput(const QList<Cell *> &held, bool onNozzles)
{
    QStringList names;
    QStringList tags;
    for (const Cell *cell : held) {
        names << cell->cellLongName();
        tags << cell->cellLongTag();
    }
    // A pocket a part's place was cut short into is told with that part: it may lie there,
    // and is counted there with "Part in" rather than taken out. A pocket held for another
    // cause (a post marked it so) is told only as held: the advice says what frees it.
    const QString text =
        onNozzles ? tr("The output has no room left for the passed parts on the nozzles while pocket %1 is "
                       "held. %2 Then start again.")
                  : tr("The output has no room left for the parts in the units while pocket %1 is "
                       "held. %2 Then run the clearing again.");
    EX_THROW(Exx::EX_AUTO_NO_OUTPUT_ACC,
             text.arg(names.join(QStringLiteral(", ")), MediumExchange::heldAdvice(held)),
             {{QStringLiteral("heldPockets"), QJsonArray::fromStringList(tags)}});
}

void AutoProg::_throwWaitingForCheck(const QList<const Nozzle *> &waiting)
{
    QStringList said;
    QStringList tags;
    for (const Nozzle *nozzle : waiting) {
        const Cell *pocket = MoveRecorder::heldFor(nozzle);
        if (!pocket)
            continue;
        tags << pocket->cellLongTag();
        said << tr("Part %1 on %2 may lie in pocket %3, held since its place there was cut short: it is put "
                   "nowhere else. Check %3: if it is empty, release it (Release %3 on the production page, "
                   "or POST /io/release with its tag, {\"pocket\":\"%4\"}); if the part lies there, count it "
                   "there (Part in %3, or POST /io/release with {\"pocket\":\"%4\",\"holdsPart\":true}). "
                   "Then run the clearing again.")
                    .arg(nozzle->payloadId())
                    .arg(nozzle->nozzleName(), pocket->cellLongName(), pocket->cellLongTag());
    }
    EX_THROW(Exx::EX_AUTO_NO_OUTPUT_ACC, said.join(QLatin1Char(' ')),
             {{QStringLiteral("heldPockets"), QJsonArray::fromStringList(tags)}});
}

void AutoProg::_cacheUseFlags()
{
    // Switching anything on or off during a run takes effect at the next pass, never in
    // the middle of one.
    for (Io *io : ioList())
        if (io->hasRole())
            io->cacheIsUsed();
    for (Device *device : std::as_const(deviceList))
        device->cacheIsUsed();
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->cacheIsUsed();
}

void AutoProg::_anyThrow()
{
    Option &option = *objectRegistry.option;
    RunRecords &records = RunRecords::get();

    for (const Device *device : std::as_const(deviceQueue))
        if (device->deviceStatus() == Device::DEVICE_BAD)
            throw Ex(device->lastError());

    // A clearing run empties the machine whatever the quantities say: it ends with
    // "Clearing Done." once nothing is left, never earlier.
    const bool counted = m_mode != Clearing;
    if (counted && option.autoUseJobQty() && records.isQtyReached(RunRecords::JobScope))
        EX_THROW(Exx::EX_AUTO_JOB_DONE, tr("Job done."));
    if (counted && option.autoUseProjectQty() && records.isQtyReached(RunRecords::ProjectScope))
        EX_THROW(Exx::EX_AUTO_PROJECT_DONE, tr("Project done."));
    if (counted && option.autoUseSessionQty() && records.isQtyReached(RunRecords::SessionScope))
        EX_THROW(Exx::EX_AUTO_SESSION_DONE, tr("Session done."));

    if (std::none_of(nozzleList.cbegin(), nozzleList.cend(),
                     [](const Nozzle *n) { return n->isUsedCached(); }))
        EX_THROW(Exx::EX_AUTO_NO_NOZZLE, tr("No used nozzle."));

    int inSockets = 0;
    // Parts without a record (a conversion's) only a clearing meets: production is not
    // started while one is in the machine.
    int unrecordedInSockets = 0;
    int unavailable = 0;
    for (Device *device : std::as_const(deviceQueue)) {
        const QList<Socket *> sockets = device->ioCells();
        inSockets += int(std::count_if(sockets.cbegin(), sockets.cend(),
                                       [](const Socket *s) { return s->isRegistered(); }));
        unrecordedInSockets += int(std::count_if(sockets.cbegin(), sockets.cend(),
                                                 [](const Socket *s) { return s->payloadId() == 0; }));
        const bool anySocketUsed =
            std::any_of(sockets.cbegin(), sockets.cend(), [](const Socket *s) { return s->isUsedCached(); });
        if (!device->isUsedCached() || !anySocketUsed)
            ++unavailable;
    }
    // A part still in a socket keeps the run going until it is out, whatever is off.
    if (inSockets == 0 && unrecordedInSockets == 0 && unavailable == deviceQueue.size())
        EX_THROW(Exx::EX_GENERIC, tr("No available device."));

    // Done once no part is left, with a record or without one. A part that waits for the
    // operator to say whether it lies in the held pocket its place was cut short into
    // stops the clearing once nothing else is left to do.
    if (m_mode == Clearing && inSockets == 0 && unrecordedInSockets == 0) {
        QList<const Nozzle *> waiting;
        bool others = false;
        for (const Nozzle *nozzle : std::as_const(nozzleList)) {
            if (MoveRecorder::heldFor(nozzle))
                waiting << nozzle;
            else
                others = others || nozzle->isLoaded();
        }
        if (!others && waiting.isEmpty())
            EX_THROW(Exx::EX_AUTO_CLEARING_DONE, QStringLiteral("Clearing Done."));
        if (!others)
            _throwWaitingForCheck(waiting);
    }

    // Of trays M and A taking turns, only the working one takes parts: the other's room is
    // none of the run's until its turn comes, which it never does while parts wait for room.
    const QList<Io *> outputs = ioCurrentOutputList();
    int free = 0;
    for (Io *io : outputs)
        free += io->placeRoom();
    if (free <= 0 && inSockets > 0) {
        // A pocket a cut-short move may have reached is out of use until the operator
        // has looked into it: that, not a full output, is what to tell. Held pockets of
        // any output: no exchange or advance gives their room back.
        if (const QList<Cell *> held = _heldOutputPockets(); !held.isEmpty())
            _throwHeldOutput(held, false);
        if (option.ioInput() == option.ioOutput()) {
            qCCritical(lcX) << "output unoccupied" << free;
            qCCritical(lcX) << "remantOnDevice" << inSockets;
            // Neither a Start nor a Clear gets further on these roles, and a reset would leave
            // the parts in their sockets counted by no one: what frees the machine is said.
            QStringList named;
            for (const Io *io : outputs)
                named << io->ioName();
            const QString names = named.join(QStringLiteral(", "));
            const QString room =
                inSockets == 1
                    ? tr("%1 has no free pocket for the part in a unit.").arg(names)
                    : tr("%1 has no free pocket for the %2 parts in the units.").arg(names).arg(inSockets);
            const QString frees =
                tr("Make a medium with free pockets the output (I/O configuration, or POST "
                   "/io), then run the clearing: it puts the parts there, each counted once "
                   "and its row naming its pocket.");
            EX_THROW(Exx::EX_AUTO_NO_OUTPUT_ACC,
                     tr("There are more active ics than the output will accommodate.") + QLatin1Char(' ') +
                         room + QLatin1Char(' ') + frees);
        }
    }

    for (Device *device : std::as_const(deviceList)) {
        if (option.stopAtFailInRowOnDevice() && device->failInRowCount() >= option.maxFailInRowOnDevice())
            EX_THROW(Exx::EX_AUTO_DEV_ERROR_OTT,
                     tr("Two many failures on device (%1).").arg(device->ioName()));
        for (const Socket *socket : device->ioCells())
            if (option.stopAtFailInRow() && socket->failInRowCount() >= option.maxFailInRow())
                EX_THROW(Exx::EX_AUTO_DEV_ERROR_OTT,
                         tr("Two many failures on socket (%1).").arg(socket->cellLongName()));
    }

    const QList<Io *> inputs = ioInputList();
    if (std::none_of(inputs.cbegin(), inputs.cend(), [](const Io *io) { return io->isUsed(); }))
        EX_THROW(Exx::EX_GENERIC, tr("No available input."));

    for (const QList<Io *> &media : {inputs, ioOutputList(), ioNgList(), ioAuxList()}) {
        for (Io *io : media) {
            const auto *tray = dynamic_cast<const Tray *>(io);
            if (tray && !tray->isCurrent())
                continue;
            if (const std::optional<Ex> error = io->ioError())
                throw Ex(*error);
        }
    }
}
