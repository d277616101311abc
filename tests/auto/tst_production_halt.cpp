// Production runs on the simulated machine halted by the operator: while the gantry moves,
// and while a nozzle is down in its pocket, with the clearing run after each.
#include "CardTap.h"
#include "ProductionRuns.h"
#include "driver/Adlink.h"

#include <QGuiApplication>
#include <QTest>
#include <QThread>

#include <atomic>

class TstProductionHalt : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void haltDuringGantryMoveCommandsNoFurtherMove();
    void clearingAfterHaltWithNozzleDown();
};

void TstProductionHalt::haltDuringGantryMoveCommandsNoFurtherMove()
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

void TstProductionHalt::clearingAfterHaltWithNozzleDown()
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
    TstProductionHalt test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_halt.moc"
