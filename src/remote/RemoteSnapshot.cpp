#include "RemoteSnapshot.h"

#include "core/ActiveObject.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Io.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "vision/XImage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QSemaphore>
#include <QThread>
#include <memory>

namespace {

RemoteSnapshot installed;

constexpr int registryWaitMs = 20000;

XImage *imageVision()
{
    return dynamic_cast<XImage *>(objectRegistry.imageVision);
}

// The scopes in the order the snapshot lists them.
QList<std::pair<const char *, Statistics *>> scopes()
{
    return {{"job", objectRegistry.job},
            {"project", objectRegistry.project},
            {"session", objectRegistry.session}};
}

// Runs on the user-interface thread.
void storeSections(QJsonObject &json)
{
    if (Option *option = objectRegistry.option) {
        QJsonObject out;
        option->prop(out);
        json.insert(QStringLiteral("option"), out);
    }
    for (const Nozzle *nozzle : std::as_const(nozzleList)) {
        QJsonObject out;
        nozzle->ioSnapshotStore(out);
        json.insert(nozzle->nozzleTag(), out);
    }
    for (Device *device : std::as_const(deviceList))
        json.insert(device->ioTag(), deviceSection(device));
    for (Io *medium : ioList())
        json.insert(medium->ioTag(), ioSection(medium));
    if (const Head *head = objectRegistry.head) {
        QJsonObject out;
        head->ioSnapshotStore(out);
        json.insert(QStringLiteral("head"), out);
    }
    if (Io *pin3D = objectRegistry.pin3D)
        json.insert(QStringLiteral("pin3D"), ioSection(pin3D));
    if (const XImage *vision = imageVision()) {
        QJsonObject out;
        vision->ioSnapshotStore(out);
        json.insert(QStringLiteral("imageVision"), out);
    }
    for (const auto &[key, scope] : scopes()) {
        if (!scope)
            continue;
        QJsonObject out;
        scope->toJson(out);
        json.insert(QLatin1String(key), out);
    }
}

void newIo()
{
    for (Io *medium : ioList())
        medium->newIo();
}

QJsonObject builtInProp()
{
    QJsonObject json{{QStringLiteral("~"), QDateTime::currentDateTime().toString(Qt::TextDate)}};
    XRAY_CATCH({
        if (ActiveObject *active = objectRegistry.activeObject)
            active->waitFor(registryWaitMs);
        auto sections = std::make_shared<QJsonObject>();
        if (!runOnUiThread([sections] { XRAY_CATCH(storeSections(*sections)); }, uiHopLimitMs)) {
            qCWarning(lcX) << "snapshot read: the user-interface thread did not answer in time";
            return json;
        }
        for (auto it = sections->constBegin(); it != sections->constEnd(); ++it)
            json.insert(it.key(), it.value());
    });
    return json;
}

void builtInNewIoConfig()
{
    if (!runOnUiThread(newIo, uiHopLimitMs))
        qCWarning(lcX) << "media roles: the user-interface thread did not answer in time";
}

} // namespace

void setRemoteSnapshot(RemoteSnapshot operations)
{
    installed = std::move(operations);
}

QJsonObject remoteProp()
{
    return installed.prop ? installed.prop() : builtInProp();
}

QString remoteSetProp(const QJsonObject &snapshot)
{
    if (installed.setProp)
        return installed.setProp(snapshot);
    // From this thread the life cycle carries the object over to the user-interface
    // thread, waiting a bounded time for it to be taken up.
    MachineLifeCycle *lifeCycle = machineLifeCycle;
    if (!lifeCycle) {
        qCWarning(lcX) << "no machine life cycle for a snapshot";
        return QStringLiteral("no machine life cycle");
    }
    return lifeCycle->applySnapshot(snapshot);
}

void remoteNewIoConfig()
{
    if (installed.newIoConfig)
        installed.newIoConfig();
    else
        builtInNewIoConfig();
}

QJsonObject ioSection(Io *medium)
{
    auto out = std::make_shared<QJsonObject>();
    if (!runOnUiThread([medium, out] { medium->ioSnapshotStore(*out); }, uiHopLimitMs))
        return {};
    return *out;
}

QJsonObject deviceSection(Device *device)
{
    // The programmer unit has no JSON form of its own yet: its sockets with their
    // places and counters, the unit's use flag and status.
    auto out = std::make_shared<QJsonObject>();
    const bool done = runOnUiThread(
        [device, out] {
            QJsonArray sockets;
            for (const Socket *socket : device->socketList())
                sockets.append(QJsonObject{
                    {QStringLiteral("payloadId"), socket->payloadId()},
                    {QStringLiteral("ord"),
                     QJsonArray{socket->ordXY().x(), socket->ordXY().y(), socket->ordZ()}},
                    {QStringLiteral("isUsed"), socket->isUsed()},
                    {QStringLiteral("pass"), socket->pass()},
                    {QStringLiteral("fail"), socket->fail()},
                    {QStringLiteral("failInRowCount"), socket->failInRowCount()},
                });
            out->insert(QStringLiteral("Sockets"), sockets);
            out->insert(QStringLiteral("isUsed"), device->isUsed());
            out->insert(QStringLiteral("deviceStatus"), int(device->deviceStatus()));
        },
        uiHopLimitMs);
    return done ? *out : QJsonObject();
}

bool runOnUiThread(std::function<void()> work, int limitMs)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work), done] {
            work();
            done->release();
        },
        Qt::QueuedConnection);
    return done->tryAcquire(1, limitMs);
}
