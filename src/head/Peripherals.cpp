/*
 * Builds the head's peripherals on top of the driver and registers its QML types. adlink must not
 * be null, because the door's sensor is fetched through it at once. The two lighting flags differ
 * just in the text their callbacks log.
 */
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
#include "core/QmlEdge.h"
#include "driver/Adlink.h"

#include <QQmlEngine>

void peripheralsCreate(Adlink *adlink)
{
    clampListCreate(adlink);

    objectRegistry.alarm = new QmlEdge<Alarm>;
    objectRegistry.door = new QmlEdge<Door>(adlink->ioScreenSensor());
    objectRegistry.emg = new QmlEdge<Emg>;
    objectRegistry.lightingUpper = new QmlEdge<Lighting>([] { qCInfo(lcX) << "upper lighting on"; });
    objectRegistry.lightingLower = new QmlEdge<Lighting>([] { qCInfo(lcX) << "lower lighting on"; });
}

void registerHeadQmlTypes()
{
    qmlRegisterTypesAndRevisions<Clamp, Door, Ups, Zeziz>("tovra", 1);
}
