#pragma once

#include <QDeadlineTimer>
#include <QHttpServerResponse>
#include <QString>
#include <array>
#include <atomic>

class Daemon;
class QHttpServerRequest;

// One request as a route handler sees it.
struct RouteCall {
    Daemon &daemon;
    const QHttpServerRequest &request;
    QString arg; // the "<arg>" path segment; empty for a fixed path
    // The request's Authorization header: the listener keeps it away from the server.
    QByteArray authorization;
    // The one bound a change has, from when the server took the request: past it, a change
    // not yet taken up by the thread that owns what it changes is answered 503 (RouteHop).
    QDeadlineTimer deadline;
    // Set once the request's client has gone (a read's, where the listener could tell); a
    // read that waits long stops waiting then: its answer would reach nobody.
    const std::atomic<bool> *clientGone = nullptr;
    bool clientHasGone() const { return clientGone && clientGone->load(); }
};

using RouteHandler = QHttpServerResponse (*)(const RouteCall &call);

enum class RouteMethod { Any, Get, Post };

// Inline handlers answer at once on threadDaemon. Waiting handlers (reads that wait for
// another thread or a peer, as long as those say) run on the daemon's waiting lane, one at a
// time; Change handlers (changes made on the thread that owns what they change) on a lane of
// their own, one at a time, never behind a read: a change waits for its turn and for that
// thread at most the request's one bound, and is then answered 503 with nothing applied.
enum class RouteLane { Inline, Waiting, Change };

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
