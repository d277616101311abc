// Simulated camera: the window cut from its picture where the head stands, the grey
// frame without a picture, the nozzle of each triggered frame, its clock and its light.
#include "CardWorld.h"
#include "card/Shim.h"
#include "vision/CameraFake.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

class TstCameraFake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutPictureFramesAreGrey();
    void windowFollowsTheHead();
    void triggerCountNamesTheNozzle_data();
    void triggerCountNamesTheNozzle();
    void softClockAndModes();
    void lightSwitchesTheCardOutput();
    void classFollowsTheConfiguration();

private:
    std::unique_ptr<CardWorld> world;
    QTemporaryDir dir;
    QString oldDir;
};

void TstCameraFake::initTestCase()
{
    world = std::make_unique<CardWorld>(0.01);
    oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // White with a black 20 x 20 square at (300, 300).
    QImage picture(1500, 1500, QImage::Format_Grayscale8);
    picture.fill(255);
    QPainter(&picture).fillRect(300, 300, 20, 20, Qt::black);
    QVERIFY(picture.save(QStringLiteral("map.jpeg"), "JPEG", 95));
}

void TstCameraFake::cleanupTestCase()
{
    QDir::setCurrent(oldDir);
    world.reset();
}

void TstCameraFake::withoutPictureFramesAreGrey()
{
    CameraFake camera(QStringLiteral("nothing"), QPoint());
    QVERIFY(!camera.hasPicture());
    const QImage soft = camera._makeFrameAt(QPointF(100, 50), 44, false);
    QCOMPARE(soft.size(), QSize(1024, 1024));
    for (const QPoint p : {QPoint(0, 0), QPoint(511, 20), QPoint(1023, 1023)})
        QCOMPARE(qGray(soft.pixel(p)), 222);
    const QImage hard = camera._makeFrameAt(QPointF(100, 50), 44, true);
    // The word sits at the top centre, nothing else is drawn.
    int dark = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 300; x < 724; ++x)
            dark += qGray(hard.pixel(x, y)) < 100;
    QVERIFY(dark > 100);
    QCOMPARE(qGray(hard.pixel(511, 900)), 222);
    QCOMPARE(qGray(hard.pixel(5, 5)), 222);
}

void TstCameraFake::windowFollowsTheHead()
{
    CameraFake camera(QStringLiteral("map"), QPoint());
    QVERIFY(camera.hasPicture());
    // X = 855, Y = -100: the picture's top-left pixel lies at the window's centre.
    const QImage corner = camera._makeFrameAt(QPointF(855, -100), 44, false);
    QCOMPARE(corner.size(), QSize(1024, 1024));
    QCOMPARE(qGray(corner.pixel(510, 511)), 0);
    QCOMPARE(qGray(corner.pixel(511, 510)), 0);
    QVERIFY(qGray(corner.pixel(511, 511)) > 240);
    QVERIFY(qGray(corner.pixel(1023, 1023)) > 240);
    QCOMPARE(qGray(corner.pixel(0, 0)), 0);
    // 5 mm further right and down, at 44 px/mm: centre at picture (220, 220), so the
    // square lies at frame 591..610. Positions round to whole millimetres first.
    for (const QPointF head : {QPointF(850, -95), QPointF(849.6, -95.4)}) {
        const QImage frame = camera._makeFrameAt(head, 44, false);
        QVERIFY(qGray(frame.pixel(600, 600)) < 40);
        QVERIFY(qGray(frame.pixel(585, 600)) > 200);
        QVERIFY(qGray(frame.pixel(600, 615)) > 200);
    }
    // Far off the picture: black; a scale that is no number: grey.
    QCOMPARE(qGray(camera._makeFrameAt(QPointF(0, 0), 44, false).pixel(511, 511)), 0);
    QCOMPARE(qGray(camera._makeFrameAt(QPointF(0, 0), qQNaN(), false).pixel(511, 511)), 222);
}

void TstCameraFake::triggerCountNamesTheNozzle_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("nozzle");
    QTest::newRow("first") << 1 << 3;
    QTest::newRow("second") << 2 << 2;
    QTest::newRow("third") << 3 << 1;
    QTest::newRow("fourth") << 4 << 0;
}

void TstCameraFake::triggerCountNamesTheNozzle()
{
    QFETCH(int, count);
    QFETCH(int, nozzle);
    CameraFake camera(QStringLiteral("lower"), QPoint());
    QSignalSpy frames(&camera, &Camera::newFrameWithId);
    {
        QMutexLocker lock(&shimMutex);
        shimTriggerCount[1][0] = count;
    }
    camera.triggerred();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).at(1).toInt(), nozzle);
    QCOMPARE(frames.at(0).at(0).value<QImage>().size(), QSize(1024, 1024));
}

void TstCameraFake::softClockAndModes()
{
    CameraFake camera(QStringLiteral("nothing"), QPoint());
    QSignalSpy frames(&camera, &Camera::newFrame);
    QSignalSpy modes(&camera, &CameraFake::isHardTriggerChanged);
    camera.onCameraStart(false);
    camera.onCameraStart(false);
    QVERIFY(frames.wait(3000));
    QCOMPARE(frames.at(0).at(0).value<QImage>().size(), QSize(1024, 1024));
    QCOMPARE(modes.size(), 0);
    camera.onCameraStart(true);
    QVERIFY(camera.isHardTrigger());
    QCOMPARE(modes.size(), 1);
    frames.clear();
    QVERIFY(!frames.wait(1200));
    camera.onCameraStop();
    QVERIFY(camera.isHardTrigger());
}

void TstCameraFake::lightSwitchesTheCardOutput()
{
    CameraFake camera(QStringLiteral("nothing"), QPoint(0, 13));
    XLogCapture log;
    // Without a driver the switch is logged and nothing breaks; exposure is ignored.
    camera.onLightOn(true);
    camera.onExTimeUpdated(12);
    QCOMPARE(log.count(QStringLiteral("\"nothing\" light true without a motion card"), QtWarningMsg), 1);
}

void TstCameraFake::classFollowsTheConfiguration()
{
    std::unique_ptr<Camera> fake(Camera::create(QStringLiteral("huaray"), QStringLiteral("x"), QPoint()));
    QVERIFY(fake && fake->inherits("CameraFake"));
    QCOMPARE(fake->id(), QStringLiteral("x"));
    // Made without touching the SDK: it is opened on the camera's own thread.
    std::unique_ptr<Camera> sdk(Camera::create(QStringLiteral("Huaray"), QStringLiteral("x"), QPoint()));
    QVERIFY(sdk && sdk->inherits("CameraHuaray"));
    QCOMPARE(sdk->id(), QStringLiteral("x"));
}

QTEST_MAIN(TstCameraFake)
#include "tst_camerafake.moc"
