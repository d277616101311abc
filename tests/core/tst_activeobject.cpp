/*
 * Checks how ActiveObject keeps the current mode, the halt and stop requests and the registry of
 * worker threads, together with the start rule of Auto and the error reports of XRay. Each test
 * gets a fresh ActiveObject and XRay, which init() enters in objectRegistry for the code under
 * test to find. GateMode stands for a running mode and is held by semaphores, so a test decides
 * when its body goes on and whether it fails. Work started through runUi() goes to the global
 * thread pool, which cleanup() drains before the objects are deleted.
 */
#include "auto/Auto.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/RunUi.h"
#include "core/XRay.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

// A mode whose body blocks until the test lets it go.
class GateMode : public Auto {
public:
    using Auto::Auto;
    // A permit here tells the test that the body is running. The gate then holds it, and since a
    // semaphore remembers its permits, a gate released before the start lets the body pass
    // straight through.
    QSemaphore entered;
    QSemaphore gate;
    bool fail = false;

protected:
    void _start() override
    {
        entered.release();
        gate.acquire();
        // Thrown after the gate, so a failing mode is also seen running first.
        if (fail)
            EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("mode failed"));
    }
};

class TstActiveObject : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void initialState();
    void rowsFollowRegistry();
    void startRuleUnderContention();
    void modeLifecycle_data();
    void modeLifecycle();
    void refusedStartKeepsRequestsAcceptedStartClearsThem();
    void waitReturnsWhenWorkersEnd();
    void waitGivesUpAtLimit();
    void registryEmptyAfterThrowingTasks();

private:
    ActiveObject *m_active = nullptr;
    XRay *m_xray = nullptr;
};

void TstActiveObject::init()
{
    m_active = new ActiveObject;
    m_xray = new XRay;
    objectRegistry.activeObject = m_active;
    objectRegistry.xray = m_xray;
}

// The order matters: pool tasks may still use the two objects, and events they posted are
// delivered while both exist. The registry is reset before the deletes so that it never holds a
// pointer to a deleted object.
void TstActiveObject::cleanup()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    objectRegistry = ObjectRegistry();
    delete m_xray;
    delete m_active;
}

void TstActiveObject::initialState()
{
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_INIT);
    QVERIFY(!m_active->isHalting());
    QVERIFY(!m_active->isStopping());
    QSignalSpy id(m_active, &ActiveObject::activeIdChanged);
    QSignalSpy halting(m_active, &ActiveObject::isHaltingChanged);
    // Setting the id it already has emits nothing, and a second halt emits no second signal.
    m_active->setActiveId(ActiveObject::ACT_INIT);
    QCOMPARE(id.count(), 0);
    m_active->haltUi();
    m_active->haltUi();
    QCOMPARE(halting.count(), 1);
    QVERIFY(m_active->isHalting());
}

void TstActiveObject::rowsFollowRegistry()
{
    QSemaphore holding, release;
    qint32 tids[2];
    // Threads of their own: both must hold their registration at once, which a pool
    // as small as the machine's cores may not allow.
    std::unique_ptr<QThread> workers[2];
    bool released = false;
    // A failing check returns early with the workers still blocked. This guard is declared after
    // them and so runs before they are destroyed: it lets them go and waits, as a QThread must not
    // be destroyed while running.
    const auto releaseWorkers = qScopeGuard([&] {
        if (!released)
            release.release(2);
        for (auto &worker : workers)
            if (worker)
                worker->wait();
    });
    for (int i = 0; i < 2; ++i) {
        workers[i].reset(QThread::create([&, i] {
            // Written before the holding permit is given and read after both permits are taken, so
            // the semaphore orders the accesses.
            tids[i] = ActiveObject::currentThreadId();
            EnterLeaveGuard guard([this] { m_active->registerCurrentThread(401); },
                                  [this] { m_active->unregisterCurrentThread(401); });
            holding.release();
            release.acquire();
        }));
        workers[i]->start();
    }
    holding.acquire(2);
    // Two threads under one id share a row. The snapshot shows both at once, while the model's
    // rows are polled because they may follow later.
    QTRY_COMPARE(m_active->rowCount(), 1);
    QCOMPARE(m_active->registrySnapshot().value(401).size(), 2);
    // Thread ids are listed in ascending order whichever registered first: threads 215 and 212
    // give "[ 401: 212,215 ]".
    const QString expected = QStringLiteral("[ 401: %1,%2 ]").arg(qMin(tids[0], tids[1])).arg(qMax(tids[0], tids[1]));
    QTRY_COMPARE(m_active->data(m_active->index(0), ActiveObject::ThreadsRole).toString(), expected);
    release.release(2);
    released = true;
    for (auto &worker : workers)
        QVERIFY(worker->wait(10000));
    QTRY_COMPARE(m_active->rowCount(), 0);
}

void TstActiveObject::startRuleUnderContention()
{
    GateMode mode(ActiveObject::ACT_AUTOPROG);
    // The body blocks on its gate, so it needs a thread other than this one, which has to open
    // that gate.
    QThread modeThread;
    mode.moveToThread(&modeThread);
    modeThread.start();
    m_active->setActiveId(ActiveObject::ACT_IDLE);

    QList<QThread *> threads;
    std::atomic<int> zeros{0}, refusals{0};
    QSemaphore go;
    for (int i = 0; i < 16; ++i) {
        threads << QThread::create([&] {
            // Holds the threads until all 16 exist, so that their calls to tryStart() compete.
            // Exactly one may get 0.
            go.acquire();
            (mode.tryStart() == 0 ? zeros : refusals)++;
        });
        threads.last()->start();
    }
    go.release(16);
    for (QThread *t : threads) {
        QVERIFY(t->wait(10000));
        delete t;
    }
    QCOMPARE(zeros.load(), 1);
    QCOMPARE(refusals.load(), 15);
    QVERIFY(mode.entered.tryAcquire(1, 10000));
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_AUTOPROG);
    mode.gate.release();
    // A production run goes to ACT_ERROR when its body returns, even though nothing failed.
    QTRY_COMPARE(m_active->activeId(), ActiveObject::ACT_ERROR);
    modeThread.quit();
    modeThread.wait();
}

// The mode decides the state afterwards, not the failure: production ends in ACT_ERROR without
// one, vision in ACT_IDLE with one.
void TstActiveObject::modeLifecycle_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<int>("after");
    QTest::newRow("production") << int(ActiveObject::ACT_AUTOPROG) << false << int(ActiveObject::ACT_ERROR);
    QTest::newRow("conversion failing") << int(ActiveObject::ACT_AUTOCONV) << true << int(ActiveObject::ACT_ERROR);
    QTest::newRow("reload") << int(ActiveObject::ACT_AUTORELOAD) << false << int(ActiveObject::ACT_IDLE);
    QTest::newRow("vision failing") << int(ActiveObject::ACT_AUTOVISION) << true << int(ActiveObject::ACT_IDLE);
}

void TstActiveObject::modeLifecycle()
{
    QFETCH(int, id);
    QFETCH(bool, fail);
    QFETCH(int, after);
    GateMode mode{ActiveObject::ACTIVE(id)};
    mode.fail = fail;
    QThread modeThread;
    mode.moveToThread(&modeThread);
    modeThread.start();
    QSignalSpy found(m_xray, &XRay::errorFound);
    m_active->setActiveId(ActiveObject::ACT_IDLE);

    QCOMPARE(mode.tryStart(), 0);
    QVERIFY(mode.entered.tryAcquire(1, 10000));
    QTRY_VERIFY(m_active->registrySnapshot().contains(id));
    QCOMPARE(mode.tryStart(), -1); // one mode at a time
    mode.gate.release();
    QTRY_COMPARE(int(m_active->activeId()), after);
    QTRY_VERIFY(m_active->registrySnapshot().isEmpty());
    // One report for a body that threw, none for one that returned.
    QCOMPARE(found.count(), fail ? 1 : 0);
    modeThread.quit();
    modeThread.wait();
}

void TstActiveObject::refusedStartKeepsRequestsAcceptedStartClearsThem()
{
    GateMode mode(ActiveObject::ACT_AUTOPROG);
    GateMode clear(ActiveObject::ACT_AUTOPROG);
    objectRegistry.autoProg = &mode;
    objectRegistry.autoClear = &clear;
    m_active->setActiveId(ActiveObject::ACT_AUTOPROG);
    m_active->stopUi();
    m_active->haltUi();
    QThread::msleep(2);
    QSignalSpy started(&mode, &Auto::start);
    // A second click and a line controller repeating its start, all refused: the
    // operator's halt and stop stay in force.
    m_active->startAutoProgUi();
    m_active->startAutoClearUi();
    QCOMPARE(mode.startUi(), -1);
    QCOMPARE(mode.startAll(), -1);
    QVERIFY(m_active->isHalting());
    QVERIFY(m_active->isStopping());
    QCOMPARE(started.count(), 0);
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_AUTOPROG);

    // The start that is accepted withdraws both; the run's own start leaves them.
    m_active->setActiveId(ActiveObject::ACT_ERROR);
    // This mode was not moved to a thread of its own, so the permit is laid down before the start;
    // a body waiting on this thread could not be released by it.
    mode.gate.release();
    m_active->startAutoProgUi();
    QCOMPARE(started.count(), 1);
    QVERIFY(!m_active->isHalting());
    QVERIFY(!m_active->isStopping());
    QTRY_COMPARE(m_active->activeId(), ActiveObject::ACT_ERROR);
    m_active->haltUi();
    mode.gate.release();
    QCOMPARE(mode.tryStart(), 0);
    QVERIFY(m_active->isHalting());
    QTRY_COMPARE(m_active->activeId(), ActiveObject::ACT_ERROR);
}

void TstActiveObject::waitReturnsWhenWorkersEnd()
{
    QElapsedTimer timer;
    timer.start();
    m_active->wait(); // empty registry: at once
    QVERIFY(timer.elapsed() < 500);

    // A worker that needs the user-interface thread to finish: wait() on this
    // thread must keep serving it.
    QObject uiSide;
    runUi(401, [&uiSide] {
        QMetaObject::invokeMethod(&uiSide, [] {}, Qt::BlockingQueuedConnection);
    });
    // Serving events here would let the worker finish before wait() begins, and the test would
    // prove nothing.
    while (m_active->registrySnapshot().isEmpty()) // no event processing here on purpose
        QThread::msleep(1);
    m_active->wait();
    QVERIFY(m_active->registrySnapshot().isEmpty());
}

void TstActiveObject::waitGivesUpAtLimit()
{
    // shared: the task may still be inside acquire() when this function returns
    auto release = std::make_shared<QSemaphore>();
    // Lets the task end on an early return too; otherwise cleanup() would wait for the pool
    // without end.
    const QScopeGuard releaseAlways([release] { release->release(); });
    runUi(430, [release] { release->acquire(); });
    QTRY_VERIFY(!m_active->registrySnapshot().isEmpty());
    // The task is still blocked, so the wait has to end by its limit and leave the worker
    // registered.
    m_active->waitFor(1500);
    QVERIFY(m_active->registrySnapshot().contains(430));
}

// Odd tasks throw the program's own exception and even ones a std::runtime_error. Both kinds must
// be reported and must still leave the registry, here under the ids 401 to 403.
void TstActiveObject::registryEmptyAfterThrowingTasks()
{
    // reports arrive on many pool threads at once: count them atomically, a
    // QSignalSpy is not safe against concurrent emitters
    std::atomic<int> found{0};
    // A direct connection counts on the emitting thread, so the total is complete once the pool is
    // done, without any event processing.
    connect(m_xray, &XRay::errorFound, m_xray, [&found] { ++found; }, Qt::DirectConnection);
    for (int i = 0; i < 20; ++i)
        runUi(401 + i % 3, [i] {
            if (i % 2)
                EX_THROW(Exx::EX_GENERIC, QStringLiteral("task %1").arg(i));
            throw std::runtime_error("std");
        });
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(found.load(), 20);
    QVERIFY(m_active->registrySnapshot().isEmpty());
    QTRY_COMPARE(m_active->rowCount(), 0);
}

QTEST_GUILESS_MAIN(TstActiveObject)
#include "tst_activeobject.moc"
