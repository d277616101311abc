#pragma once

#include "core/LifeCycle.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>

// The machine snapshot as the remote routes read and write it, and the rebuild of the
// media roles. The sections are the machine snapshot's (core/MachineSnapshot.h), read on
// the user-interface thread; a snapshot is written through the life cycle.

// The whole snapshot: "~" first, then one member per component. Waits for the worker
// registry (20 s at most) before it reads.
QJsonObject remoteProp();
// Applies a snapshot, whole or in part, on the user-interface thread: every section or
// none; a section that is absent leaves its component as it was. The media re-derive
// their roles afterwards. The answer holds the refusal ("machine busy (900)"), empty when
// the snapshot was applied, and why the store after it failed, empty when it is stored;
// judge decides, where it is applied, what is (MachineLifeCycle::Judge).
MachineLifeCycle::Applied remoteSetProp(const QJsonObject &snapshot,
                                        const MachineLifeCycle::Judge &judge = {});
// The media re-derive their roles from the options, on the user-interface thread.
void remoteNewIoConfig();

// One section of the snapshot by its key (a medium's or a unit's tag), read on the
// user-interface thread; empty when it did not answer in time.
QJsonObject remoteSection(const QString &key);
// The sections of those keys that a component has, as they stand, read in one go on the
// user-interface thread without waiting for the workers; empty when it did not answer in
// time.
QJsonObject remoteSections(const QStringList &keys);

// Runs work on the user-interface thread (at once when called there) and waits for it
// at most limitMs. False when it did not finish in time; it still runs later, so work
// must own what it touches.
bool runOnUiThread(std::function<void()> work, int limitMs);
// Runs work on the user-interface thread (at once when called there) if that thread takes
// it up within limitMs, and then waits for it to finish however long it takes; false when
// it was not taken up in time, and then it never runs. Work that takes startMutex runs
// here: a Start click holds that lock on the user-interface thread, so a caller holding it
// while waiting for that thread would wait for ever.
bool runClaimedOnUiThread(const std::function<void()> &work, int limitMs);

// How long a route waits for the user-interface thread before it answers without it.
constexpr int uiHopLimitMs = 10000;
