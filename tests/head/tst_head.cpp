// Head: speed levels and per-move ratios as the card receives them, the nozzle geometry,
// truncation, the position mirror, persistence, the on-the-fly passes and the head mutex
// across a halt and a card failure.
#include "CardTap.h"
#include "HeadWorld.h"
#include "card/Shim.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "MediaWorld.h"
#include "vision/CameraFake.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

// One HeadWorld serves all tests and is reset before each. Most tests run a move and then look at
// two things: the card calls it made, gathered by recorded() or a CardTap, and the commanded
// position from xyCmdPulses(). Expected pulses follow from 400 pulses per mm in X and 800 in Y.
class TstHead : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void speedTable_data();
    void speedTable();
    void perMoveRatios_data();
    void perMoveRatios();
    void refusedBeforeAnythingMoves_data();
    void refusedBeforeAnythingMoves();
    void configuredWordsNamedInTheRefusal_data();
    void configuredWordsNamedInTheRefusal();
    void geometry_data();
    void geometry();
    void relativeMovesStartFromTheCommand();
    void positionQueriesReadTheCard();
    void cellTeachesWhereTheHeadStands();
    void positionMirror();
    void limits();
    void storeAndTolerantLoad();
    void onTheFlyRight();
    void onTheFlyLeft();
    void onTheFlyRightWrongCountIsLogged();
    void haltRefusesHeadMovesAndThePass();
    void cardFailurePassesThroughAndFreesTheMutex();

private:
    // Runs move and returns the card calls it made on this thread.
    QList<shimTest::Call> recorded(const std::function<void()> &move);
    QPoint xyCmdPulses() const;
    std::unique_ptr<HeadWorld> world;
};

void TstHead::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
}

void TstHead::init()
{
    world->reset();
    // The passes choose a sensor program by name. Starting from SNR_NONE, a name left by an
    // earlier pass cannot satisfy the check in a later test.
    world->vision->setSnrName(Snrr::SNR_NONE);
}

void TstHead::cleanup()
{
    // onTheFlyRight() registers a camera that lives on its stack. Clearing the pointer here also
    // covers a test that left early at a failed check, so no later pass reaches a destroyed
    // camera.
    objectRegistry.cameraLower = nullptr;
}

void TstHead::cleanupTestCase()
{
    world.reset();
}

// The recording takes calls from every thread, so those of other threads are dropped by thread id.
// An exception leaving move would skip stopRecording(), which is why a move expected to throw is
// caught inside the lambda passed in.
QList<shimTest::Call> TstHead::recorded(const std::function<void()> &move)
{
    shimTest::startRecording();
    move();
    QList<shimTest::Call> mine;
    for (const shimTest::Call &call : shimTest::stopRecording())
        if (call.thread == QThread::currentThreadId())
            mine << call;
    return mine;
}

// Reads the command, not the feedback, and leaves it in whole pulses, so truncation to a pulse
// stays visible.
QPoint TstHead::xyCmdPulses() const
{
    Adlink &adlink = *world->sim.adlink;
    return QPoint(adlink.axisCmd(adlink.axisX()), adlink.axisCmd(adlink.axisY()));
}

void TstHead::speedTable_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("vel");
    QTest::addColumn<int>("acc");
    QTest::addColumn<int>("dec");
    // At the calibration ratio 0.8.
    QTest::newRow("crawl") << 0 << 160000 << 192000 << 192000;
    // Each speed already holds the calibration ratio: high is 2000000 * 0.8 = 1600000, and low is
    // 1200000 * 0.8 = 960000. Acceleration and deceleration are 1.2 times the speed in every row,
    // here 960000 * 1.2 = 1152000.
    QTest::newRow("low") << 1 << 960000 << 1152000 << 1152000;
    QTest::newRow("medium") << 2 << 1280000 << 1536000 << 1536000;
    QTest::newRow("high") << 3 << 1600000 << 1920000 << 1920000;
}

void TstHead::speedTable()
{
    QFETCH(int, speed);
    QFETCH(int, vel);
    QFETCH(int, acc);
    QFETCH(int, dec);
    world->option->setSpeed(speed);
    Adlink &adlink = *world->sim.adlink;
    const qint32 x = adlink.axisX();
    const qint32 y = adlink.axisY();
    const auto calls = recorded([&] { QCOMPARE(world->head->cameraCaliTo(QPointF(10, 20)), 0); });
    // The four expected settings are looked up with contains(), so their order and any further
    // parameters the move sets do not matter.
    const auto params = callsOf(calls, "APS_set_axis_param");
    for (const QList<qint32> &expected :
         QList<QList<qint32>>{{x, PRA_ACC, acc}, {x, PRA_DEC, dec}, {y, PRA_ACC, acc}, {y, PRA_DEC, dec}})
        QVERIFY2(params.contains(expected), qPrintable(QDebug::toString(params)));
    // The path speed of the linear move is the sum of the two axes' speeds.
    QCOMPARE(callsOf(calls, "APS_absolute_linear_move"), (QList<QList<qint32>>{{2, 2 * vel}}));
    // 10 mm * 400 = 4000 pulses in X and 20 mm * 800 = 16000 in Y.
    QCOMPARE(xyCmdPulses(), QPoint(4000, 16000));
}

void TstHead::perMoveRatios_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("vel"); // X at high speed
    // The caller's ratio multiplies the factor of the kind of move and does not replace it. At
    // high speed cameraCaliTo with 0.5 gives 2000000 * 0.8 * 0.5 = 800000, while the safe moves
    // carry a factor of 0.6 and give 1200000 at ratio 1.
    QTest::newRow("cameraTo") << "cameraTo" << 1.0 << 2000000;
    QTest::newRow("cameraCaliTo 0.5") << "cameraCaliTo" << 0.5 << 800000;
    QTest::newRow("cameraSafeTo") << "cameraSafeTo" << 1.0 << 1200000;
    QTest::newRow("nozzleTo 0.5") << "nozzleTo" << 0.5 << 1000000;
    QTest::newRow("nozzleCaliTo") << "nozzleCaliTo" << 1.0 << 1600000;
    QTest::newRow("nozzleSafeTo") << "nozzleSafeTo" << 1.0 << 1200000;
}

void TstHead::perMoveRatios()
{
    QFETCH(QString, move);
    QFETCH(double, ratio);
    QFETCH(int, vel);
    world->option->setSpeed(3);
    Head &head = *world->head;
    // All six moves share this target. The camera ends at 150 * 400 = 60000 and 60 * 800 = 48000;
    // nozzle 1 puts the head at (72, 103) mm, which is 28800 and 82400 pulses.
    const QPointF xy(150, 60);
    const auto calls = recorded([&] {
        // The names must match the data rows exactly: one that fits no branch ends in the last
        // else and runs nozzleSafeTo().
        if (move == QLatin1String("cameraTo"))
            head.cameraTo(xy, ratio);
        else if (move == QLatin1String("cameraCaliTo"))
            head.cameraCaliTo(xy, ratio);
        else if (move == QLatin1String("cameraSafeTo"))
            head.cameraSafeTo(xy, ratio);
        else if (move == QLatin1String("nozzleTo"))
            head.nozzleTo(xy, 1, ratio);
        else if (move == QLatin1String("nozzleCaliTo"))
            head.nozzleCaliTo(xy, 1, ratio);
        else
            head.nozzleSafeTo(xy, 1, ratio);
    });
    QCOMPARE(callsOf(calls, "APS_absolute_linear_move"), (QList<QList<qint32>>{{2, 2 * vel}}));
    // Nozzle 1 over (150, 60): head at (150 - 118 + 40, 60 + 43).
    QCOMPARE(xyCmdPulses(),
             move.startsWith(QLatin1String("nozzle")) ? QPoint(28800, 82400) : QPoint(60000, 48000));
}

void TstHead::refusedBeforeAnythingMoves_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("brief");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Q_UNUSED(nan);
    QTest::newRow("speed 4") << 4 << "cameraTo" << int(Exx::EX_GENERIC) << "bad option: speed == 4;";
    QTest::newRow("speed -1 jog") << -1 << "xRelTo" << int(Exx::EX_GENERIC) << "bad option: speed == -1;";
    QTest::newRow("speed 4 pass") << 4 << "cameraToRight" << int(Exx::EX_GENERIC)
                                  << "bad option: speed == 4;";
    // Speeds and nozzle ids both run from 0 to 3, so 4 and -1 are the nearest values outside. The
    // rows about nozzles, ratios and targets keep the valid speed 0, so that the speed check does
    // not refuse them first.
    QTest::newRow("nozzle 4") << 0 << "nozzle4" << int(Exx::EX_GENERIC) << "bad nozzle id: 4;";
    QTest::newRow("nozzle -1") << 0 << "nozzle-1" << int(Exx::EX_GENERIC) << "bad nozzle id: -1;";
    QTest::newRow("ratio 0") << 0 << "ratio0" << int(Exx::EX_GENERIC) << "bad speed ratio: 0;";
    QTest::newRow("ratio nan") << 0 << "ratioNan" << int(Exx::EX_GENERIC) << "bad speed ratio: nan;";
    QTest::newRow("target nan") << 0 << "targetNan" << int(Exx::EX_GENERIC) << "bad target: (nan, 1);";
    QTest::newRow("jog inf") << 0 << "jogInf" << int(Exx::EX_GENERIC) << "bad target: inf;";
}

void TstHead::refusedBeforeAnythingMoves()
{
    QFETCH(int, speed);
    QFETCH(QString, move);
    QFETCH(int, error);
    QFETCH(QString, brief);
    world->option->setSpeed(speed);
    Head &head = *world->head;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Nothing runs while the map is built. at() throws for a name that is not in it, so a data row
    // with a misspelt move does not pass unnoticed.
    const std::map<QString, std::function<void()>> moves{
        {"cameraTo", [&] { head.cameraTo(QPointF(1, 1)); }},
        {"xRelTo", [&] { head.xRelTo(1); }},
        {"cameraToRight", [&] { head.cameraToRight(QPointF(1, 1)); }},
        {"nozzle4", [&] { head.nozzleTo(QPointF(1, 1), 4); }},
        {"nozzle-1", [&] { head.nozzleSafeTo(QPointF(1, 1), -1); }},
        {"ratio0", [&] { head.cameraTo(QPointF(1, 1), 0); }},
        {"ratioNan", [&] { head.xyTo(QPointF(1, 1), nan); }},
        {"targetNan", [&] { head.cameraTo(QPointF(nan, 1)); }},
        {"jogInf", [&] { head.yRelTo(std::numeric_limits<double>::infinity()); }},
    };
    // Recorded without the thread filter of recorded(), so a move sent from another thread would
    // be found as well. catchEx() turns the exception into a value, and the recording is therefore
    // stopped in every row.
    shimTest::startRecording();
    const Ex ex = catchEx(moves.at(move));
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(int(ex.error()), error);
    QCOMPARE(ex.brief(), brief);
    // Reads of the card are allowed. Setting an axis parameter is not: the check has to come
    // before the speed is sent, not just before the motion.
    for (const shimTest::Call &call : calls)
        QVERIFY2(!QByteArray(call.name).contains("move") && !QByteArray(call.name).contains("axis_param"),
                 call.name);
    // The head mutex was given back.
    world->option->setSpeed(0);
    // A mutex still held by the refused call would keep this move from running. The target (2, 3)
    // gives 2 * 400 = 800 and 3 * 800 = 2400 pulses.
    QCOMPARE(head.cameraTo(QPointF(2, 3)), 0);
    QCOMPARE(xyCmdPulses(), QPoint(800, 2400));
}

// A speed value of words reads as 0 and the machine starts; a move that would use it is
// refused naming the key and the text, the line of config.ini to correct.
void TstHead::configuredWordsNamedInTheRefusal_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("move");
    QTest::addColumn<QString>("brief");
    QTest::newRow("X limit") << QByteArray("sp_x_limit=fast fast fast\n") << 0 << "cameraTo"
                             << "bad speed limit: 0 0 0 (sp_x_limit=fast fast fast);";
    QTest::newRow("X ratio at high") << QByteArray("sr_x_high=fast fast fast\n") << 3 << "cameraTo"
                                     << "bad speed ratio: 0 0 0 (sr_x_high=fast fast fast);";
    // Here the empty brief means that the move must go through. The broken key belongs to the high
    // level and the head runs at medium, so a bad value is refused only when a move needs it.
    QTest::newRow("X ratio, another level") << QByteArray("sr_x_high=fast fast fast\n") << 2 << "cameraTo"
                                            << "";
    // One bad word spoils the whole triple, and the message shows the others as read: 0.1 0 0.1,
    // with the word as 0.
    QTest::newRow("Y ratio of one word at crawl")
        << QByteArray("sr_y_crawl=0.1 slow 0.1\n") << 0 << "cameraTo"
        << "bad speed ratio: 0.1 0 0.1 (sr_y_crawl=0.1 slow 0.1);";
    QTest::newRow("Z limit") << QByteArray("sp_z_limit=2000000 fast 2400000\n") << 1 << "zTo"
                             << "bad speed limit: 2000000 0 2400000 (sp_z_limit=2000000 fast 2400000);";
    QTest::newRow("U ratio") << QByteArray("sr_u_medium=x y z\n") << 2 << "uTo"
                             << "bad speed ratio: 0 0 0 (sr_u_medium=x y z);";
}

void TstHead::configuredWordsNamedInTheRefusal()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, speed);
    QFETCH(QString, move);
    QFETCH(QString, brief);
    // The text repeats the ratio 0.01 that initTestCase() gives the world, so the line under test
    // is what differs.
    ScopedConfig words(world->sim, "shimmed_ratio=0.01\n" + ini);
    world->option->setSpeed(speed);
    const std::map<QString, std::function<void()>> moves{
        {"cameraTo", [&] { world->head->cameraTo(QPointF(1, 1)); }},
        {"zTo", [&] { world->nozzle(1).zToW(1); }},
        {"uTo", [&] { world->nozzle(2).uToW(5); }},
    };
    // Called without catchEx(), so an exception in this row fails the test.
    if (brief.isEmpty()) {
        moves.at(move)();
        return;
    }
    shimTest::startRecording();
    const Ex ex = catchEx(moves.at(move));
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.brief(), brief);
    // A bad value from the configuration has its own error code, EX_CONFIG, whereas bad arguments
    // in refusedBeforeAnythingMoves() give EX_GENERIC.
    QCOMPARE(int(ex.error()), int(Exx::EX_CONFIG));
    for (const shimTest::Call &call : calls)
        QVERIFY2(!QByteArray(call.name).contains("move"), call.name);
}

void TstHead::geometry_data()
{
    QTest::addColumn<QPointF>("xy");
    QTest::addColumn<int>("nozzle"); // -1: the camera
    QTest::addColumn<QPoint>("pulses");
    // The head goes to x - 118 + 40 * nozzle and y + 43. For nozzle 2 over (100, 100) that is (62,
    // 143) mm, so 62 * 400 = 24800 and 143 * 800 = 114400 pulses.
    QTest::newRow("nozzle 2 over (100, 100)") << QPointF(100, 100) << 2 << QPoint(24800, 114400);
    QTest::newRow("nozzle 0 over (100, 100)") << QPointF(100, 100) << 0 << QPoint(-7200, 114400);
    QTest::newRow("nozzle 3 over (200, 7.5)") << QPointF(200, 7.5) << 3 << QPoint(80800, 40400);
    QTest::newRow("camera 1.0025 mm") << QPointF(1.0025, 1.0025) << -1 << QPoint(401, 802);
    QTest::newRow("camera 0.0024 mm") << QPointF(0.0024, 0.0012) << -1 << QPoint(0, 0);
    // Fractions of a pulse are cut towards zero: -0.0049 mm is -1.96 pulses in X and -3.92 in Y,
    // which become -1 and -3. Rounding down would give -2 and -4.
    QTest::newRow("camera -0.0049 mm") << QPointF(-0.0049, -0.0049) << -1 << QPoint(-1, -3);
}

void TstHead::geometry()
{
    QFETCH(QPointF, xy);
    QFETCH(int, nozzle);
    QFETCH(QPoint, pulses);
    Head &head = *world->head;
    nozzle < 0 ? head.cameraTo(xy) : head.nozzleTo(xy, nozzle);
    QCOMPARE(xyCmdPulses(), pulses);
    // The position read back is that of the truncated pulses, not the one asked for: -0.0049 mm in
    // X reads as -1 / 400 = -0.0025.
    QCOMPARE(head.xyCmd(), QPointF(pulses.x() / 400.0, pulses.y() / 800.0));
}

void TstHead::relativeMovesStartFromTheCommand()
{
    Adlink &adlink = *world->sim.adlink;
    // The command says 10 mm, the feedback 0: the jog goes from the command.
    aps().APS_set_command(adlink.axisX(), 4000);
    aps().APS_set_command(adlink.axisY(), -800);
    // The jog is sent as an absolute move to the command plus the distance: 4000 + 2.5 * 400 =
    // 5000. Started from the feedback of 0, it would end at 1000.
    const auto xCalls = recorded([&] { QCOMPARE(world->head->xRelTo(2.5), 0); });
    // Crawl at the jog ratio 0.8.
    QCOMPARE(callsOf(xCalls, "APS_absolute_move"), (QList<QList<qint32>>{{adlink.axisX(), 5000, 160000}}));
    // The same sum in Y, with its own scale and a negative distance: -800 - 0.5 * 800 = -1200.
    const auto yCalls = recorded([&] { world->head->yRelTo(-0.5); });
    QCOMPARE(callsOf(yCalls, "APS_absolute_move"), (QList<QList<qint32>>{{adlink.axisY(), -1200, 160000}}));
}

void TstHead::positionQueriesReadTheCard()
{
    Adlink &adlink = *world->sim.adlink;
    aps().APS_set_position(adlink.axisX(), 400);
    aps().APS_set_position(adlink.axisY(), -1600);
    aps().APS_set_command(adlink.axisX(), 800);
    aps().APS_set_command(adlink.axisY(), 2400);
    Head &head = *world->head;
    // Feedback and command differ on both axes, (1, -2) against (2, 3) mm, so a query that reads
    // the wrong one of the two fails.
    QCOMPARE(head.xyPos(), QPointF(1, -2));
    QCOMPARE(head.xPos(), 1.0);
    QCOMPARE(head.yPos(), -2.0);
    QCOMPARE(head.xyPosUi(), QPointF(1, -2));
    QCOMPARE(head.xyCmd(), QPointF(2, 3));
    head.cameraTo(QPointF(5, 6));
    QCOMPARE(head.xyTgt(), QPointF(5, 6));
    QCOMPARE(head.xTgt(), 5.0);
    QCOMPARE(head.yTgt(), 6.0);
}

void TstHead::cellTeachesWhereTheHeadStands()
{
    Adlink &adlink = *world->sim.adlink;
    aps().APS_set_position(adlink.axisX(), 400);
    aps().APS_set_position(adlink.axisY(), -1600);
    // Each nozzle's Z at another height, so the wrong nozzle cannot pass.
    for (int i = 0; i < nozzleList.size(); ++i)
        aps().APS_set_command(nozzleList.at(i)->axisZ(), 100 * (i + 1));
    world->option->setDefaultNozzle(2);

    // A medium's cell and a programmer unit's socket are taught alike.
    TestMedium medium(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 1);
    Device unit(0);
    // A generic lambda, because the cell and the socket are of different types that share the
    // teaching calls. A failed check inside leaves only the lambda; the test is marked failed and
    // the code after the call still runs.
    const auto teach = [&](auto *place) {
        place->saveOrdXYUi();
        QCOMPARE(place->ordXY(), QPointF(1, -2));
        place->saveOrdZUi();
        // XY is taught from the feedback, but the height comes from the commanded Z of the default
        // nozzle, the one set to 300 pulses above.
        QCOMPARE(place->ordZ(), nozzleList.at(2)->zCmd());
        QVERIFY(place->ordZ() != nozzleList.at(1)->zCmd());

        // A default nozzle that names none leaves the height as taught.
        const double taught = place->ordZ();
        world->option->setDefaultNozzle(7);
        // The nozzle's height is changed before the second teaching; otherwise a height taken by
        // mistake would equal the old one and go unnoticed.
        aps().APS_set_command(nozzleList.at(2)->axisZ(), 900);
        place->saveOrdZUi();
        QCOMPARE(place->ordZ(), taught);
        world->option->setDefaultNozzle(2);
        // Puts the command back to 300, so that the second call of teach() starts from the same
        // heights as the first.
        aps().APS_set_command(nozzleList.at(2)->axisZ(), 300);
    };
    teach(medium.cell(0));
    teach(unit.socket3());
    QCOMPARE(unit.socket3()->saveOrdXY(), 0);
    world->option->setDefaultNozzle(0);
}

void TstHead::positionMirror()
{
    Head &head = *world->head;
    Adlink &adlink = *world->sim.adlink;
    // Positions are zeroed before mileages because setting a position adds the distance moved to
    // the mileage. In the other order the mileages would not start at 0. The spies come after both
    // and miss these changes.
    head.setPosX(0);
    head.setPosY(0);
    head.setMileageX(0);
    head.setMileageY(0);
    QSignalSpy posX(&head, &Head::posXChanged);
    QSignalSpy xPos(&head, &Head::xPosChanged);
    QSignalSpy mileageX(&head, &Head::mileageXChanged);
    QSignalSpy yPos(&head, &Head::yPosChanged);

    // Mileage adds distance whatever the direction. X goes to 10 mm, then -2000 pulses puts it at
    // -5 mm, 15 mm away, so the mileage becomes 25; the return to 0 adds 5 and makes 30. The
    // repeated 4000 changes neither value nor signal count.
    const struct {
        bool isX;
        qint32 pulses;
        double posX, posY, mileageX, mileageY;
        int posXChanges;
    } steps[] = {
        {true, 4000, 10, 0, 10, 0, 1},    {true, 4000, 10, 0, 10, 0, 1}, {true, -2000, -5, 0, 25, 0, 2},
        {false, 8000, -5, 10, 25, 10, 2}, {false, 0, -5, 0, 25, 20, 2},  {true, 0, 0, 0, 30, 20, 3},
    };
    for (const auto &step : steps) {
        head.onPosChanged(step.isX ? adlink.axisX() : adlink.axisY(), step.pulses);
        QCOMPARE(head.posX(), step.posX);
        QCOMPARE(head.posY(), step.posY);
        QCOMPARE(head.mileageX(), step.mileageX);
        QCOMPARE(head.mileageY(), step.mileageY);
        QCOMPARE(posX.size(), step.posXChanges);
        QCOMPARE(mileageX.size(), step.posXChanges);
    }
    QCOMPARE(xPos.size(), 4); // every X report, the equal one included
    QCOMPARE(yPos.size(), 2);
    // Entry 1 is the repeated report. It carries 10 mm again, while posXChanged was not sent for
    // it.
    QCOMPARE(xPos.at(1).at(0).toDouble(), 10.0);

    // Another axis is ignored.
    head.onPosChanged(adlink.axisZ0(), 4000);
    QCOMPARE(xPos.size(), 4);
    QCOMPARE(yPos.size(), 2);

    // The write accessor moves the mirror without a position report.
    head.setPosX(1);
    // From 0 to 1 mm adds 1 to the mileage of 30.
    QCOMPARE(head.mileageX(), 31.0);
    QCOMPARE(xPos.size(), 4);

    // The driver's mirror pass reaches the head.
    aps().APS_set_command(adlink.axisX(), 2000);
    adlink.__update();
    // The command of 2000 pulses is 5 mm. Coming from 1 mm it adds 4 to the mileage, 31 + 4 = 35,
    // so a position set by hand counts as the start of the next distance.
    QCOMPARE(head.posX(), 5.0);
    QCOMPARE(head.mileageX(), 35.0);
}

void TstHead::limits()
{
    const Head &head = *world->head;
    // QVector3D stores floats, so the expected values are float literals as well.
    QCOMPARE(head.limitsp(), QVector3D(835.5f, 447.7f, 31.3325f));
    QCOMPARE(head.limitsn(), QVector3D(-28.3325f, -52.29125f, -0.025f));
}

void TstHead::storeAndTolerantLoad()
{
    Head &head = *world->head;
    head.setMileageX(12.5);
    head.setMileageY(7);
    head.setOrdRef(QPointF(600.5, 300));
    QJsonObject json{{"other", true}};
    // The snapshot is added to the object it is given: the foreign key "other" has to be there
    // afterwards. Points are stored as arrays of two numbers.
    head.ioSnapshotStore(json);
    QCOMPARE(json, (QJsonObject{{"other", true},
                                {"mileageX", 12.5},
                                {"mileageY", 7.0},
                                {"RefOrd", QJsonArray{600.5, 300.0}},
                                {"Nozzle0Off", QJsonArray{118.0, -43.0}}}));

    QSignalSpy ordRef(&head, &Head::ordRefChanged);
    // An array with one bad element is still taken, and the text "a" reads as 0, so the reference
    // becomes (10, 0). Both coordinates change, but ordRefChanged is sent once.
    head.ioLoad(QJsonObject{{"RefOrd", QJsonArray{10, "a"}}});
    QCOMPARE(head.ordRef(), QPointF(10, 0));
    QCOMPARE(head.ordRefX(), 10.0);
    QCOMPARE(head.ordRefY(), 0.0);
    QCOMPARE(ordRef.size(), 1);

    // Absent keys and values of the wrong type keep what the head has.
    head.ioLoad(QJsonObject{{"mileageX", "lots"}, {"RefOrd", "here"}, {"Nozzle0Off", 5}});
    QCOMPARE(head.ordRef(), QPointF(10, 0));
    QCOMPARE(head.nozzle0Off(), QPointF(118, -43));
    QCOMPARE(head.mileageX(), 12.5);
    QCOMPARE(head.mileageY(), 7.0);

    head.ioLoad(QJsonObject{{"mileageX", 1.5}, {"mileageY", 2}, {"Nozzle0Off", QJsonArray{117.25, -42}}});
    QCOMPARE(head.mileageX(), 1.5);
    QCOMPARE(head.mileageY(), 2.0);
    QCOMPARE(head.nozzle0Off(), QPointF(117.25, -42));

    // The reset gives the two taught points their default values and leaves the mileage, which
    // stays at the 1.5 just loaded.
    head.hardReset();
    QCOMPARE(head.ordRef(), QPointF(604, 299));
    QCOMPARE(head.nozzle0Off(), QPointF(118, -43));
    QCOMPARE(head.mileageX(), 1.5);
}

void TstHead::onTheFlyRight()
{
    CameraFake camera(QStringLiteral("lower"), QPoint());
    objectRegistry.cameraLower = &camera;
    QList<qint32> frames;
    // The direct connection runs the lambda inside the camera's signal, so the list is complete
    // when the pass returns and no event loop is needed.
    connect(
        &camera, &CameraFake::newFrameWithId, this, [&](const QImage &, qint32 nozzle) { frames << nozzle; },
        Qt::DirectConnection);
    XLogCapture log;
    const QString b4 = QString::number(world->sim.adlink->b204Id());
    CardTap tap;
    QCOMPARE(world->head->cameraToRight(QPointF(300, 100)), 0);

    QCOMPARE(world->vision->snrName(), Snrr::SNR_ONTHEFLYR);
    // The last value tells the two directions apart: 0 for the pass to the right, 1 in
    // onTheFlyLeft().
    QVERIFY(tap.calls.contains("APS_set_trigger_param(" + b4 + ", 4, 0)"));
    // The table holds each nozzle's ordX in pulses, from nozzle 3 down to nozzle 0: 500 mm * 400 =
    // 200000, then 40 mm or 16000 pulses less per nozzle. The frames below arrive in that same
    // order.
    QVERIFY(
        tap.calls.contains("APS_set_trigger_table_data(" + b4 + ", 0, [200000 184000 168000 152000], 4)"));
    QCOMPARE(frames, (QList<qint32>{3, 2, 1, 0}));
    QCOMPARE(xyCmdPulses(), QPoint(120000, 80000));
    QCOMPARE(log.count(QStringLiteral("ontheflyr from"), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("ontheflyr triggered count"), QtCriticalMsg), 0);
}

void TstHead::onTheFlyLeft()
{
    // Nozzle 1 re-taught: the table follows the nozzles' ordX.
    world->nozzle(1).setOrdX(421.0025);
    const QString b4 = QString::number(world->sim.adlink->b204Id());
    XLogCapture log;
    CardTap tap;
    QCOMPARE(world->head->nozzleToLeft(QPointF(100, 100), 3), 0);

    QCOMPARE(world->vision->snrName(), Snrr::SNR_ONTHEFLY);
    QVERIFY(tap.calls.contains("APS_set_trigger_param(" + b4 + ", 4, 1)"));
    // The left pass lists the nozzles upwards from 0. The second entry is the re-taught nozzle 1,
    // 421.0025 * 400 = 168401, so a table built from fixed 40 mm steps would not match.
    QVERIFY(
        tap.calls.contains("APS_set_trigger_table_data(" + b4 + ", 0, [152000 168401 184000 200000], 4)"));
    // Nozzle 3 over (100, 100): head at (100 - 118 + 120, 143).
    QCOMPARE(xyCmdPulses(), QPoint(40800, 114400));
    // No camera fired a frame, and the left pass does not count them.
    QCOMPARE(log.count(QStringLiteral("ontheflyr"), QtCriticalMsg, true), 0);
}

void TstHead::onTheFlyRightWrongCountIsLogged()
{
    // The card fires the first position, then the rest of its table is lost.
    shimTest::setTriggerHook([] {
        // The hook works on the table that the simulated card itself uses, so it holds the same
        // mutex.
        QMutexLocker lock(&shimMutex);
        shimTriggerTable[1][0].clear();
    });
    XLogCapture log;
    const int moved = world->head->nozzleToRight(QPointF(150, 50), 0);
    // Removed before the first check, since a failed check leaves the test and the hook would go
    // on emptying the tables of later passes.
    shimTest::setTriggerHook({});
    // A wrong count does not fail the move: it returns 0, and only the critical log entry tells of
    // the lost triggers.
    QCOMPARE(moved, 0);
    const QList<XLogCapture::Record> records = log.records();
    const auto found = std::find_if(records.begin(), records.end(), [](const XLogCapture::Record &r) {
        return r.text.startsWith(QStringLiteral("ontheflyr triggered count"));
    });
    // Must stand before the two checks below, which dereference the iterator.
    QVERIFY(found != records.end());
    QCOMPARE(found->type, QtCriticalMsg);
    QCOMPARE(found->text, QStringLiteral("ontheflyr triggered count 1"));
}

void TstHead::haltRefusesHeadMovesAndThePass()
{
    // Once a halt is asked for, neither a gantry move nor an on-the-fly pass reaches the
    // card (the pass does not even arm its trigger) until the next start clears it.
    QCOMPARE(world->head->cameraTo(QPointF(20, 15)), 0);
    world->sim.activeObject->setIsHalting(true);
    // Both calls are caught inside the lambda, so recorded() gets to stop its recording and
    // returns the calls of the two refused moves together.
    const QList<shimTest::Call> calls = recorded([&] {
        Ex ex = catchEx([&] { world->head->cameraTo(QPointF(200, 150)); });
        QCOMPARE(ex.error(), Exx::EX_USER_HALT);
        QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (moving axes %1,%2)")
                                 .arg(world->sim.adlink->axisX())
                                 .arg(world->sim.adlink->axisY()));
        ex = catchEx([&] { world->head->nozzleToRight(QPointF(150, 50), 0); });
        QCOMPARE(ex.error(), Exx::EX_USER_HALT);
        QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (on-the-fly pass)"));
    });
    for (const char *command :
         {"APS_absolute_linear_move", "APS_set_axis_param", "APS_set_trigger_table_data"})
        QVERIFY2(callsOf(calls, command).isEmpty(), command);
    // Still the target of the first move, 20 * 400 = 8000 and 15 * 800 = 12000, so neither refused
    // call moved the command.
    QCOMPARE(xyCmdPulses(), QPoint(8000, 12000));
    world->sim.activeObject->setIsHalting(false);
    QCOMPARE(world->head->cameraTo(QPointF(200, 150)), 0);
    QCOMPARE(xyCmdPulses(), QPoint(80000, 120000));
}

void TstHead::cardFailurePassesThroughAndFreesTheMutex()
{
    Head &head = *world->head;
    // A known mirror value, so that the check after the failure shows that a move the card refused
    // leaves the displayed position alone.
    head.setPosX(0);
    QVERIFY(shimTest::failEntry("APS_absolute_linear_move", -7));
    const Ex ex = catchEx([&] { head.nozzleTo(QPointF(100, 100), 1); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    // The card's return code is carried unchanged into the text of the exception.
    QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: -7"));
    QCOMPARE(head.posX(), 0.0);
    shimTest::clearFailures();
    // The same move again: it would not get through if the failed one still held the head mutex.
    // Nozzle 1 over (100, 100) puts the head at (22, 143) mm, which is 8800 and 114400 pulses.
    QCOMPARE(head.nozzleTo(QPointF(100, 100), 1), 0);
    QCOMPARE(xyCmdPulses(), QPoint(8800, 114400));
}

QTEST_MAIN(TstHead)
#include "tst_head.moc"
