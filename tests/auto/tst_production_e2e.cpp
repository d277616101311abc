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

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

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
    // What the stopped run left in sockets and on nozzles is programmed and put out.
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
    // The parts left behind may be the whole job, which would then end the clearing
    // with "Job done." first: the clearing is judged by the machine it leaves.
    objectRegistry.option->setAutoUseJobQty(false);
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

void TstProductionE2e::haltDuringGantryMoveCommandsNoFurtherMove()
{
    world->prepare(QStringLiteral("E2E-halt"), 40);
    CardTap tap;
    qsizetype movesBeforeHalt = -1;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        // Once parts go round, the operator halts while the gantry is on its way: the
        // move under way still ends at its target, and nothing may follow it.
        if (movesBeforeHalt < 0 && objectRegistry.job->pass() >= 1)
            tap.whileLinearMoveRuns([&] {
                objectRegistry.activeObject->haltUi();
                movesBeforeHalt = tap.moves().size();
            });
    });

    QVERIFY(movesBeforeHalt > 0);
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
    objectRegistry.option->setAutoUseJobQty(false);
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
