// A production run on the simulated machine stopped by the operator in its middle: what it
// counted is stored, and a clearing run empties the machine after it.
#include "ProductionRuns.h"

#include <QGuiApplication>
#include <QTest>

class TstProductionStop : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void stopMidRunStoresRows();
    void clearingAfterStopEmptiesTheMachine();
};

void TstProductionStop::stopMidRunStoresRows()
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

void TstProductionStop::clearingAfterStopEmptiesTheMachine()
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

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionStop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_stop.moc"
