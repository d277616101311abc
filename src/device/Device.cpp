/*
 * Keeps the state of one programmer unit and its row of sockets so that several threads can share
 * it. Construction binds one callable per call kind to the unit's client in devTables, so that
 * table must be filled before a unit is made. Flags and counters are atomics, while strings, error
 * records, lists and the adapter pointer are guarded by m_lock. Setters write first and signal
 * afterwards with the lock released, so a slot may read the unit back. Questions about the sockets
 * go through ioCells, which cuts the row to the project's size.
 */
#include "Device.h"

#include "Adapter.h"
#include "Dev.h"
#include "Socket.h"
#include "head/Clamp.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMutexLocker>

#include <utility>

QList<Device *> deviceList;

namespace {

// Set once by main before any worker runs, read from every thread after.
std::function<int()> projectSizeReader;

// The exchange both writes and yields the old value in one atomic step, so when two threads store
// the same new value only one of them signals the change. The signal runs on the storing thread.
template <typename T, typename Emit> void store(std::atomic<T> &member, T v, Emit emitChange)
{
    if (member.exchange(v) == v)
        return;
    emitChange();
}

// The unit's client of one call kind; null where the clients were not made (a unit
// without them cannot call, and says so instead of crashing).
Dev *clientOf(DevKind kind, int index)
{
    return (index >= 0 && index < DEV_UNITS) ? devTables[kind][index] : nullptr;
}

// Called inside the bound callables rather than in the constructor, so a unit without clients can
// still be built and shown, and the failure appears only when a call is made.
Dev *checked(Dev *dev)
{
    if (!dev)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("programmer unit without client;"));
    return dev;
}

} // namespace

Device::Device(int index, QObject *parent)
    : QObject(parent),
      callQuantity([dev = clientOf(DEV_QUANTITY, index)] { return fQuantity(checked(dev)); }),
      callConf([dev = clientOf(DEV_CONF, index)] { return fConf(checked(dev)); }),
      callIsEmpty([index, dev = clientOf(DEV_IS_EMPTY, index)](int mask) {
          return fSiteIsEmpty(index, mask, checked(dev));
      }),
      callReadyToRun([index, dev = clientOf(DEV_READY_TO_RUN, index)](int mask) {
          return fSiteReadyToRun(index, mask, checked(dev));
      }),
      callRun(
          [index, dev = clientOf(DEV_RUN, index)](int mask) { return fSiteRun(index, mask, checked(dev)); }),
      callStatus([index, dev = clientOf(DEV_STATUS, index)] { return fSiteStatus(index, checked(dev)); }),
      callTerm([dev = clientOf(DEV_TERM, index)] { return fTerm(checked(dev)); }),
      callInfo([index, dev = clientOf(DEV_OPINFO, index)] { return fSiteInfo(index, checked(dev)); }),
      callHwInfo([index, dev = clientOf(DEV_HWINFO, index)] { return fSiteHwInfo(index, checked(dev)); }),
      m_ioName(tr("D%1").arg(index + 1)), m_ioTag(QStringLiteral("D%1").arg(index)), m_deviceIndex(index)
{
    // The sockets must exist before calc, which writes a position into each of them. Their changes
    // are funnelled into snapshotChanged, so a listener needs one connection instead of one per
    // socket.
    for (int i = 0; i < SocketCount; ++i) {
        m_sockets[i] = new Socket(this, i);
        connect(m_sockets[i], &Socket::isUsedChanged, this, &Device::snapshotChanged);
        connect(m_sockets[i], &Socket::ordXYChanged, this, &Device::snapshotChanged);
        connect(m_sockets[i], &Socket::ordZChanged, this, &Device::snapshotChanged);
    }
    connect(this, &Device::isUsedChanged, this, &Device::snapshotChanged);
    calc(QPointF(306, 40));
}

Device::~Device()
{
    // The destructor body runs before the members and the QObject base are torn down, so the
    // sockets go while the unit is still whole.
    qDeleteAll(m_sockets);
}

void Device::setProjectSizeReader(std::function<int()> reader)
{
    projectSizeReader = std::move(reader);
}

QString Device::ioName() const
{
    QMutexLocker lock(&m_lock);
    return m_ioName;
}

QString Device::ioTag() const
{
    QMutexLocker lock(&m_lock);
    return m_ioTag;
}

QColor Device::deviceColor() const
{
    // An unused unit is grey whatever its status, so the colour depends on two values; setIsUsed
    // and setDeviceStatus therefore both emit deviceColorChanged.
    if (!isUsed())
        return QColor(128, 128, 128);
    switch (m_deviceStatus.load()) {
    case DEVICE_BAD:
        return QColor(255, 0, 0);
    case DEVICE_READY:
        return QColor(0, 255, 255);
    case DEVICE_EMPTYCHECKING:
        return QColor(255, 0, 255);
    case DEVICE_RUNNING:
        return QColor(255, 140, 0);
    case DEVICE_DONE:
        return QColor(255, 255, 0);
    default:
        return QColor(0, 0, 0);
    }
}

Ex Device::lastError() const
{
    QMutexLocker lock(&m_lock);
    return m_lastError;
}

Ex Device::emptyError() const
{
    QMutexLocker lock(&m_lock);
    return m_emptyError;
}

QStringList Device::rejected() const
{
    QMutexLocker lock(&m_lock);
    return m_rejected;
}

QStringList Device::accepted() const
{
    QMutexLocker lock(&m_lock);
    return m_accepted;
}

// The lock covers the pointer, not the record behind it, which forgetAdapter may schedule for
// deletion once this has returned. For the match flag use reportedAdapterMatch, which reads it
// under the lock.
Adapter *Device::adapter() const
{
    QMutexLocker lock(&m_lock);
    return m_adapter;
}

std::optional<bool> Device::reportedAdapterMatch() const
{
    // Read under the lock that publishes it: a record is deleted only once it is no longer
    // the unit's, which takes the same lock.
    QMutexLocker lock(&m_lock);
    if (!m_adapter)
        return std::nullopt;
    return m_adapter->matched();
}

void Device::forgetAdapter()
{
    Adapter *held = nullptr;
    {
        QMutexLocker lock(&m_lock);
        // Taking the pointer and clearing it in one locked step means that of two concurrent
        // callers only one gets the record, so it is deleted once.
        held = std::exchange(m_adapter, nullptr);
    }
    if (!held)
        return;
    emit adapterChanged();
    // Deletion is left to the event loop of the record's own thread, since the caller may be on
    // another one.
    held->deleteLater();
}

QQmlListProperty<Socket> Device::sockets()
{
    // Only count and at are supplied, so QML can read the list but not append to it or clear it.
    return QQmlListProperty<Socket>(
        this, nullptr, [](QQmlListProperty<Socket> *) -> qsizetype { return SocketCount; },
        [](QQmlListProperty<Socket> *list, qsizetype i) -> Socket * {
            auto *self = static_cast<Device *>(list->object);
            return (i >= 0 && i < SocketCount) ? self->m_sockets[i] : nullptr;
        });
}

void Device::setRedoCount(int v)
{
    store(m_redoCount, v, [this] { emit redoCountChanged(); });
}
void Device::setDoCount(int v)
{
    store(m_doCount, v, [this] { emit doCountChanged(); });
}

void Device::setDeviceStatus(DEVICE_STATUS v)
{
    store(m_deviceStatus, int(v), [this] {
        emit deviceStatusChanged();
        emit deviceColorChanged();
    });
}

void Device::setIoName(const QString &v)
{
    {
        // The comparison and the write share one lock. The block ends before the signal because
        // m_lock would otherwise be held while a directly connected slot calls ioName, which takes
        // it again.
        QMutexLocker lock(&m_lock);
        if (m_ioName == v)
            return;
        m_ioName = v;
    }
    emit ioNameChanged();
}

void Device::setIoTag(const QString &v)
{
    {
        QMutexLocker lock(&m_lock);
        if (m_ioTag == v)
            return;
        m_ioTag = v;
    }
    emit ioTagChanged();
}

void Device::setIsUsed(bool v)
{
    qCDebug(lcX) << ioTag() << "newIsUsed" << v;
    store(m_isUsed, v, [this] {
        emit deviceColorChanged();
        emit isUsedChanged();
    });
}

void Device::setIsUsedCached(bool v)
{
    store(m_isUsedCached, v, [this] { emit isUsedCachedChanged(); });
}

// Unlike the other setters this one signals on every call, even when the same record is stored
// twice.
void Device::setLastError(const Ex &v)
{
    {
        QMutexLocker lock(&m_lock);
        m_lastError = v;
    }
    emit lastErrorChanged();
}

void Device::setDeviceAction(DEVICE_ACTION v)
{
    store(m_deviceAction, int(v), [this] { emit deviceActionChanged(); });
}
void Device::setFailInRowCount(int v)
{
    store(m_failInRowCount, v, [this] { emit failInRowCountChanged(); });
}

void Device::setEmptyError(const Ex &v)
{
    {
        QMutexLocker lock(&m_lock);
        // Records are told apart by their time alone: one with an equal time is dropped even if
        // its text differs.
        if (m_emptyError.time() == v.time())
            return;
        m_emptyError = v;
    }
    emit emptyErrorChanged();
}

void Device::setRejected(const QStringList &v)
{
    {
        QMutexLocker lock(&m_lock);
        if (m_rejected == v)
            return;
        m_rejected = v;
    }
    emit rejectedChanged();
}

void Device::setAccepted(const QStringList &v)
{
    {
        QMutexLocker lock(&m_lock);
        if (m_accepted == v)
            return;
        m_accepted = v;
    }
    emit acceptedChanged();
}

// Only swaps the pointer. The record held before is not deleted here; one made by fromUsage stays
// a child of the unit.
void Device::setAdapter(Adapter *v)
{
    {
        QMutexLocker lock(&m_lock);
        if (m_adapter == v)
            return;
        m_adapter = v;
    }
    emit adapterChanged();
}

QList<Socket *> Device::socketList() const
{
    return QList<Socket *>(m_sockets.begin(), m_sockets.end());
}

QList<Socket *> Device::teachCells()
{
    // Without a reader the whole row is used. With eight sockets, a size of 3 gives the first
    // three, 12 gives all eight and -1 gives none.
    const int size = projectSizeReader ? projectSizeReader() : SocketCount;
    // A size outside 0..8 (a project file from elsewhere) works what exists.
    return socketList().mid(0, qBound(0, size, int(SocketCount)));
}

QList<Socket *> Device::ioCells()
{
    return teachCells();
}

// The map sorts by long name, and usedMask takes its bit order from that. Two sockets with the
// same name collapse into the later one.
QMap<QString, Socket *> Device::cellsByName()
{
    QMap<QString, Socket *> byName;
    for (Socket *s : ioCells())
        byName.insert(s->cellLongName(), s);
    return byName;
}

// Bits follow name order, not socket index. With three sockets of which the first and third by
// name are registered, the mask is 1 | 4 = 5.
int Device::usedMask()
{
    int mask = 0;
    unsigned bit = 1;
    for (Socket *s : cellsByName()) {
        if (s->isRegistered())
            mask |= int(bit);
        bit = (bit << 1) | (bit >> 31);
    }
    return mask;
}

// Null when clampList has no entry for this unit, so callers must check.
Clamp *Device::clamp() const
{
    return (m_deviceIndex >= 0 && m_deviceIndex < clampList.size()) ? clampList.at(m_deviceIndex) : nullptr;
}

void Device::cacheIsUsed()
{
    setIsUsedCached(isUsed());
    for (Socket *s : ioCells())
        s->cacheIsUsed();
}

// Builds a record from text of the form name:serial; "A7:0012" gives the name "A7", the serial
// "0012" and the whole text as id. A missing entry splits into one part and throws, as does a
// second colon, while empty parts on either side of a single colon pass. The record is not
// published here; that takes setAdapter.
Adapter *Device::fromUsage(const QJsonObject &hwinfo)
{
    qCInfo(lcX).noquote() << ioTag() << "hwinfo" << QJsonDocument(hwinfo).toJson(QJsonDocument::Compact);
    const QJsonObject usage = hwinfo.value(QStringLiteral("usage")).toObject();
    const QString text = usage.value(QStringLiteral("adapter")).toString();
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Device", "bad adapter info:"));
    // Made on whichever thread asked (a job on the pool), owned by the unit on its own.
    auto *adapter = new Adapter;
    // The move comes before setParent because Qt neither moves an object that has a parent nor
    // accepts a parent living on another thread.
    adapter->moveToThread(thread());
    adapter->setParent(this);
    // A missing or non-boolean adapterCheck counts as no match.
    adapter->setMatched(usage.value(QStringLiteral("adapterCheck")).toBool(false));
    adapter->setAdapterId(text);
    adapter->setAdapterName(parts.at(0));
    adapter->setSerialNumber(parts.at(1));
    adapter->setExpireDate(QDateTime::currentDateTime());
    adapter->setLimit(0);
    adapter->setPressed(0);
    return adapter;
}

// For unit index 3 and the point (306, 40), col is 170 and row is 114, so socket 0 lands at (136,
// 154). Socket 3 is one step of 40 to the smaller x and one of 36 down the rows, at (96, 190).
void Device::calc(QPointF pt)
{
    // Two columns of units 170 mm apart, odd units at the smaller x; four rows.
    static constexpr float cols[2] = {0.0f, 170.0f};
    static constexpr float rows[4] = {0.0f, 114.0f, 259.0f, 373.0f};
    // Keeps an index outside the grid from reading past cols and rows; such a unit shares the
    // place of the nearest valid one.
    const int at = qBound(0, m_deviceIndex, SocketCount - 1);
    const float col = cols[at % 2];
    const float row = rows[at / 2];
    const float x = float(pt.x());
    const float y = float(pt.y());
    for (int i = 0; i < SocketCount; ++i) {
        const float sx = x - float((i % 2) * 40) - col;
        const float sy = y + float((i / 2) * 36) + row;
        m_sockets[i]->setOrdXY(QPointF(double(sx), double(sy)));
        m_sockets[i]->setOrdZ(2.0);
    }
}

// A single code of zero or more rules the run out at once, and at least one -1 is needed to allow
// it. Other negative codes are neutral: -1, -2 gives true, -2, -2 gives false, and so does a
// project without sockets.
bool Device::isRunnable()
{
    bool anyNew = false;
    for (Socket *s : ioCells()) {
        // One read of the held id and its record: a run may move parts while the page asks.
        const int ret = s->code();
        if (ret >= 0)
            return false;
        if (ret == -1)
            anyNew = true;
    }
    return anyNew;
}

// With no sockets in the project this is true, and IsAnySocketBad accordingly false.
bool Device::IsAllSocketsGood()
{
    for (Socket *s : cellsByName())
        if (s->isBad())
            return false;
    return true;
}

bool Device::IsAnySocketBad()
{
    return !IsAllSocketsGood();
}
