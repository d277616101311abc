#pragma once

// The eight programmer units as the start-up makes them: their clamps on the simulated
// cards, their 72 clients on a client thread of their own, the project's socket count,
// and a parcel store of real records. The programmer server they talk to (the simulator
// or a scripted one) is the test's: point option.progPort at it. One per executable.

#include "HttpTestServer.h"
#include "PeripheralWorld.h"
#include "device/Dev.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Clamp.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <map>

// Real parcel records by id, read by the units' jobs on pool threads.
class ParcelBox : public ParcelLookup {
public:
    ~ParcelBox() override { clear(); }
    Parcel *add(int id)
    {
        QMutexLocker lock(&m_lock);
        auto *parcel = new Parcel(id, nullptr);
        m_parcels[id] = parcel;
        return parcel;
    }
    void clear()
    {
        QMutexLocker lock(&m_lock);
        for (auto &[id, parcel] : m_parcels)
            delete parcel;
        m_parcels.clear();
    }
    Parcel *parcel(int id) const override
    {
        QMutexLocker lock(&m_lock);
        const auto it = m_parcels.find(id);
        return it == m_parcels.end() ? nullptr : it->second;
    }
    std::optional<int> retCodeOf(int id) const override
    {
        Parcel *p = parcel(id);
        return p ? std::optional<int>(p->retCode()) : std::nullopt;
    }

private:
    mutable QMutex m_lock;
    std::map<int, Parcel *> m_parcels;
};

// A programmer server whose answers the test writes: per call kind a body, and for the
// status a script of codes per unit (the last one repeats). Runs on the test's thread,
// so the test waits with QTRY_*, never blocking.
class ScriptedUnits : public QObject {
public:
    ScriptedUnits()
    {
        server.setHandler([this](const HttpTestRequest &r) { return answer(r); });
    }
    quint16 port() const { return server.port(); }

    // Body of a kind ("is_empty", "ready_to_run", "run", "opinfo", "hwinfo") for any unit.
    void set(const QString &kind, const QByteArray &body) { bodies[kind] = body; }
    // Per-unit bodies override the common one.
    void setFor(int unit, const QString &kind, const QByteArray &body) { unitBodies[{unit, kind}] = body; }
    void setStatus(const QList<int> &script) { statusScript = script; }
    int count(const QString &kind) const { return calls.value(kind); }
    QStringList targets(const QString &kind) const { return seen.value(kind); }
    void clear()
    {
        bodies.clear();
        unitBodies.clear();
        calls.clear();
        seen.clear();
        statusPolls.clear();
        statusScript = {3};
    }

    HttpTestServer server;

private:
    HttpTestReply answer(const HttpTestRequest &r)
    {
        static const QRegularExpression site(QStringLiteral("^/api/v2/json/device/(\\d+)/([a-z_]+)"));
        const auto m = site.match(QString::fromUtf8(r.target));
        if (!m.hasMatch())
            return HttpTestReply{404, "{}", {}, false};
        const int unit = m.captured(1).toInt();
        const QString kind = m.captured(2);
        ++calls[kind];
        seen[kind] << QString::fromUtf8(r.target);
        if (kind == QLatin1String("status")) {
            const int n = statusPolls[unit]++;
            const int code = statusScript.value(qMin(n, int(statusScript.size()) - 1), 3);
            return HttpTestReply{200, QByteArray("{\"status\":") + QByteArray::number(code) + "}", {}, false};
        }
        const QByteArray body = unitBodies.value({unit, kind}, bodies.value(kind, QByteArray("{}")));
        return HttpTestReply{200, body, {}, false};
    }

    QMap<QString, QByteArray> bodies;
    QMap<QPair<int, QString>, QByteArray> unitBodies;
    QMap<QString, int> calls;
    QMap<QString, QStringList> seen;
    QMap<int, int> statusPolls;
    QList<int> statusScript{3};
};

struct UnitWorld : PeripheralWorld {
    UnitWorld()
    {
        objectRegistry.parcelLookup = &parcels;
        option.setProgHost(QStringLiteral("127.0.0.1"));
        devTablesCreate(&threadDev);
        threadDev.start();
        clampListCreate(adlink.get());
        Device::setProjectSizeReader([this] { return projectSize.load(); });
        for (int i = 0; i < 8; ++i)
            deviceList.append(new Device(i));
    }
    ~UnitWorld()
    {
        activeObject->setIsHalting(true);
        QThreadPool::globalInstance()->waitForDone();
        qDeleteAll(deviceList);
        deviceList.clear();
        qDeleteAll(clampList);
        clampList.clear();
        Device::setProjectSizeReader({});
        threadDev.quit();
        threadDev.wait(5000);
        objectRegistry.parcelLookup = nullptr;
    }

    // Between test functions: no halt, fast settle and poll times, four working
    // sockets, no parts, every unit ready with its clamp closed.
    void rest()
    {
        activeObject->setIsHalting(false);
        option.setClampOnWaitTime(20);
        option.setClampOffWaitTime(20);
        option.setMachStatusUpdateInterval(20);
        option.setMachIoWaitInterval(20);
        option.setIcSocketCorrection(3);
        option.setIcOpTimeout(300);
        option.setSkipReadyCheck(9);
        projectSize = 4;
        for (Device *unit : std::as_const(deviceList)) {
            unit->hardReset();
            unit->setRedoCount(0);
            unit->setLastError(Ex());
            unit->setDeviceAction(Device::DEVICE_ACTION_IDLE);
            for (Socket *s : unit->socketList()) {
                s->setRedoCount(0);
                s->setSessPass(0);
                s->setSessFail(0);
            }
            unit->clamp()->switchOffW();
        }
        parcels.clear();
    }

    // Puts a new part (retCode -1) with parcel id into socket s of unit.
    Parcel *load(Device *unit, int s, int id)
    {
        Parcel *p = parcels.add(id);
        unit->socketList().at(s)->setPayload(id);
        return p;
    }

    ParcelBox parcels;
    QThread threadDev;
    std::atomic<int> projectSize{4};
};

inline QByteArray jsonBody(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
