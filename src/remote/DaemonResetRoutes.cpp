#include "Daemon.h"
#include "DaemonRoutes.h"
#include "RouteHop.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"

namespace {

using Status = QHttpServerResponder::StatusCode;

// The reset runs on the user-interface thread, taken up there within the request's bound,
// and the answer comes once it is done, or refused because a run still goes after the wait;
// a failure inside goes to XRay.
QHttpServerResponse reset(const RouteCall &call, QString (MachineLifeCycle::*request)(), const char *what)
{
    MachineLifeCycle *lifeCycle = machineLifeCycle;
    if (!lifeCycle) {
        qCWarning(lcX) << "no machine life cycle for" << what;
        return QHttpServerResponse(Status::NotFound);
    }
    QString refusal;
    if (!RouteHop::run(call, RouteHop::uiThread(), [&] { refusal = (lifeCycle->*request)(); }))
        return RouteHop::busy(call, RouteHop::uiThread());
    if (!refusal.isEmpty())
        return Daemon::jsonAnswer({{QStringLiteral("error"), refusal}}, Status::Conflict);
    return Daemon::jsonAnswer({});
}

} // namespace

namespace ResetRoutes {

QHttpServerResponse hardReset(const RouteCall &call)
{
    return reset(call, &MachineLifeCycle::resetHard, "a hard reset");
}

QHttpServerResponse softReset(const RouteCall &call)
{
    return reset(call, &MachineLifeCycle::resetSoft, "a soft reset");
}

} // namespace ResetRoutes
