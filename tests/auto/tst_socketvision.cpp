/*
 * Tests the vision check that tells occupied sockets from empty ones, and the camera-based
 * correction of stored positions, on a simulated head. Except in the last test, matchers answer
 * from scripts while a timer on the main thread feeds a constant grey frame to the hub. Run steps
 * therefore work on a second thread while the main thread processes events. Checks leave jobs in
 * deviceVisionJobs, and the wait functions turn them into a unit's emptyError. The registry,
 * device list and job table are global, so init puts sockets, scripts and jobs back before a test
 * and cleanup waits for pool work first.
 */
#include "auto/AutoAny.h"
#include "auto/AutoVision.h"
#include "auto/SocketVisionCheck.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "vision/CameraFake.h"
#include "vision/CvTemplate.h"
#include "vision/SocketJob.h"
#include "vision/XImage.h"

#include "HeadWorld.h"
#include "MediaWorld.h"
#include "SyntheticImages.h"
#include "PlacedMode.h"
#include "XLogCapture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {

// One scripted answer of a matcher.
struct Answer {
    // Measured displacement in pixels; the hub's pixels per mm turn it into millimetres, so 3 px
    // at 40 per mm is 0.075 mm.
    double x = 0.0;
    double y = 0.0;
    // A lower score is a better fit. With this default on both matchers the ratio is 1, which
    // decides nothing.
    double score = 0.1;
    // False stands for a match that failed, whatever the score says.
    bool ok = true;
    // Takes precedence over the other fields: calc throws before it reads them.
    bool throws = false;
};

// A matcher that answers from a script, one answer per match; the last one repeats.
class ScoreCv : public Cv {
public:
    // Also restarts the call count, so calls() counts from the latest script. The lock is needed
    // because matches may run on other threads than the test.
    void script(const QList<Answer> &answers)
    {
        QMutexLocker lock(&m_mutex);
        m_script = answers;
        m_calls = 0;
    }
    int calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // Ignores both pictures, so the grey frame and flat template never influence a verdict.
    CalcResult calc(const cv::Mat &, const cv::Mat &) override
    {
        Answer answer;
        {
            QMutexLocker lock(&m_mutex);
            // Taking stops at one remaining answer: a script {a, b} gives a, b, b and so on. An
            // empty script gives a default Answer through value(0).
            answer = m_script.size() > 1 ? m_script.takeFirst() : m_script.value(0);
            // Counted before the throw below, so a scripted failure is a call too.
            ++m_calls;
        }
        if (answer.throws)
            throw exMake(Exx::EX_VISION, QStringLiteral("scripted failure"), {}, __FILE__, __LINE__);
        CalcResult result;
        result.x = float(answer.x);
        result.y = float(answer.y);
        result.score = float(answer.score);
        result.ok = answer.ok;
        return result;
    }

private:
    mutable QMutex m_mutex;
    QList<Answer> m_script{Answer()};
    int m_calls = 0;
};

// Answer for the occupancy check; the displacement stays zero.
Answer scored(double score, bool ok = true)
{
    Answer answer;
    answer.score = score;
    answer.ok = ok;
    return answer;
}

// Answer for a position correction; the match counts as good, with the default score.
Answer offset(double x, double y)
{
    Answer answer;
    answer.x = x;
    answer.y = y;
    return answer;
}

// What a run step did on a thread of its own while this thread took frames in.
struct OffThread {
    // True only if the work ended within the time limit.
    bool finished = false;
    // Set when the work threw an Ex, which is carried over here because it can't cross threads by
    // itself.
    std::optional<Ex> failure;
};

// Runs the work on a second thread and keeps this thread's event loop turning. Frames come from a
// timer on this thread, so work that waits for a frame would get none if this thread simply
// blocked.
OffThread runOffThread(const std::function<void()> &work, int limitMs = 30000)
{
    OffThread result;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (const Ex &ex) {
            result.failure = ex;
        }
        // Stored last, after a possible failure has been written, so the loop below ends only when
        // the outcome is complete.
        done = true;
    }));
    thread->start();
    QDeadlineTimer deadline(limitMs);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Read before the wait, so work that ends only after the limit still counts as unfinished.
    result.finished = done;
    // The thread uses result, done and work by reference and a running QThread must not be
    // destroyed, so it has to end before this function returns.
    thread->wait();
    return result;
}

// Checks the sockets one after the other, each decided before the next is snapped, so
// the scripted answers go to the sockets in order.
void checkInTurn(const QList<Socket *> &sockets)
{
    for (Socket *s : sockets) {
        f_do_socket_vision_check({s});
        // Looks the job up by unit and socket index, so the check must have left an entry. A
        // socket with risk under the limit gets none; callers raise the risk first.
        wait_socket_vision_check(deviceVisionJobs.at(s->device()->deviceIndex()).at(s->socketIdx()));
    }
}

// Scene numbers count from 1, while the matcher list counts from 0; see cv().
constexpr int Identity = Snrr::SNR_IDENTITY;
constexpr int SocketCell = Snrr::SNR_SOCKETCELL;

} // namespace

// Qt Test calls init and cleanup around each data row as well as each plain test, so rows of one
// table don't inherit sockets or scripts from one another.
class TstSocketVision : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void decisionTable_data();
    void decisionTable();
    void operatorWaitEndsOnHalt();
    void choiceFollowsUseFreenessAndRisk();
    void failingMatcherIsLoggedAndCountsOccupied();
    void onlyTheLatestCheckOfASocketCounts();
    void collectingEveryUnit();
    void riskCountsEveryRunAgainstResets();
    void operatorCheckRefusedWhileAnotherModeRuns();
    void correctionMovesByTheMeasuredOffset();
    void correctionLimit_data();
    void correctionLimit();
    void socketCorrectionTimesOut();
    void failedMeasurementStoresNothing_data();
    void failedMeasurementStoresNothing();
    void teachingPagesStartTheMeasuringRun();
    void endToEndWithSimulatedCamera();

private:
    // Scenes 1 to 13 map to matchers 0 to 12.
    ScoreCv &cv(int scene) { return *m_matchers.at(scene - 1); }
    // The scripted hub, which stays the same object even while the last test points the registry
    // at another one.
    XImage &hub() { return *m_world->vision; }
    // Both indexes count from zero, but names in error texts count from one: socket(1, 2) is
    // reported as D2::Socket3.
    Socket *socket(int unit, int index) { return deviceList.at(unit)->socketList().at(index); }
    std::shared_ptr<socket_job> snapshotJob(Socket *socket);
    // Scores of the next check: the empty-socket template's, then the part's.
    void nextScores(const QList<Answer> &socketCell, const QList<Answer> &identity);

    // The simulated cards' own, as the registry holds them.
    ActiveObject *m_active = nullptr;
    XRay *m_xray = nullptr;
    std::unique_ptr<HeadWorld> m_world;
    // The hub holds plain pointers to these, so they must outlive it; cleanupTestCase drops the
    // world, and the hub with it, while they still exist.
    std::vector<std::unique_ptr<ScoreCv>> m_matchers;
    std::unique_ptr<TestMedium> m_tray;
    // Fires only while the main thread processes events.
    QTimer m_frames;
};

void TstSocketVision::initTestCase()
{
    m_world = std::make_unique<HeadWorld>(0.1);
    m_active = m_world->sim.activeObject.get();
    m_xray = m_world->sim.xray.get();
    // The hub with scripted matchers and no camera: this thread feeds its frames.
    QList<Cv *> list;
    for (int i = 0; i < 13; ++i) {
        m_matchers.push_back(std::make_unique<ScoreCv>());
        list << m_matchers.back().get();
    }
    m_world->vision = std::make_unique<XImage>(nullptr, nullptr, list);
    // Code under test finds the hub through the registry, so the new one has to be entered here.
    objectRegistry.imageVision = m_world->vision.get();
    // The content doesn't matter to scripted matchers, but a scene without a template can't be
    // measured, as failedMeasurementStoresNothing shows.
    QImage templ(60, 60, QImage::Format_Grayscale8);
    templ.fill(90);
    for (int scene : {Identity, SocketCell})
        hub().snr(scene)->setTempl(templ);
    QImage frame(1024, 1024, QImage::Format_Grayscale8);
    frame.fill(120);
    connect(&m_frames, &QTimer::timeout, this, [this, frame] { hub().onNewFrame(frame); });
    m_frames.start(20);

    // Four working sockets per unit: indexes 0 to 3 take part, and index 4 is left out even with a
    // high risk.
    Device::setProjectSizeReader([] { return 4; });
    // The list holds plain pointers; cleanupTestCase deletes the units.
    for (int i = 0; i < 8; ++i)
        deviceList.append(new Device(i));
    m_tray = std::make_unique<TestMedium>(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 1);
}

void TstSocketVision::cleanupTestCase()
{
    // The timer's slot dereferences the world's hub, so it must stop before the world is
    // destroyed.
    m_frames.stop();
    // Work on the pool may still use sockets or the hub, so it ends before they are deleted.
    QThreadPool::globalInstance()->waitForDone();
    m_tray.reset();
    qDeleteAll(deviceList);
    deviceList.clear();
    Device::setProjectSizeReader({});
    m_world.reset();
    objectRegistry = ObjectRegistry();
}

void TstSocketVision::init()
{
    m_world->reset();
    m_active->setActiveId(ActiveObject::ACT_IDLE);
    m_active->setIsHalting(false);
    m_active->setIsStopping(false);
    // Sets the risk at which a socket is due for a check: 9 is checked, 8 is not.
    m_world->option->setSkipReadyCheck(9);
    for (Device *unit : std::as_const(deviceList)) {
        unit->setEmptyError(Ex());
        for (Socket *s : unit->socketList()) {
            // Marks the socket as free; one with payload 7 is not chosen for a check.
            s->setPayload(-2);
            s->setIsUsed(true);
            // Exactly at the limit, so a check accepts the socket until a verdict resets its risk
            // to 0.
            s->setRisk(9);
            // Close to where the head rests, so the moves stay short.
            s->setOrdXY(QPointF(5 + 2 * unit->deviceIndex(), 5 + s->socketIdx()));
        }
    }
    // Also sets the call counts to zero, which tests asserting on calls() rely on.
    for (auto &matcher : m_matchers)
        matcher->script({Answer()});
    hub().setSnrName(Snrr::SNR_SOCKETCELL);
    // Restored for each test because correctionLimit changes it to 100.
    hub().snr(SocketCell)->setPpmm(40);
    deviceVisionJobs.clear();
}

void TstSocketVision::cleanup()
{
    // Pool work ends before the job table is emptied, so nothing runs on into the next test.
    QThreadPool::globalInstance()->waitForDone();
    deviceVisionJobs.clear();
}

// Builds by hand the job a check would decide on, with one match per scene. The hub computes for
// its currently selected scene, so the scene is switched before each call; it is left on the
// socket cell.
std::shared_ptr<socket_job> TstSocketVision::snapshotJob(Socket *socket)
{
    auto job = std::make_shared<socket_job>();
    job->socket = socket;
    hub().setSnrName(Snrr::SNR_IDENTITY);
    job->idJob = hub()._calcS_(socket->payloadId(), -1);
    hub().setSnrName(Snrr::SNR_SOCKETCELL);
    job->sktJob = hub()._calcS_(socket->payloadId(), -1);
    return job;
}

// The first answers of both lists belong to the first check, the second ones to the next. For
// example {0.04, 0.5} with {0.5, 0.04} reads as empty, then occupied.
void TstSocketVision::nextScores(const QList<Answer> &socketCell, const QList<Answer> &identity)
{
    cv(SocketCell).script(socketCell);
    cv(Identity).script(identity);
}

void TstSocketVision::decisionTable_data()
{
    QTest::addColumn<double>("socketScore");
    QTest::addColumn<double>("partScore");
    QTest::addColumn<bool>("socketOk");
    QTest::addColumn<bool>("partOk");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("operatorStatus");
    QTest::addColumn<int>("runStatus");

    QTest::newRow("part fits ten times better")
        << 0.5 << 0.04 << true << true << "#Occupied ( 0.5, 0.04)" << 5 << 5;
    QTest::newRow("socket fits ten times better")
        << 0.04 << 0.5 << true << true << "#Empty (0.04,  0.5)" << 5 << 6;
    QTest::newRow("part six times better")
        << 0.3 << 0.05 << true << true << "#MightOccupied ( 0.3, 0.05)" << 5 << 7;
    QTest::newRow("socket six times better")
        << 0.05 << 0.3 << true << true << "#MightEmpty (0.05,  0.3)" << 5 << 8;
    // Exactly ten times is not more than ten times.
    QTest::newRow("part exactly ten times")
        << 1.25 << 0.125 << true << true << "#MightOccupied (1.25, 0.125)" << 5 << 7;
    QTest::newRow("equal scores") << 0.2 << 0.2 << true << true << "#Undetermined ( 0.2,  0.2)" << 5 << 9;
    QTest::newRow("twice as good") << 0.2 << 0.1 << true << true << "#Undetermined ( 0.2,  0.1)" << 5 << 9;
    // Numbers are shown with three significant digits and padded to four characters, hence the
    // space before 123.
    QTest::newRow("long numbers rounded")
        << 123.456 << 0.00123456 << true << true << "#Occupied ( 123, 0.00123)" << 5 << 5;
    // The scores alone would mean empty, at a ratio of 12.5; the failed match overrides them.
    QTest::newRow("socket match failed") << 0.04 << 0.5 << false << true << "#Skt-Badack" << 3 << 3;
    QTest::newRow("part match failed") << 0.5 << 0.04 << true << false << "#Id-Badack" << 4 << 4;
}

void TstSocketVision::decisionTable()
{
    QFETCH(double, socketScore);
    QFETCH(double, partScore);
    QFETCH(bool, socketOk);
    QFETCH(bool, partOk);
    QFETCH(QString, text);
    QFETCH(int, operatorStatus);
    QFETCH(int, runStatus);
    Socket *s = socket(0, 0);
    // Statuses 3 and 4 are failed matches. They leave the risk at 9, so the socket stays due; a
    // verdict, even an undetermined one, resets it to 0.
    const bool decided = operatorStatus == 5;

    // The operator's decision: its text on the hub, one status for every verdict.
    nextScores({scored(socketScore, socketOk)}, {scored(partScore, partOk)});
    std::shared_ptr<socket_job> job = snapshotJob(s);
    hub()._vSocketCheck(job);
    QCOMPARE(hub().emptiness(), text);
    QCOMPARE(job->status->load(), operatorStatus);
    QCOMPARE(s->risk(), decided ? 0 : 9);

    // The run's decision: a status per verdict, and the waiter's permit back.
    s->setRisk(9);
    nextScores({scored(socketScore, socketOk)}, {scored(partScore, partOk)});
    job = snapshotJob(s);
    // Takes the job's permit so that its return can be seen: if proc_job didn't release it, the
    // count below would be 0 and a waiter would block.
    job->sema->acquire();
    XLogCapture log;
    proc_job(job);
    QCOMPARE(job->status->load(), runStatus);
    QCOMPARE(job->sema->available(), 1);
    QCOMPARE(s->risk(), decided ? 0 : 9);
    // Unlike the error texts, this log line counts unit and socket from zero.
    if (decided)
        QCOMPARE(log.count(QStringLiteral("D0::Socket0 ") + text, QtInfoMsg), 1);
}

void TstSocketVision::operatorWaitEndsOnHalt()
{
    // The job has no matches and nobody decides it, so only the halt request can end the first
    // wait.
    auto job = std::make_shared<socket_job>();
    job->socket = socket(0, 0);
    m_active->setIsHalting(true);
    try {
        hub().vCheckSocketWait(job);
        QFAIL("an undecided job under a halt request must not end the wait normally");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_USER_HALT);
        QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (Halting)"));
    }
    // A failed decision (status 10) ends the wait like a verdict.
    m_active->setIsHalting(false);
    job->status->store(10);
    // Returning without an exception is the whole check here.
    hub().vCheckSocketWait(job);
}

// Sockets 1 to 4 each break one condition: risk under the limit, a payload, not in use, index
// beyond the project size. Only socket 0 is left.
void TstSocketVision::choiceFollowsUseFreenessAndRisk()
{
    Device *unit = deviceList.at(0);
    socket(0, 1)->setRisk(8);
    socket(0, 2)->setPayload(7);
    socket(0, 3)->setIsUsed(false);
    socket(0, 4)->setRisk(20); // beyond the project's four working sockets
    QCOMPARE(f_get_sockets_to_do_empty_check_on(unit), QList<Socket *>{socket(0, 0)});

    // A socket below the limit is not checked even when asked for directly.
    const OffThread run = runOffThread([this] { f_do_socket_vision_check({socket(0, 1)}); });
    QVERIFY(run.finished);
    QVERIFY(!run.failure);
    // No job means that a later wait has nothing to collect, so the skipped socket can't be
    // reported as occupied.
    QVERIFY(deviceVisionJobs.empty());
    QCOMPARE(cv(Identity).calls(), 0);
}

void TstSocketVision::failingMatcherIsLoggedAndCountsOccupied()
{
    // Watches that the failure is logged only, without being raised as an error.
    QSignalSpy reported(m_xray, &XRay::errorFound);
    XLogCapture log;
    Answer fails;
    fails.throws = true;
    cv(Identity).script({fails});
    const OffThread run = runOffThread([this] { f_do_socket_vision_check({socket(1, 2)}); });
    QVERIFY(run.finished);
    QVERIFY(!run.failure);
    // The head went to look at the socket.
    QVERIFY(QLineF(m_world->head->xyPos(), socket(1, 2)->ordXY()).length() < 0.05);

    wait_device_vision_job(deviceList.at(1));
    const Ex found = deviceList.at(1)->emptyError();
    QCOMPARE(found.error(), Exx::EX_DEVICE_ICINSOCKET);
    QCOMPARE(found.code(), QStringLiteral("ICINSOCKET"));
    QCOMPARE(found.brief(), QStringLiteral("IC in socket(s): D2::Socket3, found by CV."));
    // The job never got a verdict, and a missing verdict counts as occupied rather than empty.
    QCOMPARE(found.attachedObject(), QJsonObject({{"D2::Socket3", "status: -2"}}));
    QVERIFY(deviceVisionJobs.empty());
    // Without a verdict the risk is not reset, so the socket remains due for a check.
    QCOMPARE(socket(1, 2)->risk(), 9);
    // Gives signals queued from other threads time to arrive; a count of 0 taken at once would
    // prove little.
    QTest::qWait(50);
    QCOMPARE(reported.count(), 0);
    QVERIFY(log.count(QString(), QtCriticalMsg, false) >= 1);
}

void TstSocketVision::onlyTheLatestCheckOfASocketCounts()
{
    // Empty first, occupied second: the unit is marked.
    nextScores({scored(0.04), scored(0.5)}, {scored(0.5), scored(0.04)});
    OffThread run = runOffThread([this] {
        checkInTurn({socket(0, 1)});
        // The first verdict reset the risk to 0, which would make the second check skip the
        // socket.
        socket(0, 1)->setRisk(9);
        checkInTurn({socket(0, 1)});
    });
    QVERIFY(run.finished);
    QVERIFY(!run.failure);
    // The second check replaced the first job: there is still one unit with one socket.
    QCOMPARE(deviceVisionJobs.size(), size_t(1));
    QCOMPARE(deviceVisionJobs.at(0).size(), size_t(1));
    // Writes the unit's error from its jobs and then removes the unit's entry.
    wait_device_vision_job(deviceList.at(0));
    QCOMPARE(deviceList.at(0)->emptyError().attachedObject(), QJsonObject({{"D1::Socket2", "status: 5"}}));

    // Occupied first, empty second: nothing to report.
    deviceList.at(0)->setEmptyError(Ex());
    socket(0, 1)->setRisk(9);
    nextScores({scored(0.5), scored(0.04)}, {scored(0.04), scored(0.5)});
    run = runOffThread([this] {
        checkInTurn({socket(0, 1)});
        socket(0, 1)->setRisk(9);
        checkInTurn({socket(0, 1)});
    });
    QVERIFY(run.finished);
    wait_device_vision_job(deviceList.at(0));
    QCOMPARE(deviceList.at(0)->emptyError().error(), Exx::EX_NONERROR);
    QVERIFY(deviceVisionJobs.empty());

    // A unit without an entry: nothing happens, an earlier error stays.
    const Ex earlier = exMake(Exx::EX_DEVICE_BADRES, QStringLiteral("kept"), {}, __FILE__, __LINE__);
    deviceList.at(5)->setEmptyError(earlier);
    wait_device_vision_job(deviceList.at(5));
    wait_device_vision_jobs();
    QCOMPARE(deviceList.at(5)->emptyError().brief(), QStringLiteral("kept"));
}

void TstSocketVision::collectingEveryUnit()
{
    // Unit 1: two sockets, one occupied, one might be empty; unit 3: one empty socket.
    nextScores({scored(0.5), scored(0.06), scored(0.04)}, {scored(0.04), scored(0.3), scored(0.5)});
    // Answers go out in this order: 0.5 against 0.04 is occupied, 0.06 against 0.3 is a ratio of 5
    // and might be empty, 0.04 against 0.5 is empty.
    const OffThread run = runOffThread([this] { checkInTurn({socket(1, 0), socket(1, 3), socket(3, 2)}); });
    QVERIFY(run.finished);
    QVERIFY(!run.failure);
    wait_device_vision_jobs();
    QVERIFY(deviceVisionJobs.empty());
    const Ex found = deviceList.at(1)->emptyError();
    QCOMPARE(found.brief(), QStringLiteral("IC in socket(s): D2::Socket1,D2::Socket4."));
    // Status 8, might be empty, is reported along with the occupied socket; only the clear verdict
    // in unit 3 passes.
    QCOMPARE(found.attachedObject(),
             QJsonObject({{"D2::Socket1", "status: 5"}, {"D2::Socket4", "status: 8"}}));
    QCOMPARE(deviceList.at(3)->emptyError().error(), Exx::EX_NONERROR);
}

void TstSocketVision::riskCountsEveryRunAgainstResets()
{
    // Programming runs count up on pool threads; no count may be lost between them.
    Socket *s = socket(2, 0);
    s->setRisk(0);
    constexpr int threads = 4;
    constexpr int runs = 20000;
    std::vector<std::unique_ptr<QThread>> raisers;
    for (int i = 0; i < threads; ++i) {
        // Each thread raises the same socket's risk without a lock of its own, so raiseRisk itself
        // must be atomic.
        raisers.emplace_back(QThread::create([s] {
            for (int n = 0; n < runs; ++n)
                s->raiseRisk();
        }));
        raisers.back()->start();
    }
    for (auto &thread : raisers)
        QVERIFY(thread->wait(20000));
    // 4 threads with 20000 runs make 80000; one lost update would leave less.
    QCOMPARE(s->risk(), threads * runs);
}

void TstSocketVision::operatorCheckRefusedWhileAnotherModeRuns()
{
    Placed<AutoAny> any;
    objectRegistry.autoAny = &any.mode;
    QSignalSpy starts(&any.mode, &Auto::start);
    // A marker text: if the refused check touched the hub's result, it would be gone.
    hub().setEmptiness(QStringLiteral("before"));
    m_active->setActiveId(ActiveObject::ACT_AUTOPROG);
    m_active->setIsHalting(true);
    hub().vCheckSocketUi(socket(0, 0));
    QTest::qWait(50);
    QCOMPARE(starts.count(), 0);
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_AUTOPROG);
    // The running mode's halt request is not the check's to clear.
    QVERIFY(m_active->isHalting());
    QCOMPARE(hub().emptiness(), QStringLiteral("before"));
    // The mode is a local object, so the registry must not keep its address.
    objectRegistry.autoAny = nullptr;
}

void TstSocketVision::correctionMovesByTheMeasuredOffset()
{
    Cell *cell = m_tray->cell(0);
    const QPointF start(20, 30);
    m_world->head->cameraTo(start, 1);
    // Far from the expected result, so the old position can't pass for a stored one.
    cell->setOrdXY(QPointF(1, 1));
    // 40 pixels per mm: (3, -2) px is (0.075, -0.05) mm, not settled for a cell.
    cv(SocketCell).script({offset(3, -2), offset(0, 0)});
    AutoVision vision;
    // Neither 0 for success nor -1 for a failed measurement, so the value has to come from the
    // call.
    int result = -2;
    const OffThread run = runOffThread([&] { result = vision.saveOrdXYWithCv(cell); });
    QVERIFY(run.finished);
    QVERIFY(!run.failure);
    QCOMPARE(result, 0);
    // The first match causes the move, the second finds the head settled.
    QCOMPARE(cv(SocketCell).calls(), 2);
    // The x offset is subtracted and the y offset added: 20 - 0.075 is 19.925, and 30 + (-0.05) is
    // 29.95.
    const QPointF expected(20 - 0.075, 30 - 0.05);
    QVERIFY2(QLineF(cell->ordXY(), expected).length() < 0.005,
             qPrintable(QStringLiteral("stored (%1, %2)").arg(cell->ordXY().x()).arg(cell->ordXY().y())));
}

void TstSocketVision::correctionLimit_data()
{
    QTest::addColumn<double>("pixels");
    QTest::addColumn<QString>("refusal");
    // 100 pixels per mm: 400 px is exactly the 4 mm allowed.
    QTest::newRow("4 mm moves") << 400.0 << QString();
    QTest::newRow("4.01 mm refused") << 401.0 << QStringLiteral("(401, 0) -> (4.01, 0) too far away .");
    // The text cuts digits off toward zero instead of rounding: -401.9 becomes -401, and -4.019 mm
    // becomes -4.01.
    QTest::newRow("-4.01 mm refused") << -401.9 << QStringLiteral("(-401, 0) -> (-4.01, 0) too far away .");
}

void TstSocketVision::correctionLimit()
{
    QFETCH(double, pixels);
    QFETCH(QString, refusal);
    Socket *s = socket(0, 0);
    // The position init gives this socket; a refused correction must leave it alone.
    const QPointF taught(5, 5);
    m_world->head->cameraTo(QPointF(10, 10), 1);
    hub().snr(SocketCell)->setPpmm(100);
    cv(SocketCell).script({offset(pixels, 0), offset(0, 0)});
    AutoVision vision;
    const OffThread run = runOffThread([&] { vision.saveOrdXYWithCv(s); });
    QVERIFY(run.finished);
    if (refusal.isEmpty()) {
        QVERIFY(!run.failure);
        // For 400 px at 100 per mm the head moves 4 mm, from x = 10 to x = 6.
        QVERIFY(QLineF(s->ordXY(), QPointF(10 - pixels / 100, 10)).length() < 0.005);
    } else {
        QVERIFY(run.failure);
        QCOMPARE(run.failure->error(), Exx::EX_GENERIC);
        QCOMPARE(run.failure->brief(), refusal);
        QCOMPARE(s->ordXY(), taught);
        // The distance is judged before moving, so a refusal leaves the head where it was.
        QCOMPARE(m_world->head->xyPos(), QPointF(10, 10));
    }
}

void TstSocketVision::socketCorrectionTimesOut()
{
    Socket *s = socket(0, 0);
    m_world->head->cameraTo(QPointF(10, 10), 1);
    // Always 0.05 mm off: above the socket's 0.04 mm, so it never settles.
    cv(SocketCell).script({offset(2, 0)});
    AutoVision vision;
    QElapsedTimer timer;
    timer.start();
    const OffThread run = runOffThread([&] { vision.saveOrdXYWithCv(s); });
    QVERIFY(run.finished);
    // The correction keeps trying for at least five seconds; runOffThread's 30 seconds leave room
    // for that.
    QVERIFY(timer.elapsed() >= 5000);
    QVERIFY(run.failure);
    // The timeout uses the same error code as a halt by the user; only the text tells them apart.
    QCOMPARE(run.failure->error(), Exx::EX_USER_HALT);
    QCOMPARE(run.failure->brief(), QStringLiteral("User Halting, aborted at (Calc timeout)"));
    QCOMPARE(s->ordXY(), QPointF(5, 5));
}

void TstSocketVision::failedMeasurementStoresNothing_data()
{
    QTest::addColumn<bool>("withTemplate");
    QTest::newRow("match failed") << true;
    QTest::newRow("no template") << false;
}

void TstSocketVision::failedMeasurementStoresNothing()
{
    QFETCH(bool, withTemplate);
    // Kept because init doesn't restore templates.
    const QImage templ = hub().snr(SocketCell)->templ();
    if (!withTemplate)
        hub().snr(SocketCell)->setTempl(QImage());
    Answer failed;
    failed.ok = false;
    cv(SocketCell).script({failed});
    QSignalSpy reported(m_xray, &XRay::errorFound);
    Socket *s = socket(0, 0);
    Cell *cell = m_tray->cell(0);
    cell->setOrdXY(QPointF(1, 2));
    m_world->head->cameraTo(QPointF(10, 10), 1);
    AutoVision vision;
    // Starts at the success value, so the -1 expected below must come from the call.
    int socketResult = 0;
    int cellResult = 0;
    const OffThread run = runOffThread([&] {
        socketResult = vision.saveOrdXYWithCv(s);
        cellResult = vision.saveOrdXYWithCv(cell);
    });
    // Put back before the first assertion, since a failing one returns from the function and would
    // leave later tests without a template.
    hub().snr(SocketCell)->setTempl(templ);
    QVERIFY(run.finished);
    QVERIFY(!run.failure);
    QCOMPARE(socketResult, -1);
    QCOMPARE(cellResult, -1);
    QCOMPARE(s->ordXY(), QPointF(5, 5));
    QCOMPARE(cell->ordXY(), QPointF(1, 2));
    // One error per failed measurement; they may arrive through the event loop, so the test waits
    // for them.
    QTRY_COMPARE(reported.count(), 2);
    QCOMPARE(reported.at(0).at(0).value<Ex>().error(), Exx::EX_VISION);
}

void TstSocketVision::teachingPagesStartTheMeasuringRun()
{
    Placed<AutoVision> vision;
    objectRegistry.autoVision = &vision.mode;
    QSignalSpy starts(&vision.mode, &Auto::start);
    Socket *s = socket(0, 0);
    Cell *cell = m_tray->cell(0);
    cell->setOrdXY(QPointF(1, 2));
    m_world->head->cameraTo(QPointF(12, 7), 1);
    cv(SocketCell).script({offset(0, 0)});

    // With another mode active both requests must be dropped: no start, and the active mode stays.
    m_active->setActiveId(ActiveObject::ACT_AUTOPROG);
    s->saveOrdXYWithCvUi();
    cell->saveOrdXYWithCvUi();
    QCOMPARE(starts.count(), 0);
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_AUTOPROG);

    m_active->setActiveId(ActiveObject::ACT_IDLE);
    s->saveOrdXYWithCvUi();
    // The cell's request would be refused while the socket's run is active, so the first run has
    // to finish.
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 20000);
    cell->saveOrdXYWithCvUi();
    QTRY_COMPARE_WITH_TIMEOUT(starts.count(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 20000);
    // With a zero offset the stored position is simply where the head stands.
    QVERIFY(QLineF(s->ordXY(), QPointF(12, 7)).length() < 0.005);
    QVERIFY(QLineF(cell->ordXY(), QPointF(12, 7)).length() < 0.005);
    objectRegistry.autoVision = nullptr;
}

void TstSocketVision::endToEndWithSimulatedCamera()
{
    // A work-area picture at 10 pixels per mm with a part at head (700, 50) and an empty
    // socket at head (600, 50), over a background unlike both.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    cv::Mat picture = synthetic::texture(3400, 2200, 11);
    // Head x runs against picture x: the part at pixel 1550 belongs to head x 700, the socket at
    // pixel 2550 to 600, so 1000 px match 100 mm.
    synthetic::texture(300, 300, 12).copyTo(picture(cv::Rect(1550 - 150, 1500 - 150, 300, 300)));
    synthetic::texture(300, 300, 13, 4.0).copyTo(picture(cv::Rect(2550 - 150, 1500 - 150, 300, 300)));
    const QString id = QStringLiteral("upperForTest");
    QVERIFY(synthetic::toQImage(picture).save(dir.filePath(id + ".jpeg"), "JPEG", 100));
    // Templates are cut from the decoded file, so they show the same JPEG losses as the picture
    // the camera loads.
    const QImage decoded(dir.filePath(id + ".jpeg"));
    const QString here = QDir::currentPath();
    // The camera looks for its picture by name in the current directory, which is switched only
    // while it is constructed.
    QDir::setCurrent(dir.path());
    auto camera = std::make_unique<CameraFake>(id, m_world->sim.adlink->ioUpperCamLighting());
    QDir::setCurrent(here);
    QVERIFY(camera->hasPicture());
    QThread cameraThread;
    camera->moveToThread(&cameraThread);
    cameraThread.start();

    CvTemplate partMatcher(QStringLiteral("identity"));
    CvTemplate socketMatcher(QStringLiteral("socketcell"));
    // Scenes other than these two have no matcher in this hub.
    QList<Cv *> matchers(13, nullptr);
    matchers[Identity - 1] = &partMatcher;
    matchers[SocketCell - 1] = &socketMatcher;
    XImage seeing(camera.get(), nullptr, matchers);
    // The 200 px cut is centred in the 300 px patch, leaving 50 px, or 5 mm, of the same texture
    // on each side.
    seeing.snr(Identity)->setTempl(decoded.copy(1550 - 100, 1500 - 100, 200, 200));
    seeing.snr(SocketCell)->setTempl(decoded.copy(2550 - 100, 1500 - 100, 200, 200));
    for (int scene : {Identity, SocketCell})
        seeing.snr(scene)->setPpmm(10);
    objectRegistry.imageVision = &seeing;
    QThread *const cameraRuns = &cameraThread;
    // Runs on each way out, including a failed assertion. Pool work ends first, as it may still
    // need frames; then the camera thread stops, before its QThread, the hub and the camera are
    // destroyed.
    const auto stopCamera = qScopeGuard([&seeing, cameraRuns, this] {
        objectRegistry.autoAny = nullptr;
        seeing.setSnrName(Snrr::SNR_NONE);
        objectRegistry.imageVision = m_world->vision.get();
        QThreadPool::globalInstance()->waitForDone();
        cameraRuns->quit();
        cameraRuns->wait();
    });

    Socket *occupied = socket(4, 0);
    Socket *empty = socket(4, 1);
    occupied->setOrdXY(QPointF(700, 50));
    empty->setOrdXY(QPointF(600, 50));

    // The camera runs over the empty socket first, so a frame from before the move would
    // show an empty socket where the part is.
    m_world->head->cameraTo(empty->ordXY(), 1);
    seeing.setSnrName(Snrr::SNR_IDENTITY);
    const quint64 before = seeing.frameCount();
    // Waits for at least two further frames, which shows that the camera is really running over
    // the empty socket.
    QTRY_VERIFY_WITH_TIMEOUT(seeing.frameCount() > before + 1, 5000);

    // The operator's check, through the any-job mode.
    Placed<AutoAny> any;
    objectRegistry.autoAny = &any.mode;
    for (auto [target, verdict] : {std::pair{occupied, "#Occupied ("}, std::pair{empty, "#Empty ("}}) {
        // Cleared so that an earlier verdict can't satisfy the wait below.
        seeing.setEmptiness(QString());
        seeing.vCheckSocketUi(target);
        QTRY_VERIFY_WITH_TIMEOUT(seeing.emptiness().startsWith(QLatin1String(verdict)), 20000);
        // The next check would be refused while the mode is still active.
        QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 20000);
    }

    // The run's check of both, starting over the empty one again.
    m_world->head->cameraTo(empty->ordXY(), 1);
    // The operator's verdicts reset both risks to 0, so without this the run would skip both
    // sockets.
    occupied->setRisk(9);
    empty->setRisk(9);
    // Both sockets go into one call, so each must be judged on frames taken after the head has
    // arrived there.
    const OffThread run = runOffThread([&] { f_do_socket_vision_check({occupied, empty}); });
    QVERIFY(run.finished);
    QVERIFY(!run.failure);
    wait_device_vision_job(deviceList.at(4));
    QCOMPARE(deviceList.at(4)->emptyError().attachedObject(), QJsonObject({{"D5::Socket1", "status: 5"}}));
    QCOMPARE(empty->risk(), 0);
}

// The Q_OBJECT class is defined in a source file, so its generated moc code has to be included at
// the end here.
QTEST_MAIN(TstSocketVision)
#include "tst_socketvision.moc"
