#pragma once

#include "XImage.h"

#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "head/Head.h"

#include <QObject>

// The machine objects the operator's vision tools work with, reached through the
// registry; one that is missing is a logic error reported like any other, not a crash.
namespace toolParts {

inline Head &head()
{
    Head *head = objectRegistry.head;
    if (!head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QObject::tr("No head to move the camera."));
    return *head;
}

inline ActiveObject &active()
{
    ActiveObject *active = objectRegistry.activeObject;
    if (!active)
        EX_THROW(Exx::EX_AUTO_LOGIC, QObject::tr("No activity state."));
    return *active;
}

inline XImage &hub()
{
    auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision);
    if (!hub)
        EX_THROW(Exx::EX_AUTO_LOGIC, QObject::tr("No vision hub."));
    return *hub;
}

} // namespace toolParts
