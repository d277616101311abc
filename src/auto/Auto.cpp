#include "Auto.h"

#include "RunRecords.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "driver/Adlink.h"

namespace {
thread_local QString refusedBecause;
thread_local QString refusedBecauseTagged;

// The runs an unwritable records database refuses: production and clearing record
// every part they put out, the conversion its counter, the reload the project's row,
// and a position measuring run is no more taken up on a machine whose records are in
// doubt. Homing and manual moves go on.
bool needsRecords(ActiveObject::ACTIVE id)
{
    return id == ActiveObject::ACT_AUTOPROG || id == ActiveObject::ACT_AUTOCONV ||
           id == ActiveObject::ACT_AUTORELOAD || id == ActiveObject::ACT_AUTOVISION;
}

qint32 startOf(Auto *mode, bool all)
{
    return all ? mode->startAll() : mode->startUi();
}
} // namespace

Auto::Auto(ActiveObject::ACTIVE id, QObject *parent) : QObject(parent), m_id(id)
{
    ActiveObject::setModeStarter(&startOf);
    connect(this, &Auto::start, this, &Auto::onStart, Qt::QueuedConnection);
    if (ActiveObject *active = objectRegistry.activeObject) {
        connect(this, &Auto::started, active, &ActiveObject::onStarted, Qt::DirectConnection);
        connect(this, &Auto::finished, active, &ActiveObject::onFinished, Qt::DirectConnection);
    }
}

qint32 Auto::tryStart()
{
    return tryStartWith({}, false);
}

qint32 Auto::startUi()
{
    return tryStartWith({}, true);
}

qint32 Auto::tryStartWith(const std::function<void()> &accepted, bool withdrawRequests)
{
    ActiveObject *active = objectRegistry.activeObject;
    refusedBecause.clear();
    refusedBecauseTagged.clear();
    QMutexLocker lock(&startMutex);
    if (!active || active->activeId() >= ActiveObject::ACT_AUTOVISION)
        return -1;
    // Refused before anything changes: the activity stays, and the operator reads why
    // in the error list as the line controller does in the answer.
    Said why = needsRecords(m_id) ? recordsRefusal() : Said();
    if (why.isEmpty())
        why = storeRefusal();
    if (const std::optional<RunStart::Mode> mode = startMode(); why.isEmpty() && mode)
        why = RunStart::now(*mode);
    if (!why.isEmpty()) {
        // The day log names places by their tags, the error list as the screen does.
        qCWarning(lcX).noquote() << "start refused:" << why.clientWords;
        XRAY_CATCH(EX_THROW(Exx::EX_GENERIC, why.operatorWords));
        refusedBecause = why.operatorWords;
        refusedBecauseTagged = why.clientWords;
        return -2;
    }
    // Only a start that is certain withdraws the requests: a refused one (a second
    // click, a line controller repeating its request) leaves an operator's halt in force.
    if (withdrawRequests) {
        active->setIsHalting(false);
        active->setIsStopping(false);
    }
    m_keptByStart = active->isHalting() ? Kept::Halt : active->isStopping() ? Kept::Stop : Kept::Nothing;
    if (accepted)
        accepted();
    // Set before the lock goes: no second start can slip in while the event waits
    // for the mode's thread.
    active->setActiveId(m_id);
    emit start(m_id);
    return 0;
}

QString Auto::lastRefusal()
{
    return refusedBecause;
}

QString Auto::lastRefusalTagged()
{
    return refusedBecauseTagged;
}

QString Auto::startRefusal() const
{
    const std::optional<RunStart::Mode> mode = startMode();
    return mode ? RunStart::now(*mode).operatorWords : QString();
}

namespace {
// text is marked for translation where it is written; arg fills its one place.
Auto::Said bothWords(const char *text, const QString &arg)
{
    return {Auto::tr(text).arg(arg), QString::fromLatin1(text).arg(arg)};
}
} // namespace

Auto::Said Auto::recordsRefusal()
{
    RunRecords::Writability now;
    // Without records the run itself fails, with its own error.
    try {
        now = RunRecords::get().writability();
    } catch (const Ex &) {
        return {};
    }
    const QString where = now.file.isEmpty() ? now.cause : QStringLiteral("%1: %2").arg(now.file, now.cause);
    switch (now.state) {
    case RunRecords::Writability::Writable:
        return {};
    case RunRecords::Writability::Locked:
        return bothWords(QT_TR_NOOP("The records database is locked by another connection, nothing is "
                                    "started: try again once it is free (%1)."),
                         where);
    case RunRecords::Writability::Unwritable:
        break;
    }
    return bothWords(QT_TR_NOOP("The records database cannot be written, nothing is started (%1)."), where);
}

Auto::Said Auto::storeRefusal()
{
    const MachineLifeCycle *lifeCycle = machineLifeCycle;
    const QString where = lifeCycle ? lifeCycle->storeRoomMissing() : QString();
    if (where.isEmpty())
        return {};
    return bothWords(QT_TR_NOOP("The machine snapshot cannot be stored, nothing is started (%1)."), where);
}

void Auto::noteRequestsKept()
{
    const ActiveObject *active = objectRegistry.activeObject;
    // Production and the conversion end at their first look at a stop or a halt.
    if (!active || (m_id != ActiveObject::ACT_AUTOPROG && m_id != ActiveObject::ACT_AUTOCONV))
        return;
    const Kept kept = m_keptByStart.exchange(Kept::Nothing);
    const bool halt = kept == Kept::Halt;
    if (kept == Kept::Nothing || !(halt ? active->isHalting() : active->isStopping()))
        return;
    const QString why =
        halt ? tr("A halt asked before this start is still in force: the run ends at once. A start by "
                  "/autoprog, /autoprog/start, /autoconv or /autoconv/start keeps an earlier stop or halt; "
                  "the window's Start and the /start/... routes withdraw it.")
             : tr("A stop asked before this start is still in force: the run ends at once. A start by "
                  "/autoprog, /autoprog/start, /autoconv or /autoconv/start keeps an earlier stop or halt; "
                  "the window's Start and the /start/... routes withdraw it.");
    qCWarning(lcX).noquote() << (halt ? "halt" : "stop")
                             << "kept in force by the start: the run ends at once";
    XRAY_CATCH(EX_THROW(Exx::EX_GENERIC, why));
}

void Auto::onStart(int id)
{
    EntryRaiiObject_dyn trace(QStringLiteral("%1 %2").arg(QStringLiteral("onStart")).arg(int(m_id)));
    ActiveObject *active = objectRegistry.activeObject;
    emit started(id, ActiveObject::currentThreadId());
    active->setActiveId(m_id);
    noteRequestsKept();
    XRAY_CATCH(_start());
    XRAY_CATCH(_afterRun());
    // The run's last records reach the disk before it counts as ended; a run without
    // records has nothing to sync.
    try {
        RunRecords::get().settle();
    } catch (const Ex &) {
    }
    // A production, clearing or conversion run always ends "in error", also after a
    // normal stop, so the operator looks before the next one. A machine not homed (a
    // reload, or a run whose homing was lost) reads as it did before the run: a controller
    // waiting out -3 never takes it for homed.
    const bool production = id == ActiveObject::ACT_AUTOPROG || id == ActiveObject::ACT_AUTOCONV;
    const Adlink *adlink = objectRegistry.adlink;
    const bool homed = !adlink || adlink->probed();
    active->setActiveId(!homed       ? ActiveObject::ACT_INIT
                        : production ? ActiveObject::ACT_ERROR
                                     : ActiveObject::ACT_IDLE);
    emit finished(id, ActiveObject::currentThreadId());
}
