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
        // Simulator tasks and driver waits still running use the registry and the
        // activity state: they end before either goes.
        QThreadPool::globalInstance()->waitForDone();
        shimPool().waitForDone();
        adlink.reset();
        objectRegistry.xray = nullptr;
        objectRegistry.activeObject = nullptr;
        objectRegistry.config = nullptr;
    }

    // Puts the machine back at rest between test functions.
    void reset()
    {
        shimTest::clearFailures();
        shimTest::releaseInputs();
        activeObject->setIsHalting(false);
        activeObject->setActiveId(ActiveObject::ACT_IDLE);
        shimTest::setInput(adlink->b204Id(), 2, true);  // emergency knob released
        shimTest::setInput(adlink->b204Id(), 3, false); // door closed
        QTRY_VERIFY_WITH_TIMEOUT(!adlink->axesIsDone(adlink->headAxes()).contains(false), 20000);
        // An input reaction still in flight from the case before (a vacuum sensor
        // following a nozzle's last output) would land in the next case.
        QVERIFY2(shimPool().waitForDone(20000), "simulator reactions still running");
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

// The driver's inner moves, which take no locks, for the tests of their checks.
struct AdlinkInnerMoves {
    static void zTo(Adlink &a, qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
    {
        a.__zTo(axis, pos, acc, vel, dec);
    }
    static void uTo(Adlink &a, qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
    {
        a.__uTo(axis, pos, acc, vel, dec);
    }
    static void xTo(Adlink &a, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
    {
        a.__xTo(pos, acc, vel, dec);
    }
    static void yTo(Adlink &a, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
    {
        a.__yTo(pos, acc, vel, dec);
    }
    static void xyTo(Adlink &a, QPoint pos, QPoint acc, QPoint vel, QPoint dec)
    {
        a.__xyTo(pos, acc, vel, dec);
    }
};

// Another configuration for the life of this object: the driver and the simulator
// read it through the registry. No simulator task may be running at either end.
class ScopedConfig {
public:
    ScopedConfig(SimCards &sim, const QByteArray &ini) : m_previous(objectRegistry.config)
    {
        static int made = 0;
        QFile file(sim.dir.filePath(QStringLiteral("scoped-%1.ini").arg(++made)));
        file.open(QIODevice::WriteOnly);
        file.write("[General]\nshimmed_card=true\n" + ini);
        file.close();
        m_config = std::make_unique<Config>(file.fileName());
        objectRegistry.config = m_config.get();
    }
    ~ScopedConfig() { objectRegistry.config = m_previous; }
    ScopedConfig(const ScopedConfig &) = delete;
    ScopedConfig &operator=(const ScopedConfig &) = delete;

private:
    Config *m_previous;
    std::unique_ptr<Config> m_config;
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
