#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

class QObject;

// The machine's life-cycle object (user-interface thread), written once by main before
// any worker thread starts. Layers below the application shell call its slots
// onHardReset, onSoftReset and onNewIoConfig through the meta-object; from another
// thread each returns once the work is done.
extern QObject *machineLifeCycle;

// Programmer-unit jobs on the pool now. The units sit above core and count their jobs
// here, so the media and the remote interface can tell a busy machine without them.
extern std::atomic<int> unitJobsRunning;

// State written from outside (a snapshot, a media size) must not rebuild what a run or a
// unit's job works with: while an automatic mode runs or a unit's job does, this is the
// activity id to name in the refusal; none when the machine is idle.
std::optional<int> machineBusyId();
// The refusal text for that id: "machine busy (<id>)".
QString machineBusyText(int activeId);

// The top-level keys of the machine snapshot: "~", "option", the nozzles, the units, the
// media, "head", "pin3D", "imageVision", the three scopes and the two models.
const QStringList &snapshotSections();
