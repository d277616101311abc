#include "DeviceTypes.h"

#include "Dev.h"
#include "Nymra.h"

#include <QQmlEngine>

void registerDeviceQmlTypes()
{
    qmlRegisterTypesAndRevisions<Nymra, DevCounter>("tovra", 1);
}
