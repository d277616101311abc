/*
 * Turns the operator's actions on the head into background work. Each Ui method passes a lambda to
 * motionUi, directly or through probeRunUi, and the lambda runs under motionMutex, so these
 * actions take turns and a composite move is not interleaved with another one from here. The
 * lambdas hold raw pointers and read positions only when their turn comes, so a socket or cell
 * must outlive the wait, and a position taught meanwhile is the one used. Where m_mutex is locked
 * here it comes second, inside motionMutex; taking them the other way round could deadlock.
 */
#include "Head.h"
#include "HeadInternal.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "core/Int32.h"
#include "core/ObjectRegistry.h"
#include "core/RunUi.h"
#include "core/VisionHub.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Clamp.h"
#include "head/MoveArgs.h"
#include "head/Nozzle.h"
#include "media/Cell.h"

#include <QCoreApplication>

using namespace head;

namespace {
// Joins the values for a log line: 5 and -3 give "5,-3", and an empty list gives an empty text.
QString logJoined(const QList<qint32> &values)
{
    QStringList texts;
    for (const qint32 v : values)
        texts << QString::number(v);
    return texts.join(QLatin1Char(','));
}
} // namespace

// The lock is taken after the thread has registered and released before it leaves, so
// the registry shows an action that waits for its turn. An action waiting for its turn
// gives its pool slot back meanwhile: the running one waits for its axes on pool threads,
// and a pool full of waiting actions would leave it none.
template <typename Work> void Head::motionUi(int id, Work work)
{
    runUi(id, [work = std::move(work)]() mutable {
        // Trying first keeps the uncontended case away from the pool's thread count; only an
        // action that really has to wait gives up its slot.
        std::unique_lock lock(motionMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            QThreadPool::globalInstance()->releaseThread();
            lock.lock();
            // Balances releaseThread. Without it the pool would count one active thread too few
            // after each wait and start more work than its limit allows.
            QThreadPool::globalInstance()->reserveThread();
        }
        // The lock covers the whole action and is freed by unwinding if work throws, so a failed
        // action does not block the next one.
        work();
    });
}

void Head::cameraToUi(QPointF xy)
{
    motionUi(CameraToWorker, [this, xy] { xyTo(xy, ratioCali); });
}

void Head::nozzleToUi(QPointF xy, int nozzleId)
{
    motionUi(NozzleToWorker, [this, xy, nozzleId] { xyTo(nozzleXY(xy, nozzleId), ratioCali); });
}

void Head::homeUi()
{
    // The first loop only starts the axes and the second waits for them, so all nozzles turn and
    // rise together and the wait lasts as long as the slowest one. XY starts after every Z has
    // reached the top; moving earlier could drag a lowered nozzle across the machine.
    motionUi(HomeWorker, [this] {
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            nozzle->uZero();
            nozzle->zUp();
        }
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            nozzle->uWait();
            nozzle->zWait();
        }
        xyTo(QPointF(0, 0), ratioCali);
    });
}

void Head::maintenanceUi()
{
    // Only Z is waited for here; the U axes may still be turning when XY starts, which does not
    // change a nozzle's height.
    motionUi(MaintenanceWorker, [this] {
        for (Nozzle *nozzle : std::as_const(nozzleList)) {
            nozzle->uZero();
            nozzle->zUp();
        }
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->zWait();
        // A second, blocking move to 0 for each nozzle, one after the other, before the head
        // travels.
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->zUpW();
        xyTo(config().ptMaintenance(), ratioSafe);
    });
}

// Shared body of the homing actions. The signature is kept as a bare pointer until the action
// runs, so it must be a string literal or live as long; started and finished are emitted from the
// thread that runs the action.
void Head::probeRunUi(int id, const char *signature, qint32 (Adlink::*homing)(), void (Head::*started)(),
                      void (Head::*finished)())
{
    // Set before queuing, so the probe activity is already shown while the homing still waits for
    // motionMutex.
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_PROBE);
    motionUi(id, [this, signature, homing, started, finished] {
        emit(this->*started)();
        {
            // This block ends m_mutex and the trace before finished is emitted, so a slot called
            // directly does not run inside them.
            std::lock_guard lock(m_mutex);
            EntryRaiiObject_dyn trace(QString::fromUtf8(signature));
            (adlink().*homing)();
        }
        // A failed homing leaves before this: the machine stays in the probe activity
        // until a homing succeeds or the operator resets it, and the failure is in
        // the error sink.
        emit(this->*finished)();
        objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    });
}

void Head::probeHomeUi()
{
    ENTRY_TRACE();
    probeRunUi(ProbeHomeWorker, "int Head::probeHome()", &Adlink::probeAll, &Head::probeStarted,
               &Head::probeFinished);
}

void Head::safeProbeHomeUi()
{
    ENTRY_TRACE();
    probeRunUi(SafeProbeWorker, "int Head::safeProbeHome()", &Adlink::safeProbeAll, &Head::probeStarted,
               &Head::probeFinished);
}

// Uses the same worker id as safeProbeHomeUi and safeProbeXYUi; the traced signature and the
// signal pair tell the three apart.
void Head::safeProbeUZUi()
{
    ENTRY_TRACE();
    probeRunUi(SafeProbeWorker, "int Head::probeUZ()", &Adlink::probeUZ, &Head::probeUZStarted,
               &Head::probeUZFinished);
}

void Head::safeProbeXYUi()
{
    ENTRY_TRACE();
    probeRunUi(SafeProbeWorker, "int Head::probeXY()", &Adlink::probeXY, &Head::probeXYStarted,
               &Head::probeXYFinished);
}

// Reads twelve detected positions and converts them in the driver's order: entries 0 to 7 with the
// Z scale, then 8 to 11 as x, y, x, y. The result keeps the same twelve places.
QList<double> Head::detectPoses()
{
    std::lock_guard lock(m_mutex);
    ENTRY_TRACE();
    const QList<qint32> p = adlink().safeDetectPos();
    // The fixed indexes below rely on this check; a list of another length is refused with its
    // size in the message.
    if (p.size() != 12)
        EX_THROW(Exx::EX_GENERIC,
                 QCoreApplication::translate("Head", "detected positions: %1;").arg(p.size()));
    QList<double> mm;
    for (int i = 0; i < 8; ++i)
        mm << config().zPulseToMm(p.at(i));
    mm << config().xPulseToMm(p.at(8)) << config().yPulseToMm(p.at(9)) << config().xPulseToMm(p.at(10))
       << config().yPulseToMm(p.at(11));
    return mm;
}

// The positions only go to the log; nothing is stored or moved by the result.
void Head::detectPosesUi()
{
    motionUi(DetectPosesWorker, [this] { qCInfo(lcX) << "range:" << detectPoses(); });
}

void Head::pickFromSocketUi(Socket *socket, int nozzleId)
{
    // The clamp is opened before the head travels, so the socket is accessible by the time the
    // nozzle arrives above it.
    motionUi(PickFromSocketWorker, [this, socket, nozzleId] {
        openClampFor(socket);
        xyTo(nozzleXY(socket->ordXY(), nozzleId), ratioCali);
        pickFromSocket(socket, nozzleId);
    });
}

void Head::placeToSocketUi(Socket *socket, int nozzleId)
{
    motionUi(PlaceToSocketWorker, [this, socket, nozzleId] {
        openClampFor(socket);
        xyTo(nozzleXY(socket->ordXY(), nozzleId), ratioCali);
        placeToSocket(socket, nozzleId);
    });
}

void Head::pickFromCellUi(Cell *cell, int nozzleId)
{
    // Cells need no clamp step, so this goes straight to the XY move, at ratioPlain where the
    // socket actions use ratioCali.
    motionUi(PickFromCellWorker, [this, cell, nozzleId] {
        xyTo(nozzleXY(cell->ordXY(), nozzleId), ratioPlain);
        pickFromCell(cell, nozzleId);
    });
}

void Head::placeToCellUi(Cell *cell, int nozzleId)
{
    motionUi(PlaceToCellWorker, [this, cell, nozzleId] {
        xyTo(nozzleXY(cell->ordXY(), nozzleId), ratioPlain);
        placeToCell(cell, nozzleId);
    });
}

void Head::saveHeightCellUi(Cell *cell, int nozzleId)
{
    qCDebug(lcX).noquote() << QStringLiteral("saving-height on cell: %1, with nozzle: %2")
                                  .arg(cell->cellLongTag())
                                  .arg(nozzleId);
    // The Z position is read when the action gets its turn, not at the call, so it reflects the
    // actions queued ahead of it. It is handed on as the driver gave it, without conversion to
    // millimetres.
    motionUi(SaveHeightCellWorker, [this, cell, nozzleId] {
        const QList<qint32> poses = adlink().axesPos({zAxisOf(nozzleId)});
        qCDebug(lcX).noquote() << QStringLiteral("saving-height on cell: %1, with nozzle: %2, poses: [%3]")
                                      .arg(cell->cellLongTag())
                                      .arg(nozzleId)
                                      .arg(logJoined(poses));
        _updateCellHeightRaw(cell, poses.value(0));
    });
}

void Head::autoHeightCellUi(Cell *cell, int nozzleId)
{
    motionUi(AutoHeightCellWorker, [this, cell, nozzleId] { autoHeightCell(cell, nozzleId); });
}

void Head::saveHeightSocketUi(Socket *socket, int nozzleId)
{
    motionUi(SaveHeightSocketWorker, [this, socket, nozzleId] {
        // poses.value(0) gives 0 for an empty list, where at(0) would be out of bounds.
        const QList<qint32> poses = adlink().axesPos({zAxisOf(nozzleId)});
        _updateSocketHeightRaw(socket, poses.value(0));
    });
}

void Head::autoHeightSocketUi(Socket *socket, int nozzleId)
{
    motionUi(AutoHeightSocketWorker, [this, socket, nozzleId] { autoHeightSocket(socket, nozzleId); });
}

void Head::yRelToUi(double dy)
{
    motionUi(YRelToWorker, [this, dy] { yRelTo(dy); });
}

void Head::xRelToUi(double dx)
{
    motionUi(XRelToWorker, [this, dx] { xRelTo(dx); });
}

// Moves one axis to an absolute position and leaves the other alone. The speed is scaled twice: a
// limit of 1000 at a level ratio of 0.5 gives 500, and ratioCali is then applied to that. A target
// that is not finite throws before the driver is called.
void Head::axisToW(bool isX, double mm)
{
    std::lock_guard lock(m_mutex);
    MoveArgs::checkTarget(mm);
    const auto [x, y] = spXY();
    const SpeedPattern sp = MoveArgs::scaled(isX ? x : y, ratioCali);
    if (isX)
        adlink().xToW(truncateToInt32(mm * config().ppmX()), sp.acc(), sp.vel(), sp.dec());
    else
        adlink().yToW(truncateToInt32(mm * config().ppmY()), sp.acc(), sp.vel(), sp.dec());
}

void Head::xToUi(double x)
{
    motionUi(XToWorker, [this, x] { axisToW(true, x); });
}

void Head::yToUi(double y)
{
    motionUi(YToWorker, [this, y] { axisToW(false, y); });
}

void Head::toRightUi()
{
    // Goes to the left point first, because the pass to the right has to start there; toLeftUi is
    // the mirror image.
    motionUi(ToRightWorker, [this] {
        xyTo(config().ptLeft(), ratioPlain);
        cameraToRight(config().ptRight(), ratioPlain);
    });
}

void Head::toLeftUi()
{
    motionUi(ToLeftWorker, [this] {
        xyTo(config().ptRight(), ratioPlain);
        cameraToLeft(config().ptLeft(), ratioPlain);
    });
}

void Head::saveOrdRefWithCvUi()
{
    motionUi(SaveOrdRefWithCvWorker, [this] { saveOrdRefWithCv(); });
}

void Head::saveNozzle0OffOnRingWithCvUi(int nozzleId)
{
    Q_UNUSED(nozzleId);
    motionUi(SaveNozzle0OffOnRingWithCvWorker, [this] { saveNozzle0OffOnRingWithCv(); });
}

void Head::icToLowerCameraFromSocketUi(Socket *socket, int nozzleId)
{
    // The clamp is switched on only once the nozzle is above the socket, and only if the socket
    // has one that is off. After the pick the head goes to the nozzle's own ordX, so the chosen
    // nozzle, not the camera, ends up at the lower camera: nozzle 2 with an ordX of 460 goes to X
    // 460 at the maintenance point's Y.
    motionUi(IcToLowerCameraFromSocketWorker, [this, socket, nozzleId] {
        xyTo(nozzleXY(socket->ordXY(), nozzleId), ratioSafe);
        if (Clamp *clamp = clampOf(socket); clamp && clamp->isOff())
            clamp->switchOnW();
        pickFromSocket(socket, nozzleId);
        xyTo(QPointF(nozzleAt(nozzleId).ordX(), config().ptMaintenance().y()), ratioSafe);
        // Chosen after the blocking steps above, so a failed pick or move leaves the previous name
        // in place.
        objectRegistry.imageVision->setSnrName(Snrr::SNR_FOOTPRINT);
    });
}

void Head::icToLowerCameraUi(int nozzleId)
{
    // The last leg of icToLowerCameraFromSocketUi alone, for a nozzle that needs no pick first.
    motionUi(IcToLowerCameraWorker, [this, nozzleId] {
        xyTo(QPointF(nozzleAt(nozzleId).ordX(), config().ptMaintenance().y()), ratioSafe);
        objectRegistry.imageVision->setSnrName(Snrr::SNR_FOOTPRINT);
    });
}
