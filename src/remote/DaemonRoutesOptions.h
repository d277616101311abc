#pragma once

#include "DaemonRoutes.h"

#include <QJsonObject>

// The operator options and the I/O configuration.
namespace OptionRoutes {
QHttpServerResponse options(const RouteCall &call);
QHttpServerResponse setOptions(const RouteCall &call);
QHttpServerResponse optionByPath(const RouteCall &call);
QHttpServerResponse optionByQuery(const RouteCall &call);
QHttpServerResponse setOption(const RouteCall &call);
QHttpServerResponse io(const RouteCall &call);
QHttpServerResponse setIo(const RouteCall &call);
QHttpServerResponse ioInputs(const RouteCall &call);
QHttpServerResponse ioOutputs(const RouteCall &call);
QHttpServerResponse ioAux(const RouteCall &call);
QHttpServerResponse ioNg(const RouteCall &call);
// Frees one pocket held since a move into it was cut short, once the operator has
// checked it: body {"pocket": tag}; 409 with the refusal when it is not held or the
// machine is busy.
QHttpServerResponse releasePocket(const RouteCall &call);

// The first option of options whose value is not a number inside its range, or not of
// the kind the option takes, as a text naming the key, value and what it takes; empty
// when all fit.
QString outOfRange(const QJsonObject &options);
// 400 with that text, logged.
QHttpServerResponse rangeRefusal(const QString &problem, const QHttpServerRequest &request);
// Why the media roles options would leave (ioInput, ioOutput, ioAux, ioNg over those held
// now) are ones no run can work, as "bad roles: <why>"; empty when they can, or when options
// changes no role.
QString rolesRefusal(const QJsonObject &options);

// The programmer units' and the 3D pin service's host and port, as the options hold them.
QJsonObject peerSettings();
// Logs each of those settings that changed since before, with the client's address.
void logPeerChanges(const QJsonObject &before, const QHttpServerRequest &request);
} // namespace OptionRoutes
