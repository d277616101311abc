/*
 * Moves the X/Y gantry to targets in millimetres and mirrors the position the card reports. A
 * nozzle target is first turned into a camera target by nozzleXY; absolute moves then meet in
 * xyTo, which checks the target, scales the speeds and hands pulses to the card. Absolute moves
 * and jogs share m_mutex, so one waits for the other. Position updates arrive through
 * onPosChanged, which also adds up the mileage. The mileage and the taught geometry are saved and
 * loaded as JSON.
 */
#include "Head.h"
#include "HeadInternal.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "core/Int32.h"
#include "core/JsonNumber.h"
#include "core/ObjectRegistry.h"
#include "core/VisionHub.h"
#include "driver/Adlink.h"
#include "head/Nozzle.h"
#include "head/MoveArgs.h"

#include <QJsonArray>
#include <cmath>

std::mutex motionMutex;

using namespace head;

namespace {
const QPointF factoryOrdRef(604, 299);
const QPointF factoryNozzle0Off(118, -43);

// The jogs run at this ratio of the speed level.
constexpr double ratioJog = 0.8;

// A limit is a whole number of pulses before it becomes millimetres.
QVector3D limitInMm(const QVector3D &pulses)
{
    // Truncation goes towards zero for negative limits too: at 100 pulses per millimetre, -1000.7
    // pulses count as -1000 and give -10 mm.
    const Config &c = config();
    return QVector3D(float(std::trunc(pulses.x()) / c.ppmX()), float(std::trunc(pulses.y()) / c.ppmY()),
                     float(std::trunc(pulses.z()) / c.ppmZ()));
}

QJsonArray pointArray(QPointF p)
{
    return QJsonArray{p.x(), p.y()};
}

// Element 0 as x, element 1 as y, each 0 when it is not a number.
QPointF pointOf(const QJsonArray &array)
{
    return QPointF(jsonNumber(array.at(0), 0), jsonNumber(array.at(1), 0));
}
} // namespace

Head::Head(QObject *parent) : QObject(parent)
{
    // Converted once here, so m_limitsp and m_limitsn keep the scale the configuration had at
    // construction.
    m_limitsp = limitInMm(config().sysPosLimit());
    m_limitsn = limitInMm(config().sysNegLimit());
    connect(objectRegistry.adlink, &Adlink::apsCommandUpdated, this, &Head::onPosChanged);
}

void Head::setOrdRef(QPointF ordRef)
{
    qCDebug(lcX).noquote() << QStringLiteral("setOrdRef %1 -> %2, %3")
                                  .arg(QStringLiteral("Head"))
                                  .arg(ordRef.x())
                                  .arg(ordRef.y());
    // QPointF compares with a small tolerance, so a change within rounding error is neither stored
    // nor signalled.
    if (ordRef == m_ordRef)
        return;
    m_ordRef = ordRef;
    emit ordRefChanged();
    emit snapshotChanged();
}

void Head::setNozzle0Off(QPointF off)
{
    if (off == m_nozzle0Off)
        return;
    m_nozzle0Off = off;
    emit nozzle0OffChanged();
    emit snapshotChanged();
}

// Takes a new position over and adds the distance to the mileage, whichever the direction: going
// from 10 to 7.5 adds 2.5. Returns false, with nothing changed, when the position is the same
// within rounding.
bool Head::mirror(double p, double &pos, double &mileage, void (Head::*posChanged)(),
                  void (Head::*mileageChanged)())
{
    if (qFuzzyCompare(p, pos))
        return false;
    // Taken before pos is overwritten, as the old position is needed for the distance.
    const double travelled = std::abs(p - pos);
    pos = p;
    emit(this->*posChanged)();
    // The mileage is read after the position signal, so a total set by a directly connected
    // handler is kept and added to.
    const double sum = mileage + travelled;
    if (sum != mileage) {
        mileage = sum;
        emit(this->*mileageChanged)();
    }
    return true;
}

void Head::setPosX(double x)
{
    mirror(x, m_posX, m_mileageX, &Head::posXChanged, &Head::mileageXChanged);
}

void Head::setPosY(double y)
{
    mirror(y, m_posY, m_mileageY, &Head::posYChanged, &Head::mileageYChanged);
}

// Replaces the total, as loading a file does; travel is added by mirror instead.
void Head::setMileageX(double mileage)
{
    if (mileage == m_mileageX)
        return;
    m_mileageX = mileage;
    emit mileageXChanged();
}

void Head::setMileageY(double mileage)
{
    if (mileage == m_mileageY)
        return;
    m_mileageY = mileage;
    emit mileageYChanged();
}

void Head::onPosChanged(qint32 ax, qint32 pos)
{
    if (ax == adlink().axisX()) {
        const double p = config().xPulseToMm(pos);
        setPosX(p);
        // Sent on every update of the axis, even when setPosX found no change and posXChanged
        // stayed silent.
        emit xPosChanged(p);
    } else if (ax == adlink().axisY()) {
        const double p = config().yPulseToMm(pos);
        setPosY(p);
        emit yPosChanged(p);
    }
}

// Resets only the taught geometry; the mileage stays.
void Head::hardReset()
{
    setOrdRef(factoryOrdRef);
    setNozzle0Off(factoryNozzle0Off);
}

void Head::ioStore(QJsonObject &json) const
{
    // The keys must match those in ioLoad, or the saved value is not found again.
    json[QStringLiteral("mileageX")] = m_mileageX;
    json[QStringLiteral("mileageY")] = m_mileageY;
    json[QStringLiteral("RefOrd")] = pointArray(m_ordRef);
    json[QStringLiteral("Nozzle0Off")] = pointArray(m_nozzle0Off);
}

void Head::ioLoad(const QJsonObject &json)
{
    // A value of the wrong type keeps what the head has: the file is the only copy of
    // the mileage and of the taught geometry.
    if (json.contains(QStringLiteral("mileageX")))
        setMileageX(jsonNumber(json[QStringLiteral("mileageX")], m_mileageX));
    if (json.contains(QStringLiteral("mileageY")))
        setMileageY(jsonNumber(json[QStringLiteral("mileageY")], m_mileageY));
    // A missing key reads as an undefined value, which is not an array, so the current reference
    // stays.
    if (const QJsonValue v = json[QStringLiteral("RefOrd")]; v.isArray())
        setOrdRef(pointOf(v.toArray()));
    if (const QJsonValue v = json[QStringLiteral("Nozzle0Off")]; v.isArray())
        setNozzle0Off(pointOf(v.toArray()));
}

std::tuple<SpeedPattern, SpeedPattern> Head::spXY() const
{
    const Config &c = config();
    return {
        MoveArgs::atOptionLevel(c.spXLimit(), {c.srXCrawl(), c.srXLow(), c.srXMedium(), c.srXHigh()}, "x"),
        MoveArgs::atOptionLevel(c.spYLimit(), {c.srYCrawl(), c.srYLow(), c.srYMedium(), c.srYHigh()}, "y")};
}

QPointF Head::nozzleXY(QPointF xy, int nozzleId) const
{
    // With nozzle0Off (118, -43) and a nozzle offX of 20, the target (300, 200) becomes x = 300 -
    // 118 + 20 = 202 and y = 200 + 43 = 243. The nozzles differ only in x here.
    return QPointF(xy.x() - m_nozzle0Off.x() + nozzleAt(nozzleId).offX(), xy.y() - m_nozzle0Off.y());
}

int Head::xyTo(QPointF xy, double ratio)
{
    // Held until the card call returns, so no other move or jog of this head can start in between.
    std::lock_guard lock(m_mutex);
    MoveArgs::checkTarget(xy);
    auto [x, y] = spXY();
    x = MoveArgs::scaled(x, ratio);
    y = MoveArgs::scaled(y, ratio);
    // The points pair the axes, not the phases: each holds the x value and the y value of
    // acceleration, velocity or deceleration, in that order.
    adlink().xyToW(config().xyMmToPulse(xy), QPoint(x.acc(), y.acc()), QPoint(x.vel(), y.vel()),
                   QPoint(x.dec(), y.dec()));
    return 0;
}

int Head::cameraTo(QPointF xy, double ratio)
{
    // The plain, calibration and safe moves differ only in the factor put on the caller's ratio.
    return xyTo(xy, ratio * ratioPlain);
}

int Head::cameraCaliTo(QPointF xy, double ratio)
{
    return xyTo(xy, ratio * ratioCali);
}

int Head::cameraSafeTo(QPointF xy, double ratio)
{
    return xyTo(xy, ratio * ratioSafe);
}

int Head::nozzleTo(QPointF xy, int nozzleId, double ratio)
{
    // The offset is applied here once; the camera moves below take the target as it is.
    return cameraTo(nozzleXY(xy, nozzleId), ratio);
}

int Head::nozzleCaliTo(QPointF xy, int nozzleId, double ratio)
{
    return cameraCaliTo(nozzleXY(xy, nozzleId), ratio);
}

int Head::nozzleSafeTo(QPointF xy, int nozzleId, double ratio)
{
    return cameraSafeTo(nozzleXY(xy, nozzleId), ratio);
}

// One pass over the first four nozzles: nozzleList must hold at least four. The trigger is armed
// before the move, because the positions are passed during it. The ratio goes to xyTo without the
// factor of the plain moves.
int Head::onTheFly(QPointF xy, double ratio, bool toRight)
{
    // The pass arms the trigger and moves the gantry: neither once the machine halts.
    if (objectRegistry.activeObject && objectRegistry.activeObject->isHalting())
        EX_THROW(Exx::EX_USER_HALT, tr("User Halting, aborted at (%01)").arg(tr("on-the-fly pass")));
    objectRegistry.imageVision->setSnrName(toRight ? Snrr::SNR_ONTHEFLYR : Snrr::SNR_ONTHEFLY);
    qint32 p[4] = {};
    for (int n = 0; n < 4; ++n)
        p[n] = config().xMmToPulse(nozzleList.at(n)->ordX());
    if (!toRight) {
        adlink().beginTrigger(true, p[0], p[1], p[2], p[3]);
        return xyTo(xy, ratio);
    }
    qCInfo(lcX) << "ontheflyr from" << xyPos() << "; to" << xy << "; with" << p[0] << p[1] << p[2] << p[3];
    // The positions go in reverse for this direction: pulses 1000, 2000, 3000, 4000 are handed
    // over as 4000, 3000, 2000, 1000.
    adlink().beginTrigger(false, p[3], p[2], p[1], p[0]);
    xyTo(xy, ratio);
    // Read after the move has returned; four positions were armed, so four triggers are expected.
    // Another count is only logged and the pass still returns 0.
    if (const qint32 count = adlink().triggerCount(); count != 4)
        qCCritical(lcX) << "ontheflyr triggered count" << count;
    return 0;
}

int Head::cameraToLeft(QPointF xy, double ratio)
{
    return onTheFly(xy, ratio, false);
}

int Head::cameraToRight(QPointF xy, double ratio)
{
    return onTheFly(xy, ratio, true);
}

int Head::nozzleToLeft(QPointF xy, int nozzleId, double ratio)
{
    return cameraToLeft(nozzleXY(xy, nozzleId), ratio);
}

int Head::nozzleToRight(QPointF xy, int nozzleId, double ratio)
{
    return cameraToRight(nozzleXY(xy, nozzleId), ratio);
}

int Head::xRelTo(double dx)
{
    std::lock_guard lock(m_mutex);
    qCInfo(lcX) << Q_FUNC_INFO << dx;
    MoveArgs::checkTarget(dx);
    const SpeedPattern x = MoveArgs::scaled(std::get<0>(spXY()), ratioJog);
    // The jog starts from the commanded position, read under the lock: 5000 pulses plus a step of
    // 1000 gives 6000. The sum is formed in double, so it cannot overflow 32 bits before
    // truncateToInt32 gets it.
    const qint32 target = truncateToInt32(double(config().xMmToPulse(dx)) + adlink().xCmd());
    adlink().xToW(target, x.acc(), x.vel(), x.dec());
    return 0;
}

int Head::yRelTo(double dy)
{
    std::lock_guard lock(m_mutex);
    qCInfo(lcX) << Q_FUNC_INFO << dy;
    MoveArgs::checkTarget(dy);
    const SpeedPattern y = MoveArgs::scaled(std::get<1>(spXY()), ratioJog);
    // Same sum as in xRelTo, for the y axis.
    const qint32 target = truncateToInt32(double(config().yMmToPulse(dy)) + adlink().yCmd());
    adlink().yToW(target, y.acc(), y.vel(), y.dec());
    return 0;
}

QPointF Head::xyOf(const QList<qint32> &pulses) const
{
    // value() gives 0 for a missing entry, so an empty list counts as pulse position (0, 0).
    return config().xyPulseToMm(QPoint(pulses.value(0), pulses.value(1)));
}

QPointF Head::xyPos() const
{
    // The axes must be asked for in the order X, Y, since xyOf tells them apart by index alone.
    return xyOf(adlink().axesPos({adlink().axisX(), adlink().axisY()}));
}

QPointF Head::xyCmd() const
{
    return xyOf(adlink().axesCmd({adlink().axisX(), adlink().axisY()}));
}

QPointF Head::xyTgt() const
{
    return xyOf(adlink().axesTgt({adlink().axisX(), adlink().axisY()}));
}
