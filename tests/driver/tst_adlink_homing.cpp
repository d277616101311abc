// Homing, its public safety net and the travel-range detection on a fast simulator.
#include "CardWorld.h"
#include "SimCards.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The call's result code is not looked at. The value starts at -1 so that a read that fills
// nothing in cannot be taken for a disabled limit, which is 0.
qint32 axisParam(qint32 axis, qint32 param)
{
    qint32 value = -1;
    aps().APS_get_axis_param(axis, param, &value);
    return value;
}

// Both soft-limit enables of each axis, as one list.
QList<qint32> softLimits(const QList<qint32> &axes)
{
    // Two values per axis, minus limit first: the ten head axes give 20 values and the eight
    // nozzle axes 16, the counts used with repeated().
    QList<qint32> values;
    for (const qint32 axis : axes)
        values << axisParam(axis, PRA_SMEL_EN) << axisParam(axis, PRA_SPEL_EN);
    return values;
}

QList<qint32> repeated(qint32 value, int count)
{
    // The parentheses matter: in braces the two numbers would become a list of two elements.
    return QList<qint32>(count, value);
}

// Writes the simulator's state directly, so no move is made and no card call is recorded. Position
// and command are set together under the mutex, so a reader that takes the same mutex never sees
// them disagree.
void setPosition(qint32 axis, qint32 pos)
{
    QMutexLocker lock(&shimMutex);
    shimPosition[axis] = pos;
    shimCommand[axis] = pos;
}

// The first argument of each recorded call of one entry made on this thread.
QList<qint32> callsOf(const QList<shimTest::Call> &calls, const char *name)
{
    // The thread filter keeps out card calls made elsewhere while the recording runs. The order of
    // the calls is kept, so tests can compare sequences and not just counts; a call without
    // arguments counts as 0.
    QList<qint32> firstArgs;
    for (const shimTest::Call &call : calls)
        if (call.thread == QThread::currentThreadId() && qstrcmp(call.name, name) == 0)
            firstArgs << call.args.value(0);
    return firstArgs;
}

// Sets UNSAFE_PROBE (null: unset) for its lifetime.
struct UnsafeProbe {
    // Null and empty differ here: a null array removes the variable, an empty one would set it to
    // an empty value.
    explicit UnsafeProbe(const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv("UNSAFE_PROBE");
        else
            qputenv("UNSAFE_PROBE", value);
    }
    // Unsets the variable and does not restore an earlier value, so two of these must not be
    // nested.
    ~UnsafeProbe() { qunsetenv("UNSAFE_PROBE"); }
};

} // namespace

// Tests homing by its effects: the recorded card calls and their order, the soft-limit enables,
// the homed flags and the error that reaches the caller. The limits read 2 after a successful
// homing and 0 after a failed one. Most tests set UNSAFE_PROBE to TRUE to skip the servo-on
// pauses; servoOnPauses covers the pauses themselves and swaps the registered configuration to do
// so.
class TstAdlinkHoming : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void xyBeforeUzIsRefused();
    void fullHoming();
    void servoOnPauses_data();
    void servoOnPauses();
    void partialHomings();
    void failedPartialHomingClearsFlags();
    void nozzleFaultForgetsUzHoming();
    void doorDuringXyHomingStopsEveryAxis_data();
    void doorDuringXyHomingStopsEveryAxis();
    void emergencyKnobDuringHomeMove();
    void emptyHomeMove();
    void fakeProbed();
    void detectionTolerance_data();
    void detectionTolerance();
    void detectionStopsAxesOnFailure();

private:
    // Another servo-on time for the tests that follow.
    void useServoOnTime(int ms);
    // Ordered Z0 to Z3, U0 to U3, X, Y, so mid(0, 4) gives the Z axes and mid(0, 8) all nozzle
    // axes.
    QList<qint32> headAxes() const { return sim->adlink->headAxes(); }

    std::unique_ptr<SimCards> sim;
    // Owns the configuration that the registry points to after useServoOnTime, so it must stay
    // alive until the registry is pointed elsewhere.
    std::unique_ptr<Config> servoConfig;
    // Numbers the ini files, so that each call writes a new one and leaves the file of an earlier
    // Config alone.
    int configs = 0;
};

void TstAdlinkHoming::initTestCase()
{
    // A value inherited from the shell that starts the test would skip the pauses that some rows
    // measure.
    qunsetenv("UNSAFE_PROBE");
    sim = std::make_unique<SimCards>(0.01, "adlink_servoon_time=150\n");
}

void TstAdlinkHoming::init()
{
    sim->reset();
}

void TstAdlinkHoming::cleanupTestCase()
{
    // A check that fails in the middle of servoOnPauses returns before the registry is put back,
    // so it is done here too, while the simulator's own configuration still exists.
    objectRegistry.config = sim->config.get();
    sim.reset();
}

void TstAdlinkHoming::useServoOnTime(int ms)
{
    const QString path = sim->dir.filePath(QStringLiteral("servo-%1.ini").arg(++configs));
    QFile ini(path);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nshimmed_card=true\nshimmed_ratio=0.01\nadlink_servoon_time=" +
              QByteArray::number(ms) + "\n");
    // Closing writes the buffered text out; the Config built next reads the file by its path.
    ini.close();
    auto config = std::make_unique<Config>(path);
    // The new configuration is registered before the assignment below destroys the old one, so the
    // registry never points to a deleted object. Moving the smart pointer does not move the object
    // itself.
    objectRegistry.config = config.get();
    servoConfig = std::move(config);
}

void TstAdlinkHoming::xyBeforeUzIsRefused()
{
    Adlink &adlink = *sim->adlink;
    XLogCapture log;
    // Gives the X limit a value other than 0, so that the zeros checked below can only come from
    // the refused call switching the limits off.
    aps().APS_set_axis_param(adlink.axisX(), PRA_SPEL_EN, 2);
    shimTest::startRecording();
    const Ex ex = catchEx([&] { adlink.probeXY(); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), QStringLiteral("U/Z axes are not probed yet."));
    QCOMPARE(softLimits({adlink.axisX(), adlink.axisY()}), repeated(0, 4));
    // The refusal comes before any home move, yet all ten head axes are still told to stop.
    QCOMPARE(callsOf(calls, "APS_stop_move"), headAxes());
    QCOMPARE(callsOf(calls, "APS_home_move"), QList<qint32>{});
    QCOMPARE(log.count(QStringLiteral("re-throw"), QtInfoMsg), 1);

    // A full homing does not count for the gantry's own homing.
    UnsafeProbe unsafe("TRUE");
    // probeAll homes the nozzle axes too and succeeds, but it does not set what probeXY asks for;
    // only probeUZ does.
    adlink.probeAll();
    QCOMPARE(catchEx([&] { adlink.probeXY(); }).brief(), QStringLiteral("U/Z axes are not probed yet."));
}

void TstAdlinkHoming::fullHoming()
{
    Adlink &adlink = *sim->adlink;
    adlink.setProbed(false);
    // Starts from values that homing must change: limits at 1 and positions off zero, for instance
    // 503 for axis 3. The later checks for 2 and 0 then cannot pass by accident.
    for (const qint32 axis : headAxes()) {
        aps().APS_set_axis_param(axis, PRA_SMEL_EN, 1);
        setPosition(axis, 500 + axis);
    }
    QSignalSpy probedSpy(&adlink, &Adlink::probedChanged);
    QList<qint32> done;
    connect(&adlink, &Adlink::probeDone, this, [&](qint32 ax) { done << ax; });

    shimTest::startRecording();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(adlink.probeAll(), 0);
    const qint64 elapsed = clock.elapsed();
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    // The handler writes to a local list by reference, and the driver outlives this function, so
    // the connection must not remain.
    disconnect(&adlink, &Adlink::probeDone, this, nullptr);

    QVERIFY(adlink.probed());
    QCOMPARE(probedSpy.count(), 1);
    QCOMPARE(softLimits(headAxes()), repeated(2, 20));
    QCOMPARE(adlink.axesPos(headAxes()), repeated(0, 10));
    QCOMPARE(adlink.axesIsDone(headAxes()), QList<bool>(10, true));
    // The card homes Z, then X and Y; the nozzles' rotation is only exercised.
    std::sort(done.begin(), done.end());
    QCOMPARE(done, (QList<qint32>{0, 1, 2, 3, 8, 9}));
    QCOMPARE(callsOf(calls, "APS_home_move"),
             (QList<qint32>{adlink.axisZ0(), adlink.axisZ1(), adlink.axisZ2(), adlink.axisZ3(),
                            adlink.axisX(), adlink.axisY()}));
    QCOMPARE(callsOf(calls, "APS_set_servo_on"), QList<qint32>{});
    const QList<qint32> u = {adlink.axisU0(), adlink.axisU1(), adlink.axisU2(), adlink.axisU3()};
    // The rotation axes are sent off as a group of four, then as a group again, and they end at
    // zero like the other axes.
    QCOMPARE(callsOf(calls, "APS_absolute_move"), u + u);
    QCOMPARE(callsOf(calls, "APS_stop_move"), QList<qint32>{});
    // Without power-on there is no pause; the simulated home moves take at most 4 ms each.
    QVERIFY2(elapsed < 10000, QByteArray::number(elapsed));

    // Homing again while homed only warns.
    XLogCapture log;
    adlink.probeAll();
    QCOMPARE(log.count(QStringLiteral("powerOn(0) ==  probed(1) probing."), QtWarningMsg), 0);
    // Only the variant that powers the axes on is expected to log here, with powerOn(1); probeAll
    // must not log the same text with powerOn(0).
    adlink.safeProbeAll();
    QCOMPARE(log.count(QStringLiteral("powerOn(1) ==  probed(1) probing."), QtWarningMsg), 1);
    QVERIFY(adlink.probed());
}

void TstAdlinkHoming::servoOnPauses_data()
{
    // Routine 0 is safeProbeAll, 1 is probeUZ and 2 is probeXY. A pausedMs of -1 means that no
    // pause is expected; otherwise it is the least time the routine may take.
    QTest::addColumn<int>("routine");
    QTest::addColumn<QByteArray>("unsafe");
    QTest::addColumn<int>("pausedMs");
    QTest::addColumn<int>("servoOnCalls");

    // With a servo-on time of 150 ms.
    QTest::newRow("safe, unset") << 0 << QByteArray() << 150 + 150 + 15 << 10;
    // Only the exact text TRUE skips the pauses. Lower case or a blank on either side behaves as
    // if the variable were unset, with the same 315 ms as the sum above.
    QTest::newRow("safe, lower case") << 0 << QByteArray("true") << 315 << 10;
    QTest::newRow("safe, blank before") << 0 << QByteArray(" TRUE") << 315 << 10;
    QTest::newRow("safe, blank after") << 0 << QByteArray("TRUE ") << 315 << 10;
    QTest::newRow("uz, unset") << 1 << QByteArray() << 150 + 150 << 8;
    QTest::newRow("xy, unset") << 2 << QByteArray() << 150 << 2;
    // Skipping the pauses does not skip the servo-on calls: there is still one for each axis
    // homed, 10, 8 or 2.
    QTest::newRow("safe, TRUE") << 0 << QByteArray("TRUE") << -1 << 10;
    QTest::newRow("uz, TRUE") << 1 << QByteArray("TRUE") << -1 << 8;
    QTest::newRow("xy, TRUE") << 2 << QByteArray("TRUE") << -1 << 2;
}

void TstAdlinkHoming::servoOnPauses()
{
    QFETCH(int, routine);
    QFETCH(QByteArray, unsafe);
    QFETCH(int, pausedMs);
    QFETCH(int, servoOnCalls);
    Adlink &adlink = *sim->adlink;
    // Skipped pauses are shown with a servo-on time far beyond the test's limits.
    useServoOnTime(pausedMs < 0 ? 600000 : 150);
    UnsafeProbe env(unsafe);
    // probeXY refuses to run before probeUZ. This preparation comes before the clock and the
    // recording start, so neither its pauses nor its eight servo-on calls are counted.
    if (routine == 2)
        adlink.probeUZ();

    shimTest::startRecording();
    QElapsedTimer clock;
    clock.start();
    switch (routine) {
    case 0:
        adlink.safeProbeAll();
        break;
    case 1:
        adlink.probeUZ();
        break;
    default:
        adlink.probeXY();
    }
    const qint64 elapsed = clock.elapsed();
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    // Put back before the checks, since a failing one leaves the function at once.
    objectRegistry.config = sim->config.get();

    // Only a lower bound is checked. In the rows that expect no pause there is nothing to compare:
    // a pause of 600 seconds that was not skipped would show as the test running into its time
    // limit.
    if (pausedMs >= 0)
        QVERIFY2(elapsed >= pausedMs, QByteArray::number(elapsed));
    QCOMPARE(callsOf(calls, "APS_set_servo_on").size(), servoOnCalls);
}

void TstAdlinkHoming::partialHomings()
{
    Adlink &adlink = *sim->adlink;
    UnsafeProbe unsafe("TRUE");
    const QList<qint32> zu = headAxes().mid(0, 8);
    const QList<qint32> xy = {adlink.axisX(), adlink.axisY()};
    for (const qint32 axis : headAxes())
        aps().APS_set_axis_param(axis, PRA_SPEL_EN, 1);
    adlink.setProbed(false);
    QSignalSpy probedSpy(&adlink, &Adlink::probedChanged);

    QCOMPARE(adlink.probeUZ(), 0);
    QVERIFY(adlink.uzProbed());
    QCOMPARE(softLimits(zu), repeated(2, 16));
    // Still the 1 written above: homing the nozzles leaves the gantry's limits alone.
    QCOMPARE(axisParam(adlink.axisX(), PRA_SPEL_EN), 1);

    QCOMPARE(adlink.probeXY(), 0);
    QCOMPARE(softLimits(xy), repeated(2, 4));
    // Neither partial homing decides whether moves are allowed.
    QVERIFY(!adlink.probed());
    QCOMPARE(probedSpy.count(), 0);
}

void TstAdlinkHoming::failedPartialHomingClearsFlags()
{
    Adlink &adlink = *sim->adlink;
    UnsafeProbe unsafe("TRUE");
    XLogCapture log;
    // A first, successful homing sets the nozzle flag, so that the failure below has something to
    // clear.
    adlink.probeUZ();
    QVERIFY(adlink.probed());
    sim->activeObject->setIsHalting(true);
    shimTest::startRecording();
    const Ex ex = catchEx([&] { adlink.probeUZ(); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    // No homing move starts once a halt is asked for.
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (moving axes %1,%2,%3,%4)")
                             .arg(adlink.axisZ0())
                             .arg(adlink.axisZ1())
                             .arg(adlink.axisZ2())
                             .arg(adlink.axisZ3()));
    QCOMPARE(callsOf(calls, "APS_home_move"), QList<qint32>{});
    // Although only Z axes were about to move, the clean-up stops all ten head axes, the gantry
    // included.
    QCOMPARE(callsOf(calls, "APS_stop_move"), headAxes());
    QCOMPARE(log.count(QStringLiteral("re-throw"), QtInfoMsg), 0);
    QVERIFY(!adlink.uzProbed());
    // Its counters were reset short of home, so the earlier homing no longer holds.
    QVERIFY(!adlink.probed());
    QCOMPARE(softLimits(headAxes().mid(0, 8)), repeated(0, 16));
    sim->activeObject->setIsHalting(false);
    sim->reset();

    // Homed anew so that probeXY gets past its check for homed nozzles and fails on the halt
    // instead.
    adlink.probeUZ();
    QVERIFY(adlink.probed());
    sim->activeObject->setIsHalting(true);
    QCOMPARE(catchEx([&] { adlink.probeXY(); }).error(), Exx::EX_USER_HALT);
    QVERIFY(!adlink.probed());
    // A failed gantry homing takes back the general flag only; the nozzles were not touched and
    // remain homed.
    QVERIFY(adlink.uzProbed());
    QCOMPARE(log.count(QStringLiteral("re-throw"), QtInfoMsg), 1);
}

void TstAdlinkHoming::nozzleFaultForgetsUzHoming()
{
    Adlink &adlink = *sim->adlink;
    UnsafeProbe unsafe("TRUE");
    adlink.probeUZ();
    QVERIFY(adlink.uzProbed());
    // A gantry axis in alarm clears the homed flag but not the nozzles' homing.
    shimTest::setMotionIoStatusBits(adlink.axisX(), MIO_ALM);
    // Called directly so that the faulty state is seen at once, without waiting for the poll
    // timer. The status bit is put back right after, and the flags must stay cleared even so.
    adlink.__update();
    shimTest::setMotionIoStatusBits(adlink.axisX(), 0, MIO_ALM);
    QVERIFY(!adlink.probed());
    QVERIFY(adlink.uzProbed());

    // The second argument sets bits and the third clears them, so this drops the servo-on bit of
    // one nozzle axis; the line after the update restores it.
    shimTest::setMotionIoStatusBits(adlink.axisZ2(), 0, MIO_SVON);
    adlink.__update();
    shimTest::setMotionIoStatusBits(adlink.axisZ2(), MIO_SVON);
    QVERIFY(!adlink.uzProbed());
    QCOMPARE(catchEx([&] { adlink.probeXY(); }).brief(), QStringLiteral("U/Z axes are not probed yet."));

    // The previous fault cleared the flag, so the nozzles are homed again to give the emergency
    // knob its own case.
    adlink.probeUZ();
    shimTest::setInput(adlink.b204Id(), 2, false);
    adlink.__update();
    shimTest::setInput(adlink.b204Id(), 2, true);
    QVERIFY(!adlink.uzProbed());
}

void TstAdlinkHoming::doorDuringXyHomingStopsEveryAxis_data()
{
    QTest::addColumn<bool>("stopFails");
    QTest::newRow("stops succeed") << false;
    QTest::newRow("stops fail") << true;
}

void TstAdlinkHoming::doorDuringXyHomingStopsEveryAxis()
{
    QFETCH(bool, stopFails);
    Adlink &adlink = *sim->adlink;
    UnsafeProbe unsafe("TRUE");
    XLogCapture log;
    // The door opens the moment the last nozzle has homed, before the gantry starts.
    int zDone = 0;
    // The direct connection runs the handler inside the emit, before homing goes on to the gantry.
    // Queued, it would open the door only once the event loop ran again, too late for this case.
    connect(
        &adlink, &Adlink::probeDone, this,
        [&](qint32 ax) {
            if (ax < 4 && ++zDone == 4) {
                shimTest::setInput(adlink.b204Id(), 3, true);
                if (stopFails)
                    shimTest::failEntry("APS_stop_move", -1015);
            }
        },
        Qt::DirectConnection);

    shimTest::startRecording();
    const Ex ex = catchEx([&] { adlink.probeAll(); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    // Connection, forced failure and door are all undone before the first check. The handler
    // refers to local variables, so it must not outlive this function.
    disconnect(&adlink, &Adlink::probeDone, this, nullptr);
    shimTest::clearFailures();
    shimTest::setInput(adlink.b204Id(), 3, false);

    // When the stops fail as well, the caller gets the stop's card error in place of the door
    // message, and the re-throw is not logged.
    if (stopFails) {
        QCOMPARE(ex.error(), Exx::EX_ADLINK);
        QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: -1015"));
        QCOMPARE(ex.attachedObject().value("code").toInt(), -1015);
        QCOMPARE(log.count(QStringLiteral("re-throw"), QtInfoMsg), 0);
    } else {
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), QStringLiteral("Door is open while axis (%1) is moving.").arg(adlink.axisX()));
        QCOMPARE(log.count(QStringLiteral("re-throw"), QtInfoMsg), 1);
    }
    // X stopped by the home move itself, then every head axis in head-axis order, even
    // past a failing stop.
    QCOMPARE(callsOf(calls, "APS_stop_move"), QList<qint32>{adlink.axisX()} + headAxes());
    QVERIFY(!adlink.probed());
    QCOMPARE(softLimits(headAxes()), repeated(0, 20));
}

void TstAdlinkHoming::emergencyKnobDuringHomeMove()
{
    Adlink &adlink = *sim->adlink;
    UnsafeProbe unsafe("TRUE");
    // The nozzles' homing does not look at the knob before it starts; its home move does.
    shimTest::setInput(adlink.b204Id(), 2, false);
    const Ex ex = catchEx([&] { adlink.probeUZ(); });
    QCOMPARE(ex.brief(), QStringLiteral("Emg On"));
    QCOMPARE(catchEx([&] { adlink.probeAll(); }).brief(), QStringLiteral("Emg On"));
    QVERIFY(!adlink.probed());
}

void TstAdlinkHoming::emptyHomeMove()
{
    XLogCapture log;
    shimTest::startRecording();
    sim->adlink->__axesProbe({});
    // Counts calls of every kind, so an empty list may not even cause a status read; the closing
    // log line is still written.
    QCOMPARE(shimTest::stopRecording().size(), 0);
    QCOMPARE(log.count(QStringLiteral("__axesProbe done"), QtInfoMsg), 1);
}

void TstAdlinkHoming::fakeProbed()
{
    Adlink &adlink = *sim->adlink;
    adlink.setProbed(false);
    sim->activeObject->setActiveId(ActiveObject::ACT_ERROR);
    QSignalSpy probedSpy(&adlink, &Adlink::probedChanged);
    shimTest::startRecording();
    // Called by name, so fakeProbed has to stay known to the meta-object system; a plain method
    // would make this return false.
    QVERIFY(QMetaObject::invokeMethod(&adlink, "fakeProbed"));
    QCOMPARE(callsOf(shimTest::stopRecording(), "APS_motion_status"), QList<qint32>{});
    QVERIFY(adlink.probed());
    QCOMPARE(sim->activeObject->activeId(), ActiveObject::ACT_IDLE);
    // Second call with the flag already set: no further signal, but the error state must still go
    // back to idle.
    sim->activeObject->setActiveId(ActiveObject::ACT_ERROR);
    adlink.fakeProbed();
    QCOMPARE(probedSpy.count(), 1);
    QCOMPARE(sim->activeObject->activeId(), ActiveObject::ACT_IDLE);
}

void TstAdlinkHoming::detectionTolerance_data()
{
    // The place is an index into headAxes(): 2 is Z2, 5 is U1, 8 is X and 9 is Y. The tolerance
    // includes its ends, so 10 either way passes and 11 is refused.
    QTest::addColumn<int>("place");
    QTest::addColumn<qint32>("offset");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Z2 at +10") << 2 << 10 << true;
    QTest::newRow("Y at -10") << 9 << -10 << true;
    QTest::newRow("U1 at +11") << 5 << 11 << false;
    QTest::newRow("X at -11") << 8 << -11 << false;
}

void TstAdlinkHoming::detectionTolerance()
{
    QFETCH(int, place);
    QFETCH(qint32, offset);
    QFETCH(bool, accepted);
    Adlink &adlink = *sim->adlink;
    const qint32 axis = headAxes().at(place);
    setPosition(axis, offset);
    shimTest::startRecording();
    if (accepted) {
        const QList<qint32> travel = adlink.safeDetectPos();
        QCOMPARE(travel.size(), 12);
        QCOMPARE(adlink.axesPos(headAxes()), repeated(0, 10));
    } else {
        const Ex ex = catchEx([&] { adlink.safeDetectPos(); });
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), QStringLiteral("Not all Axes in zero position."));
    }
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    // The offset is removed before the checks, so it does not outlast one that fails.
    setPosition(axis, 0);
    const QList<qint32> z = headAxes().mid(0, 4);
    const QList<qint32> xy = {adlink.axisX(), adlink.axisY()};
    // All four Z axes are sent twice before X and Y are sent twice, so the nozzles are dealt with
    // before the gantry travels. A refused detection starts no velocity move at all.
    QCOMPARE(callsOf(calls, "APS_velocity_move"), accepted ? z + z + xy + xy : QList<qint32>{});
    QCOMPARE(callsOf(calls, "APS_stop_move"), QList<qint32>{});

    // With the axis back at zero only the missing homing is left to object to, and it has its own
    // error code.
    adlink.setProbed(false);
    QCOMPARE(catchEx([&] { adlink.safeDetectPos(); }).error(), Exx::EX_ADLINK_NO_PROBED);
}

void TstAdlinkHoming::detectionStopsAxesOnFailure()
{
    Adlink &adlink = *sim->adlink;
    // Velocity moves use a different entry and still work, so the detection is already under way
    // when its first absolute move fails.
    QVERIFY(shimTest::failEntry("APS_absolute_move", -1101));
    shimTest::startRecording();
    const Ex ex = catchEx([&] { adlink.safeDetectPos(); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: -1101"));
    // The Z axes were sent on their velocity move and must not be left running.
    QCOMPARE(callsOf(calls, "APS_stop_move"), headAxes());
}

QTEST_MAIN(TstAdlinkHoming)
#include "tst_adlink_homing.moc"
