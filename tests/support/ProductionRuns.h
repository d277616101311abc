#pragma once

// What the programs of whole production runs share: one machine for all their cases, built
// after the application object, and what they read of its holders and records.

#include "ProductionWorld.h"
#include "card/Shim.h"
#include "records/DataParcelsModel.h"

#include <algorithm>

// The longest a run may take before it counts as stuck.
constexpr int runLimitMs = 240000;

inline bool holdsRegistered(const QList<Holder *> &holders)
{
    return std::any_of(holders.cbegin(), holders.cend(), [](const Holder *h) { return h->isRegistered(); });
}

inline QList<Holder *> socketsAndNozzles()
{
    QList<Holder *> holders;
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            holders << socket;
    for (Nozzle *nozzle : std::as_const(nozzleList))
        holders << nozzle;
    return holders;
}

// The fixture of a program of production runs: its machine, from its first case to its last.
class ProductionRuns {
protected:
    void startWorld()
    {
        world = std::make_unique<ProductionWorld>(0.1);
        objectRegistry.dataParcelsModel->setNextParcelId(1);
    }
    void endWorld()
    {
        shimTest::releaseInputs();
        world.reset();
    }

    int intOf(const QString &statement) const { return world->column(statement).value(0).toInt(); }
    int jobPass(const QString &job) const
    {
        return intOf(QStringLiteral("select pass from job9 where name = '%1'").arg(job));
    }

    std::unique_ptr<ProductionWorld> world;
};
