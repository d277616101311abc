#include "Daemon.h"
#include "DaemonRoutes.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"

namespace {

using Status = QHttpServerResponder::StatusCode;

// The life cycle carries the reset over to the user-interface thread and returns once
// it is done, or refused because a run still goes after the wait; a failure inside goes
// to XRay.
QHttpServerResponse reset(QString (MachineLifeCycle::*request)(), const char *what)
{
    MachineLifeCycle *lifeCycle = machineLifeCycle;
    if (!lifeCycle) {
        qCWarning(lcX) << "no machine life cycle for" << what;
        return QHttpServerResponse(Status::NotFound);
    }
    if (const QString refusal = (lifeCycle->*request)(); !refusal.isEmpty())
        return Daemon::jsonAnswer({{QStringLiteral("error"), refusal}}, Status::Conflict);
    return Daemon::jsonAnswer({});
}

} // namespace

namespace ResetRoutes {

QHttpServerResponse hardReset(const RouteCall &)
{
    return reset(&MachineLifeCycle::resetHard, "a hard reset");
}

QHttpServerResponse softReset(const RouteCall &)
{
    return reset(&MachineLifeCycle::resetSoft, "a soft reset");
}

} // namespace ResetRoutes
