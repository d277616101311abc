#include "RemoteSnapshot.h"

#include "core/ActiveObject.h"
#include "core/LifeCycle.h"
#include "core/MachineSnapshot.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "media/Io.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <memory>

namespace {

constexpr int registryWaitMs = 20000;

} // namespace

QJsonObject remoteProp()
{
    QJsonObject json{{QStringLiteral("~"), QDateTime::currentDateTime().toString(Qt::TextDate)}};
    XRAY_CATCH({
        if (ActiveObject *active = objectRegistry.activeObject)
            active->waitFor(registryWaitMs);
        MachineSnapshot *snapshot = &MachineSnapshot::get();
        auto sections = std::make_shared<QJsonObject>();
        if (!runOnUiThread([snapshot, sections] { XRAY_CATCH(snapshot->store(*sections)); }, uiHopLimitMs)) {
            qCWarning(lcX) << "snapshot read: the user-interface thread did not answer in time";
            return json;
        }
        for (auto it = sections->constBegin(); it != sections->constEnd(); ++it)
            json.insert(it.key(), it.value());
    });
    return json;
}

MachineLifeCycle::Applied remoteSetProp(const QJsonObject &snapshot, const MachineLifeCycle::Judge &judge)
{
    // From this thread the life cycle carries the object over to the user-interface
    // thread, waiting a bounded time for it to be taken up.
    MachineLifeCycle *lifeCycle = machineLifeCycle;
    if (!lifeCycle) {
        qCWarning(lcX) << "no machine life cycle for a snapshot";
        return {QStringLiteral("no machine life cycle"), {}};
    }
    return lifeCycle->applySnapshot(snapshot, judge);
}

void remoteNewIoConfig()
{
    if (!runOnUiThread(ioTakeRoles, uiHopLimitMs))
        qCWarning(lcX) << "media roles: the user-interface thread did not answer in time";
}

QJsonObject remoteSection(const QString &key)
{
    QJsonObject json;
    XRAY_CATCH({
        MachineSnapshot *snapshot = &MachineSnapshot::get();
        auto out = std::make_shared<QJsonObject>();
        if (runOnUiThread([snapshot, key, out] { *out = snapshot->section(key); }, uiHopLimitMs))
            json = *out;
    });
    return json;
}

QJsonObject remoteSections(const QStringList &keys)
{
    QJsonObject json;
    XRAY_CATCH({
        MachineSnapshot *snapshot = &MachineSnapshot::get();
        auto out = std::make_shared<QJsonObject>();
        const auto read = [snapshot, keys, out] {
            for (const QString &key : keys)
                if (const QJsonObject part = snapshot->section(key); !part.isEmpty())
                    out->insert(key, part);
        };
        if (runOnUiThread(read, uiHopLimitMs))
            json = *out;
    });
    return json;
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

bool runClaimedOnUiThread(const std::function<void()> &work, int limitMs)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    // Whoever claims it first decides: the user-interface thread runs it, or the caller
    // gives up on it, so work answered as not taken up is never done behind the answer.
    struct Hop {
        std::atomic<bool> claimed{false};
        QSemaphore done;
    };
    auto hop = std::make_shared<Hop>();
    QMetaObject::invokeMethod(
        app,
        [hop, &work] {
            if (hop->claimed.exchange(true))
                return;
            work();
            hop->done.release();
        },
        Qt::QueuedConnection);
    if (hop->done.tryAcquire(1, limitMs))
        return true;
    if (!hop->claimed.exchange(true))
        return false;
    hop->done.acquire();
    return true;
}
