// The production cycle's own steps on the whole simulated machine: the start's
// refusals and the session end, a session begin that fails half-way, the order of the
// end conditions, and the twin pick out of two sockets.
#include "HttpTestServer.h"
#include "MachineWorld.h"
#include "XLogCapture.h"
#include "auto/AutoProg.h"
#include "auto/RunRecords.h"
#include "card/Shim.h"
#include "driver/Adlink.h"
#include "device/Adapter.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

namespace {

Tray *tray(Io *io)
{
    // The cast is unchecked, so the caller must pass an Io that really is a Tray, as the
    // registry's TrayA and TrayM are.
    return static_cast<Tray *>(io);
}

// Returns a default Ex when the step does not throw, which the tests read as EX_NONERROR with an
// empty brief. Exceptions of other types pass through and fail the test.
Ex thrownBy(const std::function<void()> &step)
{
    try {
        step();
    } catch (const Ex &ex) {
        return ex;
    }
    return Ex();
}

// The real scopes, but the one named fails its session begin.
class FailingBegin : public RunRecords {
public:
    FailingBegin(RunRecords &real, Scope failing) : real(real), failing(failing) {}
    void sessionBegin(Scope scope) override
    {
        // Throws before the call is passed on, so the real scope has not begun. The other scopes
        // begin for real, and sessionEnd() is passed on for each scope, so the clean-up after the
        // failure can be seen in the real records.
        if (scope == failing)
            EX_THROW(Exx::EX_SQLITE_SESSION, QStringLiteral("begin refused"));
        real.sessionBegin(scope);
    }
    void sessionEnd(Scope scope) override { real.sessionEnd(scope); }
    void setCounter(Scope scope, const QJsonObject &counters) override { real.setCounter(scope, counters); }
    int remaining(Scope scope) const override { return real.remaining(scope); }
    bool isQtyReached(Scope scope) const override { return real.isQtyReached(scope); }
    void vacuum() override { real.vacuum(); }
    int newParcel() override { return real.newParcel(); }
    void placed(int parcelId, Counted counted) override { real.placed(parcelId, counted); }
    void checkpoint() override { real.checkpoint(); }
    void underWay(const QList<Move> &moves) override { real.underWay(moves); }
    QList<int> leftBehind() const override { return real.leftBehind(); }
    void clearLeftBehind() override { real.clearLeftBehind(); }

    // Held by reference and not owned: the real records must outlive this object.
    RunRecords &real;
    const Scope failing;
};

} // namespace

// All tests share one simulated machine. init() resets options, trays, units and nozzles, but not
// the scopes' counters or the parcel records, so tests compare against values read beforehand. Qt
// Test runs the slots in the order of declaration, which is what keeps the closing test last.
class TstAutoProgRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startChecks_data();
    void startChecks();
    void sessionEndRecordsEveryUnit();
    void halfBegunSessionIsEnded();
    void startChecksBeforeAndAfterTheAck();
    void endConditionsInOrder_data();
    void endConditionsInOrder();
    void twinPickGeometry_data();
    void twinPickGeometry();
    void twinFailureRetriedSinglyThenSensorError();
    void auxToOutputAndQuota_data();
    void auxToOutputAndQuota();
    // Closes the machine: last.
    void closingDuringRunStoresSessionBeforeSnapshot();

private:
    // A registered, programmed part that passed, in socket s of unit d.
    int putProgrammed(int d, int s);
    // The run's thread would have done this at the start of a pass.
    void startPass(AutoProg &prog);
    int rows(const QString &table, const QString &name) const;

    std::unique_ptr<MachineWorld> world;
    // Borrowed from the registry once the world exists; not owned here.
    Option *option = nullptr;
};

void TstAutoProgRun::initTestCase()
{
    world = std::make_unique<MachineWorld>();
    option = objectRegistry.option;
    objectRegistry.dataParcelsModel->setNextParcelId(100);
    world->initializer->openUi();
    // The named job and project give the scopes rows to write, and later tests look up the job's
    // row by the name JobT.
    objectRegistry.job->newConfUi(QStringLiteral("JobT"), 1000, false);
    objectRegistry.project->setName(QStringLiteral("ProjT"));
    // The heights were probed: the head may go down into sockets.
    objectRegistry.adlink->setProbed(true);
}

void TstAutoProgRun::init()
{
    // The activity flags are shared by the whole machine, so a halt or stop left by one test would
    // reach the next one.
    objectRegistry.activeObject->setIsHalting(false);
    objectRegistry.activeObject->setIsStopping(false);
    option->setEmptySocketCheck(false);
    option->setEmptyVisualCheck(false);
    option->setAutoUseJobQty(false);
    option->setAutoUseProjectQty(false);
    option->setAutoUseSessionQty(false);
    option->setIsAdapterMatchChecked(false);
    option->setIsAdapterMatchUsed(false);
    option->setIsAutoTray(true);
    option->setIoInput(Io::IOTRAYM);
    option->setIoOutput(Io::IOTRAYM);
    option->setStopAtFailInRow(true);
    option->setStopAtFailInRowOnDevice(true);
    option->setAutoMultiPick(2);
    // Both tolerances matter to twinPickGeometry: with nozzles 40 apart, sockets 40.5 apart are
    // within 1.0 and sockets 41.5 apart are not.
    option->setMultiPickXError(1.0);
    option->setMultiPickYError(1.0);
    for (Io *io : {objectRegistry.trayA, objectRegistry.trayM}) {
        tray(io)->setIsOnline(true);
        io->setIsUsed(true);
    }
    // Exactly one tray of the pair is current. Tests with TrayX as input or output depend on which
    // one it is.
    tray(objectRegistry.trayA)->setIsCurrent(false);
    tray(objectRegistry.trayM)->setIsCurrent(true);
    // TrayM has room for every part.
    for (Cell *cell : objectRegistry.trayM->ioCells())
        cell->setPayloadId(Holder::Free);
    for (Device *device : std::as_const(deviceList)) {
        device->setIsUsed(true);
        device->setDeviceStatus(Device::DEVICE_READY);
        device->setLastError(Ex());
        device->setFailInRowCount(0);
        // An unmatched adapter left by an earlier test would make the start checks refuse a later
        // one.
        device->setAdapter(nullptr);
        for (Socket *socket : device->socketList()) {
            // Frees the socket only; the record of a part left there stays in the parcel model.
            socket->setPayloadId(Holder::Free);
            socket->setFailInRowCount(0);
            socket->setIsUsed(true);
        }
    }
    for (Nozzle *nozzle : std::as_const(nozzleList)) {
        nozzle->setIsUsed(true);
        nozzle->setPayloadId(Holder::Free);
    }
}

// Result 0 is a pass. The id is returned so that a test can follow the part to a nozzle; a part
// already in the socket is simply replaced.
int TstAutoProgRun::putProgrammed(int d, int s)
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const int id = parcels.newParcel();
    parcels.parcel(id)->setRetCode(0);
    deviceList.at(d)->socketList().at(s)->setPayload(id);
    return id;
}

void TstAutoProgRun::startPass(AutoProg &prog)
{
    // Call this after the test has set its use flags: the cache holds what it finds here, and a
    // flag changed later would not be seen by the steps.
    prog.deviceQueue = deviceList;
    prog._cacheUseFlags();
}

int TstAutoProgRun::rows(const QString &table, const QString &name) const
{
    // Table and name go into the SQL text as they are, so neither may contain a quote. An empty
    // result reads as 0.
    return world->sessions
        .column(QStringLiteral("select count(*) from %1 where name = '%2'").arg(table, name))
        .value(0)
        .toInt();
}

void TstAutoProgRun::startChecks_data()
{
    QTest::addColumn<bool>("emptyCheck");
    QTest::addColumn<bool>("usedUnmatched"); // unit 3, in use, carries one that does not match
    QTest::addColumn<bool>("adapterMatchUsed");
    QTest::addColumn<int>("named"); // the unit the run's error names, or -1

    // Unit 5 is out of use and does not match. With adapterMatchUsed off it is checked like the
    // others and named; in the next row the option limits the check to units in use, and the start
    // goes through.
    QTest::newRow("unused unit's adapter checked") << false << false << false << 5;
    QTest::newRow("unused unit's adapter passed over") << false << false << true << -1;
    // The units' empty checks leave them busy: asked after those began, the units in use
    // were never asked.
    QTest::newRow("used unit's adapter, the empty check off") << false << true << true << 3;
    QTest::newRow("used unit's adapter, the empty check on") << true << true << true << 3;
}

void TstAutoProgRun::startChecks()
{
    QFETCH(bool, emptyCheck);
    QFETCH(bool, usedUnmatched);
    QFETCH(bool, adapterMatchUsed);
    QFETCH(int, named);
    const QString brief =
        named < 0
            ? QString()
            : QStringLiteral("Adapter on programmer (%1) is unmatched.").arg(deviceList.at(named)->ioName());
    option->setEmptySocketCheck(emptyCheck);
    option->setIsAdapterMatchChecked(true);
    option->setIsAdapterMatchUsed(adapterMatchUsed);
    // Unit 5 is off and its adapter does not match; a unit still programming is never
    // asked, whatever its adapter.
    for (int d = 0; d < deviceList.size(); ++d) {
        auto *adapter = new Adapter(deviceList.at(d));
        // Units 5 and 6 are unmatched in every row, unit 3 only when the row asks for it. Unit 3
        // comes before unit 5 in the list and is the one in use.
        adapter->setMatched(d != 5 && d != 6 && !(d == 3 && usedUnmatched));
        deviceList.at(d)->setAdapter(adapter);
    }
    deviceList.at(5)->setIsUsed(false);
    // A running unit is the exception in the status check at the end, which expects all the others
    // to be still ready.
    deviceList.at(6)->setDeviceStatus(Device::DEVICE_RUNNING);
    // As the session's begin leaves them: every socket of a unit to be checked for emptiness.
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->ioCells())
            socket->setRisk(option->skipReadyCheck());

    AutoProg prog(AutoProg::Production);
    XLogCapture log;
    const Ex ex = thrownBy([&] { prog._startChecks(); });
    QCOMPARE(ex.brief(), brief);
    QCOMPARE(ex.error(), brief.isEmpty() ? Exx::EX_NONERROR : Exx::EX_GENERIC);
    // A refusal is logged at critical level as it is raised.
    QCOMPARE(log.count(QString(), QtCriticalMsg) > 0, !brief.isEmpty());
    // Refused, the run starts no unit's empty check.
    for (const Device *device : std::as_const(deviceList))
        if (device->deviceIndex() != 6)
            QCOMPARE(device->deviceStatus(), Device::DEVICE_READY);
}

void TstAutoProgRun::sessionEndRecordsEveryUnit()
{
    // Both TrayX: TrayM becomes the current tray once neither is.
    option->setIoInput(Io::IOTRAYX);
    option->setIoOutput(Io::IOTRAYX);
    // init() has already set TrayA to not current, so now neither tray is, and _startChecks() has
    // to choose one and warn about it.
    tray(objectRegistry.trayM)->setIsCurrent(false);
    AutoProg prog(AutoProg::Production);
    {
        XLogCapture log;
        prog._startChecks();
        QVERIFY(tray(objectRegistry.trayM)->isCurrent());
        QCOMPARE(log.count(QStringLiteral("set active tray to TrayM."), QtWarningMsg), 1);
    }

    auto *adapter = new Adapter(deviceList.at(2));
    adapter->setAdapterId(QStringLiteral("AD-77"));
    deviceList.at(2)->setAdapter(adapter);
    Socket *socket = deviceList.at(2)->socketList().at(1);
    socket->setSessPass(5);
    socket->setSessFail(2);
    socket->setRedoCount(1);
    // A count that must find no place in the record: the stored array has one entry for each of
    // the unit's ioCells(), which the size check below confirms.
    deviceList.at(2)->socketList().at(6)->setSessPass(9); // beyond the project's sockets
    // The counter adds up over sessions and other tests write to it too, so only the difference
    // made by this session end is compared.
    const QJsonObject before = objectRegistry.job->counter();

    prog._endSession();

    const QJsonObject after = objectRegistry.job->counter();
    QCOMPARE(after.size(), 8);
    const QJsonObject d2 = after.value(QStringLiteral("D2")).toObject();
    const int sockets = deviceList.at(2)->ioCells().size();
    QCOMPARE(d2.value(QStringLiteral("pass")).toArray().size(), sockets);
    // Index 1 is the socket given the counts above. If the job had no entry for D2 before, the
    // missing value reads as 0 and the difference still holds.
    const auto added = [&](const QString &key) {
        return d2.value(key).toArray().at(1).toInt() -
               before.value(QStringLiteral("D2")).toObject().value(key).toArray().at(1).toInt();
    };
    QCOMPARE(added(QStringLiteral("pass")), 5);
    QCOMPARE(added(QStringLiteral("fail")), 2);
    QCOMPARE(added(QStringLiteral("redo")), 1);
    // A unit without an adapter is still recorded, with the word "empty" in place of an adapter
    // id.
    QCOMPARE(after.value(QStringLiteral("D3")).toObject().value(QStringLiteral("adapter")).toString(),
             QStringLiteral("empty"));
    // The session's counts are back at zero once they are in the job's counter, so a second
    // session end would not add them twice.
    QCOMPARE(socket->sessPass(), 0);
    QCOMPARE(socket->sessFail(), 0);
    QCOMPARE(socket->redoCount(), 0);
    QCOMPARE(rows(QStringLiteral("job9"), QStringLiteral("JobT")), 1);
    const QString stored =
        world->sessions.column(QStringLiteral("select counter from job9 where name = 'JobT'")).value(0);
    // Looks for the last unit in the stored text, to show that the row holds the whole list and
    // not just the unit with counts.
    QVERIFY2(stored.contains(QStringLiteral("D7")), qPrintable(stored));
}

void TstAutoProgRun::halfBegunSessionIsEnded()
{
    // The session scope fails to begin after the job and the project began: both are
    // ended again, so no timer counts on, and the next run's begin starts one, not two.
    RunRecords &real = RunRecords::get();
    FailingBegin failing(real, RunRecords::SessionScope);
    // Replaces the global records for this one call.
    RunRecords::install(&failing);
    AutoProg prog(AutoProg::Production);
    XLogCapture log;
    const Ex ex = thrownBy([&] { prog._beginSession(); });
    // The real records go back before the first compare, since a failed compare returns at once
    // and would leave the global pointing at a local object.
    RunRecords::install(&real);
    QCOMPARE(ex.brief(), QStringLiteral("begin refused"));
    for (const QString table : {QStringLiteral("job9"), QStringLiteral("project9")}) {
        QCOMPARE(log.count(QStringLiteral("timer started for \"%1\"").arg(table), QtInfoMsg), 1);
        QCOMPARE(log.count(QStringLiteral("timer stopped for \"%1\"").arg(table), QtInfoMsg), 1);
    }
    // The scope that refused did not begin, so it must have no timer to stop.
    QCOMPARE(log.count(QStringLiteral("timer started for \"session9\""), QtInfoMsg), 0);
    // Nothing counts the seconds any more.
    const int used = objectRegistry.job->used();
    // A timer counting seconds would tick at least once within 2.2 s, so an unchanged value shows
    // that none is left running.
    QTest::qWait(2200);
    QCOMPARE(objectRegistry.job->used(), used);
}

// What a start can judge without moving is refused before the acknowledgement: a tray of
// the input offline, an adapter a unit in use has reported not to match. The reported record
// is dropped with the refusal, so the next start asks the unit: acknowledged, its run asks
// the unit as it begins, and its error names the unit, the session ended all the same.
void TstAutoProgRun::startChecksBeforeAndAfterTheAck()
{
    option->setIoInput(Io::IOTRAYA);
    option->setIoOutput(Io::IOTRAYM);
    // The untaught nozzles' pass would refuse the start too, and so would TrayA as the aux
    // tray beside the input.
    const bool pass = option->autoCvForInpick();
    const int aux = option->ioAux();
    option->setAutoCvForInpick(false);
    option->setIoAux(Io::IONONE);
    // Restores both options on every way out of the test; init() does not set either of them.
    const auto restore = qScopeGuard([this, pass, aux] {
        option->setAutoCvForInpick(pass);
        option->setIoAux(aux);
    });
    ActiveObject &active = *objectRegistry.activeObject;
    // A refused start must leave the machine in the activity it was in, so the id is compared
    // again after each refusal.
    const int activity = active.activeId();
    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);

    tray(objectRegistry.trayA)->setIsOnline(false);
    // tryStart() returns -2 for a refusal with its reason in lastRefusal(), and 0 once the start
    // is accepted.
    QCOMPARE(objectRegistry.autoProg->tryStart(), -2);
    QCOMPARE(Auto::lastRefusal(), QStringLiteral("Tray {TrayA} is offline."));
    QCOMPARE(Auto::lastRefusalTagged(), QStringLiteral("Tray {TrayA} is offline."));
    QCOMPARE(active.activeId(), activity);
    tray(objectRegistry.trayA)->setIsOnline(true);

    // The units answer their adapter: D2's does not match.
    HttpTestServer units([](const HttpTestRequest &request) {
        // The address counts units from 0, so /device/1 is the unit named D2. All other requests
        // are answered with a matching adapter.
        const bool d2 = request.target.contains("/device/1/hwinfo");
        return HttpTestReply{200, d2 ? R"({"usage":{"adapter":"SOP8:2","adapterCheck":false}})"
                                     : R"({"usage":{"adapter":"SOP8:1","adapterCheck":true}})"};
    });
    const int port = option->progPort();
    option->setProgHost(QStringLiteral("127.0.0.1"));
    option->setProgPort(units.port());
    const auto unitsBack = qScopeGuard([this, port] { option->setProgPort(port); });
    option->setIsAdapterMatchChecked(true);
    option->setIsAdapterMatchUsed(true);
    // Plays the part of an earlier report by the unit. The start is to be refused from this record
    // alone, which is why the request count is still 0 afterwards.
    auto *reported = new Adapter(deviceList.at(1));
    reported->setMatched(false);
    deviceList.at(1)->setAdapter(reported);
    QCOMPARE(objectRegistry.autoProg->tryStart(), -2);
    QCOMPARE(
        Auto::lastRefusal(),
        QStringLiteral("Adapter on programmer (D2) is unmatched. So the units last reported their adapters: "
                       "mount adapters that match the project, then start again; the next start asks the "
                       "units again."));
    // Both texts mean the unit at index 1: the plain one uses its name, D2, and the tagged one its
    // tag, D1, which counts from 0.
    QCOMPARE(
        Auto::lastRefusalTagged(),
        QStringLiteral("Adapter on programmer (D1) is unmatched. So the units last reported their adapters: "
                       "mount adapters that match the project, then start again; the next start asks the "
                       "units again."));
    QCOMPARE(active.activeId(), activity);
    QCOMPARE(units.requestCount(), 0);
    // With the record gone there is nothing left to refuse on, so the same start is accepted below
    // and the unit itself is asked.
    QVERIFY(!deviceList.at(1)->adapter());

    const QDateTime before = QDateTime::currentDateTime();
    // Leaves out anything reported during the refusals, so the one error counted below belongs to
    // the accepted run.
    found.clear();
    QCOMPARE(objectRegistry.autoProg->tryStart(), 0);
    // The start has returned by now and the run fails later, so the test serves events until the
    // error activity shows up.
    QTRY_COMPARE_WITH_TIMEOUT(active.activeId(), ActiveObject::ACT_ERROR, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), 10000);
    const Ex ex = found.first().first().value<Ex>();
    QCOMPARE(ex.brief(), QStringLiteral("Adapter on programmer (D2) is unmatched."));
    QCOMPARE(found.size(), 1);
    // Units 0 and 1 were asked, in order, and no further.
    QCOMPARE(units.requestCount(), 2);
    QVERIFY(deviceList.at(1)->adapter() && !deviceList.at(1)->adapter()->matched());
    const QString stopped =
        world->sessions.column(QStringLiteral("select stop_at from job9 where name = 'JobT'")).value(0);
    // The stop time is stored in whole seconds, so the start time is cut to seconds too; a run
    // that ends within the same second still passes.
    QVERIFY(stopped.toLongLong() >= before.toSecsSinceEpoch());
}

void TstAutoProgRun::endConditionsInOrder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("brief");

    // Each row adds one more condition that holds to the conditions of later rows, so
    // the first in order wins.
    const int prod = AutoProg::Production;
    const int clear = AutoProg::Clearing;
    QTest::newRow("nothing holds") << prod << QStringList{} << int(Exx::EX_NONERROR) << QString();
    QTest::newRow("unit bad") << prod << QStringList{"bad", "job", "no nozzle"} << int(Exx::EX_DEVICE_NETWORK)
                              << QStringLiteral("unit gone");
    QTest::newRow("job quantity") << prod << QStringList{"job", "project", "no nozzle"}
                                  << int(Exx::EX_AUTO_JOB_DONE) << QStringLiteral("Job done.");
    QTest::newRow("project quantity") << prod << QStringList{"project", "session", "no nozzle"}
                                      << int(Exx::EX_AUTO_PROJECT_DONE) << QStringLiteral("Project done.");
    QTest::newRow("session quantity") << prod << QStringList{"session", "no nozzle"}
                                      << int(Exx::EX_AUTO_SESSION_DONE) << QStringLiteral("Session done.");
    QTest::newRow("no nozzle") << prod << QStringList{"no nozzle", "units off"} << int(Exx::EX_AUTO_NO_NOZZLE)
                               << QStringLiteral("No used nozzle.");
    // With no unit in use and an empty machine, the missing units are reported before the
    // clearing's own end, so this row expects the generic error and not "Clearing Done."
    QTest::newRow("clearing, units off, machine empty")
        << clear << QStringList{"units off"} << int(Exx::EX_GENERIC)
        << QStringLiteral("No available device.");
    // Here the units themselves are still in use; having every socket off is enough to count as no
    // available device.
    QTest::newRow("sockets off count as units off")
        << prod << QStringList{"sockets off"} << int(Exx::EX_GENERIC)
        << QStringLiteral("No available device.");
    // The part in unit 3 still has to come out, so the run goes on although no unit can take a new
    // one.
    QTest::newRow("units off, part still in a socket")
        << prod << QStringList{"units off", "part in socket"} << int(Exx::EX_NONERROR) << QString();
    QTest::newRow("clearing done") << clear << QStringList{} << int(Exx::EX_AUTO_CLEARING_DONE)
                                   << QStringLiteral("Clearing Done.");
    QTest::newRow("clearing, part on a nozzle")
        << clear << QStringList{"part on nozzle"} << int(Exx::EX_NONERROR) << QString();
    const QString noRoomInTrayM = QStringLiteral(
        "There are more active ics than the output will accommodate. TrayM has no free pocket "
        "for the part in a unit. Make a medium with free pockets the output (I/O "
        "configuration, or POST /io), then run the clearing: it puts the parts there, each "
        "counted once and its row naming its pocket.");
    QTest::newRow("shared output full")
        << prod << QStringList{"output full", "part in socket", "unit fails"}
        << int(Exx::EX_AUTO_NO_OUTPUT_ACC)
        << noRoomInTrayM;
    // Of trays M and A taking turns only the working one takes parts: TrayA's room is none
    // of the run's, and the clearing that finds none says so rather than waiting for it.
    QTest::newRow("working tray of a pair full, the other empty")
        << clear << QStringList{"pair", "output full", "part in socket", "unit fails"}
        << int(Exx::EX_AUTO_NO_OUTPUT_ACC)
        << noRoomInTrayM;
    // The %1 in this text and the next is filled in by the test body, which knows the unit and
    // socket it made fail.
    QTest::newRow("unit fails in a row")
        << prod << QStringList{"unit fails", "socket fails", "no input"} << int(Exx::EX_AUTO_DEV_ERROR_OTT)
        << QStringLiteral("Two many failures on device (%1).");
    QTest::newRow("socket fails in a row")
        << prod << QStringList{"socket fails", "no input"} << int(Exx::EX_AUTO_DEV_ERROR_OTT)
        << QStringLiteral("Two many failures on socket (%1).");
    QTest::newRow("no input") << prod << QStringList{"no input", "tray error"} << int(Exx::EX_GENERIC)
                              << QStringLiteral("No available input.");
}

void TstAutoProgRun::endConditionsInOrder()
{
    QFETCH(int, mode);
    QFETCH(QStringList, state);
    QFETCH(int, error);
    QFETCH(QString, brief);

    Device *unit = deviceList.at(4);
    if (brief.contains(QLatin1String("device (")))
        brief = brief.arg(unit->ioName());
    if (brief.contains(QLatin1String("socket (")))
        brief = brief.arg(unit->socketList().at(2)->cellLongName());
    Statistics *scopes[] = {objectRegistry.job, objectRegistry.project, objectRegistry.session};
    // Each quantity starts 100 above what the scope has already counted, so none is reached by
    // chance through the counts of earlier tests.
    for (Statistics *scope : scopes)
        scope->setQty(scope->pass() + scope->fail() + 100);
    Tray *trayM = tray(objectRegistry.trayM);
    const auto has = [&](const char *what) { return state.contains(QLatin1String(what)); };
    // The unit's own error is set along with the bad status, because the expected text is that
    // error's and not a general one.
    if (has("bad")) {
        unit->setLastError(
            exMake(Exx::EX_DEVICE_NETWORK, QStringLiteral("unit gone"), {}, __FILE__, __LINE__));
        unit->setDeviceStatus(Device::DEVICE_BAD);
    }
    const struct {
        const char *key;
        void (Option::*use)(bool);
        Statistics *scope;
    } quantities[] = {{"job", &Option::setAutoUseJobQty, objectRegistry.job},
                      {"project", &Option::setAutoUseProjectQty, objectRegistry.project},
                      {"session", &Option::setAutoUseSessionQty, objectRegistry.session}};
    // All three limits are switched on in every row. A row that names a scope sets its quantity to
    // the passes it already has, which leaves nothing to do for it.
    for (const auto &q : quantities) {
        (option->*q.use)(true);
        if (has(q.key))
            q.scope->setQty(q.scope->pass());
    }
    if (has("no nozzle"))
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->setIsUsed(false);
    if (has("units off"))
        for (Device *device : std::as_const(deviceList))
            device->setIsUsed(false);
    if (has("sockets off"))
        for (Device *device : std::as_const(deviceList))
            for (Socket *socket : device->socketList())
                socket->setIsUsed(false);
    if (has("part in socket"))
        putProgrammed(3, 0);
    // The helper puts the part into a socket first. The nozzle then gets the same id and the
    // socket is freed, so the part is in one place only.
    if (has("part on nozzle")) {
        nozzleList.at(2)->setPayload(putProgrammed(3, 1));
        deviceList.at(3)->socketList().at(1)->setPayloadId(Holder::Free);
    }
    QList<Cell *> filled;
    // Only free and unavailable pockets are filled, each with a part without record, and they are
    // noted so that they can be freed again after the step.
    if (has("output full"))
        for (Cell *cell : trayM->ioCells())
            if (cell->payloadId() <= Holder::Free) {
                filled << cell;
                cell->setPayloadId(0);
            }
    // The count is set to the limit itself, so reaching the limit is enough to stop the run; the
    // same goes for the socket below.
    if (has("unit fails"))
        unit->setFailInRowCount(option->maxFailInRowOnDevice());
    if (has("socket fails"))
        unit->socketList().at(2)->setFailInRowCount(option->maxFailInRow());
    if (has("no input"))
        trayM->setIsUsed(false);
    Tray *trayA = tray(objectRegistry.trayA);
    const int inputBefore = option->ioInput();
    const int outputBefore = option->ioOutput();
    // TrayA's payloads are kept so that the guard can put them back: init() empties TrayM's
    // pockets but not TrayA's.
    QList<std::pair<Cell *, int>> standby;
    const auto pairBack = qScopeGuard([&] {
        option->setIoInput(inputBefore);
        option->setIoOutput(outputBefore);
        for (const auto &[cell, payload] : std::as_const(standby))
            cell->setPayloadId(payload);
        trayA->setIsCurrent(false);
    });
    // TrayA gets every pocket free but is not the current tray. If its room were counted, the run
    // would not see the output as full and this row would fail.
    if (has("pair")) {
        option->setIoInput(Io::IOTRAYX);
        option->setIoOutput(Io::IOTRAYX);
        trayM->setIsCurrent(true);
        trayA->setIsCurrent(false);
        for (Cell *cell : trayA->ioCells()) {
            standby.append({cell, cell->payloadId()});
            cell->setPayloadId(Holder::Free);
        }
    }

    AutoProg prog(quint8(mode), nullptr);
    // Comes after the row's state has been set up, as the use flags are cached here.
    startPass(prog);
    XLogCapture log;
    const Ex ex = thrownBy([&] { prog._anyThrow(); });
    // Pockets are freed before the compares, which return from the test as soon as one fails.
    for (Cell *cell : std::as_const(filled))
        cell->setPayloadId(Holder::Free);
    QCOMPARE(ex.brief(), brief);
    QCOMPARE(int(ex.error()), error);
    if (has("output full") && error == Exx::EX_AUTO_NO_OUTPUT_ACC) {
        // The log gives the two numbers behind the decision: no free output pocket against one
        // part still in a unit.
        QCOMPARE(log.count(QStringLiteral("output unoccupied 0"), QtCriticalMsg), 1);
        QCOMPARE(log.count(QStringLiteral("remantOnDevice 1"), QtCriticalMsg), 1);
    }
}

void TstAutoProgRun::twinPickGeometry_data()
{
    QTest::addColumn<double>("apart");
    QTest::addColumn<int>("multiPick");
    QTest::addColumn<int>("twins");
    QTest::addColumn<int>("singles");

    // Against nozzles 40 apart, 40.5 is off by 0.5 and fits the tolerance of 1.0, while 41.5 is
    // off by 1.5 and does not.
    QTest::newRow("40.5 mm: one twin move") << 40.5 << 2 << 1 << 0;
    QTest::newRow("41.5 mm: two singles") << 41.5 << 2 << 0 << 2;
    // The distance fits the nozzles exactly, so only the multiPick value of 1 can be what keeps
    // the two picks apart.
    QTest::newRow("twin picks off") << 40.0 << 1 << 0 << 2;
}

void TstAutoProgRun::twinPickGeometry()
{
    QFETCH(double, apart);
    QFETCH(int, multiPick);
    QFETCH(int, twins);
    QFETCH(int, singles);
    option->setAutoMultiPick(multiPick);
    // Sets the nozzle spacing to 40 so that the rows do not depend on the machine's own values.
    const double ordX[] = {380, 420, 460, 500};
    for (int n = 0; n < 4; ++n)
        nozzleList.at(n)->setOrdX(ordX[n]);
    Device *unit = deviceList.at(0);
    const QPointF at = unit->socketList().at(0)->ordXY();
    // The second socket is shifted in x by the row's distance and in y by 0.3, which is within the
    // y tolerance and must not prevent a twin move.
    unit->socketList().at(1)->setOrdXY(at - QPointF(apart, 0.3));
    const int first = putProgrammed(0, 0);
    const int second = putProgrammed(0, 1);

    AutoProg prog(AutoProg::Production);
    startPass(prog);
    XLogCapture log;
    prog._outPickFromDevice();
    // The log tells the paths apart: one twin line or two single lines. The state checked after it
    // is the same for both.
    QCOMPARE(log.count(QStringLiteral("twin playload"), QtInfoMsg), twins);
    QCOMPARE(log.count(QStringLiteral("payload id"), QtInfoMsg), singles);
    QCOMPARE(nozzleList.at(0)->payloadId(), first);
    QCOMPARE(nozzleList.at(1)->payloadId(), second);
    // The part's record names the nozzle by its index, counted from 0.
    QCOMPARE(objectRegistry.dataParcelsModel->parcel(second)->outNozzleId(), 1);
    QVERIFY(unit->socketList().at(0)->isEmpty());
    QCOMPARE(unit->pickWait(), (QMap<int, int>{{0, 0}, {1, 1}}));
    unit->beginOutPick();
}

void TstAutoProgRun::twinFailureRetriedSinglyThenSensorError()
{
    for (int n = 0; n < 4; ++n)
        nozzleList.at(n)->setOrdX(380 + 40 * n);
    Device *unit = deviceList.at(0);
    unit->socketList().at(1)->setOrdXY(unit->socketList().at(0)->ordXY() - QPointF(40, 0));
    const int first = putProgrammed(0, 0);
    const int second = putProgrammed(0, 1);
    Nozzle *n0 = nozzleList.at(0);
    // Nozzle 0 reads no vacuum however often it picks, while the others read it throughout. The
    // twin move therefore succeeds for one part and fails for the other.
    shimTest::holdInput(n0->ioDiVacuumState().x(), n0->ioDiVacuumState().y(), false);
    for (int n = 1; n < 4; ++n)
        shimTest::holdInput(nozzleList.at(n)->ioDiVacuumState().x(), nozzleList.at(n)->ioDiVacuumState().y(),
                            true);

    AutoProg prog(AutoProg::Production);
    startPass(prog);
    XLogCapture log;
    const Ex ex = thrownBy([&] { prog._outPickFromDevice(); });
    // Released before the first compare, since a held input would also act on the picks of later
    // tests.
    shimTest::releaseInputs();
    QCOMPARE(ex.error(), Exx::EX_SENSOR);
    // The text names only the unit; the exact socket is in the attached object under "io".
    QCOMPARE(
        ex.brief(),
        QStringLiteral("Pick failed at cell: %1, with nozzle: %2.").arg(unit->ioName(), n0->nozzleName()));
    QCOMPARE(ex.attachedObject().value(QStringLiteral("io")).toString(),
             unit->socketList().at(0)->cellLongName());
    // The second nozzle's part came out with the twin move; the first stays put.
    QCOMPARE(log.count(QStringLiteral("twin playload"), QtInfoMsg), 1);
    QCOMPARE(nozzleList.at(1)->payloadId(), second);
    QCOMPARE(unit->socketList().at(0)->payloadId(), first);
    QVERIFY(n0->isEmpty());
    unit->beginOutPick();
}

void TstAutoProgRun::auxToOutputAndQuota_data()
{
    QTest::addColumn<int>("toPick");
    QTest::addColumn<int>("fromAux");

    // TrayA offers three passed parts, but TrayM has only two free places, so two is the most that
    // can move. In the next row one part left to take from TrayM brings the count to none.
    QTest::newRow("TrayM used up") << 0 << 2;
    QTest::newRow("TrayM still has a part") << 1 << 0;
}

void TstAutoProgRun::auxToOutputAndQuota()
{
    QFETCH(int, toPick);
    QFETCH(int, fromAux);
    // TrayM is input and output: two free places, and toPick parts still to take.
    const QList<Cell *> cells = objectRegistry.trayM->ioCells();
    // With toPick at 1, pockets 0 and 1 are free, pocket 2 holds a part without record and the
    // rest are closed; with 0, pocket 2 is closed as well.
    for (int i = 0; i < cells.size(); ++i)
        cells.at(i)->setPayloadId(i < 2 ? Holder::Free : i < 2 + toPick ? 0 : Holder::Unavailable);
    // TrayA is the aux tray with three passed parts and one failed part.
    option->setIoAux(Io::IOTRAYA);
    const QList<Cell *> aux = objectRegistry.trayA->ioCells();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    for (int i = 0; i < 4; ++i) {
        const int id = parcels.newParcel();
        // The fourth part has a failing result and must not be counted among those that can go to
        // the output.
        parcels.parcel(id)->setRetCode(i < 3 ? 0 : 5);
        aux.at(i)->setPayload(id);
    }
    AutoProg prog(AutoProg::Production);
    QCOMPARE(prog._auxToOutputCount(), fromAux);

    // The quota: the free output places and the job's remaining parts, less what the
    // nozzles already carry.
    option->setAutoUseJobQty(true);
    // Five parts remain for the job and two places are free, so the places decide and the answer
    // is 2.
    objectRegistry.job->setQty(objectRegistry.job->pass() + 5);
    QCOMPARE(prog.canWeOutPickAnyIc(), 2);
    // The part moves from TrayA to the nozzle. It already claims one of the two places, which
    // leaves 1.
    nozzleList.at(0)->setPayload(aux.at(0)->takePayload());
    QCOMPARE(prog.canWeOutPickAnyIc(), 1);
    // Now the job decides: one part remains, the nozzle carries it, and 1 - 1 leaves 0.
    objectRegistry.job->setQty(objectRegistry.job->pass() + 1);
    QCOMPARE(prog.canWeOutPickAnyIc(), 0);
    // init() does not reset TrayA's pockets, so the parts are taken out here.
    for (Cell *cell : aux)
        cell->setPayloadId(Holder::Free);
}

void TstAutoProgRun::closingDuringRunStoresSessionBeforeSnapshot()
{
    // The run's exit reaches the scopes and the parcel store on this thread while this
    // thread is in the shut-down wait: the wait serves it, and the snapshot written
    // after it already holds the session's counters.
    Socket *socket = deviceList.at(1)->socketList().at(0);
    // Three passes that exist only in the socket until the session end moves them into the job's
    // counter.
    socket->setSessPass(3);
    const int before = objectRegistry.job->counter()
                           .value(QStringLiteral("D1"))
                           .toObject()
                           .value(QStringLiteral("pass"))
                           .toArray()
                           .at(0)
                           .toInt();
    AutoProg prog(AutoProg::Production);
    ActiveObject &active = *objectRegistry.activeObject;
    QSemaphore registered;
    // Once the close has begun, this thread serves events only in its wait.
    QSemaphore closing;
    // The direct connection runs the function at once on the thread that closes the machine, so
    // the semaphore is released while uninitUi() is still under way and not when events are next
    // served.
    const QMetaObject::Connection begun = connect(
        world->initializer, &Initializer::uninitBegin, this, [&] { closing.release(); },
        Qt::DirectConnection);
    std::unique_ptr<QThread> run(QThread::create([&] {
        // The thread registers itself as the running activity, so the shut-down has a run to wait
        // for.
        active.registerCurrentThread(ActiveObject::ACT_AUTOPROG);
        registered.release();
        // If the close never begins, the thread gives up after 30 s without ending the session;
        // the test then fails on its counts and does not hang.
        if (closing.tryAcquire(1, 30000))
            prog._endSession();
        active.unregisterCurrentThread(ActiveObject::ACT_AUTOPROG);
    }));
    run->start();
    // The close may start only after the run is registered; earlier, it could find nothing to wait
    // for and finish before the session is stored.
    registered.acquire();
    active.haltUi();
    world->initializer->uninitUi();
    // The connected function refers to a local semaphore, so the connection has to end with this
    // test.
    disconnect(begun);
    QVERIFY(run->wait(40000));
    active.setIsHalting(false);

    const auto pass = [](const QJsonObject &counter) {
        return counter.value(QStringLiteral("D1"))
            .toObject()
            .value(QStringLiteral("pass"))
            .toArray()
            .at(0)
            .toInt();
    };
    // The same sum is looked for in three places: the job in memory, its row in the database and
    // the snapshot file. A snapshot written before the session end would be 3 short.
    QCOMPARE(pass(objectRegistry.job->counter()), before + 3);
    const QString stored =
        world->sessions.column(QStringLiteral("select counter from job9 where name = 'JobT'")).value(0);
    QCOMPARE(pass(QJsonDocument::fromJson(stored.toUtf8()).object()), before + 3);
    QFile snapshot(world->snapshotPath());
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    const QJsonObject job =
        QJsonDocument::fromJson(snapshot.readAll()).object().value(QStringLiteral("job")).toObject();
    QCOMPARE(pass(job.value(QStringLiteral("counter")).toObject()), before + 3);
}

int main(int argc, char *argv[])
{
    // The application object has to exist before the machine is built and outlive the whole test
    // run. The macro below tells Qt Test the source path, which it uses to find test data.
    QGuiApplication app(argc, argv);
    TstAutoProgRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autoprog_run.moc"
