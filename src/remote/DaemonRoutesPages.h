#pragma once

#include "DaemonRoutes.h"

// The window, page and logging routes, the static home page with its script and icon,
// and the credential check.
namespace PageRoutes {
QHttpServerResponse auth(const RouteCall &call);
QHttpServerResponse home(const RouteCall &call);
QHttpServerResponse favicon(const RouteCall &call);
QHttpServerResponse jquery(const RouteCall &call);
QHttpServerResponse setFilterRules(const RouteCall &call);
QHttpServerResponse windowShow(const RouteCall &call);
QHttpServerResponse windowHide(const RouteCall &call);
QHttpServerResponse pageSwitch(const RouteCall &call);
} // namespace PageRoutes
