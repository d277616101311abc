/*
 * Carries snapshot reads and writes over to the user-interface thread and hands back what came of
 * them. The hops pass work that fills the waiting caller's locals by reference, which holds
 * because the work either ends before the hop returns or never runs. Plain reads use
 * RouteHop::read with its fixed bound; calls given a deadline or limit go to ThreadHop::run
 * directly.
 */
#include "RemoteSnapshot.h"

#include "RouteHop.h"

#include "core/ActiveObject.h"
#include "core/ChangeGate.h"
#include "core/LifeCycle.h"
#include "core/MachineSnapshot.h"
#include "core/ObjectRegistry.h"
#include "core/ThreadHop.h"
#include "core/XRay.h"
#include "media/Io.h"

#include <QDateTime>

namespace {

constexpr int registryWaitMs = 20000;

} // namespace

// Two waits follow each other: up to 20 s for the registry, then up to 10 s for the read to be
// taken up. On either early return the answer holds "~" alone.
QJsonObject remoteProp(const std::function<bool()> &givenUp)
{
    QJsonObject json{{QStringLiteral("~"), QDateTime::currentDateTime().toString(Qt::TextDate)}};
    XRAY_CATCH({
        if (ActiveObject *active = objectRegistry.activeObject)
            active->waitFor(registryWaitMs, givenUp);
        if (givenUp && givenUp())
            return json;
        MachineSnapshot *snapshot = &MachineSnapshot::get();
        QJsonObject sections;
        if (!RouteHop::read(RouteHop::uiThread(),
                            [snapshot, &sections] { XRAY_CATCH(snapshot->store(sections)); })) {
            qCWarning(lcX) << "snapshot read: the user-interface thread did not answer in time";
            return json;
        }
        for (auto it = sections.constBegin(); it != sections.constEnd(); ++it)
            json.insert(it.key(), it.value());
    });
    return json;
}

std::optional<MachineLifeCycle::Applied>
remoteSetProp(const QJsonObject &snapshot, const MachineLifeCycle::Judge &judge, QDeadlineTimer deadline)
{
    MachineLifeCycle *lifeCycle = machineLifeCycle;
    if (!lifeCycle) {
        qCWarning(lcX) << "no machine life cycle for a snapshot";
        // A refusal with its reason, not nullopt, which stands for a hop missed or stopped by the
        // close.
        return MachineLifeCycle::Applied{QStringLiteral("no machine life cycle"), {}};
    }
    MachineLifeCycle::Applied applied;
    // A snapshot taken up once the close has begun is refused whole (ChangeGate).
    bool refused = false;
    // The pass lives until the lambda ends, so it covers the whole of applySnapshot, not just the
    // check.
    const auto apply = [&] {
        const ChangeGate::Pass pass;
        refused = !pass.entered();
        if (!refused)
            applied = lifeCycle->applySnapshot(snapshot, judge);
    };
    if (!ThreadHop::run(RouteHop::uiThread(), apply, deadline) || refused)
        return std::nullopt;
    return applied;
}

void remoteNewIoConfig()
{
    if (!RouteHop::read(RouteHop::uiThread(), ioTakeRoles))
        qCWarning(lcX) << "media roles: the user-interface thread did not answer in time";
}

// A missed hop leaves json empty, just like an empty section; remoteSections tells the two apart.
QJsonObject remoteSection(const QString &key)
{
    QJsonObject json;
    XRAY_CATCH({
        MachineSnapshot *snapshot = &MachineSnapshot::get();
        RouteHop::read(RouteHop::uiThread(), [snapshot, &key, &json] { json = snapshot->section(key); });
    });
    return json;
}

std::optional<QJsonObject> remoteSections(const QStringList &keys, QDeadlineTimer deadline)
{
    QJsonObject json;
    bool taken = false;
    XRAY_CATCH({
        MachineSnapshot *snapshot = &MachineSnapshot::get();
        const auto read = [snapshot, &keys, &json] {
            // Empty sections are left out: for keys A and B with nothing under B, the answer holds
            // A alone.
            for (const QString &key : keys)
                if (const QJsonObject part = snapshot->section(key); !part.isEmpty())
                    json.insert(key, part);
        };
        taken = ThreadHop::run(RouteHop::uiThread(), read, deadline);
    });
    if (!taken)
        return std::nullopt;
    return json;
}

// A limitMs of -1 makes a deadline that never expires.
bool runOnUiThread(const std::function<void()> &work, int limitMs)
{
    return ThreadHop::run(RouteHop::uiThread(), work, QDeadlineTimer(limitMs));
}
