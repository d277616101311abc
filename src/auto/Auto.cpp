#include "Auto.h"

#include "core/ObjectRegistry.h"
#include "core/XRay.h"

namespace {
qint32 startMode(Auto *mode, bool all)
{
    return all ? mode->startAll() : mode->tryStart();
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
    ActiveObject *active = objectRegistry.activeObject;
    QMutexLocker lock(&startMutex);
    if (!active || active->activeId() >= ActiveObject::ACT_AUTOVISION)
        return -1;
    active->setActiveId(m_id);
    emit start(m_id);
    return 0;
}

void Auto::onStart(int id)
{
    ActiveObject *active = objectRegistry.activeObject;
    emit started(id, ActiveObject::currentThreadId());
    active->setActiveId(m_id);
    XRAY_CATCH(_start());
    const bool production = m_id == ActiveObject::ACT_AUTOPROG || m_id == ActiveObject::ACT_AUTOCONV;
    active->setActiveId(production ? ActiveObject::ACT_ERROR : ActiveObject::ACT_IDLE);
    emit finished(id, ActiveObject::currentThreadId());
}
