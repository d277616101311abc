// The conversion run on the simulated head: it stops at the quantity without picking
// more than it needs, its two end texts, a stop while picking, a failed pick, the
// exchange rules of used-up and full media, runs across real tray exchanges, and what its
// stall text names.
#include "HeadWorld.h"
#include "MediaWorld.h"
#include "auto/AutoConv.h"
#include "auto/MediumExchange.h"
#include "auto/RunRecords.h"
#include "core/ActiveObject.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "media/Conv.h"
#include "media/PocketWatch.h"
#include "media/Tray.h"

#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>

namespace {

// A medium that counts its parts and free cells, records the hooks a run calls on it
// and swaps nothing when asked to.
class ConvMedium : public TestMedium {
public:
    ConvMedium(const QString &tag, IOID id, IOTYPE type, int cells) : TestMedium(tag, id, type, cells)
    {
        for (int i = 0; i < cells; ++i) {
            cell(i)->setOrdXY(QPointF(100 + 5 * i, 120));
            cell(i)->setOrdZ(5.0);
        }
    }
    int remnant() override
    {
        return count([](const Cell *c) { return c->isLoaded(); });
    }
    int unoccupied() override
    {
        return count([](const Cell *c) { return c->isEmpty(); });
    }
    int ioExchng() override
    {
        ++exchanges;
        return 0;
    }
    void sessionBegin() override { hooks << QStringLiteral("sessionBegin"); }
    void sessionEnd() override { hooks << QStringLiteral("sessionEnd"); }
    void beginCellPick(int ni, int idx) override { record("beginPick", ni, idx); }
    void endCellPick(int ni, int idx) override { record("endPick", ni, idx); }
    void afterCellPick(int ni, int idx) override
    {
        record("afterPick", ni, idx);
        if (onPick)
            onPick();
    }
    void afterCellPlace(int ni, int idx) override { record("afterPlace", ni, idx); }

    void fill(int parts)
    {
        for (int i = 0; i < teachCells().size(); ++i)
            cell(i)->setPayloadId(i < parts ? 0 : Holder::Free);
    }
    int hookCount(const char *name) const { return int(hooks.filter(QLatin1String(name)).size()); }

    QStringList hooks;
    int exchanges = 0;
    std::function<void()> onPick;

private:
    template <typename Test> int count(Test test)
    {
        const QList<Cell *> cells = teachCells();
        return int(std::count_if(cells.cbegin(), cells.cend(), test));
    }
    void record(const char *hook, int ni, int idx)
    {
        hooks << QStringLiteral("%1 %2 %3").arg(QLatin1String(hook)).arg(ni).arg(idx);
    }
};

// Records that count the checkpoints of where every part is; the conversion keeps no
// other record.
class CheckpointCount : public RunRecords {
public:
    void sessionBegin(Scope) override {}
    void sessionEnd(Scope) override {}
    void setCounter(Scope, const QJsonObject &) override {}
    int remaining(Scope) const override { return 0; }
    bool isQtyReached(Scope) const override { return false; }
    void vacuum() override {}
    int newParcel() override { return 0; }
    void placed(int, Counted) override {}
    void checkpoint() override { ++checkpoints; }
    void underWay(const QList<Move> &) override {}
    QList<int> leftBehind() const override { return {}; }
    void clearLeftBehind() override {}
    std::atomic<int> checkpoints{0};
};

// A real 3 by 3 tray on its simulated exchanger that notes every pick or place made
// while it is being exchanged, and the parts its map holds at each exchange asked for:
// those the exchanger carries away.
class WatchedTray : public Tray {
public:
    explicit WatchedTray(const QString &tag) : Tray(tag, tag)
    {
        setTraySize(QSize(3, 3));
        ioOpen();
        newIo();
        ioReset();
    }
    void afterCellPick(int ni, int idx) override
    {
        note();
        Tray::afterCellPick(ni, idx);
    }
    void afterCellPlace(int ni, int idx) override
    {
        note();
        Tray::afterCellPlace(ni, idx);
    }
    int ioExchng() override
    {
        if (onExchange)
            onExchange();
        held << parts();
        return Tray::ioExchng();
    }
    int parts()
    {
        const QList<Cell *> cells = ioCells();
        return int(std::count_if(cells.cbegin(), cells.cend(), [](const Cell *c) { return c->isLoaded(); }));
    }
    int pockets() { return int(ioCells().size()); }
    // What the maps say was taken from this input: each tray carried away and the one
    // here now started full.
    int taken()
    {
        int sum = pockets() - parts();
        for (const int h : std::as_const(held))
            sum += pockets() - h;
        return sum;
    }
    // What the maps say was put into this output, each tray having come empty.
    int placed()
    {
        int sum = parts();
        for (const int h : std::as_const(held))
            sum += h;
        return sum;
    }

    QList<int> held;
    std::atomic<int> movedWhileExchanging{0};
    std::function<void()> onExchange;

private:
    void note()
    {
        if (isExchanging())
            ++movedWhileExchanging;
    }
};

constexpr int TrayMType = 2;
constexpr int TubeOutType = 4;
constexpr int NoMedium = 0;

} // namespace

class TstAutoConv : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void stopsAtQuantityWithoutOverPick();
    void endsAtFirstPass_data();
    void endsAtFirstPass();
    void stopWhilePickingPlacesCarriedParts();
    void failedPickNamesCellAndNozzle();
    void exchangesUsedUpAndFullMedia_data();
    void exchangesUsedUpAndFullMedia();
    void exchangingMediaAreNotAskedAgain();
    void runsAcrossTrayExchanges_data();
    void runsAcrossTrayExchanges();
    void stallTextNamesHeldPockets();

private:
    // Runs the conversion on this thread; the brief it ended with, empty on a stop.
    QString run(Ex *ended = nullptr);
    int parts(ConvMedium &medium) const { return medium.remnant(); }

    std::unique_ptr<HeadWorld> world;
    std::unique_ptr<ConvMedium> input;
    std::unique_ptr<ConvMedium> output;
    Conv conv;
    CheckpointCount records;
};

void TstAutoConv::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
    objectRegistry.conv = &conv;
    RunRecords::install(&records);
}

void TstAutoConv::init()
{
    world->reset();
    // Each case is a run of its own: what an earlier one exchanged does not count.
    MediumExchange::forgetExchanges();
    Option &option = *world->option;
    option.setIoInput(TrayMType);
    option.setIoOutput(TubeOutType);
    option.setIoAux(NoMedium);
    option.setIoNg(NoMedium);
    option.setSlotPickStableTime(1);
    option.setSlotPlacePuffTime(1);
    option.setSlotPlaceStableTime(1);
    input = std::make_unique<ConvMedium>(QStringLiteral("TrayM"), Io::IOIDTRAYM, Io::IOTRAYM, 16);
    output = std::make_unique<ConvMedium>(QStringLiteral("TubeOut"), Io::IOIDTUBEOUT, Io::IOTUBEOUT, 16);
    objectRegistry.trayM = input.get();
    objectRegistry.tubeOut = output.get();
    input->fill(16);
    output->fill(0);
    for (Nozzle *nozzle : nozzleList) {
        nozzle->setIsUsed(true);
        nozzle->setPayloadId(Holder::Free);
    }
    conv.setCount(0);
    records.checkpoints = 0;
    world->sim.activeObject->setIsStopping(false);
}

void TstAutoConv::cleanup()
{
    qunsetenv("tovra_random_pick_from_cells_fail");
    objectRegistry.trayM = nullptr;
    objectRegistry.trayA = nullptr;
    objectRegistry.tubeOut = nullptr;
    qDeleteAll(deviceList);
    deviceList.clear();
    input.reset();
    output.reset();
}

void TstAutoConv::cleanupTestCase()
{
    RunRecords::install(nullptr);
    objectRegistry.conv = nullptr;
    world.reset();
}

// A held pocket gives and takes no part, so it is in neither the parts to pick nor the free
// places: where it is all that stands (an input reel whose station it blocks), the text a
// conversion that gets nowhere ends with names it, each medium's, with how to free it.
void TstAutoConv::stallTextNamesHeldPockets()
{
    input->fill(3);
    output->fill(12);
    const QList<Cell *> held{input->cell(0), output->cell(14), output->cell(15)};
    for (Cell *cell : held)
        cell->setPayloadId(Holder::Unavailable);
    PocketWatch::install(
        [held](const Cell *cell) {
            return std::any_of(held.cbegin(), held.cend(), [cell](const Cell *h) { return h == cell; });
        },
        [] {});
    const auto uninstall = qScopeGuard([] { PocketWatch::install({}, {}); });
    QCOMPARE(
        AutoConv::_stallReason(),
        QStringLiteral("TrayM name has 2 parts to pick; TubeOut name has 2 free places; TrayM name is "
                       "held in TrayM name::Pocket 0, which gives and takes no part until it is released "
                       "(Release TrayM name::Pocket 0 on the production page, or POST /io/release with "
                       "its tag, {\"pocket\":\"TrayM::Cell0\"}); TubeOut name is held in TubeOut "
                       "name::Pocket 14, TubeOut name::Pocket 15, which gives and takes no part until it "
                       "is released (Release each on the production page, or POST /io/release once for "
                       "each with its tag, such as {\"pocket\":\"TubeOut::Cell14\"})"));
}

QString TstAutoConv::run(Ex *ended)
{
    AutoConv mode;
    try {
        mode._start();
    } catch (const Ex &ex) {
        if (ended)
            *ended = ex;
        return ex.brief();
    }
    return QString();
}

void TstAutoConv::stopsAtQuantityWithoutOverPick()
{
    conv.setQuantity(10);
    QCOMPARE(run(), QStringLiteral("Conversion done."));
    QCOMPARE(conv.count(), 10);
    // Two passes of four, then a pass of two: the parts already riding count against
    // the quantity, so nothing is left on a nozzle and nothing more taken.
    QCOMPARE(parts(*output), 10);
    QCOMPARE(parts(*input), 6);
    QCOMPARE(input->hookCount("afterPick"), 10);
    // Each pick and each place leaves the holders in the records.
    QCOMPARE(records.checkpoints.load(), 20);
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        QVERIFY(nozzle->isEmpty());
    QCOMPARE(input->hooks.first(), QStringLiteral("sessionBegin"));
    QCOMPARE(output->hooks.last(), QStringLiteral("sessionEnd"));
}

void TstAutoConv::endsAtFirstPass_data()
{
    QTest::addColumn<int>("quantity");
    QTest::addColumn<bool>("nozzlesOn");
    QTest::addColumn<QString>("brief");

    QTest::newRow("quantity 0") << 0 << true << QStringLiteral("Conversion done.");
    QTest::newRow("all nozzles off") << 5 << false << QStringLiteral("No used nozzle(s).");
    QTest::newRow("quantity tested first") << 0 << false << QStringLiteral("Conversion done.");
}

void TstAutoConv::endsAtFirstPass()
{
    QFETCH(int, quantity);
    QFETCH(bool, nozzlesOn);
    QFETCH(QString, brief);
    conv.setQuantity(quantity);
    for (Nozzle *nozzle : nozzleList)
        nozzle->setIsUsed(nozzlesOn);

    Ex ended;
    QCOMPARE(run(&ended), brief);
    QCOMPARE(ended.error(), Exx::EX_GENERIC);
    QCOMPARE(conv.count(), 0);
    QCOMPARE(input->hookCount("beginPick"), 0);
    QCOMPARE(parts(*input), 16);
}

void TstAutoConv::stopWhilePickingPlacesCarriedParts()
{
    conv.setQuantity(10);
    input->onPick = [this] {
        if (input->hookCount("afterPick") == 2)
            world->sim.activeObject->setIsStopping(true);
    };
    QCOMPARE(run(), QString());
    QCOMPARE(input->hookCount("afterPick"), 2);
    QCOMPARE(conv.count(), 2);
    QCOMPARE(parts(*output), 2);
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        QVERIFY(nozzle->isEmpty());
}

void TstAutoConv::failedPickNamesCellAndNozzle()
{
    conv.setQuantity(10);
    input->cell(0)->setPayloadId(Holder::Free);
    qputenv("tovra_random_pick_from_cells_fail", "1");

    Ex ended;
    // The medium and the nozzle by their names, the medium's tag in the attachment.
    QCOMPARE(run(&ended), QStringLiteral("Pick failed at cell: TrayM name, with nozzle: Nozzle1."));
    QCOMPARE(ended.error(), Exx::EX_SENSOR);
    const QJsonObject attached = ended.attachedObject();
    QCOMPARE(attached.value("nozzle").toString(), QStringLiteral("Nozzle1"));
    QCOMPARE(attached.value("io").toString(), input->cell(1)->cellLongName());
    QCOMPARE(attached.value("cell").toString(), QStringLiteral("TrayM"));
    // Both hooks of the failing cell ran, the part stayed where it was, and the session
    // still ended on every medium.
    QCOMPARE(input->hooks.filter(QStringLiteral("Pick 0")),
             (QStringList{"beginPick 0 0", "endPick 0 0", "beginPick 0 1", "endPick 0 1"}));
    QVERIFY(input->cell(1)->isLoaded());
    QVERIFY(nozzleList.at(0)->isEmpty());
    QCOMPARE(input->hooks.last(), QStringLiteral("sessionEnd"));
    QCOMPARE(output->hooks.last(), QStringLiteral("sessionEnd"));
}

void TstAutoConv::exchangesUsedUpAndFullMedia_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("inputParts");
    QTest::addColumn<int>("outputParts");
    QTest::addColumn<int>("unavailable"); // cells of the input marked unavailable
    QTest::addColumn<bool>("partInSocket");
    QTest::addColumn<int>("inputExchanges");
    QTest::addColumn<int>("outputExchanges");

    QTest::newRow("input used up") << false << 0 << 3 << 0 << false << 1 << 0;
    QTest::newRow("output full") << false << 5 << 16 << 0 << false << 0 << 1;
    QTest::newRow("both in use") << false << 5 << 3 << 0 << false << 0 << 0;
    QTest::newRow("shared medium empty") << true << 0 << 0 << 0 << false << 1 << 0;
    QTest::newRow("shared empty, a part still in a socket") << true << 0 << 0 << 0 << true << 0 << 0;
    // Production's rule: a part in a socket may still come back to the shared medium, which
    // is not exchanged (reset full of blanks) under it, however its pockets stand.
    QTest::newRow("shared medium all unavailable, a part in a socket")
        << true << 0 << 0 << 16 << true << 0 << 0;
    QTest::newRow("shared medium all unavailable") << true << 0 << 0 << 16 << false << 1 << 0;
    QTest::newRow("shared medium with parts left") << true << 4 << 0 << 0 << false << 0 << 0;
}

void TstAutoConv::exchangesUsedUpAndFullMedia()
{
    QFETCH(bool, shared);
    QFETCH(int, inputParts);
    QFETCH(int, outputParts);
    QFETCH(int, unavailable);
    QFETCH(bool, partInSocket);
    QFETCH(int, inputExchanges);
    QFETCH(int, outputExchanges);
    if (shared)
        world->option->setIoOutput(TrayMType);
    input->fill(inputParts);
    output->fill(outputParts);
    for (int i = 0; i < unavailable; ++i)
        input->cell(i)->setPayloadId(Holder::Unavailable);
    Device::setProjectSizeReader([] { return 4; });
    deviceList << new Device(0);
    if (partInSocket)
        deviceList.first()->socket0()->setPayloadId(7);
    deviceList.first()->cacheIsUsed();

    AutoConv mode;
    mode._scanExchanges();
    QCOMPARE(input->exchanges, inputExchanges);
    QCOMPARE(output->exchanges, outputExchanges);
    Device::setProjectSizeReader({});
}

void TstAutoConv::exchangingMediaAreNotAskedAgain()
{
    input->fill(0);
    output->fill(16);
    input->setIsExchanging(true);
    output->setIsExchanging(true);
    AutoConv mode;
    mode._scanExchanges();
    QCOMPARE(input->exchanges, 0);
    QCOMPARE(output->exchanges, 0);
    // Nor reset meanwhile: the exchange resets the medium when it ends.
    QCOMPARE(input->resets, 0);
    QCOMPARE(output->resets, 0);
}

void TstAutoConv::runsAcrossTrayExchanges_data()
{
    QTest::addColumn<int>("aux");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("inputExchanges");
    QTest::addColumn<int>("outputExchanges");
    QTest::addColumn<QString>("refused");

    // Each tray used up or filled twice: the run waits for the fresh one.
    QTest::newRow("input and output trays exchanged") << NoMedium << 20 << 2 << 2 << QString();
    // The empty output that is also the aux tray would be exchanged at once, and again
    // after every few parts: no run works one tray in both roles, and the start says so.
    QTest::newRow("output also the aux tray")
        << int(Io::IOTRAYA) << 5 << 0 << 0
        << QStringLiteral(
               "TrayA cannot be both the output and the auxiliary medium: no run works one medium in "
               "these two roles. Choose another medium for one of them.");
}

void TstAutoConv::runsAcrossTrayExchanges()
{
    QFETCH(int, aux);
    QFETCH(int, quantity);
    QFETCH(int, inputExchanges);
    QFETCH(int, outputExchanges);
    QFETCH(QString, refused);
    // A pulse long enough that the exchanger is still busy while the run goes on.
    ScopedConfig config(world->sim, "shimmed_ratio=0.01\ntray_steps=H300L\n");
    world->option->setIsAutoTray(true);
    world->option->setIsTrayDumb(false);
    world->option->setIoInput(Io::IOTRAYM);
    world->option->setIoOutput(Io::IOTRAYA);
    world->option->setIoAux(aux);
    objectRegistry.tubeOut = nullptr;
    WatchedTray m(QStringLiteral("TrayM"));
    WatchedTray a(QStringLiteral("TrayA"));
    objectRegistry.trayM = &m;
    objectRegistry.trayA = &a;
    for (WatchedTray *tray : {&m, &a}) {
        tray->newIo();
        tray->ioReset();
    }
    QCOMPARE(m.parts(), 9);
    QCOMPARE(a.parts(), 0);
    // At every exchange the counter is what the maps account for, with the parts
    // riding still to be counted.
    QStringList disagreements;
    m.onExchange = [&] {
        const int riding = int(std::count_if(nozzleList.cbegin(), nozzleList.cend(),
                                             [](const Nozzle *n) { return n->isLoaded(); }));
        const int counted = conv.count() + riding;
        if (m.taken() != counted)
            disagreements
                << QStringLiteral("TrayM exchange: %1 taken, %2 counted").arg(m.taken()).arg(counted);
    };
    a.onExchange = [&] {
        if (a.placed() != conv.count())
            disagreements
                << QStringLiteral("TrayA exchange: %1 placed, %2 counted").arg(a.placed()).arg(conv.count());
    };
    conv.setQuantity(quantity);

    // The trays live on this thread, as on the interface's; the run has its own.
    QString ended;
    std::unique_ptr<QThread> runner(QThread::create([&] { ended = run(); }));
    runner->start();
    QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 60000);
    // An exchange asked for at the last pass ends with its reset.
    QTRY_VERIFY_WITH_TIMEOUT(!m.isExchanging() && !a.isExchanging(), 10000);

    const int moved = refused.isEmpty() ? quantity : 0;
    QCOMPARE(ended, refused.isEmpty() ? QStringLiteral("Conversion done.") : refused);
    QCOMPARE(conv.count(), moved);
    QCOMPARE(m.movedWhileExchanging.load(), 0);
    QCOMPARE(a.movedWhileExchanging.load(), 0);
    QCOMPARE(disagreements, QStringList());
    QCOMPARE(m.taken(), moved);
    QCOMPARE(a.placed(), moved);
    QCOMPARE(int(m.held.size()), inputExchanges);
    QCOMPARE(int(a.held.size()), outputExchanges);
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        QVERIFY(nozzle->isEmpty());
    objectRegistry.trayM = nullptr;
    objectRegistry.trayA = nullptr;
}

QTEST_GUILESS_MAIN(TstAutoConv)
#include "tst_autoconv.moc"
