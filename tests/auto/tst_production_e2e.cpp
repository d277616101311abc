// Whole production runs on the simulated machine, from start to the stored rows: a job
// that completes on a fresh installation, one with every part measured on the fly, a pick that fails, a stop in the middle, a
// programmer that is gone, a clearing run after the stop, a halt while the gantry moves and
// a clearing run after a halt that left a nozzle down.
#include "CardTap.h"
#include "ProductionWorld.h"
#include "XLogCapture.h"
#include "card/Shim.h"
#include "driver/Adlink.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/Session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <pthread.h>
#include <time.h>

namespace {

constexpr int runLimitMs = 240000;

bool holdsRegistered(const QList<Holder *> &holders)
{
    return std::any_of(holders.cbegin(), holders.cend(), [](const Holder *h) { return h->isRegistered(); });
}

QList<Holder *> socketsAndNozzles()
{
    QList<Holder *> holders;
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            holders << socket;
    for (Nozzle *nozzle : std::as_const(nozzleList))
        holders << nozzle;
    return holders;
}

} // namespace

class TstProductionE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void jobOfEightPartsIsDone();
    void jobWithOnTheFlyPassIsDone();
    void stopMidRunStoresRows();
    void clearingAfterStopEmptiesTheMachine();
    void pickFailureEndsRunWithSensorError();
    void programmerGoneEndsRunWithNetworkError();
    void failedEmptyCheckLoadsNothingAndEndsTheRun();
    void runThreadRestsWhileUnitsProgram();
    void haltDuringGantryMoveCommandsNoFurtherMove();
    void clearingAfterHaltWithNozzleDown();

private:
    int intOf(const QString &statement) const { return world->column(statement).value(0).toInt(); }
    int jobPass(const QString &job) const
    {
        return intOf(QStringLiteral("select pass from job9 where name = '%1'").arg(job));
    }

    std::unique_ptr<ProductionWorld> world;
};

void TstProductionE2e::initTestCase()
{
    world = std::make_unique<ProductionWorld>(0.1);
    objectRegistry.dataParcelsModel->setNextParcelId(1);
}

void TstProductionE2e::cleanupTestCase()
{
    shimTest::releaseInputs();
    world.reset();
}

void TstProductionE2e::jobOfEightPartsIsDone()
{
    // A fresh installation: no snapshot was ever stored and nobody applied the media
    // roles, so TrayM serves as input and output only through the options' defaults.
    QVERIFY(!QFile::exists(world->machine->snapshotPath()));
    QCOMPARE(objectRegistry.option->ioInput(), int(Io::IOTRAYM));
    QVERIFY(objectRegistry.trayM->isInput());
    QVERIFY(objectRegistry.trayM->isOutput());
    world->prepare(QStringLiteral("E2E"), 8, false, false);
    const QString startedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);

    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QCOMPARE(ex.error(), Exx::EX_AUTO_JOB_DONE);
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_ERROR);
    QCOMPARE(int(ActiveObject::ACT_ERROR), 4);
    QCOMPARE(jobPass(QStringLiteral("E2E")), 8);
    QCOMPARE(intOf(QStringLiteral("select fail from job9 where name = 'E2E'")), 0);

    // One session row, named by the time the run began.
    const QStringList sessions =
        world->column(QStringLiteral("select name from session9 where name >= '%1'").arg(startedAt));
    QCOMPARE(sessions.size(), 1);
    const QString session = sessions.first();
    QVERIFY(QDateTime::fromString(session, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
    QCOMPARE(intOf(QStringLiteral("select pass from session9 where name = '%1'").arg(session)), 8);

    // Every part has its record: programmed well and put back into TrayM.
    const QString parcels =
        QStringLiteral("select count(*) from parcel where session_name = '%1'").arg(session);
    QCOMPARE(intOf(parcels), 8);
    QCOMPARE(intOf(parcels + QStringLiteral(" and code = 0 and output = %1").arg(int(Io::IOIDTRAYM))), 8);
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

void TstProductionE2e::jobWithOnTheFlyPassIsDone()
{
    // The operator's default: every part goes over the lower camera on its way to its
    // socket, is measured there and placed; the nozzles turn back and forth between
    // the measured angles and the tray's without a turn commanded on a turning axis.
    world->prepare(QStringLiteral("E2E-pass"), 8);
    QVERIFY(objectRegistry.option->autoCvForInpick());
    // As a measured part leaves them: the first pick turns them all back at once.
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->uToW(90);
    XLogCapture log;
    CardTap tap;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);

    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QCOMPARE(jobPass(QStringLiteral("E2E-pass")), 8);
    QCOMPARE(intOf(QStringLiteral("select fail from job9 where name = 'E2E-pass'")), 0);
    // Two passes of four nozzles, their triggers where the factory puts the nozzles,
    // the last nozzle first; each trigger fired one frame.
    const QStringList tables = tap.calls.filter(QStringLiteral("APS_set_trigger_table_data("));
    QCOMPARE(tables.size(), 2);
    for (const QString &table : tables)
        QVERIFY2(table.contains(QStringLiteral("[200000 184000 168000 152000]")), qPrintable(table));
    QCOMPARE(log.count(QStringLiteral("ontheflyr triggered count"), QtCriticalMsg), 0);
    const QRegularExpression found(QStringLiteral("^parcel \\d+, ack: r 1,"));
    int measured = 0;
    for (const XLogCapture::Record &record : log.records())
        measured += found.match(record.text).hasMatch() ? 1 : 0;
    QCOMPARE(measured, 8);
    QCOMPARE(log.count(QStringLiteral("cv last error"), QtCriticalMsg), 0);
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

void TstProductionE2e::stopMidRunStoresRows()
{
    world->prepare(QStringLiteral("E2E-stop"), 40);
    bool asked = false;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        // Once parts have gone all the way round, the operator stops.
        if (!asked && objectRegistry.job->pass() >= 2) {
            asked = true;
            objectRegistry.activeObject->stopUi();
        }
    });

    QVERIFY(asked);
    QCOMPARE(ex.error(), Exx::EX_NONERROR);
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_ERROR);
    const int pass = objectRegistry.job->pass();
    QVERIFY(pass >= 2 && pass < 40);
    QCOMPARE(jobPass(QStringLiteral("E2E-stop")), pass);
    QCOMPARE(intOf(QStringLiteral("select count(*) from parcel where code = 0 and output = %1 and "
                                  "session_name = (select name from session9 order by start_at desc limit 1)")
                       .arg(int(Io::IOIDTRAYM))),
             pass);
}

void TstProductionE2e::clearingAfterStopEmptiesTheMachine()
{
    // What the stopped run left in sockets and on nozzles is programmed and put out,
    // also when the job's quantity is reached meanwhile.
    QVERIFY(holdsRegistered(socketsAndNozzles()));
    Job &job = *objectRegistry.job;
    job.newConfUi(job.name(), job.pass(), false);
    QVERIFY(job.isQtyReached());
    objectRegistry.activeObject->setIsStopping(false);
    const Ex ex = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(ex.brief(), QStringLiteral("Clearing Done."));
    QCOMPARE(ex.error(), Exx::EX_AUTO_CLEARING_DONE);
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_ERROR);
}

void TstProductionE2e::pickFailureEndsRunWithSensorError()
{
    world->prepare(QStringLiteral("E2E-pick"), 40);
    // Nozzle 3 never senses its part.
    Nozzle *n3 = nozzleList.at(3);
    shimTest::holdInput(n3->ioDiVacuumState().x(), n3->ioDiVacuumState().y(), false);
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);
    shimTest::releaseInputs();

    QCOMPARE(ex.error(), Exx::EX_SENSOR);
    QVERIFY2(ex.brief().contains(n3->nozzleName()), qPrintable(ex.brief()));
    // The session still ends: what was counted is stored, and every counted part has
    // its record.
    const int pass = objectRegistry.job->pass();
    const int fail = objectRegistry.job->fail();
    QCOMPARE(jobPass(QStringLiteral("E2E-pick")), pass);
    QCOMPARE(intOf(QStringLiteral("select fail from job9 where name = 'E2E-pick'")), fail);
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_ERROR);
    // The parts left behind go out with a clearing run.
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
}

void TstProductionE2e::programmerGoneEndsRunWithNetworkError()
{
    world->prepare(QStringLiteral("E2E-gone"), 8);
    world->stopUnits();
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);
    world->startUnits();

    QCOMPARE(ex.error(), Exx::EX_DEVICE_NETWORK);
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_ERROR);
    QCOMPARE(jobPass(QStringLiteral("E2E-gone")), 0);
    // The parts left behind may be the whole job: the clearing still takes them out.
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

void TstProductionE2e::failedEmptyCheckLoadsNothingAndEndsTheRun()
{
    // One unit: the parts taken out of it and the next ones for it go in one pass.
    world->prepare(QStringLiteral("E2E-empty"), 40);
    for (Device *device : std::as_const(deviceList))
        device->setIsUsed(device->deviceIndex() == 0);
    // The sockets are checked after every programming, not only every ninth.
    Option &option = *objectRegistry.option;
    const int skip = option.skipReadyCheck();
    option.setSkipReadyCheck(1);
    Device *unit = deviceList.at(0);
    std::atomic<bool> programming{false};
    std::atomic<bool> broken{false};
    std::atomic<int> startsAfter{0};
    // Once the unit has programmed its first parts, its next empty check (after they
    // are taken out) gets a reply without its key. Switched on the unit's own thread as
    // the programming ends, long before the run takes the parts out; the empty check at
    // the run's start ends in the same state and is passed over.
    const QMetaObject::Connection watch = connect(
        unit, &Device::deviceStatusChanged, this,
        [&] {
            const Device::DEVICE_STATUS status = unit->deviceStatus();
            if (status == Device::DEVICE_RUNNING) {
                if (broken.load())
                    ++startsAfter;
                programming = true;
            }
            if (status == Device::DEVICE_DONE && programming.load() && !broken.load()) {
                world->units->setBadIsEmptyUnit(unit->deviceIndex());
                broken = true;
            }
        },
        Qt::DirectConnection);
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);
    disconnect(watch);
    world->units->setBadIsEmptyUnit(-1);
    option.setSkipReadyCheck(skip);

    const Exx::EX_ERROR unitError = unit->lastError().error();
    const Device::DEVICE_STATUS status = unit->deviceStatus();
    QList<Holder *> sockets;
    for (Socket *socket : unit->socketList())
        sockets << socket;
    const bool loaded = holdsRegistered(sockets);
    // The machine is emptied first, so a failure here leaves the next case a clean one.
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);

    QVERIFY(broken.load());
    QCOMPARE(ex.error(), Exx::EX_DEVICE_BADACK);
    QCOMPARE(unitError, Exx::EX_DEVICE_BADACK);
    QCOMPARE(status, Device::DEVICE_BAD);
    QCOMPARE(startsAfter.load(), 0);
    QVERIFY(!loaded);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

// A pass that moves nothing while the units program rests instead of spinning: the
// run's thread uses under a tenth of a core then.
void TstProductionE2e::runThreadRestsWhileUnitsProgram()
{
    // Each unit programs for 20 s: four of them program at once for longer than the
    // 5 s measured, even when loading them takes a while on a busy machine.
    world->startUnits(20000.0);
    world->prepare(QStringLiteral("E2E-idle"), 40);
    std::atomic<clockid_t> runClock{0};
    std::atomic<bool> haveClock{false};
    const QMetaObject::Connection seen = connect(
        objectRegistry.autoProg, &Auto::started, this,
        [&] {
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                runClock = clock;
                haveClock = true;
            }
        },
        Qt::DirectConnection);
    const auto cpuSeconds = [&runClock] {
        timespec at{};
        clock_gettime(runClock.load(), &at);
        return double(at.tv_sec) + double(at.tv_nsec) / 1e9;
    };
    const auto allRunning = [] {
        return std::all_of(deviceList.cbegin(), deviceList.cbegin() + 4,
                           [](const Device *d) { return d->deviceStatus() == Device::DEVICE_RUNNING; });
    };
    QElapsedTimer wall;
    double cpuAtStart = 0.0;
    double cpuUsed = -1.0;
    qint64 measuredMs = 0;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        if (cpuUsed >= 0.0 || !haveClock.load())
            return;
        const bool running = allRunning();
        if (!wall.isValid()) {
            if (running) {
                wall.start();
                cpuAtStart = cpuSeconds();
            }
            return;
        }
        // Four units programming: measured for 5 s, or until the first one is done.
        if (!running || wall.elapsed() >= 5000) {
            measuredMs = wall.elapsed();
            cpuUsed = cpuSeconds() - cpuAtStart;
            objectRegistry.activeObject->stopUi();
        }
    });
    disconnect(seen);
    // The units still program their parts: the clearing waits for them and puts them out.
    objectRegistry.activeObject->setIsStopping(false);
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    world->startUnits();

    QCOMPARE(ex.error(), Exx::EX_NONERROR);
    QVERIFY2(measuredMs >= 2000, qPrintable(QString::number(measuredMs)));
    const double share = cpuUsed / (double(measuredMs) / 1000.0);
    QVERIFY2(share < 0.10, qPrintable(QStringLiteral("%1 s of CPU in %2 ms").arg(cpuUsed).arg(measuredMs)));
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

void TstProductionE2e::haltDuringGantryMoveCommandsNoFurtherMove()
{
    world->prepare(QStringLiteral("E2E-halt"), 40);
    CardTap tap;
    qsizetype movesBeforeHalt = -1;
    std::atomic<int> refusedStarts{0};
    std::atomic<bool> haltKept{false};
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        // Once parts go round, the operator halts while the gantry is on its way: the
        // move under way still ends at its target, and nothing may follow it.
        if (movesBeforeHalt < 0 && objectRegistry.job->pass() >= 1)
            tap.whileLinearMoveRuns([&] {
                ActiveObject &active = *objectRegistry.activeObject;
                active.haltUi();
                movesBeforeHalt = tap.moves().size();
                // A second click and a line controller's repeated start right after the
                // halt are refused and leave it in force.
                QThread::msleep(2);
                active.startAutoProgUi();
                refusedStarts = objectRegistry.autoProg->startUi() == -1 ? 1 : 0;
                haltKept = active.isHalting();
            });
    });

    QVERIFY(movesBeforeHalt > 0);
    QCOMPARE(refusedStarts.load(), 1);
    QVERIFY(haltKept.load());
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QVERIFY2(ex.brief().startsWith(QStringLiteral("User Halting, aborted at (")), qPrintable(ex.brief()));
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_ERROR);
    const QList<CardTap::Move> moves = tap.moves();
    QVERIFY(moves.at(movesBeforeHalt - 1).call.startsWith(QStringLiteral("APS_absolute_linear_move(")));
    QStringList after;
    for (qsizetype i = movesBeforeHalt; i < moves.size(); ++i)
        after << moves.at(i).call;
    QVERIFY2(after.isEmpty(), qPrintable(after.join(QStringLiteral("; "))));

    // The next start clears the halt: a clearing run empties the machine.
    objectRegistry.activeObject->setIsHalting(false);
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

void TstProductionE2e::clearingAfterHaltWithNozzleDown()
{
    // The pick's settle is long enough to halt in while the nozzle is down in its pocket.
    Option &option = *objectRegistry.option;
    const int settle = option.slotPickStableTime();
    option.setSlotPickStableTime(2000);
    world->prepare(QStringLiteral("E2E-halt-down"), 40);
    Adlink &adlink = *objectRegistry.adlink;
    const auto lowered = [&adlink] {
        QStringList down;
        for (const Nozzle *nozzle : std::as_const(nozzleList))
            if (const qint32 z = adlink.axesPos({nozzle->axisZ()}).value(0); z >= 100)
                down << QStringLiteral("%1 at %2").arg(nozzle->nozzleTag()).arg(z);
        return down;
    };
    bool halted = false;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        // Once parts go round, so the clearing has parts to carry out.
        if (!halted && objectRegistry.job->pass() >= 1 && !lowered().isEmpty()) {
            halted = true;
            objectRegistry.activeObject->haltUi();
        }
    });
    option.setSlotPickStableTime(settle);

    QVERIFY(halted);
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QVERIFY2(!lowered().isEmpty(), "the halt left every nozzle up");
    QVERIFY(holdsRegistered(socketsAndNozzles()));

    // The clearing lifts the nozzle before the gantry travels and empties the machine.
    objectRegistry.activeObject->setIsHalting(false);
    objectRegistry.option->setAutoUseJobQty(false);
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY2(lowered().isEmpty(), qPrintable(lowered().join(QStringLiteral(", "))));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionE2e test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_e2e.moc"
