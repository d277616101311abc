// The production run's phase hooks on a programmer unit and its session start and end.
#include "Device.h"

#include "Adapter.h"
#include "Socket.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "head/Clamp.h"

#include <QMutexLocker>

void Device::beginInPlace()
{
    QMutexLocker lock(&m_lock);
    m_placeWait.clear();
}

void Device::endInPlace()
{
    QMutexLocker lock(&m_lock);
    if (!m_placeWait.isEmpty())
        m_placeWait.clear();
}

void Device::beginOutPick()
{
    QMutexLocker lock(&m_lock);
    m_pickWait.clear();
}

void Device::endOutPick()
{
    QMutexLocker lock(&m_lock);
    m_pickWait.clear();
}

// A nozzle must never reach into a socket whose clamp holds it shut.
void Device::openClampIfClosed()
{
    Clamp *c = clamp();
    if (!c || !c->isOff())
        return;
    qCWarning(lcX) << ioTag() << "clamp is off.";
    c->switchOn();
    c->waitOn();
}

void Device::beginSocketPick(int nozzleId, int socketIdx)
{
    Q_UNUSED(nozzleId)
    Q_UNUSED(socketIdx)
    openClampIfClosed();
}

void Device::endSocketPick(int, int) {}

void Device::afterSocketPick(int nozzleId, int socketIdx)
{
    qCDebug(lcX) << ioTag() << "afterSocketPick" << nozzleId << socketIdx;
    QMutexLocker lock(&m_lock);
    m_pickWait.insert(nozzleId, socketIdx);
}

void Device::beginSocketPlace(int nozzleId, int socketIdx)
{
    Q_UNUSED(nozzleId)
    Q_UNUSED(socketIdx)
    ioWait();
    openClampIfClosed();
}

void Device::endSocketPlace(int, int) {}

void Device::afterSocketPlace(int nozzleId, int socketIdx)
{
    qCDebug(lcX) << ioTag() << "afterSocketPlace" << nozzleId << socketIdx;
    QMutexLocker lock(&m_lock);
    m_placeWait.insert(nozzleId, socketIdx);
}

QMap<int, int> Device::pickWait() const
{
    QMutexLocker lock(&m_lock);
    return m_pickWait;
}

QMap<int, int> Device::placeWait() const
{
    QMutexLocker lock(&m_lock);
    return m_placeWait;
}

void Device::sessionBegin()
{
    forgetAdapter();
    // An empty check still under way (the run before ended while it ran) ends first:
    // its late outcome would otherwise mark the unit bad in this run with that run's error.
    if (deviceStatus() == DEVICE_EMPTYCHECKING)
        ioWait();
    if (lastError().error() != Exx::EX_NONERROR)
        setLastError(Ex());
    const DEVICE_STATUS status = deviceStatus();
    if (status == DEVICE_BAD || status == DEVICE_EMPTYCHECKING)
        toStatus(DEVICE_READY);
    const int skip = objectRegistry.option->skipReadyCheck();
    for (Socket *s : ioCells())
        s->setRisk(skip);
    for (Socket *s : socketList())
        s->setFailInRowCount(0);
    setFailInRowCount(0);
    setEmptyError(Ex());
}

void Device::sessionEnd()
{
    const DEVICE_STATUS status = deviceStatus();
    if (status == DEVICE_RUNNING || status == DEVICE_EMPTYCHECKING)
        return;
    for (Socket *s : teachCells())
        if (s->isRegistered())
            return;
    __clamp_off__();
}
