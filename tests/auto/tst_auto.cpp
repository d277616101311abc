/*
 * Runs modes built on Auto against a live ActiveObject and XRay and checks what a start promises.
 * A start returns 0 and takes the active id, or returns -1 and changes nothing; the body then runs
 * on a thread of its own, and whatever it throws arrives at XRay as an Ex. ProbeMode supplies
 * bodies that can be held or made to fail, while the later tests drive the real AutoAny and
 * AutoVision. All of them share the global objectRegistry, which is filled before each test and
 * emptied after it. The tests wait for the active id to settle, and mostly for the thread registry
 * to empty as well, before they judge a finished run.
 */
#include "auto/Auto.h"
#include "auto/AutoAny.h"
#include "auto/AutoVision.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

#include "PlacedMode.h"
#include "XLogCapture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

// A mode whose body does what the test asks: wait at a gate, look at the registry
// from inside, or throw one of the three kinds of failure.
class ProbeMode : public Auto {
public:
    using Auto::Auto;
    enum Throw { Nothing, AnEx, AStd, AnInt };

    // Released once per run, after bodyTid and seenInside are written, so a test that has acquired
    // it may read both.
    QSemaphore entered;
    // Holds the body while gated is set; the test owes it one release per run, or the mode never
    // ends.
    QSemaphore gate;
    bool gated = false;
    Throw what = Nothing;
    // A copy of the Ex as thrown, so the test can compare its time and line with what XRay
    // received.
    Ex thrown;
    std::atomic<qint32> bodyTid{0};
    ActiveObject::Registry seenInside;

protected:
    void _start() override
    {
        bodyTid = ActiveObject::currentThreadId();
        seenInside = objectRegistry.activeObject->registrySnapshot();
        entered.release();
        if (gated)
            gate.acquire();
        switch (what) {
        case Nothing:
            return;
        case AnEx:
            thrown =
                exMake(Exx::EX_AUTO_LOGIC, QStringLiteral("body failed"), {{"step", 3}}, __FILE__, __LINE__);
            throw thrown;
        case AStd:
            throw std::runtime_error("disk on fire");
        case AnInt:
            throw 42;
        }
    }
};

// True while a mode holds the machine. The resting states the tests meet, ACT_IDLE and ACT_ERROR
// (0 and 4), lie below the mode ids.
bool isModeId(int id)
{
    return id >= ActiveObject::ACT_AUTOVISION;
}

} // namespace

class TstAuto : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oneWinnerPerRoundAcrossTwoModes();
    void failuresReachXRay_data();
    void failuresReachXRay();
    void bodyRunsRegisteredOnItsThreadInsideTrace();
    void refusedJobStartKeepsStoredJob();
    void measuringRunClearsRequestsAndFailsLoudly();

private:
    ActiveObject *m_active = nullptr;
    XRay *m_xray = nullptr;
};

// Qt Test calls this before every test function and every data row, so no id, flag or reported
// error carries over from one row to the next.
void TstAuto::init()
{
    m_active = new ActiveObject;
    m_xray = new XRay;
    objectRegistry.activeObject = m_active;
    objectRegistry.xray = m_xray;
    m_active->setActiveId(ActiveObject::ACT_IDLE);
}

void TstAuto::cleanup()
{
    // Emptied before the deletes, so the global never points at a destroyed object.
    objectRegistry = ObjectRegistry();
    delete m_xray;
    delete m_active;
}

void TstAuto::oneWinnerPerRoundAcrossTwoModes()
{
    Placed<ProbeMode> prog(ActiveObject::ACT_AUTOPROG);
    Placed<ProbeMode> reload(ActiveObject::ACT_AUTORELOAD);
    for (ProbeMode *mode : {&prog.mode, &reload.mode})
        mode->gated = true; // no winner may end before every caller has tried

    // 25 callers for each mode, so the contest is both within a mode and between the two.
    constexpr int callers = 50;
    for (int round = 0; round < 20; ++round) {
        // odd counts every result other than 0 and -1, so an unexpected return value fails the
        // round instead of passing as a refusal.
        std::atomic<int> progWins{0}, reloadWins{0}, refusals{0}, odd{0};
        QSemaphore go;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < callers; ++i) {
            ProbeMode *mode = i % 2 ? &reload.mode : &prog.mode;
            std::atomic<int> *wins = i % 2 ? &reloadWins : &progWins;
            // mode and wins are locals of this loop pass and must be copied; the counters and go
            // outlive it and are taken by reference.
            threads.emplace_back(QThread::create([&, mode, wins] {
                go.acquire();
                const qint32 result = mode->tryStart();
                (result == 0 ? *wins : result == -1 ? refusals : odd)++;
            }));
            threads.back()->start();
        }
        // One permit per thread, given only after all are started, so that they try at nearly the
        // same moment.
        go.release(callers);
        for (auto &thread : threads)
            QVERIFY(thread->wait(20000));
        QCOMPARE(progWins + reloadWins, 1);
        QCOMPARE(refusals.load(), callers - 1);
        QCOMPARE(odd.load(), 0);

        ProbeMode &winner = progWins ? prog.mode : reload.mode;
        // Proves the winner's body really ran, and takes back the permit so that the next round
        // starts from zero.
        QVERIFY(winner.entered.tryAcquire(1, 20000));
        QCOMPARE(int(m_active->activeId()), int(winner.id()));
        winner.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!isModeId(m_active->activeId()), 20000);
        // Production leaves ACT_ERROR behind and reload ACT_IDLE, so later rounds also show that a
        // start is accepted from either.
        QCOMPARE(m_active->activeId(), progWins ? ActiveObject::ACT_ERROR : ActiveObject::ACT_IDLE);
        QTRY_VERIFY_WITH_TIMEOUT(m_active->registrySnapshot().isEmpty(), 20000);
    }
    QCOMPARE(m_xray->rowCount(), 0);
}

void TstAuto::failuresReachXRay_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("brief");
    QTest::addColumn<QString>("whatText");
    // The resting id after the run. It depends on the mode and not on how the body ended: 900
    // gives 4 both when it throws and when it ends normally.
    QTest::addColumn<int>("after");

    QTest::newRow("production, Ex") << 900 << int(ProbeMode::AnEx) << "body failed"
                                    << "" << 4;
    QTest::newRow("conversion, std") << 901 << int(ProbeMode::AStd) << "Std Error"
                                     << "disk on fire" << 4;
    QTest::newRow("production, int") << 900 << int(ProbeMode::AnInt) << "Unknown Error"
                                     << "" << 4;
    QTest::newRow("self-check, Ex") << 903 << int(ProbeMode::AnEx) << "body failed"
                                    << "" << 0;
    QTest::newRow("reload, std") << 902 << int(ProbeMode::AStd) << "Std Error"
                                 << "disk on fire" << 0;
    QTest::newRow("job runner, int") << 905 << int(ProbeMode::AnInt) << "Unknown Error"
                                     << "" << 0;
    QTest::newRow("measuring, int") << 800 << int(ProbeMode::AnInt) << "Unknown Error"
                                    << "" << 0;
    QTest::newRow("production, normal end") << 900 << int(ProbeMode::Nothing) << ""
                                            << "" << 4;
    QTest::newRow("self-test, normal end") << 904 << int(ProbeMode::Nothing) << ""
                                           << "" << 0;
}

void TstAuto::failuresReachXRay()
{
    QFETCH(int, id);
    QFETCH(int, what);
    QFETCH(QString, brief);
    QFETCH(QString, whatText);
    QFETCH(int, after);
    // Braces are needed: with parentheses this would declare a function taking a parameter named
    // id.
    Placed<ProbeMode> placed{ActiveObject::ACTIVE(id)};
    placed.mode.what = ProbeMode::Throw(what);
    QSignalSpy found(m_xray, &XRay::errorFound);

    QCOMPARE(placed.mode.tryStart(), 0);
    // tryStart has already taken the id when it returns, so a wait for 0 cannot succeed on the
    // idle state from before the run.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_active->activeId()), after, 20000);
    QTRY_VERIFY(m_active->registrySnapshot().isEmpty());

    if (brief.isEmpty()) {
        QCOMPARE(found.count(), 0);
        return;
    }
    // Checked without a further wait: the report must have been made by the time the registry is
    // empty.
    QCOMPARE(found.count(), 1);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.brief(), brief);
    if (what == ProbeMode::AnEx) {
        // Equal time and line show that the thrown Ex itself came through, not a new one made
        // where it was caught.
        const Ex &sent = placed.mode.thrown;
        QCOMPARE(ex.error(), Exx::EX_AUTO_LOGIC);
        QCOMPARE(ex.time(), sent.time());
        QCOMPARE(ex.line(), sent.line());
        QCOMPARE(ex.attachedObject(), (QJsonObject{{"step", 3}}));
    } else {
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.code(), QStringLiteral("GENERIC"));
        // A std::exception passes on its text under "what"; a thrown int such as 42 leaves nothing
        // attached.
        const QJsonObject attached = whatText.isEmpty() ? QJsonObject() : QJsonObject{{"what", whatText}};
        QCOMPARE(ex.attachedObject(), attached);
    }
}

void TstAuto::bodyRunsRegisteredOnItsThreadInsideTrace()
{
    XLogCapture log;
    Placed<ProbeMode> placed(ActiveObject::ACT_AUTOCONV);
    placed.mode.gated = true;
    QCOMPARE(placed.mode.tryStart(), 0);
    // Accepted means taken: the id is the mode's before its thread has begun.
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_AUTOCONV);
    QVERIFY(placed.mode.entered.tryAcquire(1, 20000));

    const qint32 tid = placed.mode.bodyTid;
    QVERIFY(tid != ActiveObject::currentThreadId());
    // The registry maps a mode id to its threads by thread id. Seen from inside the body, and
    // below from the test while the gate is shut, it holds exactly this one.
    QCOMPARE(placed.mode.seenInside.keys(), QList<qint32>{901});
    QCOMPARE(placed.mode.seenInside.value(901).keys(), QList<qint32>{tid});
    QCOMPARE(m_active->registrySnapshot().value(901).keys(), QList<qint32>{tid});

    placed.mode.gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_ERROR, 20000);
    QTRY_VERIFY(m_active->registrySnapshot().isEmpty());

    // The trace opens before the registration and closes after the removal, so its last
    // line may come a moment after the registry has emptied.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.count(QStringLiteral("Exited from: \"onStart 901\""), QtInfoMsg, true) > 0, 20000);
    QStringList order;
    for (const XLogCapture::Record &r : log.records())
        if (r.text.contains(QLatin1String("onStart 901")) ||
            r.text.startsWith(QLatin1String("ActiveObject::on")))
            order << r.text;
    QCOMPARE(order, (QStringList{"Entered into: \"onStart 901\"", "ActiveObject::onStarted 901",
                                 "ActiveObject::onFinished 901", "Exited from: \"onStart 901\""}));
}

void TstAuto::refusedJobStartKeepsStoredJob()
{
    Placed<AutoAny> any;
    QSignalSpy starts(&any.mode, &Auto::start);
    std::atomic<int> firstRuns{0}, secondRuns{0};

    QCOMPARE(any.mode.tryStart([&] { ++firstRuns; }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(firstRuns.load(), 1, 20000);
    // The first run must be over, or its end could overwrite the id set by hand below.
    QTRY_COMPARE(m_active->activeId(), ActiveObject::ACT_IDLE);

    for (ActiveObject::ACTIVE running : {ActiveObject::ACT_AUTOVISION, ActiveObject::ACT_AUTOPROG}) {
        // No mode is running here; the id alone has to cause the refusal.
        m_active->setActiveId(running);
        QCOMPARE(any.mode.tryStart([&] { ++secondRuns; }), -1);
        QCOMPARE(m_active->activeId(), running);
    }
    QCOMPARE(starts.count(), 1);

    // A plain start runs what is stored: still the first job.
    m_active->setActiveId(ActiveObject::ACT_ERROR);
    QCOMPARE(any.mode.tryStart(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(firstRuns.load(), 2, 20000);
    QTRY_COMPARE(m_active->activeId(), ActiveObject::ACT_IDLE);
    // Had a refused call replaced the stored job, the plain start would have raised this counter
    // and left firstRuns at 1.
    QCOMPARE(secondRuns.load(), 0);
    QCOMPARE(m_xray->rowCount(), 0);
}

void TstAuto::measuringRunClearsRequestsAndFailsLoudly()
{
    Placed<AutoVision> vision;
    QSignalSpy starts(&vision.mode, &Auto::start);
    QSignalSpy found(m_xray, &XRay::errorFound);

    // With the id taken, each start is refused even though its target is null, and emits no start
    // signal.
    m_active->setActiveId(ActiveObject::ACT_AUTOVISION);
    QCOMPARE(vision.mode.startAll(), -1);
    QCOMPARE(vision.mode.startCell(nullptr), -1);
    QCOMPARE(vision.mode.startDevice(nullptr), -1);
    QCOMPARE(vision.mode.startSocket(nullptr), -1);
    QCOMPARE(starts.count(), 0);
    QCOMPARE(m_active->activeId(), ActiveObject::ACT_AUTOVISION);

    // The run forgets earlier requests; a measuring job without a target fails loudly
    // through the sink and leaves the machine idle.
    m_active->setActiveId(ActiveObject::ACT_IDLE);
    // Both requests are left standing as if from an earlier run; they must be gone once this one
    // has reported.
    m_active->setIsHalting(true);
    m_active->setIsStopping(true);
    // A null target is still accepted with 0: the failure comes from the run, through XRay, not
    // from the return value.
    QCOMPARE(vision.mode.startSocket(nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 20000);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.error(), Exx::EX_AUTO_LOGIC);
    QCOMPARE(ex.brief(), QStringLiteral("no socket to measure"));
    QVERIFY(!m_active->isHalting());
    QVERIFY(!m_active->isStopping());
    QTRY_COMPARE(m_active->activeId(), ActiveObject::ACT_IDLE);

    // The job runner with nothing to run reports it as a standard failure.
    Placed<AutoAny> any;
    QCOMPARE(any.mode.tryStart(), 0);
    // The spy counts on from the measuring failure, so the job runner's report is the second, at
    // index 1.
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, 20000);
    QCOMPARE(found.at(1).at(0).value<Ex>().brief(), QStringLiteral("Std Error"));
    QTRY_COMPARE(m_active->activeId(), ActiveObject::ACT_IDLE);
}

QTEST_GUILESS_MAIN(TstAuto)
#include "tst_auto.moc"
