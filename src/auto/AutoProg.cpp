#include "AutoProg.h"

#include "device/Device.h"
#include "device/Socket.h"

#include <algorithm>

AutoProg::AutoProg(quint8 mode, QObject *parent) : Auto(ActiveObject::ACT_AUTOPROG, parent), m_mode(mode)
{
    m_siteRun = [](Device *device) { device->siteRun(); };
}

void AutoProg::__sortDevices()
{
    // The head unit keeps its place while it holds a part: its remaining sockets are
    // the ones the nozzles' parts were meant for.
    if (!deviceQueue.isEmpty()) {
        const QMap<QString, Socket *> sockets = deviceQueue.first()->cellsByName();
        const bool holds = std::any_of(sockets.cbegin(), sockets.cend(),
                                       [](const Socket *socket) { return socket->isRegistered(); });
        if (!holds)
            deviceQueue.append(deviceQueue.takeFirst());
    }
    qCInfo(lcX) << "sorted" << _deviceQueueNames();
}

QList<QString> AutoProg::_deviceQueueNames() const
{
    QList<QString> names;
    names.reserve(deviceQueue.size());
    for (const Device *device : deviceQueue)
        names << device->ioTag();
    return names;
}

void AutoProg::_runReadyDevices()
{
    for (Device *device : std::as_const(deviceList)) {
        const Device::DEVICE_STATUS status = device->deviceStatus();
        if (status != Device::DEVICE_DONE && status != Device::DEVICE_READY)
            continue;
        int loaded = 0;
        int fresh = 0;
        for (const Socket *socket : device->ioCells()) {
            if (!socket->isRegistered())
                continue;
            ++loaded;
            if (!socket->isBurnt())
                ++fresh;
        }
        // A programmed part still in a socket would be programmed again: the unit
        // waits until the output side has taken it.
        if (loaded > 0 && loaded == fresh)
            m_siteRun(device);
    }
}
