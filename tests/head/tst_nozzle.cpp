// Nozzle: speed levels and targets as the card receives them, the vacuum outputs, the
// sensor and position mirrors, offX, the jogs, the colour, persistence and resets.
#include "HeadWorld.h"
#include "media/ParcelLookup.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

// Drives Nozzle objects against a simulated card and checks both the calls that reach the card and
// the state the nozzle reports. One world is shared by the tests: it is built once and reset
// before each test row. Motion and output tests record the card calls between startRecording and
// stopRecording, then compare axis, pulses, speeds or channels. The Ui jogs finish on a pool
// thread, so their results are polled with QTRY macros, while direct calls are compared at once.
class TstNozzle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void speedTable_data();
    void speedTable();
    void badSpeedLevelSendsNothing();
    void targetsTruncateTowardZero_data();
    void targetsTruncateTowardZero();
    void vacuumOutputOrder_data();
    void vacuumOutputOrder();
    void vacuumSensorFollowsItsInputBit();
    void positionMirror();
    void offXFollowsNozzle0();
    void jogsRunOnThePoolUnderTheirIds();
    void relativeJogStartsFromTheCardCommand();
    void jogFailureGoesToXRay();
    void cellColor_data();
    void cellColor();
    void storeAndTolerantLoad();
    void resets();

private:
    std::unique_ptr<HeadWorld> world;
};

namespace {
// Answers retCodes for the colour test: records exist for ids 1..4 only.
class FourParcels : public ParcelLookup {
public:
    // Null for each id: this lookup offers return codes but no parcel objects.
    Parcel *parcel(int) const override { return nullptr; }
    std::optional<int> retCodeOf(int id) const override
    {
        // The ids double as payloads in the colour table: 1 is not programmed (-1), 2 passed (0),
        // 3 failed (7) and 4 lies below -1 (-5).
        static const QMap<int, int> codes{{1, -1}, {2, 0}, {3, 7}, {4, -5}};
        // An unknown id must stay distinct from code 0. QMap::value would return 0 for it, which
        // the colour table treats as passed.
        if (!codes.contains(id))
            return std::nullopt;
        return codes.value(id);
    }
};
} // namespace

void TstNozzle::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
}

void TstNozzle::init()
{
    // Calls the world's own reset and keeps the object; the world.reset() in cleanupTestCase
    // destroys it.
    world->reset();
}

void TstNozzle::cleanupTestCase()
{
    world.reset();
}

void TstNozzle::speedTable_data()
{
    QTest::addColumn<QString>("axis");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("vel");
    QTest::addColumn<int>("acc");
    QTest::addColumn<int>("dec");
    // The z levels are 0.1, 0.6, 0.8 and 1 of the high row, and both ramps are 1.2 times the
    // velocity: 200000 x 1.2 = 240000. On the u axis the ramps equal the velocity.
    QTest::newRow("z crawl") << "z" << 0 << 200000 << 240000 << 240000;
    QTest::newRow("z low") << "z" << 1 << 1200000 << 1440000 << 1440000;
    QTest::newRow("z medium") << "z" << 2 << 1600000 << 1920000 << 1920000;
    QTest::newRow("z high") << "z" << 3 << 2000000 << 2400000 << 2400000;
    QTest::newRow("u crawl") << "u" << 0 << 100000 << 100000 << 100000;
    QTest::newRow("u medium") << "u" << 2 << 800000 << 800000 << 800000;
}

void TstNozzle::speedTable()
{
    QFETCH(QString, axis);
    QFETCH(int, speed);
    QFETCH(int, vel);
    QFETCH(int, acc);
    QFETCH(int, dec);
    world->option->setSpeed(speed);
    Nozzle &nozzle = world->nozzle(1);
    const bool z = axis == QLatin1String("z");
    const qint32 cardAxis = z ? nozzle.axisZ() : nozzle.axisU();

    shimTest::startRecording();
    // Z has 400 pulses per unit and U has 0.036 units per pulse, so the targets become 1 x 400 =
    // 400 and 36 / 0.036 = 1000.
    z ? nozzle.zToW(1) : nozzle.uToW(36);
    const QList<shimTest::Call> calls = shimTest::stopRecording();

    const auto params = callsOf(calls, "APS_set_axis_param");
    // The ramps are looked for among the parameters set, so others may be there too. The move
    // below is compared as a whole list, which also proves that exactly one was sent.
    QVERIFY(params.contains(QList<qint32>{cardAxis, PRA_ACC, acc}));
    QVERIFY(params.contains(QList<qint32>{cardAxis, PRA_DEC, dec}));
    QCOMPARE(callsOf(calls, "APS_absolute_move"), (QList<QList<qint32>>{{cardAxis, z ? 400 : 1000, vel}}));
}

void TstNozzle::badSpeedLevelSendsNothing()
{
    // The levels run from 0 to 3, so 4 is the first value past the table.
    world->option->setSpeed(4);
    Nozzle &nozzle = world->nozzle(0);
    // Covers five ways to start a move, because each has to look up the speed level before it
    // reaches the card.
    const QList<std::function<void()>> moves = {
        [&] { nozzle.zTo(1); },  [&] { nozzle.zToW(1); }, [&] { nozzle.zUp(); },
        [&] { nozzle.uToW(1); }, [&] { nozzle.uZero(); },
    };
    for (const auto &move : moves) {
        shimTest::startRecording();
        const Ex ex = catchEx(move);
        // An empty recording means the level was refused before the first card call, so not even
        // an acceleration was changed.
        QVERIFY(shimTest::stopRecording().isEmpty());
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), QStringLiteral("bad option: speed == 4;"));
    }
}

void TstNozzle::targetsTruncateTowardZero_data()
{
    QTest::addColumn<QString>("axis");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("pulses");
    // 0.0049 x 400 = 1.96 becomes 1 and -1.96 becomes -1, where rounding down would give -2. For
    // U, -0.05 / 0.036 is about -1.39 and also becomes -1.
    QTest::newRow("z 0.0049") << "z" << 0.0049 << 1;
    QTest::newRow("z -0.0049") << "z" << -0.0049 << -1;
    QTest::newRow("z 12.3456") << "z" << 12.3456 << 4938;
    QTest::newRow("u 90") << "u" << 90.0 << 2500;
    QTest::newRow("u -0.05") << "u" << -0.05 << -1;
}

void TstNozzle::targetsTruncateTowardZero()
{
    QFETCH(QString, axis);
    QFETCH(double, value);
    QFETCH(int, pulses);
    Nozzle &nozzle = world->nozzle(3);
    const bool z = axis == QLatin1String("z");
    shimTest::startRecording();
    z ? nozzle.zToW(value) : nozzle.uToW(value);
    const auto moves = callsOf(shimTest::stopRecording(), "APS_absolute_move");
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves[0].value(0), z ? nozzle.axisZ() : nozzle.axisU());
    QCOMPARE(moves[0].value(1), pulses);
    // The nozzle reports the target the card was given, not the one asked for: 0.0049 reads back
    // as 1 / 400 = 0.0025.
    QCOMPARE(z ? nozzle.zCmd() : nozzle.uTgt(), z ? pulses / 400.0 : pulses * 0.036);
}

void TstNozzle::vacuumOutputOrder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<QList<qint32>>>("writes"); // channel, level
    QTest::addColumn<bool>("vacuumOn");
    QTest::addColumn<bool>("airOn");
    // Nozzle 2: supply on channel 18, release on channel 22.
    QTest::newRow("suck") << "suck" << QList<QList<qint32>>{{22, 0}, {18, 1}} << true << false;
    QTest::newRow("puff") << "puff" << QList<QList<qint32>>{{22, 1}, {18, 0}} << false << true;
    QTest::newRow("shut") << "shut" << QList<QList<qint32>>{{22, 0}, {18, 0}} << false << false;
}

void TstNozzle::vacuumOutputOrder()
{
    QFETCH(QString, operation);
    QFETCH(QList<QList<qint32>>, writes);
    QFETCH(bool, vacuumOn);
    QFETCH(bool, airOn);
    Nozzle &nozzle = world->nozzle(2);
    nozzle.puffUi(); // a state every operation changes something of
    if (operation == QLatin1String("puff"))
        nozzle.suckUi();

    shimTest::startRecording();
    if (operation == QLatin1String("suck"))
        nozzle.suckUi();
    else if (operation == QLatin1String("puff"))
        nozzle.puffUi();
    else
        nozzle.shutUi();
    QList<QList<qint32>> made;
    // The recorder also holds calls made by other threads, so just the output writes of this
    // thread are kept, in the order they were made.
    for (const shimTest::Call &call : shimTest::stopRecording())
        if (qstrcmp(call.name, "APS_write_d_channel_output") == 0 &&
            call.thread == QThread::currentThreadId()) {
            QCOMPARE(call.args.value(0), world->sim.adlink->b204Id());
            // Arguments 2 and 3 are the channel and the level; argument 0, the card, was checked
            // above.
            made << QList<qint32>{call.args.value(2), call.args.value(3)};
        }
    QCOMPARE(made, writes);
    QCOMPARE(nozzle.vacuumOn(), vacuumOn);
    QCOMPARE(nozzle.airOn(), airOn);
    nozzle.shutUi();
}

void TstNozzle::vacuumSensorFollowsItsInputBit()
{
    Adlink &adlink = *world->sim.adlink;
    shimTest::setInput(adlink.b204Id(), 17, true);
    // The driver's pass reads the inputs, and the nozzle may learn of the change later, hence the
    // polling below.
    adlink.__update();
    QTRY_VERIFY(world->nozzle(1).vacuumSensorOn());
    QVERIFY(world->nozzle(1).vacuumSensed());
    for (const int other : {0, 2, 3})
        QVERIFY(!world->nozzle(other).vacuumSensorOn());

    // The same channel on the other card is another input.
    QSignalSpy changed(&world->nozzle(1), &Nozzle::vacuumSensorOnChanged);
    shimTest::setInput(adlink.b204Id(), 17, false);
    shimTest::setInput(adlink.b208Id(), 17, true);
    adlink.__update();
    QTRY_VERIFY(!world->nozzle(1).vacuumSensorOn());
    // The spy was set up after the sensor came on, so the single signal is the fall on the
    // nozzle's own card. The rise on the other card adds none.
    QCOMPARE(changed.size(), 1);
    // Puts the simulated input back, so that it does not stay set for later tests.
    shimTest::setInput(adlink.b208Id(), 17, false);
}

void TstNozzle::positionMirror()
{
    Nozzle &nozzle = world->nozzle(0);
    // Mileage adds up over moves, so the counters and positions start from zero. This happens
    // before the spies exist, which keeps the setup out of their counts.
    nozzle.setMileageZ(0);
    nozzle.setMileageU(0);
    nozzle.setPosZ(0);
    nozzle.setPosU(0);
    QSignalSpy posZ(&nozzle, &Nozzle::posZChanged);
    QSignalSpy zPos(&nozzle, &Nozzle::zPosChanged);
    QSignalSpy mileageZ(&nozzle, &Nozzle::mileageZChanged);

    const qint32 z = nozzle.axisZ();
    // Mileage grows by the distance travelled, whatever the direction. 800 pulses are 2 units;
    // going on to -400, which is -1, adds 3 and makes 5; returning to 0 adds 1 and makes 6. A
    // repeated position adds nothing. posChanges is a running total, not a count per step.
    const struct {
        qint32 pulses;
        double posZ;
        double mileageZ;
        int posChanges;
    } steps[] = {{800, 2, 2, 1}, {800, 2, 2, 1}, {-400, -1, 5, 2}, {-400, -1, 5, 2}, {0, 0, 6, 3}};
    for (const auto &step : steps) {
        nozzle.onPosChanged(z, step.pulses);
        QCOMPARE(nozzle.posZ(), step.posZ);
        QCOMPARE(nozzle.mileageZ(), step.mileageZ);
        QCOMPARE(posZ.size(), step.posChanges);
        QCOMPARE(mileageZ.size(), step.posChanges);
        // zPosChanged fires on each report, also when the position repeats: five steps give five
        // signals here but only three of posZChanged.
        QCOMPARE(zPos.last().at(0).toDouble(), step.posZ);
    }
    QCOMPARE(zPos.size(), 5);

    QSignalSpy uPos(&nozzle, &Nozzle::uPosChanged);
    nozzle.onPosChanged(nozzle.axisU(), 2500);
    QCOMPARE(nozzle.posU(), 90.0);
    QCOMPARE(nozzle.mileageU(), 90.0);
    QCOMPARE(uPos.size(), 1);
    // Another nozzle's axes leave this one alone.
    nozzle.onPosChanged(world->nozzle(1).axisZ(), 4000);
    QCOMPARE(nozzle.posZ(), 0.0);
    QCOMPARE(zPos.size(), 5);

    // The driver's mirror pass reaches the nozzles.
    aps().APS_set_command(z, 1200);
    world->sim.adlink->__update();
    // 1200 / 400 = 3. No polling is needed, because the position has reached the nozzle by the
    // time __update returns.
    QCOMPARE(nozzle.posZ(), 3.0);
}

void TstNozzle::offXFollowsNozzle0()
{
    QCOMPARE(world->nozzle(0).offX(), 0.0);
    QCOMPARE(world->nozzle(2).offX(), 80.0);
    // QSignalSpy cannot be copied, so the list holds shared pointers to the spies.
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (Nozzle *nozzle : nozzleList)
        spies << std::make_shared<QSignalSpy>(nozzle, &Nozzle::ordXChanged);
    // Each offX is measured from nozzle 0, so a new ordX there shifts the offsets of the others
    // although they have not moved. That is why all nozzles must announce ordXChanged, once each.
    world->nozzle(0).setOrdX(390);
    for (const auto &spy : spies)
        QCOMPARE(spy->size(), 1);
    QCOMPARE(world->nozzle(0).offX(), 0.0);
    QCOMPARE(world->nozzle(3).offX(), 110.0);
    // Within the fuzzy tolerance nothing is re-taught.
    world->nozzle(0).setOrdX(390 + 1e-11);
    QCOMPARE(spies[1]->size(), 1);

    // Teaching takes the head's X command position.
    aps().APS_set_command(world->sim.adlink->axisX(), 150000);
    // X also has 400 pulses per unit: 150000 / 400 = 375.
    world->nozzle(1).onSaveOrdX();
    QCOMPARE(world->nozzle(1).ordX(), 375.0);
}

void TstNozzle::jogsRunOnThePoolUnderTheirIds()
{
    Nozzle &nozzle = world->nozzle(2);
    Adlink &adlink = *world->sim.adlink;
    XLogCapture log;
    // Each jog is awaited before the next starts, since the relative ones build on the command
    // left behind: U goes 2500 - 45 / 0.036 = 1250 and Z goes 800 - 1 x 400 = 400.
    nozzle.zToUi(2);
    QTRY_COMPARE(adlink.axisCmd(nozzle.axisZ()), 800);
    nozzle.uToUi(90);
    QTRY_COMPARE(adlink.axisCmd(nozzle.axisU()), 2500);
    nozzle.uRelToUi(-45);
    QTRY_COMPARE(adlink.axisCmd(nozzle.axisU()), 1250);
    nozzle.zRelToUi(-1);
    QTRY_COMPARE(adlink.axisCmd(nozzle.axisZ()), 400);
    // The four jogs of nozzle 2 each log their own id once. The space after the number keeps an id
    // from matching the start of a longer one.
    for (const int id : {80, 81, 82, 83})
        QTRY_COMPARE(log.count(QStringLiteral("reg %1 ").arg(id), QtDebugMsg), 1);
    // No entry may still be false: the test ends when the head's axes have come to rest, so no
    // motion runs on into the next test.
    QTRY_VERIFY(adlink.axesIsDone(adlink.headAxes()).indexOf(false) < 0);
}

void TstNozzle::relativeJogStartsFromTheCardCommand()
{
    Nozzle &nozzle = world->nozzle(0);
    // posU says 0; the card says 90 degrees.
    nozzle.setPosU(0);
    // 2500 pulses plus 90 / 0.036 = 2500 make 5000. A jog that started from posU would stop at
    // 2500. Likewise Z goes from 400 to 400 + 0.5 x 400 = 600.
    aps().APS_set_command(nozzle.axisU(), 2500);
    nozzle.onURelTo(90);
    QCOMPARE(world->sim.adlink->axisCmd(nozzle.axisU()), 5000);
    aps().APS_set_command(nozzle.axisZ(), 400);
    nozzle.onZRelTo(0.5);
    QCOMPARE(world->sim.adlink->axisCmd(nozzle.axisZ()), 600);
}

void TstNozzle::jogFailureGoesToXRay()
{
    // An unprobed driver makes the move fail. A pool thread has no caller to catch the exception,
    // so the jog must leave it in xray.
    world->sim.adlink->setProbed(false);
    world->nozzle(1).zToUi(1);
    QTRY_COMPARE(world->sim.xray->ex().error(), Exx::EX_ADLINK_NO_PROBED);
    // Clears the first error, so that the second check cannot pass on what the Ui jog left behind.
    // onUTo runs in this thread and needs no polling.
    world->sim.xray->setEx(Ex());
    world->nozzle(1).onUTo(1);
    QCOMPARE(world->sim.xray->ex().error(), Exx::EX_ADLINK_NO_PROBED);
}

void TstNozzle::cellColor_data()
{
    QTest::addColumn<bool>("isUsed");
    QTest::addColumn<int>("payload");
    QTest::addColumn<bool>("records");
    QTest::addColumn<QColor>("color");
    // Being unused outranks the payload: parcel 3 has a record and would otherwise show as failed.
    QTest::newRow("not used") << false << 3 << true << QColor(128, 128, 128);
    // Payloads below 1 are states rather than parcel ids, and their colours do not depend on a
    // record: -2 is free, -1 unavailable and 0 a part without a record.
    QTest::newRow("free") << true << -2 << true << QColor(0, 0, 0);
    QTest::newRow("unavailable") << true << -1 << true << QColor(165, 42, 42);
    QTest::newRow("part without record") << true << 0 << true << QColor(0, 0, 128);
    QTest::newRow("not programmed") << true << 1 << true << QColor(0, 255, 255);
    QTest::newRow("passed") << true << 2 << true << QColor(0, 128, 0);
    QTest::newRow("failed") << true << 3 << true << QColor(127, 0, 0);
    QTest::newRow("below -1") << true << 4 << true << QColor(255, 127, 127);
    QTest::newRow("missing record") << true << 5 << true << QColor(128, 0, 128);
    // Payload 2 is green when records exist. Without a lookup it gets the same colour as a parcel
    // whose record is missing.
    QTest::newRow("no records at all") << true << 2 << false << QColor(128, 0, 128);
}

void TstNozzle::cellColor()
{
    QFETCH(bool, isUsed);
    QFETCH(int, payload);
    QFETCH(bool, records);
    QFETCH(QColor, color);
    FourParcels parcels;
    objectRegistry.parcelLookup = records ? &parcels : nullptr;
    Nozzle &nozzle = world->nozzle(0);
    QSignalSpy changed(&nozzle, &Nozzle::cellColorChanged);
    nozzle.setIsUsed(isUsed);
    nozzle.setPayload(payload);
    // rgb() compares the red, green and blue channels and leaves out the alpha a QColor carries.
    QCOMPARE(nozzle.cellColor().rgb(), color.rgb());
    // In the free row the nozzle may already be used and empty, so nothing need change and no
    // signal is required.
    QVERIFY(!changed.isEmpty() || payload == -2);
    objectRegistry.parcelLookup = nullptr;
}

void TstNozzle::storeAndTolerantLoad()
{
    Nozzle &nozzle = world->nozzle(1);
    nozzle.setMileageU(12.5);
    nozzle.setMileageZ(3.25);
    nozzle.setIsUsed(false);
    // The foreign key must survive: storing adds to the object it is given instead of replacing
    // it.
    QJsonObject json{{QStringLiteral("other"), 1}};
    nozzle.ioSnapshotStore(json);
    QCOMPARE(json,
             (QJsonObject{{"other", 1},
                          {"mileageU", 12.5},
                          {"mileageZ", 3.25},
                          {"ordX", 420.0},
                          {"isUsed", false},
                          {"payloadId", -2}}));

    // Keys that are absent leave their fields alone, so mileageZ and ordX keep their values.
    nozzle.ioLoad(QJsonObject{{"mileageU", 1.0}, {"isUsed", true}});
    QCOMPARE(nozzle.mileageU(), 1.0);
    QCOMPARE(nozzle.mileageZ(), 3.25);
    QCOMPARE(nozzle.ordX(), 420.0);
    QVERIFY(nozzle.isUsed());

    // Wrong types keep what the nozzle has.
    nozzle.ioLoad(QJsonObject{{"mileageU", "a"}, {"mileageZ", QJsonArray{}}, {"ordX", "x"}, {"isUsed", 0}});
    QCOMPARE(nozzle.mileageU(), 1.0);
    QCOMPARE(nozzle.mileageZ(), 3.25);
    QCOMPARE(nozzle.ordX(), 420.0);
    QVERIFY(nozzle.isUsed());

    // An integer 0 is a valid JSON number and clears the mileage, whereas the 0 given for isUsed
    // above was refused because that field takes a boolean.
    nozzle.ioLoad(QJsonObject{{"ordX", 431.5}, {"mileageZ", 0}, {"isUsed", false}});
    QCOMPARE(nozzle.ordX(), 431.5);
    QCOMPARE(nozzle.mileageZ(), 0.0);
    QVERIFY(!nozzle.isUsed());
}

void TstNozzle::resets()
{
    Nozzle &nozzle = world->nozzle(2);
    nozzle.setOrdX(1);
    nozzle.setPayload(7);
    nozzle.setIsUsed(false);
    nozzle.setMileageZ(9);
    nozzle.hardReset();
    // A hard reset brings back this nozzle's own ordX, frees the payload but remembers 7 as the
    // last one, and marks the nozzle as used. Mileage is wear and is kept.
    QCOMPARE(nozzle.ordX(), 460.0);
    QCOMPARE(nozzle.payloadId(), -2);
    QCOMPARE(nozzle.lastPayloadId(), 7);
    QVERIFY(nozzle.isUsed());
    QCOMPARE(nozzle.mileageZ(), 9.0);

    nozzle.setPayload(0);
    nozzle.ioClose();
    QCOMPARE(nozzle.payloadId(), 0); // only a parcel is taken at close
    nozzle.setPayload(5);
    nozzle.ioClose();
    QCOMPARE(nozzle.payloadId(), -2);
    nozzle.setPayload(0);
    // Unlike ioClose, ioReset frees the nozzle even when its payload is 0.
    nozzle.ioReset();
    QCOMPARE(nozzle.payloadId(), -2);

    QSignalSpy cached(&nozzle, &Nozzle::isUsedCachedChanged);
    // Copies isUsed, true since the hard reset, into the cached flag. The one signal shows that
    // the cached flag was false before.
    nozzle.cacheIsUsed();
    QVERIFY(nozzle.isUsedCached());
    QCOMPARE(cached.size(), 1);
    // This sets ordX to zero, not to the 460 that hardReset restores.
    nozzle.resetOrdX();
    QCOMPARE(nozzle.ordX(), 0.0);
}

QTEST_MAIN(TstNozzle)
#include "tst_nozzle.moc"
