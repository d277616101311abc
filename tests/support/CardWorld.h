#pragma once

#include "card/Aps.h"
#include "card/Shim.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

#include "XLogCapture.h"

// The simulated cards as start-up brings them up, with a config.ini of the test's own
// giving the simulator's time scale. The simulator's state lives for the whole process,
// so one of these is made per test executable.
struct CardWorld {
    explicit CardWorld(double shimmedRatio)
    {
        // The program runs its pool with 40 threads; simulated moves, reactions and
        // waits share it, so a pool the size of a small machine would starve them.
        QThreadPool::globalInstance()->setMaxThreadCount(40);
        config = makeConfig(shimmedRatio);
        objectRegistry.config = config.get();
        APS_init(true);
        qint32 mask = 0;
        aps().APS_initial(&mask, 0);
        objectRegistry.activeObject = &activeObject;
        objectRegistry.xray = &xray;
    }
    ~CardWorld()
    {
        objectRegistry.activeObject = nullptr;
        objectRegistry.xray = nullptr;
        objectRegistry.config = nullptr;
    }

    // Another time scale for the tests that follow (no simulator task may be running).
    void setShimmedRatio(double shimmedRatio)
    {
        config = makeConfig(shimmedRatio);
        objectRegistry.config = config.get();
    }

    std::unique_ptr<Config> makeConfig(double shimmedRatio)
    {
        const QString path = dir.filePath(QStringLiteral("config-%1.ini").arg(++configs));
        QFile ini(path);
        ini.open(QIODevice::WriteOnly);
        ini.write("[General]\nshimmed_card=true\nshimmed_ratio=" + QByteArray::number(shimmedRatio) + "\n");
        ini.close();
        return std::make_unique<Config>(path);
    }

    bool workerRunning(int id) const { return !activeObject.registrySnapshot().value(id).isEmpty(); }

    QTemporaryDir dir;
    int configs = 0;
    std::unique_ptr<Config> config;
    ActiveObject activeObject;
    XRay xray;
};
