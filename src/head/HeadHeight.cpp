/*
 * Measures the Z height of cells and sockets by lowering a nozzle, and either teaches the result
 * or only returns it. The forms without an underscore first bring the gantry over the place, then
 * call the underscore form, which takes the head mutex, turns the nozzle and probes. That mutex is
 * not recursive, so the underscore forms must not be called by a thread already holding it. The
 * driver works in pulses, while taught heights are kept in millimetres.
 */
#include "Head.h"
#include "HeadInternal.h"

#include "core/Config.h"
#include "core/Ex.h"
#include "core/Int32.h"
#include "core/ObjectRegistry.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Clamp.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"

#include <map>

#include <QCoreApplication>

using namespace head;

namespace {
// The media whose taught cells share one height: the trays derive their grid from
// their corners, a tube feeder holds its mouths in use, a reel its one position.
bool sharesHeight(const Io *io)
{
    // A null io counts as IONONE and so shares nothing, which lets callers pass cell->io()
    // unchecked.
    switch (io ? io->ioType() : Io::IONONE) {
    case Io::IOTRAYA:
    case Io::IOTRAYM:
    case Io::IOTRAYNG:
    case Io::IOTUBEIN:
    case Io::IOTUBEOUT:
    case Io::IOREELIN:
    case Io::IOREELOUT:
        return true;
    default:
        return false;
    }
}

double pickAngleOf(const Cell *cell)
{
    return cell->io() ? cell->io()->pickAngle() : 0.0;
}
} // namespace

qint32 Head::zAxisOf(int nozzleId)
{
    // Built once, on the first call, so the driver must be registered by then and later changes of
    // its axis numbers are not seen.
    static const std::map<int, qint32> axes{
        {0, adlink().axisZ0()}, {1, adlink().axisZ1()}, {2, adlink().axisZ2()}, {3, adlink().axisZ3()}};
    return axes.at(nozzleId);
}

Clamp *Head::clampOf(Socket *socket)
{
    return socket->device() ? socket->device()->clamp() : nullptr;
}

void Head::checkClampOpen(Socket *socket)
{
    // Off is the closed state of the clamp. A socket without a device or a clamp passes.
    if (Clamp *clamp = clampOf(socket); clamp && clamp->isOff())
        EX_THROW(Exx::EX_GENERIC, tr("clamp is off."));
}

void Head::openClampFor(Socket *socket)
{
    if (Clamp *clamp = clampOf(socket); clamp && clamp->isOff()) {
        clamp->switchOn();
        // The nozzle comes down into the socket later, so the clamp has to be open before going
        // on.
        clamp->waitOn();
    }
}

qint32 Head::probeHeight(int nozzleId)
{
    // -1 is the driver's failure mark. Throwing here, before the caller stores anything, leaves
    // the taught heights as they were.
    const qint32 h = adlink().autoHeighting(nozzleId);
    if (h == -1)
        EX_THROW(Exx::EX_CONFIG, QCoreApplication::translate("Head", "bad height."));
    return h;
}

double Head::measureHeight(int nozzleId, double ordZ, double above, double below)
{
    const double ppmZ = config().ppmZ();
    // Z grows downwards, so above is subtracted and below added. With ordZ 20, above 2, below 3
    // and 100 pulses per mm the search runs from 1800 to 2300.
    const qint32 h = adlink().fastHeighting(nozzleId, truncateToInt32((ordZ - above) * ppmZ),
                                            truncateToInt32((ordZ + below) * ppmZ));
    if (h == -1)
        EX_THROW(Exx::EX_CONFIG, QCoreApplication::translate("Head", "bad height."));
    return config().zPulseToMm(h);
}

void Head::autoHeightCell(Cell *cell, int nozzleId)
{
    // Errors of the move and of the probe both end as heightFail here, whereas autoHeightSocket
    // lets them pass to its caller.
    try {
        xyTo(nozzleXY(cell->ordXY(), nozzleId), 1);
        const qint32 h = _autoHeightCell(cell, nozzleId);
        emit heightPass(config().zPulseToMm(h));
    } catch (const Ex &ex) {
        emit heightFail(ex.brief());
    } catch (const std::exception &e) {
        emit heightFail(QString::fromUtf8(e.what()));
    }
}

qint32 Head::_autoHeightCell(Cell *cell, int nozzleId)
{
    // Held through turning, probing and storing, so that no gantry move can start while the nozzle
    // is down.
    std::lock_guard lock(m_mutex);
    nozzleAt(nozzleId).uToW(pickAngleOf(cell));
    const qint32 h = probeHeight(nozzleId);
    _updateCellHeightRaw(cell, h);
    return h;
}

void Head::autoHeightSocket(Socket *socket, int nozzleId)
{
    openClampFor(socket);
    xyTo(nozzleXY(socket->ordXY(), nozzleId), 1);
    const qint32 h = _autoHeightSocket(socket, nozzleId);
    emit heightPass(config().zPulseToMm(h));
}

qint32 Head::_autoHeightSocket(Socket *socket, int nozzleId)
{
    std::lock_guard lock(m_mutex);
    nozzleAt(nozzleId).uToW(0);
    // Tested again under the mutex, because the clamp may have changed during the move and direct
    // callers have not opened it.
    checkClampOpen(socket);
    const qint32 h = probeHeight(nozzleId);
    _updateSocketHeightRaw(socket, h);
    return h;
}

int Head::_updateCellHeightRaw(Cell *cell, qint32 z)
{
    qCDebug(lcX).noquote()
        << QStringLiteral("saving-height on cell: %1, z: %2").arg(cell->cellLongTag()).arg(z);
    // For other media the measured height is still returned to the caller but not taught. This
    // test also guards the use of io() below against null.
    if (!sharesHeight(cell->io()))
        return 0;
    const double mm = config().zPulseToMm(z);
    for (Cell *taught : cell->io()->teachCells())
        taught->setOrdZ(mm);
    return 0;
}

int Head::_updateSocketHeightRaw(Socket *socket, qint32 z)
{
    Q_UNUSED(socket);
    const double mm = config().zPulseToMm(z);
    for (Device *device : std::as_const(deviceList))
        for (Socket *s : device->socketList())
            s->setOrdZ(mm);
    return 0;
}

double Head::_fastHeightCell(Cell *cell, int nozzleId, double above, double below)
{
    std::lock_guard lock(m_mutex);
    nozzleAt(nozzleId).uToW(pickAngleOf(cell));
    // The window lies around the taught height, so the result depends on a sensible ordZ being
    // there already.
    return measureHeight(nozzleId, cell->ordZ(), above, below);
}

double Head::_fastHeightSocket(Socket *socket, int nozzleId, double above, double below)
{
    std::lock_guard lock(m_mutex);
    nozzleAt(nozzleId).uToW(0);
    checkClampOpen(socket);
    return measureHeight(nozzleId, socket->ordZ(), above, below);
}

double Head::fastHeightCell(Cell *cell, int nozzleId, double above, double below)
{
    xyTo(nozzleXY(cell->ordXY(), nozzleId), 1);
    return _fastHeightCell(cell, nozzleId, above, below);
}

double Head::fastHeightSocket(Socket *socket, int nozzleId, double above, double below)
{
    // Unlike autoHeightSocket this does not open the clamp: with a closed one the gantry still
    // moves, then the measurement throws.
    xyTo(nozzleXY(socket->ordXY(), nozzleId), 1);
    return _fastHeightSocket(socket, nozzleId, above, below);
}
