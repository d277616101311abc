/*
 * Drives the simulated motion card through its aps() calls and checks where each axis ends, how
 * long it takes, what it fires and how it reacts to a stop, a halt or a newer move. One CardWorld
 * serves the whole run, and its shimmed ratio scales the simulated pauses, so 0.1 turns a 100 ms
 * step into 10 ms. Absolute moves and homing return at once and are polled through done(), while a
 * linear move returns when the motion is over. Tests that need a slower or faster motion set their
 * own ratio, which init() puts back. cleanup() drains the simulator's tasks before it clears the
 * halt and the camera pointer, since a task still running would carry over into the next test.
 */
#include "CardWorld.h"
#include "vision/CameraFake.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <limits>

namespace {
qint32 position(qint32 axis)
{
    qint32 value = 0;
    aps().APS_get_position(axis, &value);
    return value;
}

qint32 command(qint32 axis)
{
    qint32 value = 0;
    aps().APS_get_command(axis, &value);
    return value;
}

qint32 target(qint32 axis)
{
    qint32 value = 0;
    aps().APS_get_target_position(axis, &value);
    return value;
}

// Both bits have to be set together; one of them alone does not count as the end of a move.
bool done(qint32 axis)
{
    return (aps().APS_motion_status(axis) & (MTS_MDN | MTS_CSTP)) == (MTS_MDN | MTS_CSTP);
}

// Count and table are cleared first, so leftovers of another test don't add up. The table is then
// filled by two calls of two positions each, and the callers expect 4 armed: the second call
// appends to the first instead of replacing it.
void armFourPositions()
{
    aps().APS_reset_trigger_count(1, 0);
    aps().APS_reset_trigger_table(1, 0);
    const qint32 first[] = {1000, 2000};
    const qint32 second[] = {3000, 4000};
    aps().APS_set_trigger_table_data(1, 0, first, 2);
    aps().APS_set_trigger_table_data(1, 0, second, 2);
}

qint32 armedCount()
{
    qint32 capacity = 0;
    // Starts at -1 so that an untouched result can't pass for an empty table, which reads 0.
    qint32 length = -1;
    aps().APS_get_trigger_table_status(1, 0, &capacity, &length);
    return length;
}

qint32 triggerCount()
{
    qint32 count = -1;
    aps().APS_get_trigger_count(1, 0, &count);
    return count;
}
} // namespace

class TstShimMotion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void absoluteMoveEndsAtTarget_data();
    void absoluteMoveEndsAtTarget();
    void absoluteMoveTakesTenTimedSteps();
    void moveTaskIsARegisteredWorker();
    void stopShowsDoneWhileTheMoveGoesOn();
    void newerMoveSupersedesOlder();
    void homingEndsAtZero();
    void haltEndsALongSleepEarly();
    void haltedMoveStillEndsAtTarget();
    void negativeSleepIsNotSlept();
    void diagonalLinearMove();
    void armedPositionsFireFramesForNozzles();
    void linearMoveWithoutArmedPositions();
    void linearMoveWithARealCamera();
    void ratioPastAllReasonSleepsNothing_data();
    void ratioPastAllReasonSleepsNothing();
    void newerMoveSupersedesLinearMove();
    void movesRunWhileTheGlobalPoolIsBusy();

private:
    void waitIdle();
    // Built once in initTestCase() and not renewed between tests, so a test that depends on where
    // an axis starts sets that position itself.
    std::unique_ptr<CardWorld> world;
};

void TstShimMotion::initTestCase()
{
    world = std::make_unique<CardWorld>(0.01);
}

void TstShimMotion::init()
{
    world->setShimmedRatio(0.01);
}

// The wait comes first: a halted move hurries to its end only while the halt is in force. The
// cameras are locals of their tests, so the registry's pointer to them must be gone before the
// next test starts.
void TstShimMotion::cleanup()
{
    waitIdle();
    world->activeObject.setIsHalting(false);
    objectRegistry.cameraLower = nullptr;
}

// No simulator task may outlive the test that started it.
void TstShimMotion::waitIdle()
{
    // This wait polls and serves events, the next two block the thread. A failing check returns
    // from here at once, so the waits after it are then skipped.
    QTRY_VERIFY_WITH_TIMEOUT(!world->workerRunning(shimMoveWorker), 20000);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QVERIFY(shimPool().waitForDone(20000));
}

void TstShimMotion::absoluteMoveEndsAtTarget_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("requested");
    QTest::newRow("100000") << 0 << 100000;
    // Ten whole steps of 2500 reach only 25000, so the end has to be set to the target itself and
    // not to the sum of the steps.
    QTest::newRow("truncated steps") << 0 << 25005;
    QTest::newRow("under one step") << 0 << 9999;
    QTest::newRow("backwards") << 50000 << -12345;
    // The distance is 4000000000, more than a qint32 can hold.
    QTest::newRow("full range") << -2000000000 << 2000000000;
}

void TstShimMotion::absoluteMoveEndsAtTarget()
{
    QFETCH(int, start);
    QFETCH(int, requested);
    // Widened before the subtraction, as 2000000000 - -2000000000 overflows an int. Only the full
    // range row exceeds the bound.
    if (requested - qint64(start) > 1000000)
        world->setShimmedRatio(0); // its steps would be minutes long
    aps().APS_set_position(0, start);
    QCOMPARE(aps().APS_absolute_move(0, requested, 100000), 0);
    // Both flags must be down when the call returns, or a caller polling right away would take the
    // end of an earlier move for the end of this one.
    QVERIFY(!(aps().APS_motion_status(0) & MTS_MDN));
    QVERIFY(!(aps().APS_motion_status(0) & MTS_CSTP));
    QTRY_VERIFY_WITH_TIMEOUT(done(0), 10000);
    QCOMPARE(position(0), requested);
    QCOMPARE(command(0), requested);
    QCOMPARE(target(0), requested);
    // A start value of -1 makes the comparison fail if the call leaves it untouched.
    qint32 error = -1;
    aps().APS_get_error_position(0, &error);
    QCOMPARE(error, 0);
}

void TstShimMotion::absoluteMoveTakesTenTimedSteps()
{
    // 1,000,000 pulses: steps of 100,000 pulses and 100 ms, 10 ms at this scale.
    world->setShimmedRatio(0.1);
    aps().APS_set_position(5, 0);
    QSet<qint32> seen;
    QElapsedTimer clock;
    clock.start();
    aps().APS_absolute_move(5, 1000000, 100000);
    // The target is where the axis goes from the command on, while the position steps.
    QSet<qint32> targets;
    while (!done(5) && clock.elapsed() < 10000) {
        seen.insert(position(5));
        targets.insert(target(5));
        QThread::usleep(100);
    }
    // A set keeps one entry per distinct value, so a single sample of any other target would show
    // as a second entry.
    QCOMPARE(targets, QSet<qint32>{1000000});
    // Ten steps of 10 ms make 100 ms; the bound leaves 5 ms for the clock's rounding.
    QVERIFY(clock.elapsed() >= 95);
    // Gross faults only (ten times the expected); the precise figures are the benchmark's.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Polling may miss steps on a loaded machine, so three distinct positions are enough. Those
    // seen must still be whole multiples of 100000, as the position jumps from step to step.
    QVERIFY2(seen.size() >= 3, "no step seen on the way");
    for (qint32 value : seen)
        QVERIFY2(value % 100000 == 0 && value >= 0 && value <= 1000000, qPrintable(QString::number(value)));
    QCOMPARE(position(5), 1000000);
}

void TstShimMotion::moveTaskIsARegisteredWorker()
{
    world->setShimmedRatio(0.1); // 50 ms a step
    // Ten such steps last about 500 ms, long enough for the polling below to catch the worker
    // while it is registered.
    aps().APS_set_position(1, 0);
    aps().APS_absolute_move(1, 5000000, 100000);
    QTRY_VERIFY_WITH_TIMEOUT(world->workerRunning(shimMoveWorker), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(done(1), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!world->workerRunning(shimMoveWorker), 5000);
    QCOMPARE(position(1), 5000000);
}

// A stop raises the done flags at once but doesn't end the simulated task, which still brings the
// position to the original target. For that reason the test waits with waitIdle(): done() is
// already true and would tell nothing.
void TstShimMotion::stopShowsDoneWhileTheMoveGoesOn()
{
    world->setShimmedRatio(0.1);
    aps().APS_set_position(2, 0);
    aps().APS_absolute_move(2, 5000000, 100000);
    QCOMPARE(aps().APS_stop_move(2), 0);
    QVERIFY(done(2));
    QVERIFY(position(2) < 5000000);
    waitIdle();
    QCOMPARE(position(2), 5000000);
    QVERIFY(done(2));
}

// The older move would run for about a second and outlast the newer one by far. Values are
// compared after both tasks have ended, so a late write by the older one would show as a position
// other than 20000.
void TstShimMotion::newerMoveSupersedesOlder()
{
    world->setShimmedRatio(0.1);
    aps().APS_set_position(3, 0);
    aps().APS_absolute_move(3, 10000000, 100000); // 100 ms a step
    aps().APS_stop_move(3);
    aps().APS_absolute_move(3, 20000, 100000); // 0.2 ms a step
    waitIdle();
    QCOMPARE(position(3), 20000);
    QCOMPARE(command(3), 20000);
    QVERIFY(done(3));
}

void TstShimMotion::homingEndsAtZero()
{
    // A start away from 0 makes the zeros below a result of the homing and not of the state before
    // it.
    aps().APS_set_position(6, 1234);
    aps().APS_set_command(6, 1234);
    world->setShimmedRatio(1.0);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(aps().APS_home_move(6), 0);
    QVERIFY(!(aps().APS_motion_status(6) & MTS_MDN));
    QTRY_VERIFY_WITH_TIMEOUT(done(6), 10000);
    // 0 to 400 ms at full scale.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(position(6), 0);
    QCOMPARE(command(6), 0);
    QCOMPARE(target(6), 0);
}

void TstShimMotion::haltEndsALongSleepEarly()
{
    world->setShimmedRatio(1.0);
    XLogCapture log;
    QElapsedTimer clock;
    clock.start();
    // shimedMsleep() blocks its caller, so it gets a thread of its own and this one stays free to
    // raise the halt.
    std::unique_ptr<QThread> sleeper(QThread::create([] { shimedMsleep(30000); }));
    sleeper->start();
    // Gives the sleeper time to enter its sleep. The clock then restarts, so that only the
    // reaction to the halt is measured.
    QTest::qWait(50);
    clock.restart();
    world->activeObject.setIsHalting(true);
    QVERIFY(sleeper->wait(20000));
    // A halt is seen before the next 200 ms slice.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(log.count(QStringLiteral("sleep over 1000ms"), QtWarningMsg), 1);
}

// Unhalted, the move would need 10 s and miss the 8 s limit. The halt cuts the pauses short but
// not the path: the axis ends at its full target, not where the halt met it.
void TstShimMotion::haltedMoveStillEndsAtTarget()
{
    world->setShimmedRatio(1.0); // 1 s a step, 10 s in all
    aps().APS_set_position(4, 0);
    aps().APS_absolute_move(4, 10000000, 100000);
    QTRY_VERIFY_WITH_TIMEOUT(world->workerRunning(shimMoveWorker), 5000);
    world->activeObject.setIsHalting(true);
    QTRY_VERIFY_WITH_TIMEOUT(done(4), 8000);
    QCOMPARE(position(4), 10000000);
    QCOMPARE(target(4), 10000000);
}

// A negative time draws two different warnings, each logged once.
void TstShimMotion::negativeSleepIsNotSlept()
{
    world->setShimmedRatio(1.0);
    XLogCapture log;
    shimedMsleep(-5);
    QCOMPARE(log.count(QStringLiteral("bad sleep"), QtWarningMsg), 1);
    QCOMPARE(log.count(QStringLiteral("sleep less than 0ms"), QtWarningMsg), 1);
}

void TstShimMotion::diagonalLinearMove()
{
    // 500 ms a step unscaled: the squares of dx and dy overflow 32 bits.
    world->setShimmedRatio(0.1);
    aps().APS_set_position(8, 0);
    aps().APS_set_position(9, 0);
    const qint32 axes[] = {8, 9};
    const qint32 positions[] = {300000, 400000};
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(aps().APS_absolute_linear_move(2, axes, positions, 100000), 0);
    // The path is 500000 pulses long (a 3-4-5 triangle), which takes 5 s at 100000 a second and
    // 500 ms at this ratio. The call has blocked for that time, so the positions below need no
    // polling.
    QVERIFY(clock.elapsed() >= 450);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(position(8), 300000);
    QCOMPARE(position(9), 400000);
    QCOMPARE(target(8), 300000);
    QCOMPARE(command(9), 400000);
    QVERIFY(done(8));
    QVERIFY(done(9));
}

void TstShimMotion::armedPositionsFireFramesForNozzles()
{
    CameraFake camera(QStringLiteral("lower"), QPoint(1, 5));
    objectRegistry.cameraLower = &camera;
    QSignalSpy frames(&camera, &CameraFake::newFrameWithId);
    armFourPositions();
    QCOMPARE(armedCount(), 4);
    XLogCapture log;
    const qint32 axes[] = {8, 9};
    const qint32 positions[] = {100000, 0};
    aps().APS_absolute_linear_move(2, axes, positions, 100000);
    QCOMPARE(frames.size(), 4);
    // Frame ids count down: the first frame carries 3 and the last 0. Each firing also takes one
    // position off the table, which leaves it empty.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(frames[i][1].toInt(), 3 - i);
    QCOMPARE(triggerCount(), 4);
    QCOMPARE(armedCount(), 0);
    QCOMPARE(log.count(QStringLiteral("dequeued:"), QtDebugMsg), 4);
    QCOMPARE(log.count(QStringLiteral("\"lower\" triggerId"), QtInfoMsg), 4);
}

void TstShimMotion::linearMoveWithoutArmedPositions()
{
    CameraFake camera(QStringLiteral("lower"), QPoint(1, 5));
    objectRegistry.cameraLower = &camera;
    QSignalSpy frames(&camera, &CameraFake::newFrameWithId);
    // Cleared here because a table still armed by another test would fire during this move.
    aps().APS_reset_trigger_table(1, 0);
    aps().APS_reset_trigger_count(1, 0);
    XLogCapture log;
    const qint32 axes[] = {8, 9};
    const qint32 positions[] = {0, 0};
    aps().APS_absolute_linear_move(2, axes, positions, 100000);
    QCOMPARE(frames.size(), 0);
    QCOMPARE(triggerCount(), 0);
    QCOMPARE(log.count(QStringLiteral("dequeued:"), QtDebugMsg), 0);
}

void TstShimMotion::linearMoveWithARealCamera()
{
    // The card counts what it fires whatever camera listens, and the wire to a real
    // camera's trigger input sees each firing after it was counted.
    QObject camera;
    objectRegistry.cameraLower = &camera;
    armFourPositions();
    QList<qint32> countsSeen;
    shimTest::setTriggerHook([&countsSeen] { countsSeen << triggerCount(); });
    XLogCapture log;
    const qint32 axes[] = {8, 9};
    const qint32 positions[] = {100000, 100000};
    aps().APS_absolute_linear_move(2, axes, positions, 100000);
    // The hook refers to the local list, so it is taken off before the checks, which may return
    // early, and before the list goes out of scope.
    shimTest::setTriggerHook({});
    QCOMPARE(armedCount(), 0);
    QCOMPARE(triggerCount(), 4);
    QCOMPARE(countsSeen, (QList<qint32>{1, 2, 3, 4}));
    QCOMPARE(log.count(QStringLiteral("dequeued:"), QtDebugMsg), 4);
}

void TstShimMotion::ratioPastAllReasonSleepsNothing_data()
{
    QTest::addColumn<double>("ratio");
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    QTest::newRow("1e308") << 1e308;
}

// Such a ratio would hold every simulated pause until a halt.
void TstShimMotion::ratioPastAllReasonSleepsNothing()
{
    QFETCH(double, ratio);
    world->setShimmedRatio(ratio);
    // The setting keeps the ratio as given, so it is the sleep itself that has to cope with it.
    QCOMPARE(world->config->shimmedRatio(), ratio);
    std::atomic<bool> slept{false};
    std::unique_ptr<QThread> sleeper(QThread::create([&] {
        for (const qint32 ms : {1, 5, 200, 100000})
            shimedMsleep(ms);
        slept = true;
    }));
    sleeper->start();
    const bool ended = sleeper->wait(5000);
    if (!ended) {
        world->activeObject.setIsHalting(true); // let the sleeper go before failing
        sleeper->wait();
    }
    QVERIFY(ended && slept);
    aps().APS_set_position(7, 0);
    aps().APS_absolute_move(7, 100000, 100000);
    QTRY_VERIFY_WITH_TIMEOUT(done(7), 5000);
    QCOMPARE(position(7), 100000);
}

// A linear move that a newer move on X takes over leaves X to that move and still
// brings Y to its end.
void TstShimMotion::newerMoveSupersedesLinearMove()
{
    world->setShimmedRatio(0.1); // 100 ms a step of the linear move
    aps().APS_set_position(8, 0);
    aps().APS_set_position(9, 0);
    std::unique_ptr<QThread> linear(QThread::create([] {
        const qint32 axes[] = {8, 9};
        const qint32 positions[] = {1000000, 50000};
        aps().APS_absolute_linear_move(2, axes, positions, 100000);
    }));
    linear->start();
    // The newer move must meet the linear one under way, hence the wait for the first step on X.
    QTRY_VERIFY_WITH_TIMEOUT(position(8) > 0, 5000);
    aps().APS_stop_move(8);
    aps().APS_absolute_move(8, 20000, 100000);
    QTRY_VERIFY_WITH_TIMEOUT(done(8), 5000);
    QVERIFY(linear->wait(10000));
    waitIdle();
    QCOMPARE(position(8), 20000);
    QCOMPARE(command(8), 20000);
    QCOMPARE(target(8), 20000);
    QCOMPARE(position(9), 50000);
    QVERIFY(done(8));
    QVERIFY(done(9));
}

// Every thread of the global pool waiting (as the program's waits do) must not keep
// the simulated motions they wait for from running.
void TstShimMotion::movesRunWhileTheGlobalPoolIsBusy()
{
    QThreadPool &pool = *QThreadPool::globalInstance();
    QMutex mutex;
    QWaitCondition released;
    bool release = false;
    std::atomic<int> waiting{0};
    // One blocked task per thread fills the pool, so a motion that needed a thread from it could
    // not start until the release.
    const int threads = pool.maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            QMutexLocker lock(&mutex);
            ++waiting;
            while (!release)
                released.wait(&mutex);
        });
    QTRY_COMPARE_WITH_TIMEOUT(waiting.load(), threads, 10000);
    aps().APS_set_position(10, 0);
    aps().APS_absolute_move(10, 30000, 100000);
    aps().APS_home_move(11);
    // The result is kept and checked later. The waiting tasks refer to locals of this function, so
    // they must be released and finished before a failing check may return.
    const bool moved = QTest::qWaitFor([] { return done(10) && done(11); }, 5000);
    {
        // Changing the flag under the mutex keeps a waiter from missing the wake-up between its
        // test of the flag and its wait.
        QMutexLocker lock(&mutex);
        release = true;
        released.wakeAll();
    }
    QVERIFY(pool.waitForDone(10000));
    QVERIFY(moved);
    QCOMPARE(position(10), 30000);
    QCOMPARE(position(11), 0);
}

QTEST_GUILESS_MAIN(TstShimMotion)
#include "tst_shim_motion.moc"
