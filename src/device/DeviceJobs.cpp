// The site jobs of a programmer unit, their launchers, their error paths and the wait
// for them.
#include "Device.h"

#include "Adapter.h"
#include "Socket.h"
#include "core/ActiveObject.h"
#include "core/HaltSleep.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/PoolTask.h"
#include "media/Parcel.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QThread>
#include <utility>

namespace {

constexpr int workerEmptyCheck = 12;
constexpr int workerRun = 13;
constexpr int workerResume = 14;

// Inside a catch block: the record of the failure being handled and its kind, 0 for an
// Ex, 1 for a standard exception, 2 for anything else.
std::pair<Ex, int> caughtFailure(const char *function, const char *file, int line)
{
    int kind = 2;
    try {
        throw;
    } catch (const Ex &) {
        kind = 0;
    } catch (const std::exception &) {
        kind = 1;
    } catch (...) {
    }
    return {exFromCurrentException(function, file, line), kind};
}

template <typename E> const char *keyOf(E value)
{
    return QMetaEnum::fromType<E>().valueToKey(value);
}

} // namespace

void Device::toStatus(DEVICE_STATUS v)
{
    setDeviceStatus(v);
    qCInfo(lcX) << ioTag() << keyOf(v);
}

void Device::toAction(DEVICE_ACTION v)
{
    setDeviceAction(v);
    qCInfo(lcX) << ioTag() << keyOf(v);
}

bool Device::launch(int workerId, DEVICE_STATUS status, int (Device::*job)())
{
    // A second job would drive the same clamp and write the same parts as the first.
    if (m_jobActive.exchange(true)) {
        qCWarning(lcX) << ioTag() << "job still running, refused:" << keyOf(status);
        return false;
    }
    unitJobBegun();
    if (status != deviceStatus())
        toStatus(status);
    startPoolTask(workerId, [this, job] {
        XRAY_CATCH((this->*job)());
        // Only a failure inside a job's own error path lands here; the unit must not be
        // left waiting for ever in a job state.
        const DEVICE_STATUS now = deviceStatus();
        if (now == DEVICE_RUNNING || now == DEVICE_EMPTYCHECKING)
            toStatus(DEVICE_BAD);
        m_jobActive.store(false);
        unitJobEnded();
    });
    return true;
}

int Device::siteIsEmpty()
{
    QMutexLocker lock(&m_unitLock);
    const int skip = objectRegistry.option->skipReadyCheck();
    int atRisk = 0;
    for (Socket *s : ioCells())
        if (s->risk() >= skip)
            ++atRisk;
    if (atRisk == 0)
        return 0;
    launch(workerEmptyCheck, DEVICE_EMPTYCHECKING, &Device::_siteIsEmpty);
    return 0;
}

int Device::siteRun()
{
    QMutexLocker lock(&m_unitLock);
    launch(workerRun, DEVICE_RUNNING, &Device::_siteRun);
    return 0;
}

int Device::siteResume()
{
    QMutexLocker lock(&m_unitLock);
    if (deviceStatus() != DEVICE_RUNNING)
        return 0;
    if (m_jobActive.load()) {
        qCWarning(lcX) << ioTag() << "job still running, resume refused";
        return 0;
    }
    qCWarning(lcX) << "Mach" << ioTag() << "Resuming.";
    launch(workerResume, DEVICE_RUNNING, &Device::_siteResume);
    return 0;
}

void Device::failHeldParts(int code)
{
    for (Socket *s : ioCells()) {
        if (!s->isRegistered())
            continue;
        if (Parcel *part = s->payload())
            part->setRetCode(code);
        s->setFail(s->fail() + 1);
        s->setFailInRowCount(s->failInRowCount() + 1);
        emit s->codeChanged();
        emit s->cellColorChanged();
    }
}

void Device::siteJob(const char *function, const char *logWord, const std::function<QList<int>()> &clamped,
                     const std::function<void(const QList<int> &)> &opened,
                     const std::function<void(int kind)> &failed)
{
    try {
        toAction(DEVICE_ACTION_CLOSING);
        __clamp_off_and_wait__();
        const QList<int> codes = clamped();
        toAction(DEVICE_ACTION_OPENING);
        __clamp_on_and_wait__();
        if (opened)
            opened(codes);
        toAction(DEVICE_ACTION_IDLE);
        toStatus(DEVICE_DONE);
    } catch (...) {
        const auto [failure, kind] = caughtFailure(function, __FILE__, __LINE__);
        failed(kind);
        setLastError(failure);
        toAction(DEVICE_ACTION_IDLE);
        toStatus(DEVICE_BAD);
    }
    qCInfo(lcX) << ioTag() << logWord << QThread::currentThread() << ActiveObject::currentThreadId();
}

int Device::_siteIsEmpty()
{
    siteJob(
        Q_FUNC_INFO, "is-empty",
        [this] {
            toAction(DEVICE_ACTION_EMPTYCHECKING);
            __is_empty__();
            return QList<int>();
        },
        {},
        [this](int) {
            toAction(DEVICE_ACTION_OPENING);
            // A clamp that will not open is reported on its own; the unit still ends bad.
            XRAY_CATCH(__clamp_on_and_wait__());
        });
    return 0;
}

int Device::_siteRun()
{
    qCInfo(lcX) << ioTag() << "site_run" << QThread::currentThread() << ActiveObject::currentThreadId();
    for (Socket *s : socketList())
        s->raiseRisk();
    siteJob(
        Q_FUNC_INFO, "run",
        [this] {
            qCDebug(lcX) << ioTag() << "__start__";
            __readyToRun__();
            __run__();
            return __wait__();
        },
        [this](const QList<int> &codes) { __update__(codes); },
        [this](int kind) { failHeldParts(101 + kind); });
    return 0;
}

int Device::_siteResume()
{
    siteJob(
        Q_FUNC_INFO, "resume",
        [this] {
            const QList<int> codes = __wait__();
            if (objectRegistry.option->autoUpdateHwInfo() && !adapter())
                setAdapter(fetchAdapter());
            return codes;
        },
        [this](const QList<int> &codes) { __update__(codes); },
        [this](int kind) {
            toAction(DEVICE_ACTION_CLOSING);
            XRAY_CATCH(__clamp_off_and_wait__());
            failHeldParts(104 + kind);
        });
    return 0;
}

int Device::ioWait()
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const DEVICE_STATUS status = deviceStatus();
        // The job's flag outlives its last status change by a few steps; a caller that
        // launches again right after this wait must not find the old job still there.
        if (status != DEVICE_RUNNING && status != DEVICE_EMPTYCHECKING && !m_jobActive.load())
            break;
        qCDebug(lcX) << ioTag() << "waiting on" << keyOf(status);
        const ActiveObject *active = objectRegistry.activeObject;
        if (active && active->isHalting() && timer.elapsed() > 2000) {
            qCCritical(lcX) << ioTag() << keyOf(status) << keyOf(deviceAction()) << "had to quit.";
            break;
        }
        const int interval = objectRegistry.option ? objectRegistry.option->machIoWaitInterval() : 200;
        // Under a halt the 2 s of grace pass in short slices.
        if (!sleepUnlessHalted(qMax(1, interval)))
            QThread::msleep(50);
    }
    const qint64 waited = timer.elapsed();
    if (waited > 1000)
        qCInfo(lcX) << ioTag() << "waited for" << waited << "ms";
    else
        qCDebug(lcX) << ioTag() << "waited for" << waited << "ms";
    return 0;
}
