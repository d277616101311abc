#include "ShimInternal.h"

#include "core/ActiveObject.h"
#include "core/EnterLeaveGuard.h"
#include "core/Int32.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

#include "core/Config.h"

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <limits>
#include <atomic>
#include <optional>
#include <utility>

ShimWords shimCommand;
ShimWords shimPosition;
ShimWords shimErrorPosition;
ShimWords shimTarget;
ShimWords shimMotionStatus;
ShimWords shimMotionIoStatus;
ShimWords shimDi;
ShimWords shimDiHeld;
ShimWords shimDo;
ShimNested shimAxisParam;
ShimNested shimBoardParam;
ShimNested shimTriggerCount;
ShimTables shimTriggerTable;
QMutex shimMutex;

namespace {
// Which move last claimed each axis (guarded by shimMutex).
QMap<qint32, quint64> axisClaims;
quint64 lastClaim = 0;

// Entries a test has told to fail (guarded by shimMutex); the flag keeps the common
// case free of the lock.
std::atomic<bool> anyFailure{false};
QMap<int, qint32> failures;

std::optional<qint32> failureOf(ApsEntry entry)
{
    if (!anyFailure.load(std::memory_order_relaxed))
        return std::nullopt;
    QMutexLocker lock(&shimMutex);
    const auto it = failures.constFind(int(entry));
    if (it == failures.cend())
        return std::nullopt;
    return *it;
}

// Whether the identity query answers in the swapped arrangement (a test's choice).
std::atomic<bool> shimBoardsSwapped{false};

// Test recording of calls (guarded by shimMutex); the flag keeps the common case free
// of the lock.
std::atomic<bool> recording{false};
QList<shimTest::Call> recordedCalls;

template <typename T> void appendIntegerArg(QList<qint32> &args, T value)
{
    if constexpr (std::is_same_v<T, qint32>)
        args.append(value);
}

template <typename... A> void recordCall(ApsEntry entry, A... args)
{
    QList<qint32> integers;
    (appendIntegerArg(integers, args), ...);
    QMutexLocker lock(&shimMutex);
    if (recording.load())
        recordedCalls.append({apsEntryName(entry), integers, QThread::currentThreadId()});
}

// A test's hook run before every entry (guarded by its own mutex, so the hook may call
// entries itself); the flag keeps the common case free of the lock.
std::atomic<bool> anyEntryHook{false};
QMutex entryHookMutex;
std::function<void(const char *)> entryHook;

void runEntryHook(ApsEntry entry)
{
    std::function<void(const char *)> hook;
    {
        QMutexLocker lock(&entryHookMutex);
        hook = entryHook;
    }
    if (hook)
        hook(apsEntryName(entry));
}

template <ApsEntry E, auto F> struct Failable;
template <ApsEntry E, typename... A, qint32 (*F)(A...)> struct Failable<E, F> {
    static qint32 call(A... args)
    {
        if (recording.load(std::memory_order_relaxed))
            recordCall(E, args...);
        if (anyEntryHook.load(std::memory_order_relaxed))
            runEntryHook(E);
        if (const auto code = failureOf(E))
            return *code;
        return F(args...);
    }
};

template <typename Fn> struct Silent;
template <typename... A> struct Silent<qint32 (*)(A...)> {
    static qint32 call(A...) { return 0; }
};

// A call of an entry nobody simulates is made visible, not fatal.
template <ApsEntry E, typename Fn> struct Stub;
template <ApsEntry E, typename... A> struct Stub<E, qint32 (*)(A...)> {
    static qint32 call(A...)
    {
        qCCritical(lcX).noquote() << "No."
                                  << QStringLiteral("qint32 %1_shim()").arg(QLatin1String(apsEntryName(E)));
        return 0;
    }
};

template <ApsEntry E, typename Fn> void installStub(Fn &slot)
{
    slot = &Failable<E, &Stub<E, Fn>::call>::call;
}

template <ApsEntry E, typename Fn> void installSilent(Fn &slot)
{
    slot = &Failable<E, &Silent<Fn>::call>::call;
}

double shimmedRatio()
{
    // Start-up sets the configuration before the cards come up; the fallback is its default.
    return objectRegistry.config ? objectRegistry.config->shimmedRatio() : 1.0;
}

// No simulated pause lasts longer than a day.
constexpr double longestShimSleepMs = 24.0 * 3600.0 * 1000.0;

// Set while the card closes: every simulated pause ends at once.
std::atomic<bool> closing{false};

bool halting()
{
    return closing.load() || (objectRegistry.activeObject && objectRegistry.activeObject->isHalting());
}

// How long the close waits for the simulator's workers.
constexpr int closeWaitMs = 10000;
} // namespace

qint32 populate_shims()
{
    Aps &table = apsForInstall();
#define SHIM_INSTALL_STUB(name, ...) installStub<ApsEntry::name>(table.name);
    APS_ENTRIES(SHIM_INSTALL_STUB, SHIM_INSTALL_STUB)
#undef SHIM_INSTALL_STUB
#define SHIM_INSTALL_SILENT(name) installSilent<ApsEntry::name>(table.name);
    SHIM_SILENT_ENTRIES(SHIM_INSTALL_SILENT)
#undef SHIM_INSTALL_SILENT
#define SHIM_INSTALL_SIMULATED(name) table.name = &Failable<ApsEntry::name, &name##_shim>::call;
    SHIM_SIMULATED_ENTRIES(SHIM_INSTALL_SIMULATED)
#undef SHIM_INSTALL_SIMULATED
    return 0;
}

qint64 shimedPauseMs(qint32 ms)
{
    const double d = ms * shimmedRatio();
    return d >= 0 && d <= longestShimSleepMs ? qint64(d) : 0;
}

void shimedMsleep(qint32 ms)
{
    if (ms < 0 || ms > 100000)
        qCWarning(lcX) << "bad sleep" << ms;
    double d = ms * shimmedRatio();
    if (d > 1000)
        qCWarning(lcX) << "sleep over 1000ms" << d;
    if (!(d >= 0)) { // not-a-number too: a ratio read as "nan" sleeps nothing
        qCWarning(lcX) << "sleep less than 0ms" << d;
        return;
    }
    // An infinite or absurd ratio would hold every simulated pause until a halt; it
    // sleeps nothing, as not-a-number does.
    if (!(d <= longestShimSleepMs)) {
        qCWarning(lcX) << "sleep too long" << d;
        return;
    }
    while (d > 200) {
        d -= 200;
        if (halting())
            return;
        QThread::msleep(200);
    }
    QThread::msleep(static_cast<unsigned long>(d));
}

QThreadPool &shimPool()
{
    // Made on first use, after the simulated state, so it is gone (its tasks finished)
    // before that state is.
    static QThreadPool pool;
    static const bool sized = [] {
        // Every axis can move and every reaction run at once.
        pool.setMaxThreadCount(64);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

void shimStart(int id, std::function<void()> body)
{
    shimPool().start([id, body = std::move(body)] { shimRunAsWorker(id, body); });
}

void shimRunAsWorker(int id, const std::function<void()> &body)
{
    XRAY_CATCH(EnterLeaveGuard guard(
                   [id] {
                       if (objectRegistry.activeObject)
                           objectRegistry.activeObject->registerCurrentThread(id);
                   },
                   [id] {
                       if (objectRegistry.activeObject)
                           objectRegistry.activeObject->unregisterCurrentThread(id);
                   });
               body());
}

quint64 shimClaimAxisLocked(qint32 axis)
{
    axisClaims[axis] = ++lastClaim;
    return lastClaim;
}

bool shimOwnsAxisLocked(qint32 axis, quint64 claim)
{
    return axisClaims.value(axis) == claim;
}

// Identity and queries.

qint32 APS_initial_shim(qint32 *boardMask, qint32)
{
    *boardMask = 3;
    QMutexLocker lock(&shimMutex);
    for (qint32 axis = 0; axis < 12; ++axis) {
        shimMotionStatus[axis] |= MTS_CSTP | MTS_MDN;
        shimMotionIoStatus[axis] |= MIO_SVON;
    }
    shimDi[0] |= 0x1;
    shimDi[1] |= 0x5;
    return 0;
}

// The card's close ends the simulated moves and reactions still under way: a worker
// left running past the program's end would register with objects already gone.
qint32 APS_close_shim()
{
    closing = true;
    const bool ended = shimPool().waitForDone(closeWaitMs);
    closing = false;
    if (!ended)
        qCWarning(lcX) << "simulator workers still running at the close";
    return 0;
}

qint32 APS_get_card_name_shim(qint32, qint32 *cardName)
{
    *cardName = DEVICE_NAME_AMP_20408C;
    return 0;
}

qint32 APS_get_first_axisId_shim(qint32 board, qint32 *firstAxis, qint32 *axisCount)
{
    if (shimBoardsSwapped.load() && (board == 0 || board == 1)) {
        *firstAxis = board == 0 ? 0 : 4;
        *axisCount = board == 0 ? 4 : 8;
        return 0;
    }
    switch (board) {
    case 0:
        *firstAxis = 0;
        *axisCount = 8;
        break;
    case 1:
        *firstAxis = 8;
        *axisCount = 4;
        break;
    default:
        *firstAxis = 0;
        *axisCount = 0;
    }
    return 0;
}

qint32 APS_get_device_info_shim(qint32, qint32, qint32 *value)
{
    *value = 0;
    return 0;
}

qint32 APS_get_axis_info_shim(qint32, qint32 *board, qint32 *axisNo, qint32 *port, qint32 *module)
{
    *board = 0;
    *axisNo = 0;
    *port = 0;
    *module = 0;
    return 0;
}

namespace {
qint32 readWord(ShimWords &words, qint32 key, qint32 *out)
{
    QMutexLocker lock(&shimMutex);
    *out = words[key];
    return 0;
}

qint32 writeWord(ShimWords &words, qint32 key, qint32 value)
{
    QMutexLocker lock(&shimMutex);
    words[key] = value;
    return 0;
}
} // namespace

qint32 APS_get_command_shim(qint32 axis, qint32 *command)
{
    return readWord(shimCommand, axis, command);
}

qint32 APS_set_command_shim(qint32 axis, qint32 command)
{
    return writeWord(shimCommand, axis, command);
}

qint32 APS_get_position_shim(qint32 axis, qint32 *position)
{
    return readWord(shimPosition, axis, position);
}

qint32 APS_set_position_shim(qint32 axis, qint32 position)
{
    return writeWord(shimPosition, axis, position);
}

qint32 APS_get_error_position_shim(qint32 axis, qint32 *error)
{
    return readWord(shimErrorPosition, axis, error);
}

qint32 APS_get_target_position_shim(qint32 axis, qint32 *target)
{
    return readWord(shimTarget, axis, target);
}

qint32 APS_motion_status_shim(qint32 axis)
{
    QMutexLocker lock(&shimMutex);
    return shimMotionStatus[axis];
}

qint32 APS_motion_io_status_shim(qint32 axis)
{
    QMutexLocker lock(&shimMutex);
    return shimMotionIoStatus[axis];
}

qint32 APS_set_axis_param_shim(qint32 axis, qint32 param, qint32 value)
{
    QMutexLocker lock(&shimMutex);
    shimAxisParam[axis][param] = value;
    return 0;
}

qint32 APS_get_axis_param_shim(qint32 axis, qint32 param, qint32 *value)
{
    QMutexLocker lock(&shimMutex);
    *value = shimAxisParam[axis][param];
    return 0;
}

// Both variants share one integer store, so fractions are cut toward zero; a value
// the store cannot hold is marked as the card marks it, with the lowest integer.
qint32 APS_set_axis_param_f_shim(qint32 axis, qint32 param, double value)
{
    const double t = std::trunc(value);
    const bool fits =
        t >= double(std::numeric_limits<qint32>::min()) && t <= double(std::numeric_limits<qint32>::max());
    QMutexLocker lock(&shimMutex);
    shimAxisParam[axis][param] = fits ? qint32(t) : std::numeric_limits<qint32>::min();
    return 0;
}

qint32 APS_get_axis_param_f_shim(qint32 axis, qint32 param, double *value)
{
    QMutexLocker lock(&shimMutex);
    *value = shimAxisParam[axis][param];
    return 0;
}

qint32 APS_set_board_param_shim(qint32 board, qint32 param, qint32 value)
{
    QMutexLocker lock(&shimMutex);
    shimBoardParam[board][param] = value;
    return 0;
}

qint32 APS_get_board_param_shim(qint32 board, qint32 param, qint32 *value)
{
    QMutexLocker lock(&shimMutex);
    *value = shimBoardParam[board][param];
    return 0;
}

namespace shimTest {
bool failEntry(const char *name, qint32 code)
{
    const int index = apsEntryIndex(name);
    if (index < 0)
        return false;
    QMutexLocker lock(&shimMutex);
    failures.insert(index, code);
    anyFailure.store(true);
    return true;
}

void clearFailures()
{
    QMutexLocker lock(&shimMutex);
    failures.clear();
    anyFailure.store(false);
}

void setInput(qint32 board, qint32 channel, bool on)
{
    QMutexLocker lock(&shimMutex);
    // A reaction already due came before this change and must not undo it later.
    shimApplyDueReactionsLocked();
    if (on)
        shimDi[board] |= shimBit(channel);
    else
        shimDi[board] &= ~shimBit(channel);
}

void holdInput(qint32 board, qint32 channel, bool on)
{
    setInput(board, channel, on);
    QMutexLocker lock(&shimMutex);
    shimDiHeld[board] |= shimBit(channel);
}

void releaseInputs()
{
    QMutexLocker lock(&shimMutex);
    shimDiHeld.clear();
}

void setMotionStatusBits(qint32 axis, qint32 set, qint32 clear)
{
    QMutexLocker lock(&shimMutex);
    shimMotionStatus[axis] = (shimMotionStatus[axis] | set) & ~clear;
}

void swapBoards(bool on)
{
    shimBoardsSwapped.store(on);
}

void setMotionIoStatusBits(qint32 axis, qint32 set, qint32 clear)
{
    QMutexLocker lock(&shimMutex);
    shimMotionIoStatus[axis] = (shimMotionIoStatus[axis] | set) & ~clear;
}

void setEntryHook(std::function<void(const char *)> hook)
{
    QMutexLocker lock(&entryHookMutex);
    anyEntryHook.store(bool(hook));
    entryHook = std::move(hook);
}

void startRecording()
{
    QMutexLocker lock(&shimMutex);
    recordedCalls.clear();
    recording.store(true);
}

QList<Call> stopRecording()
{
    QMutexLocker lock(&shimMutex);
    recording.store(false);
    return std::exchange(recordedCalls, {});
}
} // namespace shimTest
