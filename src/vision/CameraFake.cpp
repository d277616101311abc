#include "CameraFake.h"

#include "card/Aps.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "driver/Adlink.h"

CameraFake::CameraFake(const QString &id, QPoint lightDo, QObject *parent)
    : QObject(parent), m_id(id), m_lightDo(lightDo)
{
}

void CameraFake::triggerred()
{
    // Compare channel 0 of the 4-axis card counts the positions fired so far. The
    // driver knows which board that is; the card tests run the simulator without one.
    qint32 count = 0;
    if (Adlink *adlink = objectRegistry.adlink)
        count = adlink->triggerCount();
    else
        aps().APS_get_trigger_count(1, 0, &count);
    qCInfo(lcX) << m_id << "triggerId" << count << "nozzleid" << 4 - count;
    emit newFrameWithId(_makeFrame(true), 4 - count);
}

QImage CameraFake::_makeFrame(bool) const
{
    QImage frame(1024, 1024, QImage::Format_Grayscale8);
    frame.fill(Qt::gray);
    return frame;
}
