// Runs on the simulated machine that could get no further: parts without a record (a
// conversion's, left on the nozzles or in the sockets) refuse production by their places
// until a clearing has put them into the reject tray; a halt ends a run whose passes move
// nothing; a run that can make no progress ends by itself, saying what holds it, also
// after another medium's exchange was asked and its role taken away, and while a held
// pocket refuses a reel's steps: what a run's own media do is its work, nothing else.
#include "ProductionRuns.h"
#include "auto/RunProgress.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Parcel.h"
#include "media/ReelOut.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

namespace {

Holder *holderNamed(const QString &name)
{
    // "N<n>": nozzle n; "D<d>S<s>": socket s of programmer unit d.
    if (name.startsWith(QLatin1Char('N')))
        return nozzleList.at(name.mid(1).toInt());
    const int s = name.indexOf(QLatin1Char('S'));
    return deviceList.at(name.mid(1, s - 1).toInt())->socketList().at(name.mid(s + 1).toInt());
}

QString screenNameOf(const Holder *holder)
{
    if (const auto *nozzle = qobject_cast<const Nozzle *>(holder))
        return nozzle->nozzleName();
    return static_cast<const Socket *>(holder)->cellLongName();
}

int unrecordedIn(Io *io)
{
    int n = 0;
    for (const Cell *cell : io->ioCells())
        n += cell->payloadId() == 0 ? 1 : 0;
    return n;
}

bool anyLoaded(const QList<Holder *> &holders)
{
    return std::any_of(holders.cbegin(), holders.cend(), [](const Holder *h) { return h->isLoaded(); });
}

} // namespace

class TstProductionLiveness : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void unrecordedPartsWaitForAClearing_data();
    void unrecordedPartsWaitForAClearing();
    void haltEndsARunThatGetsNowhere_data();
    void haltEndsARunThatGetsNowhere();
    void runThatGetsNowhereEndsNamingWhy_data();
    void runThatGetsNowhereEndsNamingWhy();
    void runWhoseMediaGetNowhereEnds_data();
    void runWhoseMediaGetNowhereEnds();

private:
    static void staleUnit();
    static void unitBack();
    static Device *stale();
};

void TstProductionLiveness::unrecordedPartsWaitForAClearing_data()
{
    QTest::addColumn<QStringList>("places");
    // A conversion killed as it carried four parts: every nozzle holds one.
    QTest::newRow("four nozzles") << QStringList{"N0", "N1", "N2", "N3"};
    QTest::newRow("a socket") << QStringList{"D1S0"};
    QTest::newRow("a nozzle and a socket") << QStringList{"N2", "D0S1"};
}

// As the restart after the kill leaves them: each place holds a part without a record.
// Production is refused naming every place before anything moves; the clearing puts the
// parts into the reject tray and ends done; production then runs its job.
void TstProductionLiveness::unrecordedPartsWaitForAClearing()
{
    QFETCH(QStringList, places);
    const QString job = QStringLiteral("liveness-%1").arg(QTest::currentDataTag());
    world->prepare(job, 2, false);
    Io *reject = objectRegistry.trayNG;
    reject->ioReset();
    QList<Holder *> holders;
    for (const QString &place : std::as_const(places)) {
        holders << holderNamed(place);
        holders.last()->setPayloadId(0);
    }

    const Ex refused = world->run(objectRegistry.autoProg, 60000);
    QCOMPARE(refused.error(), Exx::EX_GENERIC);
    for (const Holder *holder : std::as_const(holders))
        QVERIFY2(refused.brief().contains(screenNameOf(holder)), qPrintable(refused.brief()));
    QVERIFY(anyLoaded(holders));

    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!anyLoaded(socketsAndNozzles()));
    QCOMPARE(unrecordedIn(reject), int(holders.size()));
    QCOMPARE(jobPass(job), 0);

    const Ex done = world->run(objectRegistry.autoProg, runLimitMs);
    QCOMPARE(done.brief(), QStringLiteral("Job done."));
    QCOMPARE(jobPass(job), 2);
}

// The one unit in use reads as programming, though no job of it runs (a status the
// unit never left), with a programmed part in its first socket: the runs wait for it, and
// their passes move nothing.
void TstProductionLiveness::staleUnit()
{
    for (Device *device : std::as_const(deviceList))
        device->setIsUsed(device == stale());
    // Room for it in the output.
    const QList<Cell *> pockets = objectRegistry.trayM->ioCells();
    for (qsizetype i = pockets.size() - 4; i < pockets.size(); ++i)
        pockets.at(i)->setPayloadId(Holder::Free);
    const int id = objectRegistry.dataParcelsModel->newParcel();
    stale()->socketList().at(0)->setPayload(id);
    objectRegistry.dataParcelsModel->parcel(id)->setRetCode(0);
    stale()->setDeviceStatus(Device::DEVICE_RUNNING);
}

void TstProductionLiveness::unitBack()
{
    stale()->setDeviceStatus(Device::DEVICE_READY);
    stale()->socketList().at(0)->takePayload();
    objectRegistry.dataParcelsModel->onVacuum();
}

Device *TstProductionLiveness::stale()
{
    return deviceList.at(1);
}

void TstProductionLiveness::haltEndsARunThatGetsNowhere_data()
{
    QTest::addColumn<bool>("clearing");
    QTest::newRow("production") << false;
    QTest::newRow("clearing") << true;
}

// A halt ends a run whose passes move nothing at once, as it ends one that moves.
void TstProductionLiveness::haltEndsARunThatGetsNowhere()
{
    QFETCH(bool, clearing);
    world->prepare(QStringLiteral("liveness-halt"), 40, false);
    staleUnit();
    RunProgress::setStallLimitMs(600000);
    QElapsedTimer clock;
    QElapsedTimer running;
    const Ex ex = world->run(clearing ? objectRegistry.autoClear : objectRegistry.autoProg, 60000, [&] {
        if (objectRegistry.activeObject->activeId() < ActiveObject::ACT_AUTOVISION || clock.isValid())
            return;
        // Some passes in, once the start's checks are behind it.
        if (!running.isValid())
            running.start();
        if (running.elapsed() < 1000)
            return;
        clock.start();
        objectRegistry.activeObject->haltUi();
    });
    const qint64 tookMs = clock.elapsed();
    RunProgress::setStallLimitMs(RunProgress::defaultStallLimitMs);
    unitBack();
    objectRegistry.activeObject->setIsHalting(false);
    QVERIFY(clock.isValid());
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    // Generous: a pass ends within milliseconds, but the machine is shared.
    QVERIFY2(tookMs < 10000, qPrintable(QString::number(tookMs)));
}

// The same runs left alone: once they have moved no part for the stall limit while no
// unit's job ran and no medium was exchanged, they end naming what holds the parts.
void TstProductionLiveness::runThatGetsNowhereEndsNamingWhy_data()
{
    haltEndsARunThatGetsNowhere_data();
}

void TstProductionLiveness::runThatGetsNowhereEndsNamingWhy()
{
    QFETCH(bool, clearing);
    world->prepare(QStringLiteral("liveness-stall"), 40, false);
    staleUnit();
    RunProgress::setStallLimitMs(3000);
    QElapsedTimer clock;
    clock.start();
    const Ex ex = world->run(clearing ? objectRegistry.autoClear : objectRegistry.autoProg, 60000);
    const qint64 tookMs = clock.elapsed();
    RunProgress::setStallLimitMs(RunProgress::defaultStallLimitMs);
    const QString socket = stale()->socketList().at(0)->cellLongName();
    unitBack();
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QVERIFY2(ex.brief().contains(socket) && ex.brief().contains(stale()->ioName()), qPrintable(ex.brief()));
    QVERIFY2(tookMs >= 3000 && tookMs < 30000, qPrintable(QString::number(tookMs)));
}

void TstProductionLiveness::runWhoseMediaGetNowhereEnds_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<bool>("stalls");
    QTest::addColumn<QString>("says");
    // The tube input's only mouth held: the run ends at once naming it, whatever else
    // seemed to work.
    QTest::newRow("conversion from a held tube, another medium's exchange asked, its role gone")
        << "conversion" << false << "pocket TubeIn::Cell1 is held";
    QTest::newRow("production from a held tube, another medium's exchange asked, its role gone")
        << "production" << false << "pocket TubeIn::Cell1 is held";
    // A unit reads as programming with no job, and nothing else is left to do.
    QTest::newRow("production with a stale unit, another medium's exchange asked, its role gone")
        << "stale" << true << "D2::Socket1";
    // A unit reads as programming with no job: every pass asks the reel to step on.
    QTest::newRow("production into a reel whose steps a held pocket refuses") << "reel" << true
                                                                              << "D2::Socket1";
}

// Each run gets nowhere while, in the old rule, something else seemed to work: a tube
// output whose exchange was asked ("Exchange TubeOut.") and that was then taken out of
// the output role, or a reel output that a held pocket keeps from stepping on. It ends
// once it has moved no part for the stall limit, or at once where a held input pocket
// keeps it from every part.
void TstProductionLiveness::runWhoseMediaGetNowhereEnds()
{
    QFETCH(QString, run);
    QFETCH(bool, stalls);
    QFETCH(QString, says);
    world->prepare(QStringLiteral("liveness-media"), 40, false);
    Option &option = *objectRegistry.option;
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    auto *tubeOut = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
    auto *tubeIn = qobject_cast<TubeIn *>(objectRegistry.tubeIn);
    auto *reel = qobject_cast<ReelOut *>(objectRegistry.reelOut);
    QList<Cell *> held;
    if (run == QLatin1String("reel")) {
        option.setIoOutput(Io::IOREELOUT);
        world->machine->initializer->newIoUi();
        reel->setCellNo(ReelOut::pocketCount);
        reel->setIoCap(10);
        reel->ioReset();
        held << reel->ioCells().first();
        staleUnit();
    } else {
        // The tube output filled, its exchange asked; then the operator switched to a tray.
        option.setIoOutput(Io::IOTUBEOUT);
        world->machine->initializer->newIoUi();
        tubeOut->setUseCap(true);
        try {
            tubeOut->ioExchng();
        } catch (const Ex &) {
        }
        QVERIFY(tubeOut->isExchanging());
        option.setIoInput(run == QLatin1String("stale") ? Io::IOTRAYM : Io::IOTUBEIN);
        option.setIoOutput(run == QLatin1String("conversion") ? Io::IOTRAYA : Io::IOTRAYM);
        option.setIoAux(Io::IONONE);
        world->machine->initializer->newIoUi();
        QVERIFY(!tubeOut->hasRole());
        QVERIFY(tubeOut->isExchanging());
        if (run == QLatin1String("stale")) {
            staleUnit();
        } else {
            // The output empty, as its reset leaves it.
            ioOutputList().first()->ioReset();
            tubeIn->setCellNo(1);
            tubeIn->setIoCap(5);
            tubeIn->ioReset();
            held << tubeIn->ioCells().first();
        }
    }
    QStringList tags;
    for (Cell *cell : std::as_const(held)) {
        cell->setPayloadId(Holder::Unavailable);
        tags << cell->cellLongTag();
    }
    parcels.setHeldPockets(tags);
    Conv &counter = *objectRegistry.conv;
    counter.setCount(0);
    counter.setQuantity(5);
    RunProgress::setStallLimitMs(3000);
    QElapsedTimer clock;
    clock.start();
    const Ex ex = world->run(
        run == QLatin1String("conversion") ? objectRegistry.autoConv : objectRegistry.autoProg, 60000);
    const qint64 tookMs = clock.elapsed();
    RunProgress::setStallLimitMs(RunProgress::defaultStallLimitMs);
    parcels.setHeldPockets({});
    if (run == QLatin1String("reel") || run == QLatin1String("stale"))
        unitBack();
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(Io::IOTRAYM);
    world->machine->initializer->newIoUi();
    for (Io *io : {static_cast<Io *>(tubeOut), static_cast<Io *>(tubeIn), static_cast<Io *>(reel)}) {
        io->setIsExchanging(false);
        io->ioReset();
    }
    QVERIFY2(ex.brief().contains(says), qPrintable(ex.brief()));
    if (stalls) {
        QVERIFY2(ex.error() == Exx::EX_GENERIC &&
                     ex.brief().startsWith(QStringLiteral("The run has moved no part for 3 s")),
                 qPrintable(ex.brief()));
        QVERIFY2(tookMs >= 3000 && tookMs < 30000, qPrintable(QString::number(tookMs)));
    } else {
        QVERIFY2(tookMs < 30000, qPrintable(QString::number(tookMs)));
    }
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionLiveness test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_liveness.moc"
