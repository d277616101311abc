#include "DeviceTypes.h"

#include "Adapter.h"
#include "Dev.h"
#include "Device.h"
#include "Nymra.h"
#include "Socket.h"

#include <QQmlEngine>

void registerDeviceQmlTypes()
{
    qmlRegisterTypesAndRevisions<Nymra, DevCounter, Device, Socket, Adapter>("tovra", 1);
}

void deviceListCreate()
{
    for (int i = 0; i < Device::SocketCount; ++i) {
        auto *unit = new Device(i);
        deviceList.append(unit);
        const QByteArray name = "UiDevice" + QByteArray::number(i);
        qmlRegisterSingletonInstance("tovra", 1, 0, name.constData(), unit);
    }
}
