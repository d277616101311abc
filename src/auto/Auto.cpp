#include "Auto.h"

#include "RunRecords.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

namespace {
thread_local QString refusedBecause;

// The runs an unwritable records database refuses: production and clearing record
// every part they put out, the conversion its counter, the reload the project's row,
// and a position measuring run is no more taken up on a machine whose records are in
// doubt. Homing and manual moves go on.
bool needsRecords(ActiveObject::ACTIVE id)
{
    return id == ActiveObject::ACT_AUTOPROG || id == ActiveObject::ACT_AUTOCONV ||
           id == ActiveObject::ACT_AUTORELOAD || id == ActiveObject::ACT_AUTOVISION;
}

qint32 startMode(Auto *mode, bool all)
{
    return all ? mode->startAll() : mode->startUi();
}
} // namespace

Auto::Auto(ActiveObject::ACTIVE id, QObject *parent) : QObject(parent), m_id(id)
{
    ActiveObject::setModeStarter(&startMode);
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
    QMutexLocker lock(&startMutex);
    if (!active || active->activeId() >= ActiveObject::ACT_AUTOVISION)
        return -1;
    // Refused before anything changes: the activity stays, and the operator reads why
    // in the error list as the line controller does in the answer.
    QString why = needsRecords(m_id) ? recordsRefusal() : QString();
    if (why.isEmpty())
        why = storeRefusal();
    if (why.isEmpty())
        why = startRefusal();
    if (!why.isEmpty()) {
        qCWarning(lcX).noquote() << "start refused:" << why;
        XRAY_CATCH(EX_THROW(Exx::EX_GENERIC, why));
        refusedBecause = why;
        return -2;
    }
    // Only a start that is certain withdraws the requests: a refused one (a second
    // click, a line controller repeating its request) leaves an operator's halt in force.
    if (withdrawRequests) {
        active->setIsHalting(false);
        active->setIsStopping(false);
    }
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

QString Auto::recordsRefusal()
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
        return tr("The records database is locked by another connection, nothing is started: try again once "
                  "it is free (%1).")
            .arg(where);
    case RunRecords::Writability::Unwritable:
        break;
    }
    return tr("The records database cannot be written, nothing is started (%1).").arg(where);
}

QString Auto::storeRefusal()
{
    const MachineLifeCycle *lifeCycle = machineLifeCycle;
    const QString where = lifeCycle ? lifeCycle->storeRoomMissing() : QString();
    if (where.isEmpty())
        return {};
    return tr("The machine snapshot cannot be stored, nothing is started (%1).").arg(where);
}

void Auto::onStart(int id)
{
    EntryRaiiObject_dyn trace(QStringLiteral("%1 %2").arg(QStringLiteral("onStart")).arg(int(m_id)));
    ActiveObject *active = objectRegistry.activeObject;
    emit started(id, ActiveObject::currentThreadId());
    active->setActiveId(m_id);
    XRAY_CATCH(_start());
    XRAY_CATCH(_afterRun());
    // The run's last records reach the disk before it counts as ended; a run without
    // records has nothing to sync.
    try {
        RunRecords::get().settle();
    } catch (const Ex &) {
    }
    // A production, clearing or conversion run always ends "in error", also after a
    // normal stop, so the operator looks before the next one.
    const bool production = id == ActiveObject::ACT_AUTOPROG || id == ActiveObject::ACT_AUTOCONV;
    active->setActiveId(production ? ActiveObject::ACT_ERROR : ActiveObject::ACT_IDLE);
    emit finished(id, ActiveObject::currentThreadId());
}
