// A client's post of the snapshot is judged on the media, and the counts it brings with a
// part posted into an output follow from that judgement; the machine may change between
// that judgement and the apply on the interface thread. Here, on the whole simulated
// machine, the post moves a recorded part from TrayM into the tube output's fourth mouth,
// and between the route's judgement and the apply lands:
// - the operator's "Part in" for the second mouth, held since a place into it was cut
//   short: the part waiting for it on Nozzle2 is counted there;
// - a reset, which empties the tube output and counts nothing in it any more;
// - the I/O configuration window's Confirm of three tubes, which takes the fourth mouth
//   out of use.
// Each outcome keeps every tube's count equal to the parts standing in its mouth (none
// slide on in this test) and every recorded part in one holder: the post is applied on
// the media as they are then, or refused naming its key.
#include "ProductionRuns.h"
#include "core/LifeCycle.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/Tube.h"
#include "media/TubeOut.h"
#include "records/HolderCheckpoint.h"
#include "records/PocketRelease.h"
#include "remote/DaemonRoutesProperty.h"
#include "remote/RemoteSnapshot.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

class TstSnapshotRaces : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void postJudgedWhereApplied_data();
    void postJudgedWhereApplied();
};

void TstSnapshotRaces::postJudgedWhereApplied_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("status");
    // The tubes' counts after it, and where the posted part and the waiting one lie.
    QTest::addColumn<QString>("counts");
    QTest::newRow("part in") << QStringLiteral("part in") << 200
                             << QStringLiteral("1,1,0,1 posted TubeOut "
                                               "waiting TubeOut::Cell1");
    QTest::newRow("reset") << QStringLiteral("reset") << 200
                           << QStringLiteral("0,0,0,1 posted TubeOut waiting none");
    QTest::newRow("the window's confirm")
        << QStringLiteral("confirm") << 400 << QStringLiteral("1,0,0 posted TrayM waiting Nozzle1");
}

void TstSnapshotRaces::postJudgedWhereApplied()
{
    QFETCH(QString, between);
    QFETCH(int, status);
    QFETCH(QString, counts);
    world->prepare(QStringLiteral("races-%1").arg(between), 5, false);
    Option &option = *objectRegistry.option;
    option.setIoOutput(Io::IOTUBEOUT);
    world->machine->initializer->newIoUi();
    auto *tubes = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
    tubes->setCellNo(4);
    tubes->setIoCap(3);
    tubes->ioReset();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    // A part placed into the first mouth, counted there.
    const int standing = parcels.newParcel();
    tubes->cell(0)->setPayloadId(standing);
    tubes->tube(0)->setCount(1);
    // The part the post moves, in a pocket of TrayM.
    const int posted = parcels.newParcel();
    Cell *source = objectRegistry.trayM->ioCells().at(7);
    source->setPayloadId(posted);
    // A part whose place into the second mouth was cut short waits for it on Nozzle2.
    const int waiting = parcels.newParcel();
    parcels.parcel(waiting)->setRetCode(0);
    Nozzle *nozzle = nozzleList.at(1);
    Cell *held = tubes->cell(1);
    cutShortPlace(waiting, nozzle, held);
    parcels.setLeftBehind({});
    QCOMPARE(parcels.heldPockets(), QStringList{held->cellLongTag()});
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(50);

    // On the route's thread, between its judgement and the apply; what went wrong there is
    // checked here.
    QString stepProblem = QStringLiteral("the step did not run");
    PropertyRoutes::setJudgedStep([&] {
        if (between == QLatin1String("reset")) {
            // As POST /action/soft_reset makes it, from the route's thread.
            stepProblem = machineLifeCycle->resetSoft();
            return;
        }
        runOnUiThread(
            [&] {
                if (between == QLatin1String("part in")) {
                    stepProblem = PocketRelease::release(held->cellLongTag(), true).said();
                } else {
                    // As the window's Confirm: judged first, then written.
                    stepProblem = world->machine->initializer->mediaRefusal(
                        QJsonObject{{"TubeOut", QJsonObject{{"cellNo", 3}}}});
                    if (stepProblem.isEmpty())
                        tubes->setCellNo(3);
                }
            },
            60000);
    });
    const auto noStep = qScopeGuard([] { PropertyRoutes::setJudgedStep({}); });
    // TrayM's map with the part's pocket emptied, the part in the fourth mouth.
    QJsonArray cells;
    for (const Cell *cell : objectRegistry.trayM->ioCells())
        cells.append(cell == source ? Holder::Free : cell->payloadId());
    const QJsonObject post{{"TrayM", QJsonObject{{"cells", cells}}},
                           {"TubeOut", QJsonObject{{"Cell3", QJsonObject{{"payloadId", posted}}}}}};
    const QByteArray body = QJsonDocument(post).toJson(QJsonDocument::Compact);
    QByteArray answer;
    const int answered = world->machine->post(QStringLiteral("/property"), body, &answer);
    QCOMPARE(stepProblem, QString());
    QVERIFY2(answered == status, answer.constData());
    if (status == 400)
        QVERIFY2(answer.contains("TubeOut.Cell3"), answer.constData());

    // Every tube in use counts the part standing in its mouth, and no other; the mouths
    // out of use hold nothing and count nothing.
    QStringList fills;
    for (int i = 0; i < TubeOut::mouthCount; ++i) {
        const int standingThere = tubes->cell(i)->isRegistered() ? 1 : 0;
        const int count = tubes->tube(i)->count();
        if (i < tubes->cellNo())
            fills << QString::number(count);
        QVERIFY2(count == standingThere && (i < tubes->cellNo() || standingThere == 0),
                 qPrintable(QStringLiteral("tube %1 (of %2 in use) counts %3, its mouth holding %4")
                                .arg(i)
                                .arg(tubes->cellNo())
                                .arg(count)
                                .arg(tubes->cell(i)->payloadId())));
    }
    // Where a recorded part lies: one holder, by the medium's tag or the place's own.
    const auto whereIs = [&](int part) {
        QStringList places;
        for (Io *io : ioList())
            for (const Cell *cell : io->ioCells())
                if (cell->payloadId() == part)
                    places << (io == tubes && part == waiting ? cell->cellLongTag() : io->ioTag());
        for (const Nozzle *n : std::as_const(nozzleList))
            if (n->payloadId() == part)
                places << n->nozzleTag();
        return places.isEmpty() ? QStringLiteral("none") : places.join(u'+');
    };
    QCOMPARE(
        QStringLiteral("%1 posted %2 waiting %3").arg(fills.join(u','), whereIs(posted), whereIs(waiting)),
        counts);
    // The machine as it was for the next row.
    tubes->setCellNo(4);
    parcels.setHeldPockets({});
    for (Nozzle *n : std::as_const(nozzleList))
        n->setPayloadId(Holder::Free);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstSnapshotRaces test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_snapshot_races.moc"
