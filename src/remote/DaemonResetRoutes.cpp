#include "Daemon.h"
#include "DaemonRoutes.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"

namespace {

using Status = QHttpServerResponder::StatusCode;

// The life-cycle object sits above the remote interface: its request slot is reached
// through the meta-object. From this thread the slot carries the reset over to the
// user-interface thread and returns once it is done; a failure inside goes to XRay.
QHttpServerResponse reset(const char *slot)
{
    QObject *initializer = machineLifeCycle;
    if (!initializer || !QMetaObject::invokeMethod(initializer, slot, Qt::DirectConnection)) {
        qCWarning(lcX) << "no machine life cycle for" << slot;
        return QHttpServerResponse(Status::NotFound);
    }
    return Daemon::jsonAnswer({});
}

} // namespace

namespace ResetRoutes {

QHttpServerResponse hardReset(const RouteCall &)
{
    return reset("onHardReset");
}

QHttpServerResponse softReset(const RouteCall &)
{
    return reset("onSoftReset");
}

} // namespace ResetRoutes
