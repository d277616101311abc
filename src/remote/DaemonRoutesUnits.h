#pragma once

#include "DaemonRoutes.h"

// The programmer units: their REST queries passed through, and taking units out of
// production or putting them back.
namespace UnitRoutes {
QHttpServerResponse conf(const RouteCall &call);
QHttpServerResponse quantity(const RouteCall &call);
QHttpServerResponse isEmpty(const RouteCall &call);
QHttpServerResponse readyToRun(const RouteCall &call);
QHttpServerResponse status(const RouteCall &call);
QHttpServerResponse terminate(const RouteCall &call);
QHttpServerResponse opInfo(const RouteCall &call);
QHttpServerResponse hwInfo(const RouteCall &call);
QHttpServerResponse disable(const RouteCall &call);
QHttpServerResponse enable(const RouteCall &call);
// The socket and nozzle routes: both act on unit 0 alone.
QHttpServerResponse disableFirst(const RouteCall &call);
QHttpServerResponse enableFirst(const RouteCall &call);
} // namespace UnitRoutes
