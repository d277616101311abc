#pragma once

#include "core/LifeCycle.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>

// The machine snapshot as the remote routes read and write it, and the rebuild of the
// media roles. The sections are the machine snapshot's (core/MachineSnapshot.h), read on
// the user-interface thread; a snapshot is written through the life cycle. Every wait for
// that thread is RouteHop's.

// The whole snapshot: "~" first, then one member per component. Waits for the worker
// registry (20 s at most) before it reads; once givenUp says so (its reader went), it stops
// waiting and reads nothing.
QJsonObject remoteProp(const std::function<bool()> &givenUp = {});
// Applies a snapshot, whole or in part, on the user-interface thread: every section or
// none; a section that is absent leaves its component as it was. The media re-derive
// their roles afterwards. The answer holds the refusal ("machine busy (900)"), empty when
// the snapshot was applied, and why the store after it failed, empty when it is stored;
// judge decides, where it is applied, what is (MachineLifeCycle::Judge). None when that
// thread did not take it up by the deadline: then nothing is applied.
std::optional<MachineLifeCycle::Applied>
remoteSetProp(const QJsonObject &snapshot, const MachineLifeCycle::Judge &judge, QDeadlineTimer deadline);
// The media re-derive their roles from the options, on the user-interface thread.
void remoteNewIoConfig();

// One section of the snapshot by its key (a medium's or a unit's tag), read on the
// user-interface thread; empty when it did not answer in time.
QJsonObject remoteSection(const QString &key);
// The sections of those keys that a component has, as they stand, read in one go on the
// user-interface thread without waiting for the workers; none when that thread did not
// take the read up by the deadline.
std::optional<QJsonObject> remoteSections(const QStringList &keys, QDeadlineTimer deadline);

// Runs work on the user-interface thread (at once when called there) if that thread takes
// it up within limitMs, and then waits for it to finish however long it takes; false when
// it was not taken up in time, and then it never runs.
bool runOnUiThread(const std::function<void()> &work, int limitMs);
