#include "Peripherals.h"

#include "Alarm.h"
#include "Clamp.h"
#include "Door.h"
#include "Emg.h"
#include "Lighting.h"
#include "Ups.h"
#include "Zeziz.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "driver/Adlink.h"

#include <QQmlEngine>

void peripheralsCreate(Adlink *adlink)
{
    clampListCreate(adlink);
    for (Clamp *clamp : std::as_const(clampList)) {
        const QByteArray name = "UiClamp" + QByteArray::number(clamp->clampIndex());
        qmlRegisterSingletonInstance("tovra", 1, 0, name.constData(), clamp);
    }

    objectRegistry.alarm = new Alarm;
    objectRegistry.door = new Door(adlink->ioScreenSensor());
    objectRegistry.emg = new Emg;
    objectRegistry.lightingUpper = new Lighting([] { qCInfo(lcX) << "upper lighting on"; });
    objectRegistry.lightingLower = new Lighting([] { qCInfo(lcX) << "lower lighting on"; });
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiAlarm", objectRegistry.alarm);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiDoor", objectRegistry.door);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiEmg", objectRegistry.emg);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiLightingUpper", objectRegistry.lightingUpper);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiLightingLower", objectRegistry.lightingLower);
}

void registerHeadQmlTypes()
{
    qmlRegisterTypesAndRevisions<Clamp, Door, Ups, Zeziz>("tovra", 1);
}
