// On-the-fly measurement: a simulated four-trigger pass over the simulated lower camera,
// the four measurement slots and ioWait, errors kept for the run, null frames, parcels
// unknown or not prepared.
#include "HeadWorld.h"
#include "MediaWorld.h"
#include "VisionWorld.h"
#include "card/Shim.h"
#include "media/Parcel.h"
#include "vision/CameraFake.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

class TstOnTheFly : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fourTriggerPass();
    void atMostFourMeasurementsAndIoWait();
    void ioWaitGivesUp();
    void throwingMatcherKeepsTheError_data();
    void throwingMatcherKeepsTheError();
    void nullTriggeredFrameFailsItsParcel();
    void unknownParcelChangesNothing();
    void unpreparedParcelIsMeasuredAnyway();

private:
    Parcel &prepared(int id)
    {
        Parcel *parcel = media->parcels.parcel(id);
        parcel->setCvSocketStatus(1);
        return *parcel;
    }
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
    for (int i = 0; i < 16; ++i)
        ids << media->addParcel();
    QCOMPARE(ids.first(), 11);
}

void TstOnTheFly::cleanupTestCase()
{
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
    hub.reset();
    matchers = std::make_unique<ScriptedMatchers>();
    hub = std::make_unique<XImage>(nullptr, nullptr, matchers->list);
    hub->snr(Snrr::SNR_ONTHEFLYR)->setTempl(frame().copy(0, 0, 16, 16));
    hub->setSnrName(Snrr::SNR_ONTHEFLYR);
}

void TstOnTheFly::fourTriggerPass()
{
    world->reset();
    QThread cameraThread;
    auto *camera = new CameraFake(QStringLiteral("lower"), world->sim.adlink->ioLowerCamLighting());
    camera->moveToThread(&cameraThread);
    cameraThread.start();
    objectRegistry.cameraLower = camera;
    XImage passHub(nullptr, camera, matchers->list);
    passHub.snr(Snrr::SNR_ONTHEFLYR)->setTempl(frame().copy(0, 0, 16, 16));
    objectRegistry.imageVision = &passHub;
    for (const int id : {11, 12, 14})
        prepared(id);
    passHub.setNozzleParcels(11, 12, 0, 14);
    QSignalSpy acks(&passHub, &XImage::newAckWithId);
    XLogCapture log;

    QCOMPARE(world->head->cameraToRight(QPointF(300, 100)), 0);

    QVERIFY(QMetaObject::invokeMethod(
        camera, [camera] { return camera->isHardTrigger(); }, Qt::BlockingQueuedConnection, nullptr));
    {
        QMutexLocker lock(&shimMutex);
        QVERIFY(shimDo.value(world->sim.adlink->b204Id()) & (1 << 13));
    }
    const QList<std::pair<int, int>> measured{{11, 0}, {12, 1}, {14, 3}};
    for (const auto &[id, nozzle] : measured) {
        Parcel *parcel = media->parcels.parcel(id);
        QTRY_COMPARE(parcel->cvSocketStatus(), 2);
        QCOMPARE(parcel->offsetSocket().parcelId(), id);
        QCOMPARE(parcel->offsetSocket().nozzleId(), nozzle);
        QCOMPARE(parcel->offsetSocket().x(), 3.0);
        QCOMPARE(parcel->offsetSocket().y(), -4.0);
        QVERIFY(parcel->offsetSocket().r());
    }
    QCOMPARE(passHub.ioWait(), 0);
    QCOMPARE(media->parcels.parcel(13)->cvSocketStatus(), 0);
    QCOMPARE(media->parcels.parcel(13)->offsetSocket(), Ack());
    QCOMPARE(acks.size(), 3);
    QCOMPARE(log.count(QStringLiteral("newFrameWithId nozzleId="), QtInfoMsg), 4);
    QCOMPARE(log.count(QStringLiteral("calc parcel id"), QtInfoMsg), 3);
    // Nozzle 2's frame, the last but one, was only kept: the last frame is nozzle 0's.
    QTRY_COMPARE(log.count(QStringLiteral("newFrameWithId nozzleId=0"), QtInfoMsg), 1);

    objectRegistry.imageVision = world->vision.get();
    objectRegistry.cameraLower = nullptr;
    passHub.setSnrName(Snrr::SNR_NONE);
    QMetaObject::invokeMethod(camera, &QObject::deleteLater);
    cameraThread.quit();
    cameraThread.wait();
}

void TstOnTheFly::atMostFourMeasurementsAndIoWait()
{
    ScriptedCv &cv = matchers->of(Snrr::SNR_ONTHEFLYR);
    cv.gated = true;
    XLogCapture log;
    const QList<int> five{15, 16, 17, 18, 19};
    for (int i = 0; i < 5; ++i) {
        prepared(five[i]);
        hub->startMeasurement(five[i], i % 4, frame());
    }
    QVERIFY(cv.running.tryAcquire(1, 5000));
    QTRY_COMPARE(log.count(QStringLiteral("parcel id "), QtDebugMsg, true) >= 9, true);
    QCOMPARE(hub->freeMeasurementSlots(), 0);
    std::atomic<bool> waited{false};
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        hub->ioWait();
        waited = true;
    }));
    waiter->start();
    QVERIFY(!waiter->wait(300));
    QCOMPARE(hub->freeMeasurementSlots(), 0);
    int holding = 0;
    for (const XLogCapture::Record &r : log.records())
        holding += r.text.contains(QStringLiteral("<sema>")) && !r.text.contains(QStringLiteral("<<"));
    QCOMPARE(holding, 4);
    cv.gate.release(5);
    QVERIFY(waiter->wait(10000));
    QVERIFY(waited);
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
    QCOMPARE(hub->ioWait(), -1);
    QCOMPARE(log.count(QStringLiteral("sema 3, timed out"), QtCriticalMsg), 1);
    cv.gate.release();
    hub->setIoWaitLimit(10000);
    QCOMPARE(hub->ioWait(), 0);
    QCOMPARE(media->parcels.parcel(20)->cvSocketStatus(), 2);
}

void TstOnTheFly::throwingMatcherKeepsTheError_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("brief");
    QTest::newRow("error record") << int(ScriptedCv::ThrowsEx) << QStringLiteral("scripted failure");
    QTest::newRow("standard exception") << int(ScriptedCv::ThrowsStd) << QStringLiteral("Std Error");
}

void TstOnTheFly::throwingMatcherKeepsTheError()
{
    QFETCH(int, mode);
    QFETCH(QString, brief);
    matchers->of(Snrr::SNR_ONTHEFLYR).mode = ScriptedCv::Mode(mode);
    Parcel &parcel = prepared(21);
    Ack before;
    before.setX(7);
    parcel.setOffsetSocket(before);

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
    QCOMPARE(hub->currentFrame(), good);
    QVERIFY(!hub->hasPendingError());
    QCOMPARE(world->sim.xray->ex().brief(), QStringLiteral("NULL IMAGE"));
    // A nozzle index outside the pass carries no parcel.
    hub->onNewFrameWithId(good, 7);
    QCOMPARE(log.count(QStringLiteral("calc parcel id"), QtInfoMsg), 1);
}

void TstOnTheFly::unknownParcelChangesNothing()
{
    XLogCapture log;
    hub->_realtimeCalcWithId(999, 0, frame());
    QCOMPARE(log.count(QStringLiteral("parcel id 999 not exist"), QtCriticalMsg), 1);
    QCOMPARE(hub->freeMeasurementSlots(), 4);
    QCOMPARE(hub->ioWait(), 0);
}

void TstOnTheFly::unpreparedParcelIsMeasuredAnyway()
{
    Parcel *parcel = media->parcels.parcel(ids.last());
    XLogCapture log;
    hub->_realtimeCalcWithId(ids.last(), 1, frame());
    QCOMPARE(log.count(QStringLiteral("nozzle 1 payload %1 NOT CVing").arg(ids.last()), QtCriticalMsg), 1);
    QCOMPARE(parcel->cvSocketStatus(), 2);
    QVERIFY(parcel->offsetSocket().r());
}

QTEST_MAIN(TstOnTheFly)
#include "tst_onthefly.moc"
