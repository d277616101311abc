// Head pick and place on the simulated cards: the failed-nozzle list, the fault
// injection, dry run, the output order of a place; and height teaching: probing,
// saving, propagation to a medium's taught cells or to every socket, the clamp checks.
#include "HeadWorld.h"
#include "MediaWorld.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Clamp.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// A tube feeder whose mouths in use are cells 0 and 2 of three.
class TwoMouthTube : public TestMedium {
public:
    TwoMouthTube() : TestMedium(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 3) {}
    // Cell 1 is left out on purpose: a probe that spreads its height through teachCells() must
    // leave that cell alone, which the tube row of cellProbePropagates checks with true, false,
    // true.
    QList<Cell *> teachCells() override { return {cell(0), cell(2)}; }
};

struct Write {
    qint32 channel;
    bool on;
    friend bool operator==(const Write &a, const Write &b) { return a.channel == b.channel && a.on == b.on; }
};
} // namespace

// The tests share one HeadWorld and the global device and clamp lists, built once in initTestCase.
// init() therefore has to bring outputs, dry run and stored values back to a known state before
// each test or data row.
class TstHeadPick : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void pick_data();
    void pick();
    void placeOutputOrder();
    void mismatchedListsRefusedBeforeAnyMove();
    void cellProbePropagates_data();
    void cellProbePropagates();
    void socketProbeOpensClampAndSetsAll64();
    void fastSocketHeightRefusesClosedClamp();
    void cellProbeFailureEmitsHeightFail();
    void saveHandLoweredHeight();

private:
    // The point is an I/O address: x picks the output word, y the bit in it. For (1, 5) the test
    // is word 1 against 1 << 5 = 32.
    bool outputOn(QPoint point) const;
    // Probes until the simulator's random probe failure lets one through.
    double probeCell(Cell *cell, int nozzle);
    // The clamps are created from this world's card object, so cleanupTestCase empties the lists
    // before it releases the world.
    std::unique_ptr<HeadWorld> world;
};

void TstHeadPick::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
    clampListCreate(world->sim.adlink.get());
    // A device's index is also the index of its clamp: the socket tests take deviceList.at(3)
    // together with clampList.at(3).
    for (int i = 0; i < Device::SocketCount; ++i)
        deviceList << new Device(i);
}

void TstHeadPick::init()
{
    world->reset();
    // A dry-run row of pick() leaves the option on, and the next test would then write no suction
    // at all.
    world->option->setDryRun(false);
    // pick() checks the valves of all nozzles, including those it does not name, so suction left
    // on by an earlier test would be taken for its own.
    for (Nozzle *n : nozzleList)
        n->shutUi();
}

void TstHeadPick::cleanup()
{
    // The environment belongs to the whole process. Clearing it here rather than at the end of
    // pick() also covers a row that returned early from a failed QCOMPARE; otherwise the next rows
    // would inject failures too.
    qunsetenv("tovra_random_pick_from_cells_fail");
    qunsetenv("tovra_random_pick_from_sockets_fail");
}

void TstHeadPick::cleanupTestCase()
{
    // qDeleteAll frees the objects but leaves their pointers in the list, hence the clear() after
    // each.
    qDeleteAll(deviceList);
    deviceList.clear();
    qDeleteAll(clampList);
    clampList.clear();
    world.reset();
}

bool TstHeadPick::outputOn(QPoint point) const
{
    return world->sim.outputWord(point.x()) & (1 << point.y());
}

// Returns the height carried by the last heightPass, or -1 when 40 attempts bring none. Callers
// must check for a value of at least 0 before they compare heights with it.
double TstHeadPick::probeCell(Cell *cell, int nozzle)
{
    QSignalSpy pass(world->head.get(), &Head::heightPass);
    for (int attempt = 0; attempt < 40 && pass.isEmpty(); ++attempt)
        world->head->autoHeightCell(cell, nozzle);
    if (pass.isEmpty())
        return -1;
    return pass.last().at(0).toDouble();
}

void TstHeadPick::pick_data()
{
    // "before" is the failed list as the caller hands it in, "failed" the same list after the
    // pick. "heldOff" is the id of the nozzle whose vacuum sensor reads off, with -1 matching no
    // nozzle.
    QTest::addColumn<bool>("sockets");
    QTest::addColumn<QList<int>>("nozzles");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("heldOff");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QList<int>>("failed");

    const QList<int> all{0, 1, 2, 3};
    const QString cells = QStringLiteral("tovra_random_pick_from_cells_fail");
    const QString sockets = QStringLiteral("tovra_random_pick_from_sockets_fail");
    QTest::newRow("all take their part")
        << false << all << QList<int>{} << -1 << cells << QString() << false << QList<int>{};
    QTest::newRow("nozzle 2 senses no vacuum")
        << false << all << QList<int>{} << 2 << cells << QString() << false << QList<int>{2};
    QTest::newRow("socket pick, nozzle 1 senses none")
        << true << QList<int>{1, 3} << QList<int>{} << 1 << sockets << QString() << false << QList<int>{1};
    // Nozzles 0 and 1 both succeed, yet the result is 1: the return value is the length of the
    // whole list, including entries the caller brought along.
    QTest::newRow("caller's entry counted and shut again")
        << false << QList<int>{0, 1} << QList<int>{3} << -1 << cells << QString() << false << QList<int>{3};
    QTest::newRow("injection 1 fails every nozzle")
        << false << all << QList<int>{} << -1 << cells << QStringLiteral("1") << false << all;
    // The sensor failure and the injection each append the nozzle, and duplicates are kept: the
    // list becomes {2, 2} and the result 2.
    QTest::newRow("injection on top of a real failure")
        << false << QList<int>{2} << QList<int>{} << 2 << cells << QStringLiteral("1") << false
        << QList<int>{2, 2};
    QTest::newRow("injection not a number fails none")
        << false << all << QList<int>{} << -1 << cells << QStringLiteral("abc") << false << QList<int>{};
    QTest::newRow("injection 0 fails none")
        << false << all << QList<int>{} << -1 << cells << QStringLiteral("0") << false << QList<int>{};
    // Each source has its own variable, so with the cells variable at 1 all four nozzles must
    // still succeed from the sockets.
    QTest::newRow("cells variable leaves socket picks alone")
        << true << all << QList<int>{} << -1 << cells << QStringLiteral("1") << false << QList<int>{};
    QTest::newRow("sockets variable") << true << QList<int>{0} << QList<int>{} << -1 << sockets
                                      << QStringLiteral("1") << false << QList<int>{0};
    // Nozzle 2 reads no vacuum here and is still not listed, because a dry run does not judge the
    // sensors. The injection is separate from that check, as the next row shows.
    QTest::newRow("dry run senses nothing")
        << false << all << QList<int>{} << 2 << cells << QString() << true << QList<int>{};
    QTest::newRow("dry run still injects") << false << QList<int>{1} << QList<int>{} << -1 << cells
                                           << QStringLiteral("1") << true << QList<int>{1};
}

void TstHeadPick::pick()
{
    QFETCH(bool, sockets);
    QFETCH(QList<int>, nozzles);
    QFETCH(QList<int>, before);
    QFETCH(int, heldOff);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(bool, dryRun);
    QFETCH(QList<int>, failed);

    world->option->setDryRun(dryRun);
    // Rows with an empty value leave the variable unset, which is a different case from the rows
    // that set it to 0 or to text.
    if (!value.isEmpty())
        qputenv(variable.toUtf8().constData(), value.toUtf8());
    // The sensors are held, so a loaded simulator's late reaction cannot fail a nozzle.
    for (Nozzle *n : nozzleList)
        shimTest::holdInput(n->ioDiVacuumState().x(), n->ioDiVacuumState().y(), n->nozzleId() != heldOff);
    // A caller's earlier failure still holds suction until the pick shuts it.
    for (const int n : before)
        world->nozzle(n).suckUi();
    // Each nozzle gets its own height, 2.0, 3.0 and so on, so a height given to the wrong nozzle
    // shows up in the targets below.
    QList<double> heights;
    for (int i = 0; i < nozzles.size(); ++i)
        heights << 2.0 + i;

    // Recording starts after the sensors are held and the earlier suction is on, so the list holds
    // only the calls of the pick itself.
    shimTest::startRecording();
    // The list goes in and out: the pick appends its failures to what is already there, so it
    // needs a copy of the row's data.
    QList<int> list = before;
    const int result = sockets ? world->head->pickFromSockets(heights, nozzles, list)
                               : world->head->pickFromCells(heights, nozzles, list);
    const QList<shimTest::Call> calls = shimTest::stopRecording();

    QCOMPARE(list, failed);
    QCOMPARE(result, int(failed.size()));
    // Every named nozzle went down once to its height plus the 1 mm pick gap, and back.
    const QList<QList<qint32>> moves = callsOf(calls, "APS_absolute_move");
    // The axis counts 400 to the millimetre. The first nozzle, at height 2.0, must go to (2.0 +
    // 1.0) * 400 = 1200 and then to 0; a third move or a missing retreat fails the comparison.
    for (int i = 0; i < nozzles.size(); ++i) {
        const qint32 axis = world->nozzle(nozzles[i]).axisZ();
        QList<qint32> targets;
        for (const QList<qint32> &m : moves)
            if (m.at(0) == axis)
                targets << m.at(1);
        QCOMPARE(targets, (QList<qint32>{qint32((heights[i] + 1.0) * 400), 0}));
        QCOMPARE(world->nozzle(nozzles[i]).zCmd(), 0.0);
    }
    for (Nozzle *n : nozzleList) {
        const bool listed = failed.contains(n->nozzleId());
        // Suction may stay on only for a nozzle that took part and did not fail, and never in a
        // dry run. In the row with the caller's entry that leaves 0 and 1 on, while 3 is shut and
        // 2 was never opened.
        const bool sucking = !dryRun && nozzles.contains(n->nozzleId()) && !listed;
        QCOMPARE(outputOn(n->ioDoVacuumSupply()), sucking);
        QVERIFY(!outputOn(n->ioDoVacuumRelease()));
    }
    if (dryRun) {
        // Only the shut of the listed nozzles writes outputs, and it writes them off.
        for (const QList<qint32> &w : callsOf(calls, "APS_write_d_channel_output"))
            QCOMPARE(w.at(3), 0);
        // With no failed nozzle there is nothing to shut, so a dry run must not touch the outputs
        // even to write them off.
        if (failed.isEmpty())
            QVERIFY(callsOf(calls, "APS_write_d_channel_output").isEmpty());
    }
}

void TstHeadPick::placeOutputOrder()
{
    // The nozzle starts with suction on, as if it held a part, so the final check that the supply
    // is off proves the place switched it.
    world->nozzle(1).suckUi();
    const qint32 axis = world->nozzle(1).axisZ();
    const QPoint supply = world->nozzle(1).ioDoVacuumSupply();
    const QPoint release = world->nozzle(1).ioDoVacuumRelease();

    shimTest::startRecording();
    QList<int> failed;
    QCOMPARE(world->head->placeToCells({3.0}, {1}, failed), 0);
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QVERIFY(failed.isEmpty());

    // Down to 1 mm above the taught height, release on with the supply off, both off,
    // then up.
    QStringList trace;
    // Moves of the nozzle's Z axis and writes to its two valves go into one list, since their
    // order relative to each other is what matters. Both valves are matched against the word of
    // the supply; a release valve in another word would be missing from the trace and fail the
    // comparison.
    for (const shimTest::Call &c : calls) {
        if (qstrcmp(c.name, "APS_absolute_move") == 0 && c.args.at(0) == axis)
            trace << QStringLiteral("Z %1").arg(c.args.at(1));
        else if (qstrcmp(c.name, "APS_write_d_channel_output") == 0 && c.args.at(0) == supply.x()) {
            if (c.args.at(2) == supply.y())
                trace << QStringLiteral("supply %1").arg(c.args.at(3));
            else if (c.args.at(2) == release.y())
                trace << QStringLiteral("release %1").arg(c.args.at(3));
        }
    }
    // For the taught height 3.0 the target is (3.0 - 1) * 400 = 800. The gap is taken off here,
    // while a pick adds it. Each change of the release valve is followed by a write that keeps the
    // supply off.
    QCOMPARE(trace, (QStringList{"Z 800", "release 1", "supply 0", "release 0", "supply 0", "Z 0"}));
    QVERIFY(!outputOn(supply) && !outputOn(release));

    // An entry the caller already had counts for a place as well: nozzle 0 adds nothing, yet the
    // result is 1.
    QList<int> sockets{2};
    QCOMPARE(world->head->placeToSockets({1.0}, {0}, sockets), 1);
    QCOMPARE(sockets, QList<int>{2});
}

void TstHeadPick::mismatchedListsRefusedBeforeAnyMove()
{
    shimTest::startRecording();
    QList<int> failed;
    QCOMPARE(catchEx([&] { world->head->pickFromCells({1.0, 2.0}, {0}, failed); }).error(), Exx::EX_GENERIC);
    // Here the lists are equally long; what is refused is nozzle 4, which has no Z axis.
    QCOMPARE(catchEx([&] { world->head->placeToSockets({1.0}, {4}, failed); }).error(), Exx::EX_GENERIC);
    QVERIFY(callsOf(shimTest::stopRecording(), "APS_absolute_move").isEmpty());
}

void TstHeadPick::cellProbePropagates_data()
{
    // "kind" chooses the medium: 0 a tray, 1 the tube with two mouths in use, 2 a medium without
    // an I/O id. "probed" is the index of the cell the nozzle goes to.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("probed");
    QTest::addColumn<QList<bool>>("changed");
    QTest::newRow("tray corner sets all three") << 0 << 1 << QList<bool>{true, true, true};
    QTest::newRow("tube sets its mouths in use only") << 1 << 0 << QList<bool>{true, false, true};
    // Even the probed cell keeps its old value: the height is only announced through heightPass
    // and not stored.
    QTest::newRow("other medium keeps everything") << 2 << 1 << QList<bool>{false, false, false};
}

void TstHeadPick::cellProbePropagates()
{
    QFETCH(int, kind);
    QFETCH(int, probed);
    QFETCH(QList<bool>, changed);
    std::unique_ptr<TestMedium> medium;
    if (kind == 0)
        medium = std::make_unique<TestMedium>(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 3);
    else if (kind == 1)
        medium = std::make_unique<TwoMouthTube>();
    else
        medium = std::make_unique<TestMedium>(QStringLiteral("Pin"), Io::IOIDNONE, Io::IONONE, 3);
    medium->setPickAngle(90);
    // A second tray with another id shows that the height spreads within the probed medium only.
    TestMedium untouched(QStringLiteral("TrayM"), Io::IOIDTRAYM, Io::IOTRAYM, 1);
    for (int i = 0; i < 3; ++i) {
        medium->cell(i)->setOrdXY(QPointF(300 + 10 * i, 200));
        // A probed height is at least 0, so -7 can only mean that nothing was written.
        medium->cell(i)->setOrdZ(-7);
    }
    untouched.cell(0)->setOrdZ(-7);

    const double h = probeCell(medium->cell(probed), 2);
    QVERIFY(h >= 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(medium->cell(i)->ordZ(), changed[i] ? h : -7.0);
    QCOMPARE(untouched.cell(0)->ordZ(), -7.0);
    // The nozzle probed at the medium's pick angle, over the cell.
    QCOMPARE(world->nozzle(2).uTgt(), 90.0);
    // The cells lie 10 mm apart, so this comparison also tells which of them the head went to.
    QCOMPARE(world->head->xyCmd(), world->head->nozzleXY(medium->cell(probed)->ordXY(), 2));
}

void TstHeadPick::socketProbeOpensClampAndSetsAll64()
{
    Socket *socket = deviceList.at(3)->socket2();
    socket->setOrdXY(QPointF(300, 250));
    for (Device *d : deviceList)
        for (Socket *s : d->socketList())
            s->setOrdZ(-7);
    Clamp *clamp = clampList.at(3);
    // The clamp starts closed, so finding it on after the probe proves that the probe opened it.
    clamp->switchOffW();
    QVERIFY(clamp->isOff());

    QSignalSpy pass(world->head.get(), &Head::heightPass);
    for (int attempt = 0; attempt < 40 && pass.isEmpty(); ++attempt) {
        // A random failure reaches the caller of a socket probe as an exception, so the retry has
        // to catch it. Any other message fails the test at once.
        try {
            world->head->autoHeightSocket(socket, 1);
        } catch (const Ex &ex) {
            QCOMPARE(ex.brief(), QStringLiteral("Random failure."));
        }
    }
    QVERIFY(!pass.isEmpty());
    QVERIFY(clamp->isOn());
    const double h = pass.last().at(0).toDouble();
    int set = 0;
    // Exact equality is meant: every socket receives the very value that heightPass announced.
    for (Device *d : deviceList)
        for (Socket *s : d->socketList())
            set += s->ordZ() == h;
    QCOMPARE(set, 64);
    // Sockets are probed at angle 0, while a cell is probed at the pick angle of its medium.
    QCOMPARE(world->nozzle(1).uTgt(), 0.0);
}

void TstHeadPick::fastSocketHeightRefusesClosedClamp()
{
    Socket *socket = deviceList.at(5)->socket0();
    clampList.at(5)->switchOffW();
    shimTest::startRecording();
    const Ex ex = catchEx([&] { world->head->_fastHeightSocket(socket, 0, 1, 1); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), QStringLiteral("clamp is off."));
    // The refusal must come before nozzle 0 is lowered onto the closed clamp. Moves of other axes
    // are not checked here.
    for (const QList<qint32> &m : callsOf(calls, "APS_absolute_move"))
        QVERIFY(m.at(0) != world->nozzle(0).axisZ());
    // Unlike autoHeightSocket, this call leaves opening the clamp to its caller.
    QVERIFY(clampList.at(5)->isOff());
}

void TstHeadPick::cellProbeFailureEmitsHeightFail()
{
    TestMedium tray(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 3);
    tray.cell(0)->setOrdXY(QPointF(300, 200));
    for (int i = 0; i < 3; ++i)
        tray.cell(i)->setOrdZ(4);
    // A nozzle that never senses contact runs down to its limit.
    const QPoint in = world->nozzle(3).ioDiVacuumState();
    shimTest::holdInput(in.x(), in.y(), false);
    QSignalSpy pass(world->head.get(), &Head::heightPass);
    QSignalSpy fail(world->head.get(), &Head::heightFail);
    // The failure arrives as a signal, not an exception, and the heights taught before, 4 in each
    // cell, must survive it.
    world->head->autoHeightCell(tray.cell(0), 3);
    QCOMPARE(fail.size(), 1);
    QCOMPARE(fail.at(0).at(0).toString(), QStringLiteral("AutoHeight Failed, Z REACHES LIMIT"));
    QVERIFY(pass.isEmpty());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(tray.cell(i)->ordZ(), 4.0);
}

void TstHeadPick::saveHandLoweredHeight()
{
    TestMedium tray(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 3);
    // 2200 counts at 400 to the millimetre are 5.5 mm, the height expected in all the checks
    // below.
    aps().APS_set_position(world->nozzle(2).axisZ(), 2200);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);

    world->head->saveHeightCellUi(tray.cell(1), 2);
    // The press runs on a worker, hence the wait. Cell 1 was passed in, so finding the value in
    // cell 0 shows the spread over the tray.
    QTRY_COMPARE(tray.cell(0)->ordZ(), 5.5);
    QCOMPARE(tray.cell(2)->ordZ(), 5.5);

    Socket *socket = deviceList.at(0)->socket0();
    world->head->saveHeightSocketUi(socket, 2);
    // The first socket of the first device was passed in, and the value must reach a socket of
    // another device.
    QTRY_COMPARE(deviceList.at(7)->socket7()->ordZ(), 5.5);

    // A nozzle without a Z axis: the standard library's refusal, reported.
    world->head->saveHeightCellUi(tray.cell(1), 4);
    QTRY_COMPARE(errors.size(), 1);
    const Ex ex = errors.at(0).at(0).value<Ex>();
    QCOMPARE(ex.brief(), QStringLiteral("Std Error"));
    QCOMPARE(tray.cell(1)->ordZ(), 5.5);
    // The tray is local to this function and the worker uses its cell, so the worker must have
    // ended before the function returns.
    QTRY_VERIFY(world->sim.activeObject->registrySnapshot().value(Head::SaveHeightCellWorker).isEmpty());
}

QTEST_GUILESS_MAIN(TstHeadPick)
#include "tst_headpick.moc"
