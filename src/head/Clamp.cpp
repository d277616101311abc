#include "Clamp.h"

#include "core/Ex.h"
#include "core/HaltSleep.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/QmlEdge.h"
#include "driver/Adlink.h"

#include <QMetaEnum>
#include <QThread>
#include <QTimer>

QList<Clamp *> clampList;

Clamp::Clamp(int index, QPoint ioDoClampOn, QPoint ioDiClampReady, QObject *parent)
    : QObject(parent), m_index(index), m_ioDoClampOn(ioDoClampOn), m_ioDiClampReady(ioDiClampReady),
      m_name(tr("Clamp%1").arg(index + 1)), m_tag(QStringLiteral("Clamp%1").arg(index))
{
    m_switchTime.start();
    if (objectRegistry.adlink)
        connect(objectRegistry.adlink, &Adlink::apsDiUpdated, this, &Clamp::onDiChanged,
                Qt::QueuedConnection);
}

void Clamp::setLastSW(bool on)
{
    if (m_lastSW.exchange(on) != on)
        emit lastSWChanged();
}

void Clamp::setClampStatus(CLAMP_STATUS status)
{
    qCDebug(lcX) << m_name << "newClampStatus" << QMetaEnum::fromType<CLAMP_STATUS>().valueToKey(status);
    if (m_status.exchange(status) != status)
        emit clampStatusChanged();
}

void Clamp::setRealOn(bool on)
{
    if (m_realOn.exchange(on) != on)
        emit realOnChanged();
}

namespace {

int settleMs(bool on)
{
    const Option *option = objectRegistry.option;
    return qMax(0, on ? option->clampOnWaitTime() : option->clampOffWaitTime());
}

} // namespace

void Clamp::switchTo(bool on)
{
    if (m_lastSW.load() == on)
        return;
    // The output first: a clamp whose write was refused must not believe it switched,
    // or every later switch towards that state would be skipped.
    objectRegistry.adlink->setDoUi(m_ioDoClampOn, on);
    setLastSW(on);
    m_switchTime.start();
    setClampStatus(on ? CLAMP_OPENING : CLAMP_CLOSING);
    const int ms = settleMs(on);
    const CLAMP_STATUS settled = on ? CLAMP_OPENED : CLAMP_CLOSED;
    // Switches come from pool threads; the status timer runs on the clamp's own thread,
    // like its display. It is never cancelled: a later switch's timer simply sets its
    // own status when it fires.
    QMetaObject::invokeMethod(this, [this, ms, settled] {
        QTimer::singleShot(ms, this, [this, settled] { setClampStatus(settled); });
    });
}

void Clamp::settleWait(bool on)
{
    const qint64 remaining = settleMs(on) - m_switchTime.elapsed();
    // A halt ends the wait: the clamp lock is held for it, and the unit's job and the
    // run queue behind that lock.
    if (remaining > 0)
        sleepUnlessHalted(remaining);
}

int Clamp::switchOn()
{
    QMutexLocker lock(&m_mutex);
    switchTo(true);
    return 0;
}

int Clamp::switchOff()
{
    QMutexLocker lock(&m_mutex);
    switchTo(false);
    return 0;
}

int Clamp::switchOnW()
{
    QMutexLocker lock(&m_mutex);
    switchTo(true);
    settleWait(true);
    return 0;
}

int Clamp::switchOffW()
{
    QMutexLocker lock(&m_mutex);
    switchTo(false);
    settleWait(false);
    return 0;
}

int Clamp::waitOn()
{
    QMutexLocker lock(&m_mutex);
    settleWait(true);
    return 0;
}

int Clamp::waitOff()
{
    QMutexLocker lock(&m_mutex);
    settleWait(false);
    return 0;
}

bool Clamp::isOn()
{
    QMutexLocker lock(&m_mutex);
    const bool on = m_lastSW.load();
    settleWait(on);
    return on;
}

bool Clamp::isOff()
{
    return !isOn();
}

bool Clamp::isActualOn()
{
    return objectRegistry.adlink->getDi(m_ioDiClampReady);
}

void Clamp::onDiChanged(qint32 boardId, qint32 groupId, qint32 ios)
{
    Q_UNUSED(groupId)
    if (boardId != m_ioDiClampReady.x())
        return;
    setRealOn((quint32(ios) >> (quint32(m_ioDiClampReady.y()) % 32u)) & 1u);
}

void clampListCreate(Adlink *adlink)
{
    const QPoint points[] = {adlink->ioClamp1(), adlink->ioClamp2(), adlink->ioClamp3(), adlink->ioClamp4(),
                             adlink->ioClamp5(), adlink->ioClamp6(), adlink->ioClamp7(), adlink->ioClamp8()};
    for (int i = 0; i < 8; ++i)
        clampList.append(new QmlEdge<Clamp>(i, points[i], points[i]));
}
