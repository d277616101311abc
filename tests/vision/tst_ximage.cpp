// Vision hub: scene switches and what they ask of the cameras, the setters and their
// scene group, teaching, the snapshot section and the hard reset.
#include "CardWorld.h"
#include "SyntheticImages.h"
#include "VisionWorld.h"
#include "vision/CvTemplate.h"
#include "vision/XImage.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <thread>

// Drives the vision hub through its public calls and checks scene state, emitted signals, camera
// calls and stored JSON. Most tests build a hub of their own, with spy cameras that record their
// calls, scripted matchers that answer with set values, or neither. Pictures go in through
// onNewFrame, a scene is chosen with setSnrName, train cuts a template from the current frame, and
// a match writes its result to the diff values. The tests share one CardWorld, whose xray keeps
// the last reported error, so a test that expects no error has to clear it first.
class TstXImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { world = std::make_unique<CardWorld>(0.01); }
    void cleanupTestCase() { world.reset(); }

    void startsWithoutScene();
    void sceneTable();
    void switchesScenes();
    void refusesWhatIsNoScene_data();
    void refusesWhatIsNoScene();
    void sceneSwitchReachesCameras_data();
    void sceneSwitchReachesCameras();
    void failingCameraStartIsReported();
    void sceneSwitchFromAnotherThreadRunsOnTheHubs();
    void realTimeMatchesEveryFrame();
    void calcUiNeedsATemplate();
    void setterGroupOfTheFootprint();
    void doublesChangeBeyondTolerance();
    void trainCutsTheOuterWindow();
    void trainCutsWhereTheMatcherLooks_data();
    void trainCutsWhereTheMatcherLooks();
    void trainRefusesACpkMarkWithoutContrast_data();
    void trainRefusesACpkMarkWithoutContrast();
    void sceneReadWhileTaught();
    void matchWithoutMatcherIsTheDefaultResult();
    void matchSetsTheDiffs();
    void snapshotRoundTrip();
    void snapshotPartialAndMissingKeys();
    void snapshotBadValuesLoseNothing();
    void hardReset();

private:
    std::unique_ptr<CardWorld> world;
};

void TstXImage::startsWithoutScene()
{
    XImage hub;
    QCOMPARE(hub.snrName(), Snrr::SNR_NONE);
    // The hub's scale is that of its current scene: 33 for the scene without a camera, 44 for the
    // one read below without switching to it.
    QCOMPARE(hub.ppmm(), 33.0);
    QCOMPARE(hub.snr(Snrr::SNR_PIN3D)->snrName(), Snrr::SNR_PIN3D);
    QCOMPARE(hub.snr(Snrr::SNR_PIN3D)->ppmm(), 44.0);
    const QImage frame = hub.currentFrame();
    QCOMPARE(frame.size(), QSize(1024, 1024));
    QCOMPARE(frame.format(), QImage::Format_RGB888);
}

void TstXImage::sceneTable()
{
    SpyCamera upper(QStringLiteral("up"));
    SpyCamera lower(QStringLiteral("low"));
    ScriptedMatchers matchers;
    XImage hub(&upper, &lower, matchers.list);
    // scene: camera (0 none, 1 upper, 2 lower), hard, has matcher
    const int expected[17][3] = {{0, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 0, 1},
                                 {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 0, 1}, {1, 0, 1},
                                 {2, 1, 1}, {2, 1, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    // The first number of a row picks from this array: row 12 is {2, 1, 1}, so scene 12 must have
    // the lower camera, a hard trigger and a matcher.
    const Camera *cameras[] = {nullptr, &upper, &lower};
    for (int i = 0; i < 17; ++i) {
        const Snr *s = hub.snr(i);
        QCOMPARE(s->snrName(), Snrr::SNR(i));
        QCOMPARE(s->camera(), cameras[expected[i][0]]);
        QCOMPARE(s->isHard(), bool(expected[i][1]));
        // Compares addresses, so each scene must hold the matcher at its own index and not merely
        // one of the same kind.
        QCOMPARE(s->cv(), expected[i][2] ? static_cast<Cv *>(&matchers.of(i)) : nullptr);
        QCOMPARE(s->exTime(), 40.0);
        QCOMPARE(s->outer(), QSizeF(10, 10));
        QCOMPARE(s->inner(), QSizeF(1, 1));
        QCOMPARE(s->size(), i == 0 ? QSize(100, 100) : QSize(200, 200));
        QVERIFY(s->templ().isNull());
    }
}

void TstXImage::switchesScenes()
{
    XImage hub;
    // Switching through the base class must act on the same state as the XImage calls, so the test
    // mixes both views of one object.
    VisionHub &asSeenBelow = hub;
    QSignalSpy scene(&hub, &XImage::snrNameChanged);
    QSignalSpy ppmm(&hub, &XImage::ppmmChanged);
    asSeenBelow.setSnrName(Snrr::SNR_ONTHEFLYR);
    QCOMPARE(asSeenBelow.snrName(), Snrr::SNR_ONTHEFLYR);
    QCOMPARE(hub.currentSnr()->snrName(), Snrr::SNR_ONTHEFLYR);
    QCOMPARE(asSeenBelow.ppmm(), 44.0);
    QCOMPARE(scene.size(), 1);
    QCOMPARE(ppmm.size(), 1);
    // The current scene again changes nothing.
    hub.setSnrName(Snrr::SNR_ONTHEFLYR);
    QCOMPARE(scene.size(), 1);
    // Written to a scene that is not current yet. The 43.5 read after the switch therefore has to
    // come from that scene and not from the one left behind.
    hub.snr(Snrr::SNR_FOOTPRINT)->setPpmm(43.5);
    QVERIFY(hub.setProperty("snrName", QVariant::fromValue(Snrr::SNR_FOOTPRINT)));
    QCOMPARE(hub.property("ppmm").toDouble(), 43.5);
    QCOMPARE(scene.size(), 2);
}

void TstXImage::refusesWhatIsNoScene_data()
{
    QTest::addColumn<int>("snr");
    // Scenes run from 0 to 16, so 17 is the first number past the end.
    QTest::newRow("last") << 17;
    QTest::newRow("negative") << -1;
    QTest::newRow("far") << 1000;
}

void TstXImage::refusesWhatIsNoScene()
{
    QFETCH(int, snr);
    XImage hub;
    // Starts from a real scene, so that a refused switch can be told apart from a fall back to
    // scene 0.
    hub.setSnrName(Snrr::SNR_RING);
    QSignalSpy scene(&hub, &XImage::snrNameChanged);
    XLogCapture log;
    hub.setSnrName(Snrr::SNR(snr));
    QCOMPARE(hub.snrName(), Snrr::SNR_RING);
    QCOMPARE(scene.size(), 0);
    QCOMPARE(log.count(QStringLiteral("bad snr %1").arg(snr), QtCriticalMsg), 1);
}

void TstXImage::sceneSwitchReachesCameras_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("upperCalls");
    QTest::addColumn<QStringList>("lowerCalls");
    QTest::addColumn<bool>("placeholder");
    const QStringList none;
    // Scenes 3 and 7 share the upper camera and the soft trigger, so only the exposure time is
    // sent and the camera keeps running with its last frame.
    QTest::newRow("same camera and trigger") << 3 << 7 << QStringList{"exTime 40"} << none << false;
    // Each list fixes the order within one camera. The order between the two cameras is not
    // checked.
    QTest::newRow("upper to lower hard") << 7 << 13 << QStringList{"stop", "light off"}
                                         << QStringList{"exTime 40", "stop", "hard", "light on"} << true;
    // The camera stays the same but its trigger differs, so it goes through the full stop and
    // start. The next row stays within the hard trigger and needs the exposure time alone.
    QTest::newRow("same camera, soft to hard")
        << 4 << 13 << none << QStringList{"stop", "light off", "exTime 40", "stop", "hard", "light on"}
        << true;
    QTest::newRow("both on-the-fly scenes") << 12 << 13 << none << QStringList{"exTime 40"} << false;
    QTest::newRow("to no camera") << 1 << 0 << QStringList{"stop", "light off"} << none << true;
    QTest::newRow("current scene") << 13 << 13 << none << none << false;
}

void TstXImage::sceneSwitchReachesCameras()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, upperCalls);
    QFETCH(QStringList, lowerCalls);
    QFETCH(bool, placeholder);
    SpyCamera upper(QStringLiteral("up"));
    SpyCamera lower(QStringLiteral("low"));
    XImage hub(&upper, &lower);
    hub.setSnrName(Snrr::SNR(from));
    // Drops the calls made on the way to the start scene, so that the lists below hold the tested
    // switch alone.
    upper.takeCalls();
    lower.takeCalls();
    // The red picture is a marker: if it is still the current frame after the switch, the hub kept
    // it; otherwise the grey placeholder has taken its place.
    QImage marked(64, 64, QImage::Format_RGB888);
    marked.fill(Qt::red);
    hub.onNewFrame(marked);
    QSignalSpy changes(&hub, &XImage::outerChanged);
    QSignalSpy templs(&hub, &XImage::newTempl);

    hub.setSnrName(Snrr::SNR(to));

    QCOMPARE(upper.takeCalls(), upperCalls);
    QCOMPARE(lower.takeCalls(), lowerCalls);
    const QImage frame = hub.currentFrame();
    if (placeholder) {
        QCOMPARE(frame.size(), QSize(1024, 1024));
        QCOMPARE(frame.format(), QImage::Format_Grayscale8);
        QCOMPARE(qGray(frame.pixel(0, 0)), 100);
        QCOMPARE(qGray(frame.pixel(1023, 1023)), 100);
    } else {
        QCOMPARE(frame, marked);
    }
    // Even a switch that keeps the camera and the frame announces the window and the template
    // once, since these belong to the scene. Choosing the current scene again emits neither.
    QCOMPARE(changes.size(), from == to ? 0 : 1);
    QCOMPARE(templs.size(), from == to ? 0 : 1);

    // Frames reach the hub only from the attached camera.
    if (to == 13) {
        QImage fromLower(32, 32, QImage::Format_Grayscale8);
        fromLower.fill(7);
        emit lower.newFrame(fromLower);
        QTRY_COMPARE(hub.currentFrame(), fromLower);
        // The upper camera is detached in scene 13. Running the event loop before the comparison
        // gives a queued frame the chance to arrive, so a forgotten connection would show.
        emit upper.newFrame(marked);
        QCoreApplication::processEvents();
        QCOMPARE(hub.currentFrame(), fromLower);
    }
}

void TstXImage::failingCameraStartIsReported()
{
    SpyCamera upper(QStringLiteral("up"));
    upper.failStart = true;
    XImage hub(&upper, nullptr);
    hub.setSnrName(Snrr::SNR_REFPOINT);
    QCOMPARE(hub.snrName(), Snrr::SNR_REFPOINT);
    // The failed start does not end the sequence: the light still goes on and the new scene stays
    // current. The failure is reported through xray and not thrown at the caller.
    QCOMPARE(upper.takeCalls(), (QStringList{"exTime 40", "stop", "soft", "light on"}));
    QCOMPARE(world->xray.ex().brief(), QStringLiteral("start failed"));
}

void TstXImage::sceneSwitchFromAnotherThreadRunsOnTheHubs()
{
    XImage hub;
    QThread *switchedOn = nullptr;
    // A direct connection runs the lambda on the thread that emits the signal, so the pointer
    // records where the switch really ran.
    connect(
        &hub, &XImage::snrNameChanged, this, [&] { switchedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    std::unique_ptr<QThread> caller(QThread::create([&] { hub.onNewSnr(Snrr::SNR_IDENTITY); }));
    caller->start();
    // Polling keeps this thread's event loop running, which the switch needs because the hub lives
    // here. A blocking wait would hold up the very thread that has to do the work.
    QTRY_VERIFY(caller->isFinished());
    QCOMPARE(hub.snrName(), Snrr::SNR_IDENTITY);
    QCOMPARE(switchedOn, QThread::currentThread());
    // Called on the hub's own thread, the switch is done when the call returns, so no polling is
    // needed.
    hub.onNewSnr(Snrr::SNR_RING);
    QCOMPARE(hub.snrName(), Snrr::SNR_RING);
}

void TstXImage::realTimeMatchesEveryFrame()
{
    ScriptedMatchers matchers;
    XImage hub(nullptr, nullptr, matchers.list);
    hub.setSnrName(Snrr::SNR_SOCKETCELL);
    // The pixels are left unset on purpose: the scripted matcher answers with its own values, so
    // the template only has to be not null.
    hub.snr(Snrr::SNR_SOCKETCELL)->setTempl(QImage(8, 8, QImage::Format_Grayscale8));
    hub.onNewFrame(synthetic::toQImage(synthetic::texture(64, 64, 5)));
    // With real time off, a new frame alone starts no match, even though scene, template and
    // matcher are all in place.
    QCOMPARE(hub.diffX(), 0.0);
    QSignalSpy realTime(&hub, &XImage::realTimeChanged);
    hub.setRealTime(true);
    hub.onNewFrame(synthetic::toQImage(synthetic::texture(64, 64, 6)));
    // Polled because the result arrives after onNewFrame has returned; 3 is the scripted matcher's
    // x.
    QTRY_COMPARE(hub.diffX(), 3.0);
    QVERIFY(hub.realTime());
    QCOMPARE(realTime.size(), 1);
    // A null frame is reported and the frame before it stays.
    const QImage before = hub.currentFrame();
    hub.setRealTime(false);
    hub.onNewFrame(QImage());
    QCOMPARE(hub.currentFrame(), before);
    QCOMPARE(world->xray.ex().brief(), QStringLiteral("NULL IMAGE"));
}

void TstXImage::calcUiNeedsATemplate()
{
    ScriptedMatchers matchers;
    XImage hub(nullptr, nullptr, matchers.list);
    hub.setSnrName(Snrr::SNR_IDENTITY);
    XLogCapture log;
    hub.calcUi();
    // Without a template the request ends in a reported error. The same call succeeds below once a
    // template is set.
    QCOMPARE(world->xray.ex().brief(), QStringLiteral("No Template found."));
    hub.snr(Snrr::SNR_IDENTITY)->setTempl(QImage(8, 8, QImage::Format_Grayscale8));
    hub.calcUi();
    QTRY_COMPARE(hub.diffY(), -4.0);
}

void TstXImage::setterGroupOfTheFootprint()
{
    SpyCamera lower(QStringLiteral("low"));
    ScriptedMatchers matchers;
    XImage hub(nullptr, &lower, matchers.list);
    hub.setSnrName(Snrr::SNR_FOOTPRINT);
    // Drops the calls of the scene switch, so that only what the setters send is left to compare.
    lower.takeCalls();
    QSignalSpy exTimes(&hub, &XImage::exTimeUpdated);

    hub.setPpmm(50);
    hub.setExTime(25);
    hub.setOuter(QSizeF(4, 6));
    // Scale and exposure time set in scene 4 also go to scenes 12 and 13, while the outer window
    // stays with the current scene.
    for (const int group : {4, 12, 13}) {
        QCOMPARE(hub.snr(group)->ppmm(), 50.0);
        QCOMPARE(hub.snr(group)->exTime(), 25.0);
    }
    QCOMPARE(hub.snr(4)->outer(), QSizeF(4, 6));
    QCOMPARE(hub.snr(12)->outer(), QSizeF(10, 10));
    QCOMPARE(hub.snr(9)->ppmm(), 44.0);
    // Three scenes take the new exposure time, but it is announced once and sent to the camera
    // once.
    QCOMPARE(exTimes.size(), 1);
    QCOMPARE(exTimes.at(0).at(0).toDouble(), 25.0);
    QCOMPARE(lower.takeCalls(), QStringList{"exTime 25"});

    // Outside the group a setter changes its own scene only.
    hub.setSnrName(Snrr::SNR_BARENOZZLE);
    hub.setPpmm(30);
    QCOMPARE(hub.snr(9)->ppmm(), 30.0);
    QCOMPARE(hub.snr(12)->ppmm(), 50.0);
}

void TstXImage::doublesChangeBeyondTolerance()
{
    XImage hub;
    hub.setSnrName(Snrr::SNR_RING);
    QSignalSpy ppmm(&hub, &XImage::ppmmChanged);
    QSignalSpy diffX(&hub, &XImage::diffXChanged);
    QSignalSpy zoom(&hub, &XImage::zoomChanged);
    // The change is about 4.4e-13 on 44, the size of rounding noise, and must not emit. The 0.001
    // step further down must.
    hub.setPpmm(44.0 + 44.0 * 1e-14);
    hub.setZoom(1.0 + 1e-13);
    hub.setDiffX(0.0);
    QCOMPARE(ppmm.size(), 0);
    QCOMPARE(zoom.size(), 0);
    QCOMPARE(diffX.size(), 0);
    hub.setPpmm(44.001);
    // From exactly 0 even a tiny step counts as a change, whereas setting 0 on 0 above does not.
    hub.setDiffX(1e-9);
    QCOMPARE(ppmm.size(), 1);
    QCOMPARE(diffX.size(), 1);
    QSignalSpy outer(&hub, &XImage::outerChanged);
    hub.setOuter(QSizeF(10, 10 + 1e-12));
    QCOMPARE(outer.size(), 0);
}

void TstXImage::trainCutsTheOuterWindow()
{
    ScriptedMatchers matchers;
    XImage hub(nullptr, nullptr, matchers.list);
    hub.setSnrName(Snrr::SNR_FOOTPRINT);
    const QImage picture = synthetic::toQImage(synthetic::texture(1024, 1024, 7));
    hub.onNewFrame(picture);
    QSignalSpy templs(&hub, &XImage::templChanged);

    hub.train();

    const QImage templ = hub.templ();
    // The window is 10 mm and the scale 44 pixels per mm, which gives 440 pixels a side.
    QCOMPARE(templ.size(), QSize(440, 440));
    // Centred: (1024 - 440) / 2 = 292 pixels left of it.
    QCOMPARE(templ, picture.copy(292, 292, 440, 440));
    // Teaching the footprint hands the same template to both on-the-fly scenes, with a single
    // templChanged for all three.
    QCOMPARE(hub.snr(Snrr::SNR_ONTHEFLY)->templ(), templ);
    QCOMPARE(hub.snr(Snrr::SNR_ONTHEFLYR)->templ(), templ);
    QCOMPARE(templs.size(), 1);

    // Teaching another scene touches only that scene, whatever its window.
    hub.setSnrName(Snrr::SNR_REFPOINT);
    // At a scale of 0 the window is 0 pixels wide, so teaching leaves a null template.
    hub.setPpmm(0);
    hub.train();
    QVERIFY(hub.templ().isNull());
    hub.setPpmm(44);
    // 30 mm at 44 pixels per mm is 1320 pixels, more than the 1024 of the frame. The template
    // keeps the window's size and is not clipped to the picture.
    hub.setOuter(QSizeF(30, 30));
    hub.train();
    QCOMPARE(hub.templ().size(), QSize(1320, 1320));
    QCOMPARE(hub.snr(Snrr::SNR_ONTHEFLY)->templ(), templ);
}

void TstXImage::trainCutsWhereTheMatcherLooks_data()
{
    QTest::addColumn<double>("ppmm");
    QTest::addColumn<int>("size");
    // Odd sizes are the hard case, because the template's centre then falls on a rounded half: 435
    // div 2 is 217.
    QTest::newRow("43.5: 435, odd") << 43.5 << 435;
    QTest::newRow("44: 440, even") << 44.0 << 440;
    QTest::newRow("44.1: 441, odd") << 44.1 << 441;
    QTest::newRow("21.7: 217, odd") << 21.7 << 217;
}

void TstXImage::trainCutsWhereTheMatcherLooks()
{
    QFETCH(double, ppmm);
    QFETCH(int, size);
    XImage hub;
    hub.setSnrName(Snrr::SNR_FOOTPRINT);
    hub.setPpmm(ppmm);
    const cv::Mat picture = synthetic::texture(1024, 1024, 8);
    hub.onNewFrame(synthetic::toQImage(picture));

    hub.train();

    // The matchers take the frame's centre at 1024 div 2 and the template's at size div 2.
    const QImage templ = hub.templ();
    QCOMPARE(templ.size(), QSize(size, size));
    // For 435 the cut starts at 512 - 217 = 295, whereas (1024 - 435) div 2 would give 294. That
    // one pixel would turn up as a constant offset in every match. For 440 both ways give 292.
    QCOMPARE(templ, synthetic::toQImage(picture).copy(512 - size / 2, 512 - size / 2, size, size));
    const cv::Mat cut = Cv::matOfGray8(Cv::toGray8(templ));
    // The unmoved frame must give exactly 0, which rules out a built-in offset; the moved one
    // checks size and sign on both axes.
    for (const cv::Point shift : {cv::Point(0, 0), cv::Point(3, 2)}) {
        const cv::Mat frame = synthetic::moved(picture, shift.x, shift.y, 0.0, 0, 0);
        const CalcResult found = CvTemplate::match(frame, cut);
        QCOMPARE(found.x, float(shift.x));
        QCOMPARE(found.y, float(shift.y));
    }
}

void TstXImage::trainRefusesACpkMarkWithoutContrast_data()
{
    QTest::addColumn<QImage>("frame");
    QTest::addColumn<bool>("taught");
    const cv::Mat grey(1024, 1024, CV_8UC1, cv::Scalar(200));
    QTest::newRow("one grey level") << synthetic::toQImage(grey) << false;
    // Small differences between pixels must not pass for contrast, so the check has to be more
    // than a test for one identical grey level.
    QTest::newRow("grey with a camera's noise")
        << synthetic::toQImage(synthetic::lit(grey, 1.0, 0.6, 3)) << false;
    cv::Mat dot = grey.clone();
    // The dot spans 432 to 592 on both axes, well inside the cut window of 292 to 732.
    cv::circle(dot, cv::Point(512, 512), 80, cv::Scalar(40), cv::FILLED);
    QTest::newRow("a dark dot on grey") << synthetic::toQImage(dot) << true;
    QTest::newRow("texture") << synthetic::toQImage(synthetic::texture(1024, 1024, 9)) << true;
}

// A mark taught from a blank region would match every frame, with the mark or without it,
// with a perfect score at the corner of the search: refused, the mark taught before kept.
void TstXImage::trainRefusesACpkMarkWithoutContrast()
{
    QFETCH(QImage, frame);
    QFETCH(bool, taught);
    XImage hub;
    hub.setSnrName(Snrr::SNR_CPKMARK);
    const QImage before = synthetic::toQImage(synthetic::texture(40, 40, 5));
    hub.setTempl(before);
    hub.onNewFrame(frame);
    // Clears what an earlier test may have left in the shared world, since the taught rows expect
    // no error text.
    world->xray.setEx(Ex());
    XLogCapture log;

    hub.train();

    if (taught) {
        QCOMPARE(hub.templ(), frame.copy(292, 292, 440, 440));
        QCOMPARE(world->xray.ex().brief(), QString());
    } else {
        QCOMPARE(hub.templ(), before);
        QCOMPARE(
            world->xray.ex().brief(),
            QStringLiteral("The CPK mark was not taught: the window shows no contrast (one grey level). "
                           "Put the mark into the window and teach again; the mark taught before stays."));
    }
    // Clears the refusal again, so that it does not carry over into later tests.
    world->xray.setEx(Ex());
}

void TstXImage::sceneReadWhileTaught()
{
    // Matches on the pool read the on-the-fly scene while teaching and the remote
    // interface write it: every read sees one whole template and a scale once written.
    XImage hub;
    Snr &scene = *hub.snr(Snrr::SNR_ONTHEFLYR);
    const QImage small = synthetic::toQImage(synthetic::texture(20, 20, 1));
    const QImage large = synthetic::toQImage(synthetic::texture(40, 40, 2));
    // The reader accepts only the small and the large template. One of them must be in place
    // before the thread starts, or the first read of a null template would count as torn.
    scene.setTempl(large);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            const SceneShot shot = scene.shot();
            const QImage templ = scene.templ();
            // Template and scale are checked separately. They are written by two setter calls, so
            // a shot taken in between may rightly hold the small template with 44.
            if ((shot.templ != small && shot.templ != large) || (templ != small && templ != large) ||
                (shot.ppmm != 40.0 && shot.ppmm != 44.0))
                ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        scene.setTempl(i % 2 ? small : large);
        scene.setPpmm(i % 2 ? 40.0 : 44.0);
    }
    // Must come before the join, because the reader loops until it sees this flag.
    done = true;
    reader.join();
    QCOMPARE(torn.load(), 0);
    QCOMPARE(scene.shot().snrName, Snrr::SNR_ONTHEFLYR);
}

void TstXImage::matchWithoutMatcherIsTheDefaultResult()
{
    XImage hub;
    hub.setSnrName(Snrr::SNR_DOCK);
    // With no matcher in the hub the match neither throws nor reports success: the answer equals a
    // default Ack, with both ids at -1.
    const Ack ack = hub.calc(-1, -1);
    QVERIFY(!ack.r());
    QVERIFY(!ack.ex().has_value());
    QCOMPARE(ack.parcelId(), -1);
    QCOMPARE(ack.nozzleId(), -1);
    QCOMPARE(ack, Ack());
}

void TstXImage::matchSetsTheDiffs()
{
    ScriptedMatchers matchers;
    XImage hub(nullptr, nullptr, matchers.list);
    hub.setSnrName(Snrr::SNR_SOCKETCELL);
    hub.onNewFrame(synthetic::toQImage(synthetic::texture(128, 128, 3)));
    // A window of 1 mm gives a template of 44 pixels, which fits into the 128 pixel frame.
    hub.setOuter(QSizeF(1, 1));
    hub.train();
    const Ack ack = hub.calc(-1, -1);
    QVERIFY(ack.r());
    QCOMPARE(hub.diffX(), 3.0);
    QCOMPARE(hub.diffY(), -4.0);
    QCOMPARE(hub.diffQ(), 0.5);
    QVERIFY(hub.diffR());

    // The match can also be run in two steps: _calcS_ prepares a job with status -2, and _calcW_
    // carries it out, sets the status to 0 and updates the diffs.
    CvJob job = hub._calcS_(5, 2);
    QCOMPARE(job.status->load(), -2);
    QCOMPARE(job.cv, &matchers.of(3));
    // Changed after the job was made, yet the result shows 8: the matcher is asked in the second
    // step.
    matchers.of(3).x = 8;
    const Ack later = hub._calcW_(job);
    QCOMPARE(job.status->load(), 0);
    QCOMPARE(later.x(), 8.0);
    QCOMPARE(job.ack.parcelId(), 5);
    QCOMPARE(job.ack.nozzleId(), 2);
    QCOMPARE(hub.diffX(), 8.0);

    // The matcher's exceptions reach the caller.
    matchers.of(3).mode = ScriptedCv::ThrowsEx;
    QVERIFY_THROWS_EXCEPTION(Ex, hub.calc(-1, -1));
}

void TstXImage::snapshotRoundTrip()
{
    ScriptedMatchers matchers;
    XImage hub(nullptr, nullptr, matchers.list);
    hub.snr(4)->setPpmm(43.5);
    hub.snr(4)->setExTime(12.25);
    hub.snr(4)->setOuter(QSizeF(3.5, 7));
    hub.snr(4)->setSize(QSize(64, 48));
    hub.snr(4)->setInner(QSizeF(2, 2));
    QImage templ(40, 30, QImage::Format_Grayscale8);
    templ.fill(180);
    hub.snr(7)->setTempl(templ);
    // The store adds its section to an object that already has content, and that content must
    // survive.
    QJsonObject json{{"other", 1}};
    hub.ioSnapshotStore(json);

    QCOMPARE(json.value("other").toInt(), 1);
    const QJsonArray snrs = json.value("snrs").toArray();
    QCOMPARE(snrs.size(), 17);
    const QJsonObject four = snrs.at(4).toObject();
    QCOMPARE(four.value("snrName").toInt(), 4);
    QCOMPARE(four.value("ppmm").toDouble(), 43.5);
    QCOMPARE(four.value("size").toArray(), (QJsonArray{64, 48}));
    QCOMPARE(four.value("inner").toArray(), (QJsonArray{2, 2}));
    QCOMPARE(four.value("templ").toString(), QString());
    QVERIFY(snrs.at(13).toObject().value("isHard").toBool());
    QVERIFY(snrs.at(7).toObject().value("templ").toString().startsWith("/9j/")); // JPEG in Base64

    XImage other(nullptr, nullptr, matchers.list);
    // Set to neither the default 1 nor the stored 2, so that reading the stored value by mistake
    // would be noticed.
    other.snr(4)->setInner(QSizeF(9, 9));
    other.ioSnapshotLoad(json);
    QCOMPARE(other.snr(4)->ppmm(), 43.5);
    QCOMPARE(other.snr(4)->exTime(), 12.25);
    QCOMPARE(other.snr(4)->outer(), QSizeF(3.5, 7));
    QCOMPARE(other.snr(4)->size(), QSize(64, 48));
    // Inner is kept, not read.
    QCOMPARE(other.snr(4)->inner(), QSizeF(9, 9));
    const QImage back = other.snr(7)->templ();
    QCOMPARE(back.size(), QSize(40, 30));
    // The template is stored as JPEG, which is lossy, so the grey level may be off by up to 2 and
    // the pixels cannot be compared for equality.
    QVERIFY(qAbs(qGray(back.pixel(20, 15)) - 180) <= 2);
    QCOMPARE(other.snr(0)->ppmm(), 33.0);
}

void TstXImage::snapshotPartialAndMissingKeys()
{
    XImage hub;
    QImage templ(20, 20, QImage::Format_Grayscale8);
    templ.fill(50);
    // Gives every scene a template and a scale that differ from the defaults, so that a kept value
    // can be told from a reset one.
    for (int i = 0; i < 17; ++i) {
        hub.snr(i)->setTempl(templ);
        hub.snr(i)->setPpmm(40);
    }
    QJsonArray five;
    for (int i = 0; i < 5; ++i)
        five.append(QJsonObject{{"exTime", 10 + i}, {"ppmm", 20 + i}});
    // No "ppmm" and an empty template in scene 2.
    five[2] = QJsonObject{{"exTime", 5}, {"templ", ""}, {"size", QJsonArray{7}}, {"outer", "no"}};
    hub.ioLoad(QJsonObject{{"snrs", five}});

    QCOMPARE(hub.snr(0)->ppmm(), 20.0);
    QCOMPARE(hub.snr(4)->ppmm(), 24.0);
    QCOMPARE(hub.snr(4)->exTime(), 14.0);
    // A key a scene does not carry keeps its value.
    QCOMPARE(hub.snr(2)->ppmm(), 40.0);
    QCOMPARE(hub.snr(2)->exTime(), 5.0);
    QVERIFY(hub.snr(2)->templ().isNull());
    // A size with one entry is still read: the missing second number becomes 0. The outer window,
    // given as a text and not as an array, keeps its value.
    QCOMPARE(hub.snr(2)->size(), QSize(7, 0));
    QCOMPARE(hub.snr(2)->outer(), QSizeF(10, 10));
    QCOMPARE(hub.snr(3)->templ(), templ);
    // Scenes beyond the end of the stored array keep their values.
    QCOMPARE(hub.snr(5)->ppmm(), 40.0);
    QCOMPARE(hub.snr(16)->exTime(), 40.0);
    // A scale of 0 from a file teaches nothing and divides nothing.
    QJsonArray zeroScale;
    // Empty objects change nothing. They only fill the places before the ring scene, since the
    // position in the array decides which scene is loaded.
    for (int i = 0; i < Snrr::SNR_RING; ++i)
        zeroScale.append(QJsonObject());
    zeroScale.append(QJsonObject{{"ppmm", 0}});
    hub.ioLoad(QJsonObject{{"snrs", zeroScale}});
    QCOMPARE(hub.snr(Snrr::SNR_RING)->ppmm(), 0.0);
    hub.setSnrName(Snrr::SNR_RING);
    hub.train();
    QVERIFY(hub.templ().isNull());

    // Without "snrs" nothing changes.
    hub.ioLoad(QJsonObject{{"snr", QJsonArray{}}});
    QCOMPARE(hub.snr(4)->ppmm(), 24.0);
}

void TstXImage::snapshotBadValuesLoseNothing()
{
    XImage hub;
    QJsonArray bad{
        QJsonObject{{"ppmm", "44"}, {"exTime", true}}, "not an object",
        QJsonObject{{"ppmm", 1e308 * 10}, {"size", QJsonArray{2.5, -3}}, {"outer", QJsonArray{"a", 6}}}};
    const double ppmm1 = hub.snr(1)->ppmm();
    hub.ioLoad(QJsonObject{{"snrs", bad}});
    // A key that is present with the wrong type reads as 0, unlike a missing key, which leaves the
    // value alone. An entry that is no object leaves its whole scene alone.
    QCOMPARE(hub.snr(0)->ppmm(), 0.0);
    QCOMPARE(hub.snr(0)->exTime(), 0.0);
    QCOMPARE(hub.snr(1)->ppmm(), ppmm1);
    QCOMPARE(hub.snr(1)->outer(), QSizeF(10, 10));
    // 2.5 is not a whole number and reads as 0, while -3 is taken as it stands, so loading does
    // not limit sizes to positive values.
    QCOMPARE(hub.snr(2)->size(), QSize(0, -3));
    QCOMPARE(hub.snr(2)->outer(), QSizeF(0, 6));
    QCOMPARE(hub.snr(3)->ppmm(), 44.0);
    // Not an array: every scene's values are kept.
    hub.ioLoad(QJsonObject{{"snrs", 5}});
    QCOMPARE(hub.snr(3)->ppmm(), 44.0);
}

void TstXImage::hardReset()
{
    ScriptedMatchers matchers;
    XImage hub(nullptr, nullptr, matchers.list);
    hub.setSnrName(Snrr::SNR_RING);
    hub.snr(2)->setInner(QSizeF(5, 5));
    hub.snr(2)->setTempl(QImage(8, 8, QImage::Format_Grayscale8));
    hub.snr(2)->setExTime(3);
    hub.snr(2)->setOuter(QSizeF(2, 2));
    hub.setDiffX(4);
    QSignalSpy ppmm(&hub, &XImage::ppmmChanged);
    QSignalSpy noImage(&hub, &XImage::noImageChanged);
    QCOMPARE(hub.hardReset(), 0);
    // The reset gives scene 0 the common 44, not the 33 it has in a new hub.
    QCOMPARE(hub.snr(0)->ppmm(), 44.0);
    QVERIFY(hub.snr(2)->templ().isNull());
    QCOMPARE(hub.snr(2)->exTime(), 40.0);
    QCOMPARE(hub.snr(2)->outer(), QSizeF(10, 10));
    // The inner window is not reset, nor are the current scene and the last match result below.
    QCOMPARE(hub.snr(2)->inner(), QSizeF(5, 5));
    QCOMPARE(hub.snrName(), Snrr::SNR_RING);
    QCOMPARE(hub.diffX(), 4.0);
    // The ring scene's scale was 44 before and after, so the reset announces it without a change
    // in value.
    QCOMPARE(ppmm.size(), 1);
    QCOMPARE(noImage.size(), 1);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it; without that its meta-object code would be missing at link time.
QTEST_MAIN(TstXImage)
#include "tst_ximage.moc"
