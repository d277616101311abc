#pragma once

#include "card/Aps.h"
#include "card/Shim.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "driver/Adlink.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <memory>

// The simulated machine a driver test runs on: its own config.ini (with the simulator's
// time scale), the activity state, the error sink, both simulated cards brought up as
// main does, and one set-up driver. The simulated cards live for the whole process, so
// one of these is built per test executable (in initTestCase).
struct SimCards {
    explicit SimCards(double shimmedRatio, const QByteArray &extraConfig = {})
    {
        Q_ASSERT(dir.isValid());
        // The program runs its pool with 40 threads; simulated moves, reactions and
        // waits share it, so a pool the size of a small machine would starve them.
        QThreadPool::globalInstance()->setMaxThreadCount(40);
        QFile ini(dir.filePath(QStringLiteral("config.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[General]\nshimmed_card=true\nshimmed_ratio=" + QByteArray::number(shimmedRatio) + "\n" +
                  extraConfig);
        ini.close();
        config = std::make_unique<Config>(ini.fileName());
        objectRegistry.config = config.get();
        activeObject = std::make_unique<ActiveObject>();
        objectRegistry.activeObject = activeObject.get();
        xray = std::make_unique<XRay>();
        objectRegistry.xray = xray.get();
        activeObject->setActiveId(ActiveObject::ACT_IDLE);

        if (APS_init(true) != 0)
            qFatal("APS_init failed");
        qint32 mask = 0;
        aps().APS_initial(&mask, 0);
        adlink = std::make_unique<Adlink>();
        adlink->setup();
    }

    ~SimCards()
    {
        shimTest::clearFailures();
        adlink.reset();
        objectRegistry.xray = nullptr;
        objectRegistry.activeObject = nullptr;
        objectRegistry.config = nullptr;
    }

    // Puts the machine back at rest between test functions.
    void reset()
    {
        shimTest::clearFailures();
        activeObject->setIsHalting(false);
        activeObject->setActiveId(ActiveObject::ACT_IDLE);
        shimTest::setInput(adlink->b204Id(), 2, true);  // emergency knob released
        shimTest::setInput(adlink->b204Id(), 3, false); // door closed
        QTRY_VERIFY_WITH_TIMEOUT(!adlink->axesIsDone(adlink->headAxes()).contains(false), 20000);
        adlink->setProbed(true);
    }

    qint32 outputWord(qint32 board) const
    {
        qint32 word = 0;
        aps().APS_read_d_output(board, 0, &word);
        return word;
    }

    bool lockOutput() const { return outputWord(adlink->b204Id()) & (1 << 15); }

    QTemporaryDir dir;
    std::unique_ptr<Config> config;
    std::unique_ptr<ActiveObject> activeObject;
    std::unique_ptr<XRay> xray;
    std::unique_ptr<Adlink> adlink;
};

// Runs body and returns the record it throws; fails the test when it throws none.
template <typename Body> Ex catchEx(Body body)
{
    try {
        body();
    } catch (const Ex &ex) {
        return ex;
    }
    QTest::qFail("no Ex was thrown", __FILE__, __LINE__);
    return Ex();
}
