/*
 * Decides after each pass of a run whether the next goes at once, waits briefly or never comes, by
 * comparing counters taken before and after it. beginPass stores the first mark; endPass takes the
 * second, turns the differences into facts for judge, and acts on the verdict. Each endPass
 * therefore needs its own beginPass. Signals from other threads reach the run through a counter
 * and a wait condition under one lock, which is also what cuts a rest short. The remaining
 * functions word what holds a stalled run.
 */
#include "RunProgress.h"
#include "MoveRecorder.h"

#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Io.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"
#include "media/ReelMedium.h"
#include "media/Tray.h"

#include <QCoreApplication>

#include <atomic>

namespace {

std::atomic<qint64> stallLimit{RunProgress::defaultStallLimitMs};

// Long enough not to spin a core, short enough that what no signal announces (a medium's
// exchange ending, a door) is seen at once.
constexpr unsigned long restMs = 20;

// What one place holds, as the operator reads it; empty when it holds no part.
QString heldBy(const Holder *holder, const QString &place, bool onNozzle)
{
    const int id = holder->payloadId();
    // The id alone tells the cases apart: 0 is a part without a record, a negative id is no part,
    // and a positive one can be looked up.
    if (id == 0)
        return QCoreApplication::translate("RunProgress", "%1 holds a part without a record").arg(place);
    if (id < 0)
        return {};
    // Where a part on its way in was meant to go tells why it went nowhere.
    if (onNozzle) {
        // An Ex raised during the lookup is dropped and the plain sentence below is used, so that
        // describing a stall never replaces the stall's own error with another.
        try {
            const ParcelLookup *records = objectRegistry.parcelLookup;
            const Parcel *parcel = records ? records->parcel(id) : nullptr;
            if (parcel && parcel->retCode() == -1 && parcel->idDestDevice() >= 0) {
                const Socket *socket = parcel->ptDestSocket();
                const QString meant =
                    !socket->isUsed() || !socket->device()->isUsed()
                        ? QCoreApplication::translate("RunProgress",
                                                      "%1 holds part %2, meant for %3, which is switched off")
                        : QCoreApplication::translate("RunProgress", "%1 holds part %2, meant for %3");
                return meant.arg(place).arg(id).arg(socket->cellLongName());
            }
        } catch (const Ex &) {
        }
    }
    return QCoreApplication::translate("RunProgress", "%1 holds part %2").arg(place).arg(id);
}

} // namespace

RunProgress::RunProgress(QString where, Units units) : m_where(std::move(where)), m_units(units)
{
    // Counts a change the resting run must look at, and wakes it.
    const auto poke = [waker = m_waker] {
        QMutexLocker lock(&waker->lock);
        ++waker->wakes;
        waker->wake.wakeAll();
    };
    // Connected without a context object, poke runs directly in the thread that emits the signal,
    // which is why it takes the lock and touches nothing of the run but the waker.
    if (ActiveObject *active = objectRegistry.activeObject)
        m_wakers << QObject::connect(active, &ActiveObject::isHaltingChanged, poke)
                 << QObject::connect(active, &ActiveObject::isStoppingChanged, poke);
    if (m_units == Units::Used)
        for (Device *device : std::as_const(deviceList))
            m_wakers << QObject::connect(device, &Device::deviceStatusChanged, poke);
    // The stall clock starts with the object, so time spent before the first pass counts towards
    // the limit.
    m_sinceProgress.start();
}

RunProgress::~RunProgress()
{
    // Without a receiver object Qt would keep these connections for as long as the senders live,
    // and each finished run would leave its pokes behind.
    for (const QMetaObject::Connection &waker : std::as_const(m_wakers))
        QObject::disconnect(waker);
}

void RunProgress::beginPass()
{
    const ActiveObject *active = objectRegistry.activeObject;
    if (active && active->isHalting())
        EX_THROW(Exx::EX_USER_HALT,
                 QCoreApplication::translate("RunProgress", "User Halting, aborted at (%01)").arg(m_where));
    m_before = mark();
}

RunProgress::Verdict RunProgress::judge(const PassFacts &facts)
{
    // Tested before the clock: a pass that itself took longer than the limit but moved a part has
    // not stalled.
    if (facts.moved)
        return Verdict::Moved;
    const bool working = facts.woke || facts.stepped || facts.unitJobs || facts.trayExchanging;
    // Work sets the still time to zero, whatever the clock says. With a limit of 30000 and 31000
    // ms still, a running unit job gives Working, and no work gives Stalled; at 29999 without work
    // it is Rest. A limit of 0 stalls every pass that moves nothing, even a working one.
    const qint64 still = working ? 0 : facts.stillMs;
    if (still >= facts.limitMs)
        return Verdict::Stalled;
    return working ? Verdict::Working : Verdict::Rest;
}

void RunProgress::endPass(const std::function<QString()> &why)
{
    const Mark now = mark();
    const ActiveObject *active = objectRegistry.activeObject;
    PassFacts facts;
    facts.moved = now.moves != m_before.moves;
    facts.woke = now.wakes != m_before.wakes;
    facts.stepped = now.steps != m_before.steps;
    facts.unitJobs = m_units == Units::Used && unitJobsRunning.load() > 0;
    facts.trayExchanging = trayExchanging();
    facts.stillMs = m_sinceProgress.elapsed();
    facts.limitMs = stallLimitMs();
    switch (judge(facts)) {
    case Verdict::Moved:
        m_sinceProgress.restart();
        return;
    case Verdict::Working:
        // Unlike a moved part, work restarts the clock but still goes on to the rest below.
        m_sinceProgress.restart();
        break;
    case Verdict::Rest:
        break;
    case Verdict::Stalled:
        // why is called only here, so its account may be costly to build. The text shows whole
        // seconds (1500 ms reads as 1), while stalledMs carries the exact time.
        EX_THROW(Exx::EX_GENERIC,
                 QCoreApplication::translate("RunProgress",
                                             "The run has moved no part for %1 s while no unit's job ran and "
                                             "no medium was exchanged, and ends: %2.")
                     .arg(facts.limitMs / 1000)
                     .arg(why()),
                 {{QStringLiteral("stalledMs"), facts.stillMs}});
    }
    // The lock is held from the comparison until the wait releases it, so no wake can slip in
    // between and be missed. Comparing with m_before rather than the later mark lets a change at
    // any point of the pass skip the rest. The flags cover a halt or stop signalled before the
    // pass began, whose wake is already in m_before.
    QMutexLocker lock(&m_waker->lock);
    if (m_waker->wakes != m_before.wakes || (active && (active->isHalting() || active->isStopping())))
        return;
    // Whether woken or timed out, the run just returns: the next pass looks at everything afresh,
    // so the result is not needed.
    m_waker->wake.wait(&m_waker->lock, restMs);
}

bool RunProgress::somethingWorks() const
{
    // The two lasting conditions that endPass also hands to judge; wakes and tape steps are left
    // out, being events that show only as a difference between two marks.
    return (m_units == Units::Used && unitJobsRunning.load() > 0) || trayExchanging();
}

bool RunProgress::trayExchanging()
{
    // A tray's exchange is its exchanger's, which ends within its own limit; a tube's or a
    // reel's waits for the operator, and ends only with the next run's start.
    for (const Io *io : ioList())
        if (io->hasRole() && io->isExchanging() && qobject_cast<const Tray *>(io))
            return true;
    return false;
}

QStringList RunProgress::partsHeld(bool sockets)
{
    QStringList held;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (const QString what = heldBy(nozzle, nozzle->nozzleName(), true); !what.isEmpty())
            held << what;
    if (!sockets)
        return held;
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            if (const QString what = heldBy(socket, socket->cellLongName(), false); !what.isEmpty())
                held << what;
    return held;
}

// Reads the status alone and does not check for jobs itself, so the wording holds only when the
// caller knows that none is running, as at a stall of a run that uses units.
QStringList RunProgress::unitsWithoutJob()
{
    QStringList units;
    for (const Device *unit : std::as_const(deviceList)) {
        const Device::DEVICE_STATUS status = unit->deviceStatus();
        if (status == Device::DEVICE_RUNNING)
            units << QCoreApplication::translate("RunProgress",
                                                 "%1 reads as programming, with no job of it running")
                         .arg(unit->ioName());
        else if (status == Device::DEVICE_EMPTYCHECKING)
            units << QCoreApplication::translate(
                         "RunProgress", "%1 reads as checking its sockets, with no job of it running")
                         .arg(unit->ioName());
    }
    return units;
}

void RunProgress::setStallLimitMs(qint64 ms)
{
    // One limit serves all runs of the program and is read at the end of each pass, so a change
    // also reaches a run already going.
    stallLimit = ms;
}

qint64 RunProgress::stallLimitMs()
{
    return stallLimit.load();
}

RunProgress::Mark RunProgress::mark() const
{
    Mark mark;
    {
        // Pokes write this count from other threads; the lock is dropped again before the media
        // are walked.
        QMutexLocker lock(&m_waker->lock);
        mark.wakes = m_waker->wakes;
    }
    mark.moves = MoveRecorder::recorded();
    // A step is taken once its part is picked or placed, and waited for by the next pick
    // or place: one that takes long keeps the run going through its pass.
    for (const Io *io : ioList())
        if (const auto *reel = qobject_cast<const ReelMedium *>(io); reel && io->hasRole())
            mark.steps += reel->advances();
    return mark;
}
