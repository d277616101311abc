// Production runs on the simulated machine that end in an error of the machine or of a
// programmer unit: a pick that fails, a programmer that is gone, an empty check that
// fails; each leaves a machine that a clearing run empties.
#include "ProductionRuns.h"

#include <QGuiApplication>
#include <QTest>

#include <atomic>

class TstProductionErrors : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void pickFailureEndsRunWithSensorError();
    void programmerGoneEndsRunWithNetworkError();
    void failedEmptyCheckLoadsNothingAndEndsTheRun();
};

void TstProductionErrors::pickFailureEndsRunWithSensorError()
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

void TstProductionErrors::programmerGoneEndsRunWithNetworkError()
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

void TstProductionErrors::failedEmptyCheckLoadsNothingAndEndsTheRun()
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

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionErrors test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_errors.moc"
