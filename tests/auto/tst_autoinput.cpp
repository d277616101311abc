// The production cycle's input step on the whole simulated machine: which socket a
// nozzle serves, how many parts may come in, a failed pick, the vision verdicts and
// the corrections, the vision timeout, and one full pass of four parts.
#include "auto/AutoProg.h"
#include "auto/RunRecords.h"
#include "card/Shim.h"
#include "driver/Adlink.h"
#include "core/ActiveObject.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/Project.h"
#include "records/ScopeRecords.h"
#include "records/Session.h"
#include "vision/Camera.h"
#include "vision/Snr.h"
#include "vision/XImage.h"

#include "MachineWorld.h"
#include "MediaWorld.h"
#include "VisionWorld.h"
#include "XLogCapture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>

namespace {

// A medium whose counts the test sets; it stands in the registry for a tray or a tube.
class CountedMedium : public TestMedium {
public:
    // The tag, id and type let an object of this class take a registry slot, as quota() does for
    // TrayM, TrayA and TubeOut.
    CountedMedium(const QString &tag, IOID id, IOTYPE type) : TestMedium(tag, id, type) {}
    int remnant() override { return left; }
    int unoccupied() override { return free; }
    // Both counts start at 0, so a medium adds nothing to a quota until a row sets them. quota()
    // fills them before the step reads them through remnant() and unoccupied().
    int left = 0;
    int free = 0;
};

// A medium that notes the phase hooks it is given.
class HookedMedium : public TestMedium {
public:
    using TestMedium::TestMedium;
    // Each hook appends its own name, so the list holds the order of the calls and any repeats as
    // well as which hooks ran.
    void beginInPick() override { calls << "beginInPick"; }
    void endInPick() override { calls << "endInPick"; }
    void beginInPlace() override { calls << "beginInPlace"; }
    void endInPlace() override { calls << "endInPlace"; }
    void beginOutPick() override { calls << "beginOutPick"; }
    void endOutPick() override { calls << "endOutPick"; }
    void beginOutPlace() override { calls << "beginOutPlace"; }
    void endOutPlace() override { calls << "endOutPlace"; }
    QStringList calls;
};

// Compared with Parcel::idIn() to tell where a part came from. Parts out of TrayA carry 0 there.
constexpr int trayM = 1;

// A step expected to go through; its error, if any, is the failure's text.
#define NO_EX(...)                                                                                           \
    do {                                                                                                     \
        try {                                                                                                \
            __VA_ARGS__;                                                                                     \
        } catch (const Ex &ex) {                                                                             \
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(ex.code(), ex.brief())));                          \
        }                                                                                                    \
    } while (false) // the ioId of TrayM

} // namespace

// Drives AutoProg's input step on one simulated machine that lives for the whole run. Qt Test runs
// initTestCase() once, then init() and cleanup() around each test function and data row, so init()
// must undo whatever a test changes in the shared registry, options, units and nozzles. The
// AutoProg is new for each row; the scripted vision hub exists only in the tests that ask for it.
class TstAutoInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Qt Test pairs a slot with its table by name: socketChoice_data() fills the rows and
    // socketChoice() runs once for each. Renaming one without the other leaves the test without
    // its data.
    void socketChoice_data();
    void socketChoice();
    void twoMediaShareTheNozzles();
    void quota_data();
    void quota();
    void quotaWithoutMedia_data();
    void quotaWithoutMedia();
    void hooksReachMediaWithRoleAndEveryUnit();
    void pickFailureStillPlacesTheEarlierParts();
    void auxServesOnceTheInputIsUsedUp();
    void correction_data();
    void correction();
    void visionRejectDiscards_data();
    void visionRejectDiscards();
    void keptEmptyErrorIsThrownOnce();
    void visualCheckIsAwaitedBeforePlacing();
    void visionTimeout_data();
    void visionTimeout();
    void onePassPlacesFourWithMeasuredOffsets();

private:
    // The first unit, D0. It is the only one init() puts in the queue, so the tests look for
    // placed parts here.
    Device *unit() const { return deviceList.at(0); }
    Io *tray() const { return objectRegistry.trayM; }
    // A part on nozzle n meant for socket s of the first unit.
    Parcel *carry(int n, int s);
    // The head's position when nozzle n stands over xy.
    QPointF headOver(QPointF xy, int n) const { return objectRegistry.head->nozzleXY(xy, n); }
    // Makes the vacuum inputs read "part held" for all nozzles but the failing one. The default -1
    // matches no nozzle id, so all of them hold. The id counts from 0: holdVacuum(2) fails the one
    // tagged Nozzle3.
    static void holdVacuum(int failing = -1)
    {
        for (const Nozzle *n : std::as_const(nozzleList))
            shimTest::holdInput(n->ioDiVacuumState().x(), n->ioDiVacuumState().y(), n->nozzleId() != failing);
    }
    // Runs a step on a thread of its own, as the run does, while this thread (the hub's
    // and the parcel store's) keeps handling their events. The step's error, or empty.
    static QString onRunThread(const std::function<void()> &step);
    // A hub that measures with scripted matchers on the machine's lower camera.
    void useScriptedHub();

    std::unique_ptr<MachineWorld> world;
    // Declared before the hub, which is built on its list. Members are destroyed in reverse order,
    // so the hub goes first, as it also does in cleanup().
    std::unique_ptr<ScriptedMatchers> matchers;
    std::unique_ptr<XImage> hub;
    // The world's own hub, not owned here. It is kept so that init() and cleanup() can put it back
    // after a test has set a scripted one.
    VisionHub *machineHub = nullptr;
    std::unique_ptr<AutoProg> prog;
    // Tags of the units the program started, in order, written by the site-run callback that
    // init() sets. An empty list means that no unit was started.
    QStringList started;
};

// Sets up what all tests share and none changes: the world, the session name, the tray geometry
// and the taught socket positions.
void TstAutoInput::initTestCase()
{
    world = std::make_unique<MachineWorld>();
    world->graph->adlink()->setProbed(true);
    // Real parcels count from 1, which keeps them apart from payload 0, used by the tests for a
    // part without a record.
    objectRegistry.dataParcelsModel->setNextParcelId(1);
    objectRegistry.session->setName(QStringLiteral("night shift"));
    machineHub = objectRegistry.imageVision;
    // Without run records the tests can't work. A failure here ends initTestCase(), and Qt Test
    // then skips the test functions instead of failing them one by one.
    QVERIFY_THROWS_NO_EXCEPTION(RunRecords::get());
    // The trays at their factory corners, their pockets placed.
    for (Io *io : {objectRegistry.trayM, objectRegistry.trayA, objectRegistry.trayNG}) {
        auto *tray = qobject_cast<Tray *>(io);
        // The registry holds plain Io pointers. A wrong type gives null from the cast and must
        // stop here, before the pointer is used.
        QVERIFY(tray);
        tray->hardReset();
        tray->calc();
    }
    // Factory geometry: where each nozzle stands over the lower camera.
    for (Nozzle *n : std::as_const(nozzleList))
        n->hardReset();
    // Sockets stand 20 mm apart in x on one line: socket 0 at (200, 150), socket 3 at (260, 150).
    // All of them get a place, not just the project's four, because rows may change the project's
    // size.
    for (int k = 0; k < Device::SocketCount; ++k)
        unit()->socketList().at(k)->setOrdXY(QPointF(200 + 20 * k, 150));
}

// Brings the machine back to one known state: TrayM full and serving as both input and output, the
// nozzles and sockets empty and in use, the limits off and the waits short. A test then changes
// only what it is about.
void TstAutoInput::init()
{
    // visionTimeout() raises this flag to end its wait. Left set, it would abort the steps of
    // later tests.
    objectRegistry.activeObject->setIsHalting(false);
    objectRegistry.imageVision = machineHub;
    // quota() installs scripted records, so the normal ones are put in again before each test.
    ScopeRecords::installForRuns();
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(Io::IOTRAYM);
    option.setAutoUseJobQty(false);
    option.setAutoUseProjectQty(false);
    option.setAutoUseSessionQty(false);
    option.setEmptyVisualCheck(false);
    option.setCvThreshold(1.0);
    option.setClampOnWaitTime(20);
    option.setClampOffWaitTime(20);
    option.setMachIoWaitInterval(20);
    // Four sockets for four nozzles, the size at which each nozzle serves the socket of its own
    // number. socketChoice() changes it.
    objectRegistry.project->setSize(4);
    for (Io *io : ioList()) {
        io->newIo();
        io->setIsExchanging(false);
    }
    // Only TrayM is filled here. Tests that want parts in TrayA reset that tray themselves.
    tray()->ioReset();
    tray()->cacheIsUsed();
    for (Nozzle *n : std::as_const(nozzleList)) {
        n->setPayloadId(Holder::Free);
        // Turns each nozzle back to 0 and waits for it, so that an angle left by one row can't
        // reach the target angle that correction() compares.
        n->uTo(0);
        n->uWait();
        n->setIsUsed(true);
        // Comes after setIsUsed(), so that the cached flag is the one just set. socketChoice()
        // keeps the same order for the unit.
        n->cacheIsUsed();
    }
    // Every unit is cleared, not just the queued one: quota() loads a part into the unit at index
    // 5, and a part left there would lower later quotas.
    for (Device *d : std::as_const(deviceList)) {
        for (Socket *s : d->socketList()) {
            s->setPayloadId(Holder::Free);
            s->setIsUsed(true);
        }
        // An error kept from an earlier test would be thrown by the next place step, as
        // keptEmptyErrorIsThrownOnce() shows.
        d->setEmptyError(Ex());
        d->setDeviceStatus(Device::DEVICE_READY);
        d->cacheIsUsed();
    }
    // Held inputs stay as they are until set again, so this takes back the failing nozzle of
    // pickFailureStillPlacesTheEarlierParts().
    holdVacuum();
    started.clear();
    prog = std::make_unique<AutoProg>(AutoProg::Production);
    // Takes the place of the unit's real run: starting a unit only notes its tag, so no test cycle
    // begins on the loaded parts.
    prog->setSiteRun([this](Device *d) { started << d->ioTag(); });
    prog->deviceQueue = {unit()};
}

// Also runs after a test that failed halfway, so what must not leak is undone here and not at the
// end of the test.
void TstAutoInput::cleanup()
{
    qunsetenv("TOVRA_NOCVTO");
    // The registry must let go of the scripted hub before that hub is destroyed below, or it would
    // hold a dangling pointer.
    objectRegistry.imageVision = machineHub;
    prog.reset();
    // Tasks on the global pool may still be running. They are waited for before the hub and the
    // matchers go.
    QThreadPool::globalInstance()->waitForDone();
    hub.reset();
    matchers.reset();
}

void TstAutoInput::cleanupTestCase()
{
    objectRegistry.activeObject->setIsHalting(false);
    world.reset();
}

// Puts a registered part straight onto a nozzle, as if the pick had been done, with the first unit
// as its destination. Place tests can so start without a pick, and socketChoice() uses it to book
// a socket. The returned parcel lets the caller set the vision result by hand.
Parcel *TstAutoInput::carry(int n, int s)
{
    const int id = objectRegistry.dataParcelsModel->newParcel();
    Parcel *parcel = objectRegistry.parcelLookup->parcel(id);
    parcel->setIdDestDevice(0);
    parcel->setIdDestSocket(s);
    parcel->setInNozzleId(n);
    nozzleList.at(n)->setPayload(id);
    return parcel;
}

QString TstAutoInput::onRunThread(const std::function<void()> &step)
{
    QString error;
    std::unique_ptr<QThread> run(QThread::create([&] {
        // The exception is caught on the thread that throws it: one that left the thread's
        // function would end the program.
        try {
            step();
        } catch (const Ex &ex) {
            error = QStringLiteral("%1: %2").arg(ex.code(), ex.brief());
        }
    }));
    run->start();
    // Waits in slices of 1 ms and handles events in between. A plain wait() would block this
    // thread, and the step would never get the vision results it waits for.
    while (!run->wait(1))
        QCoreApplication::processEvents();
    // Written by the other thread but read only after wait() has returned true, so the string
    // needs no lock.
    return error;
}

// Builds a hub whose results come from ScriptedMatchers and puts it in the registry for the
// current test. cleanup() takes it out again.
void TstAutoInput::useScriptedHub()
{
    matchers = std::make_unique<ScriptedMatchers>();
    hub =
        std::make_unique<XImage>(nullptr, qobject_cast<Camera *>(objectRegistry.cameraLower), matchers->list);
    QImage templ(16, 16, QImage::Format_Grayscale8);
    templ.fill(90);
    hub->snr(Snrr::SNR_ONTHEFLYR)->setTempl(templ);
    // Ten pixels a millimetre is the scale behind the expected shifts: an offset of 15 pixels is
    // 1.5 mm.
    hub->snr(Snrr::SNR_ONTHEFLYR)->setPpmm(10.0);
    objectRegistry.imageVision = hub.get();
}

// In the reasons, one text per socket, E marks a socket that holds a part, U one switched off and
// B one booked by a part on a nozzle; an empty text means free. With four sockets a nozzle gets
// its own or none. With another count it gets the first free one.
void TstAutoInput::socketChoice_data()
{
    QTest::addColumn<int>("sockets");       // the project's socket count
    QTest::addColumn<QList<int>>("full");   // sockets that hold a part
    QTest::addColumn<QList<int>>("unused"); // sockets switched off
    QTest::addColumn<int>("bookedBy3");     // the socket nozzle 3's part is meant for, or -1
    QTest::addColumn<QList<int>>("chosen"); // per nozzle 0..2, the socket or -1
    QTest::addColumn<QStringList>("reasons");

    QTest::newRow("one socket per nozzle")
        << 4 << QList<int>{} << QList<int>{} << -1 << QList<int>{0, 1, 2} << QStringList{"", "", "", ""};
    // Nozzle 1 gets nothing although socket 3 is free, since with four sockets it may serve only
    // socket 1.
    QTest::newRow("own socket full: no other")
        << 4 << QList<int>{1} << QList<int>{} << -1 << QList<int>{0, -1, 2} << QStringList{"", "E", "", ""};
    QTest::newRow("own socket booked: no other")
        << 4 << QList<int>{} << QList<int>{} << 2 << QList<int>{0, 1, -1} << QStringList{"", "", "B", ""};
    // Reasons add up: socket 0 both holds a part and is switched off, hence "EU".
    QTest::newRow("own socket off") << 4 << QList<int>{0} << QList<int>{0} << -1 << QList<int>{-1, 1, 2}
                                    << QStringList{"EU", "", "", ""};
    // All three nozzles are given socket 0, because asking for a socket doesn't book it. Only a
    // part on a nozzle with that destination does.
    QTest::newRow("two sockets: first free")
        << 2 << QList<int>{} << QList<int>{} << -1 << QList<int>{0, 0, 0} << QStringList{"", ""};
    QTest::newRow("two sockets, first booked")
        << 2 << QList<int>{} << QList<int>{} << 0 << QList<int>{1, 1, 1} << QStringList{"B", ""};
    QTest::newRow("two sockets, both taken")
        << 2 << QList<int>{1} << QList<int>{} << 0 << QList<int>{-1, -1, -1} << QStringList{"B", "E"};
    // Sockets 0 and 1 are full, 2 is off and 3 is booked by nozzle 3, so the first free one is 4
    // for each nozzle asked.
    QTest::newRow("six sockets") << 6 << QList<int>{0, 1} << QList<int>{2} << 3 << QList<int>{4, 4, 4}
                                 << QStringList{"E", "E", "U", "B", "", ""};
}

void TstAutoInput::socketChoice()
{
    QFETCH(int, sockets);
    QFETCH(QList<int>, full);
    QFETCH(QList<int>, unused);
    QFETCH(int, bookedBy3);
    QFETCH(QList<int>, chosen);
    QFETCH(QStringList, reasons);

    // The size is set before the cells are read, because the unit's cell list follows it, as the
    // next check confirms.
    objectRegistry.project->setSize(sockets);
    const QList<Socket *> list = unit()->ioCells();
    QCOMPARE(list.size(), sockets);
    for (Socket *s : list)
        s->setIsUsed(!unused.contains(s->socketIdx()));
    unit()->cacheIsUsed();
    // Payload 0 is a part without a record. It still fills the socket, although quota() doesn't
    // count it.
    for (const int s : full)
        list.at(s)->setPayload(0);
    if (bookedBy3 >= 0)
        carry(3, bookedBy3);

    // Nozzle 3 is left out because it may carry the part that makes the booking.
    for (int n = 0; n < 3; ++n) {
        const Socket *socket = AutoProg::_socketFor(nozzleList.at(n), list);
        QCOMPARE(socket ? socket->socketIdx() : -1, chosen.at(n));
    }
    QStringList seen;
    for (const Socket *s : list)
        seen << AutoProg::_notFreeReasons(s);
    QCOMPARE(seen, reasons);
}

void TstAutoInput::twoMediaShareTheNozzles()
{
    Io *other = objectRegistry.trayA;
    // Gives TrayA the input role for this test, next to TrayM. init() doesn't clear that role, so
    // it is taken back at the end.
    other->setIsInput(true);
    other->ioReset();
    other->cacheIsUsed();
    XLogCapture log;
    NO_EX(prog->_inPickForDevice(unit(), {tray(), other}));

    // Nozzles 0 and 2 take from the first medium, 1 and 3 from the second, each for its
    // own socket.
    const QList<int> from{trayM, 0, trayM, 0};
    for (const Nozzle *n : std::as_const(nozzleList)) {
        QVERIFY2(n->isRegistered(), qPrintable(n->nozzleTag()));
        const Parcel *p = n->payload();
        QCOMPARE(p->idIn(), from.at(n->nozzleId()));
        QCOMPARE(p->idDestSocket(), n->nozzleId());
        QCOMPARE(p->idDestDevice(), 0);
        QCOMPARE(p->inNozzleId(), n->nozzleId());
        QCOMPARE(p->sessionName(), QStringLiteral("night shift"));
        QVERIFY(p->pickAt().isValid());
        // Exactly one birth line for each part: a second would mean the same pick was recorded
        // twice.
        QCOMPARE(log.count(QStringLiteral("payload %1 born to ").arg(p->parcelId()), QtInfoMsg), 1);
    }
    // Each medium gave its first two pockets.
    QVERIFY(nozzleList.at(0)->payload()->idInCell() != nozzleList.at(2)->payload()->idInCell());
    QVERIFY(nozzleList.at(1)->payload()->idInCell() != nozzleList.at(3)->payload()->idInCell());
    QVERIFY(tray()->ioCells().first()->isEmpty());
    QVERIFY(other->ioCells().first()->isEmpty());
    other->setIsInput(false);
    other->newIo();
}

// The first rows show the sum. With TrayM as input and output, its parts and free places count,
// less the three registered parts on the machine: 10 + 3 - 3 = 10, and 1 + 1 - 3 = -1, so the
// result may be negative. It is capped at 16: 30 + 0 - 3 = 27 gives 16.
void TstAutoInput::quota_data()
{
    QTest::addColumn<int>("ioInput");
    QTest::addColumn<int>("ioOutput");
    QTest::addColumn<bool>("mCurrent");
    QTest::addColumn<QList<int>>("mCounts"); // TrayM remnant, unoccupied
    QTest::addColumn<QList<int>>("aCounts"); // TrayA remnant, unoccupied
    QTest::addColumn<int>("tubeFree");
    QTest::addColumn<QList<int>>("scopes"); // remaining of job, project, session; -1 off
    QTest::addColumn<int>("expected");

    // Two sockets and one nozzle hold registered parts in every row (S 2, N 1).
    const QList<int> off{-1, -1, -1};
    QTest::newRow("shared TrayM") << 2 << 2 << false << QList<int>{10, 3} << QList<int>{50, 50} << 0 << off
                                  << 10;
    QTest::newRow("shared TrayM, capped")
        << 2 << 2 << false << QList<int>{30, 0} << QList<int>{0, 0} << 0 << off << 16;
    QTest::newRow("shared TrayM, nearly done")
        << 2 << 2 << false << QList<int>{1, 1} << QList<int>{9, 9} << 0 << off << -1;
    QTest::newRow("TrayM to TrayA: no media term")
        << 2 << 1 << false << QList<int>{1, 0} << QList<int>{0, 0} << 0 << off << 16;
    // A quantity limit is also reduced by the parts already on the machine: 8 - 3 = 5.
    QTest::newRow("TrayM to TrayA, job remaining")
        << 2 << 1 << false << QList<int>{1, 0} << QList<int>{0, 0} << 0 << QList<int>{8, -1, -1} << 5;
    // The project's 4 is the smallest of 9, 4 and 7, so 4 - 3 = 1 part may still come in.
    QTest::newRow("smallest scope wins")
        << 2 << 1 << false << QList<int>{1, 0} << QList<int>{0, 0} << 0 << QList<int>{9, 4, 7} << 1;
    QTest::newRow("job reached") << 2 << 1 << false << QList<int>{1, 0} << QList<int>{0, 0} << 0
                                 << QList<int>{3, -1, -1} << 0;
    // Only the tube's 7 free places limit this row, not the 40 parts in TrayM: 7 - 3 = 4.
    QTest::newRow("tube output: free places only")
        << 2 << 4 << false << QList<int>{40, 0} << QList<int>{0, 0} << 7 << off << 4;
    QTest::newRow("trays take turns, M current")
        << 8 << 8 << true << QList<int>{2, 1} << QList<int>{4, 5} << 0 << off << 9;
    QTest::newRow("trays take turns as input, A current")
        << 8 << 2 << false << QList<int>{2, 1} << QList<int>{4, 5} << 0 << off << 5;
}

void TstAutoInput::quota()
{
    QFETCH(int, ioInput);
    QFETCH(int, ioOutput);
    QFETCH(bool, mCurrent);
    QFETCH(QList<int>, mCounts);
    QFETCH(QList<int>, aCounts);
    QFETCH(int, tubeFree);
    QFETCH(QList<int>, scopes);
    QFETCH(int, expected);

    CountedMedium m(QStringLiteral("TrayM"), Io::IOIDTRAYM, Io::IOTRAYM);
    CountedMedium a(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA);
    CountedMedium tube(QStringLiteral("TubeOut"), Io::IOIDTUBEOUT, Io::IOTUBEOUT);
    m.left = mCounts[0];
    m.free = mCounts[1];
    a.left = aCounts[0];
    a.free = aCounts[1];
    tube.free = tubeFree;
    // The two flags are opposites, so exactly one tray is current in each row.
    m.setProperty("isCurrent", mCurrent);
    a.setProperty("isCurrent", !mCurrent);
    Io *const saved[3] = {objectRegistry.trayM, objectRegistry.trayA, objectRegistry.tubeOut};
    // Puts the real media back on every way out, including the early return of a failed QCOMPARE.
    // The guard is declared after the counted media, so it runs before they are destroyed.
    const auto restore = qScopeGuard([&] {
        objectRegistry.trayM = saved[0];
        objectRegistry.trayA = saved[1];
        objectRegistry.tubeOut = saved[2];
    });
    objectRegistry.trayM = &m;
    objectRegistry.trayA = &a;
    objectRegistry.tubeOut = &tube;
    Option &option = *objectRegistry.option;
    option.setIoInput(ioInput);
    option.setIoOutput(ioOutput);
    // A remaining quantity of -1 switches its limit off. 0 or more switches it on.
    option.setAutoUseJobQty(scopes[0] >= 0);
    option.setAutoUseProjectQty(scopes[1] >= 0);
    option.setAutoUseSessionQty(scopes[2] >= 0);
    // The scopes' remaining quantities as the row gives them.
    struct ScriptedRemaining : ScopeRecords {
        QList<int> left;
        // The list is indexed by the scope's number, so its entries must stand in the enum's
        // order: job, project, session.
        int remaining(Scope scope) const override { return left.at(int(scope)); }
    } scripted;
    scripted.left = {scopes[0], scopes[1], scopes[2]};
    RunRecords::install(&scripted);
    // Declared after the scripted records, so the normal ones are back before the local object is
    // gone.
    const auto reinstall = qScopeGuard([] { ScopeRecords::installForRuns(); });
    // Registered parts count; parts without record and unused places do not.
    unit()->socket0()->setPayload(41);
    // A unit outside the queue: the count must cover parts on the whole machine, not only those in
    // the unit being served.
    deviceList.at(5)->socket1()->setPayload(42);
    unit()->socket2()->setPayload(0);
    nozzleList.at(3)->setPayload(43);
    nozzleList.at(1)->setPayload(0);

    QCOMPARE(prog->canWeInPickAnyIc(), expected);
}

void TstAutoInput::quotaWithoutMedia_data()
{
    QTest::addColumn<int>("ioInput");
    QTest::addColumn<int>("ioOutput");
    QTest::addColumn<QString>("text");
    QTest::newRow("no output") << 2 << 0 << "No output(s).";
    QTest::newRow("no input") << 0 << 2 << "No input(s).";
    QTest::newRow("neither: the output is missed first") << 0 << 0 << "No output(s).";
}

void TstAutoInput::quotaWithoutMedia()
{
    QFETCH(int, ioInput);
    QFETCH(int, ioOutput);
    QFETCH(QString, text);
    objectRegistry.option->setIoInput(ioInput);
    objectRegistry.option->setIoOutput(ioOutput);
    try {
        prog->canWeInPickAnyIc();
        // QFAIL returns from the test and throws nothing, so the catch below can't hide a missing
        // error.
        QFAIL("no error");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), text);
    }
    // A pick round meets it at its first pick.
    QVERIFY_THROWS_EXCEPTION(Ex, prog->_inPickForDevice(unit(), {tray()}));
    // The error comes before the nozzle takes a part, so nothing is left hanging on it.
    QVERIFY(nozzleList.at(0)->isEmpty());
}

void TstAutoInput::hooksReachMediaWithRoleAndEveryUnit()
{
    HookedMedium aux(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA);
    HookedMedium idle(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN);
    // The role is what makes the difference: this medium gets the hooks, while the one in the
    // TubeIn slot has no role and must get none.
    aux.setIsAux(true);
    Io *const saved[2] = {objectRegistry.trayA, objectRegistry.tubeIn};
    const auto restore = qScopeGuard([&] {
        objectRegistry.trayA = saved[0];
        objectRegistry.tubeIn = saved[1];
    });
    objectRegistry.trayA = &aux;
    objectRegistry.tubeIn = &idle;
    // The units' place-wait and pick-wait records are what their hooks clear.
    unit()->afterSocketPlace(1, 1);
    // A second unit, outside the queue, shows that the hooks go to all units and not just to the
    // one being served.
    deviceList.at(7)->afterSocketPlace(2, 2);
    deviceList.at(7)->afterSocketPick(3, 3);

    prog->_beginInPick();
    prog->_endInPick();
    prog->_beginInPlace();
    QVERIFY(unit()->placeWait().isEmpty());
    QVERIFY(deviceList.at(7)->placeWait().isEmpty());
    // Beginning to place clears only the place waits. The pick waits stay until _beginOutPick()
    // below.
    QCOMPARE(deviceList.at(7)->pickWait().size(), 1);
    prog->_endInPlace();
    prog->_beginOutPick();
    QVERIFY(deviceList.at(7)->pickWait().isEmpty());
    prog->_endOutPick();
    prog->_beginOutPlace();
    prog->_endOutPlace();

    QCOMPARE(aux.calls, (QStringList{"beginInPick", "endInPick", "beginInPlace", "endInPlace", "beginOutPick",
                                     "endOutPick", "beginOutPlace", "endOutPlace"}));
    QVERIFY(idle.calls.isEmpty());
}

// A failed pick must not strand the parts already on the other nozzles: they are placed and their
// unit is started first, and only then does the error reach the caller.
void TstAutoInput::pickFailureStillPlacesTheEarlierParts()
{
    // With autoCv off no picture is taken, so the parts go to the taught places and the test needs
    // no scripted hub.
    prog->autoCv = false;
    holdVacuum(2);
    XLogCapture log;
    try {
        prog->_inFromInput();
        QFAIL("no sensor error");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_SENSOR);
        QCOMPARE(ex.brief(), QStringLiteral("Pick failed at cell: TrayM, with nozzle: Nozzle3."));
        const QJsonObject attached = ex.attachedObject();
        QCOMPARE(attached.value("nozzle").toString(), QStringLiteral("Nozzle3"));
        QCOMPARE(attached.value("cell").toString(), QStringLiteral("TrayM"));
        QCOMPARE(attached.value("io").toString(), QStringLiteral("TrayM::0:2"));
    }
    // The first two parts went into their own sockets and the unit was started.
    for (int k = 0; k < 2; ++k) {
        Socket *s = unit()->ioCells().at(k);
        QVERIFY2(s->isRegistered(), qPrintable(s->cellLongTag()));
        QVERIFY(nozzleList.at(k)->isEmpty());
        const Parcel *p = s->payload();
        QCOMPARE(p->idSocket(), k);
        QCOMPARE(p->idDevice(), 0);
        QCOMPARE(p->inNozzleId(), k);
    }
    QCOMPARE(started, QStringList{"D0"});
    // The failed nozzle stays empty, the third pocket keeps its part.
    QVERIFY(nozzleList.at(2)->isEmpty());
    QVERIFY(tray()->ioCells().at(2)->isLoaded());
    QVERIFY(unit()->ioCells().at(2)->isEmpty());
    // One warning for each of the two parts placed without a vision result.
    QCOMPARE(log.count(QStringLiteral("tqcv-ng"), QtWarningMsg), 2);
}

void TstAutoInput::auxServesOnceTheInputIsUsedUp()
{
    Io *aux = objectRegistry.trayA;
    QVERIFY(aux->isAux());
    aux->ioReset();
    aux->cacheIsUsed();
    prog->autoCv = false;
    // While the input still has parts the aux medium is left alone.
    NO_EX(prog->_inFromAux());
    QVERIFY(unit()->socket0()->isEmpty());
    QVERIFY(nozzleList.at(0)->isEmpty());

    // Empties the input tray by hand. That is the condition under which the aux medium begins to
    // serve.
    for (Cell *cell : tray()->ioCells())
        cell->setPayloadId(Holder::Free);
    NO_EX(prog->_inFromAux());
    for (int k = 0; k < 4; ++k) {
        const Socket *s = unit()->ioCells().at(k);
        QVERIFY2(s->isRegistered(), qPrintable(s->cellLongTag()));
        QCOMPARE(s->payload()->idIn(), 0); // TrayA
    }
    QCOMPARE(started, QStringList{"D0"});
}

// Pixel offsets become millimetres at 10 pixels each, and y changes sign: (15, 15) gives (1.5,
// -1.5).
void TstAutoInput::correction_data()
{
    QTest::addColumn<double>("x"); // pixels, 10 a millimetre
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("q");
    QTest::addColumn<bool>("r");
    QTest::addColumn<QPointF>("shift"); // millimetres the place moves by
    QTest::addColumn<double>("angle");
    QTest::addColumn<QString>("warning");

    QTest::newRow("within limits") << 15.0 << 15.0 << 4.0 << 0.2 << true << QPointF(1.5, -1.5) << 4.0
                                   << QString();
    // Fractions of a pixel are cut off toward zero before scaling: 12.9 becomes 12 and so 1.2 mm,
    // and -7.6 becomes -7 and so 0.7 mm after the change of sign.
    QTest::newRow("whole pixels only")
        << 12.9 << -7.6 << 0.0 << 0.2 << true << QPointF(1.2, 0.7) << 0.0 << QString();
    // Neither axis nor the straight distance of 2.5 mm passes the limit, but the two added do: 2.0
    // + 1.5 = 3.5. The first row's 1.5 + 1.5 = 3.0 is still accepted. The angle of 2 degrees is
    // applied even though the offset is dropped.
    QTest::newRow("offset beyond 3 mm")
        << 20.0 << 15.0 << 2.0 << 0.2 << true << QPointF() << 2.0 << "ignoring offset with";
    // The two limits work apart from each other: the angle is dropped, but the offset of 1 mm
    // still counts.
    QTest::newRow("angle beyond 15 degrees")
        << 10.0 << 0.0 << 20.0 << 0.2 << true << QPointF(1.0, 0.0) << 0.0 << "ignoring angle with";
    QTest::newRow("large negative angle applied")
        << 0.0 << 0.0 << -20.0 << 0.2 << true << QPointF() << -20.0 << QString();
    // A lower score is better, and one equal to the threshold still passes. visionRejectDiscards()
    // has 1.01 refused.
    QTest::newRow("score at the threshold")
        << 10.0 << 10.0 << 0.0 << 1.0 << true << QPointF(1.0, -1.0) << 0.0 << QString();
    QTest::newRow("not found: taught place")
        << 10.0 << 10.0 << 9.0 << 0.0 << false << QPointF() << 0.0 << "tqcv-ng";
}

void TstAutoInput::correction()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, a);
    QFETCH(double, q);
    QFETCH(bool, r);
    QFETCH(QPointF, shift);
    QFETCH(double, angle);
    QFETCH(QString, warning);

    useScriptedHub();
    prog->autoCv = false;
    Parcel *parcel = carry(1, 1);
    Ack ack;
    ack.setX(x);
    ack.setY(y);
    ack.setA(a);
    ack.setQ(q);
    ack.setR(r);
    // The result is set by hand and autoCv is off, so the place step works with exactly the row's
    // numbers.
    parcel->setOffsetSocket(ack);
    XLogCapture log;

    NO_EX(prog->_inPlaceToDevice());

    Socket *socket = unit()->socket1();
    QCOMPARE(socket->payloadId(), parcel->parcelId());
    QVERIFY(nozzleList.at(1)->isEmpty());
    QCOMPARE(parcel->idSocket(), 1);
    QCOMPARE(parcel->idDevice(), 0);
    // The status stays 0 because no measurement was asked for. It is 1 while one is awaited and 2
    // once the result is in.
    QCOMPARE(parcel->cvSocketStatus(), 0);
    const QPointF at = objectRegistry.head->xyPos();
    // The nozzles sit at different points of the head, so the expected place is turned into a head
    // position for nozzle 1 before comparing.
    const QPointF want = headOver(socket->ordXY() + shift, 1);
    QVERIFY2(qAbs(at.x() - want.x()) < 0.01 && qAbs(at.y() - want.y()) < 0.01,
             qPrintable(
                 QStringLiteral("at %1,%2 want %3,%4").arg(at.x()).arg(at.y()).arg(want.x()).arg(want.y())));
    QVERIFY2(qAbs(nozzleList.at(1)->uTgt() - angle) < 0.05,
             qPrintable(QString::number(nozzleList.at(1)->uTgt())));
    if (!warning.isEmpty())
        QCOMPARE(log.count(warning, QtWarningMsg), 1);
    // A unit starts with the new parts it has.
    QCOMPARE(started, QStringList{"D0"});
}

void TstAutoInput::visionRejectDiscards_data()
{
    QTest::addColumn<bool>("withError");
    QTest::addColumn<double>("q");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QString>("logged");
    QTest::newRow("score above the threshold") << false << 1.01 << 1.0 << "threshold";
    QTest::newRow("ack with an error") << true << 0.1 << 1.0 << "cv last error";
    // Every comparison with NaN is false, so a check that only asked whether the score is above
    // the threshold would let this part in. The part must be discarded instead.
    QTest::newRow("threshold not a number") << false << 0.1 << std::nan("") << "threshold";
}

void TstAutoInput::visionRejectDiscards()
{
    QFETCH(bool, withError);
    QFETCH(double, q);
    QFETCH(double, threshold);
    QFETCH(QString, logged);
    useScriptedHub();
    prog->autoCv = false;
    objectRegistry.option->setCvThreshold(threshold);
    Parcel *parcel = carry(0, 0);
    Ack ack;
    ack.setQ(q);
    ack.setR(true);
    // The score and the found flag are both good here, so only the attached error can cause the
    // reject.
    if (withError)
        ack.exOpt = exMake(Exx::EX_VISION, QStringLiteral("no match"), {}, __FILE__, __LINE__);
    parcel->setOffsetSocket(ack);
    XLogCapture log;
    NO_EX(prog->_inPlaceToDevice());
    QCOMPARE(log.count(logged, QtWarningMsg, true), 1);
    // A discarded part is neither in the socket nor on the nozzle, its socket number stays -1, and
    // the unit isn't started since it got no new part.
    QVERIFY(unit()->socket0()->isEmpty());
    QVERIFY(nozzleList.at(0)->isEmpty());
    QCOMPARE(parcel->idSocket(), -1);
    QVERIFY(started.isEmpty());
}

void TstAutoInput::keptEmptyErrorIsThrownOnce()
{
    prog->autoCv = false;
    carry(2, 2);
    const Ex held =
        exMake(Exx::EX_GENERIC, QStringLiteral("socket D0::S2 not empty"), {}, __FILE__, __LINE__);
    unit()->setEmptyError(held);
    try {
        prog->_inPlaceToDevice();
        QFAIL("kept error not thrown");
    } catch (const Ex &ex) {
        QCOMPARE(ex.brief(), held.brief());
    }
    // Throwing the error also clears it. Otherwise each later call would fail in the same way and
    // the part could never be placed.
    QCOMPARE(unit()->emptyError().error(), Exx::EX_NONERROR);
    // The error comes before the placing, so the part is still on its nozzle for the second call.
    QVERIFY(nozzleList.at(2)->isRegistered());
    // The next call places the part.
    useScriptedHub();
    NO_EX(prog->_inPlaceToDevice());
    QVERIFY(unit()->socket2()->isRegistered());
}

// init() switches the visual check off for the other tests. This one covers the place step with it
// on.
void TstAutoInput::visualCheckIsAwaitedBeforePlacing()
{
    // No check is pending for the unit, so its wait returns and the part goes in.
    objectRegistry.option->setEmptyVisualCheck(true);
    useScriptedHub();
    prog->autoCv = false;
    carry(3, 3);
    NO_EX(prog->_inPlaceToDevice());
    QVERIFY(unit()->socket3()->isRegistered());
    QVERIFY(nozzleList.at(3)->isEmpty());
}

// The first row runs into the time limit and gets an error. In the second the limit only logs, so
// a halt is needed to end the wait.
void TstAutoInput::visionTimeout_data()
{
    QTest::addColumn<bool>("noTimeout");
    QTest::newRow("5 s limit") << false;
    QTest::newRow("TOVRA_NOCVTO off waits for the halt") << true;
}

void TstAutoInput::visionTimeout()
{
    QFETCH(bool, noTimeout);
    if (noTimeout)
        qputenv("TOVRA_NOCVTO", "OFF");
    useScriptedHub();
    prog->autoCv = true;
    Parcel *parcel = carry(0, 0);
    // Past the limit the wait only logs; a short limit keeps the test quick.
    if (noTimeout)
        parcel->setCvSocketWaitLimit(300);
    const QString text =
        QStringLiteral("cv is timeout; parcel (%1), nozzle (0), status (1).").arg(parcel->parcelId());
    // Without the lower camera the simulator fires no frame.
    QObject *camera = objectRegistry.cameraLower;
    // Put back below before the first check, since a failing QCOMPARE returns at once and would
    // leave the machine without its camera.
    objectRegistry.cameraLower = nullptr;
    XLogCapture log;
    // Written by this thread and read by the halter, hence atomic.
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> halter(QThread::create([&] {
        // Three log entries prove that the wait went on past the limit more than once. Only then
        // is the halt raised. The done flag ends the loop if the step returns by itself, so the
        // join below can't hang.
        while (!done && log.count(text, QtCriticalMsg) < 3)
            QThread::msleep(20);
        if (!done)
            objectRegistry.activeObject->setIsHalting(true);
    }));
    if (noTimeout)
        halter->start();
    QElapsedTimer clock;
    clock.start();
    QString brief;
    try {
        prog->_inPlaceToDevice();
    } catch (const Ex &ex) {
        brief = ex.brief();
    }
    const qint64 waited = clock.elapsed();
    done = true;
    // Returns at once in the row that never started this thread. In the other it makes sure that
    // the halt flag isn't raised again after it is cleared below.
    halter->wait();
    objectRegistry.cameraLower = camera;
    objectRegistry.activeObject->setIsHalting(false);

    QCOMPARE(parcel->cvSocketStatus(), 1);
    QVERIFY(unit()->socket0()->isEmpty());
    // The lower bounds lie a little under the limits, 250 ms for 300 ms and 4500 ms for 5 s, to
    // leave room for timer tolerance.
    QVERIFY2(waited > (noTimeout ? 250 : 4500),
             qPrintable(QStringLiteral("%1 ms: %2").arg(waited).arg(brief)));
    if (noTimeout) {
        QCOMPARE(brief, QStringLiteral("User Halting, aborted at (socket cv)"));
        QVERIFY(log.count(text, QtCriticalMsg) >= 3);
    } else {
        QCOMPARE(brief, text);
        // The upper bound is wide, so a slow test machine doesn't fail it, but a wait that ignores
        // its limit does.
        QVERIFY2(waited < 30000, qPrintable(QString::number(waited)));
    }
}

// The whole path at once: pick from the tray, measure over the camera, correct, place and start
// the unit. It runs on a second thread because this one has to deliver the events that carry the
// results.
void TstAutoInput::onePassPlacesFourWithMeasuredOffsets()
{
    useScriptedHub();
    prog->autoCv = true;
    // Taken before the run, so that the same four pockets can be checked for emptiness afterwards.
    const QList<Cell *> pockets = tray()->ioCells().mid(0, 4);
    XLogCapture log;

    // The frames reach the hub on its own thread while the run waits for their results.
    QCOMPARE(onRunThread([this] { prog->_inFromInput(); }), QString());

    for (int k = 0; k < 4; ++k) {
        Socket *s = unit()->ioCells().at(k);
        QVERIFY2(s->isRegistered(), qPrintable(s->cellLongTag()));
        const Parcel *p = s->payload();
        QCOMPARE(p->idIn(), trayM);
        QCOMPARE(p->idInCell(), k); // the first row of the tray, in order
        QCOMPARE(p->idDestDevice(), 0);
        QCOMPARE(p->idDestSocket(), k);
        QCOMPARE(p->idDevice(), 0);
        QCOMPARE(p->idSocket(), k);
        QCOMPARE(p->inNozzleId(), k);
        QCOMPARE(p->sessionName(), QStringLiteral("night shift"));
        QCOMPARE(p->retCode(), -1);
        QCOMPARE(p->cvSocketStatus(), 2);
        // Each result must belong to the nozzle that carried the part. All four offsets are equal,
        // so only this check would show a mix-up.
        QCOMPARE(p->offsetSocket().nozzleId(), k);
        // The scripted result in pixels. At 10 pixels a millimetre and with y reversed, (3, -4)
        // becomes the shift of (0.3, 0.4) mm checked below.
        QCOMPARE(p->offsetSocket().x(), 3.0);
        QCOMPARE(p->offsetSocket().y(), -4.0);
        QVERIFY(pockets.at(k)->isEmpty());
        QVERIFY(nozzleList.at(k)->isEmpty());
        QCOMPARE(log.count(QStringLiteral("payload %1 born to ").arg(p->parcelId()), QtInfoMsg), 1);
    }
    // The last part went in 0.3 mm right and 0.4 mm up of the taught place.
    const QPointF at = objectRegistry.head->xyPos();
    // The head shows only where it stopped last, so the measured shift can be checked this way for
    // nozzle 3 alone.
    const QPointF want = headOver(unit()->socket3()->ordXY() + QPointF(0.3, 0.4), 3);
    QVERIFY(qAbs(at.x() - want.x()) < 0.01 && qAbs(at.y() - want.y()) < 0.01);
    QCOMPARE(log.count(QStringLiteral("calibrating"), QtInfoMsg), 4);
    QCOMPARE(started, QStringList{"D0"});
}

// Supplies main() with the application object that event handling needs. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstAutoInput)
#include "tst_autoinput.moc"
