/*
 * Counts the running unit jobs and derives from that count and the activity id whether the machine
 * is busy.
 */
#include "LifeCycle.h"

#include "ActiveObject.h"
#include "ObjectRegistry.h"

MachineLifeCycle *machineLifeCycle = nullptr;

std::atomic<int> unitJobsRunning{0};

void unitJobBegun()
{
    // Counted before the signal, so that a directly connected slot calling machineBusyId sees the
    // new count.
    ++unitJobsRunning;
    if (ActiveObject *active = objectRegistry.activeObject)
        emit active->unitJobsChanged();
}

void unitJobEnded()
{
    --unitJobsRunning;
    if (ActiveObject *active = objectRegistry.activeObject)
        emit active->unitJobsChanged();
}

std::optional<int> machineBusyId()
{
    const ActiveObject *active = objectRegistry.activeObject;
    const int id = active ? int(active->activeId()) : int(ActiveObject::ACT_IDLE);
    // A unit's job makes the machine busy even under an idle id.
    if (id >= ActiveObject::ACT_AUTOVISION || unitJobsRunning.load() > 0)
        return id;
    return std::nullopt;
}

QString machineBusyText(int activeId)
{
    return QStringLiteral("machine busy (%1)").arg(activeId);
}
