// Move checks: homing, axis state, travel limits, the lowered-nozzle rule, the door,
// the emergency knob and the injected failure.
#include "SimCards.h"

#include <QTest>
#include <QTranslator>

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

private:
    void park();
    std::unique_ptr<SimCards> sim;
};

namespace {
const QPoint prof(1000, 1000);

// Notes every text the driver hands to the translator, and translates nothing.
class SourceTexts : public QTranslator {
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "Adlink") == 0)
            seen << QString::fromUtf8(sourceText);
        return {};
    }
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
        aps().APS_set_position(axis, 0);
        aps().APS_set_command(axis, 0);
    }
}

void TstAdlinkMoves::refusedBeforeHomingWithoutCardAccess()
{
    Adlink &adlink = *sim->adlink;
    adlink.setProbed(false);
    // Every card call would fail; the homing test comes first.
    QVERIFY(shimTest::failEntry("APS_motion_status", -1));
    QVERIFY(shimTest::failEntry("APS_get_position", -1));
    const QList<std::function<void()>> moves = {
        [&] { adlink.__zTo(adlink.axisU0(), 0, 1, 1, 1); },
        [&] { adlink.__uTo(adlink.axisU0(), 0, 1, 1, 1); },
        [&] { adlink.__xTo(999999, 1, 1, 1); },
        [&] { adlink.__yTo(0, 1, 1, 1); },
        [&] { adlink.__xyTo({}, prof, prof, prof); },
    };
    for (const auto &move : moves) {
        const Ex ex = catchEx(move);
        QCOMPARE(ex.error(), Exx::EX_ADLINK_NO_PROBED);
        QCOMPARE(ex.brief(), QStringLiteral("Not Probed properly."));
    }
}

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
        QCOMPARE(adlink.__axisPos(axis), target);
        QCOMPARE(adlink.__axisTgt(axis), target);
    } else {
        const Ex ex = catchEx(run);
        QCOMPARE(int(ex.error()), error);
        QCOMPARE(ex.brief(), brief);
        QCOMPARE(adlink.__axisPos(axis), 0); // refused before any command
    }
}

void TstAdlinkMoves::limitBriefsAreTranslatedWhole()
{
    Adlink &adlink = *sim->adlink;
    SourceTexts texts;
    QCoreApplication::installTranslator(&texts);
    catchEx([&] { adlink.xToW(400000, 1000, 1000, 1000); });
    catchEx([&] { adlink.yToW(-400000, 1000, 1000, 1000); });
    catchEx([&] { adlink.xyToW({-400000, 0}, prof, prof, prof); });
    catchEx([&] { adlink.xyToW({0, 400000}, prof, prof, prof); });
    QCoreApplication::removeTranslator(&texts);
    for (const char *brief :
         {"Axis x raw position (%1) > Limit (%2)", "Axis y raw position (%1) < Limit (%2)",
          "Axis x raw position (%1) < Limit (%2)", "Axis y raw position (%1) > Limit (%2)"})
        QVERIFY2(texts.seen.contains(QLatin1String(brief)), brief);
}

void TstAdlinkMoves::wrongAxisKind()
{
    Adlink &adlink = *sim->adlink;
    Ex ex = catchEx([&] { adlink.__zTo(adlink.axisU0(), 0, 1, 1, 1); });
    QCOMPARE(ex.brief(), QStringLiteral("axis (4) is not belong to Z axies {0, 1, 2, 3}."));
    ex = catchEx([&] { adlink.__uTo(adlink.axisZ3(), 0, 1, 1, 1); });
    QCOMPARE(ex.brief(), QStringLiteral("axis (3) is not belong to U axies {4, 5, 6, 7}."));
}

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
    if (ioWord)
        shimTest::setMotionIoStatusBits(axis, clear, set);
    else
        shimTest::setMotionStatusBits(axis, clear, set);
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), brief);
}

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

void TstAdlinkMoves::loweredNozzleCommandCounts()
{
    Adlink &adlink = *sim->adlink;
    aps().APS_set_position(adlink.axisZ2(), 99);
    aps().APS_set_command(adlink.axisZ2(), 100);
    const Ex ex = catchEx([&] { adlink.yToW(5000, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("abnormal z (2) command (100) > (100)"));
}

void TstAdlinkMoves::linearMoveChecksNozzlesAlways()
{
    Adlink &adlink = *sim->adlink;
    adlink.z3ToW(300, 1000, 1000, 1000);
    const Ex ex = catchEx([&] { adlink.xyToW({5, 5}, prof, prof, prof); });
    QCOMPARE(ex.brief(), QStringLiteral("abnormal z (3) position (300) > (100)"));
}

void TstAdlinkMoves::doorRule()
{
    Adlink &adlink = *sim->adlink;
    shimTest::setInput(adlink.b204Id(), 3, true);
    Ex ex = catchEx([&] { adlink.xToW(1001, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("Try to move axis (8) while safety door is left open."));
    ex = catchEx([&] { adlink.xyToW({500, 1001}, prof, prof, prof); });
    QCOMPARE(ex.brief(), QStringLiteral("Try to move axis (9) while safety door is left open."));
    QCOMPARE(adlink.xyToW({1000, 1000}, prof, prof, prof), 0);
    QCOMPARE(adlink.axesPos({adlink.axisX(), adlink.axisY()}), (QList<qint32>{1000, 1000}));
}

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
    QCOMPARE(ex.attachedObject().value("xyto_random_throw").toString(), QStringLiteral("1"));
    QCOMPARE(ex.attachedObject().value("value").toDouble(), 1.0);
    // After the limit checks, before the knob.
    ex = catchEx([&] { adlink.xyToW({400000, 0}, prof, prof, prof); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK_LIMIT_X);
    shimTest::setInput(adlink.b204Id(), 2, false);
    ex = catchEx([&] { adlink.xToW(10, 1000, 1000, 1000); });
    QCOMPARE(ex.brief(), QStringLiteral("Emergency signal is ON!")); // the knob test before it
    ex = catchEx([&] { adlink.xyToW({10, 10}, prof, prof, prof); });
    QCOMPARE(ex.error(), Exx::EX_RANDOM);
}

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
    QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
}

QTEST_MAIN(TstAdlinkMoves)
#include "tst_adlink_moves.moc"
