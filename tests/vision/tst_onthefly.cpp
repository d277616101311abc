// On-the-fly measurement: a simulated four-trigger pass over the simulated lower camera,
// each parcel measured on its own frame with the pass's scene, the four measurement slots
// and ioWait, errors kept for the run, null frames, parcels unknown or not prepared.
#include "HeadWorld.h"
#include "MediaWorld.h"
#include "PassCamera.h"
#include "VisionWorld.h"
#include "card/Shim.h"
#include "media/Parcel.h"
#include "vision/CvTemplateWithAngle.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

// A pass over the lower camera with a part of its own under each nozzle, each moved by
// its own offset, measured by a real seven-angle matcher behind a gate; published as the
// machine's lower camera and vision hub for as long as it lives.
struct PassRig {
    // Members are built in their declaration order, and the initialisers depend on it: the gate
    // wraps the real matcher, the parts come from the camera, and the hub takes both the camera
    // and the gate, so it stays last. The four offsets all differ in x and in y, so a match on the
    // wrong nozzle's frame shows up in either figure.
    PassRig(HeadWorld &world, ScriptedMatchers &scripted)
        : world(world), camera(world.sim.adlink->ioLowerCamLighting()), real(QStringLiteral("OnTheFlyR")),
          gated(real),
          parts(camera.showParts(512, 217, {QPoint(5, -3), QPoint(-7, 4), QPoint(9, 2), QPoint(-2, -8)})),
          hub(nullptr, &camera, withOnTheFly(scripted.list, &gated))
    {
        hub.snr(Snrr::SNR_ONTHEFLYR)->setTempl(parts.templ);
        objectRegistry.cameraLower = &camera;
        objectRegistry.imageVision = &hub;
    }
    // The registry is turned away from the rig while its members still exist; they are destroyed
    // after this body, the hub first and the camera after the matchers. The vision hub falls back
    // to the world's own, whereas the lower camera becomes null.
    ~PassRig()
    {
        objectRegistry.imageVision = world.vision.get();
        objectRegistry.cameraLower = nullptr;
        hub.setSnrName(Snrr::SNR_NONE);
    }
    // Works on a copy of the list, so the scripted matchers' own list keeps its entry for later
    // use. Scene numbers count from one and list positions from zero, hence the minus one.
    static QList<Cv *> withOnTheFly(QList<Cv *> list, Cv *cv)
    {
        list[Snrr::SNR_ONTHEFLYR - 1] = cv;
        return list;
    }

    HeadWorld &world;
    PassCamera camera;
    CvTemplateWithAngle real;
    GatedCv gated;
    PassCamera::Pass parts;
    XImage hub;
};

// The head and media worlds are built once for all tests, while the matchers and the hub are new
// for each test. Parcels therefore keep their state from test to test, and each test takes ids of
// its own: 11 to 14, 15 to 19, 20, 21, 22 and 23, 24 to 28, and the last one.
class TstOnTheFly : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fourTriggerPass();
    void sceneSwitchAfterThePass();
    void atMostFourMeasurementsAndIoWait();
    void ioWaitGivesUp();
    void throwingMatcherKeepsTheError_data();
    void throwingMatcherKeepsTheError();
    void nullTriggeredFrameFailsItsParcel();
    void unknownParcelChangesNothing();
    void unpreparedParcelIsMeasuredAnyway();

private:
    // Puts the parcel into status 1, the state a measurement expects to find; the tests then look
    // for 2 as the sign that it has ended. The pointer is not checked, so the id must be one added
    // in initTestCase.
    Parcel &prepared(int id)
    {
        Parcel *parcel = media->parcels.parcel(id);
        parcel->setCvSocketStatus(1);
        return *parcel;
    }
    // One even grey, so the 16 x 16 template that init() cuts from it has the same content
    // wherever it is taken.
    static QImage frame()
    {
        QImage image(64, 64, QImage::Format_Grayscale8);
        image.fill(90);
        return image;
    }

    std::unique_ptr<HeadWorld> world;
    std::unique_ptr<MediaWorld> media;
    std::unique_ptr<ScriptedMatchers> matchers;
    std::unique_ptr<XImage> hub;
    QList<int> ids;
};

void TstOnTheFly::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
    media = std::make_unique<MediaWorld>();
    media->parcels.setNextParcelId(11);
    for (int i = 0; i < 20; ++i)
        ids << media->addParcel();
    QCOMPARE(ids.first(), 11);
}

void TstOnTheFly::cleanupTestCase()
{
    // Jobs left on the global pool end before the hub and the parcels they may use are reset. The
    // registry is moved to the world's hub before this one is destroyed, and the world goes last.
    QThreadPool::globalInstance()->waitForDone();
    objectRegistry.imageVision = world->vision.get();
    hub.reset();
    media.reset();
    world.reset();
}

void TstOnTheFly::init()
{
    QThreadPool::globalInstance()->waitForDone();
    objectRegistry.imageVision = world->vision.get();
    // The old hub was built on the old matchers' list, so it has to go before the next line
    // replaces them.
    hub.reset();
    matchers = std::make_unique<ScriptedMatchers>();
    hub = std::make_unique<XImage>(nullptr, nullptr, matchers->list);
    hub->snr(Snrr::SNR_ONTHEFLYR)->setTempl(frame().copy(0, 0, 16, 16));
    hub->setSnrName(Snrr::SNR_ONTHEFLYR);
}

void TstOnTheFly::fourTriggerPass()
{
    world->reset();
    PassRig rig(*world, *matchers);
    for (const int id : {11, 12, 14})
        prepared(id);
    // Zero means no parcel: nozzle 2 still gets its trigger and its frame, but no match. That is
    // why the pass counts four frames and three measurements, and why parcel 13 has to stay
    // untouched.
    rig.hub.setNozzleParcels(11, 12, 0, 14);
    QSignalSpy acks(&rig.hub, &XImage::newAckWithId);
    XLogCapture log;

    QCOMPARE(world->head->cameraToRight(QPointF(300, 100)), 0);

    // The blocking call returns after the camera's thread has run it, behind whatever was queued
    // there earlier. The value of isHardTrigger itself is dropped; the check is that the call was
    // made. It needs the camera to live on another thread, as a blocking call to one's own thread
    // would deadlock.
    QVERIFY(QMetaObject::invokeMethod(
        &rig.camera, [&rig] { return rig.camera.isHardTrigger(); }, Qt::BlockingQueuedConnection, nullptr));
    {
        // The lock lasts for this block alone, so it is not held during the waits that follow.
        QMutexLocker lock(&shimMutex);
        QVERIFY(shimDo.value(world->sim.adlink->b204Id()) & (1 << 13));
    }
    // Every frame is in before the first match: a match of the hub's latest frame in
    // place of its own would give nozzle 0's offset to every parcel.
    QTRY_COMPARE(rig.hub.frameCount(), quint64(4));
    // One permit for each match expected: parcels 11, 12 and 14.
    rig.gated.gate.release(3);
    const QList<std::pair<int, int>> measured{{11, 0}, {12, 1}, {14, 3}};
    for (const auto &[id, nozzle] : measured) {
        Parcel *parcel = media->parcels.parcel(id);
        // Matches may end in any order, so each parcel is waited for before its result is read.
        // Parcel 12, for example, must carry the shift of nozzle 1 even though the hub's latest
        // frame is by now another nozzle's.
        QTRY_COMPARE(parcel->cvSocketStatus(), 2);
        const Ack ack = parcel->offsetSocket();
        QCOMPARE(ack.parcelId(), id);
        QCOMPARE(ack.nozzleId(), nozzle);
        QCOMPARE(ack.x(), double(rig.parts.shifts[size_t(nozzle)].x()));
        QCOMPARE(ack.y(), double(rig.parts.shifts[size_t(nozzle)].y()));
        QCOMPARE(ack.a(), 0.0);
        QVERIFY2(ack.q() < 0.05, QByteArray::number(ack.q()));
        QVERIFY(ack.r());
    }
    QCOMPARE(rig.hub.ioWait(), 0);
    QCOMPARE(rig.gated.calls.load(), 3);
    QCOMPARE(media->parcels.parcel(13)->cvSocketStatus(), 0);
    QCOMPARE(media->parcels.parcel(13)->offsetSocket(), Ack());
    QCOMPARE(acks.size(), 3);
    QCOMPARE(log.count(QStringLiteral("newFrameWithId nozzleId="), QtInfoMsg), 4);
    QCOMPARE(log.count(QStringLiteral("calc parcel id"), QtInfoMsg), 3);
    // Nozzle 2's frame, the last but one, was only kept: the last frame is nozzle 0's.
    QCOMPARE(log.count(QStringLiteral("newFrameWithId nozzleId=0"), QtInfoMsg), 1);
    QCOMPARE(rig.hub.currentFrame(), rig.camera.frame(0));
}

void TstOnTheFly::sceneSwitchAfterThePass()
{
    world->reset();
    PassRig rig(*world, *matchers);
    const QList<int> four{24, 25, 26, 27};
    for (const int id : four)
        prepared(id);
    rig.hub.setNozzleParcels(24, 25, 26, 27);
    // The other scene gets a template too, so a match that wrongly followed the switch could run
    // there and would be seen in the count of its starts at the end.
    rig.hub.snr(Snrr::SNR_IDENTITY)->setTempl(frame());
    ScriptedCv &identity = matchers->of(Snrr::SNR_IDENTITY);

    QCOMPARE(world->head->cameraToRight(QPointF(300, 100)), 0);
    QTRY_COMPARE(rig.hub.frameCount(), quint64(4));
    // The operator's scene selector (or POST /image/snr) on the hub's thread, right after
    // the pass and before any of its matches.
    rig.hub.setSnrName(Snrr::SNR_IDENTITY);
    QCOMPARE(rig.hub.snrName(), Snrr::SNR_IDENTITY);
    rig.gated.gate.release(4);
    for (int nozzle = 0; nozzle < 4; ++nozzle) {
        Parcel *parcel = media->parcels.parcel(four[nozzle]);
        QTRY_COMPARE(parcel->cvSocketStatus(), 2);
        const Ack ack = parcel->offsetSocket();
        QCOMPARE(ack.x(), double(rig.parts.shifts[size_t(nozzle)].x()));
        QCOMPARE(ack.y(), double(rig.parts.shifts[size_t(nozzle)].y()));
        QVERIFY2(ack.q() < 0.05, QByteArray::number(ack.q()));
    }
    QCOMPARE(rig.hub.ioWait(), 0);

    // A triggered frame that reaches the hub only after a switch away from the pass's
    // scene (made on another thread) still belongs to the pass.
    prepared(28);
    rig.hub.setNozzleParcels(0, 0, 28, 0);
    // The permit is given in advance, so this match does not stop at the gate.
    rig.gated.gate.release(1);
    rig.hub.onNewFrameWithId(rig.camera.frame(2), 2);
    QTRY_COMPARE(media->parcels.parcel(28)->cvSocketStatus(), 2);
    QCOMPARE(media->parcels.parcel(28)->offsetSocket().x(), double(rig.parts.shifts[2].x()));
    QCOMPARE(media->parcels.parcel(28)->offsetSocket().y(), double(rig.parts.shifts[2].y()));
    QCOMPARE(rig.hub.ioWait(), 0);
    // Four matches of the pass and the late one, all by the pass's matcher.
    QCOMPARE(rig.gated.calls.load(), 5);
    QCOMPARE(identity.running.available(), 0);
}

void TstOnTheFly::atMostFourMeasurementsAndIoWait()
{
    ScriptedCv &cv = matchers->of(Snrr::SNR_ONTHEFLYR);
    // Set before the first measurement starts, so that no match can slip through and free its
    // slot.
    cv.gated = true;
    XLogCapture log;
    const QList<int> five{15, 16, 17, 18, 19};
    for (int i = 0; i < 5; ++i) {
        prepared(five[i]);
        // Five parcels for four slots; the nozzle index wraps, so the fifth parcel goes to nozzle
        // 0 again.
        hub->startMeasurement(five[i], i % 4, frame());
    }
    QVERIFY(cv.running.tryAcquire(1, 5000));
    QTRY_COMPARE(log.count(QStringLiteral("parcel id "), QtDebugMsg, true) >= 9, true);
    QCOMPARE(hub->freeMeasurementSlots(), 0);
    std::atomic<bool> waited{false};
    // ioWait blocks while matches are held, so it gets a thread of its own and this one stays free
    // to open the gate.
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        hub->ioWait();
        waited = true;
    }));
    waiter->start();
    QVERIFY(!waiter->wait(300));
    QCOMPARE(hub->freeMeasurementSlots(), 0);
    // Counts the slot messages without the "<<" mark. Four of them for five started measurements
    // means that the fifth has not got a slot yet.
    int holding = 0;
    for (const XLogCapture::Record &r : log.records())
        holding += r.text.contains(QStringLiteral("<sema>")) && !r.text.contains(QStringLiteral("<<"));
    QCOMPARE(holding, 4);
    // Five permits, not four: the fifth match needs one as well once a slot comes free.
    cv.gate.release(5);
    QVERIFY(waiter->wait(10000));
    QVERIFY(waited);
    // Compared without a retry on purpose: when ioWait has returned, all five must be done,
    // including the one that was still waiting for a slot.
    for (const int id : five)
        QCOMPARE(media->parcels.parcel(id)->cvSocketStatus(), 2);
    QCOMPARE(hub->freeMeasurementSlots(), 4);
}

void TstOnTheFly::ioWaitGivesUp()
{
    ScriptedCv &cv = matchers->of(Snrr::SNR_ONTHEFLYR);
    cv.gated = true;
    prepared(20);
    hub->startMeasurement(20, 0, frame());
    QVERIFY(cv.running.tryAcquire(1, 5000));
    hub->setIoWaitLimit(200);
    XLogCapture log;
    // One held match keeps one of the four slots, so ioWait cannot get through within its 200 ms
    // and has to return -1 instead of blocking on.
    QCOMPARE(hub->ioWait(), -1);
    QCOMPARE(log.count(QStringLiteral("sema 3, timed out"), QtCriticalMsg), 1);
    cv.gate.release();
    hub->setIoWaitLimit(10000);
    // With the match let go, a second wait succeeds, which shows that the one that gave up did not
    // keep any slot for itself.
    QCOMPARE(hub->ioWait(), 0);
    QCOMPARE(media->parcels.parcel(20)->cvSocketStatus(), 2);
}

void TstOnTheFly::throwingMatcherKeepsTheError_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("brief");
    // The mode travels through the table as an int and is cast back in the test. The second row
    // expects a plain standard exception to arrive as an Ex with a general brief.
    QTest::newRow("error record") << int(ScriptedCv::ThrowsEx) << QStringLiteral("scripted failure");
    QTest::newRow("standard exception") << int(ScriptedCv::ThrowsStd) << QStringLiteral("Std Error");
}

void TstOnTheFly::throwingMatcherKeepsTheError()
{
    QFETCH(int, mode);
    QFETCH(QString, brief);
    matchers->of(Snrr::SNR_ONTHEFLYR).mode = ScriptedCv::Mode(mode);
    Parcel &parcel = prepared(21);
    // A recognisable old offset: a match that throws must end the parcel's wait with status 2 but
    // leave this 7 as it was.
    Ack before;
    before.setX(7);
    parcel.setOffsetSocket(before);

    // Called directly on the test's thread, so the outcome is complete on return and needs no
    // retries.
    hub->_realtimeCalcWithId(21, 2, frame());

    QCOMPARE(parcel.cvSocketStatus(), 2);
    QCOMPARE(parcel.offsetSocket().x(), 7.0);
    QVERIFY(hub->hasPendingError());
    try {
        hub->throwPendingError();
        QFAIL("no error thrown");
    } catch (const Ex &ex) {
        QCOMPARE(ex.brief(), brief);
    }
    // Throwing the error also took it out of the hub. This second call must do nothing; an
    // exception here would escape and fail the test.
    hub->throwPendingError();
    QVERIFY(!hub->hasPendingError());
}

void TstOnTheFly::nullTriggeredFrameFailsItsParcel()
{
    // A good frame first: its match must not be given to the next parcel.
    Parcel &first = prepared(22);
    Parcel &second = prepared(23);
    hub->setNozzleParcels(0, 0, 22, 23);
    const QImage good = frame();
    hub->onNewFrameWithId(good, 2);
    QTRY_COMPARE(first.cvSocketStatus(), 2);
    QVERIFY(first.offsetSocket().r());
    // Started after the good frame has been measured, so the count at the end covers just the null
    // frame and the frame with index 7.
    XLogCapture log;

    hub->onNewFrameWithId(QImage(), 3);

    QTRY_COMPARE(second.cvSocketStatus(), 2);
    const Ack ack = second.offsetSocket();
    QVERIFY(!ack.r());
    QVERIFY(ack.ex().has_value());
    QCOMPARE(ack.ex()->error(), Exx::EX_VISION);
    QCOMPARE(ack.ex()->brief(), QStringLiteral("NULL IMAGE"));
    QCOMPARE(ack.nozzleId(), 3);
    QCOMPARE(ack.parcelId(), 23);
    // The null frame is not kept as the current one. Its error goes into the parcel's own result
    // and to the xray, and is not held back as a pending error for the run.
    QCOMPARE(hub->currentFrame(), good);
    QVERIFY(!hub->hasPendingError());
    QCOMPARE(world->sim.xray->ex().brief(), QStringLiteral("NULL IMAGE"));
    // A nozzle index outside the pass carries no parcel.
    hub->onNewFrameWithId(good, 7);
    // The one message belongs to parcel 23, whose null frame still passes through the calculation;
    // index 7 adds none.
    QCOMPARE(log.count(QStringLiteral("calc parcel id"), QtInfoMsg), 1);
}

void TstOnTheFly::unknownParcelChangesNothing()
{
    XLogCapture log;
    hub->_realtimeCalcWithId(999, 0, frame());
    QCOMPARE(log.count(QStringLiteral("parcel id 999 not exist"), QtCriticalMsg), 1);
    // The early exit for an unknown id must not cost a slot, or later waits would time out.
    QCOMPARE(hub->freeMeasurementSlots(), 4);
    QCOMPARE(hub->ioWait(), 0);
}

void TstOnTheFly::unpreparedParcelIsMeasuredAnyway()
{
    // The last id is used by no other test, so its status has never been set to 1. That is logged
    // as critical, yet the match runs and its result is stored.
    Parcel *parcel = media->parcels.parcel(ids.last());
    XLogCapture log;
    hub->_realtimeCalcWithId(ids.last(), 1, frame());
    QCOMPARE(log.count(QStringLiteral("nozzle 1 payload %1 NOT CVing").arg(ids.last()), QtCriticalMsg), 1);
    QCOMPARE(parcel->cvSocketStatus(), 2);
    QVERIFY(parcel->offsetSocket().r());
}

QTEST_MAIN(TstOnTheFly)
#include "tst_onthefly.moc"
