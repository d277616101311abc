/*
 * Gives callers one interface to a camera, its light and the count of positions fired. The slots
 * hand their work to the underscored methods, and create() picks the class behind them. Light and
 * count go through the registered motion card driver when there is one.
 */
#include "Camera.h"

#include "CameraFake.h"
#include "CameraHuaray.h"
#include "card/Aps.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "driver/Adlink.h"

Camera::Camera(QPoint lightDo, QObject *parent) : QObject(parent), m_lightDo(lightDo) {}

// The match is exact and case-sensitive: any other name, an empty one included, gives the fake
// camera.
Camera *Camera::create(const QString &use, const QString &id, QPoint lightDo)
{
    if (use == QLatin1String("Huaray"))
        return new CameraHuaray(id, lightDo);
    return new CameraFake(id, lightDo);
}

void Camera::onCameraStart(bool hard)
{
    ENTRY_TRACE();
    // Stopping comes first in both modes, so a repeated start or a change of mode begins with a
    // stop.
    XRAY_CATCH({
        _stop();
        if (hard)
            _startHard();
        else
            _startSoft();
    });
}

void Camera::onCameraStop()
{
    ENTRY_TRACE();
    XRAY_CATCH(_stop());
}

void Camera::onCameraInit()
{
    ENTRY_TRACE();
    XRAY_CATCH(_init());
}

void Camera::onCameraUninit()
{
    ENTRY_TRACE();
    XRAY_CATCH(_uninit());
}

void Camera::onLightOn(bool on)
{
    XRAY_CATCH(_lightOn(on));
}

void Camera::onExTimeUpdated(double time)
{
    ENTRY_TRACE();
    _exTime(time);
}

// Without a driver the light is left as it is and only a warning is logged.
void Camera::_lightOn(bool on)
{
    ENTRY_TRACE();
    if (Adlink *adlink = objectRegistry.adlink)
        adlink->setDoUi(m_lightDo, on);
    else
        qCWarning(lcX) << id() << "light" << on << "without a motion card";
}

qint32 Camera::cardTriggerCount()
{
    // Compare channel 0 of the 4-axis card counts the positions fired so far. The
    // driver knows which board that is; the card tests run the simulator without one.
    qint32 count = 0;
    if (Adlink *adlink = objectRegistry.adlink)
        count = adlink->triggerCount();
    else
        aps().APS_get_trigger_count(1, 0, &count);
    return count;
}
