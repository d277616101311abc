/*
 * Checks how the named worker threads are named, ordered, started and stopped together, and how a
 * thread pool is drained under a halt. Stopping takes two calls in order: quitAll asks the threads
 * to end, then waitAll waits for them with a limit and logs a thread that overruns it. The first
 * three tests each own a NamedThreads, so no thread carries over. The pool test instead works
 * through objectRegistry.activeObject, whose halting flag its first task polls.
 */
#include "app/NamedThreads.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <atomic>

#include <QSemaphore>
#include <QTest>
#include <QThread>

class TstNamedThreads : public QObject {
    Q_OBJECT

private slots:
    void namesAndOrders();
    void startStopAll();
    void stuckThreadTimesOutAndShutdownGoesOn();
    void poolTasksAreHaltedAndWaitedFor();
};

void TstNamedThreads::namesAndOrders()
{
    NamedThreads threads;
    QStringList run;
    for (NamedThreads::Id id : NamedThreads::runOrder())
        run << threads.thread(id)->objectName();
    QCOMPARE(run, QStringList({"threadDaemon", "threadCameraLower", "threadCameraUpper", "threadCv",
                               "threadDev", "threadAutoProg", "threadAutoConv", "threadAutoReload",
                               "threadAutoAudit", "threadAutoTest", "threadAutoClear", "threadAutoVision",
                               "threadAutoAny", "threadRecords"}));
    QCOMPARE(NamedThreads::name(NamedThreads::Dev), QStringLiteral("threadDev"));
    // Goes by id instead of by run order, so a thread left out of runOrder would be checked too.
    for (int i = 0; i < NamedThreads::Count; ++i)
        QVERIFY(!threads.thread(NamedThreads::Id(i))->isRunning());
}

void TstNamedThreads::startStopAll()
{
    NamedThreads threads;
    threads.startAll();
    QObject probe;
    probe.moveToThread(threads.thread(NamedThreads::AutoAny));
    // A queued call runs on the named thread's own event loop.
    QThread *ranOn = nullptr;
    // Blocking makes ranOn readable right after the call, and would hang if the thread had no
    // running event loop.
    QMetaObject::invokeMethod(
        &probe, [&ranOn] { ranOn = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
    QCOMPARE(ranOn, threads.thread(NamedThreads::AutoAny));
    QThread *home = QThread::currentThread();
    // An object can only be moved away by the thread it lives in, so the way back has to run on
    // AutoAny.
    QMetaObject::invokeMethod(
        &probe, [&probe, home] { probe.moveToThread(home); }, Qt::BlockingQueuedConnection);

    threads.quitAll();
    // A run still ending may record on the records thread: it stays until the others
    // have been waited for.
    QVERIFY(!threads.thread(NamedThreads::Records)->wait(50));
    threads.waitAll(5000);
    for (int i = 0; i < NamedThreads::Count; ++i)
        QVERIFY(threads.thread(NamedThreads::Id(i))->isFinished());
}

void TstNamedThreads::stuckThreadTimesOutAndShutdownGoesOn()
{
    NamedThreads threads;
    threads.startAll();
    QSemaphore entered;
    QSemaphore release;
    QObject worker;
    worker.moveToThread(threads.thread(NamedThreads::Cv));
    QMetaObject::invokeMethod(&worker, [&] {
        entered.release();
        release.acquire();
    });
    // Without this wait quitAll could end the loop before the call ran, and no thread would be
    // stuck.
    QVERIFY(entered.tryAcquire(1, 10000));

    threads.quitAll();
    // This is a check as well: the test fails if the message never comes.
    QTest::ignoreMessage(QtCriticalMsg, "threadCv timeout");
    threads.waitAll(50);
    QVERIFY(threads.thread(NamedThreads::Cv)->isRunning());
    // The threads after the stuck one were still waited for.
    QVERIFY(threads.thread(NamedThreads::AutoAny)->isFinished());
    QVERIFY(threads.thread(NamedThreads::Dev)->isFinished());

    // The quit request is already pending, so the thread ends once the task returns. The task
    // refers to the local semaphores and must be over before they go.
    release.release();
    QVERIFY(threads.thread(NamedThreads::Cv)->wait(10000));
}

void TstNamedThreads::poolTasksAreHaltedAndWaitedFor()
{
    ActiveObject active;
    objectRegistry.activeObject = &active;
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    // One task that ends at a halt, one queued behind it that never runs.
    QSemaphore started;
    std::atomic<bool> queuedRan{false};
    pool.start([&] {
        started.release();
        while (!active.isHalting())
            QThread::msleep(5);
    });
    QVERIFY(started.tryAcquire(1, 10000));
    // The running task fills the only place left, so the next start can only queue.
    pool.setMaxThreadCount(1);
    pool.start([&] { queuedRan = true; });
    QVERIFY(NamedThreads::drainPool(&pool, 10000));
    QVERIFY(!queuedRan);
    QVERIFY(active.isHalting());

    // A task that ignores the halt: the wait ends at its limit, with its log line.
    active.setIsHalting(false);
    QSemaphore release;
    pool.start([&] {
        started.release();
        release.acquire();
    });
    QVERIFY(started.tryAcquire(1, 10000));
    QTest::ignoreMessage(QtCriticalMsg, "thread pool timeout");
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!NamedThreads::drainPool(&pool, 100));
    // Far above the 100 ms limit to allow for a loaded machine, yet it still tells a bounded wait
    // from an endless one.
    QVERIFY(elapsed.elapsed() < 5000);
    release.release();
    QVERIFY(pool.waitForDone(10000));
    // The registry points at a local object, so the pointer is cleared before that object goes.
    objectRegistry.activeObject = nullptr;
}

QTEST_GUILESS_MAIN(TstNamedThreads)
#include "tst_namedthreads.moc"
