/*
 * Registers the device types with QML and appends one QmlEdge<Device> per index to deviceList; a
 * second call would append them again.
 */
#include "DeviceTypes.h"

#include "Adapter.h"
#include "Dev.h"
#include "Device.h"
#include "Nymra.h"
#include "Socket.h"

#include "core/QmlEdge.h"

#include <QQmlEngine>

void registerDeviceQmlTypes()
{
    qmlRegisterTypesAndRevisions<Nymra, DevCounter, Device, Socket, Adapter>("tovra", 1);
}

void deviceListCreate()
{
    for (int i = 0; i < Device::SocketCount; ++i) {
        deviceList.append(new QmlEdge<Device>(i));
    }
}
