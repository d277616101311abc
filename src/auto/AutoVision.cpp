#include "AutoVision.h"

#include "core/ObjectRegistry.h"
#include "core/VisionHub.h"
#include "device/Device.h"

AutoVision::AutoVision(QObject *parent) : Auto(ActiveObject::ACT_AUTOVISION, parent) {}

qint32 AutoVision::startJob(std::function<void()> work)
{
    return tryStartWith([this, &work] { job = std::move(work); });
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
    // Measuring is started by hand: an earlier stop or halt request is history.
    ActiveObject *active = objectRegistry.activeObject;
    active->setIsStopping(false);
    active->setIsHalting(false);
    job();
}

int AutoVision::saveOrdXYWithCv(Cell *)
{
    notBuilt("AutoVision::saveOrdXYWithCv(Cell)");
}

int AutoVision::saveOrdXYWithCv(Device *)
{
    notBuilt("AutoVision::saveOrdXYWithCv(Device)");
}

int AutoVision::saveOrdXYWithCv(Socket *)
{
    notBuilt("AutoVision::saveOrdXYWithCv(Socket)");
}
