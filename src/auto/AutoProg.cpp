#include "AutoProg.h"

#include "RunRecords.h"
#include "RunStart.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Io.h"

#include <QJsonArray>

#include <algorithm>

AutoProg::AutoProg(quint8 mode, QObject *parent) : Auto(ActiveObject::ACT_AUTOPROG, parent), m_mode(mode)
{
    m_siteRun = [](Device *device) { device->siteRun(); };
}

void AutoProg::_afterRun()
{
    // A stop or a halt ends the run between parts: whatever sits in a socket or on a
    // nozzle stays there, and the operator is told where, and what brings it out.
    // Parts of an interrupted earlier run are named by the start's refusal, which
    // forbids the Start this note would offer.
    if (m_mode != Clearing &&
        (!RunRecords::get().leftBehind().isEmpty() || !RunStart::unrecordedPlaces().isEmpty()))
        return;
    notePartsLeft(m_endedWith, m_mode == Clearing);
}

void AutoProg::notePartsLeft(Exx::EX_ERROR endedWith, bool clearing)
{
    // The operator reads the places by the names the page shows them under; the
    // attached list keeps the tags, for the log and whoever reads it by key.
    QStringList places;
    QJsonObject attached;
    int count = 0;
    for (Device *device : std::as_const(deviceList)) {
        QJsonArray ids;
        // A part without a record is listed as 0.
        for (const Socket *socket : device->socketList())
            if (socket->isLoaded())
                ids.append(socket->payloadId());
        if (ids.isEmpty())
            continue;
        count += int(ids.size());
        places << device->ioName();
        attached.insert(device->ioTag(), ids);
    }
    for (const Nozzle *nozzle : std::as_const(nozzleList)) {
        if (!nozzle->isLoaded())
            continue;
        ++count;
        places << nozzle->nozzleName();
        attached.insert(nozzle->nozzleTag(), nozzle->payloadId());
    }
    if (count == 0)
        return;
    const QString where = places.join(QStringLiteral(", "));
    // Promised only what the buttons can do: with no room in the output a Clear ends as
    // this run did, and parts of an interrupted run keep Start refused until cleared.
    QString brief;
    // A held pocket of an input ends the run with the same error as an output without
    // room: only the output's own want of room is told as such.
    int room = 0;
    for (Io *io : ioOutputList())
        room += std::max(0, io->placeRoom());
    // A clearing that ended by itself short of done (not stopped or halted) could not take
    // the parts out: another Clear would end as it did, and its end says what frees them.
    const bool clearingStuck = clearing && endedWith != Exx::EX_NONERROR && endedWith != Exx::EX_USER_HALT &&
                               endedWith != Exx::EX_AUTO_CLEARING_DONE;
    if ((endedWith == Exx::EX_AUTO_NO_OUTPUT_ACC || clearingStuck) && room > 0)
        brief = count == 1
                    ? tr("1 part remains in %1: the run's end says what frees it.").arg(where)
                    : tr("%1 parts remain in %2: the run's end says what frees them.").arg(count).arg(where);
    else if (endedWith == Exx::EX_AUTO_NO_OUTPUT_ACC || clearingStuck)
        brief = count == 1 ? tr("1 part remains in %1: the output has no room for it; the run's end "
                                "says what frees it.")
                                 .arg(where)
                           : tr("%1 parts remain in %2: the output has no room for them; the run's end "
                                "says what frees it.")
                                 .arg(count)
                                 .arg(where);
    else if (!RunRecords::get().leftBehind().isEmpty() || !RunStart::uncheckedPlaces().isEmpty() ||
             !RunStart::unrecordedPlaces().isEmpty())
        brief = count == 1 ? tr("1 part remains in %1: Clear takes it out.").arg(where)
                           : tr("%1 parts remain in %2: Clear takes them out.").arg(count).arg(where);
    else
        brief = count == 1
                    ? tr("1 part remains in %1: Clear takes it out, Start goes on.").arg(where)
                    : tr("%1 parts remain in %2: Clear takes them out, Start goes on.").arg(count).arg(where);
    const Ex ex = exMake(Exx::EX_AUTO_PARTS_LEFT, brief, attached, __FILE__, __LINE__);
    qCWarning(lcX) << ex;
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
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
