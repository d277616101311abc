#include "ShimInternal.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/TriggeredCamera.h"

#include <QRandomGenerator>
#include <QThreadPool>
#include <cmath>

namespace {
void absoluteMoveTask(qint32 axis, qint32 requested, qint32 speed, quint64 claim)
{
    EntryRaiiObject_dyn trace(QStringLiteral("void absoluteMoveTask(qint32, qint32, qint32)"));
    qCDebug(lcX) << "abs_move" << axis << requested << speed;
    qint64 start = 0;
    {
        QMutexLocker lock(&shimMutex);
        start = shimPosition[axis];
        shimErrorPosition[axis] = 0;
    }
    // 64-bit: a full-range distance does not fit 32 bits.
    const qint64 distance = qint64(requested) - start;
    const qint64 stepMs = qAbs(distance / 10000);
    const qint64 step = distance / 10;
    qCDebug(lcX) << "wait ds" << stepMs << "ms";
    for (int k = 0; k < 10; ++k) {
        shimedMsleep(qint32(qMin<qint64>(stepMs, std::numeric_limits<qint32>::max())));
        QMutexLocker lock(&shimMutex);
        if (!shimOwnsAxisLocked(axis, claim))
            return;
        shimCommand[axis] = qint32(shimCommand[axis] + step);
        shimPosition[axis] = qint32(shimPosition[axis] + step);
        shimErrorPosition[axis] = 0;
    }
    qint32 command = 0;
    {
        QMutexLocker lock(&shimMutex);
        if (!shimOwnsAxisLocked(axis, claim))
            return;
        shimCommand[axis] = requested;
        shimPosition[axis] = requested;
        shimTarget[axis] = requested;
        shimErrorPosition[axis] = 0;
        command = shimCommand[axis];
    }
    qCDebug(lcX) << "cmd" << axis << command << requested;
    QMutexLocker lock(&shimMutex);
    if (shimOwnsAxisLocked(axis, claim))
        shimMotionStatus[axis] |= MTS_CSTP | MTS_MDN;
}

void homeTask(qint32 axis, quint64 claim)
{
    try {
        const int ms = 100 * int(QRandomGenerator::global()->bounded(5));
        qCDebug(lcX).noquote() << QStringLiteral("Shim homing (%1) for (%2) ms.").arg(axis).arg(ms);
        shimedMsleep(ms);
        {
            QMutexLocker lock(&shimMutex);
            if (!shimOwnsAxisLocked(axis, claim))
                return;
            shimCommand[axis] = 0;
            shimPosition[axis] = 0;
            shimTarget[axis] = 0;
            shimErrorPosition[axis] = 0;
        }
        qCDebug(lcX).noquote() << QStringLiteral("Shim homing (%1) done").arg(axis);
        QMutexLocker lock(&shimMutex);
        if (shimOwnsAxisLocked(axis, claim))
            shimMotionStatus[axis] |= MTS_CSTP | MTS_MDN;
    } catch (...) {
        qCCritical(lcX) << "wtf.";
    }
}

TriggeredCamera *triggeredCamera()
{
    return dynamic_cast<TriggeredCamera *>(objectRegistry.cameraLower);
}

QMutex triggerHookMutex;
std::function<void()> triggerHook;

void fireTriggerHook()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&triggerHookMutex);
        hook = triggerHook;
    }
    if (hook)
        hook();
}

constexpr qint32 triggerBoard = 1;
constexpr qint32 triggerChannel = 0;
constexpr qint32 axisX = 8;
constexpr qint32 axisY = 9;
} // namespace

void shimTest::setTriggerHook(std::function<void()> hook)
{
    QMutexLocker lock(&triggerHookMutex);
    triggerHook = std::move(hook);
}

// The target is the requested position from the command on, as a card reports it: the
// runs decide from it whether an axis still has to be sent somewhere, and a target that
// crept along with the position would have them command an axis that is still moving.
qint32 APS_absolute_move_shim(qint32 axis, qint32 position, qint32 maxSpeed)
{
    quint64 claim = 0;
    {
        QMutexLocker lock(&shimMutex);
        shimMotionStatus[axis] &= ~(MTS_MDN | MTS_CSTP);
        shimTarget[axis] = position;
        claim = shimClaimAxisLocked(axis);
    }
    shimStart(shimMoveWorker, [=] { absoluteMoveTask(axis, position, maxSpeed, claim); });
    return 0;
}

qint32 APS_home_move_shim(qint32 axis)
{
    quint64 claim = 0;
    {
        QMutexLocker lock(&shimMutex);
        shimMotionStatus[axis] &= ~(MTS_MDN | MTS_CSTP);
        claim = shimClaimAxisLocked(axis);
    }
    shimPool().start([axis, claim] { homeTask(axis, claim); });
    return 0;
}

// Only the status shows the stop: a task still running goes on to its end.
qint32 APS_stop_move_shim(qint32 axis)
{
    QMutexLocker lock(&shimMutex);
    shimMotionStatus[axis] |= MTS_CSTP | MTS_MDN;
    return 0;
}

// Always X (axis 8) to the first position and Y (axis 9) to the second, on the caller's
// thread; each step fires one armed compare position, if any are left. A newer move on
// X or Y takes that axis over: from then on this one leaves it alone.
qint32 APS_absolute_linear_move_shim(qint32, const qint32 *, const qint32 *positions, qint32)
{
    const qint32 requestedX = positions[0];
    const qint32 requestedY = positions[1];
    qint64 startX = 0;
    qint64 startY = 0;
    quint64 claimX = 0;
    quint64 claimY = 0;
    {
        QMutexLocker lock(&shimMutex);
        startX = shimPosition[axisX];
        startY = shimPosition[axisY];
        shimMotionStatus[axisX] &= ~(MTS_MDN | MTS_CSTP);
        shimMotionStatus[axisY] &= ~(MTS_MDN | MTS_CSTP);
        shimTarget[axisX] = requestedX;
        shimTarget[axisY] = requestedY;
        claimX = shimClaimAxisLocked(axisX);
        claimY = shimClaimAxisLocked(axisY);
    }
    const qint64 dx = (requestedX - startX) / 10;
    const qint64 dy = (requestedY - startY) / 10;
    const auto stepMs = qint64(std::abs(std::sqrt(double(dx * dx + dy * dy)) / 100));
    TriggeredCamera *const fakeCamera = triggeredCamera();
    // Called with shimMutex held; false once neither axis is this move's any more.
    const auto update = [&](const auto &moveAxis) {
        const bool ownsX = shimOwnsAxisLocked(axisX, claimX);
        const bool ownsY = shimOwnsAxisLocked(axisY, claimY);
        if (ownsX)
            moveAxis(axisX, dx, requestedX);
        if (ownsY)
            moveAxis(axisY, dy, requestedY);
        return ownsX || ownsY;
    };

    for (qint32 k = 1; k <= 10; ++k) {
        shimedMsleep(qint32(qMin<qint64>(stepMs, std::numeric_limits<qint32>::max())));
        bool armed = false;
        {
            QMutexLocker lock(&shimMutex);
            const bool owned = update([](qint32 axis, qint64 step, qint32) {
                shimCommand[axis] = qint32(shimCommand[axis] + step);
                shimPosition[axis] = qint32(shimPosition[axis] + step);
                shimErrorPosition[axis] = 0;
            });
            if (!owned)
                return 0;
            // A real card counts every position it fires, whatever camera listens.
            armed = !shimTriggerTable[triggerBoard][triggerChannel].isEmpty();
            if (armed)
                shimTriggerCount[triggerBoard][triggerChannel] = k;
        }
        if (!armed)
            continue;
        // The camera reads the count back through the entry table, so the lock is free.
        if (fakeCamera)
            fakeCamera->triggerred();
        fireTriggerHook();
        qint32 dequeued = 0;
        {
            QMutexLocker lock(&shimMutex);
            auto &list = shimTriggerTable[triggerBoard][triggerChannel];
            if (list.isEmpty())
                continue;
            dequeued = list.takeFirst();
        }
        qCDebug(lcX) << "dequeued:" << dequeued;
    }

    QMutexLocker lock(&shimMutex);
    update([](qint32 axis, qint64, qint32 requested) {
        shimCommand[axis] = requested;
        shimPosition[axis] = requested;
        shimTarget[axis] = requested;
        shimErrorPosition[axis] = 0;
        shimMotionStatus[axis] |= MTS_CSTP | MTS_MDN;
    });
    return 0;
}
