// A production run goes on while the interface thread is held: a part's new record, the
// holders' checkpoints and the final place with its counts are kept on the records
// thread, so nothing a run does per part waits for the interface.
#include "ProductionWorld.h"
#include "card/Shim.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"

#include <QTest>
#include <QThread>
#include <atomic>

namespace {

constexpr int runLimitMs = 240000;
constexpr int jobQty = 12;
constexpr int holdMs = 2000;

} // namespace

class TstProductionUiHeld : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void picksAndPlacesGoOnWhileTheInterfaceIsHeld();

private:
    std::unique_ptr<ProductionWorld> world;
};

void TstProductionUiHeld::initTestCase()
{
    world = std::make_unique<ProductionWorld>(0.1);
}

void TstProductionUiHeld::cleanupTestCase()
{
    shimTest::releaseInputs();
    world.reset();
}

void TstProductionUiHeld::picksAndPlacesGoOnWhileTheInterfaceIsHeld()
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    QVERIFY(parcels.recordsThread() != QThread::currentThread());
    world->prepare(QStringLiteral("HELD"), jobQty);
    // Every pick onto a nozzle and every place from it, counted on the thread that makes
    // it, so the count goes on while this thread sleeps.
    std::atomic<int> moves{0};
    for (Nozzle *nozzle : std::as_const(nozzleList))
        connect(
            nozzle, &Holder::payloadIdChanged, this, [&moves] { ++moves; }, Qt::DirectConnection);
    int duringHold = -1;
    int rowsDuringHold = -1;
    // What the records hold: the parcel rows and the parts the job's row counts.
    const auto rowsStored = [this] {
        return world->column(QStringLiteral("select count(*) from parcel")).value(0).toInt() +
               world->column(QStringLiteral("select pass + fail from job9 where name = 'HELD'"))
                   .value(0)
                   .toInt();
    };

    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        if (duringHold >= 0 || objectRegistry.job->pass() < 1)
            return;
        // A long handler on the interface thread: no event of this thread is served.
        const int movesBefore = moves.load();
        const int rowsBefore = rowsStored();
        QThread::msleep(holdMs);
        duringHold = moves.load() - movesBefore;
        rowsDuringHold = rowsStored() - rowsBefore;
    });
    for (Nozzle *nozzle : std::as_const(nozzleList))
        disconnect(nozzle, &Holder::payloadIdChanged, this, nullptr);

    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QCOMPARE(objectRegistry.job->pass(), jobQty);
    // Generous: the run makes dozens of moves in two seconds; one waiting on this thread
    // makes at most the one it was in.
    QVERIFY2(duringHold >= 4, qPrintable(QString::number(duringHold)));
    // New parts were recorded meanwhile too.
    QVERIFY2(rowsDuringHold >= 1, qPrintable(QString::number(rowsDuringHold)));
    qInfo() << "moves" << duringHold << "records" << rowsDuringHold;
    // The list the interface shows caught up with the store once served again.
    QTRY_COMPARE(parcels.rowCount(), int(parcels.keys().size()));
    for (int row = 0; row < parcels.rowCount(); ++row)
        QCOMPARE(parcels.data(parcels.index(row)).value<QObject *>(), parcels.parcel(parcels.keys().at(row)));
}

QTEST_MAIN(TstProductionUiHeld)
#include "tst_production_ui_held.moc"
