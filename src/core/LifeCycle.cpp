#include "LifeCycle.h"

#include "ActiveObject.h"
#include "ObjectRegistry.h"

MachineLifeCycle *machineLifeCycle = nullptr;

std::atomic<int> unitJobsRunning{0};

std::optional<int> machineBusyId()
{
    const ActiveObject *active = objectRegistry.activeObject;
    const int id = active ? int(active->activeId()) : int(ActiveObject::ACT_IDLE);
    if (id >= ActiveObject::ACT_AUTOVISION || unitJobsRunning.load() > 0)
        return id;
    return std::nullopt;
}

QString machineBusyText(int activeId)
{
    return QStringLiteral("machine busy (%1)").arg(activeId);
}

const QStringList &snapshotSections()
{
    static const QStringList sections{QStringLiteral("~"),
                                      QStringLiteral("option"),
                                      QStringLiteral("Nozzle0"),
                                      QStringLiteral("Nozzle1"),
                                      QStringLiteral("Nozzle2"),
                                      QStringLiteral("Nozzle3"),
                                      QStringLiteral("D0"),
                                      QStringLiteral("D1"),
                                      QStringLiteral("D2"),
                                      QStringLiteral("D3"),
                                      QStringLiteral("D4"),
                                      QStringLiteral("D5"),
                                      QStringLiteral("D6"),
                                      QStringLiteral("D7"),
                                      QStringLiteral("TrayM"),
                                      QStringLiteral("TrayA"),
                                      QStringLiteral("TrayNG"),
                                      QStringLiteral("ReelIn1"),
                                      QStringLiteral("ReelIn2"),
                                      QStringLiteral("ReelOut"),
                                      QStringLiteral("TubeIn"),
                                      QStringLiteral("TubeOut"),
                                      QStringLiteral("head"),
                                      QStringLiteral("pin3D"),
                                      QStringLiteral("imageVision"),
                                      QStringLiteral("job"),
                                      QStringLiteral("project"),
                                      QStringLiteral("session"),
                                      QStringLiteral("dataParcelsModel"),
                                      QStringLiteral("dataCpkModel")};
    return sections;
}
