#pragma once

#include "DaemonRoutes.h"

#include <QHttpServerResponse>
#include <QString>
#include <functional>

class QObject;

// The one way a route waits for the thread that owns what it reads or changes (the
// user-interface thread for the options and media roles, the snapshot, the scopes, the resets,
// the held pockets and the programmer units' switches; the vision's). The work runs there
// whole, or, when that thread has not taken it up in time, never: a change waits at most the
// request's one bound (its turn in the change lane included) and is then answered 503 with
// Retry-After and nothing applied, or it is applied and answered. A change of several things
// is one hop: a second hop could miss the bound after the first was applied.
namespace RouteHop {

// The one bound: how long a change waits for its turn and for the thread that owns what it
// changes, from when the server took its request; and how long a read waits for such a
// thread at each hop before it answers without it.
constexpr int waitMs = 10000;

// True when the work ran on owner's thread; false when that thread did not take it up by
// the call's deadline, or took it up once the machine's close had begun (ChangeGate), and
// then it never runs. The close waits for a change that ran to be applied and stored.
bool run(const RouteCall &call, QObject *owner, const std::function<void()> &work);
// The same for a read, bounded by waitMs from now.
bool read(QObject *owner, const std::function<void()> &work);
// The user-interface thread's.
QObject *uiThread();

// What a change not taken up in time is answered: 503 {"error":"machine busy (<thread>)"},
// Retry-After: 1, logged (at most a few times a window for each client); once the close has
// begun, closed's answer.
QHttpServerResponse busy(const RouteCall &call, QObject *owner);
// What a change refused by the close is answered: 503 {"error":"machine closed"},
// Retry-After: 1, nothing applied.
QHttpServerResponse closed(const RouteCall &call);

} // namespace RouteHop
