#include "Auto.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

namespace {
thread_local QString refusedBecause;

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
    if (QString why = startRefusal(); !why.isEmpty()) {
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

void Auto::onStart(int id)
{
    EntryRaiiObject_dyn trace(QStringLiteral("%1 %2").arg(QStringLiteral("onStart")).arg(int(m_id)));
    ActiveObject *active = objectRegistry.activeObject;
    emit started(id, ActiveObject::currentThreadId());
    active->setActiveId(m_id);
    XRAY_CATCH(_start());
    XRAY_CATCH(_afterRun());
    // A production, clearing or conversion run always ends "in error", also after a
    // normal stop, so the operator looks before the next one.
    const bool production = id == ActiveObject::ACT_AUTOPROG || id == ActiveObject::ACT_AUTOCONV;
    active->setActiveId(production ? ActiveObject::ACT_ERROR : ActiveObject::ACT_IDLE);
    emit finished(id, ActiveObject::currentThreadId());
}
