/*
 * Holds one place's state for concurrent readers and announces changes. Most setters compare the
 * new value with the old one and stay silent when they match; a change is written first and
 * signalled afterwards, so a slot reads the new state. Atomics carry the numbers and flags, one
 * mutex guards both string lists, and teaching is handed to free functions that receive this
 * object.
 */
#include "Socket.h"

#include "Device.h"
#include "core/ObjectRegistry.h"
#include "head/Teaching.h"
#include "media/ParcelLookup.h"

#include <QMutexLocker>
#include <cmath>

namespace {

// Equal within Qt's relative tolerance, or absolutely within it next to zero.
bool sameCoordinate(double a, double b)
{
    // qFuzzyCompare scales its tolerance by the smaller operand, so against exactly 0.0 no other
    // value would match. The fixed limit makes 0.0 and 1e-13 equal.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

template <typename T, typename Emit> void store(std::atomic<T> &member, T v, Emit emitChange)
{
    // exchange swaps and returns the old value in one step, so when two threads set the same new
    // value, just one sees a difference and emits.
    if (member.exchange(v) == v)
        return;
    emitChange();
}

} // namespace

// Index 0 gives the tag Socket0 but the names Socket1 and S1. The long forms read the short ones,
// so the short members must stay declared first; device must not be null.
Socket::Socket(Device *device, int index, QObject *parent)
    : Holder(parent), m_socketIdx(index), m_cellShortTag(QStringLiteral("Socket%1").arg(index)),
      m_cellLongTag(device->ioTag() + QStringLiteral("::") + m_cellShortTag),
      m_cellShortName(tr("Socket%1").arg(index + 1)),
      m_cellLongName(device->ioName() + QStringLiteral("::") + m_cellShortName),
      m_nickName(tr("S%1").arg(index + 1)), m_device(device)
{
    connect(this, &Holder::payloadIdChanged, this, &Socket::cellColorChanged);
    connect(this, &Holder::lastPayloadIdChanged, this, &Socket::cellColorChanged);
}

QPointF Socket::ordXY() const
{
    return QPointF(m_ordX.load(), m_ordY.load());
}

QStringList Socket::accepted() const
{
    QMutexLocker lock(&m_listLock);
    return m_accepted;
}

QStringList Socket::rejected() const
{
    QMutexLocker lock(&m_listLock);
    return m_rejected;
}

QColor Socket::cellColor() const
{
    return placeColor(isUsed());
}

void Socket::setRedoCount(int v)
{
    store(m_redoCount, v, [this] { emit redoCountChanged(); });
}

void Socket::setIsUsed(bool v)
{
    store(m_isUsed, v, [this] {
        emit isUsedChanged();
        emit cellColorChanged();
    });
}

void Socket::setIsBad(bool v)
{
    store(m_isBad, v, [this] {
        emit isBadChanged();
        emit cellColorChanged();
    });
}

void Socket::setIsUsedCached(bool v)
{
    store(m_isUsedCached, v, [this] {
        emit isUsedCachedChanged();
        emit cellColorChanged();
    });
}

void Socket::setOrdXY(const QPointF &v)
{
    if (sameCoordinate(m_ordX.load(), v.x()) && sameCoordinate(m_ordY.load(), v.y()))
        return;
    m_ordX.store(v.x());
    m_ordY.store(v.y());
    emit ordXYChanged();
}

void Socket::setOrdZ(double v)
{
    if (sameCoordinate(m_ordZ.load(), v))
        return;
    m_ordZ.store(v);
    emit ordZChanged();
}

void Socket::setSessPass(int v)
{
    store(m_sessPass, v, [this] { emit sessPassChanged(); });
}
void Socket::setSessFail(int v)
{
    store(m_sessFail, v, [this] { emit sessFailChanged(); });
}
void Socket::setPass(int v)
{
    store(m_pass, v, [this] { emit passChanged(); });
}
void Socket::setFail(int v)
{
    store(m_fail, v, [this] { emit failChanged(); });
}
void Socket::setFailInRowCount(int v)
{
    store(m_failInRowCount, v, [this] { emit failInRowCountChanged(); });
}
void Socket::setHighLight(int v)
{
    store(m_highLight, v, [this] { emit highLightChanged(); });
}
void Socket::setRisk(int v)
{
    store(m_risk, v, [this] { emit riskChanged(); });
}
void Socket::raiseRisk()
{
    m_risk.fetch_add(1);
    emit riskChanged();
}

void Socket::setLastEmbed(int v)
{
    store(m_lastEmbed, v, [this] { emit lastEmbedChanged(); });
}

void Socket::setAccepted(const QStringList &v)
{
    {
        // The inner block frees the lock before the signal: a directly connected slot calling
        // accepted() would otherwise block on this non-recursive mutex.
        QMutexLocker lock(&m_listLock);
        if (m_accepted == v)
            return;
        m_accepted = v;
    }
    emit acceptedChanged();
}

void Socket::setRejected(const QStringList &v)
{
    {
        QMutexLocker lock(&m_listLock);
        if (m_rejected == v)
            return;
        m_rejected = v;
    }
    emit rejectedChanged();
}

void Socket::cacheIsUsed()
{
    // A later setIsUsed leaves this copy alone until the next call.
    setIsUsedCached(isUsed());
}

int Socket::saveOrdXY()
{
    return teachOrdXY(*this);
}

void Socket::saveOrdXYUi()
{
    teachOrdXYUi(*this);
}

bool Socket::asksRecalcAllFrom(QPointF before) const
{
    constexpr double originMoveMm = 3.0;
    // The caller must note the old position before teaching, since ordXY() is read now. From (10,
    // 10) to (12, 12) is about 2.83, false; to (13, 14) it is 5, true.
    const QPointF moved = ordXY() - before;
    return m_cellLongTag == QLatin1String("D0::Socket0") && std::hypot(moved.x(), moved.y()) > originMoveMm;
}

void Socket::saveOrdZUi()
{
    teachOrdZUi(*this);
}

void Socket::saveOrdXYWithCvUi()
{
    teachOrdXYWithCvUi(*this);
}
