#pragma once

#include "DaemonRoutes.h"

// The vision hub's current scene: choosing it, its outer template size, teaching and
// fetching its template.
namespace VisionRoutes {
QHttpServerResponse setSnr(const RouteCall &call);
QHttpServerResponse snr(const RouteCall &call);
QHttpServerResponse setTemplSize(const RouteCall &call);
QHttpServerResponse templSize(const RouteCall &call);
QHttpServerResponse train(const RouteCall &call);
QHttpServerResponse templ(const RouteCall &call);
} // namespace VisionRoutes
