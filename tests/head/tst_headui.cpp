// The head's calibration (stored offsets, vision-guided centring with a scripted vision
// hub) and its operator actions on the simulated cards: pool tasks under their ids and
// motionMutex, homing runs and their failure, parking, and a soak of random presses.
#include "HeadWorld.h"
#include "MediaWorld.h"
#include "core/VisionHub.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <deque>

namespace {
// Answers each match with the next scripted ack (the last one repeats) and counts them.
class ScriptedVision : public VisionHub {
public:
    void setSnrName(Snrr::SNR snr) override { m_snr = snr; }
    Snrr::SNR snrName() const override { return m_snr; }
    // Runs on the head's worker, hence the lock. Both arguments are ignored, and acks must hold at
    // least one entry because front() on an empty deque is undefined.
    Ack calc(qint64, qint64) override
    {
        QMutexLocker lock(&m_mutex);
        ++calls;
        const Ack ack = acks.front();
        // The last ack stays in the queue. With two acks the first call gets the first, and the
        // second call and later ones get the second, so a loop that runs too long shows up in
        // calls rather than emptying the script.
        if (acks.size() > 1)
            acks.pop_front();
        return ack;
    }
    // At 40 pixels to the millimetre an offset of 40 is exactly 1 mm, which keeps the expected
    // moves below easy to work out.
    double ppmm() const override { return 40; }

    // ok is the outcome of the match. It is independent of the offsets, so a failed match can
    // still carry some.
    static Ack ack(double x, double y, bool ok = true)
    {
        Ack a;
        a.setX(x);
        a.setY(y);
        a.setR(ok);
        return a;
    }

    std::deque<Ack> acks;
    int calls = 0;

private:
    QMutex m_mutex;
    Snrr::SNR m_snr = Snrr::SNR_NONE;
};
} // namespace

class TstHeadUi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void storedCalibration();
    void centring_data();
    void centring();
    void relativePressesRunOneAfterAnother();
    void homeAndMaintenance();
    void failedHomingStaysInProbeUntilOneSucceeds();
    void randomPressesFromManyThreads();

private:
    // Every head action has ended.
    bool idle() const;
    // The tests use the head's position right after this call, so it relies on xyTo() having
    // finished the move when it returns.
    void placeHead(QPointF mm);
    std::unique_ptr<HeadWorld> world;
    // objectRegistry.imageVision points here while a test runs; cleanup() puts the world's own hub
    // back.
    ScriptedVision vision;
};

void TstHeadUi::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
}

void TstHeadUi::init()
{
    world->reset();
    objectRegistry.imageVision = &vision;
    vision.acks.clear();
    vision.calls = 0;
    // Starting from an empty sink lets homeAndMaintenance take any row in it as an error of its
    // own.
    world->sim.xray->clear();
}

void TstHeadUi::cleanup()
{
    // The hub may be swapped back only when no action is left that could still ask the script for
    // a match.
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 30000);
    objectRegistry.imageVision = world->vision.get();
}

void TstHeadUi::cleanupTestCase()
{
    world.reset();
}

bool TstHeadUi::idle() const
{
    // Queued actions are not registered yet: the pool must have run them all.
    if (QThreadPool::globalInstance()->activeThreadCount() > 0 &&
        !QThreadPool::globalInstance()->waitForDone(5))
        return false;
    const ActiveObject::Registry reg = world->sim.activeObject->registrySnapshot();
    // A head action stays registered under its id while it runs, so one entry left in this range
    // means busy.
    for (int id = 401; id <= 431; ++id)
        if (!reg.value(id).isEmpty())
            return false;
    return true;
}

void TstHeadUi::placeHead(QPointF mm)
{
    world->head->xyTo(mm, 1);
}

void TstHeadUi::storedCalibration()
{
    Head &head = *world->head;
    QSignalSpy offChanged(&head, &Head::nozzle0OffChanged);
    placeHead(QPointF(486, 342));
    head.saveNozzle0OffUi(1);
    // With the reference at (604, 299), reference minus head is (118, -43). Nozzle 1 adds 40 in x,
    // giving (158, -43); y does not depend on the nozzle.
    QCOMPARE(head.nozzle0Off(), QPointF(158, -43));
    QCOMPARE(offChanged.size(), 1);

    head.setNozzle0Off(QPointF(118, -43));
    placeHead(QPointF(605, 298.5));
    // On the ring the stored offset shifts by the head's distance from the reference: (605, 298.5)
    // - (604, 299) = (1, -0.5), so (118, -43) becomes (119, -43.5). Nozzles 0 and 3 give the same
    // result. The offset is put back on each pass, so the second cannot succeed on the first one's
    // value.
    for (const int n : {0, 3}) {
        head.setNozzle0Off(QPointF(118, -43));
        head.saveNozzle0OffOnRingUi(n);
        QCOMPARE(head.nozzle0Off(), QPointF(119, -43.5));
    }
    // A nozzle's slot stores through the head, the same way.
    head.setNozzle0Off(QPointF(118, -43));
    // The slot is looked up by name at run time; invokeMethod returns false if it is renamed.
    QVERIFY(QMetaObject::invokeMethod(&world->nozzle(1), "onSaveNozzle0OffOnRing"));
    QCOMPARE(head.nozzle0Off(), QPointF(119, -43.5));

    head.saveOrdRefUi();
    QCOMPARE(head.ordRef(), QPointF(605, 298.5));
    head.saveNozzleOrdXUi(2);
    QCOMPARE(world->nozzle(2).ordX(), 605.0);
    head.saveNozzleOrdXWithCvUi(1);
    QCOMPARE(world->nozzle(1).ordX(), 420.0);
    QVERIFY(idle());
}

void TstHeadUi::centring_data()
{
    // "moved" is the expected distance from the start, "matches" the exact number of vision calls,
    // and "refusal" the message in the sink, where an empty one means no error.
    QTest::addColumn<bool>("refMark");
    QTest::addColumn<QList<Ack>>("acks");
    QTest::addColumn<QPointF>("moved");
    QTest::addColumn<int>("matches");
    QTest::addColumn<QString>("refusal");

    // Offsets are cut to whole pixels: -30.9 becomes -30 and 12.2 becomes 12. At 40 to the
    // millimetre, with x reversed, the head moves (0.75, 0.3). The second ack is cut to (0, 0),
    // which ends the loop.
    const QList<Ack> toward{ScriptedVision::ack(-30.9, 12.2), ScriptedVision::ack(0.9, -0.9)};
    QTest::newRow("reference mark, one step") << true << toward << QPointF(0.75, 0.3) << 2 << QString();
    QTest::newRow("ring, one step") << false << toward << QPointF(0.75, 0.3) << 2 << QString();
    // Cut to one pixel in each direction, this already counts as centred, so no move follows.
    QTest::newRow("centred at once") << true << QList<Ack>{ScriptedVision::ack(1.9, 1.9)} << QPointF() << 1
                                     << QString();
    // 200 / 40 = 5 mm and -3 / 40 = -0.075 mm. The step is refused as a whole: the head stays put
    // and the message names both pairs.
    QTest::newRow("too far") << true << QList<Ack>{ScriptedVision::ack(200, -3)} << QPointF() << 1
                             << "(200, -3) -> (5, -0.075) too far away .";
    QTest::newRow("failed match ends the reference loop")
        << true << QList<Ack>{ScriptedVision::ack(40, 40, false)} << QPointF() << 1 << QString();
    // The failed match still moves the head by (-1, 1), from 40 / 40 in each direction with x
    // reversed. The reference loop in the row above stops without moving on the same ack.
    QTest::newRow("the ring loop uses a failed match's offsets")
        << false << QList<Ack>{ScriptedVision::ack(40, 40, false), ScriptedVision::ack(0, 0)}
        << QPointF(-1, 1) << 2 << QString();
    // The match itself is marked good and has offsets, but the attached error takes precedence: no
    // move, and its text goes to the sink.
    Ack failed = ScriptedVision::ack(40, 40);
    failed.exOpt = exMake(Exx::EX_GENERIC, QStringLiteral("no frame"), {}, __FILE__, __LINE__);
    QTest::newRow("vision error goes to the sink")
        << false << QList<Ack>{failed} << QPointF() << 1 << "no frame";
}

void TstHeadUi::centring()
{
    QFETCH(bool, refMark);
    QFETCH(QList<Ack>, acks);
    QFETCH(QPointF, moved);
    QFETCH(int, matches);
    QFETCH(QString, refusal);
    const QPointF start(400, 250);
    placeHead(start);
    vision.acks.assign(acks.begin(), acks.end());
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    if (refMark)
        world->head->saveOrdRefWithCvUi();
    else
        world->head->saveNozzle0OffOnRingWithCvUi(2);
    // The count is awaited first, then the end of the action, and only then compared exactly, so
    // that one match too many is caught as well.
    QTRY_VERIFY(vision.calls >= matches);
    QTRY_VERIFY(idle());
    QCOMPARE(vision.calls, matches);
    const QPointF at = world->head->xyCmd();
    // The X axis moves in steps of 1/400 = 0.0025 mm, so the tolerance allows about one step.
    QVERIFY2(std::abs(at.x() - start.x() - moved.x()) < 0.003 &&
                 std::abs(at.y() - start.y() - moved.y()) < 0.003,
             qPrintable(QStringLiteral("%1, %2").arg(at.x()).arg(at.y())));
    QCOMPARE(errors.size(), refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QCOMPARE(errors.at(0).at(0).value<Ex>().brief(), refusal);
    // Nothing is stored by the loops.
    QCOMPARE(world->head->ordRef(), QPointF(604, 299));
    QCOMPARE(world->head->nozzle0Off(), QPointF(118, -43));
}

void TstHeadUi::relativePressesRunOneAfterAnother()
{
    placeHead(QPointF(100, 100));
    shimTest::startRecording();
    // Neither press waits for the other here. In counts of 400 to the millimetre the targets are
    // (100 + 2.5) * 400 = 41000 and (102.5 + 2.5) * 400 = 42000.
    world->head->xRelToUi(2.5);
    world->head->xRelToUi(2.5);
    QTRY_COMPARE(world->head->xCmd(), 105.0);
    QTRY_VERIFY(idle());
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QList<qint32> targets;
    for (const QList<qint32> &m : callsOf(calls, "APS_absolute_move"))
        if (m.at(0) == world->sim.adlink->axisX())
            targets << m.at(1);
    // The second starts from where the first ended: had they overlapped, both would
    // have started from 100 mm.
    QCOMPARE(targets, (QList<qint32>{41000, 42000}));
}

void TstHeadUi::homeAndMaintenance()
{
    placeHead(QPointF(120, 80));
    // Each nozzle is turned away from zero first, so the zeros found after homing are the work of
    // homeUi().
    for (int n = 0; n < 4; ++n)
        world->nozzle(n).uToW(30 + n);
    world->head->homeUi();
    QTRY_VERIFY(idle());
    QCOMPARE(world->head->xyCmd(), QPointF(0, 0));
    for (const qint32 axis : world->sim.adlink->headAxes())
        QCOMPARE(world->sim.adlink->axisCmd(axis), 0);

    world->head->maintenanceUi();
    QTRY_VERIFY(idle());
    QCOMPARE(world->head->xyCmd(), QPointF(500, 400));
    for (int n = 0; n < 4; ++n)
        QCOMPARE(world->nozzle(n).zCmd(), 0.0);
    QCOMPARE(world->sim.xray->rowCount(), 0);
}

void TstHeadUi::failedHomingStaysInProbeUntilOneSucceeds()
{
    ActiveObject &active = *world->sim.activeObject;
    QSignalSpy started(world->head.get(), &Head::probeStarted);
    QSignalSpy finished(world->head.get(), &Head::probeFinished);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);

    // The entry keeps failing until clearFailures(), so the first homing run cannot succeed.
    QVERIFY(shimTest::failEntry("APS_home_move", -1101));
    world->head->probeHomeUi();
    // The probe state is already set when the press returns, before its worker has finished.
    QCOMPARE(active.activeId(), ActiveObject::ACT_PROBE);
    QTRY_COMPARE(errors.size(), 1);
    QTRY_VERIFY(idle());
    QCOMPARE(errors.at(0).at(0).value<Ex>().error(), Exx::EX_ADLINK);
    QCOMPARE(started.size(), 1);
    // A failed run announces its start but no finish, and the state stays at ACT_PROBE. The next
    // press is accepted in that state, and its success is what leads back to idle.
    QCOMPARE(finished.size(), 0);
    QCOMPARE(active.activeId(), ActiveObject::ACT_PROBE);

    shimTest::clearFailures();
    world->head->probeHomeUi();
    QTRY_COMPARE(finished.size(), 1);
    QTRY_VERIFY(idle());
    QCOMPARE(started.size(), 2);
    QCOMPARE(active.activeId(), ActiveObject::ACT_IDLE);
    QCOMPARE(errors.size(), 1);
}

void TstHeadUi::randomPressesFromManyThreads()
{
    TestMedium tray(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 1);
    tray.cell(0)->setOrdXY(QPointF(300, 200));
    tray.cell(0)->setOrdZ(2);
    Head &head = *world->head;
    // The counter is static and may already hold counts from earlier tests, so only its growth is
    // checked.
    const quint64 violations = Adlink::lockOrderViolations();
    // The presses capture the head and the tray by reference, so both must outlive the threads and
    // the queued actions; the waits below see to that.
    const std::function<void()> presses[] = {
        [&] { head.xRelToUi(1); },
        [&] { head.yRelToUi(-1); },
        [&] { head.cameraToUi(QPointF(200, 150)); },
        [&] { head.nozzleToUi(QPointF(300, 200), 1); },
        [&] { head.xToUi(250); },
        [&] { head.yToUi(120); },
        [&] { head.homeUi(); },
        [&] { head.maintenanceUi(); },
        [&] { head.icToLowerCameraUi(2); },
        [&] { head.pickFromCellUi(tray.cell(0), 0); },
        [&] { head.placeToCellUi(tray.cell(0), 3); },
        [&] { head.detectPosesUi(); },
        [&] { head.saveHeightCellUi(tray.cell(0), 4); },
        [&] { head.cameraToUi(QPointF(-50, 0)); },
    };
    std::atomic<int> pressed{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back(QThread::create([&] {
            for (int i = 0; i < 5; ++i) {
                // bounded(n) yields 0 to n - 1, so the index stays within the array.
                presses[QRandomGenerator::global()->bounded(int(std::size(presses)))]();
                ++pressed;
                QThread::msleep(QRandomGenerator::global()->bounded(30));
            }
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(30000));
    // 16 threads with 5 presses each make 80. This counts presses that returned, not actions that
    // ended, which the next wait covers.
    QCOMPARE(pressed.load(), 80);
    // Every press ran to its end, whether it moved or was reported.
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 120000);
    QCOMPARE(Adlink::lockOrderViolations(), violations);
    QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
    // The head still answers.
    head.homeUi();
    QTRY_VERIFY(idle());
    QCOMPARE(head.xyCmd(), QPointF(0, 0));
}

QTEST_GUILESS_MAIN(TstHeadUi)
#include "tst_headui.moc"
