#pragma once

#include "Head.h"
#include "Nozzle.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"

#include <atomic>

// Teaching a place (a medium's cell, a socket) where the head stands now and at the
// height of the operator's default nozzle. A failed card read raises before anything
// is stored, so the place keeps its position. Without a head or nozzle (a test of the
// places alone) there is nothing to read and the position stays.
template <typename Place> int teachOrdXY(Place &place)
{
    if (!objectRegistry.head) {
        qCWarning(lcX) << place.cellLongTag() << "saveOrdXY: no head to read the position from";
        return 0;
    }
    const QPointF at = objectRegistry.head->xyPos();
    place.setOrdXY(at);
    qCInfo(lcX) << place.cellLongName() << "(ordXY) to" << at;
    return 0;
}

// The same from the user interface: a failure goes to the error sink.
template <typename Place> void teachOrdXYUi(Place &place)
{
    XRAY_CATCH(teachOrdXY(place));
}

template <typename Place> void teachOrdZUi(Place &place)
{
    const int index = objectRegistry.option ? objectRegistry.option->defaultNozzle() : 0;
    if (index < 0 || index >= nozzleList.size()) {
        qCWarning(lcX) << place.cellLongTag() << "saveOrdZUi: no nozzle" << index
                       << "to read the height from";
        return;
    }
    XRAY_CATCH({
        const double z = nozzleList.at(index)->zCmd();
        place.setOrdZ(z);
        qCInfo(lcX) << place.cellLongName() << "(ordZ) to" << z;
    });
}

// How a place (a cell, a socket, a unit) asks the camera-aided teaching run, which lives
// in a layer above, to measure it: the run registers itself here. 0 when started, -1
// when refused because another mode runs.
using CvTeachStarter = qint32 (*)(QObject *place);
inline std::atomic<CvTeachStarter> cvTeachStarter{nullptr};

// Refused while another mode runs; the refusal is only logged.
inline void startCvTeaching(QObject *place, const QString &tag)
{
    const CvTeachStarter start = cvTeachStarter.load();
    if (!start)
        qCWarning(lcX) << tag << "saveOrdXYWithCvUi: no teaching run to start";
    else if (start(place) != 0)
        qCInfo(lcX) << tag << "saveOrdXYWithCvUi: another mode is running";
}

template <typename Place> void teachOrdXYWithCvUi(Place &place)
{
    startCvTeaching(&place, place.cellLongTag());
}
