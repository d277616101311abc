// Waits and the door-lock output on a slowed simulator, so that a move is still running
// when the test halts it, presses the emergency knob or looks at the output.
#include "SimCards.h"

#include <QTest>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

class TstAdlinkWaits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void waitsRefuseBeforeHoming();
    void waitsReturnAtRest();
    void waitsAtRestReportAPendingHalt();
    void movesAreRefusedWhileHalting_data();
    void movesAreRefusedWhileHalting();
    void haltAtTheCommandLeavesNoMoveRunning_data();
    void haltAtTheCommandLeavesNoMoveRunning();
    void haltDuringZ2ToW();
    void haltEndsEveryPerAxisWait();
    void cardErrorLeavesConcurrentWaitUnchanged();
    void emergencyStopEndsSafeWait();
    void haltEndsSafeWaitNamingAxes();
    void lockOutput_data();
    void lockOutput();
    void lockOutputOffAfterRefusedMove();

private:
    // Runs a gantry move on a thread of its own; the result is the record it threw.
    std::optional<Ex> runAside(std::function<void()> move, bool whileRunning(SimCards &));
    void backToZero();

    std::unique_ptr<SimCards> sim;
};

void TstAdlinkWaits::initTestCase()
{
    // A step of 1 ms becomes 50 ms: a 10,000-pulse move takes half a second.
    sim = std::make_unique<SimCards>(50);
}

void TstAdlinkWaits::init()
{
    sim->reset();
}

void TstAdlinkWaits::cleanupTestCase()
{
    sim.reset();
}

void TstAdlinkWaits::backToZero()
{
    sim->reset();
    Adlink &adlink = *sim->adlink;
    for (const qint32 axis : adlink.headAxes()) {
        if (adlink.__axisPos(axis) != 0)
            aps().APS_absolute_move(axis, 0, 1000);
    }
    sim->reset();
}

void TstAdlinkWaits::waitsRefuseBeforeHoming()
{
    Adlink &adlink = *sim->adlink;
    adlink.setProbed(false);
    const QList<std::function<void()>> refused = {
        [&] { adlink.__axisWait(adlink.axisX()); },
        [&] { adlink.axisWait(adlink.axisZ1()); },
        [&] { adlink.__axesWait({}); },
        [&] {
            adlink.__axesWait({adlink.axisU0(), adlink.axisU1()});
        },
        [&] { adlink.z0ToW(10, 1000, 1000, 1000); },
        [&] { adlink.u3To(10, 1000, 1000, 1000); },
        [&] { adlink.xToW(10, 1000, 1000, 1000); },
    };
    for (const auto &call : refused) {
        const Ex ex = catchEx(call);
        QCOMPARE(ex.error(), Exx::EX_ADLINK_NO_PROBED);
        QCOMPARE(ex.brief(), QStringLiteral("Not Probed properly."));
    }
    // The safe wait, position reads and I/O still work.
    adlink.__axesSafeWait({adlink.axisX(), adlink.axisY()});
    QCOMPARE(adlink.axesPos({}), QList<qint32>{});
    QVERIFY(adlink.getDi(adlink.ioTrayAReady()));
}

// Axes at rest: every wait returns at once with nothing to report, so the property is
// that no exception comes out. A wait that looked at the pressed knob before the axes'
// done bits throws "Emg On"; one that took the homed machine for unhomed, or saw a halt
// where none was asked for, throws that.
void TstAdlinkWaits::waitsReturnAtRest()
{
    Adlink &adlink = *sim->adlink;
    QVERIFY_THROWS_NO_EXCEPTION(adlink.__axesWait({}));
    QVERIFY_THROWS_NO_EXCEPTION(adlink.__axisWait(adlink.axisU0()));
    QVERIFY_THROWS_NO_EXCEPTION(adlink.__axesWait({adlink.axisU0(), adlink.axisZ3()}));
    // At rest with the knob pressed: done is tested before the knob.
    shimTest::setInput(adlink.b204Id(), 2, false);
    QVERIFY_THROWS_NO_EXCEPTION(adlink.__axesSafeWait({adlink.axisX()}));
}

// A wait whose axes have stopped still reports a halt asked for meanwhile: its caller
// would otherwise go on to its next move. The safe wait stops its axes first.
void TstAdlinkWaits::waitsAtRestReportAPendingHalt()
{
    Adlink &adlink = *sim->adlink;
    const qint32 u0 = adlink.axisU0();
    const qint32 z3 = adlink.axisZ3();
    const qint32 x = adlink.axisX();
    sim->activeObject->setIsHalting(true);
    Ex ex = catchEx([&] { adlink.__axisWait(u0); });
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (waiting axis %1)").arg(u0));
    ex = catchEx([&] { adlink.__axesWait({u0, z3}); });
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QVERIFY2(ex.brief().startsWith(QStringLiteral("User Halting, aborted at (waiting axis ")),
             qPrintable(ex.brief()));
    shimTest::startRecording();
    ex = catchEx([&] { adlink.__axesSafeWait({x}); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (waiting axes %1)").arg(x));
    QVERIFY(std::any_of(calls.cbegin(), calls.cend(), [&](const shimTest::Call &call) {
        return qstrcmp(call.name, "APS_stop_move") == 0 && call.args == QList<qint32>{x};
    }));
    // The knob pressed as well: the emergency stop is tested before the halt.
    shimTest::setInput(adlink.b204Id(), 2, false);
    QVERIFY(adlink.axesIsDone({x}).at(0));
    shimTest::setMotionStatusBits(x, 0, MTS_MDN);
    ex = catchEx([&] { adlink.__axesSafeWait({x}); });
    shimTest::setMotionStatusBits(x, MTS_MDN);
    QCOMPARE(ex.brief(), QStringLiteral("Emg On"));
}

// Once a halt is asked for, no move reaches the card: each is refused with the halt,
// naming what it would have moved, before its first card write; the axes stay where
// they are. Until the next start clears the flag, manual moves are refused the same way.
namespace {

struct RefusedMove {
    const char *name;
    std::function<void(Adlink &)> move;
    const char *place;
};

// The axis numbers in the places are those of the 4-axis card as board 1.
const RefusedMove refusedMoves[] = {
    {"xToW", [](Adlink &a) { a.xToW(20000, 1000, 1000, 1000); }, "moving axis 8"},
    {"yToW", [](Adlink &a) { a.yToW(20000, 1000, 1000, 1000); }, "moving axis 9"},
    {"xyToW",
     [](Adlink &a) {
         a.xyToW({20000, 20000}, {1000, 1000}, {1000, 1000}, {1000, 1000});
     },
     "moving axes 8,9"},
    {"z1To", [](Adlink &a) { a.z1To(400, 1000, 1000, 1000); }, "moving axis 1"},
    {"z2ToW", [](Adlink &a) { a.z2ToW(12000, 1000, 1000, 1000); }, "moving axis 2"},
    {"u3ToW", [](Adlink &a) { a.u3ToW(500, 1000, 1000, 1000); }, "moving axis 7"},
};

} // namespace

void TstAdlinkWaits::movesAreRefusedWhileHalting_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < int(std::size(refusedMoves)); ++row)
        QTest::newRow(refusedMoves[row].name) << row;
}

void TstAdlinkWaits::movesAreRefusedWhileHalting()
{
    QFETCH(int, row);
    const RefusedMove &refused = refusedMoves[row];
    Adlink &adlink = *sim->adlink;
    QCOMPARE(adlink.axisX(), 8);
    const QList<qint32> before = adlink.axesCmd(adlink.headAxes());
    sim->activeObject->setIsHalting(true);
    shimTest::startRecording();
    const Ex ex = catchEx([&] { refused.move(adlink); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (%1)").arg(QLatin1String(refused.place)));
    for (const shimTest::Call &call : calls) {
        for (const char *command : {"APS_absolute_move", "APS_absolute_linear_move", "APS_home_move",
                                    "APS_velocity_move", "APS_set_axis_param"})
            QVERIFY2(qstrcmp(call.name, command) != 0, call.name);
    }
    QCOMPARE(adlink.axesCmd(adlink.headAxes()), before);
    QVERIFY(!adlink.axesIsDone(adlink.headAxes()).contains(false));
    QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
}

// A halt raised from another thread at the moment a move reaches the card, past the
// first look at the flag: the move is stopped before the call returns and the caller
// hears of the halt, whether or not it would have waited. The moves are long enough that
// an axis left running would still be moving when the call returns.
namespace {

// The short nozzle moves of the table above end before the call returns; these do not.
const RefusedMove longNozzleMoves[] = {
    {"z1To 12000", [](Adlink &a) { a.z1To(12000, 1000, 1000, 1000); }, "moving axis 1"},
    {"u3To 20000", [](Adlink &a) { a.u3To(20000, 1000, 1000, 1000); }, "moving axis 7"},
};

bool isMoveCommand(const char *name)
{
    return qstrcmp(name, "APS_absolute_move") == 0 || qstrcmp(name, "APS_absolute_linear_move") == 0;
}

} // namespace

void TstAdlinkWaits::haltAtTheCommandLeavesNoMoveRunning_data()
{
    QTest::addColumn<quintptr>("move");
    for (const RefusedMove &move : refusedMoves)
        if (qstrcmp(move.name, "z1To") != 0 && qstrcmp(move.name, "u3ToW") != 0)
            QTest::newRow(move.name) << quintptr(&move);
    for (const RefusedMove &move : longNozzleMoves)
        QTest::newRow(move.name) << quintptr(&move);
}

void TstAdlinkWaits::haltAtTheCommandLeavesNoMoveRunning()
{
    QFETCH(quintptr, move);
    const RefusedMove &halted = *reinterpret_cast<const RefusedMove *>(move);
    Adlink &adlink = *sim->adlink;
    std::atomic<bool> raised{false};
    shimTest::setEntryHook([&](const char *name) {
        if (isMoveCommand(name) && !raised.exchange(true))
            std::thread([&] { sim->activeObject->haltUi(); }).join();
    });
    shimTest::startRecording();
    const Ex ex = catchEx([&] { halted.move(adlink); });
    const QList<bool> done = adlink.axesIsDone(adlink.headAxes());
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    shimTest::setEntryHook({});
    QVERIFY(raised);
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (%1)").arg(QLatin1String(halted.place)));
    QVERIFY(!done.contains(false));
    // Every axis the command set going is stopped after it.
    QList<qint32> moved;
    for (const shimTest::Call &call : calls) {
        if (qstrcmp(call.name, "APS_absolute_move") == 0)
            moved << call.args.first();
        else if (qstrcmp(call.name, "APS_absolute_linear_move") == 0)
            moved << adlink.axisX() << adlink.axisY();
        else if (qstrcmp(call.name, "APS_stop_move") == 0)
            moved.removeAll(call.args.first());
    }
    QCOMPARE(moved, QList<qint32>{});
    backToZero();
}

void TstAdlinkWaits::haltDuringZ2ToW()
{
    Adlink &adlink = *sim->adlink;
    // The nozzle is moving, and the mover waits for it, when the halt comes: the wait
    // has begun once the mover asks the card for a status after its command.
    static std::atomic<bool> commanded;
    static std::atomic<bool> moverWaits;
    commanded = false;
    moverWaits = false;
    shimTest::setEntryHook([test = std::this_thread::get_id()](const char *name) {
        if (std::this_thread::get_id() == test)
            return;
        if (qstrcmp(name, "APS_absolute_move") == 0)
            commanded = true;
        else if (commanded && qstrcmp(name, "APS_motion_status") == 0)
            moverWaits = true;
    });
    std::optional<Ex> thrown = runAside([&] { adlink.z2ToW(12000, 1000, 1000, 1000); },
                                        [](SimCards &s) {
                                            if (!moverWaits || s.adlink->__axisIsDone(s.adlink->axisZ2()))
                                                return false;
                                            s.activeObject->setIsHalting(true);
                                            return true;
                                        });
    shimTest::setEntryHook({});
    QVERIFY(thrown.has_value());
    QCOMPARE(thrown->error(), Exx::EX_USER_HALT);
    QCOMPARE(thrown->brief(),
             QStringLiteral("User Halting, aborted at (waiting axis %1)").arg(adlink.axisZ2()));
    sim->activeObject->setIsHalting(false);
    // The per-axis wait leaves the axis running to its target.
    QTRY_COMPARE_WITH_TIMEOUT(adlink.__axisPos(adlink.axisZ2()), 12000, 10000);
    backToZero();
}

void TstAdlinkWaits::haltEndsEveryPerAxisWait()
{
    Adlink &adlink = *sim->adlink;
    const QList<qint32> axes{adlink.axisZ0(), adlink.axisZ1(), adlink.axisZ2(), adlink.axisZ3()};
    // The four axes report themselves moving for as long as the test says: a real move
    // could end before the wait begins on a loaded machine.
    for (const qint32 axis : axes)
        shimTest::setMotionStatusBits(axis, 0, MTS_MDN);
    sim->activeObject->setIsHalting(true);
    const Ex ex = catchEx([&] { adlink.__axesWait(axes); });
    for (const qint32 axis : axes)
        shimTest::setMotionStatusBits(axis, MTS_MDN);
    sim->activeObject->setIsHalting(false);
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QVERIFY(ex.brief().startsWith(QStringLiteral("User Halting, aborted at (waiting axis ")));
}

void TstAdlinkWaits::cardErrorLeavesConcurrentWaitUnchanged()
{
    Adlink &adlink = *sim->adlink;
    QVERIFY(shimTest::failEntry("APS_motion_status", -1));
    const Ex ex = catchEx([&] { adlink.__axesWait({adlink.axisU2(), adlink.axisU3()}); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: -1"));
    QCOMPARE(ex.attachedObject().value("code").toInt(), -1);
}

void TstAdlinkWaits::emergencyStopEndsSafeWait()
{
    Adlink &adlink = *sim->adlink;
    const qint32 x = adlink.axisX();
    QCOMPARE(aps().APS_absolute_move(x, 10000, 1000), 0);
    shimTest::setInput(adlink.b204Id(), 2, false);
    const Ex ex = catchEx([&] { adlink.__axesSafeWait({x}); });
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), QStringLiteral("Emg On"));
    // The wait stopped the axis before it threw.
    QVERIFY(adlink.__axisIsDone(x));
    backToZero();
}

void TstAdlinkWaits::haltEndsSafeWaitNamingAxes()
{
    Adlink &adlink = *sim->adlink;
    const qint32 x = adlink.axisX();
    const qint32 y = adlink.axisY();
    QCOMPARE(aps().APS_absolute_move(x, 10000, 1000), 0);
    QCOMPARE(aps().APS_absolute_move(y, 10000, 1000), 0);
    sim->activeObject->setIsHalting(true);
    const Ex ex = catchEx([&] { adlink.__axesSafeWait({x, y}); });
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (waiting axes %1,%2)").arg(x).arg(y));
    QVERIFY(!adlink.axesIsDone({x, y}).contains(false));
    sim->activeObject->setIsHalting(false);
    backToZero();
}

std::optional<Ex> TstAdlinkWaits::runAside(std::function<void()> move, bool whileRunning(SimCards &))
{
    std::optional<Ex> thrown;
    std::atomic<bool> done{false};
    std::thread mover([&] {
        try {
            move();
        } catch (const Ex &ex) {
            thrown = ex;
        }
        done = true;
    });
    bool seenWhileRunning = false;
    (void)QTest::qWaitFor(
        [&] {
            const bool running = !done;
            seenWhileRunning = running && whileRunning(*sim);
            return seenWhileRunning || done;
        },
        10000);
    mover.join();
    if (!seenWhileRunning)
        QTest::qFail("the condition was not seen while the move ran", __FILE__, __LINE__);
    return thrown;
}

void TstAdlinkWaits::lockOutput_data()
{
    QTest::addColumn<int>("activeId");
    QTest::addColumn<bool>("onAfter");
    QTest::newRow("idle") << int(ActiveObject::ACT_IDLE) << false;
    QTest::newRow("ready") << int(ActiveObject::ACT_READY) << false;
    QTest::newRow("error") << int(ActiveObject::ACT_ERROR) << false;
    QTest::newRow("production run") << int(ActiveObject::ACT_AUTOPROG) << true;
    QTest::newRow("homing") << int(ActiveObject::ACT_PROBE) << true;
}

void TstAdlinkWaits::lockOutput()
{
    QFETCH(int, activeId);
    QFETCH(bool, onAfter);
    Adlink &adlink = *sim->adlink;
    sim->activeObject->setActiveId(activeId);
    adlink.setDoUi(adlink.ioLock(), false);
    const qint32 target = adlink.__axisPos(adlink.axisX()) == 0 ? 10000 : 0;
    const auto thrown =
        runAside([&] { adlink.xToW(target, 1000, 1000, 1000); }, [](SimCards &s) { return s.lockOutput(); });
    QVERIFY2(!thrown, thrown ? qPrintable(thrown->brief()) : "");
    QCOMPARE(adlink.__axisPos(adlink.axisX()), target);
    QCOMPARE(sim->lockOutput(), onAfter);
}

void TstAdlinkWaits::lockOutputOffAfterRefusedMove()
{
    Adlink &adlink = *sim->adlink;
    adlink.setDoUi(adlink.ioLock(), true);
    const Ex ex = catchEx([&] { adlink.xToW(400000, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("Axis x raw position (400000) > Limit (334200)"));
    QVERIFY(!sim->lockOutput());
}

QTEST_MAIN(TstAdlinkWaits)
#include "tst_adlink_waits.moc"
