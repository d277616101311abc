#pragma once

#include <QHttpServerResponse>
#include <QString>
#include <array>

class Daemon;
class QHttpServerRequest;

// One request as a route handler sees it.
struct RouteCall {
    Daemon &daemon;
    const QHttpServerRequest &request;
    QString arg; // the "<arg>" path segment; empty for a fixed path
    // The request's Authorization header: the listener keeps it away from the server.
    QByteArray authorization;
};

using RouteHandler = QHttpServerResponse (*)(const RouteCall &call);

enum class RouteMethod { Any, Get, Post };

// Inline handlers answer at once on threadDaemon; Waiting handlers (those that wait
// for another thread or a peer) run on the daemon's waiting lane.
enum class RouteLane { Inline, Waiting };

// What a route needs of the machine before it answers. Loaded: it reads or changes what
// the start-up loads from the snapshot (options, scopes, units' switches, media, vision,
// the holders) or starts or resets the machine on it. Until the load the components hold
// their factory values, so an answer would be untrue and a change undone by the load; after
// the close they have let their parts go. Such a route answers 503 with the reason then.
enum class RouteNeeds { Nothing, Loaded };

struct Route {
    int no;
    RouteMethod method;
    const char *path;
    const char *family;
    RouteHandler handler; // nullptr: the family is not built yet (404, logged)
    RouteLane lane;
    qint64 maxBody;
    RouteNeeds needs = RouteNeeds::Nothing;
};

// The 86 routes in the order they are registered; the first rule that accepts a
// request answers it.
extern const std::array<Route, 86> daemonRoutes;

// Automatic-run control.
namespace RunRoutes {
QHttpServerResponse startAutoConv(const RouteCall &call);
QHttpServerResponse startAutoProg(const RouteCall &call);
QHttpServerResponse startAutoClear(const RouteCall &call);
QHttpServerResponse startAutoReload(const RouteCall &call);
QHttpServerResponse startAutoVision(const RouteCall &call);
QHttpServerResponse stop(const RouteCall &call);
QHttpServerResponse halt(const RouteCall &call);
QHttpServerResponse activeId(const RouteCall &call);
QHttpServerResponse activeThreads(const RouteCall &call);
QHttpServerResponse autoProg(const RouteCall &call);
QHttpServerResponse autoProgStart(const RouteCall &call);
QHttpServerResponse autoConv(const RouteCall &call);
QHttpServerResponse autoConvStart(const RouteCall &call);
QHttpServerResponse autoReload(const RouteCall &call);
QHttpServerResponse autoReloadStart(const RouteCall &call);
QHttpServerResponse active(const RouteCall &call);
} // namespace RunRoutes

// The machine resets; each answers once the reset is done.
namespace ResetRoutes {
QHttpServerResponse hardReset(const RouteCall &call);
QHttpServerResponse softReset(const RouteCall &call);
} // namespace ResetRoutes
