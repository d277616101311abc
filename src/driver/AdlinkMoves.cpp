/*
 * Moves the head axes of the machine, the X/Y gantry plus four Z and four U axes, through the
 * motion card library. A public move takes its axis locks in one fixed order; an inner move then
 * takes the move lock, tests axis state, limits and safety inputs, and sends the command. The
 * waiting variants go on to poll until the motion has ended. Axis locks last through that wait,
 * while the move lock is free again once the command is out. Gantry moves also hold a door lock
 * output, counted across overlapping moves. A machine halt ends commands and waits with one kind
 * of exception.
 */
#include "driver/AdlinkInternal.h"

#include "core/ActiveObject.h"
#include "core/EnterLeaveGuard.h"
#include "core/Int32.h"
#include "core/UnsafeVariables.h"
#include "core/XRay.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QVector3D>
#include <QtConcurrent>
#include <system_error>

using namespace adlink;

namespace {

// Held by each inner move from its first check to its last card command and by each
// homing run; always taken after the axis locks.
std::mutex moveMutex;

// Bit i is set while this thread owns the mutex at index i of lockAt(). Being per thread, it needs
// no protection of its own, but a group must be released by the thread that took it.
thread_local quint32 heldLocks = 0;
// Counts completed groups only; a request refused for its order adds to orderViolations instead.
std::atomic<quint64> groupsTaken{0};
std::atomic<quint64> orderViolations{0};

// A nozzle lowered this far (or further) must not be carried across the machine.
constexpr qint32 zUpTolerance = 100;
// Gantry moves up to this distance may run with a nozzle down or the door open.
constexpr qint64 longMove = 1000;
// Stands for the moving X/Y pair in the briefs of the linear move.
constexpr qint32 xyPairAxis = 17;

QString joinAxes(const QList<qint32> &axes)
{
    QStringList parts;
    for (const qint32 axis : axes)
        parts << QString::number(axis);
    return parts.join(QLatin1Char(','));
}

} // namespace

// ---- locks ---------------------------------------------------------------------------

Adlink::Locks::Locks(Adlink &adlink, quint32 set) : m_adlink(adlink)
{
    // Ascending index is the lock order, whatever order the caller wrote the flags in. LockX |
    // LockZ0 takes index 0 and then index 2, so two threads with overlapping groups cannot each
    // hold what the other wants.
    for (int i = 0; i < lockCount; ++i) {
        const quint32 bit = 1u << i;
        if (!(set & bit))
            continue;
        // Anything held at this place or later in the order would make this request
        // wait against a thread that waits for us.
        if (heldLocks & ~(bit - 1)) {
            // The mask ~(bit - 1) covers this bit and those above it. A thread that holds index 1
            // and asks for index 0 ends up here, while one that holds 0 and 2 and asks for 10
            // passes. Asking again for a mutex already held is refused too, since std::mutex must
            // not be locked twice by one thread.
            orderViolations.fetch_add(1);
            qCCritical(lcX) << "lock order violated: asked" << Qt::hex << bit << "holding" << heldLocks;
            // The destructor does not run for an object whose constructor throws, so the mutexes
            // this group has taken so far are given back here. Only bits in m_set are released;
            // locks of outer groups on the same thread stay held.
            for (int j = i - 1; j >= 0; --j) {
                if (m_set & (1u << j)) {
                    m_adlink.lockAt(j).unlock();
                    heldLocks &= ~(1u << j);
                }
            }
            m_set = 0;
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        m_adlink.lockAt(i).lock();
        // Recorded only after lock() has returned, so a request that is still blocked does not
        // show as held.
        heldLocks |= bit;
        m_set |= bit;
    }
    groupsTaken.fetch_add(1);
}

Adlink::Locks::~Locks()
{
    // Releases just this group's bits, in reverse order, so an inner group such as LockMove leaves
    // the caller's axis locks in place.
    for (int i = lockCount - 1; i >= 0; --i) {
        const quint32 bit = 1u << i;
        if (m_set & bit) {
            m_adlink.lockAt(i).unlock();
            heldLocks &= ~bit;
        }
    }
}

quint64 Adlink::lockGroupsTaken()
{
    return groupsTaken.load();
}

quint64 Adlink::lockOrderViolations()
{
    return orderViolations.load();
}

// Answers for the calling thread alone; locks held by other threads do not show here.
quint32 Adlink::locksHeldByThisThread()
{
    return heldLocks;
}

// The position in the table is both the flag's bit number and the place in the lock order, so the
// Lock flags and this array must change together. The last entry is the file-wide moveMutex: it
// can be taken on top of the axis locks, but no axis lock may be requested while it is held.
std::mutex &Adlink::lockAt(int index)
{
    std::mutex *const table[lockCount] = {&xMutex,  &yMutex,  &z0Mutex, &z1Mutex, &z2Mutex,  &z3Mutex,
                                          &u0Mutex, &u1Mutex, &u2Mutex, &u3Mutex, &moveMutex};
    return *table[index];
}

// ---- axis reads, stops and waits -----------------------------------------------------

qint32 Adlink::__axisCmd(qint32 axis)
{
    qint32 value = 0;
    check(aps().APS_get_command(axis, &value));
    return value;
}

qint32 Adlink::__axisPos(qint32 axis)
{
    qint32 value = 0;
    check(aps().APS_get_position(axis, &value));
    return value;
}

qint32 Adlink::__axisTgt(qint32 axis)
{
    qint32 value = 0;
    check(aps().APS_get_target_position(axis, &value));
    return value;
}

bool Adlink::__axisIsDone(qint32 axis)
{
    // motionStatus() throws on a negative word before the bit is tested. Without that, a failed
    // read of -1, which has every bit set, would pass as a finished motion.
    return motionStatus(axis) & MTS_MDN;
}

namespace {
// One read per axis, in the order given.
template <typename Read> auto readEach(const QList<qint32> &axes, Read read)
{
    // The element type follows from the reader, so one helper yields lists of flags and of
    // positions. A reader that throws ends the whole read, and no partial list comes back.
    QList<decltype(read(0))> result;
    result.reserve(axes.size());
    for (const qint32 axis : axes)
        result << read(axis);
    return result;
}
} // namespace

QList<bool> Adlink::axesIsDone(const QList<qint32> &axes)
{
    return readEach(axes, [this](qint32 axis) { return __axisIsDone(axis); });
}

QList<qint32> Adlink::axesPos(const QList<qint32> &axes)
{
    return readEach(axes, [this](qint32 axis) { return __axisPos(axis); });
}

QList<qint32> Adlink::axesCmd(const QList<qint32> &axes)
{
    return readEach(axes, [this](qint32 axis) { return __axisCmd(axis); });
}

QList<qint32> Adlink::axesTgt(const QList<qint32> &axes)
{
    return readEach(axes, [this](qint32 axis) { return __axisTgt(axis); });
}

qint32 Adlink::axisCmd(qint32 axis)
{
    return __axisCmd(axis);
}

qint32 Adlink::axisTgt(qint32 axis)
{
    return __axisTgt(axis);
}

void Adlink::axisWait(qint32 axis)
{
    ENTRY_TRACE();
    qCDebug(lcX) << "axisWait" << axis;
    __axisWait(axis);
}

qint32 Adlink::xCmd()
{
    return __axisCmd(axisX());
}

qint32 Adlink::yCmd()
{
    return __axisCmd(axisY());
}

void Adlink::__axisStop(qint32 axis)
{
    ENTRY_TRACE();
    qCInfo(lcX) << "halt: " << axis;
    check(aps().APS_stop_move(axis));
}

void Adlink::__axesStop(const QList<qint32> &axes)
{
    ENTRY_TRACE();
    qCInfo(lcX) << "halt: " << axes;
    for (const qint32 axis : axes)
        __axisStop(axis);
}

void Adlink::throwHalt(const QString &place)
{
    EX_THROW(Exx::EX_USER_HALT, tr("User Halting, aborted at (%01)").arg(place));
}

// Does nothing unless the machine is halting, so it can stand before as well as after a command.
// One axis gets a translated text; several are listed, as in "moving axes 0,1".
void Adlink::refuseWhileHalting(const QList<qint32> &axes) const
{
    if (!isHalting())
        return;
    throwHalt(axes.size() == 1 ? tr("moving axis %01").arg(axes.first())
                               : QStringLiteral("moving axes ") + joinAxes(axes));
}

// The halt is tested on both sides of the command, because one raised while the card calls run
// would otherwise leave a freshly started motion going. In that case the axes are stopped first
// and the exception follows.
void Adlink::commandUnlessHalting(const QList<qint32> &axes, const std::function<void()> &command)
{
    refuseWhileHalting(axes);
    command();
    if (!isHalting())
        return;
    __axesStop(axes);
    refuseWhileHalting(axes);
}

// Calls done(), then tests for a halt, then pauses, so a condition that already holds returns
// without a pause. An empty haltPlace makes the loop ignore halts. beforeHaltThrow is optional and
// is the caller's chance to stop axes before the exception leaves. Exceptions from done() itself
// pass straight out.
void Adlink::pollUntil(const std::function<bool()> &done, const std::function<QString()> &haltPlace,
                       const std::function<void()> &beforeHaltThrow)
{
    for (;;) {
        // A motion that has ended while the machine halts still reports the halt: its
        // caller would otherwise go on to command the next move.
        const bool finished = done();
        if (haltPlace && isHalting()) {
            if (beforeHaltThrow)
                beforeHaltThrow();
            throwHalt(haltPlace());
        }
        if (finished)
            return;
        pausePoll();
    }
}

void Adlink::__axisWait(qint32 axis)
{
    ENTRY_TRACE();
    qCDebug(lcX) << "__axisWait" << axis;
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    // This wait only reads the card: on a halt it throws without sending a stop of its own, unlike
    // __axesSafeWait().
    pollUntil([this, axis] { return __axisIsDone(axis); },
              [axis] { return tr("waiting axis %01").arg(axis); });
    qCDebug(lcX) << "axis" << axis << "stopped.";
}

void Adlink::__axesWait(const QList<qint32> &axes)
{
    ENTRY_TRACE();
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    // A record thrown by a per-axis wait comes back out of the future as itself (Ex
    // is a QException); anything else arrives wrapped and is unwrapped here.
    try {
        // The axes are polled on pool threads, and the call returns when the last one is done. The
        // reduce step is there because this form requires one; the sum of zeros is not used. Pool
        // threads have their own heldLocks, so the caller's locks do not show there.
        QtConcurrent::blockingMappedReduced(
            QThreadPool::globalInstance(), axes,
            [this](qint32 axis) {
                __axisWait(axis);
                return 0;
            },
            [](int &sum, int value) { sum += value; });
    } catch (const QUnhandledException &e) {
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}

// The wait used by the gantry moves: on a halt or an emergency it stops the listed axes itself
// before throwing. It does not ask for probed(), which the inner moves have tested by then.
void Adlink::__axesSafeWait(const QList<qint32> &axes)
{
    ENTRY_TRACE();
    pollUntil(
        [&] {
            // Arrival is looked at before the emergency input, so once every axis is done that
            // input is no longer read. The input reads 0 while the emergency is on, and the axes
            // are stopped before the exception goes out.
            if (!axesIsDone(axes).contains(false))
                return true;
            if (!__getDi(m_b204Id, 0, chEmgKnob)) {
                __axesStop(axes);
                EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
            }
            return false;
        },
        [&] { return QStringLiteral("waiting axes ") + joinAxes(axes); }, [&] { __axesStop(axes); });
}

// ---- move checks and inner moves -----------------------------------------------------

namespace {

// Who asks for an axis's state: a move of the axis itself, a homing or height search
// of the axis itself, or a move of another axis that needs this one standing still.
enum class Asker { Move, Probe, Other };

// Picks the column of stateBriefs, with Asker picking the row, so a new fault needs an entry at
// the same place in all three rows. FaultCount must stay last because it sizes the table.
enum Fault { StatusFailed, InAstp, NotInCstp, InMotion, IoFailed, ServoOff, EmgOn, AlarmOn, FaultCount };

// Each brief is its own translatable text, so the translations find it. A homing
// check never asks about CSTP or motion.
const char *const stateBriefs[3][FaultCount] = {
    {
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while APS_motion_status (%2) == %3 < 0"),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while it is in ASTP."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while it is NOT in CSTP with command (%2)."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while it is in motion."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while APS_motion_io_status (%2) == %3 < 0"),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while it is not servo on."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while it is emg on."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while it is alarm on."),
    },
    {
        QT_TRANSLATE_NOOP("Adlink", "Try to probe axis (%1) while APS_motion_status (%2) == %3 < 0"),
        QT_TRANSLATE_NOOP("Adlink", "Try to probe axis (%1) while it is in ASTP."),
        nullptr,
        nullptr,
        QT_TRANSLATE_NOOP("Adlink", "Try to probe axis (%1) while APS_motion_io_status (%2) == %3 < 0"),
        QT_TRANSLATE_NOOP("Adlink", "Try to probe axis (%1) while it is not servo on."),
        QT_TRANSLATE_NOOP("Adlink", "Try to probe axis (%1) while it is emg on."),
        QT_TRANSLATE_NOOP("Adlink", "Try to probe axis (%1) while it is alarm on."),
    },
    {
        QT_TRANSLATE_NOOP("Adlink",
                          "Try to move axis (%1) while other axis (%2) APS_motion_status (%3) == %4 < 0"),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while other axis (%2) is in ASTP."),
        QT_TRANSLATE_NOOP("Adlink",
                          "Try to move axis (%1) while other axis (%2) is NOT in CSTP, with command (%3)."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while other axis (%2) is in motion."),
        QT_TRANSLATE_NOOP("Adlink",
                          "Try to move axis (%1) while other axis (%2) APS_motion_io_status (%2) == %3 < 0"),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while other axis (%2) is not servo on."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while other axis (%2) is emg on."),
        QT_TRANSLATE_NOOP("Adlink", "Try to move axis (%1) while other axis (%2) is alarm on."),
    },
};

// The brief names the moving axis, then the axis standing still (when that is
// another), then whatever the fault adds.
[[noreturn]] void refuse(Asker asker, Fault fault, qint32 axis, qint32 tested,
                         std::initializer_list<qint32> extra)
{
    // Each arg() call fills the lowest-numbered marker still left, so the order of the calls
    // matters. For a failed status of another axis, with axis 0 moving, axis 3 tested and status
    // -2, the calls insert 0, 3, 3 and -2, giving "Try to move axis (0) while other axis (3)
    // APS_motion_status (3) == -2 < 0".
    QString brief = Adlink::tr(stateBriefs[int(asker)][fault]).arg(axis);
    if (asker == Asker::Other)
        brief = brief.arg(tested);
    for (const qint32 value : extra)
        brief = brief.arg(value);
    EX_THROW(Exx::EX_GENERIC, brief);
}

// Flags for the optional tests in checkAxisState(). A failed status read and the I/O word tests
// apply whatever flags are passed.
constexpr unsigned testAstp = 1;
constexpr unsigned testRest = 2;

// The one sequence of state tests: the status word, then the I/O word. tested is the
// axis whose state is read; axis the one that is to move.
void checkAxisState(Asker asker, qint32 axis, qint32 tested, unsigned tests)
{
    const bool other = asker == Asker::Other;
    const qint32 status = aps().APS_motion_status(tested);
    if (status < 0)
        refuse(asker, StatusFailed, axis, tested, {tested, status});
    if ((tests & testAstp) && (status & MTS_ASTP))
        refuse(asker, InAstp, axis, tested, {});
    if (tests & testRest) {
        if (!(status & MTS_CSTP)) {
            // Read only to fill in the message, so its own status is not looked at: the refusal
            // follows either way.
            qint32 command = 0;
            aps().APS_get_command(tested, &command);
            refuse(asker, NotInCstp, axis, tested, {command});
        }
        // An axis counts as standing still only when CSTP and MDN are both set; this catches the
        // case where only the first one is.
        if (!(status & MTS_MDN))
            refuse(asker, InMotion, axis, tested, {});
    }
    const qint32 io = aps().APS_motion_io_status(tested);
    if (io < 0) {
        // The other axis's text names that axis once, in both places.
        if (other)
            refuse(asker, IoFailed, axis, tested, {io});
        refuse(asker, IoFailed, axis, tested, {tested, io});
    }
    // The first failing test decides the text: an axis that is off and in emergency at once is
    // reported as not servo on.
    if (!(io & MIO_SVON))
        refuse(asker, ServoOff, axis, tested, {});
    if (io & MIO_EMG)
        refuse(asker, EmgOn, axis, tested, {});
    if (io & MIO_ALM)
        refuse(asker, AlarmOn, axis, tested, {});
}

} // namespace

qint32 adlink::motionStatus(qint32 axis)
{
    // For callers that want the word itself. checkAxisState() reads the card directly instead, so
    // that its failure text can name the axes involved.
    const qint32 status = aps().APS_motion_status(axis);
    if (status < 0)
        Adlink::throwCardError(status);
    return status;
}

void Adlink::__axisCheck(qint32 axis)
{
    checkAxisState(Asker::Move, axis, axis, testAstp | testRest);
}

// Only the state of other is read; axis merely goes into the message, which is why __xyTo() can
// pass xyPairAxis there.
void Adlink::__axisCheckOther(qint32 axis, qint32 other)
{
    checkAxisState(Asker::Other, axis, other, testAstp | testRest);
}

// Requires the axis to be at rest but leaves ASTP untested. It asks as Move because the Probe row
// of stateBriefs has null pointers for the two rest faults, and refuse() needs a text.
void Adlink::__axisProbeBeginCheck(qint32 axis)
{
    checkAxisState(Asker::Move, axis, axis, testRest);
}

// The opposite choice: ASTP is refused, but an axis in motion passes, so this can be asked while a
// search is running.
void Adlink::__axisProbeCheck(qint32 axis)
{
    checkAxisState(Asker::Probe, axis, axis, testAstp);
}

namespace {

// The rates are stored on the card per axis and must be there before the move that uses them. The
// caller holds LockMove, so no other inner move can replace them between the parameter calls and
// the move.
void commandMove(Adlink &adlink, qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    adlink.commandUnlessHalting({axis}, [&] {
        Adlink::check(aps().APS_set_axis_param(axis, PRA_ACC, acc));
        Adlink::check(aps().APS_set_axis_param(axis, PRA_DEC, dec));
        Adlink::check(aps().APS_absolute_move(axis, pos, vel));
    });
}

// The injected failure of gantry moves, for exercising the callers' error paths.
void maybeRandomThrow()
{
    // The variable is read on every call, and when it is unset or empty the function has no
    // effect.
    const QString text = qEnvironmentVariable(UnsafeVariables::randomMoveFailure);
    if (text.isEmpty())
        return;
    bool ok = false;
    double value = text.toDouble(&ok);
    if (!ok)
        value = 0;
    // generateDouble() lies in [0, 1), so the value acts as a probability: 0.25 fails about one
    // move in four, 1 fails each one and 0 none. Text that is not a number was turned into 0 above
    // and so never fails a move.
    if (value > QRandomGenerator::global()->generateDouble())
        EX_THROW(
            Exx::EX_RANDOM, QCoreApplication::translate("Adlink", "Random error"),
            {{QLatin1String(UnsafeVariables::randomMoveFailure), text}, {QStringLiteral("value"), value}});
}

} // namespace

// The caller must already hold the locks of this axis, X and Y, because LockMove comes last in the
// order and no axis lock can be added afterwards. The checks throw before anything is sent, so a
// refused move leaves the card's parameters unchanged.
void Adlink::__zTo(qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    if (axis != axisZ0() && axis != axisZ1() && axis != axisZ2() && axis != axisZ3())
        EX_THROW(Exx::EX_GENERIC, tr("axis (%0) is not belong to Z axies {%1, %2, %3, %4}.")
                                      .arg(axis)
                                      .arg(axisZ0())
                                      .arg(axisZ1())
                                      .arg(axisZ2())
                                      .arg(axisZ3()));
    __axisCheck(axis);
    // One pair of z limits serves all four nozzles, and both ends are allowed positions.
    const float posLimit = config().sysPosLimit().z();
    const float negLimit = config().sysNegLimit().z();
    // Written so that a limit that is not a number refuses the move.
    if (!(float(pos) <= posLimit))
        EX_THROW(Exx::EX_GENERIC, tr("z (%1) > (%2)").arg(pos).arg(limitText(posLimit)));
    if (!(float(pos) >= negLimit))
        EX_THROW(Exx::EX_GENERIC, tr("z (%1) < (%2)").arg(pos).arg(limitText(negLimit)));
    // A nozzle may travel only while the gantry stands still with its servos on. With the X and Y
    // locks held by the caller, no gantry move through xToW(), yToW() or xyToW() can start between
    // this test and the command.
    __axisCheckOther(axis, axisX());
    __axisCheckOther(axis, axisY());
    commandMove(*this, axis, pos, acc, vel, dec);
}

// Tests only the axis itself: no travel limits and no gantry state. That is why uTo() needs no
// lock besides the one of its own axis.
void Adlink::__uTo(qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    if (axis != axisU0() && axis != axisU1() && axis != axisU2() && axis != axisU3())
        EX_THROW(Exx::EX_GENERIC, tr("axis (%0) is not belong to U axies {%1, %2, %3, %4}.")
                                      .arg(axis)
                                      .arg(axisU0())
                                      .arg(axisU1())
                                      .arg(axisU2())
                                      .arg(axisU3()));
    __axisCheck(axis);
    commandMove(*this, axis, pos, acc, vel, dec);
}

// Both limits are inclusive. The caller chooses the error code: single-axis moves pass the generic
// one, the linear move passes a separate code per axis. Any name other than 'x' is worded as y.
void Adlink::__checkTravel(Exx::EX_ERROR code, QChar name, qint32 pos, float posLimit, float negLimit)
{
    // Each brief is its own translatable text, so the translations find it.
    const bool isX = name == QLatin1Char('x');
    // Written so that a limit that is not a number refuses the move.
    if (!(float(pos) <= posLimit))
        EX_THROW(code, (isX ? tr("Axis x raw position (%1) > Limit (%2)")
                            : tr("Axis y raw position (%1) > Limit (%2)"))
                           .arg(pos)
                           .arg(limitText(posLimit)));
    if (!(float(pos) >= negLimit))
        EX_THROW(code, (isX ? tr("Axis x raw position (%1) < Limit (%2)")
                            : tr("Axis y raw position (%1) < Limit (%2)"))
                           .arg(pos)
                           .arg(limitText(negLimit)));
}

// Larger z values mean further down: 99 passes, 100 is refused, and so are all values above. The
// measured position and the commanded one must both be below the tolerance, since either alone
// could miss a nozzle whose position differs from its command.
void Adlink::__checkNozzlesUp()
{
    for (int n = 0; n < 4; ++n) {
        const qint32 z = axisZ(n);
        const qint32 zPos = __axisPos(z);
        if (zPos >= zUpTolerance)
            EX_THROW(Exx::EX_GENERIC,
                     tr("abnormal z (%1) position (%2) > (%3)").arg(z).arg(zPos).arg(zUpTolerance));
        const qint32 zCmd = __axisCmd(z);
        if (zCmd >= zUpTolerance)
            EX_THROW(Exx::EX_GENERIC,
                     tr("abnormal z (%1) command (%2) > (%3)").arg(z).arg(zCmd).arg(zUpTolerance));
    }
}

// The single-axis gantry move: X and Y differ only in their axis and travel limits.
void Adlink::__gantryAxisTo(qint32 axis, QChar name, float posLimit, float negLimit, qint32 pos, qint32 acc,
                            qint32 vel, qint32 dec)
{
    // Runs under the LockMove taken by __xTo() or __yTo(). The checks go from the axis itself to
    // the nozzles and the door, and the command is the last step, so any refusal leaves the axis
    // where it is.
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    __axisCheck(axis);
    __checkTravel(Exx::EX_GENERIC, name, pos, posLimit, negLimit);
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emergency signal is ON!"));
    for (int n = 0; n < 4; ++n)
        __axisCheckOther(axis, axisZ(n));
    // The difference is taken in 64 bits because two 32-bit positions can lie further apart than
    // 32 bits hold: from -2000000000 to 2000000000 is 4000000000. Going from 5000 to 6000 is 1000
    // and still short; 6001 makes it long and brings in the nozzle and door tests.
    const qint64 distance = qAbs(qint64(__axisPos(axis)) - pos);
    if (distance > longMove)
        __checkNozzlesUp();
    maybeRandomThrow();
    // The emergency input was tested above already, but many card reads lie in between, so it is
    // read again right before the command.
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    if (distance > longMove && __getDi(m_b204Id, 0, chScreenSensor))
        EX_THROW(Exx::EX_GENERIC, tr("Try to move axis (%1) while safety door is left open.").arg(axis));
    commandMove(*this, axis, pos, acc, vel, dec);
}

void Adlink::__xTo(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    __gantryAxisTo(axisX(), QLatin1Char('x'), config().sysPosLimit().x(), config().sysNegLimit().x(), pos,
                   acc, vel, dec);
}

void Adlink::__yTo(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    qCInfo(lcX) << Q_FUNC_INFO << axisY() << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    __gantryAxisTo(axisY(), QLatin1Char('y'), config().sysPosLimit().y(), config().sysNegLimit().y(), pos,
                   acc, vel, dec);
}

// Starts X and Y together as one linear move. Both axes must pass state and travel checks before
// the nozzles are looked at, and nothing is sent until all of them have passed.
void Adlink::__xyTo(QPoint pos, QPoint acc, QPoint vel, QPoint dec)
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    const qint32 x = axisX();
    const qint32 y = axisY();
    __axisCheck(x);
    __axisCheck(y);
    const QVector3D posLimit = config().sysPosLimit();
    const QVector3D negLimit = config().sysNegLimit();
    __checkTravel(Exx::EX_ADLINK_LIMIT_X, QLatin1Char('x'), pos.x(), posLimit.x(), negLimit.x());
    __checkTravel(Exx::EX_ADLINK_LIMIT_Y, QLatin1Char('y'), pos.y(), posLimit.y(), negLimit.y());
    for (int n = 0; n < 4; ++n)
        __axisCheckOther(xyPairAxis, axisZ(n));
    // Unlike the single-axis move, this one demands raised nozzles for any distance, even a very
    // short one.
    __checkNozzlesUp();
    maybeRandomThrow();
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    // With the door open, each axis is measured by itself rather than along the path: 1000 in X
    // together with 1000 in Y is still accepted, 1001 in either is not.
    if (__getDi(m_b204Id, 0, chScreenSensor)) {
        if (qAbs(qint64(pos.x()) - __axisPos(x)) > longMove)
            EX_THROW(Exx::EX_GENERIC, tr("Try to move axis (%1) while safety door is left open.").arg(x));
        if (qAbs(qint64(pos.y()) - __axisPos(y)) > longMove)
            EX_THROW(Exx::EX_GENERIC, tr("Try to move axis (%1) while safety door is left open.").arg(y));
    }
    // The halt test covers both axes as a pair, so a halt that arrives during these calls stops X
    // and Y alike.
    commandUnlessHalting({x, y}, [&] {
        check(aps().APS_set_axis_param(x, PRA_ACC, acc.x()));
        check(aps().APS_set_axis_param(x, PRA_DEC, dec.x()));
        check(aps().APS_set_axis_param(y, PRA_ACC, acc.y()));
        check(aps().APS_set_axis_param(y, PRA_DEC, dec.y()));
        const qint32 axes[2] = {x, y};
        const qint32 positions[2] = {pos.x(), pos.y()};
        // Two speeds near the top of the range do not fit 32 bits together.
        const qint64 pathSpeed = qAbs(qint64(vel.x())) + qAbs(qint64(vel.y()));
        // The path speed is the sum of the two magnitudes, not the diagonal: (30000, -40000) gives
        // 70000, not 50000.
        check(aps().APS_absolute_linear_move(2, axes, positions, truncateToInt32(double(pathSpeed))));
    });
}

// ---- public head moves ---------------------------------------------------------------

void Adlink::lockOutputOn()
{
    // One mutex covers the output and the counter together; otherwise a finishing move could
    // switch the output off just after a starting one had switched it on.
    std::lock_guard guard(lockOutputMutex);
    // Counted only once the output is on: a failed enter has no leave.
    __setDo(m_b204Id, 0, chLock, true);
    ++m_gantryMovers;
}

// Must be paired with a successful lockOutputOn(). With two movers the first release takes the
// counter from 2 to 1 and leaves the output on; the second reaches 0 and may switch it off. It
// does so only when the active object's id lies between ACT_IDLE and ACT_ERROR, and having no
// active object counts as idle. With any other id the output stays on.
void Adlink::lockOutputRelease()
{
    // Runs while an exception may be unwinding: a card failure here goes to the error
    // sink instead of ending the program.
    XRAY_CATCH({
        std::lock_guard guard(lockOutputMutex);
        // Another gantry move still holds or waits for its axes: its door stays locked.
        if (--m_gantryMovers > 0)
            return;
        const ActiveObject *active = objectRegistry.activeObject;
        const qint32 id = active ? qint32(active->activeId()) : qint32(ActiveObject::ACT_IDLE);
        if (id >= ActiveObject::ACT_IDLE && id <= ActiveObject::ACT_ERROR)
            __setDo(m_b204Id, 0, chLock, false);
    });
}

void Adlink::xToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    ENTRY_TRACE();
    qCInfo(lcX) << Q_FUNC_INFO << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    // Declared before the axis locks so that the output is on before this thread waits for them,
    // and so that, in reverse destruction order, it is released only after the locks are.
    EnterLeaveGuard doorLock([this] { lockOutputOn(); }, [this] { lockOutputRelease(); });
    // Holding all four Z locks until arrival keeps zTo() from lowering a nozzle while the gantry
    // travels.
    Locks locks(*this, LockX | LockZ0 | LockZ1 | LockZ2 | LockZ3);
    __xTo(pos, acc, vel, dec);
    __axesSafeWait({axisX()});
}

void Adlink::yToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    ENTRY_TRACE();
    qCInfo(lcX) << "yToW"
                << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    EnterLeaveGuard doorLock([this] { lockOutputOn(); }, [this] { lockOutputRelease(); });
    Locks locks(*this, LockY | LockZ0 | LockZ1 | LockZ2 | LockZ3);
    __yTo(pos, acc, vel, dec);
    __axesSafeWait({axisY()});
}

// Takes both gantry locks, so it excludes single X and Y moves for its whole duration. The result
// is 0 on success; failures are reported by exception.
qint32 Adlink::xyToW(QPoint pos, QPoint acc, QPoint vel, QPoint dec)
{
    ENTRY_TRACE();
    qCDebug(lcX) << "xyToW"
                 << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    EnterLeaveGuard doorLock([this] { lockOutputOn(); }, [this] { lockOutputRelease(); });
    Locks locks(*this, LockX | LockY | LockZ0 | LockZ1 | LockZ2 | LockZ3);
    __xyTo(pos, acc, vel, dec);
    __axesSafeWait({axisX(), axisY()});
    return 0;
}

// nozzle must be 0 to 3. Without wait the locks are dropped as soon as the command is sent, and
// the axis may still be moving; a gantry move can then get the locks but is refused by
// __axisCheckOther() until the nozzle is at rest.
void Adlink::zTo(int nozzle, bool wait, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    const QString name = QStringLiteral("z%1To%2").arg(nozzle).arg(wait ? QStringLiteral("W") : QString());
    EntryRaiiObject_dyn trace(name);
    qCDebug(lcX) << name << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    // The shift relies on the four Z flags being neighbouring bits: nozzle 2 turns LockZ0 into
    // LockZ2, while 4 would land on a U lock. As X and Y are locked too, waited moves of two
    // nozzles run one after the other.
    Locks locks(*this, LockX | LockY | (LockZ0 << nozzle));
    const qint32 axis = axisZ(nozzle);
    __zTo(axis, pos, acc, vel, dec);
    if (wait)
        __axesWait({axis});
}

void Adlink::uTo(int nozzle, bool wait, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    const QString name = QStringLiteral("u%1To%2").arg(nozzle).arg(wait ? QStringLiteral("W") : QString());
    EntryRaiiObject_dyn trace(name);
    qCDebug(lcX) << name << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    // Each U axis has its own lock, so waited turns of different nozzles can overlap; only their
    // checks and commands take turns, on LockMove.
    Locks locks(*this, LockU0 << nozzle);
    const qint32 axis = axisU(nozzle);
    __uTo(axis, pos, acc, vel, dec);
    if (wait)
        __axesWait({axis});
}

// The forms without W return once the card has accepted the command, so several nozzles can be set
// moving one after another and waited for later.
void Adlink::z0To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(0, false, pos, acc, vel, dec);
}
void Adlink::z1To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(1, false, pos, acc, vel, dec);
}
void Adlink::z2To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(2, false, pos, acc, vel, dec);
}
void Adlink::z3To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(3, false, pos, acc, vel, dec);
}
// The W forms hold the X, Y and nozzle locks until the axis has stopped, so the gantry cannot be
// commanded through the public moves meanwhile.
void Adlink::z0ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(0, true, pos, acc, vel, dec);
}
void Adlink::z1ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(1, true, pos, acc, vel, dec);
}
void Adlink::z2ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(2, true, pos, acc, vel, dec);
}
void Adlink::z3ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(3, true, pos, acc, vel, dec);
}
// Returns with the axis possibly still turning; a second command to it before it is at rest is
// refused by __axisCheck().
void Adlink::u0To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(0, false, pos, acc, vel, dec);
}
void Adlink::u1To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(1, false, pos, acc, vel, dec);
}
void Adlink::u2To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(2, false, pos, acc, vel, dec);
}
void Adlink::u3To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(3, false, pos, acc, vel, dec);
}
// Returns after the turn has ended, or throws if the machine halts during the wait.
void Adlink::u0ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(0, true, pos, acc, vel, dec);
}
void Adlink::u1ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(1, true, pos, acc, vel, dec);
}
void Adlink::u2ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(2, true, pos, acc, vel, dec);
}
void Adlink::u3ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(3, true, pos, acc, vel, dec);
}
