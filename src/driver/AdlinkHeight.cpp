/*
 * Finds the Z position at which a nozzle's vacuum input turns on. autoHeighting and fastHeighting
 * only choose the range; _heighting does the work: it checks the range, cycles vacuum and breaker,
 * moves quickly to the start and then slowly towards the finish while polling the inputs. Once the
 * outputs have been touched, both the success path and the exception handlers go through
 * heightingRelease, which stops the axis, vents the nozzle and normally retracts it to 0.
 */
#include "driver/AdlinkInternal.h"

#include "core/ActiveObject.h"
#include "core/HaltSleep.h"
#include "core/XRay.h"

#include "card/Shim.h"
#include "core/Int32.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

using namespace adlink;

// ---- height measurement --------------------------------------------------------------

void Adlink::machineSleep(qint32 ms)
{
    if (config().shimmedCard())
        shimedMsleep(ms);
    else
        sleepUnlessHalted(ms);
}

namespace {

// Limits the slow search only; preparation and approach come before the clock starts.
constexpr qint32 heightingTimeoutMs = 15000;
constexpr qint32 vacuumSettleMs = 1000;
constexpr qint32 releasePauseMs = 100;
constexpr qint32 fastProfile = 40000;
// A fortieth of fastProfile: the position is read by polling, so a slow search means less travel
// between contact and reading.
constexpr qint32 searchProfile = 1000;
constexpr double randomFailureRate = 0.5;

} // namespace

// Searches from 0 to the configured Z limit. Truncation keeps the finish within the limit check of
// _heighting: a limit of 12000.7 gives 12000. A negative limit is refused there, as the start of 0
// already exceeds it.
qint32 Adlink::autoHeighting(qint32 nozzleId)
{
    return _heighting(nozzleId, 0, truncateToInt32(config().sysPosLimit().z()), heightingTimeoutMs);
}

qint32 Adlink::fastHeighting(qint32 nozzleId, qint32 start, qint32 finish)
{
    return _heighting(nozzleId, start, finish, heightingTimeoutMs);
}

// Ends a search: stop, blow the nozzle free with the breaker, switch both outputs off, then
// retract. With throughHalt set, a halting machine gets no retract. An exception raised in here
// reaches the caller of the measurement in place of the one being handled.
void Adlink::heightingRelease(qint32 nozzleId, qint32 axis, bool throughHalt)
{
    // Stopped first, or the search move would run on during the two pauses below.
    aps().APS_stop_move(axis);
    setNozzleBreaker(nozzleId, true);
    setNozzleVacuum(nozzleId, false);
    Adlink::machineSleep(releasePauseMs);
    setNozzleBreaker(nozzleId, false);
    setNozzleVacuum(nozzleId, false);
    Adlink::machineSleep(releasePauseMs);
    // No move once the machine halts, the retract neither: the nozzle stays where the
    // search stopped it, vented, and the halt already reported stands.
    if (throughHalt && isHalting())
        return;
    __zTo(axis, 0, fastProfile, fastProfile, fastProfile);
    if (throughHalt)
        pollUntil([this, axis] { return __axisIsDone(axis); }, {});
    else
        __axisWait(axis);
}

// Returns the Z position of the contact, passes an Ex on to the caller, and answers any other
// exception with -1. The range checks stand before the try block, so a refused call switches no
// output and moves nothing.
qint32 Adlink::_heighting(qint32 nozzleId, qint32 start, qint32 finish, qint32 timeout)
{
    ENTRY_TRACE();
    Locks locks(*this, LockAllAxes);
    const float limit = config().sysPosLimit().z();
    qCInfo(lcX).noquote() << QStringLiteral("nozzleId: %1, start: %2, finish: %3, limit: %4, timeout: %5.")
                                 .arg(nozzleId)
                                 .arg(start)
                                 .arg(finish)
                                 .arg(limitText(limit))
                                 .arg(timeout);
    // The driver has no axis, vacuum or breaker for any other nozzle.
    if (nozzleId < 0 || nozzleId > 3)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad nozzleId"));
    // Written so that a limit that is not a number refuses the search.
    if (!(float(start) <= limit))
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad start"));
    if (!(float(finish) <= limit))
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad finish"));
    if (start < 0)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad start"));
    // Both ends now lie between 0 and the limit. Their order is not checked, so a finish at or
    // below the start gets this far.
    if (finish < 0)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad finish"));

    const qint32 z = axisZ(nozzleId);
    try {
        // Vacuum, then breaker, then vacuum again, with a settle pause after each of the first
        // two. The vacuum must end switched on, because the search waits for its input to respond.
        setNozzleBreaker(nozzleId, false);
        setNozzleVacuum(nozzleId, true);
        Adlink::machineSleep(vacuumSettleMs);
        setNozzleBreaker(nozzleId, true);
        setNozzleVacuum(nozzleId, false);
        Adlink::machineSleep(vacuumSettleMs);
        setNozzleBreaker(nozzleId, false);
        setNozzleVacuum(nozzleId, true);

        // All ten axes are checked although only z will move, so a failure raised here comes
        // before any motion.
        for (const qint32 axis : {axisX(), axisY(), axisZ0(), axisZ1(), axisZ2(), axisZ3(), axisU0(),
                                  axisU1(), axisU2(), axisU3()})
            __axisCheck(axis);
        __zTo(z, start, fastProfile, fastProfile, fastProfile);
        // The approach has to end first, so that the slow profile covers the whole way from start
        // to finish.
        __axisWait(z);

        __zTo(z, finish, searchProfile, searchProfile, searchProfile);
        QElapsedTimer clock;
        clock.start();
        qCInfo(lcX) << "heighting" << z;
        // Nozzles 0 to 3 read inputs 16 to 19, the entries Nozzle1 Vacuum to Nozzle4 Vacuum in the
        // name table.
        const qint32 vacuumChannel = 16 + nozzleId;
        qint32 measured = 0;
        for (;;) {
            const qint64 elapsed = clock.elapsed();
            if (elapsed > timeout)
                EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, TimeOut"),
                         {{QStringLiteral("axis"), z},
                          {QStringLiteral("start"), start},
                          {QStringLiteral("finish"), finish},
                          {QStringLiteral("limit"), truncateToInt32(limit)},
                          {QStringLiteral("nozzleId"), nozzleId},
                          {QStringLiteral("timeout"), timeout},
                          {QStringLiteral("elapsed"), elapsed}});
            // This input reads 1 in normal running and 0 for an emergency stop, the reverse of the
            // screen sensor below.
            if (!__getDi(m_b204Id, 0, chEmgKnob))
                EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
            if (__getDi(m_b204Id, 0, chScreenSensor))
                EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, Door is open."),
                         {{QStringLiteral("axis"), z},
                          {QStringLiteral("start"), start},
                          {QStringLiteral("finish"), finish},
                          {QStringLiteral("nozzleId"), nozzleId},
                          {QStringLiteral("timeout"), timeout},
                          {QStringLiteral("elapsed"), elapsed}});
            __axisProbeCheck(z);
            // A negative word is an error code and must be sorted out before any bit is tested: -1
            // has every bit set and would pass for a finished motion.
            const qint32 status = aps().APS_motion_status(z);
            if (status < 0)
                throwCardError(status);
            // Read after the status: a contact made on the way is seen even when the move
            // ended within this poll, as the card samples its input while the axis runs.
            if (__getDi(m_b204Id, 0, vacuumChannel)) {
                // Taken before the release, which drives the axis back to 0 and would lose the
                // value.
                measured = __axisPos(z);
                heightingRelease(nozzleId, z, false);
                break;
            }
            // The move ended and the input, read later than the status, is still off: nothing was
            // touched up to finish.
            if (status & MTS_MDN)
                EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, Z REACHES LIMIT"),
                         {{QStringLiteral("axis"), z},
                          {QStringLiteral("start"), start},
                          {QStringLiteral("finish"), finish},
                          {QStringLiteral("nozzleId"), nozzleId},
                          {QStringLiteral("timeout"), timeout},
                          {QStringLiteral("pos"), __axisPos(z)},
                          {QStringLiteral("tgt"), __axisTgt(z)},
                          {QStringLiteral("cmd"), __axisCmd(z)},
                          {QStringLiteral("elapsed"), elapsed}});
            // Tested last, so a contact found in the same round still counts.
            if (isHalting())
                EX_THROW(
                    Exx::EX_USER_HALT,
                    tr("User Halting, aborted at (%01)").arg(tr("Probing nozzle %01").arg(nozzleId + 1)));
            pausePoll();
        }
        // The shimmed card goes through the whole sequence, but its reading is replaced: a draw of
        // 0.7 throws, one of 0.3 goes on to a random position. Start 100 and finish 500 give 100
        // to 499.
        if (config().shimmedCard()) {
            if (QRandomGenerator::global()->generateDouble() > randomFailureRate)
                EX_THROW(Exx::EX_GENERIC, tr("Random failure."));
            // An empty range yields its start.
            return finish > start ? start + qint32(QRandomGenerator::global()->bounded(finish - start))
                                  : start;
        }
        qCInfo(lcX) << "heighting took" << clock.elapsed() << "ms";
        return measured;
    } catch (const Ex &ex) {
        // The first record stands unless the release fails for a reason of its own: a
        // halt has been reported already and does not cut the retract short.
        heightingRelease(nozzleId, z, ex.error() == Exx::EX_USER_HALT || isHalting());
        qCInfo(lcX) << "re-throw" << ex.error();
        throw;
    } catch (...) {
        heightingRelease(nozzleId, z, isHalting());
        return -1;
    }
}
