#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class QJsonObject;

// What the layers below the application shell ask of the machine's life cycle, which
// lives on the user-interface thread. The shell implements it and installs it once,
// before any worker thread starts. Callable from any thread: from another one each call
// returns once the work is done.
class MachineLifeCycle {
public:
    virtual ~MachineLifeCycle() = default;

    // A reset asked from outside waits for a running run to end, as the close does; one
    // that still runs then (or a unit's job) is not reset under: the answer is the refusal
    // ("machine busy (<id>)"), empty when the reset ran.
    virtual QString resetHard() = 0;
    virtual QString resetSoft() = 0;
    // Applies a snapshot object, every section or none. refusal: nothing was applied, and
    // why (the machine busy or closed). misfit: nothing was applied, the judge's refusal.
    // notStored: it was applied, but the store that follows failed (as storeConfirmed).
    struct Applied {
        QString refusal;
        QString notStored;
        QString misfit;
    };
    // Judges the object against the machine as it stands where it is applied, with no run
    // starting and nothing else changing the machine meanwhile, and makes it what is
    // applied (counts that follow from it); its refusal, empty when it is applied. A change
    // that came between a client's post and its apply (a part counted, a reset, a window's
    // confirm) is judged with it, never written over.
    using Judge = std::function<QString(QJsonObject &snapshot)>;
    virtual Applied applySnapshot(const QJsonObject &snapshot, const Judge &judge = {}) = 0;
    // Stores the snapshot now: what a client is answered it has set (a scope, an option)
    // survives a kill right after the answer. Unchanged (changed false) stores only when
    // a change taken before is still owed to the file. The answer is why the store
    // failed ("snapshot not stored: ..."), logged too; empty when it is stored. What was
    // taken stays applied and is written by the next store that succeeds.
    virtual QString storeConfirmed(bool changed) = 0;
    // Why a store now could not be written where the snapshot goes ("<file>: <cause>"):
    // a trial file as large as the stored snapshot, with a margin, is given its room on
    // the disk beside it and removed. Empty when it can. Callable from any thread.
    virtual QString storeRoomMissing() const = 0;
    // A project reload leaves the outgoing label (its file is stored) and, once the new
    // label and mode are set, enters the new one (its file is loaded).
    virtual void projectLeaving() = 0;
    virtual void projectEntered() = 0;
    // Why the machine's state is no state to read or restore as a whole now: before the
    // start-up has loaded the machine snapshot, what the components hold are their
    // factory values, and after the close their parts have no records any more. Empty
    // from the first load to the close.
    virtual QString notLoaded() const = 0;
};

extern MachineLifeCycle *machineLifeCycle;

// Programmer-unit jobs on the pool now. The units sit above core and count their jobs
// here, so the media and the remote interface can tell a busy machine without them.
extern std::atomic<int> unitJobsRunning;
// A unit's job begins or ends: the count above changes and the activity object tells.
void unitJobBegun();
void unitJobEnded();

// State written from outside (a snapshot, a media size) must not rebuild what a run or a
// unit's job works with: while an automatic mode runs or a unit's job does, this is the
// activity id to name in the refusal; none when the machine is idle.
std::optional<int> machineBusyId();
// The refusal text for that id: "machine busy (<id>)".
QString machineBusyText(int activeId);
