/*
 * Calibrates the gantry geometry from where the head stands. The storing methods read the feedback
 * position and write the reference point or the nozzle offset from it. The centring loop
 * alternates a vision measurement with a corrective move until the target lies in the middle, so
 * the result must be saved by a separate call afterwards.
 */
#include "Head.h"
#include "HeadInternal.h"

#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "core/Option.h"
#include "core/VisionHub.h"
#include "core/XRay.h"
#include "head/Nozzle.h"

#include <QLocale>
#include <cmath>

namespace {
// Beyond this the match is taken for another mark, not a small misalignment (mm).
constexpr double farOffset = 4.0;
// Centred: both offsets within a pixel at the scenes' usual 40 px/mm (mm).
constexpr double centredOffset = 0.05;

QString shortest(double v)
{
    // Keeps as many digits as are needed to read the same double back: 4.0000001 stays so, where
    // the default six digits would show 4.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}
} // namespace

void Head::saveOrdRefUi()
{
    XRAY_CATCH(setOrdRef(xyPos()));
}

void Head::saveNozzle0OffUi(int nozzleId)
{
    qCInfo(lcX) << Q_FUNC_INFO << nozzleId;
    // With the reference at (604, 299), the head at (486, 342) and offX 0 this gives (118, -43).
    // Only X takes a term of the nozzle's own.
    XRAY_CATCH({
        const QPointF h = xyPos();
        setNozzle0Off(QPointF(m_ordRef.x() - h.x() + nozzleAt(nozzleId).offX(), m_ordRef.y() - h.y()));
    });
}

void Head::saveNozzle0OffOnRingUi(int nozzleId)
{
    qCInfo(lcX) << Q_FUNC_INFO << nozzleId;
    XRAY_CATCH(saveNozzle0OffOnRing(nozzleId));
}

void Head::saveNozzle0OffOnRing(int nozzleId)
{
    qCInfo(lcX) << Q_FUNC_INFO << nozzleId;
    const QPointF h = xyPos();
    // A correction relative to the stored offset: standing 0.2 mm past the reference in X turns
    // 118 into 118.2. Repeating the save from the same position adds the difference again.
    const QPointF d = h - m_ordRef;
    const QPointF off = m_nozzle0Off + d;
    setNozzle0Off(off);
    qCInfo(lcX) << "nozzle0Off" << h << m_ordRef << d << off;
}

void Head::saveNozzleOrdXUi(int nozzleId)
{
    qCInfo(lcX) << Q_FUNC_INFO << nozzleId;
    XRAY_CATCH(nozzleAt(nozzleId).onSaveOrdX());
}

void Head::saveNozzleOrdXWithCvUi(int nozzleId)
{
    Q_UNUSED(nozzleId);
}

int Head::saveOrdRefWithCv()
{
    return centreWithCv(true);
}

int Head::saveNozzle0OffOnRingWithCv()
{
    return centreWithCv(false);
}

int Head::centreWithCv(bool refMark)
{
    VisionHub &vision = *objectRegistry.imageVision;
    const ActiveObject &active = *objectRegistry.activeObject;
    // There is no limit on the rounds. A failed vision reply is reported and also ends with 0, so
    // 0 alone does not prove the target is centred.
    for (;;) {
        const Ack ack = vision.calc(-1, -1);
        if (const std::optional<Ex> failure = ack.ex()) {
            objectRegistry.xray->onErrorFound(*failure);
            return 0;
        }
        if (refMark) {
            qCInfo(lcX) << ack;
            if (!ack.r()) {
                qCWarning(lcX) << "vision error";
                return 0;
            }
        }
        const QPoint px = ack.xy();
        const double ppmm = vision.ppmm();
        const QPointF off(px.x() / ppmm, px.y() / ppmm);
        if (!refMark)
            qCInfo(lcX) << "off:" << px << off;
        // Written so that an offset that is not a number (a scene without a scale) is
        // refused as well.
        if (!(std::abs(off.x()) <= farOffset) || !(std::abs(off.y()) <= farOffset))
            EX_THROW(Exx::EX_GENERIC, tr("(%1, %2) -> (%3, %4) too far away .")
                                          .arg(px.x())
                                          .arg(px.y())
                                          .arg(shortest(off.x()), shortest(off.y())));
        // At 40 px/mm one pixel is 0.025 mm and passes, while two are 0.05 mm and cause another
        // move.
        if (std::abs(off.x()) < centredOffset && std::abs(off.y()) < centredOffset)
            return 0;
        const QPointF h = xyPos();
        // The two axes take opposite signs: from (600, 300) an offset of (0.5, 0.2) leads to
        // (599.5, 300.2).
        const QPointF to(h.x() - off.x(), h.y() + off.y());
        qCInfo(lcX) << "to:" << to;
        xyTo(to, ratioPlain);
        // The next measurement must wait until the camera has settled after the move.
        Adlink::machineSleep(objectRegistry.option->cameraStableTime());
        if (refMark && (active.isHalting() || active.isStopping()))
            EX_THROW(Exx::EX_USER_HALT, tr("User Halting, aborted at (%01)").arg(tr("visioning refpoint.")));
    }
}
