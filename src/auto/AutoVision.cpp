/*
 * Corrects taught positions in a loop of camera and head: match the target in a frame, turn its
 * pixel offset into millimetres, move the head by that much and look again until the offset is
 * small, then store the position. The start methods wrap their work in a job, which _start runs
 * once the machine has passed a second check. The overloads for a cell and a socket share _centre
 * and expect the camera to be over the target already; the one for a unit drives there first.
 */
#include "AutoVision.h"

#include "core/ObjectRegistry.h"
#include "core/VisionHub.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Teaching.h"
#include "media/Cell.h"
#include "vision/XImage.h"

#include <QElapsedTimer>
#include <QThread>
#include <cmath>

namespace {
// The teaching pages of cells, sockets and units start their measuring runs here.
qint32 startTeaching(QObject *place)
{
    auto *vision = qobject_cast<AutoVision *>(objectRegistry.autoVision);
    if (!vision)
        return -1;
    if (auto *cell = qobject_cast<Cell *>(place))
        return vision->startCell(cell);
    if (auto *socket = qobject_cast<Socket *>(place))
        return vision->startSocket(socket);
    if (auto *device = qobject_cast<Device *>(place))
        return vision->startDevice(device);
    return -1;
}
} // namespace

AutoVision::AutoVision(QObject *parent) : Auto(ActiveObject::ACT_AUTOVISION, parent)
{
    // The stored function finds the mode through the registry on each call, so the pointer is not
    // tied to this instance.
    cvTeachStarter.store(&startTeaching);
}

// The callback holds work by reference and moves it into job, so it has to run before tryStartWith
// returns.
qint32 AutoVision::startJob(std::function<void()> work)
{
    // Measuring is started by hand: an earlier stop or halt request is history.
    return tryStartWith([this, &work] { job = std::move(work); }, true);
}

qint32 AutoVision::startAll()
{
    return startJob([this] {
        VisionHub *hub = objectRegistry.imageVision;
        if (!hub)
            EX_THROW(Exx::EX_VISION, QStringLiteral("no vision hub"));
        hub->setSnrName(Snrr::SNR_SOCKETCELL);
        for (Device *device : std::as_const(deviceList)) {
            if (objectRegistry.activeObject->isHalting())
                EX_THROW(Exx::EX_USER_HALT, tr("User Halting, aborted at (%01)")
                                                .arg(tr("visioning device %01").arg(device->ioName())));
            saveOrdXYWithCv(device);
        }
    });
}

// Only the pointer is captured, so the cell must outlive the run. A null cell is not refused here:
// it raises EX_AUTO_LOGIC once the job runs.
qint32 AutoVision::startCell(Cell *cell)
{
    return startJob([this, cell] { saveOrdXYWithCv(cell); });
}

qint32 AutoVision::startDevice(Device *device)
{
    return startJob([this, device] { saveOrdXYWithCv(device); });
}

qint32 AutoVision::startSocket(Socket *socket)
{
    return startJob([this, socket] { saveOrdXYWithCv(socket); });
}

void AutoVision::_start()
{
    // Asked again: the machine may have changed between the answer and the run.
    if (const QString why = startRefusal(); !why.isEmpty())
        EX_THROW(Exx::EX_GENERIC, why);
    job();
}

namespace {

ActiveObject &active()
{
    return *objectRegistry.activeObject;
}

Head &head()
{
    if (!objectRegistry.head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head to measure with"));
    return *objectRegistry.head;
}

[[noreturn]] void haltAt(const QString &where)
{
    EX_THROW(Exx::EX_USER_HALT, AutoVision::tr("User Halting, aborted at (%01)").arg(where));
}

XImage &hub()
{
    // The cast of a null pointer gives null, so a missing hub and one that is not an XImage end in
    // the same error.
    auto *image = dynamic_cast<XImage *>(objectRegistry.imageVision);
    if (!image)
        EX_THROW(Exx::EX_VISION, QStringLiteral("no vision hub"));
    return *image;
}

void reportError(const Ex &ex)
{
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
    else
        qCCritical(lcX) << ex;
}

} // namespace

// The loop has no limit of passes or time of its own; afterMove ends it early by throwing. A
// target already within settleMm on the first look returns true with no move made and afterMove
// not called.
bool AutoVision::_centre(const QString &name, double settleMm,
                         const std::function<void(QPoint, QPointF)> &note,
                         const std::function<void()> &afterMove)
{
    XImage &vision = hub();
    for (;;) {
        // After the camera's settle time, a frame from after the last move: an older one
        // would measure where the camera was before.
        vision.awaitFreshFrame();
        const Ack ack = vision.calc(-1, -1);
        // A failed match says nothing about where the target is: report it and keep
        // the taught position rather than read it as a zero offset.
        if (ack.ex()) {
            reportError(*ack.ex());
            return false;
        }
        if (!ack.r()) {
            reportError(exMake(Exx::EX_VISION, tr("No match for %1, position kept.").arg(name), {}, __FILE__,
                               __LINE__));
            return false;
        }
        const double ppmm = vision.ppmm();
        // With a scale of 0, an offset of 0 would divide to NaN, which fails both the limit and
        // the settle comparison below and would reach the head as a target.
        if (!std::isfinite(ppmm) || ppmm <= 0)
            EX_THROW(Exx::EX_VISION, tr("Bad pixels per millimetre: %1.").arg(ppmm));
        const QPoint off = ack.xy();
        const QPointF mm(off.x() / ppmm, off.y() / ppmm);
        note(off, mm);
        // The limit holds for each axis and each pass separately, so (3.9, 3.9) is accepted. The
        // offset has been noted by then, so a refused one is logged too.
        if (std::abs(mm.x()) > maxOffsetMm || std::abs(mm.y()) > maxOffsetMm)
            EX_THROW(
                Exx::EX_GENERIC,
                tr("(%1, %2) -> (%3, %4) too far away .").arg(off.x()).arg(off.y()).arg(mm.x()).arg(mm.y()));
        if (std::abs(mm.x()) < settleMm && std::abs(mm.y()) < settleMm)
            return true;
        // Right in the image is toward smaller X; down in the image toward larger Y.
        const QPointF pos = head().xyPos();
        // At 50 pixels per millimetre an offset of (100, -25) is (2, -0.5) mm; from (10, 20) the
        // camera goes to (8, 19.5).
        const QPointF target(pos.x() - mm.x(), pos.y() + mm.y());
        qCInfo(lcX) << "to:" << target;
        head().cameraTo(target, 1.0);
        afterMove();
    }
}

int AutoVision::saveOrdXYWithCv(Cell *cell)
{
    if (!cell)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no cell to measure"));
    const bool measured = _centre(
        cell->cellLongName(), cellSettleMm,
        [](QPoint off, QPointF mm) { qCInfo(lcX) << "off:" << off << mm; },
        [cell] {
            if (active().isHalting())
                haltAt(tr("visioning cell %01.").arg(cell->cellLongName()));
        });
    if (!measured)
        return -1;
    // Reached only once the offset has settled: a failed match returns before it and a throw skips
    // it, so the taught position stays.
    cell->saveOrdXY();
    return 0;
}

int AutoVision::saveOrdXYWithCv(Device *device)
{
    if (!device)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no unit to measure"));
    for (Socket *socket : device->ioCells()) {
        if (active().isHalting())
            haltAt(tr("visioning device %01").arg(device->ioName()));
        // The socket's pass measures from wherever the camera stands, so each socket is approached
        // at its taught position first. A failed match lets the loop go on to the next socket; a
        // throw ends it, with the sockets settled before already stored.
        head().cameraCaliTo(socket->ordXY(), 1.0);
        QThread::msleep(200);
        saveOrdXYWithCv(socket);
    }
    return 0;
}

int AutoVision::saveOrdXYWithCv(Socket *socket)
{
    if (!socket)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no socket to measure"));
    // Each socket gets its own clock, which is read only after a move.
    QElapsedTimer since;
    since.start();
    const bool measured = _centre(
        socket->cellLongName(), socketSettleMm,
        [](QPoint off, QPointF mm) { qCInfo(lcX) << "off in pixels:" << off << " in mm:" << mm; },
        [socket, &since] {
            if (active().isHalting() || active().isStopping())
                haltAt(tr("visioning socket %01.").arg(socket->cellLongName()));
            // The time limit leaves through haltAt as well, so it carries EX_USER_HALT like the
            // operator's halt and ends the whole run, not just this socket.
            if (since.elapsed() > socketLimitMs)
                haltAt(QStringLiteral("Calc timeout"));
        });
    if (!measured)
        return -1;
    socket->saveOrdXY();
    return 0;
}
