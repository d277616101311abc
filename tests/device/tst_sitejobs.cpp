// The programmer units' site jobs against the built-in simulator and a scripted unit on
// loopback: statuses, actions, results in the parts and counters, every error path, the
// wait, the run hooks and the refusal of a second job.
#include "UnitWorld.h"
#include "core/ActiveObject.h"
#include "device/Adapter.h"
#include "device/Nymra.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

using DS = Device::DEVICE_STATUS;
using DA = Device::DEVICE_ACTION;

// What a unit went through, recorded on the job's own thread as it happens.
struct Trail {
    // Records only changes made after construction, so a test creates it once the unit is
    // prepared. The direct connections run the lambdas inside the emitting call; queued ones would
    // read the status later, when it may have moved on, and the sequence would be wrong.
    explicit Trail(Device *unit)
    {
        status = QObject::connect(
            unit, &Device::deviceStatusChanged, unit,
            [this, unit] {
                QMutexLocker l(&lock);
                statuses << unit->deviceStatus();
            },
            Qt::DirectConnection);
        action = QObject::connect(
            unit, &Device::deviceActionChanged, unit,
            [this, unit] {
                QMutexLocker l(&lock);
                actions << unit->deviceAction();
            },
            Qt::DirectConnection);
    }
    // The unit outlives the trail and the lambdas capture this, so a connection left in place
    // would write into a destroyed object.
    ~Trail()
    {
        QObject::disconnect(status);
        QObject::disconnect(action);
    }
    // Returns a copy made under the lock, so the test can compare it while a job still appends.
    QList<int> statusList()
    {
        QMutexLocker l(&lock);
        return statuses;
    }
    QList<int> actionList()
    {
        QMutexLocker l(&lock);
        return actions;
    }
    // Kept because a connection to a lambda can be cut only through its handle or its context
    // object, and the unit may have other listeners.
    QMetaObject::Connection status;
    QMetaObject::Connection action;
    // Guards both lists, which the job's thread fills and the test's thread reads.
    QMutex lock;
    QList<int> statuses;
    QList<int> actions;
};

// Asks for the job itself, not for the status: some cases set DEVICE_RUNNING by hand with no job
// behind it, and a status can change before its job is over.
bool finished(Device *unit)
{
    return !unit->isJobActive();
}

} // namespace

// The cases share one world, one scripted unit server and the units of deviceList, so init must
// bring everything to rest before each. A typical case scripts the replies, loads parts, starts a
// job, waits until it is no longer active and only then inspects parts, sockets and clamp.
class TstSiteJobs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void runOnTheSimulator();
    void runOutcomes_data();
    void runOutcomes();
    void emptyCheck();
    void emptyCheckNetworkFailure();
    void haltDuringTheWait();
    void ioWaitGivesUpOnHalt();
    void secondJobAndResetRefusedWhileRunning();
    void loadsRefusedWhileRunning();
    void loadsAgainstRunningJobsNeverAbort();
    void resume();
    void eightUnitsAtOnce_data();
    void eightUnitsAtOnce();
    void socketHooks();
    void sessionBeginAndEnd();

private:
    // A run of unit on its working sockets, loaded with parts 1..n; waits for its end.
    void runAndWait(Device *unit)
    {
        // Starting returns before the job ends; the wait below keeps the event loop turning
        // meanwhile, which the servers living on this thread need to answer. A timeout leaves this
        // helper only, not the calling test.
        unit->siteRun();
        QTRY_VERIFY_WITH_TIMEOUT(finished(unit), 20000);
    }

    std::unique_ptr<UnitWorld> world;
    std::unique_ptr<ScriptedUnits> scripted;
    // The unit at index 0, called D1 in messages. It is borrowed from deviceList and not deleted
    // here.
    Device *d0 = nullptr;
};

void TstSiteJobs::initTestCase()
{
    world = std::make_unique<UnitWorld>();
    scripted = std::make_unique<ScriptedUnits>();
    d0 = deviceList.at(0);
}

void TstSiteJobs::init()
{
    // A job a failed case left behind would answer for the next one.
    world->activeObject->setIsHalting(true);
    // Halting only asks the jobs to stop, so each unit is awaited before the world and the script
    // are changed under it.
    for (Device *unit : std::as_const(deviceList))
        QTRY_VERIFY_WITH_TIMEOUT(finished(unit), 20000);
    world->rest();
    scripted->clear();
    // The scripted unit is the default partner; cases that use the simulator, or a dead port,
    // override this afterwards.
    world->option.setProgPort(scripted->port());
}

void TstSiteJobs::cleanupTestCase()
{
    scripted.reset();
    world.reset();
}

void TstSiteJobs::runOnTheSimulator()
{
    // Port 0 picks a free port, which the next line hands to the units.
    Nymra nymra(quint16(0));
    world->option.setProgPort(nymra.serverPort());
    QList<Parcel *> parts;
    for (int s = 0; s < 4; ++s)
        parts << world->load(d0, s, s + 1);
    Trail trail(d0);

    runAndWait(d0);

    QCOMPARE(d0->deviceStatus(), Device::DEVICE_DONE);
    QCOMPARE(trail.statusList(), QList<int>({Device::DEVICE_RUNNING, Device::DEVICE_DONE}));
    // The simulator never finds socket 0 ready: three checks, each followed by a
    // re-seating, then the run.
    const QList<int> seat{Device::DEVICE_ACTION_PINCHECKING, Device::DEVICE_ACTION_OPENING,
                          Device::DEVICE_ACTION_CLOSING};
    // One closing, three rounds of check, open and close, then run, open and idle: 1 + 9 + 3 = 13
    // actions in a fixed order.
    QCOMPARE(trail.actionList(), QList<int>({Device::DEVICE_ACTION_CLOSING}) + seat + seat + seat +
                                     QList<int>({Device::DEVICE_ACTION_RUNNING, Device::DEVICE_ACTION_OPENING,
                                                 Device::DEVICE_ACTION_IDLE}));
    // The three re-seatings count for the unit and for socket 0, which caused them, but not for
    // socket 1, which was ready.
    QCOMPARE(d0->redoCount(), 3);
    QCOMPARE(d0->socket0()->redoCount(), 3);
    QCOMPARE(d0->socket1()->redoCount(), 0);
    for (int s = 0; s < 4; ++s) {
        Socket *socket = d0->socketList().at(s);
        QCOMPARE(parts.at(s)->retCode(), 0);
        QVERIFY(parts.at(s)->stopAt().isValid());
        QVERIFY(parts.at(s)->duration() >= 0.0);
        QCOMPARE(socket->pass(), 1);
        QCOMPARE(socket->sessPass(), 1);
        QCOMPARE(socket->fail(), 0);
    }
    // Every socket of the unit ran once more since it was last found empty.
    QCOMPARE(d0->socket7()->risk(), 10);
    QVERIFY(d0->clamp()->lastSW());
    QCOMPARE(d0->lastError().error(), Exx::EX_NONERROR);
}

void TstSiteJobs::runOutcomes_data()
{
    // Each row gives the scripted replies and options first, then what the run must leave behind.
    // The status script lists the codes for successive polls; a lone 1 keeps the unit running for
    // as long as it is polled.
    QTest::addColumn<QList<int>>("statusScript");
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<QByteArray>("opinfo");
    QTest::addColumn<int>("corrections");
    QTest::addColumn<int>("opTimeout");
    QTest::addColumn<int>("readyCalls");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("brief"); // a pattern
    QTest::addColumn<QList<int>>("retCodes");
    QTest::addColumn<bool>("clampOpen");

    const QByteArray ack = R"({"ack":true})";
    // The first poll says running, the second done, and socket 1 reports 7. A bad part is not a
    // unit failure: the unit still ends as DONE, without an error and with the clamp open.
    QTest::newRow("one socket fails")
        << QList<int>{1, 3} << ack << QByteArray(R"({"opinfo":[0,7,0,0]})") << 3 << 300 << 1
        << int(Device::DEVICE_DONE) << int(Exx::EX_NONERROR) << "" << QList<int>{0, 7, 0, 0} << true;
    // With 0 corrections the readiness request is left out altogether, hence 0 expected calls.
    QTest::newRow("no readiness check")
        << QList<int>{3} << ack << QByteArray(R"({"opinfo":[0,0,0,0]})") << 0 << 300 << 0
        << int(Device::DEVICE_DONE) << int(Exx::EX_NONERROR) << "" << QList<int>{0, 0, 0, 0} << true;
    // From here on the rows end in an error: all four parts get 101, whatever their sockets did,
    // and the clamp stays closed.
    QTest::newRow("ready after run") << QList<int>{2} << ack << QByteArray() << 3 << 300 << 1
                                     << int(Device::DEVICE_BAD) << int(Exx::EX_DEVICE_BADRES)
                                     << R"(^The programmer should NOT be in state: READY\.$)"
                                     << QList<int>{101, 101, 101, 101} << false;
    // 9 has no name in the status table, so the message has nothing between the colon and the full
    // stop.
    QTest::newRow("status out of table")
        << QList<int>{9} << ack << QByteArray() << 3 << 300 << 1 << int(Device::DEVICE_BAD)
        << int(Exx::EX_DEVICE_BADRES) << R"(^The programmer should NOT be in state: \.$)"
        << QList<int>{101, 101, 101, 101} << false;
    // The operation timeout is 1 here and 300 in the other rows, so only this run gives up
    // waiting. The number in the message varies, which is why the briefs are patterns.
    QTest::newRow("stuck running") << QList<int>{1} << ack << QByteArray() << 3 << 1 << 1
                                   << int(Device::DEVICE_BAD) << int(Exx::EX_DEVICE_TIMEOUT)
                                   << R"(^Device \(D1\) Timed out \(\d+\)\.  $)"
                                   << QList<int>{101, 101, 101, 101} << false;
    QTest::newRow("run refused") << QList<int>{3} << QByteArray(R"({"ack":false})") << QByteArray() << 3
                                 << 300 << 1 << int(Device::DEVICE_BAD) << int(Exx::EX_DEVICE_BADRES)
                                 << R"(^Failed to run\.$)" << QList<int>{101, 101, 101, 101} << false;
    // Three results for four sockets cannot be assigned to parts, so none of them is used.
    QTest::newRow("configuration changed")
        << QList<int>{3} << ack << QByteArray(R"({"opinfo":[0,0,0]})") << 3 << 300 << 1
        << int(Device::DEVICE_BAD) << int(Exx::EX_DEVICE_BADRES)
        << R"(^The programmer configuration changed!$)" << QList<int>{101, 101, 101, 101} << false;
    // A result that is not a whole number never reads as a pass.
    QTest::newRow("malformed result") << QList<int>{3} << ack << QByteArray(R"({"opinfo":[0,"0",0,0]})") << 3
                                      << 300 << 1 << int(Device::DEVICE_BAD) << int(Exx::EX_DEVICE_BADACK)
                                      << "" << QList<int>{101, 101, 101, 101} << false;
}

void TstSiteJobs::runOutcomes()
{
    QFETCH(QList<int>, statusScript);
    QFETCH(QByteArray, run);
    QFETCH(QByteArray, opinfo);
    QFETCH(int, corrections);
    QFETCH(int, opTimeout);
    QFETCH(int, readyCalls);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(QString, brief);
    QFETCH(QList<int>, retCodes);
    QFETCH(bool, clampOpen);

    world->option.setIcSocketCorrection(corrections);
    world->option.setIcOpTimeout(opTimeout);
    // All four sockets report ready at the first check, so no re-seating follows and one call is
    // enough.
    scripted->set("ready_to_run", R"({"ready_to_run":[true,true,true,true]})");
    scripted->set("run", run);
    scripted->set("opinfo", opinfo);
    scripted->setStatus(statusScript);
    QList<Parcel *> parts;
    for (int s = 0; s < 4; ++s)
        parts << world->load(d0, s, s + 1);

    runAndWait(d0);

    QCOMPARE(int(d0->deviceStatus()), status);
    QCOMPARE(d0->deviceAction(), Device::DEVICE_ACTION_IDLE);
    QCOMPARE(int(d0->lastError().error()), error);
    QVERIFY2(QRegularExpression(brief).match(d0->lastError().brief()).hasMatch(),
             qPrintable(d0->lastError().brief()));
    QCOMPARE(scripted->count("ready_to_run"), readyCalls);
    // The mask has one bit for each loaded socket: 1 + 2 + 4 + 8 = 15 for sockets 0 to 3.
    QCOMPARE(scripted->targets("run").value(0), QStringLiteral("/api/v2/json/device/0/run/0?mask=15"));
    for (int s = 0; s < 4; ++s) {
        Socket *socket = d0->socketList().at(s);
        QCOMPARE(parts.at(s)->retCode(), retCodes.at(s));
        const bool pass = retCodes.at(s) == 0;
        QCOMPARE(socket->pass(), pass ? 1 : 0);
        QCOMPARE(socket->fail(), pass ? 0 : 1);
        QCOMPARE(socket->failInRowCount(), pass ? 0 : 1);
        // A run ended by an error reports nothing for the session.
        QCOMPARE(socket->sessFail(), retCodes.at(s) > 0 && retCodes.at(s) < 101 ? 1 : 0);
    }
    // The unit adds up its failed parts only when the run itself went well: results 0, 7, 0, 0
    // give 1, but four times 101 gives 0, although each socket then counts one failure in a row.
    QCOMPARE(d0->failInRowCount(),
             error == Exx::EX_NONERROR
                 ? int(std::count_if(retCodes.begin(), retCodes.end(), [](int c) { return c != 0; }))
                 : 0);
    QCOMPARE(d0->clamp()->lastSW(), clampOpen);
}

void TstSiteJobs::emptyCheck()
{
    // Beginning a session puts the sockets at risk of holding a forgotten part; without that no
    // check would be due and no request sent.
    d0->sessionBegin();
    d0->cacheIsUsed();
    world->load(d0, 3, 4);
    // Only index 2 is reported as occupied.
    scripted->set("is_empty", R"({"is_empty":[true,true,false,true]})");
    Trail trail(d0);
    QSignalSpy found(d0, &Device::emptyErrorChanged);

    d0->siteIsEmpty();
    QTRY_VERIFY_WITH_TIMEOUT(finished(d0), 20000);

    QCOMPARE(d0->deviceStatus(), Device::DEVICE_DONE);
    QCOMPARE(trail.actionList(),
             QList<int>({Device::DEVICE_ACTION_CLOSING, Device::DEVICE_ACTION_EMPTYCHECKING,
                         Device::DEVICE_ACTION_OPENING, Device::DEVICE_ACTION_IDLE}));
    // The loaded socket 3 is not asked about.
    QCOMPARE(scripted->targets("is_empty"), QStringList{"/api/v2/json/device/0/is_empty?mask=7"});
    const Ex ex = d0->emptyError();
    QCOMPARE(found.count(), 1);
    QCOMPARE(ex.error(), Exx::EX_DEVICE_ICINSOCKET);
    QCOMPARE(ex.code(), QStringLiteral("ICINSOCKET"));
    // Names in messages count from one while indexes count from zero: unit 0 is D1 and socket 2 is
    // Socket3.
    QCOMPARE(ex.brief(), QStringLiteral("IC in socket(s): D1::Socket3."));
    QCOMPARE(ex.attachedObject().value("device").toString(), QStringLiteral("D1"));
    QCOMPARE(ex.attachedObject().value("is_empty").toArray(), QJsonArray({true, true, false, true}));
    QCOMPARE(ex.attachedObject().value("mask").toArray(), QJsonArray({true, true, true, false}));
    // Only a socket that was asked about and found empty drops to 0. Socket 2 is occupied and
    // socket 3 was not asked, so both keep 9.
    QCOMPARE(d0->socket0()->risk(), 0);
    QCOMPARE(d0->socket1()->risk(), 0);
    QCOMPARE(d0->socket2()->risk(), 9);
    QCOMPARE(d0->socket3()->risk(), 9);
    QVERIFY(d0->clamp()->lastSW());

    // Nobody at risk any more but the occupied socket; with it cleared nothing is due.
    d0->socket2()->setRisk(0);
    d0->socket3()->setRisk(0);
    d0->siteIsEmpty();
    // Checked without waiting: when no socket is at risk, the call itself settles the matter and
    // leaves no job behind.
    QVERIFY(finished(d0));
    QCOMPARE(d0->deviceStatus(), Device::DEVICE_DONE);
}

void TstSiteJobs::emptyCheckNetworkFailure()
{
    d0->sessionBegin();
    d0->cacheIsUsed();
    Parcel *part = world->load(d0, 1, 2);
    // Nobody listens on the port any more.
    HttpTestServer gone;
    const quint16 port = gone.port();
    // Listening first yields a port number that was free; closing it makes later connections fail.
    gone.close();
    world->option.setProgPort(port);

    d0->siteIsEmpty();
    QTRY_VERIFY_WITH_TIMEOUT(finished(d0), 20000);

    QCOMPARE(d0->deviceStatus(), Device::DEVICE_BAD);
    QCOMPARE(d0->lastError().error(), Exx::EX_DEVICE_NETWORK);
    QVERIFY(d0->clamp()->lastSW());
    // A failed check says nothing about the part, so its code stays -1 and no failure is counted.
    // A failed run would have written 101.
    QCOMPARE(part->retCode(), -1);
    QCOMPARE(d0->socket1()->fail(), 0);
}

void TstSiteJobs::haltDuringTheWait()
{
    scripted->set("ready_to_run", R"({"ready_to_run":[true,true]})");
    scripted->set("run", R"({"ack":true})");
    // The unit reports running at every poll, so nothing but the halt can end this job.
    scripted->setStatus({1});
    // Two sockets in the project, hence the two entries in the readiness reply.
    world->projectSize = 2;
    Parcel *a = world->load(d0, 0, 1);
    Parcel *b = world->load(d0, 1, 2);

    d0->siteRun();
    // After two status requests the run has surely been started and the job is in its polling
    // loop; an earlier halt would stop it somewhere else, with another message.
    QTRY_VERIFY_WITH_TIMEOUT(scripted->count("status") >= 2, 20000);
    world->activeObject->setIsHalting(true);
    QTRY_VERIFY_WITH_TIMEOUT(finished(d0), 20000);

    QCOMPARE(d0->deviceStatus(), Device::DEVICE_BAD);
    QCOMPARE(d0->lastError().error(), Exx::EX_USER_HALT);
    // Noticed between two status polls, or during one (the request is abandoned): either
    // names where it stopped.
    const QString brief = d0->lastError().brief();
    QVERIFY2(brief == QStringLiteral("User Halting, aborted at (wait device status D1.)") ||
                 (brief.startsWith(QStringLiteral("User Halting, aborted at (http://127.0.0.1:")) &&
                  brief.endsWith(QStringLiteral("/api/v2/json/device/0/status)"))),
             qPrintable(brief));
    QCOMPARE(a->retCode(), 101);
    QCOMPARE(b->retCode(), 101);
}

void TstSiteJobs::ioWaitGivesUpOnHalt()
{
    // A unit that believes its job runs for ever.
    d0->setDeviceStatus(Device::DEVICE_RUNNING);
    world->activeObject->setIsHalting(true);
    QElapsedTimer timer;
    timer.start();
    d0->ioWait();
    // The lower bound shows that a halt does not cut the wait off at once but leaves the unit
    // about two seconds to end by itself. The upper bound leaves room for a slow machine.
    QVERIFY2(timer.elapsed() >= 2000 && timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));

    // Nothing to wait for: at once.
    d0->setDeviceStatus(Device::DEVICE_DONE);
    timer.restart();
    d0->ioWait();
    QVERIFY(timer.elapsed() < 1000);
}

void TstSiteJobs::secondJobAndResetRefusedWhileRunning()
{
    scripted->set("ready_to_run", R"({"ready_to_run":[true,true,true,true]})");
    scripted->set("run", R"({"ack":true})");
    // Keeps the first job busy until it is halted, so every call in between meets a running unit.
    scripted->setStatus({1});
    Parcel *part = world->load(d0, 0, 1);
    d0->sessionBegin();
    d0->cacheIsUsed();

    d0->siteRun();
    QTRY_VERIFY_WITH_TIMEOUT(scripted->count("status") >= 1, 20000);
    // Neither call returns anything to check; the request counts after the halt, one run and no
    // is_empty, show that they started nothing.
    d0->siteRun();
    d0->siteIsEmpty();
    QCOMPARE(d0->ioReset(), -1);
    QCOMPARE(d0->hardReset(), -1);
    QCOMPARE(d0->ioClose(), -1);
    QCOMPARE(d0->deviceStatus(), Device::DEVICE_RUNNING);
    // A reset would have emptied the socket, as the one after the job does, so the part still
    // being there proves the refusal had no side effect.
    QCOMPARE(d0->socket0()->payloadId(), 1);

    world->activeObject->setIsHalting(true);
    QTRY_VERIFY_WITH_TIMEOUT(finished(d0), 20000);
    QCOMPARE(scripted->count("run"), 1);
    QCOMPARE(scripted->count("is_empty"), 0);
    QCOMPARE(part->retCode(), 101);
    // The same call that gave -1 above succeeds once the job is over, and it also clears the BAD
    // status the halt left.
    QCOMPARE(d0->ioReset(), 0);
    QCOMPARE(d0->deviceStatus(), Device::DEVICE_READY);
    QVERIFY(d0->socket0()->isEmpty());
}

void TstSiteJobs::loadsRefusedWhileRunning()
{
    scripted->set("ready_to_run", R"({"ready_to_run":[true,true,true,true]})");
    scripted->set("run", R"({"ack":true})");
    scripted->setStatus({1});
    Parcel *part = world->load(d0, 0, 1);
    d0->siteRun();
    QTRY_VERIFY_WITH_TIMEOUT(scripted->count("status") >= 1, 20000);

    // A section that would put other parts into the sockets and take the unit out of use.
    const QJsonObject section =
        QJsonDocument::fromJson(R"({"Sockets":[{"payloadId":7,"pass":50},{"payloadId":8}],"isUsed":false})")
            .object();
    // A refused load must leave nothing half applied: neither the parts, nor the counter of 50,
    // nor the change of isUsed.
    QCOMPARE(d0->ioSnapshotLoad(section), -1);
    QCOMPARE(d0->ioLoad(section), -1);
    QCOMPARE(d0->socket0()->payloadId(), 1);
    QCOMPARE(d0->socket0()->pass(), 0);
    QCOMPARE(d0->socket1()->payloadId(), Holder::Free);
    QVERIFY(d0->isUsed());

    world->activeObject->setIsHalting(true);
    QTRY_VERIFY_WITH_TIMEOUT(finished(d0), 20000);
    QCOMPARE(part->retCode(), 101);
    // Once the job has ended the same section applies.
    world->activeObject->setIsHalting(false);
    // Loading the same section now proves that it was valid and that only the running job stood in
    // its way.
    QCOMPARE(d0->ioLoad(section), 0);
    QVERIFY(!d0->isUsed());
    QCOMPARE(d0->socket0()->pass(), 50);
}

void TstSiteJobs::loadsAgainstRunningJobsNeverAbort()
{
    // Without clamp and polling delays a job is very short, so the 200 rounds often meet the
    // moments when one starts or ends.
    world->option.setClampOnWaitTime(0);
    world->option.setClampOffWaitTime(0);
    world->option.setMachStatusUpdateInterval(0);
    scripted->set("ready_to_run", R"({"ready_to_run":[true,true,true,true]})");
    scripted->set("run", R"({"ack":true})");
    scripted->set("opinfo", R"({"opinfo":[0,0,0,0]})");
    scripted->setStatus({3});
    // Sockets holding ids the parcel store has no record of: applied under a job, its
    // results would be written through them.
    const QJsonObject foreign =
        QJsonDocument::fromJson(
            R"({"Sockets":[{"payloadId":901},{"payloadId":902},{"payloadId":903},{"payloadId":904}]})")
            .object();
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
        world->parcels.clear();
        QList<Parcel *> parts;
        // Each round has ids of its own: round 3 loads 31 to 34. A part left over from an earlier
        // round would show in the check at the end.
        for (int s = 0; s < 4; ++s)
            parts << world->load(d0, s, 10 * round + s + 1);
        d0->siteRun();
        while (!finished(d0)) {
            // The job may end between the loop's test and this call. The load is then accepted,
            // which is why the socket may hold 901 afterwards.
            if (d0->ioSnapshotLoad(foreign) == -1)
                ++refused;
            // Lets the scripted server on this thread answer; without it the job would wait for
            // replies and the loop would not end.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        QCOMPARE(d0->deviceStatus(), Device::DEVICE_DONE);
        for (Parcel *part : std::as_const(parts))
            QCOMPARE(part->retCode(), 0);
        // A load that came after the job's end applied; none came in between.
        const int held = d0->socket0()->payloadId();
        QVERIFY2(held == 10 * round + 1 || held == 901, qPrintable(QString::number(held)));
    }
    // At least one refusal per round on average, so the loads really did meet running jobs.
    QVERIFY(refused >= 200);
}

void TstSiteJobs::resume()
{
    // Nothing to resume on a unit that is not running.
    d0->setDeviceStatus(Device::DEVICE_DONE);
    d0->siteResume();
    QVERIFY(finished(d0));

    scripted->set("opinfo", R"({"opinfo":[5,0,0,0]})");
    // The adapter text is split at the colon: SOP8:77 becomes the adapter name SOP8.
    scripted->set("hwinfo", R"({"usage":{"adapter":"SOP8:77","adapterCheck":true}})");
    scripted->setStatus({1, 3});
    Parcel *part = world->load(d0, 0, 1);
    // Sets up what a run in progress looks like, but with the clamp open, so the resume has to
    // close it first. The trail is created afterwards and holds only the resume's own actions.
    d0->clamp()->switchOnW();
    d0->setDeviceStatus(Device::DEVICE_RUNNING);
    Trail trail(d0);

    d0->siteResume();
    QTRY_VERIFY_WITH_TIMEOUT(finished(d0), 20000);

    QCOMPARE(d0->deviceStatus(), Device::DEVICE_DONE);
    QCOMPARE(trail.actionList(), QList<int>({Device::DEVICE_ACTION_CLOSING, Device::DEVICE_ACTION_OPENING,
                                             Device::DEVICE_ACTION_IDLE}));
    // Resuming takes up the wait for a run already under way; a new run request would process the
    // parts twice.
    QCOMPARE(scripted->count("run"), 0);
    QCOMPARE(scripted->count("ready_to_run"), 0);
    QCOMPARE(part->retCode(), 5);
    QVERIFY(d0->adapter());
    QCOMPARE(d0->adapter()->adapterName(), QStringLiteral("SOP8"));
    QCOMPARE(d0->socket0()->risk(), 9);

    // A resume that fails closes the clamp and marks the parts 104.
    Parcel *next = world->load(d0, 1, 2);
    // Status 0 is no state a resumed run can end well from. The code 104 tells such parts from
    // those of a failed run, which get 101.
    scripted->setStatus({0});
    d0->setDeviceStatus(Device::DEVICE_RUNNING);
    d0->clamp()->switchOnW();
    d0->siteResume();
    QTRY_VERIFY_WITH_TIMEOUT(finished(d0), 20000);
    QCOMPARE(d0->deviceStatus(), Device::DEVICE_BAD);
    QCOMPARE(next->retCode(), 104);
    QVERIFY(!d0->clamp()->lastSW());
}

void TstSiteJobs::eightUnitsAtOnce_data()
{
    QTest::addColumn<bool>("onSimulator");
    QTest::newRow("simulator") << true;
    QTest::newRow("scripted") << false;
}

void TstSiteJobs::eightUnitsAtOnce()
{
    QFETCH(bool, onSimulator);
    // Declared outside the branch so that the simulator lives until all the jobs have ended.
    std::unique_ptr<Nymra> nymra;
    if (onSimulator) {
        nymra = std::make_unique<Nymra>(quint16(0));
        world->option.setProgPort(nymra->serverPort());
    } else {
        // Each unit's socket 1 gets a code of its own, so a reply that reached another
        // unit would show in the parts; the units finish at different polls.
        scripted->set("ready_to_run", R"({"ready_to_run":[true,true,true,true]})");
        scripted->set("run", R"({"ack":true})");
        scripted->setStatus({1, 1, 3});
        // Unit 0 reports 20 on socket 1 and unit 7 reports 27, so no two units share a failure
        // code.
        for (int u = 0; u < 8; ++u)
            scripted->setFor(u, "opinfo", jsonBody({{"opinfo", QJsonArray{0, 20 + u, 0, 0}}}));
    }
    for (Device *unit : std::as_const(deviceList))
        for (int s = 0; s < 4; ++s)
            world->load(unit, s, 100 * (unit->deviceIndex() + 1) + s);

    // All the units are started before the first wait; waiting inside this loop would run them one
    // after another.
    for (Device *unit : std::as_const(deviceList))
        unit->siteRun();
    for (Device *unit : std::as_const(deviceList))
        QTRY_VERIFY_WITH_TIMEOUT(finished(unit), 60000);

    int passes = 0;
    int fails = 0;
    for (Device *unit : std::as_const(deviceList)) {
        const int u = unit->deviceIndex();
        QCOMPARE(unit->deviceStatus(), Device::DEVICE_DONE);
        for (int s = 0; s < 4; ++s) {
            const int expected = (!onSimulator && s == 1) ? 20 + u : 0;
            QCOMPARE(world->parcels.parcel(100 * (u + 1) + s)->retCode(), expected);
            passes += unit->socketList().at(s)->pass();
            fails += unit->socketList().at(s)->fail();
        }
    }
    // 8 units with 4 parts make 32. In the scripted case one part per unit fails, which leaves 24
    // passes and 8 fails.
    QCOMPARE(passes, onSimulator ? 32 : 24);
    QCOMPARE(fails, onSimulator ? 0 : 8);
}

void TstSiteJobs::socketHooks()
{
    // The first argument is the key, so the second call for 2 replaces 5 with 6 instead of adding
    // an entry.
    d0->afterSocketPick(2, 5);
    d0->afterSocketPick(2, 6);
    d0->afterSocketPick(1, 0);
    QCOMPARE(d0->pickWait(), (QMap<int, int>{{1, 0}, {2, 6}}));
    // Ending the pick clears the whole waiting list, not just one entry; beginInPlace does the
    // same for the places below.
    d0->endOutPick();
    QVERIFY(d0->pickWait().isEmpty());
    d0->afterSocketPlace(3, 1);
    QCOMPARE(d0->placeWait(), (QMap<int, int>{{3, 1}}));
    d0->beginInPlace();
    QVERIFY(d0->placeWait().isEmpty());

    // A closed clamp is opened before a nozzle reaches in, and only after its settle time.
    world->option.setClampOnWaitTime(300);
    QVERIFY(!d0->clamp()->lastSW());
    QElapsedTimer timer;
    timer.start();
    d0->beginSocketPick(0, 0);
    QVERIFY(d0->clamp()->lastSW());
    // Slightly under the 300 ms set above, to allow for timer rounding.
    QVERIFY(timer.elapsed() >= 290);
    // Open already: nothing more.
    timer.restart();
    d0->beginSocketPlace(0, 0);
    QVERIFY(timer.elapsed() < 200);
}

void TstSiteJobs::sessionBeginAndEnd()
{
    // DONE survives a session begin, while BAD, tried further down, turns into READY. Error,
    // adapter and failures in a row are cleared in either case, so each is first given a value
    // that has to disappear.
    d0->setDeviceStatus(Device::DEVICE_DONE);
    d0->setLastError(
        Ex(Exx::EX_DEVICE_TIMEOUT, "DEVICE_TIMEOUT", "x", {}, QDateTime::currentDateTime(), "", 1));
    d0->socket5()->setFailInRowCount(2);
    d0->setFailInRowCount(2);
    d0->setAdapter(new Adapter(d0));
    d0->sessionBegin();
    QCOMPARE(d0->deviceStatus(), Device::DEVICE_DONE);
    QCOMPARE(d0->lastError().error(), Exx::EX_NONERROR);
    QCOMPARE(d0->adapter(), nullptr);
    QCOMPARE(d0->socket3()->risk(), 9);
    QCOMPARE(d0->socket5()->failInRowCount(), 0);
    QCOMPARE(d0->failInRowCount(), 0);
    d0->setDeviceStatus(Device::DEVICE_BAD);
    d0->sessionBegin();
    QCOMPARE(d0->deviceStatus(), Device::DEVICE_READY);

    // A part still in a working socket keeps the clamp open; without one it closes.
    d0->clamp()->switchOnW();
    world->load(d0, 2, 9);
    d0->sessionEnd();
    QVERIFY(d0->clamp()->lastSW());
    // Taking the part out is the only change between the two session ends, so it alone decides
    // whether the clamp closes.
    d0->socket2()->takePayload();
    d0->sessionEnd();
    QVERIFY(!d0->clamp()->lastSW());
}

QTEST_GUILESS_MAIN(TstSiteJobs)
#include "tst_sitejobs.moc"
