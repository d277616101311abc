/*
 * Homes the head axes, and measures the travel of Z, X and Y once they are homed. The four public
 * probe methods run their inner counterparts through guardedHoming, which stops the whole head
 * when an Ex comes out. Z is homed before X and Y; the U axes get no home move, but are zeroed
 * where they stand and then exercised. Soft limits are off during homing and come back only on
 * success. The probed and U/Z-probed flags carry the outcome: __probeXY needs the second,
 * __safeDetectPos the first.
 */
#include "driver/AdlinkInternal.h"

#include "core/ActiveObject.h"
#include "core/UnsafeVariables.h"
#include "core/XRay.h"

#include <QElapsedTimer>

using namespace adlink;

// ---- homing --------------------------------------------------------------------------

namespace {

constexpr qint32 softLimitsOff = 0;
constexpr qint32 softLimitsOn = 2;

// 1000 seconds, shared by all axes of one group because they home at the same time.
constexpr qint64 probeTimeoutMs = 1000000;
constexpr qint32 uExercisePos = 1000;
constexpr qint32 uExerciseSpeed = 10000;
// How far from 0 a homed axis may stand before its travel is measured.
constexpr qint32 zeroTolerance = 10;
constexpr qint32 zDetectSpeed = 1000;
constexpr qint32 zReturnSpeed = 10000;
constexpr qint32 xyDetectSpeed = 10000;
constexpr qint32 xyReturnSpeed = 100000;

// Only this exact value skips the servo-on pauses.
bool readUnsafeProbe()
{
    return qgetenv(UnsafeVariables::unsafeProbe) == "TRUE";
}

} // namespace

// Returns 0 or the first error code; later ones are only logged. Results of 0, -3 and -5 give -3.
qint32 Adlink::stopHeadAxes()
{
    qint32 firstFailure = 0;
    // Every axis is stopped even when an earlier stop failed: a failed stop must not
    // leave the axes after it running.
    for (const qint32 axis : headAxes()) {
        const qint32 result = aps().APS_stop_move(axis);
        if (result != 0) {
            qCCritical(lcX) << "stop failed" << axis << result;
            if (firstFailure == 0)
                firstFailure = result;
        }
    }
    return firstFailure;
}

// Returns 0 or throws, so a caller learns of a failure only through the exception. If a stop fails
// as well, the card error replaces the original exception, since an axis may still be moving.
qint32 Adlink::guardedHoming(bool logRethrow, const std::function<void()> &homing)
{
    try {
        homing();
    } catch (const Ex &ex) {
        if (const qint32 failure = stopHeadAxes())
            throwCardError(failure);
        if (logRethrow)
            qCInfo(lcX) << "re-throw" << ex.error();
        throw;
    }
    return 0;
}

// Homes without switching servos on and without the servo pauses; safeProbeAll does both.
qint32 Adlink::probeAll()
{
    return guardedHoming(true, [this] { __safeProbeAll(false); });
}

qint32 Adlink::safeProbeAll()
{
    return guardedHoming(true, [this] { __safeProbeAll(true); });
}

qint32 Adlink::probeUZ()
{
    return guardedHoming(false, [this] { __probeUZ(); });
}

qint32 Adlink::probeXY()
{
    return guardedHoming(true, [this] { __probeXY(); });
}

QList<qint32> Adlink::safeDetectPos()
{
    return __safeDetectPos();
}

// Marks the machine as probed without moving an axis or touching a counter, so positions go on
// counting from wherever the counters stand.
void Adlink::fakeProbed()
{
    if (objectRegistry.activeObject)
        objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    setProbed(true);
}

void Adlink::__axesProbe(const QList<qint32> &axes)
{
    qCInfo(lcX) << "__axesProbe" << axes;
    // Every axis is checked before the first is commanded, so a failure raised here leaves none of
    // them moving.
    for (const qint32 axis : axes)
        __axisProbeBeginCheck(axis);
    commandUnlessHalting(axes, [&] {
        for (const qint32 axis : axes)
            check(aps().APS_home_move(axis));
    });

    QList<qint32> pending = axes;
    QElapsedTimer clock;
    clock.start();
    const qint32 x = axisX();
    const qint32 y = axisY();
    // A halt names the axis a round of checks began with.
    qint32 roundFirst = axes.value(0);
    pollUntil(
        [&] {
            roundFirst = pending.value(0, roundFirst);
            // The index advances only when the axis stays: removing entry 0 of {3, 4, 5} puts 4 in
            // its place, and stepping on would skip it.
            for (qsizetype i = 0; i < pending.size();) {
                const qint32 axis = pending.at(i);
                __axisProbeCheck(axis);
                const qint32 status = motionStatus(axis);
                // A finished motion with MTS_ASTP set does not count as homed. Such an axis stays
                // pending until a check, a halt or the timeout ends the wait.
                if ((status & MTS_MDN) && !(status & MTS_ASTP)) {
                    pending.removeAt(i);
                    emit probeDone(headAxisIndex(axis));
                    qCInfo(lcX) << "__axesProbe done" << axis;
                } else {
                    ++i;
                }
                if (!__getDi(m_b204Id, 0, chEmgKnob))
                    EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
                // The door matters only to X and Y here; a group of Z axes homes on with it open.
                // The axis at hand is stopped at once, the rest of the head by guardedHoming.
                if ((axis == x || axis == y) && __getDi(m_b204Id, 0, chScreenSensor)) {
                    aps().APS_stop_move(axis);
                    EX_THROW(Exx::EX_GENERIC, tr("Door is open while axis (%1) is moving.").arg(axis));
                }
            }
            // Looked at before the clock, so a group that finishes in its last round is not
            // reported as timed out.
            if (pending.isEmpty())
                return true;
            if (clock.elapsed() > probeTimeoutMs) {
                QStringList ids;
                for (const qint32 axis : pending)
                    ids << QString::number(axis);
                for (const qint32 axis : pending)
                    check(aps().APS_stop_move(axis));
                EX_THROW(Exx::EX_GENERIC,
                         tr("Timed out while probing home (%1).").arg(ids.join(QStringLiteral(", "))));
            }
            return false;
        },
        [&] { return tr("waiting axis %01").arg(roundFirst); });
    qCInfo(lcX) << "__axesProbe done" << axes;
}

void Adlink::setSoftLimits(const QList<qint32> &axes, qint32 enable)
{
    for (const qint32 axis : axes) {
        check(aps().APS_set_axis_param(axis, PRA_SMEL_EN, enable));
        check(aps().APS_set_axis_param(axis, PRA_SPEL_EN, enable));
    }
}

// Declares the present place of each axis to be 0. For Z, X and Y this holds only until the home
// move; for U it is the zero that stays.
void Adlink::zeroCounters(const QList<qint32> &axes, bool servoOn)
{
    for (const qint32 axis : axes) {
        if (servoOn)
            check(aps().APS_set_servo_on(axis, 1));
        check(aps().APS_set_command(axis, 0));
        check(aps().APS_set_position(axis, 0));
    }
}

void Adlink::servoOnPause(qint32 ms, bool unsafeProbe)
{
    // Anything at or below 0 means no pause. The sleep is a plain one and runs its full length
    // even if a halt comes meanwhile.
    if (unsafeProbe || ms <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The order matters: servos on and counters cleared, then time for the servos to settle, and only
// then the home moves.
void Adlink::probeGroup(const QList<qint32> &group, bool servoOn, bool pause, bool unsafeProbe)
{
    qCInfo(lcX) << "Probing" << group;
    zeroCounters(group, servoOn);
    if (pause)
        servoOnPause(config().adlinkServoOnTime(), unsafeProbe);
    __axesProbe(group);
}

// Waits for one axis after another, which costs no extra time as they move together: moves of 2, 5
// and 1 seconds are over after 5.
void Adlink::waitUntilDone(const QList<qint32> &axes)
{
    // A card that cannot answer would keep this wait going for ever: its error ends it.
    for (const qint32 axis : axes)
        pollUntil([this, axis] { return __axisIsDone(axis); },
                  [axis] { return tr("checking axis %01").arg(axis); });
}

void Adlink::exerciseU()
{
    const QList<qint32> uAxes = {axisU0(), axisU1(), axisU2(), axisU3()};
    // Out to 1000 and back to 0. All four axes finish the first leg before the second is
    // commanded.
    for (const qint32 target : {uExercisePos, 0}) {
        commandUnlessHalting(uAxes, [&] {
            for (const qint32 axis : uAxes)
                check(aps().APS_absolute_move(axis, target, uExerciseSpeed));
        });
        waitUntilDone(uAxes);
    }
}

// Homes the whole head. An exception on the way leaves probed false and the soft limits off, so
// the machine counts as homed only after the last step.
void Adlink::__safeProbeAll(bool powerOn)
{
    Locks lock(*this, LockMove);
    const bool unsafeProbe = readUnsafeProbe();
    ENTRY_TRACE();
    const QList<qint32> axes = headAxes();
    setSoftLimits(axes, softLimitsOff);
    // Only a warning: homing goes on either way. It appears for a servo-on run of a machine
    // already probed, or a plain run of one that is not.
    if (powerOn == probed())
        qCWarning(lcX).noquote()
            << QStringLiteral("powerOn(%1) ==  probed(%2) probing.").arg(int(powerOn)).arg(int(probed()));
    setProbed(false);
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    if (__getDi(m_b204Id, 0, chScreenSensor))
        EX_THROW(Exx::EX_GENERIC, tr("Door is open while probing home."));
    zeroCounters({axisU0(), axisU1(), axisU2(), axisU3()}, powerOn);
    // Z goes before the gantry, the same order __probeXY enforces through uzProbed.
    probeGroup({axisZ0(), axisZ1(), axisZ2(), axisZ3()}, powerOn, powerOn, unsafeProbe);
    probeGroup({axisX(), axisY()}, powerOn, powerOn, unsafeProbe);
    if (powerOn)
        servoOnPause(config().adlinkServoOnTime() / 10, unsafeProbe);
    exerciseU();
    setSoftLimits(axes, softLimitsOn);
    setProbed(true);
}

// Homes Z, then zeroes and exercises U, with servos always switched on. Success sets only the U/Z
// flag and leaves probed as it was; failure clears both.
void Adlink::__probeUZ()
{
    Locks lock(*this, LockMove);
    const bool unsafeProbe = readUnsafeProbe();
    m_uzProbed.store(false);
    ENTRY_TRACE();
    const QList<qint32> zAxes = {axisZ0(), axisZ1(), axisZ2(), axisZ3()};
    const QList<qint32> uAxes = {axisU0(), axisU1(), axisU2(), axisU3()};
    setSoftLimits(zAxes + uAxes, softLimitsOff);
    try {
        zeroCounters(uAxes, true);
        probeGroup(zAxes, true, true, unsafeProbe);
        servoOnPause(config().adlinkServoOnTime(), unsafeProbe);
        exerciseU();
    } catch (...) {
        // The nozzle axes' counters were reset somewhere short of home: whatever was
        // homed before no longer holds.
        setProbed(false);
        throw;
    }
    setSoftLimits(zAxes + uAxes, softLimitsOn);
    m_uzProbed.store(true);
}

void Adlink::__probeXY()
{
    Locks lock(*this, LockMove);
    const bool unsafeProbe = readUnsafeProbe();
    ENTRY_TRACE();
    const QList<qint32> xy = {axisX(), axisY()};
    setSoftLimits(xy, softLimitsOff);
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    if (__getDi(m_b204Id, 0, chScreenSensor))
        EX_THROW(Exx::EX_GENERIC, tr("Door is open while probing home."));
    // These refusals stand outside the try block because no counter has been touched yet, so an
    // earlier probed state remains valid.
    if (!uzProbed())
        EX_THROW(Exx::EX_GENERIC, tr("U/Z axes are not probed yet."));
    try {
        probeGroup(xy, true, true, unsafeProbe);
    } catch (...) {
        // The gantry's counters were reset somewhere short of home.
        setProbed(false);
        throw;
    }
    setSoftLimits(xy, softLimitsOn);
}

// Returns twelve positions: four Z minus ends, four Z plus ends, two X/Y minus ends, two X/Y plus
// ends. Callers depend on this order, which differs from the order of measuring, where Z plus
// comes first.
QList<qint32> Adlink::__safeDetectPos()
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    for (const qint32 pos : axesPos(headAxes())) {
        // A position of 10 or -10 still passes, 11 does not. The U axes are included although
        // their travel is not measured.
        if (qAbs(pos) > zeroTolerance)
            EX_THROW(Exx::EX_GENERIC, tr("Not all Axes in zero position."));
    }
    const QList<qint32> zAxes = {axisZ0(), axisZ1(), axisZ2(), axisZ3()};
    const QList<qint32> xy = {axisX(), axisY()};
    // Runs the axes in the direction given by the sign of speed until the motion ends, notes where
    // they stand and brings them back to 0, so the next run starts from zero again.
    auto travel = [this](const QList<qint32> &axes, qint32 speed, qint32 returnSpeed, bool safeWait) {
        commandUnlessHalting(axes, [&] {
            for (const qint32 axis : axes)
                check(aps().APS_velocity_move(axis, speed));
        });
        safeWait ? __axesSafeWait(axes) : __axesWait(axes);
        // Must be read before the return move is commanded, or the end positions are gone.
        const QList<qint32> end = axesPos(axes);
        commandUnlessHalting(axes, [&] {
            for (const qint32 axis : axes)
                check(aps().APS_absolute_move(axis, 0, returnSpeed));
        });
        safeWait ? __axesSafeWait(axes) : __axesWait(axes);
        return end;
    };
    try {
        // Both Z runs are finished, with Z back at 0, before the gantry starts to move.
        const QList<qint32> zPlus = travel(zAxes, zDetectSpeed, zReturnSpeed, false);
        const QList<qint32> zMinus = travel(zAxes, -zDetectSpeed, zReturnSpeed, false);
        const QList<qint32> xyMinus = travel(xy, -xyDetectSpeed, xyReturnSpeed, true);
        const QList<qint32> xyPlus = travel(xy, xyDetectSpeed, xyReturnSpeed, true);
        return zMinus + zPlus + xyMinus + xyPlus;
    } catch (const Ex &) {
        // A velocity move runs until something stops it; none may be left running.
        if (const qint32 failure = stopHeadAxes())
            throwCardError(failure);
        throw;
    }
}
