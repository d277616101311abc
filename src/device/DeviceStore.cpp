// A programmer unit in the machine snapshot and the label files, its resets, the
// adapter record and the audit of the adapter and the socket spacing.
#include "Device.h"

#include "Adapter.h"
#include "Socket.h"
#include "core/JsonNumber.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "head/Teaching.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <cmath>
#include <limits>

namespace {

constexpr int countMax = std::numeric_limits<int>::max();

bool jsonBool(const QJsonValue &value, bool fallback)
{
    return value.isBool() ? value.toBool() : fallback;
}

} // namespace

int Device::ioStore(QJsonObject &json)
{
    QJsonArray sockets;
    for (Socket *s : socketList()) {
        const QPointF xy = s->ordXY();
        sockets.append(QJsonObject{{"payloadId", s->payloadId()},
                                   {"ord", QJsonArray{xy.x(), xy.y(), s->ordZ()}},
                                   {"isUsed", s->isUsed()},
                                   {"pass", s->pass()},
                                   {"fail", s->fail()},
                                   {"failInRowCount", s->failInRowCount()}});
    }
    json.insert(QStringLiteral("Sockets"), sockets);
    json.insert(QStringLiteral("isUsed"), isUsed());
    // The snapshot is stored during runs too: a job's status stored with its job under
    // way is expected after a kill, one stored without it is a fault. A launch marks the
    // job before it sets the status, and a job's end sets the status before it drops the
    // mark: a job status read between two reads of the mark had its job under way at one.
    const bool before = m_jobActive.load();
    const DEVICE_STATUS status = deviceStatus();
    json.insert(QStringLiteral("deviceStatus"), int(status));
    json.insert(QStringLiteral("jobRunning"), before || m_jobActive.load());
    return 0;
}

int Device::ioSnapshotStore(QJsonObject &json)
{
    return ioStore(json);
}

int Device::ioLoad(const QJsonObject &json)
{
    QMutexLocker lock(&m_unitLock);
    if (loadRefused("load"))
        return -1;
    loadSettings(json);
    return 0;
}

bool Device::loadRefused(const char *what) const
{
    // The job writes its results into the parts its sockets hold: a load under it would
    // put them on other parcels.
    if (!m_jobActive.load())
        return false;
    qCWarning(lcX) << ioTag() << what << "refused: a job is still running";
    return true;
}

void Device::loadSettings(const QJsonObject &json)
{
    if (json.contains(QStringLiteral("Sockets"))) {
        const QJsonArray sockets = json.value(QStringLiteral("Sockets")).toArray();
        for (Socket *s : socketList()) {
            if (s->socketIdx() >= sockets.size())
                continue;
            const QJsonObject o = sockets.at(s->socketIdx()).toObject();
            s->setIsUsed(jsonBool(o.value(QStringLiteral("isUsed")), s->isUsed()));
            s->setPass(jsonWhole(o.value(QStringLiteral("pass")), s->pass(), 0, countMax));
            s->setFail(jsonWhole(o.value(QStringLiteral("fail")), s->fail(), 0, countMax));
            if (o.contains(QStringLiteral("ord"))) {
                const QJsonArray ord = o.value(QStringLiteral("ord")).toArray();
                // A malformed coordinate reads as 0, never as not-a-number.
                s->setOrdXY(QPointF(jsonNumber(ord.at(0), 0), jsonNumber(ord.at(1), 0)));
                s->setOrdZ(jsonNumber(ord.at(2), 0));
            }
        }
    }
    if (json.contains(QStringLiteral("isUsed")))
        setIsUsed(jsonBool(json.value(QStringLiteral("isUsed")), isUsed()));
    if (json.contains(QStringLiteral("deviceStatus")))
        setDeviceStatus(DEVICE_STATUS(
            jsonWhole(json.value(QStringLiteral("deviceStatus")), deviceStatus(), DEVICE_BAD, DEVICE_DONE)));
    const DEVICE_STATUS stored = deviceStatus();
    if (stored != DEVICE_RUNNING && stored != DEVICE_EMPTYCHECKING)
        return;
    toStatus(DEVICE_READY);
    // Stored with its job under way: the program stopped during the job, as a kill does.
    // Without it, a status was stored that no job stood behind.
    if (jsonBool(json.value(QStringLiteral("jobRunning")), false))
        qCInfo(lcX) << ioTag() << "was stored during its job in the status"
                    << (stored == DEVICE_RUNNING ? "running" : "emptychecking");
    else if (stored == DEVICE_RUNNING)
        qCCritical(lcX) << ioTag()
                        << "This is a bad logic. device should not be in running status, after shutdown.";
    else
        qCCritical(lcX)
            << ioTag()
            << "This is a bad logic. device should not be in emptychecking status, after shutdown.";
}

int Device::ioSnapshotLoad(const QJsonObject &json)
{
    // Held across the load, so no job can be launched into sockets being rewritten.
    QMutexLocker lock(&m_unitLock);
    if (loadRefused("snapshot load"))
        return -1;
    if (json.contains(QStringLiteral("Sockets"))) {
        const QJsonArray sockets = json.value(QStringLiteral("Sockets")).toArray();
        for (Socket *s : socketList()) {
            if (s->socketIdx() >= sockets.size())
                continue;
            const QJsonValue id = sockets.at(s->socketIdx()).toObject().value(QStringLiteral("payloadId"));
            s->setPayloadId(jsonWhole(id, s->payloadId(), Holder::Free, countMax));
        }
    }
    loadSettings(json);
    return 0;
}

void Device::resetSockets()
{
    const int skip = objectRegistry.option->skipReadyCheck();
    for (Socket *s : socketList()) {
        s->setPass(0);
        s->setFail(0);
        s->setPayload(Holder::Free);
        s->setFailInRowCount(0);
        s->setHighLight(0);
        s->setRisk(skip);
        s->setLastEmbed(0);
        s->setIsBad(false);
    }
    setFailInRowCount(0);
}

int Device::ioReset()
{
    // Held across the reset, so no job can be launched into sockets being freed.
    QMutexLocker lock(&m_unitLock);
    if (m_jobActive.load()) {
        qCWarning(lcX) << ioTag() << "reset refused: a job is still running";
        return -1;
    }
    resetSockets();
    toStatus(DEVICE_READY);
    return 0;
}

int Device::hardReset()
{
    QMutexLocker lock(&m_unitLock);
    if (m_jobActive.load()) {
        qCWarning(lcX) << ioTag() << "hard reset refused: a job is still running";
        return -1;
    }
    calc(QPointF(306, 40));
    setIsUsed(true);
    for (Socket *s : socketList())
        s->setIsUsed(true);
    resetSockets();
    toStatus(DEVICE_READY);
    return 0;
}

int Device::ioClose()
{
    QMutexLocker lock(&m_unitLock);
    // A job given up on at shut-down still writes into its parts: they stay where they
    // are, and the snapshot keeps them.
    if (m_jobActive.load()) {
        qCWarning(lcX) << ioTag() << "close leaves the sockets: a job is still running";
        return -1;
    }
    for (Socket *s : ioCells())
        if (s->isRegistered())
            s->takePayload();
    return 0;
}

Adapter *Device::fetchAdapter()
{
    return fromUsage(callHwInfo());
}

bool Device::adpaterMatched()
{
    Adapter *held = adapter();
    if (!held) {
        held = fetchAdapter();
        setAdapter(held);
    }
    return held->matched();
}

void Device::audit()
{
    {
        QMutexLocker lock(&m_lock);
        m_accepted.clear();
        m_rejected.clear();
    }
    Adapter *held = adapter();
    if (!held) {
        held = fetchAdapter();
        setAdapter(held);
    }
    const QString line = QStringLiteral("mounted adapter: %1")
                             .arg(held->matched() ? QStringLiteral("match") : QStringLiteral("unmatch"));
    if (held->matched()) {
        setAccepted(QStringList{line});
    } else {
        setRejected(QStringList{line});
    }

    // Neighbouring sockets of a row lie 40 mm apart in x and level in y.
    const QList<Socket *> cells = teachCells();
    QList<QPair<int, int>> pairs;
    if (cells.size() == 2)
        pairs = {{0, 1}};
    else if (cells.size() == 4)
        pairs = {{0, 1}, {2, 3}};
    QStringList findings;
    for (const auto &[ia, ib] : pairs) {
        const Socket *a = cells.at(ia);
        const Socket *b = cells.at(ib);
        const double dx = std::abs(a->ordXY().x() - b->ordXY().x()) - 40;
        const double dy = std::abs(a->ordXY().y() - b->ordXY().y()) - 0;
        if (!(dx < 0.2))
            findings << QStringLiteral("%1, %2 ordX diff: %3, expected: %4")
                            .arg(a->cellShortName(), b->cellShortName(), QString::number(dx, 'g', 6),
                                 QString::number(40));
        if (!(dy < 0.2))
            findings << QStringLiteral("%1, %2 ordY diff: %3, expected: %4")
                            .arg(a->cellShortName(), b->cellShortName(), QString::number(dy, 'g', 6),
                                 QString::number(0));
    }
    // The spacing findings are added without a signal; the adapter line above announced
    // the change.
    QMutexLocker lock(&m_lock);
    if (findings.isEmpty())
        m_accepted << QStringLiteral("ordinates: good");
    else
        m_rejected << findings;
}

// The camera-aided teaching run is not part of the machine yet.
void Device::saveOrdXYWithCvUi()
{
    startCvTeaching(this, ioTag());
}
