// Move checks: homing, axis state, travel limits, the lowered-nozzle rule, the door,
// the emergency knob and the injected failure.
#include "SimCards.h"

#include <QTest>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <climits>

// Checks which moves the driver refuses, with which error and text, and that accepted moves
// arrive. Most tests spoil one condition, such as a status bit, an input, a nozzle height or a
// limit, then order a move and examine the exception that catchEx() returns. The order of the
// driver's own checks is tested too: homing before any card access, nozzles before the door, and
// in linear moves limits before the injected failure before the knob. init() resets the simulator
// and parks the head each time, because distances and expected positions are counted from 0.
class TstAdlinkMoves : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void refusedBeforeHomingWithoutCardAccess();
    void travelLimits_data();
    void travelLimits();
    void limitBriefsAreTranslatedWhole();
    void wrongAxisKind();
    void axisStateChecks_data();
    void axisStateChecks();
    void loweredNozzleRule();
    void loweredNozzleCommandCounts();
    void linearMoveChecksNozzlesAlways();
    void doorRule();
    void emergencyKnob();
    void randomThrow_data();
    void randomThrow();
    void nozzleMovesReachTheirTargets();
    void limitsNotFiniteRefuseMoves_data();
    void limitsNotFiniteRefuseMoves();
    void linearPathSpeedSaturates_data();
    void linearPathSpeedSaturates();
    void lockStaysOnWhileAnyGantryMoveRuns();
    void inputChannelOutsideTheWord();

private:
    void park();
    std::unique_ptr<SimCards> sim;
};

namespace {
// Stands for each of the three profile arguments of a linear move, with one component per axis.
// The middle argument is the velocity, as linearPathSpeedSaturates() shows.
const QPoint prof(1000, 1000);

// Notes every text the driver hands to the translator, and translates nothing.
class SourceTexts : public QTranslator {
public:
    // The driver's text arrives here before its numbers are filled in, so %1 and %2 are still in
    // it. Returning a null string tells Qt that there is no translation, and the source text is
    // used.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "Adlink") == 0)
            seen << QString::fromUtf8(sourceText);
        return {};
    }
    // A QTranslator with nothing loaded counts as empty, and installTranslator() does not report
    // success for an empty one.
    bool isEmpty() const override { return false; }
    mutable QStringList seen;
};
} // namespace

void TstAdlinkMoves::initTestCase()
{
    sim = std::make_unique<SimCards>(0.01);
}

void TstAdlinkMoves::init()
{
    sim->reset();
    park();
}

void TstAdlinkMoves::cleanup()
{
    // Runs after each test and each data row, also when a check failed and the test returned
    // early. The variable therefore cannot make moves of a later test fail.
    qunsetenv("xyto_random_throw");
}

void TstAdlinkMoves::cleanupTestCase()
{
    sim.reset();
}

// Every head axis at 0, nothing lowered.
void TstAdlinkMoves::park()
{
    Adlink &adlink = *sim->adlink;
    for (const qint32 axis : adlink.headAxes()) {
        // Position and command are both set because the nozzle rule reads both. A command left
        // high would refuse gantry moves even with the nozzle up, as loweredNozzleCommandCounts()
        // shows.
        aps().APS_set_position(axis, 0);
        aps().APS_set_command(axis, 0);
    }
}

// Some of these moves are wrong in other ways too: zTo() is given a U axis, and xTo() a target far
// past the limit. All must still report the missing homing, which proves that this test precedes
// the axis and limit tests as well as the card reads.
void TstAdlinkMoves::refusedBeforeHomingWithoutCardAccess()
{
    Adlink &adlink = *sim->adlink;
    adlink.setProbed(false);
    // Every card call would fail; the homing test comes first.
    QVERIFY(shimTest::failEntry("APS_motion_status", -1));
    QVERIFY(shimTest::failEntry("APS_get_position", -1));
    const QList<std::function<void()>> moves = {
        [&] { AdlinkInnerMoves::zTo(adlink, adlink.axisU0(), 0, 1, 1, 1); },
        [&] { AdlinkInnerMoves::uTo(adlink, adlink.axisU0(), 0, 1, 1, 1); },
        [&] { AdlinkInnerMoves::xTo(adlink, 999999, 1, 1, 1); },
        [&] { AdlinkInnerMoves::yTo(adlink, 0, 1, 1, 1); },
        [&] { AdlinkInnerMoves::xyTo(adlink, {}, prof, prof, prof); },
    };
    for (const auto &move : moves) {
        const Ex ex = catchEx(move);
        QCOMPARE(ex.error(), Exx::EX_ADLINK_NO_PROBED);
        QCOMPARE(ex.brief(), QStringLiteral("Not Probed properly."));
    }
}

// The limits themselves are allowed and one pulse further is not: 334200 passes, 334201 is
// refused. Linear moves report an error of their own for X and for Y, while single-axis moves use
// the generic one with the same text. The text for Z does not name the axis.
void TstAdlinkMoves::travelLimits_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("error"); // EX_NONERROR: accepted
    QTest::addColumn<QString>("brief");
    const int ok = Exx::EX_NONERROR;
    QTest::newRow("xy at +x") << "xy-x" << 334200 << ok << QString();
    QTest::newRow("xy past +x") << "xy-x" << 334201 << int(Exx::EX_ADLINK_LIMIT_X)
                                << "Axis x raw position (334201) > Limit (334200)";
    QTest::newRow("xy at -x") << "xy-x" << -11333 << ok << QString();
    QTest::newRow("xy past -x") << "xy-x" << -11334 << int(Exx::EX_ADLINK_LIMIT_X)
                                << "Axis x raw position (-11334) < Limit (-11333)";
    QTest::newRow("xy at +y") << "xy-y" << 358160 << ok << QString();
    QTest::newRow("xy past +y") << "xy-y" << 358161 << int(Exx::EX_ADLINK_LIMIT_Y)
                                << "Axis y raw position (358161) > Limit (358160)";
    QTest::newRow("xy at -y") << "xy-y" << -41833 << ok << QString();
    QTest::newRow("xy past -y") << "xy-y" << -41834 << int(Exx::EX_ADLINK_LIMIT_Y)
                                << "Axis y raw position (-41834) < Limit (-41833)";
    QTest::newRow("x at +x") << "x" << 334200 << ok << QString();
    QTest::newRow("x past +x") << "x" << 334201 << int(Exx::EX_GENERIC)
                               << "Axis x raw position (334201) > Limit (334200)";
    QTest::newRow("y past -y") << "y" << -41834 << int(Exx::EX_GENERIC)
                               << "Axis y raw position (-41834) < Limit (-41833)";
    QTest::newRow("z at +z") << "z" << 12533 << ok << QString();
    QTest::newRow("z past +z") << "z" << 12534 << int(Exx::EX_GENERIC) << "z (12534) > (12533)";
    QTest::newRow("z at -z") << "z" << -10 << ok << QString();
    QTest::newRow("z past -z") << "z" << -11 << int(Exx::EX_GENERIC) << "z (-11) < (-10)";
}

// The row's target goes to one axis, and a linear move keeps the other at 0, so only the limit
// under test can refuse it. The Z rows are run on Z1.
void TstAdlinkMoves::travelLimits()
{
    QFETCH(QString, move);
    QFETCH(int, target);
    QFETCH(int, error);
    QFETCH(QString, brief);
    Adlink &adlink = *sim->adlink;
    qint32 axis = 0;
    std::function<void()> run;
    if (move == "xy-x") {
        axis = adlink.axisX();
        run = [&] { adlink.xyToW({target, 0}, prof, prof, prof); };
    } else if (move == "xy-y") {
        axis = adlink.axisY();
        run = [&] { adlink.xyToW({0, target}, prof, prof, prof); };
    } else if (move == "x") {
        axis = adlink.axisX();
        run = [&] { adlink.xToW(target, 1000, 1000, 1000); };
    } else if (move == "y") {
        axis = adlink.axisY();
        run = [&] { adlink.yToW(target, 1000, 1000, 1000); };
    } else {
        axis = adlink.axisZ1();
        run = [&] { adlink.z1ToW(target, 1000, 1000, 1000); };
    }
    if (error == Exx::EX_NONERROR) {
        run();
        // The call returns only when the move is over, so position and target can be compared
        // without waiting.
        QCOMPARE(adlink.__axisPos(axis), target);
        QCOMPARE(adlink.__axisTgt(axis), target);
    } else {
        const Ex ex = catchEx(run);
        QCOMPARE(int(ex.error()), error);
        QCOMPARE(ex.brief(), brief);
        QCOMPARE(adlink.__axisPos(axis), 0); // refused before any command
    }
}

// A translator can only reorder words in a complete sentence. If the driver joined the text from
// pieces, such as an axis name or a comparison sign put in later, the whole sentences looked for
// here would never reach the translator. The four moves produce one of the four texts each.
void TstAdlinkMoves::limitBriefsAreTranslatedWhole()
{
    Adlink &adlink = *sim->adlink;
    SourceTexts texts;
    QCoreApplication::installTranslator(&texts);
    catchEx([&] { adlink.xToW(400000, 1000, 1000, 1000); });
    catchEx([&] { adlink.yToW(-400000, 1000, 1000, 1000); });
    catchEx([&] { adlink.xyToW({-400000, 0}, prof, prof, prof); });
    catchEx([&] { adlink.xyToW({0, 400000}, prof, prof, prof); });
    // The translator is a local object, so it is taken out before the checks, which return from
    // the test on failure.
    QCoreApplication::removeTranslator(&texts);
    for (const char *brief :
         {"Axis x raw position (%1) > Limit (%2)", "Axis y raw position (%1) < Limit (%2)",
          "Axis x raw position (%1) < Limit (%2)", "Axis y raw position (%1) > Limit (%2)"})
        QVERIFY2(texts.seen.contains(QLatin1String(brief)), brief);
}

// In this setup Z axes are 0 to 3 and U axes 4 to 7, so U0 is axis 4 and Z3 is axis 3. Each
// function refuses an axis of the other kind and names both the axis and the set it accepts.
void TstAdlinkMoves::wrongAxisKind()
{
    Adlink &adlink = *sim->adlink;
    Ex ex = catchEx([&] { AdlinkInnerMoves::zTo(adlink, adlink.axisU0(), 0, 1, 1, 1); });
    QCOMPARE(ex.brief(), QStringLiteral("axis (4) is not belong to Z axies {0, 1, 2, 3}."));
    ex = catchEx([&] { AdlinkInnerMoves::uTo(adlink, adlink.axisZ3(), 0, 1, 1, 1); });
    QCOMPARE(ex.brief(), QStringLiteral("axis (3) is not belong to U axies {4, 5, 6, 7}."));
}

// Each row changes one bit, which the driver must find on its own. The move is always one of X,
// axis 8. In the last two rows a different axis is spoiled, and the text has to name both. A
// cleared MDN bit means that the axis is moving, a cleared SVON bit that its servo is off.
void TstAdlinkMoves::axisStateChecks_data()
{
    QTest::addColumn<int>("axis"); // the axis whose state is spoiled (X moves)
    QTest::addColumn<bool>("ioWord");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("clear");
    QTest::addColumn<QString>("brief");
    QTest::newRow("astp") << 8 << false << int(MTS_ASTP) << 0 << "Try to move axis (8) while it is in ASTP.";
    QTest::newRow("not cstp") << 8 << false << 0 << int(MTS_CSTP)
                              << "Try to move axis (8) while it is NOT in CSTP with command (0).";
    QTest::newRow("moving") << 8 << false << 0 << int(MTS_MDN)
                            << "Try to move axis (8) while it is in motion.";
    QTest::newRow("servo off") << 8 << true << 0 << int(MIO_SVON)
                               << "Try to move axis (8) while it is not servo on.";
    QTest::newRow("alarm") << 8 << true << int(MIO_ALM) << 0 << "Try to move axis (8) while it is alarm on.";
    QTest::newRow("other emg") << 2 << true << int(MIO_EMG) << 0
                               << "Try to move axis (8) while other axis (2) is emg on.";
    QTest::newRow("other moving") << 0 << false << 0 << int(MTS_MDN)
                                  << "Try to move axis (8) while other axis (0) is in motion.";
}

void TstAdlinkMoves::axisStateChecks()
{
    QFETCH(int, axis);
    QFETCH(bool, ioWord);
    QFETCH(int, set);
    QFETCH(int, clear);
    QFETCH(QString, brief);
    if (ioWord)
        shimTest::setMotionIoStatusBits(axis, set, clear);
    else
        shimTest::setMotionStatusBits(axis, set, clear);
    const Ex ex = catchEx([&] { sim->adlink->xToW(500, 1000, 1000, 1000); });
    // Swapping set and clear undoes the change. It happens before the checks, so that a failing
    // row does not leave the bit behind.
    if (ioWord)
        shimTest::setMotionIoStatusBits(axis, clear, set);
    else
        shimTest::setMotionStatusBits(axis, clear, set);
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), brief);
}

// With Z1 at 500, above the threshold of 100, X may still travel up to 1000 pulses. What counts is
// the distance, not the target: from 1000 to 2001 is 1001 pulses and is refused. The door is open
// too, but the text is about the nozzle, so that check comes first.
void TstAdlinkMoves::loweredNozzleRule()
{
    Adlink &adlink = *sim->adlink;
    adlink.z1ToW(500, 1000, 1000, 1000);
    shimTest::setInput(adlink.b204Id(), 3, true); // door open as well
    adlink.xToW(1000, 1000, 1000, 1000);          // 1000 pulses: allowed
    QCOMPARE(adlink.__axisPos(adlink.axisX()), 1000);
    const Ex ex = catchEx([&] { adlink.xToW(2001, 1000, 1000, 1000); });
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), QStringLiteral("abnormal z (1) position (500) > (100)"));
    QCOMPARE(adlink.__axisPos(adlink.axisX()), 1000);
}

// The actual position of 99 is accepted, but a command of exactly 100 is already enough to refuse
// the move. A nozzle ordered down counts as lowered before it gets there.
void TstAdlinkMoves::loweredNozzleCommandCounts()
{
    Adlink &adlink = *sim->adlink;
    aps().APS_set_position(adlink.axisZ2(), 99);
    aps().APS_set_command(adlink.axisZ2(), 100);
    const Ex ex = catchEx([&] { adlink.yToW(5000, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("abnormal z (2) command (100) > (100)"));
}

// Five pulses would be short enough for a single-axis move past a lowered nozzle, but linear moves
// have no such allowance.
void TstAdlinkMoves::linearMoveChecksNozzlesAlways()
{
    Adlink &adlink = *sim->adlink;
    adlink.z3ToW(300, 1000, 1000, 1000);
    const Ex ex = catchEx([&] { adlink.xyToW({5, 5}, prof, prof, prof); });
    QCOMPARE(ex.brief(), QStringLiteral("abnormal z (3) position (300) > (100)"));
}

// Input 3 on means that the door is open. As with the nozzles, travel up to 1000 pulses is
// allowed, here for linear moves as well. In the second move X stays within it at 500 and Y does
// not at 1001, so axis 9 is named.
void TstAdlinkMoves::doorRule()
{
    Adlink &adlink = *sim->adlink;
    shimTest::setInput(adlink.b204Id(), 3, true);
    Ex ex = catchEx([&] { adlink.xToW(1001, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("Try to move axis (8) while safety door is left open."));
    ex = catchEx([&] { adlink.xyToW({500, 1001}, prof, prof, prof); });
    QCOMPARE(ex.brief(), QStringLiteral("Try to move axis (9) while safety door is left open."));
    // Each axis is measured by itself: 1000 on both passes, although the path is longer than that.
    QCOMPARE(adlink.xyToW({1000, 1000}, prof, prof, prof), 0);
    QCOMPARE(adlink.axesPos({adlink.axisX(), adlink.axisY()}), (QList<qint32>{1000, 1000}));
}

// Even a short move is refused while the knob is pressed. Single-axis and linear moves have
// different texts for it, so both are checked.
void TstAdlinkMoves::emergencyKnob()
{
    Adlink &adlink = *sim->adlink;
    shimTest::setInput(adlink.b204Id(), 2, false);
    Ex ex = catchEx([&] { adlink.xToW(100, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("Emergency signal is ON!"));
    ex = catchEx([&] { adlink.xyToW({100, 100}, prof, prof, prof); });
    QCOMPARE(ex.brief(), QStringLiteral("Emg On"));
    // Nozzle moves do not read the knob.
    adlink.u2ToW(90, 1000, 1000, 1000);
}

// Unset, zero and text that is no number all leave moves alone. A value of 1 makes the failure
// certain, so the row does not depend on chance.
void TstAdlinkMoves::randomThrow_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("fails");
    QTest::newRow("unset") << QByteArray() << false;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("not a number") << QByteArray("often") << false;
    QTest::newRow("always") << QByteArray("1") << true;
}

void TstAdlinkMoves::randomThrow()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, fails);
    // The first row's empty QByteArray is null, so the variable stays unset rather than set to
    // nothing. The driver exists already at this point, so the setting has to take effect without
    // creating it anew.
    if (!value.isNull())
        qputenv("xyto_random_throw", value);
    Adlink &adlink = *sim->adlink;
    if (!fails) {
        QCOMPARE(adlink.xyToW({3000, 3000}, prof, prof, prof), 0);
        adlink.yToW(0, 1000, 1000, 1000);
        return;
    }
    Ex ex = catchEx([&] { adlink.xyToW({3000, 3000}, prof, prof, prof); });
    QCOMPARE(ex.error(), Exx::EX_RANDOM);
    QCOMPARE(ex.brief(), QStringLiteral("Random error"));
    // The exception carries the variable both as the text that was set and as the number read from
    // it.
    QCOMPARE(ex.attachedObject().value("xyto_random_throw").toString(), QStringLiteral("1"));
    QCOMPARE(ex.attachedObject().value("value").toDouble(), 1.0);
    // After the limit checks, before the knob.
    ex = catchEx([&] { adlink.xyToW({400000, 0}, prof, prof, prof); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK_LIMIT_X);
    // Now knob and injected failure both apply, and the error shows which comes first. A
    // single-axis move reports the knob, a linear move the random error.
    shimTest::setInput(adlink.b204Id(), 2, false);
    ex = catchEx([&] { adlink.xToW(10, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("Emergency signal is ON!")); // the knob test before it
    ex = catchEx([&] { adlink.xyToW({10, 10}, prof, prof, prof); });
    QCOMPARE(ex.error(), Exx::EX_RANDOM);
}

// Unlike the other tests, this one uses the calls that have to be waited for separately. Both U
// axes are started first and then awaited together.
void TstAdlinkMoves::nozzleMovesReachTheirTargets()
{
    Adlink &adlink = *sim->adlink;
    adlink.u0To(-2000, 1000, 1000, 1000);
    adlink.u3To(2000, 1000, 1000, 1000);
    adlink.__axesWait({adlink.axisU0(), adlink.axisU3()});
    QCOMPARE(adlink.axesPos({adlink.axisU0(), adlink.axisU3()}), (QList<qint32>{-2000, 2000}));
    adlink.z0To(50, 1000, 1000, 1000);
    adlink.axisWait(adlink.axisZ0());
    QCOMPARE(adlink.axisCmd(adlink.axisZ0()), 50);
    QCOMPARE(adlink.axisTgt(adlink.axisZ0()), 50);
    // Moves that were started and awaited separately must not leave this thread holding a lock, or
    // later moves from another thread could be blocked.
    QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
}

// Limits that do not read as finite numbers must not let a move through anywhere
// outside the range that remains (0 to 0).
void TstAdlinkMoves::limitsNotFiniteRefuseMoves_data()
{
    // 1e40 is an ordinary double but is beyond the largest float, about 3.4e38, so it too is no
    // finite limit once held as a float.
    QTest::addColumn<QByteArray>("pos");
    QTest::addColumn<QByteArray>("neg");
    QTest::newRow("nan") << QByteArray("nan nan nan") << QByteArray("nan nan nan");
    QTest::newRow("inf") << QByteArray("inf inf inf") << QByteArray("-inf -inf -inf");
    QTest::newRow("past float") << QByteArray("1e40 1e40 1e40") << QByteArray("-1e40 -1e40 -1e40");
}

void TstAdlinkMoves::limitsNotFiniteRefuseMoves()
{
    QFETCH(QByteArray, pos);
    QFETCH(QByteArray, neg);
    // The limits for X, Y and Z are all replaced, so the cases below can try each kind of axis in
    // both directions.
    ScopedConfig bad(*sim, "shimmed_ratio=0.01\naxes_pos_limit=" + pos + "\naxes_neg_limit=" + neg + "\n");
    Adlink &adlink = *sim->adlink;
    const struct {
        std::function<void()> move;
        int error;
        const char *brief;
    } cases[] = {
        {[&] { adlink.xToW(5, 1000, 1000, 1000); }, Exx::EX_GENERIC, "Axis x raw position (5) > Limit (0)"},
        {[&] { adlink.xToW(2147483647, 1000, 1000, 1000); }, Exx::EX_GENERIC,
         "Axis x raw position (2147483647) > Limit (0)"},
        {[&] { adlink.yToW(-5, 1000, 1000, 1000); }, Exx::EX_GENERIC, "Axis y raw position (-5) < Limit (0)"},
        {[&] {
             adlink.xyToW({5, 0}, prof, prof, prof);
         },
         Exx::EX_ADLINK_LIMIT_X, "Axis x raw position (5) > Limit (0)"},
        {[&] {
             adlink.xyToW({0, -2147483647}, prof, prof, prof);
         },
         Exx::EX_ADLINK_LIMIT_Y, "Axis y raw position (-2147483647) < Limit (0)"},
        {[&] { adlink.z2ToW(5, 1000, 1000, 1000); }, Exx::EX_GENERIC, "z (5) > (0)"},
        {[&] { adlink.z2ToW(-5, 1000, 1000, 1000); }, Exx::EX_GENERIC, "z (-5) < (0)"},
    };
    const QList<qint32> axes = {adlink.axisX(), adlink.axisY(), adlink.axisZ2()};
    // Kept from before the refused moves. A move that was commanded and then failed would change a
    // target, even if the axis had not moved yet.
    const QList<qint32> targets = adlink.axesTgt(axes);
    for (const auto &c : cases) {
        const Ex ex = catchEx(c.move);
        QCOMPARE(int(ex.error()), c.error);
        QCOMPARE(ex.brief(), QLatin1String(c.brief));
    }
    QCOMPARE(adlink.axesTgt(axes), targets); // nothing was commanded
    // The one target left inside the limits still moves.
    adlink.xToW(0, 1000, 1000, 1000);
}

// The path speed is the sum of both magnitudes, held at INT_MAX when it would not fit. So 3000 and
// -4000 give 7000. INT_MIN alone is already too large, as its magnitude is 2147483648. In the last
// row INT_MAX - 5 plus 5 is exactly INT_MAX.
void TstAdlinkMoves::linearPathSpeedSaturates_data()
{
    QTest::addColumn<QPoint>("vel");
    QTest::addColumn<int>("pathSpeed");
    QTest::newRow("sum") << QPoint(3000, -4000) << 7000;
    QTest::newRow("both at the top") << QPoint(INT_MAX, INT_MAX) << INT_MAX;
    QTest::newRow("lowest") << QPoint(INT_MIN, 0) << INT_MAX;
    QTest::newRow("just fits") << QPoint(INT_MAX - 5, -5) << INT_MAX;
}

void TstAdlinkMoves::linearPathSpeedSaturates()
{
    QFETCH(QPoint, vel);
    QFETCH(int, pathSpeed);
    Adlink &adlink = *sim->adlink;
    shimTest::startRecording();
    adlink.xyToW({500, 500}, prof, vel, prof);
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QList<qint32> speeds;
    for (const shimTest::Call &call : calls)
        if (qstrcmp(call.name, "APS_absolute_linear_move") == 0)
            speeds << call.args.last();
    // Comparing whole lists also requires that exactly one linear move was sent. The speed is its
    // last recorded argument.
    QCOMPARE(speeds, QList<qint32>{pathSpeed});
}

// A Y move that waits for the nozzle locks of an X move must not run with the door
// unlocked once the X move lets go of them.
void TstAdlinkMoves::lockStaysOnWhileAnyGantryMoveRuns()
{
    // Real time, so that the X move lasts long enough for the Y move to queue behind it.
    ScopedConfig slow(*sim, "shimmed_ratio=1\n");
    Adlink &adlink = *sim->adlink;
    const qint32 x = adlink.axisX();
    const qint32 y = adlink.axisY();
    std::atomic<bool> yDone{false};
    QString failures;
    QMutex failuresMutex;
    // An exception must not leave a thread's function, as that would end the program. The text is
    // kept for the main thread instead, under a mutex because both moves may fail at the same
    // time.
    const auto run = [&](const std::function<void()> &move) {
        try {
            move();
        } catch (const Ex &ex) {
            QMutexLocker lock(&failuresMutex);
            failures += ex.brief();
        }
    };
    std::unique_ptr<QThread> xMove(
        QThread::create([&] { run([&] { adlink.xToW(300000, 1000, 1000, 1000); }); }));
    xMove->start();
    // The Y move may start only when X is seen moving. Otherwise Y could get the locks first and
    // there would be nothing to wait behind.
    QTRY_VERIFY_WITH_TIMEOUT(!adlink.__axisIsDone(x), 10000);
    std::unique_ptr<QThread> yMove(QThread::create([&] {
        run([&] { adlink.yToW(100000, 1000, 1000, 1000); });
        yDone = true;
    }));
    yMove->start();
    int samples = 0;
    int unlocked = 0;
    QElapsedTimer clock;
    clock.start();
    // yDone is set even when the Y move was refused, since run() swallows the exception. The time
    // limit ends the loop if the move never returns.
    while (!yDone && clock.elapsed() < 20000) {
        // Y busy on both sides of the read: the read fell inside the Y move.
        const bool busyBefore = !adlink.__axisIsDone(y);
        const bool locked = sim->lockOutput();
        const bool busyAfter = !adlink.__axisIsDone(y);
        if (busyBefore && busyAfter) {
            ++samples;
            unlocked += !locked;
        }
    }
    QVERIFY(xMove->wait(20000));
    QVERIFY(yMove->wait(20000));
    // Both threads have finished by now, so the text can be read without the mutex.
    QCOMPARE(failures, QString());
    // Without a single sample inside the Y move, the count of unlocked readings would be 0 and
    // prove nothing.
    QVERIFY(samples > 0);
    QCOMPARE(unlocked, 0);
    QCOMPARE(adlink.__axisPos(y), 100000);
    QVERIFY(!sim->lockOutput()); // idle afterwards: unlocked
}

// An input word has 32 bits, so channels 0 to 31 are the ones it can hold. Shifting by 32 or more
// is undefined in C++, and x86 uses only the low five bits of the count. Unchecked, 34 could read
// as channel 2, which the first line shows to be on, and 1000 as channel 8.
void TstAdlinkMoves::inputChannelOutsideTheWord()
{
    Adlink &adlink = *sim->adlink;
    QVERIFY(adlink.getDi({adlink.b204Id(), 2}));
    for (const int channel : {32, 34, 1000, -1}) {
        const Ex ex = catchEx([&] { adlink.getDi({adlink.b204Id(), channel}); });
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), QStringLiteral("No such input channel (%1).").arg(channel));
    }
}

QTEST_MAIN(TstAdlinkMoves)
#include "tst_adlink_moves.moc"
