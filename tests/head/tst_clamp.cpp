// The socket clamps on the simulated cards: switching, the display status and its
// timers, the settle waits, a refused output write and the ready-input mirror.
#include "PeripheralWorld.h"
#include "head/Clamp.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

// All tests share one simulated world, built in initTestCase(), while init() gives each test a
// fresh Clamp on that world's 8-axis card. The options, the output bit and any injected failure
// outlive a single test, so init() sets them back before it builds the clamp.
class TstClamp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void constructionAndList();
    void switchOnTwiceEmitsOnce();
    void statusTimersAreNeverCancelled();
    void isOnAnswersAfterTheRestOfTheSettleTime();
    void noSleepOnceSettled_data();
    void noSleepOnceSettled();
    void switchFromAWorkerSettlesTheStatus();
    void haltEndsTheSettleWait();
    void refusedWriteLeavesTheClampUnswitched_data();
    void refusedWriteLeavesTheClampUnswitched();
    void readyInputMirror();

private:
    // Reads the bit from the card's output word, not from the clamp's own memory, so a clamp that
    // only believes it has switched is caught. The point holds the board id in x and the channel
    // in y: channel 11 tests mask 1 << 11 = 2048.
    bool clampOutput(const Clamp &clamp) const
    {
        return sim->outputWord(clamp.ioDoClampOn().x()) & (1 << clamp.ioDoClampOn().y());
    }

    // Declared before clamp, so it is destroyed after it: the clamp works on the card this world
    // owns. option points into the world and is not owned here.
    std::unique_ptr<PeripheralWorld> sim;
    Option *option = nullptr;
    std::unique_ptr<Clamp> clamp;
};

void TstClamp::initTestCase()
{
    sim = std::make_unique<PeripheralWorld>();
    option = &sim->option;
}

void TstClamp::init()
{
    // A failed QCOMPARE leaves its test at once, before that test's own clearFailures(), so the
    // refusal it set up would otherwise hit the next test's writes.
    shimTest::clearFailures();
    option->setClampOnWaitTime(200);
    option->setClampOffWaitTime(200);
    // Clamp 3's output, channel 11 of the 8-axis card, starts off.
    const QPoint point(sim->adlink->b208Id(), 11);
    aps().APS_write_d_channel_output(point.x(), 0, point.y(), 0);
    clamp = std::make_unique<Clamp>(3, point, point);
}

void TstClamp::cleanup()
{
    clamp.reset();
}

void TstClamp::cleanupTestCase()
{
    // qDeleteAll() frees the clamps but leaves their pointers in the global list, hence the
    // clear() after it. Both come before sim.reset(), because the list was built from that world's
    // card driver.
    qDeleteAll(clampList);
    clampList.clear();
    sim.reset();
}

void TstClamp::constructionAndList()
{
    QCOMPARE(clamp->clampIndex(), 3);
    // The index counts from 0. The name shows index + 1 and the tag the index itself, so clamp 3
    // is "Clamp4" by name and "Clamp3" by tag.
    QCOMPARE(clamp->clampName(), QStringLiteral("Clamp4"));
    QCOMPARE(clamp->clampTag(), QStringLiteral("Clamp3"));
    QVERIFY(!clamp->lastSW());
    QCOMPARE(clamp->clampStatus(), Clamp::CLAMP_CLOSED);
    QVERIFY(!clamp->realOn());
    // Construction writes nothing, whatever the output is.
    aps().APS_write_d_channel_output(clamp->ioDoClampOn().x(), 0, clamp->ioDoClampOn().y(), 1);
    Clamp fresh(5, clamp->ioDoClampOn(), clamp->ioDoClampOn());
    QVERIFY(clampOutput(fresh));
    QElapsedTimer clock;
    clock.start();
    // The output bit is on at this point and isOff() still answers true: the answer follows the
    // clamp's last switch, not the card's output.
    QVERIFY(fresh.isOff());
    QVERIFY(clock.elapsed() < 1000);

    clampListCreate(sim->adlink.get());
    QCOMPARE(clampList.size(), 8);
    const qint32 b208 = sim->adlink->b208Id();
    for (int i = 0; i < 8; ++i) {
        const Clamp *c = clampList.at(i);
        QCOMPARE(c->clampIndex(), i);
        QCOMPARE(c->ioDoClampOn(), QPoint(b208, 8 + i));
        QCOMPARE(c->ioDiClampReady(), QPoint(b208, 8 + i));
        QCOMPARE(c->clampTag(), QStringLiteral("Clamp%1").arg(i));
        QCOMPARE(c->clampName(), QStringLiteral("Clamp%1").arg(i + 1));
    }
}

void TstClamp::switchOnTwiceEmitsOnce()
{
    option->setClampOnWaitTime(300);
    QSignalSpy swSpy(clamp.get(), &Clamp::lastSWChanged);
    QList<Clamp::CLAMP_STATUS> seen;
    // Stores the status as it is when each signal arrives. The order of the states is what counts
    // here, and a plain signal count would not show it.
    connect(clamp.get(), &Clamp::clampStatusChanged, this, [&] { seen.append(clamp->clampStatus()); });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(clamp->switchOn(), 0);
    QVERIFY(clamp->lastSW());
    QVERIFY(clampOutput(*clamp));
    QCOMPARE(swSpy.count(), 1);
    QCOMPARE(seen, QList<Clamp::CLAMP_STATUS>{Clamp::CLAMP_OPENING});

    // The clamp is on already, so the repeat returns 0 without a second signal and without going
    // back to CLAMP_OPENING.
    QCOMPARE(clamp->switchOn(), 0);
    QCOMPARE(swSpy.count(), 1);
    QCOMPARE(seen.size(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(clamp->clampStatus(), Clamp::CLAMP_OPENED, 5000);
    // The status waits for its timer, which needs the event loop that the line above keeps
    // running. The bound is 30 ms under the 300 ms wait to allow for timer granularity.
    QVERIFY2(clock.elapsed() >= 270, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(seen, (QList<Clamp::CLAMP_STATUS>{Clamp::CLAMP_OPENING, Clamp::CLAMP_OPENED}));
    QCOMPARE(swSpy.count(), 1);
}

void TstClamp::statusTimersAreNeverCancelled()
{
    option->setClampOnWaitTime(150);
    option->setClampOffWaitTime(400);
    QList<Clamp::CLAMP_STATUS> seen;
    connect(clamp.get(), &Clamp::clampStatusChanged, this, [&] { seen.append(clamp->clampStatus()); });
    // Both timers run side by side. The opening one ends after about 150 ms and reports
    // CLAMP_OPENED although the output is off by then, and the closing one ends at about 400 ms.
    // The unequal waits fix the order of the four states.
    clamp->switchOn();
    clamp->switchOff();
    QVERIFY(!clampOutput(*clamp));
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, 5000);
    QCOMPARE(seen, (QList<Clamp::CLAMP_STATUS>{Clamp::CLAMP_OPENING, Clamp::CLAMP_CLOSING,
                                               Clamp::CLAMP_OPENED, Clamp::CLAMP_CLOSED}));
}

void TstClamp::isOnAnswersAfterTheRestOfTheSettleTime()
{
    option->setClampOnWaitTime(0);
    clamp->switchOn();
    option->setClampOffWaitTime(1000);
    QElapsedTimer sinceSwitch;
    // Started before switchOff(), so it can read slightly more than the clamp's own settle time
    // but not less.
    sinceSwitch.start();
    clamp->switchOff();
    QTest::qWait(100);
    QElapsedTimer blocked;
    blocked.start();
    QVERIFY(!clamp->isOn());
    const qint64 blockedMs = blocked.elapsed();
    QVERIFY2(sinceSwitch.elapsed() >= 990, qPrintable(QString::number(sinceSwitch.elapsed())));
    // About 900 of the 1000 ms are left after the qWait(100). The lower bound of 600 leaves room
    // for a qWait() that overruns by up to 300 ms.
    QVERIFY2(blockedMs >= 600 && blockedMs < 3000, qPrintable(QString::number(blockedMs)));
}

void TstClamp::haltEndsTheSettleWait()
{
    // The longest settle time the options take; the wait holds the clamp lock.
    option->setClampOnWaitTime(2000000000);
    // The setter limits the value: 2000000000 is stored as 10000 ms.
    QCOMPARE(option->clampOnWaitTime(), 10000);
    QElapsedTimer sinceHalt;
    QFuture<qint64> waited = QtConcurrent::run([this, &sinceHalt] {
        clamp->switchOnW();
        return sinceHalt.elapsed();
    });
    QTest::qWait(300);
    QVERIFY(!waited.isFinished());
    sinceHalt.start();
    sim->activeObject->setIsHalting(true);
    waited.waitForFinished();
    // The flag belongs to the shared world, so it is taken back before any check can end the test;
    // left set, it would cut short the waits of later tests.
    sim->activeObject->setIsHalting(false);
    // Ends at the next look at the flag (every 50 ms); the bound only catches a wait
    // that ignores the halt.
    QVERIFY2(waited.result() < 1000, qPrintable(QString::number(waited.result())));
    // The halt cuts the wait and not the switch, so the clamp still counts as on.
    QVERIFY(clamp->lastSW());
}

void TstClamp::noSleepOnceSettled_data()
{
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<bool>("waitForStatus");
    QTest::newRow("settle time 0") << 0 << false;
    QTest::newRow("switch older than the settle time") << 200 << true;
}

void TstClamp::noSleepOnceSettled()
{
    QFETCH(int, settleMs);
    QFETCH(bool, waitForStatus);
    option->setClampOnWaitTime(settleMs);
    option->setClampOffWaitTime(settleMs);
    clamp->switchOn();
    if (waitForStatus)
        QTRY_COMPARE_WITH_TIMEOUT(clamp->clampStatus(), Clamp::CLAMP_OPENED, 5000);
    QElapsedTimer clock;
    clock.start();
    // With a settle time of 200 ms, one renewed wait in any of these four calls would break the
    // 150 ms bound. waitOff() returns at once too, although the clamp is on.
    QVERIFY(clamp->isOn());
    clamp->waitOn();
    clamp->waitOff();
    QCOMPARE(clamp->switchOnW(), 0);
    QVERIFY2(clock.elapsed() < 150, qPrintable(QString::number(clock.elapsed())));
}

void TstClamp::switchFromAWorkerSettlesTheStatus()
{
    option->setClampOnWaitTime(300);
    QElapsedTimer clock;
    clock.start();
    QFuture<int> switching = QtConcurrent::run([this] { return clamp->switchOnW(); });
    // Polling keeps the main thread's event loop turning while the worker sleeps. The clamp was
    // created on this thread, so its timers depend on that loop.
    QTRY_VERIFY_WITH_TIMEOUT(switching.isFinished(), 5000);
    QVERIFY2(clock.elapsed() >= 270, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(clampOutput(*clamp));
    // The status timer was started for the worker on the clamp's own thread.
    QTRY_COMPARE_WITH_TIMEOUT(clamp->clampStatus(), Clamp::CLAMP_OPENED, 5000);

    // A second caller blocks until the first one's switch has settled.
    option->setClampOffWaitTime(300);
    QFuture<int> closing = QtConcurrent::run([this] { return clamp->switchOffW(); });
    // CLAMP_CLOSING shows that the worker has made its switch, so isOff() below meets a settle
    // time already running. Of its 300 ms, up to 200 may pass before the clock starts, hence the
    // bound of 100.
    QTRY_COMPARE_WITH_TIMEOUT(clamp->clampStatus(), Clamp::CLAMP_CLOSING, 5000);
    clock.start();
    QVERIFY(clamp->isOff());
    QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));
    closing.waitForFinished();
    QCOMPARE(closing.result(), 0);
}

void TstClamp::refusedWriteLeavesTheClampUnswitched_data()
{
    QTest::addColumn<bool>("towardsOn");
    QTest::newRow("switch on") << true;
    QTest::newRow("switch off") << false;
}

void TstClamp::refusedWriteLeavesTheClampUnswitched()
{
    QFETCH(bool, towardsOn);
    option->setClampOnWaitTime(0);
    option->setClampOffWaitTime(0);
    if (!towardsOn)
        clamp->switchOn();
    const Clamp::CLAMP_STATUS before = clamp->clampStatus();
    QSignalSpy swSpy(clamp.get(), &Clamp::lastSWChanged);
    QSignalSpy statusSpy(clamp.get(), &Clamp::clampStatusChanged);

    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", -2031));
    const Ex ex = catchEx([&] { towardsOn ? clamp->switchOnW() : clamp->switchOffW(); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    // In both rows !towardsOn is the state before the refused switch. Had lastSW taken the new
    // value, the retry below would look like a repeat and write nothing.
    QCOMPARE(clamp->lastSW(), !towardsOn);
    QCOMPARE(clamp->clampStatus(), before);
    QCOMPARE(swSpy.count(), 0);
    QCOMPARE(statusSpy.count(), 0);
    QCOMPARE(clampOutput(*clamp), !towardsOn);

    // Once the card takes writes again, the same switch is not skipped.
    shimTest::clearFailures();
    towardsOn ? clamp->switchOn() : clamp->switchOff();
    QCOMPARE(clamp->lastSW(), towardsOn);
    QCOMPARE(clampOutput(*clamp), towardsOn);
    QCOMPARE(swSpy.count(), 1);
}

void TstClamp::readyInputMirror()
{
    const QPoint point = clamp->ioDiClampReady();
    const qint32 otherBoard = sim->adlink->b204Id();
    QSignalSpy spy(clamp.get(), &Clamp::realOnChanged);
    // The right channel bit on another board must not count, since boards share channel numbers.
    clamp->onDiChanged(otherBoard, 0, 1 << point.y());
    QVERIFY(!clamp->realOn());
    clamp->onDiChanged(point.x(), 0, 1 << point.y());
    QVERIFY(clamp->realOn());
    // Other inputs of the word change, this clamp's bit stays set, and no second signal follows.
    clamp->onDiChanged(point.x(), 0, ~0);
    QCOMPARE(spy.count(), 1);
    clamp->onDiChanged(point.x(), 0, ~(1 << point.y()));
    QVERIFY(!clamp->realOn());
    QCOMPARE(spy.count(), 2);

    // The simulator's limit switch follows the opened clamp; the driver's pass reaches
    // the clamp through its queued input words.
    clamp->switchOn();
    QTRY_VERIFY_WITH_TIMEOUT(clamp->isActualOn(), 5000);
    // The comma expression runs a driver pass on every try and then looks at the mirror. The
    // queued word is delivered by the event loop between tries, so a single pass and look would
    // not be enough.
    QTRY_VERIFY_WITH_TIMEOUT((sim->adlink->__update(), clamp->realOn()), 5000);
}

QTEST_MAIN(TstClamp)
#include "tst_clamp.moc"
