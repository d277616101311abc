#pragma once

#include "CardWorld.h"
#include "SimCards.h"
#include "core/Option.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "vision/XImage.h"

#include <memory>

// The simulated head as main builds it: the cards and driver of SimCards, the operator
// options, the vision hub, the four nozzles in nozzleList and the head, all published in
// objectRegistry. One per test executable (in initTestCase).
struct HeadWorld {
    explicit HeadWorld(double shimmedRatio) : sim(shimmedRatio)
    {
        objectRegistry.adlink = sim.adlink.get();
        option = std::make_unique<Option>();
        objectRegistry.option = option.get();
        vision = std::make_unique<XImage>();
        objectRegistry.imageVision = vision.get();
        nozzleListCreate();
        head = std::make_unique<Head>();
        objectRegistry.head = head.get();
    }

    ~HeadWorld()
    {
        objectRegistry.head = nullptr;
        head.reset();
        qDeleteAll(nozzleList);
        nozzleList.clear();
        objectRegistry.imageVision = nullptr;
        vision.reset();
        objectRegistry.option = nullptr;
        objectRegistry.adlink = nullptr;
    }

    // At rest, every head axis at 0, crawl speed, factory geometry, nothing held.
    void reset()
    {
        sim.reset();
        Adlink &adlink = *sim.adlink;
        for (const qint32 axis : adlink.headAxes()) {
            aps().APS_set_position(axis, 0);
            aps().APS_set_command(axis, 0);
        }
        option->setSpeed(0);
        for (Nozzle *nozzle : nozzleList)
            nozzle->hardReset();
        head->hardReset();
    }

    Nozzle &nozzle(int n) { return *nozzleList.at(n); }

    SimCards sim;
    std::unique_ptr<Option> option;
    std::unique_ptr<XImage> vision;
    std::unique_ptr<Head> head;
};

// The calls of one entry among recorded calls, as their integer arguments.
inline QList<QList<qint32>> callsOf(const QList<shimTest::Call> &calls, const char *name)
{
    QList<QList<qint32>> found;
    for (const shimTest::Call &call : calls)
        if (qstrcmp(call.name, name) == 0)
            found << call.args;
    return found;
}
