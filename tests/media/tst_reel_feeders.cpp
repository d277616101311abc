// The reel feeders at the input and the tape-and-reel output on the simulated cards:
// background steps, the waits of the run, the kept failure, the operator's steps,
// the pocket model, resets and the JSON form.
#include "SimCards.h"
#include "XLogCapture.h"
#include "core/Option.h"
#include "media/Cell.h"
#include "media/Reel.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

namespace {

// Rising edges written to one output channel of a board.
int pulses(const QList<shimTest::Call> &calls, QPoint output)
{
    int n = 0;
    for (const shimTest::Call &call : calls)
        if (qstrcmp(call.name, "APS_write_d_channel_output") == 0 && call.args.at(0) == output.x() &&
            call.args.at(2) == output.y() && call.args.at(3) == 1)
            ++n;
    return n;
}

QList<int> payloads(ReelOut &out)
{
    QList<int> list;
    for (const Cell *cell : out.ioCells())
        list << cell->payloadId();
    return list;
}

// The run's pick at a reel feeder: wait, take the part, then the hook.
void pick(ReelIn &in)
{
    in.beginCellPick(0, 0);
    in.cell0()->takePayload();
    in.afterCellPick(0, 0);
}

} // namespace

class TstReelFeeders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void reelInPicksCountAndStep();
    void pickRightAfterPickWaitsForStep();
    void reelInCardErrorRaisedOnce();
    void reelInOperatorStep();
    void reelInHaltWhileWaiting();
    void reelInJsonAndResets();

    void reelOutPocketsShift_data();
    void reelOutPocketsShift();
    void reelOutReadyNeverComes();
    void reelOutDumbSucceeds();
    void reelOutIoWaitGivesUp();
    void reelOutOperatorAdvance();
    void reelOutJsonAndResets();

private:
    std::unique_ptr<SimCards> sim;
    std::unique_ptr<Option> option;
    std::unique_ptr<ReelIn> reelIn;
    std::unique_ptr<ReelOut> reelOut;
};

void TstReelFeeders::initTestCase()
{
    // The wait for a step polls once a second: a loaded machine may take longer than a
    // second or two for a few pulses, so only the test of giving up waits for less.
    sim =
        std::make_unique<SimCards>(0.01, "reelin_steps=H10L\nreelout_steps=H20L20\nreelout_step_timeout=300\n"
                                         "reelout_io_timeout=10000\n");
    objectRegistry.adlink = sim->adlink.get();
}

void TstReelFeeders::init()
{
    sim->reset();
    option = std::make_unique<Option>();
    option->setReelinWaitTime(200);
    objectRegistry.option = option.get();
    reelIn = std::make_unique<ReelIn>(0, sim->adlink->ioReelIn1Step());
    reelIn->ioReset();
    reelOut = std::make_unique<ReelOut>(sim->adlink->ioTrayMReady(), sim->adlink->ioReelOutStart(),
                                        sim->adlink->ioReelOutReady());
    reelOut->ioReset();
}

void TstReelFeeders::cleanup()
{
    sim->activeObject->setIsHalting(false);
    shimTest::clearFailures();
    shimTest::releaseInputs();
    // Steps still running use the feeders.
    QThreadPool::globalInstance()->waitForDone();
    shimPool().waitForDone();
    reelIn.reset();
    reelOut.reset();
    objectRegistry.option = nullptr;
    option.reset();
}

void TstReelFeeders::cleanupTestCase()
{
    objectRegistry.adlink = nullptr;
    sim.reset();
}

void TstReelFeeders::reelInPicksCountAndStep()
{
    ReelIn &in = *reelIn;
    QCOMPARE(in.ioTag(), QStringLiteral("ReelIn1"));
    QCOMPARE(in.ioId(), Io::IOIDREELIN1);
    QCOMPARE(in.reel()->reelLongTag(), QStringLiteral("ReelIn1::Reel0"));
    QCOMPARE(in.cell0()->ordXY(), QPointF(400, 304));
    QCOMPARE(in.remnant(), 100);
    shimTest::startRecording();
    for (int i = 0; i < 3; ++i) {
        in.beginInPick();
        pick(in);
        QVERIFY(in.isStepping());
        QCOMPARE(in.cell0()->payloadId(), -2);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->activeObject->registrySnapshot().value(ReelIn::stepWorker).isEmpty(),
                                 5000);
        QTRY_COMPARE_WITH_TIMEOUT(in.cell0()->payloadId(), 0, 5000);
        QTRY_VERIFY(!in.isStepping());
    }
    QCOMPARE(pulses(shimTest::stopRecording(), sim->adlink->ioReelIn1Step()), 3);
    QCOMPARE(in.remnant(), 97);
    QCOMPARE(in.consumed(), 3);
    QCOMPARE(in.unoccupied(), 0);
}

void TstReelFeeders::pickRightAfterPickWaitsForStep()
{
    ReelIn &in = *reelIn;
    option->setReelinWaitTime(400);
    XLogCapture log;
    QElapsedTimer clock;
    clock.start();
    pick(in);
    in.beginCellPick(0, 0);
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!in.isStepping());
    QCOMPARE(in.cell0()->payloadId(), 0);
    QVERIFY(log.count(QStringLiteral("ReelIn ReelIn1 sleep for 100 ms"), QtInfoMsg) >= 2);
}

void TstReelFeeders::reelInCardErrorRaisedOnce()
{
    ReelIn &in = *reelIn;
    shimTest::failEntry("APS_write_d_channel_output", -1);
    pick(in);
    QTRY_VERIFY_WITH_TIMEOUT(!in.isStepping(), 5000);
    shimTest::clearFailures();
    QVERIFY(in.stepError().has_value());
    // The tape did not move: no part is shown.
    QCOMPARE(in.cell0()->payloadId(), -2);
    const Ex ex = catchEx([&] { in.beginInPick(); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    in.beginInPick();
    QVERIFY(!in.stepError().has_value());
}

void TstReelFeeders::reelInOperatorStep()
{
    ReelIn &in = *reelIn;
    XLogCapture log;
    shimTest::startRecording();
    pick(in);
    in.stepUi();
    QCOMPARE(log.count(QStringLiteral("\"ReelIn1\" is stepping; operator step refused"), QtWarningMsg), 1);
    in.ioWait();
    QCOMPARE(in.cell0()->payloadId(), 0);
    in.stepUi();
    QTRY_VERIFY_WITH_TIMEOUT(!in.isStepping(), 5000);
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(pulses(shimTest::stopRecording(), sim->adlink->ioReelIn1Step()), 2);
    QCOMPARE(in.cell0()->payloadId(), 0);
    QCOMPARE(in.remnant(), 99);
}

void TstReelFeeders::reelInHaltWhileWaiting()
{
    ReelIn &in = *reelIn;
    option->setReelinWaitTime(1000);
    shimTest::startRecording();
    pick(in);
    const int empty = in.cell0()->payloadId();
    sim->activeObject->setIsHalting(true);
    const Ex ex = catchEx([&] { in.beginInPick(); });
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QVERIFY2(ex.brief().contains(QStringLiteral("reelin (ReelIn1) stepping")), qPrintable(ex.brief()));
    // A step whose pulse had begun runs to its end; one the halt came before is not
    // started, and the pocket stays empty.
    QTRY_VERIFY_WITH_TIMEOUT(!in.isStepping(), 5000);
    QThreadPool::globalInstance()->waitForDone();
    const int pulsed = pulses(shimTest::stopRecording(), sim->adlink->ioReelIn1Step());
    QVERIFY(pulsed <= 1);
    QCOMPARE(in.cell0()->payloadId(), pulsed ? 0 : empty);
}

void TstReelFeeders::reelInJsonAndResets()
{
    ReelIn &in = *reelIn;
    const QJsonObject twelve{{"ioCap", 80},
                             {"reels", QJsonArray{QJsonObject{{"idx", 0}, {"count", 12}, {"cap", 80}}}}};
    // A label's settings refill the reel to its capacity; only the snapshot brings a count.
    in.ioLoad(twelve);
    QCOMPARE(in.ioCap(), 80);
    QCOMPARE(in.reel()->count(), 80);
    in.ioSnapshotLoad(twelve);
    QCOMPARE(in.ioCap(), 80);
    QCOMPARE(in.reel()->count(), 12);
    QCOMPARE(in.reel()->cap(), 80);
    QJsonObject stored;
    in.ioStore(stored);
    QCOMPARE(stored.value("reels").toArray().at(0).toObject().value("count").toInt(), 12);

    ReelIn other(1, sim->adlink->ioReelIn2Step());
    QCOMPARE(other.ioTag(), QStringLiteral("ReelIn2"));
    QCOMPARE(other.ioId(), Io::IOIDREELIN2);
    other.ioReset();
    other.ioLoad(QJsonObject{{"ioCap", 80}});
    QCOMPARE(other.reel()->count(), 80);
    QCOMPARE(other.reel()->cap(), 80);
    // A count that is no whole number keeps the reel as it is.
    other.ioSnapshotLoad(QJsonObject{{"reels", QJsonArray{QJsonObject{{"count", "7"}}}}});
    QCOMPARE(other.reel()->count(), 80);
    QCOMPARE(other.reel()->cap(), 80);

    QSignalSpy capChanged(&in, &ReelMedium::ioCapChanged);
    in.setIoCap(50);
    QCOMPARE(in.reel()->count(), 50);
    in.setIoCap(50);
    QCOMPARE(capChanged.count(), 1);

    // A part picked there names a record the hard reset takes away: the position shows
    // the next part of the full reel.
    in.cell0()->setPayload(14);
    in.cell0()->setOrdXY(QPointF(1, 1));
    in.setIsUsed(false);
    in.hardReset();
    QCOMPARE(in.cell0()->payloadId(), 0);
    QCOMPARE(in.cell0()->ordXY(), QPointF(400, 304));
    QCOMPARE(in.ioCap(), 100);
    QCOMPARE(in.reel()->count(), 100);
    QVERIFY(in.isUsed());
}

void TstReelFeeders::reelOutPocketsShift_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("cellNo");
    QTest::addColumn<QList<QList<int>>>("after");
    QTest::newRow("pockets 0 and 1") << QList<int>{11, 12, -2, -2} << 4
                                     << QList<QList<int>>{{12, -2, -2, -2}, {-2, -2, -2, -2}};
    // An empty pocket between filled ones (released after a cut-short place) goes on
    // with the tape: no part stays at the station.
    QTest::newRow("pockets 0 and 2") << QList<int>{11, -2, 13, -2} << 4
                                     << QList<QList<int>>{
                                            {-2, 13, -2, -2}, {13, -2, -2, -2}, {-2, -2, -2, -2}};
    QTest::newRow("pocket 3 alone") << QList<int>{-2, -2, -2, 14} << 4
                                    << QList<QList<int>>{{-2, -2, 14, -2},
                                                         {-2, 14, -2, -2},
                                                         {14, -2, -2, -2},
                                                         {-2, -2, -2, -2}};
    QTest::newRow("two pockets in use") << QList<int>{0, -2} << 2 << QList<QList<int>>{{-2, -2}};
    QTest::newRow("all free") << QList<int>{-2, -2, -2, -2} << 4 << QList<QList<int>>{};
}

void TstReelFeeders::reelOutPocketsShift()
{
    QFETCH(QList<int>, before);
    QFETCH(int, cellNo);
    QFETCH(QList<QList<int>>, after);
    ReelOut &out = *reelOut;
    out.setCellNo(cellNo);
    out.cell3()->setPayload(44);
    for (int i = 0; i < before.size(); ++i)
        out.cell(i)->setPayload(before.at(i));
    QMutex mutex;
    QList<QList<int>> seen;
    // The model as it stands after each shift, seen from the advancing thread.
    connect(
        &out, &Io::remnantChanged, &out,
        [&] {
            QMutexLocker lock(&mutex);
            seen << payloads(out);
        },
        Qt::DirectConnection);
    shimTest::startRecording();
    out.beginOutPlace();
    out.endOutPlace();
    out.beginOutPlace();
    QVERIFY(!out.isStepping());
    QCOMPARE(pulses(shimTest::stopRecording(), out.ioDoReelOutStep()), after.size());
    QCOMPARE(seen, after);
    // A pocket out of use is not part of the tape model.
    QCOMPARE(out.cell3()->payloadId(), cellNo < 4 ? 44 : -2);
}

void TstReelFeeders::reelOutReadyNeverComes()
{
    ReelOut &out = *reelOut;
    shimTest::holdInput(out.ioDiReelOutReady().x(), out.ioDiReelOutReady().y(), false);
    out.cell0()->setPayload(3);
    QElapsedTimer clock;
    clock.start();
    out.endOutPlace();
    QVERIFY(clock.elapsed() < 200);
    QTRY_VERIFY_WITH_TIMEOUT(!out.isStepping(), 5000);
    QVERIFY(clock.elapsed() >= 300);
    const Ex ex = catchEx([&] { out.beginOutPlace(); });
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), QStringLiteral(" ReelOut step timed out."));
    out.beginOutPlace();
    QCOMPARE(payloads(out), (QList<int>{-2, -2, -2, -2}));
}

void TstReelFeeders::reelOutDumbSucceeds()
{
    ReelOut &out = *reelOut;
    option->setIsReeloutDumb(true);
    shimTest::holdInput(out.ioDiReelOutReady().x(), out.ioDiReelOutReady().y(), false);
    out.cell0()->setPayload(3);
    out.cell1()->setPayload(4);
    XLogCapture log;
    out.endOutPlace();
    out.beginOutPlace();
    QCOMPARE(log.count(QStringLiteral("dumb reelout."), QtWarningMsg), 2);
    QVERIFY(!out.stepError().has_value());
}

void TstReelFeeders::reelOutIoWaitGivesUp()
{
    ReelOut &out = *reelOut;
    ScopedConfig slow(*sim, "reelout_steps=H20L20\nreelout_step_timeout=4000\nreelout_io_timeout=1200\n");
    shimTest::holdInput(out.ioDiReelOutReady().x(), out.ioDiReelOutReady().y(), false);
    out.cell0()->setPayload(3);
    out.endOutPlace();
    const Ex ex = catchEx([&] { out.beginOutPlace(); });
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QVERIFY2(ex.brief().contains(QStringLiteral("(reelout I/O timed out.)")), qPrintable(ex.brief()));
    QVERIFY(!out.isStepping());
    // A new advance while the old one still waits for ready: it runs after it, and the
    // end of the old one does not end the new one's stepping.
    out.cell0()->setPayload(5);
    out.endOutPlace();
    QVERIFY(out.isStepping());
    shimTest::releaseInputs();
    shimTest::setInput(out.ioDiReelOutReady().x(), out.ioDiReelOutReady().y(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!out.isStepping(), 10000);
    QCOMPARE(out.cell0()->payloadId(), -2);
    // The simulated reactions read the configuration this test swaps back.
    QThreadPool::globalInstance()->waitForDone();
    shimPool().waitForDone();
}

void TstReelFeeders::reelOutOperatorAdvance()
{
    ReelOut &out = *reelOut;
    out.setUseCap(true);
    out.cell0()->setPayload(7);
    out.afterCellPlace(0, 0);
    out.cell1()->setPayload(8);
    shimTest::startRecording();
    out.endOutPlace();
    out.stepOutUi(4);
    out.beginOutPlace();
    QCOMPARE(pulses(shimTest::stopRecording(), out.ioDoReelOutStep()), 2);
    out.cell1()->setPayload(9);
    shimTest::startRecording();
    out.stepOutUi(4);
    QVERIFY(out.isStepping());
    QTRY_VERIFY_WITH_TIMEOUT(!out.isStepping(), 5000);
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(pulses(calls, out.ioDoReelOutStep()), 4);
    QCOMPARE(pulses(calls, out.ioDoReelOutFill()), 4);
    QCOMPARE(payloads(out), (QList<int>{-2, 9, -2, -2}));
    QCOMPARE(out.occupied(), 1);
}

void TstReelFeeders::reelOutJsonAndResets()
{
    ReelOut &out = *reelOut;
    QCOMPARE(out.cell3()->ordXY(), QPointF(400, 312));
    out.setUseCap(true);
    for (int i = 0; i < 30; ++i)
        out.afterCellPlace(0, 0);
    QCOMPARE(out.occupied(), 30);
    QCOMPARE(out.unoccupied(), 70);
    out.setIoCap(200);
    QCOMPARE(out.reel()->cap(), 200);
    QCOMPARE(out.reel()->count(), 30);
    out.ioSnapshotLoad(QJsonObject{{"reels", QJsonArray{QJsonObject{{"count", "5"}}}}, {"ioCap", 1.5}});
    QCOMPARE(out.reel()->count(), 30);
    QCOMPARE(out.reel()->cap(), 200);
    QCOMPARE(out.ioCap(), 200);
    QJsonObject stored;
    out.ioStore(stored);
    ReelOut copy{QPoint(), QPoint(), QPoint()};
    // The parts on the reel are the machine's: a label's settings leave its count.
    copy.ioLoad(stored);
    QCOMPARE(copy.ioCap(), 200);
    QCOMPARE(copy.reel()->count(), 0);
    copy.ioSnapshotLoad(stored);
    QCOMPARE(copy.reel()->count(), 30);

    out.setCellNo(2);
    for (Cell *cell : {out.cell0(), out.cell1(), out.cell2()})
        cell->setOrdXY(QPointF(1, 1));
    // Parts whose records the hard reset takes away, and a pocket that reads unavailable
    // (held): every pocket comes back free.
    out.cell0()->setPayload(41);
    out.cell1()->setPayload(-1);
    out.cell2()->setPayload(42);
    out.hardReset();
    for (const Cell *pocket : out.ioCells())
        QCOMPARE(pocket->payloadId(), -2);
    QCOMPARE(out.cell1()->ordXY(), QPointF(400, 304));
    QCOMPARE(out.cell2()->ordXY(), QPointF(1, 1));
    QCOMPARE(out.cellNo(), 4);
    QCOMPARE(out.ioCap(), 100);
    QCOMPARE(out.reel()->cap(), 100);
    QCOMPARE(out.reel()->count(), 0);
}

QTEST_GUILESS_MAIN(TstReelFeeders)
#include "tst_reel_feeders.moc"
