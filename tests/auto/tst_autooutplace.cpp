// Output placing, reject placing, discard and the 3D pin check on the simulated head:
// where each part ends, its record, and the pass and fail counters of the three scopes.
#include "HeadWorld.h"
#include "Pin3dTestService.h"
#include "SessionsDb.h"
#include "SimCards.h"
#include "XLogCapture.h"
#include "auto/AutoProg.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/Pin3D.h"
#include "media/Pin3Do.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/ScopeRecords.h"
#include "auto/RunRecords.h"
#include "records/Session.h"

#include <QSignalSpy>
#include <QJsonDocument>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Only Passed goes to the output; Failed and New both end in the reject tray. New is the result of
// a record that was never programmed, and its rejection is expected as a warning where Failed
// gives a plain info line.
constexpr int Passed = 0;
constexpr int Failed = 2;
constexpr int New = -1;

// The pin station, its client on a thread of its own and a loopback service.
struct Pin3dRig {
    // The host and port go into the option before wire() hands that option on, and the station
    // enters the registry last, once it is wired. The 300 ms reply limit also bounds how long a
    // row waits on a service that stalls.
    explicit Pin3dRig(Option &option)
    {
        option.setPin3dHost(QStringLiteral("127.0.0.1"));
        option.setPin3dPort(service.port());
        client->setReconnectMs(100);
        client->setConnectLimitMs(2000);
        station.setReplyLimitMs(300);
        station.setCloseLimits(20, 3000);
        station.wire(client, &thread, &option);
        objectRegistry.pin3D = &station;
    }
    // The registry lets go of the station first, so no later step can find it there. The client
    // ran on the thread, so it is deleted only after the wait for that thread. If start() was not
    // called, there is no running thread to close the link on.
    ~Pin3dRig()
    {
        objectRegistry.pin3D = nullptr;
        if (thread.isRunning())
            station.ioClose();
        thread.wait(5000);
        delete client;
    }
    // The client thread runs (the station is working) and the link is asked for.
    bool start()
    {
        // The thread runs before the link is asked for. The result says only that the station is
        // working, not that it is online, so this succeeds with a stopped service as well.
        thread.start();
        station.ioOpen();
        return QTest::qWaitFor([&] { return station.isWorking(); }, 5000);
    }
    Pin3dTestService service;
    Pin3D station;
    // Created without a parent and held by a raw pointer, so the destructor has to delete it by
    // hand.
    Pin3Do *client = new Pin3Do;
    QThread thread;
};

} // namespace

// World, database, parcel model and the three scopes are built once and shared by the tests, while
// init() makes new trays and sets the counters to zero. Counts can therefore be compared as
// absolute numbers, but parcel ids have to be read from the record, since no step here starts them
// again.
class TstAutoOutPlace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void everyPartToItsFinalPlace();
    void pin3d_data();
    void pin3d();
    void trayNotReady_data();
    void trayNotReady();
    void exchangeWaitEnds_data();
    void exchangeWaitEnds();
    void discardWithRejectFullKeepsThePart();
    void passedPartWithoutRoomStaysOnItsNozzle_data();
    void passedPartWithoutRoomStaysOnItsNozzle();
    void outputWaitOverEveryTry();
    void passedPartWaitsForTheSlides();

private:
    // A part on nozzle n: a new record with the result given.
    Parcel *load(int n, int retCode);
    QList<int> counters() const;
    int count(Tray &tray) const;

    // The registry holds raw pointers to most of these objects, so each entry must be cleared
    // before its owner here is reset.
    std::unique_ptr<HeadWorld> world;
    std::unique_ptr<SessionsDb> db;
    std::unique_ptr<DataParcelsModel> parcels;
    std::unique_ptr<Job> job;
    std::unique_ptr<Session> session;
    std::unique_ptr<Project> project;
    std::unique_ptr<Tray> output;
    std::unique_ptr<Tray> reject;
};

namespace {

// A tray whose pockets read free but take no part: a tube's mouth that never frees.
class TakesNothing : public Tray {
public:
    using Tray::Tray;
    // The payloads stay Free, so the tray's counts show room while no pocket accepts a part. That
    // pair of facts is what keeps a run waiting in passedPartWaitsForTheSlides().
    bool takesAt(const Cell *) override { return false; }
};

} // namespace

void TstAutoOutPlace::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
    db = std::make_unique<SessionsDb>();
    parcels = std::make_unique<DataParcelsModel>();
    parcels->setNextParcelId(1);
    // One model fills two registry entries, the record store and the lookup by id;
    // cleanupTestCase() has to clear both.
    objectRegistry.dataParcelsModel = parcels.get();
    objectRegistry.parcelLookup = parcels.get();
    job = std::make_unique<Job>();
    session = std::make_unique<Session>();
    project = std::make_unique<Project>();
    objectRegistry.job = job.get();
    objectRegistry.session = session.get();
    objectRegistry.project = project.get();
    // Comes after the scopes and the parcel model are registered, and is undone with
    // install(nullptr) before any of them is deleted.
    ScopeRecords::installForRuns();
}

void TstAutoOutPlace::init()
{
    world->reset();
    // The default roles: TrayM input and output, TrayNG reject.
    output = std::make_unique<Tray>(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    reject = std::make_unique<Tray>(QStringLiteral("TrayNG"), QStringLiteral("TrayNG"));
    objectRegistry.trayM = output.get();
    objectRegistry.trayNG = reject.get();
    for (Tray *tray : {output.get(), reject.get()}) {
        // Size and three corners are set before calc() works on them. The corners lie 40 apart in
        // x and in y, which gives a tray of two by two pockets.
        tray->setTraySize(QSize(2, 2));
        // Within the gantry's reach for every nozzle.
        tray->cellUL()->setOrdXY(QPointF(300, 100));
        tray->cellUR()->setOrdXY(QPointF(340, 100));
        tray->cellLR()->setOrdXY(QPointF(340, 140));
        tray->ioOpen();
        tray->calc();
        tray->newIo();
        // Empties the four pockets by taking whatever they hold, so a test can tell its own parts
        // from the start state by count alone.
        for (Cell *cell : tray->ioCells())
            cell->takePayload();
    }
    // The tests call single steps of AutoProg without _cacheUseFlags(), so the cached flag those
    // steps go by is set by hand.
    for (Nozzle *nozzle : nozzleList)
        nozzle->setIsUsedCached(true);
    // The scopes outlive a test, and without this a second test would start from the first one's
    // counts. The casts give the braced list one element type; three different pointer types would
    // not compile.
    for (Statistics *scope : {static_cast<Statistics *>(job.get()), static_cast<Statistics *>(session.get()),
                              static_cast<Statistics *>(project.get())}) {
        scope->setPass(0);
        scope->setFail(0);
    }
}

void TstAutoOutPlace::cleanup()
{
    // The halt row of exchangeWaitEnds sets this flag on the shared world, and left set it could
    // abort the steps of the next test.
    world->sim.activeObject->setIsHalting(false);
    for (Nozzle *nozzle : nozzleList)
        nozzle->takePayload();
    // Cleared before the trays are deleted, so the registry does not hold pointers to dead trays
    // between two tests.
    objectRegistry.trayM = nullptr;
    objectRegistry.trayNG = nullptr;
    output.reset();
    reject.reset();
}

void TstAutoOutPlace::cleanupTestCase()
{
    // Global pointers go first, then the installed run records, and then the objects in reverse
    // order of their making, so the world is the last to go.
    objectRegistry.job = nullptr;
    objectRegistry.session = nullptr;
    objectRegistry.project = nullptr;
    objectRegistry.dataParcelsModel = nullptr;
    objectRegistry.parcelLookup = nullptr;
    RunRecords::install(nullptr);
    project.reset();
    session.reset();
    job.reset();
    parcels.reset();
    db.reset();
    world.reset();
}

Parcel *TstAutoOutPlace::load(int n, int retCode)
{
    // The nozzle gets only the id; the record stays with the parcel model. The returned pointer
    // lets a test read what a placing wrote into the record.
    const int id = parcels->newParcel();
    Parcel *parcel = parcels->parcel(id);
    parcel->setRetCode(retCode);
    world->nozzle(n).setPayload(id);
    return parcel;
}

// pass and fail of Job, Session and Project.
QList<int> TstAutoOutPlace::counters() const
{
    // Pass comes before fail in each pair, so {1, 2, 1, 2, 1, 2} reads as one pass and two fails
    // in every scope.
    return {job->pass(), job->fail(), session->pass(), session->fail(), project->pass(), project->fail()};
}

int TstAutoOutPlace::count(Tray &tray) const
{
    int n = 0;
    // Adds 1 for each registered pocket. A pocket filled with payload 0 holds a part without
    // record and adds nothing, so a tray filled that way is full and still counts 0.
    for (const Cell *cell : tray.ioCells())
        n += cell->isRegistered();
    return n;
}

void TstAutoOutPlace::everyPartToItsFinalPlace()
{
    // Four nozzles carry one part of each kind. The output step may take only the passed one, the
    // reject step then takes the failed and the new one, and the part without record must outlast
    // both.
    Parcel *passed = load(0, Passed);
    Parcel *failed = load(1, Failed);
    Parcel *fresh = load(2, New);
    world->nozzle(3).setPayload(0); // a part without record
    QStringList order;
    // Context object of the connections below. The scopes live on after the test, so the
    // connections have to end with this local, or a later count would write into a list that is
    // gone.
    QObject listening;
    for (Statistics *scope : {static_cast<Statistics *>(job.get()), static_cast<Statistics *>(session.get()),
                              static_cast<Statistics *>(project.get())}) {
        connect(scope, &Statistics::passChanged, &listening, [&order, scope] { order << scope->table(); });
        connect(scope, &Statistics::failChanged, &listening, [&order, scope] { order << scope->table(); });
    }
    AutoProg prog(AutoProg::Production);
    XLogCapture log;
    job->setName(QStringLiteral("J-out"));
    // The job is shared, so its name has to go even when a failed QCOMPARE returns early. Only a
    // named scope gets a row, which is why job9 has one here and session9 has none.
    const auto cleared = qScopeGuard([this] { job->setName(QString()); });

    const QDateTime before = QDateTime::currentDateTime();
    prog._outPlaceToOutput();
    QVERIFY(world->nozzle(0).isEmpty());
    QCOMPARE(world->nozzle(1).payloadId(), failed->parcelId());
    QCOMPARE(world->nozzle(2).payloadId(), fresh->parcelId());
    QCOMPARE(output->ioCells().at(0)->payloadId(), passed->parcelId());
    QCOMPARE(passed->idOut(), 1); // TrayM
    QCOMPARE(passed->idOutCell(), output->ioCells().at(0)->cellIdx());
    QVERIFY(passed->placeAt() >= before);
    QCOMPARE(counters(), (QList<int>{1, 0, 1, 0, 1, 0}));
    // One placed part gives one signal from each scope, in the order job, session, project.
    QCOMPARE(order, (QStringList{"job9", "session9", "project9"}));
    QVERIFY(!passed->isDirty());
    // Written with the part, long before any session end: the count, the record and
    // where every part is now (a nameless scope has no row).
    QCOMPARE(db->column("select pass || '/' || fail from job9 where name = 'J-out'"), QStringList{"1/0"});
    QCOMPARE(db->column("select count(*) from session9"), QStringList{"0"});
    QCOMPARE(
        db->column(
            QStringLiteral("select output_cell from parcel where parcel_id = %1").arg(passed->parcelId())),
        QStringList{QString::number(passed->idOutCell())});
    // A missing checkpoint becomes an empty object, so the compares below fail with a message and
    // do not read an empty optional.
    const QJsonObject holders = HolderCheckpoint::readFrom(db->db()).value_or(QJsonObject());
    QCOMPARE(holders.value("cells").toObject().value("TrayM").toArray().at(0).toInt(), passed->parcelId());
    // The same checkpoint shows the nozzle as free, so the part is not stored in two places at
    // once.
    QCOMPARE(holders.value("nozzles").toArray().at(0).toInt(), int(Holder::Free));

    // Drops the three entries of the output step, so the list compared below shows the reject step
    // alone.
    order.clear();
    prog._outPlaceToNg();
    QCOMPARE(count(*reject), 2);
    QCOMPARE(reject->ioCells().at(0)->payloadId(), failed->parcelId());
    QCOMPARE(reject->ioCells().at(1)->payloadId(), fresh->parcelId());
    QCOMPARE(failed->idOut(), 7); // TrayNG
    QCOMPARE(fresh->idOutCell(), reject->ioCells().at(1)->cellIdx());
    // Only a part put into the output gets a placing time; after the reject tray the field is
    // still an invalid date.
    QVERIFY(!failed->placeAt().isValid());
    QCOMPARE(counters(), (QList<int>{1, 2, 1, 2, 1, 2}));
    // Two parts give six entries, not three pairs: the first part is counted in all three scopes
    // before the second is counted in any.
    QCOMPARE(order, (QStringList{"job9", "session9", "project9", "job9", "session9", "project9"}));
    QCOMPARE(log.count(QString::number(failed->parcelId()) + " out to", QtInfoMsg), 1);
    QCOMPARE(log.count(QString::number(fresh->parcelId()) + " out to", QtWarningMsg), 1);
    for (const XLogCapture::Record &record : log.records())
        if (record.type == QtWarningMsg &&
            record.text.startsWith(QString::number(fresh->parcelId()) + " out to"))
            QVERIFY2(record.text.contains(QStringLiteral("intent to")), qPrintable(record.text));
    // The part without record is no one's to count.
    QCOMPARE(world->nozzle(3).payloadId(), 0);
    // Each record reached the store's table.
    QCOMPARE(
        db->column(QStringLiteral("select output from parcel where parcel_id = %1").arg(fresh->parcelId())),
        QStringList{"7"});
    QCOMPARE(
        db->column(QStringLiteral("select output from parcel where parcel_id = %1").arg(passed->parcelId())),
        QStringList{"1"});
}

// The output step runs the pin check itself. In the rows where the check fails it also moves the
// parts into the reject tray, which is why the expected reject count is 2 without a call of
// _outPlaceToNg().
void TstAutoOutPlace::pin3d_data()
{
    QTest::addColumn<QString>("station"); // answers, stalls, down, or off (check off)
    QTest::addColumn<bool>("rejectFull");
    QTest::addColumn<QList<int>>("pin3d");     // of the passed and the failed part
    QTest::addColumn<QList<int>>("placed");    // parts in the output and in the reject tray
    QTest::addColumn<QList<int>>("jobCounts"); // pass, fail

    // Both parts are inspected and read 0, but only the passed one is placed; the failed one is
    // left for the reject step, so the reject tray counts 0.
    QTest::newRow("station answers #OK")
        << "answers" << false << QList<int>{0, 0} << QList<int>{1, 0} << QList<int>{1, 0};
    QTest::newRow("station offline (#DEAD)")
        << "down" << false << QList<int>{1, 1} << QList<int>{0, 2} << QList<int>{0, 2};
    QTest::newRow("no answer within the limit")
        << "stalls" << false << QList<int>{1, 1} << QList<int>{0, 2} << QList<int>{0, 2};
    // With no free reject pocket neither part is placed, and a part that is not placed is not
    // counted: both trays and both job counters stay at 0.
    QTest::newRow("rejected while the reject tray is full")
        << "down" << true << QList<int>{1, 1} << QList<int>{0, 0} << QList<int>{0, 0};
    // The value -1 shows that no inspection wrote to the record.
    QTest::newRow("check off") << "off" << false << QList<int>{-1, -1} << QList<int>{1, 0}
                               << QList<int>{1, 0};
}

void TstAutoOutPlace::pin3d()
{
    QFETCH(QString, station);
    QFETCH(bool, rejectFull);
    QFETCH(QList<int>, pin3d);
    QFETCH(QList<int>, placed);
    QFETCH(QList<int>, jobCounts);
    // The pin check is enabled in the configuration for every row; the option set next is what
    // tells the "off" row from the others.
    ScopedConfig config(world->sim, "shimmed_ratio=0.01\nis_pin3d_enabled=true\n");
    world->option->setPin3dCheck(station != QLatin1String("off"));
    world->option->setPin3dStabilizationTime(20);
    Pin3dRig rig(*world->option);
    rig.station.cell0()->setOrdXY(QPointF(250, 120));
    if (station == QLatin1String("answers"))
        rig.service.setMode(Pin3dTestService::Mode::Answer, "#OK");
    if (station == QLatin1String("stalls"))
        rig.service.setMode(Pin3dTestService::Mode::Stall);
    // Stopped before the client starts, so the link is never made. start() still returns true, and
    // the wait for isOnline() has to be left out for this row.
    if (station == QLatin1String("down"))
        rig.service.stop();
    QVERIFY(rig.start());
    if (station != QLatin1String("down"))
        QTRY_VERIFY_WITH_TIMEOUT(rig.station.isOnline(), 5000);
    if (rejectFull)
        for (Cell *cell : reject->ioCells())
            cell->setPayload(0);
    Parcel *passed = load(1, Passed);
    Parcel *failed = load(3, Failed);

    AutoProg prog(AutoProg::Production);
    prog._outPlaceToOutput();
    QCOMPARE((QList<int>{passed->pin3d(), failed->pin3d()}), pin3d);
    QCOMPARE((QList<int>{count(*output), count(*reject)}), placed);
    QCOMPARE((QList<int>{job->pass(), job->fail()}), jobCounts);
    // A failed inspection never lets the part into the output.
    if (pin3d.first() == 1)
        QCOMPARE(count(*output), 0);
}

// An offline output stops the step only with the automatic exchanger. An empty error text marks
// the row in which the part is placed all the same.
void TstAutoOutPlace::trayNotReady_data()
{
    QTest::addColumn<bool>("isAutoTray");
    QTest::addColumn<QString>("error");
    QTest::newRow("automatic exchanger") << true << "Tray (TrayM) is not ready.";
    QTest::newRow("trays changed by hand") << false << "";
}

void TstAutoOutPlace::trayNotReady()
{
    QFETCH(bool, isAutoTray);
    QFETCH(QString, error);
    world->option->setIsAutoTray(isAutoTray);
    output->setIsOnline(false);
    load(0, Passed);
    AutoProg prog(AutoProg::Production);
    if (error.isEmpty()) {
        prog._outPlaceToOutput();
        QCOMPARE(count(*output), 1);
    } else {
        const Ex ex = catchEx([&] { prog._outPlaceToOutput(); });
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), error);
        QCOMPARE(count(*output), 0);
    }
    world->option->setIsAutoTray(true);
}

void TstAutoOutPlace::exchangeWaitEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("brief");
    QTest::newRow("exchange done") << "done" << int(Exx::EX_NONERROR) << "";
    QTest::newRow("halt") << "halt" << int(Exx::EX_USER_HALT)
                          << "User Halting, aborted at (TrayNG exchanging)";
    // The configured tray_exchange_timeout is 200, and the expected text names twice that value.
    QTest::newRow("never done") << "never" << int(Exx::EX_GENERIC)
                                << "TrayNG is still exchanging after 400 ms.";
}

void TstAutoOutPlace::exchangeWaitEnds()
{
    QFETCH(QString, ending);
    QFETCH(int, error);
    QFETCH(QString, brief);
    ScopedConfig config(world->sim, "shimmed_ratio=0.01\ntray_exchange_timeout=200\n");
    load(2, Failed);
    // Set before the second thread starts and before the step is called, so the step finds the
    // tray busy from its first look.
    reject->setIsExchanging(true);
    // The wait runs on this thread: the ending comes from another.
    std::unique_ptr<QThread> ender(QThread::create([&] {
        // At 100 ms the wait is normally under way and still well short of its 400 ms end. In the
        // "never" row the thread changes nothing, so the time limit has to end the wait.
        QThread::msleep(100);
        if (ending == QLatin1String("done"))
            reject->setIsExchanging(false);
        if (ending == QLatin1String("halt"))
            world->sim.activeObject->setIsHalting(true);
    }));
    ender->start();
    XLogCapture log;
    AutoProg prog(AutoProg::Production);
    if (error == Exx::EX_NONERROR) {
        prog._outPlaceToNg();
        QCOMPARE(count(*reject), 1);
    } else {
        const Ex ex = catchEx([&] { prog._outPlaceToNg(); });
        QCOMPARE(int(ex.error()), error);
        QCOMPARE(ex.brief(), brief);
        QCOMPARE(count(*reject), 0);
    }
    QVERIFY(log.count(QStringLiteral("_ng is exchanging. \"TrayNG\""), QtWarningMsg) >= 1);
    // The thread's function uses this test's locals by reference, so it has to finish before they
    // go. The flag is cleared after that, for the row in which nothing else did it.
    ender->wait();
    reject->setIsExchanging(false);
}

void TstAutoOutPlace::discardWithRejectFullKeepsThePart()
{
    for (Cell *cell : reject->ioCells())
        cell->setPayload(0);
    // Frees pocket 2 alone. The first discard has to find it behind two full pockets; the second
    // finds none, so its part stays on nozzle 1 with idOut at -1 and only one fail is counted.
    reject->ioCells().at(2)->takePayload();
    Parcel *first = load(0, Failed);
    Parcel *second = load(1, Failed);
    AutoProg prog(AutoProg::Production);
    prog.discard(&world->nozzle(0));
    QCOMPARE(reject->ioCells().at(2)->payloadId(), first->parcelId());
    prog.discard(&world->nozzle(1));
    QCOMPARE(world->nozzle(1).payloadId(), second->parcelId());
    QCOMPARE(second->idOut(), -1);
    QCOMPARE(counters(), (QList<int>{0, 1, 0, 1, 0, 1}));
}

void TstAutoOutPlace::passedPartWithoutRoomStaysOnItsNozzle_data()
{
    // The output's free pockets for the two passed parts, as a run finds them after its rounds.
    QTest::addColumn<int>("free");
    QTest::newRow("output full") << 0;
    QTest::newRow("room for one of two") << 1;
}

// A passed part the output has no room for is never put into the reject tray nor counted
// a fail: it stays on its nozzle and the run stops saying why; a failed part beside it goes
// to the reject tray as ever.
void TstAutoOutPlace::passedPartWithoutRoomStaysOnItsNozzle()
{
    QFETCH(int, free);
    // Unavailable closes a pocket without putting a part into it. The loop after this one opens
    // the first `free` pockets again.
    for (Cell *cell : output->ioCells())
        cell->setPayloadId(Holder::Unavailable);
    for (int i = 0; i < free; ++i)
        output->ioCells().at(i)->setPayloadId(Holder::Free);
    const QList<Parcel *> passed{load(0, Passed), load(2, Passed)};
    Parcel *failed = load(1, Failed);
    Option &option = *world->option;
    const int interval = option.autoOutputRetryInterval();
    // The run makes ten tries before it gives up, and a pause of 1 ms keeps them short. The guard
    // restores the interval even if a compare below returns early.
    option.setAutoOutputRetryInterval(1);
    const auto back = qScopeGuard([&option, interval] { option.setAutoOutputRetryInterval(interval); });
    AutoProg prog(AutoProg::Production);
    const Ex ex = catchEx([&] { prog._outFromDevice(); });
    QCOMPARE(int(ex.error()), int(Exx::EX_AUTO_NO_OUTPUT_ACC));
    // In both rows the part on nozzle 2 is among those left over, so its name has to be in the
    // text whether there was room for one part or none.
    QVERIFY2(ex.brief().contains(QStringLiteral("never put into the reject tray")) &&
                 ex.brief().contains(world->nozzle(2).nozzleName()),
             qPrintable(ex.brief()));
    // The passed parts sit on nozzles 0 and 2, hence 2 * i. With one free pocket, i = 0 is placed
    // and reads idOut 1, while i = 1 keeps its id on nozzle 2 and idOut -1.
    for (int i = 0; i < 2; ++i) {
        const bool placed = i < free;
        QCOMPARE(world->nozzle(2 * i).payloadId(), placed ? int(Holder::Free) : passed.at(i)->parcelId());
        QCOMPARE(passed.at(i)->idOut(), placed ? 1 : -1);
    }
    QCOMPARE(count(*reject), 1);
    QCOMPARE(reject->ioCells().at(0)->payloadId(), failed->parcelId());
    QCOMPARE(counters(), (QList<int>{free, 1, free, 1, free, 1}));
}

// How long a passed part waits for the output's room ("A passed part waits for the output's
// room"): ten tries autoOutputRetryInterval apart, then every 20 ms (or that interval if
// longer) while the output has room by its counts and has taken a part within twice
// tubeOutInterval plus 1 s; over every try, room, time since the last part taken and both
// intervals.
void TstAutoOutPlace::outputWaitOverEveryTry()
{
    // Mismatches are collected and reported together, up to ten at a time, so one failure shows
    // which combinations it touches.
    QStringList wrong;
    for (const int tubeOut : {0, 1000, 3000, 10000})
        for (const int retry : {-5, 0, 1, 19, 20, 50, 1000})
            for (int tries = 1; tries <= 13; ++tries)
                for (const int room : {-1, 0, 1, 4}) {
                    const qint64 bound = 2LL * tubeOut + 1000;
                    // The times lie on, just below and just above the bound. For tubeOutInterval
                    // 3000 the bound is 7000: at try 10 with room 1, 6999 ms goes on waiting and
                    // 7000 ms ends it.
                    for (const qint64 since : {qint64(0), bound - 1, bound, bound + 1, qint64(60000)}) {
                        // Before the tenth try the wait is not over, whatever the other values
                        // are. From then on a room of 0 or -1 ends it at once, without regard to
                        // the time.
                        const bool over = tries >= 10 && (room <= 0 || since >= bound);
                        // With retry 1 the pause is 1 ms up to try 9 and 20 ms after that; with
                        // retry 50 it is 50 ms throughout; a negative retry counts as 0 and then
                        // as 20.
                        const int pause = tries >= 10 ? std::max(20, retry) : std::max(0, retry);
                        const bool gotOver = AutoProg::outputWaitOver(tries, room, since, tubeOut);
                        const int gotPause = AutoProg::outputWaitPauseMs(tries, retry);
                        if (gotOver != over || gotPause != pause)
                            wrong << QStringLiteral(
                                         "tubeOutInterval %1, retry %2, try %3, room %4, %5 ms since a "
                                         "part was taken: over %6 pause %7, expected %8 and %9")
                                         .arg(tubeOut)
                                         .arg(retry)
                                         .arg(tries)
                                         .arg(room)
                                         .arg(since)
                                         .arg(gotOver)
                                         .arg(gotPause)
                                         .arg(over)
                                         .arg(pause);
                    }
                }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(u'\n')));
}

// The wait as a run makes it: with room by its counts but no part taken, a passed part waits
// the ten tries and then twice tubeOutInterval and a second (3 s at 1000 ms), no less, and
// not much more, then stays on its nozzle.
void TstAutoOutPlace::passedPartWaitsForTheSlides()
{
    TakesNothing stuck(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    // Same size and corners as the output tray of init(), so the refusal in takesAt() is the only
    // difference the run meets.
    stuck.setTraySize(QSize(2, 2));
    stuck.cellUL()->setOrdXY(QPointF(300, 100));
    stuck.cellUR()->setOrdXY(QPointF(340, 100));
    stuck.cellLR()->setOrdXY(QPointF(340, 140));
    stuck.ioOpen();
    stuck.calc();
    stuck.newIo();
    for (Cell *cell : stuck.ioCells())
        cell->takePayload();
    objectRegistry.trayM = &stuck;
    // Declared after the tray it replaces, so it runs first on the way out and the registry does
    // not keep a pointer to a destroyed local.
    const auto back = qScopeGuard([this] { objectRegistry.trayM = output.get(); });
    Option &option = *world->option;
    const int retry = option.autoOutputRetryInterval();
    const int slide = option.tubeOutInterval();
    option.setAutoOutputRetryInterval(1);
    // Gives the wait its expected length of 2 * 1000 + 1000 = 3000 ms. The ten tries 1 ms apart
    // add next to nothing.
    option.setTubeOutInterval(1000);
    const auto restore = qScopeGuard([&option, retry, slide] {
        option.setAutoOutputRetryInterval(retry);
        option.setTubeOutInterval(slide);
    });
    const Parcel *passed = load(0, Passed);
    AutoProg prog(AutoProg::Production);
    QElapsedTimer clock;
    clock.start();
    const Ex ex = catchEx([&] { prog._outFromDevice(); });
    const qint64 waited = clock.elapsed();
    QCOMPARE(int(ex.error()), int(Exx::EX_AUTO_NO_OUTPUT_ACC));
    // The text ends at "3." because the seconds' fraction varies from run to run.
    QVERIFY2(ex.brief().contains(QStringLiteral("has taken no passed part for 3.")), qPrintable(ex.brief()));
    // The upper limit leaves 900 ms for the tries, the simulated moves and a busy computer, and
    // still shows a wait that runs a second too long.
    QVERIFY2(waited >= 3000 && waited < 3900, qPrintable(QString::number(waited)));
    QCOMPARE(world->nozzle(0).payloadId(), passed->parcelId());
}

QTEST_GUILESS_MAIN(TstAutoOutPlace)
#include "tst_autooutplace.moc"
