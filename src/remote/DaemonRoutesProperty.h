#pragma once

#include "DaemonRoutes.h"

#include <QJsonObject>

#include <functional>

// The machine snapshot and the query routes.
namespace PropertyRoutes {
QHttpServerResponse about(const RouteCall &call);
QHttpServerResponse sys(const RouteCall &call);
QHttpServerResponse property(const RouteCall &call);
QHttpServerResponse setProperty(const RouteCall &call);
QHttpServerResponse config(const RouteCall &call);
QHttpServerResponse option(const RouteCall &call);
QHttpServerResponse devices(const RouteCall &call);
QHttpServerResponse ios(const RouteCall &call);
QHttpServerResponse trayM(const RouteCall &call);
QHttpServerResponse trayA(const RouteCall &call);
QHttpServerResponse trayNG(const RouteCall &call);
QHttpServerResponse reelIn1(const RouteCall &call);
QHttpServerResponse reelIn2(const RouteCall &call);
QHttpServerResponse reelOut(const RouteCall &call);
QHttpServerResponse tubeIn(const RouteCall &call);
QHttpServerResponse tubeOut(const RouteCall &call);

// Runs on the route's thread once POST /property has judged a body on the media and
// before it hands the body over to be applied. Only tests stop here.
void setJudgedStep(std::function<void()> step);

} // namespace PropertyRoutes
