#pragma once

#include <QJsonObject>
#include <functional>

class Device;
class Io;

// The machine snapshot as the remote routes read and write it, and the rebuild of the
// media roles. The life-cycle object hands over its own operations at start-up; until
// it does, the reads are made here from the components' own JSON forms (the registry
// wait, then every section read on the user-interface thread), and a snapshot is
// written through the life-cycle object's setProp.
struct RemoteSnapshot {
    std::function<QJsonObject()> prop;
    std::function<QString(const QJsonObject &)> setProp;
    std::function<void()> newIoConfig;
};

// An empty member keeps the built-in operation.
void setRemoteSnapshot(RemoteSnapshot operations);

// The whole snapshot: "~" first, then one member per component. Waits for the worker
// registry (20 s at most) before it reads.
QJsonObject remoteProp();
// Applies a snapshot, whole or in part, on the user-interface thread: every section or
// none; a section that is absent leaves its component as it was. The media re-derive
// their roles afterwards. The answer is the refusal ("machine busy (900)"), empty when
// the snapshot was applied.
QString remoteSetProp(const QJsonObject &snapshot);
// The media re-derive their roles from the options, on the user-interface thread.
void remoteNewIoConfig();

// One component's snapshot section, read on the user-interface thread.
QJsonObject ioSection(Io *medium);
QJsonObject deviceSection(Device *device);

// Runs work on the user-interface thread (at once when called there) and waits for it
// at most limitMs. False when it did not finish in time; it still runs later, so work
// must own what it touches.
bool runOnUiThread(std::function<void()> work, int limitMs);

// How long a route waits for the user-interface thread before it answers without it.
constexpr int uiHopLimitMs = 10000;
