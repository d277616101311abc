#include "MachineSnapshot.h"

#include "Ex.h"

#include <atomic>

namespace {
std::atomic<MachineSnapshot *> installed{nullptr};
}

void MachineSnapshot::install(MachineSnapshot *snapshot)
{
    installed = snapshot;
}

MachineSnapshot &MachineSnapshot::get()
{
    MachineSnapshot *snapshot = installed.load();
    if (!snapshot)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("no machine snapshot"));
    return *snapshot;
}

const QStringList &MachineSnapshot::keys()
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
