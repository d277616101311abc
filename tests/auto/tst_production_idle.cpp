// A production run on the simulated machine while every unit in use programs for long:
// the run's thread waits without spinning.
#include "ProductionRuns.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <pthread.h>
#include <time.h>

class TstProductionIdle : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void runThreadRestsWhileUnitsProgram();
};

// A pass that moves nothing while the units program rests instead of spinning: the
// run's thread uses under a tenth of a core then.
void TstProductionIdle::runThreadRestsWhileUnitsProgram()
{
    // Each unit programs for 20 s: four of them program at once for longer than the
    // 5 s measured, even when loading them takes a while on a busy machine.
    world->startUnits(20000.0);
    world->prepare(QStringLiteral("E2E-idle"), 40);
    std::atomic<clockid_t> runClock{0};
    std::atomic<bool> haveClock{false};
    const QMetaObject::Connection seen = connect(
        objectRegistry.autoProg, &Auto::started, this,
        [&] {
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                runClock = clock;
                haveClock = true;
            }
        },
        Qt::DirectConnection);
    const auto cpuSeconds = [&runClock] {
        timespec at{};
        clock_gettime(runClock.load(), &at);
        return double(at.tv_sec) + double(at.tv_nsec) / 1e9;
    };
    const auto allRunning = [] {
        return std::all_of(deviceList.cbegin(), deviceList.cbegin() + 4,
                           [](const Device *d) { return d->deviceStatus() == Device::DEVICE_RUNNING; });
    };
    QElapsedTimer wall;
    double cpuAtStart = 0.0;
    double cpuUsed = -1.0;
    qint64 measuredMs = 0;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        if (cpuUsed >= 0.0 || !haveClock.load())
            return;
        const bool running = allRunning();
        if (!wall.isValid()) {
            if (running) {
                wall.start();
                cpuAtStart = cpuSeconds();
            }
            return;
        }
        // Four units programming: measured for 5 s, or until the first one is done.
        if (!running || wall.elapsed() >= 5000) {
            measuredMs = wall.elapsed();
            cpuUsed = cpuSeconds() - cpuAtStart;
            objectRegistry.activeObject->stopUi();
        }
    });
    disconnect(seen);
    // The units still program their parts: the clearing waits for them and puts them out.
    objectRegistry.activeObject->setIsStopping(false);
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    world->startUnits();

    QCOMPARE(ex.error(), Exx::EX_NONERROR);
    QVERIFY2(measuredMs >= 2000, qPrintable(QString::number(measuredMs)));
    const double share = cpuUsed / (double(measuredMs) / 1000.0);
    QVERIFY2(share < 0.10, qPrintable(QStringLiteral("%1 s of CPU in %2 ms").arg(cpuUsed).arg(measuredMs)));
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionIdle test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_idle.moc"
