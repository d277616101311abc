// A programmer unit's JSON section, its resets, its adapter record and its audit.
#include "UnitWorld.h"
#include "XLogCapture.h"
#include "device/Adapter.h"

#include <QTest>
#include <QtConcurrent>

// The tests share one world and one set of scripted answers, and look at unit 2 throughout. They
// rely on init() to bring both back to a known state, not on the order in which they run.
class TstUnitStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void roundTrip();
    void storedJobStatusLoadsReady_data();
    void storedJobStatusLoadsReady();
    void jobStatusStoredDuringItsJob();
    void shortAndMalformedSections();
    void resets();
    void audit_data();
    void audit();
    void adapterFetchFailures();

private:
    std::unique_ptr<UnitWorld> world;
    std::unique_ptr<ScriptedUnits> scripted;
    // Borrowed from the global unit list, not owned; usable only while the world exists.
    Device *d2 = nullptr;
};

void TstUnitStore::initTestCase()
{
    // The world comes first: the unit list is read right after it and must already hold unit 2.
    world = std::make_unique<UnitWorld>();
    scripted = std::make_unique<ScriptedUnits>();
    d2 = deviceList.at(2);
}

void TstUnitStore::init()
{
    world->rest();
    scripted->clear();
    // Points the units' calls at the port of the scripted answers, so a request reaches the test
    // and no real programmer.
    world->option.setProgPort(scripted->port());
}

// Torn down in the reverse order of creation; d2 must not be used after this.
void TstUnitStore::cleanupTestCase()
{
    scripted.reset();
    world.reset();
}

// Stores a unit in which the chosen values differ from a unit at rest, puts the world back to
// rest, and loads, so that what comes back can only stem from the JSON.
void TstUnitStore::roundTrip()
{
    d2->socket1()->setPayload(41);
    // Payload 0 is a part without a record; it must come back as 0 and not as a free socket.
    d2->socket6()->setPayloadId(0);
    d2->socket3()->setIsUsed(false);
    d2->socket2()->setPass(12);
    d2->socket2()->setFail(3);
    d2->socket2()->setFailInRowCount(2);
    d2->socket7()->setOrdXY(QPointF(12.5, -3.25));
    d2->socket7()->setOrdZ(4.75);
    d2->setIsUsed(false);
    d2->setDeviceStatus(Device::DEVICE_DONE);
    QJsonObject json;
    QCOMPARE(d2->ioStore(json), 0);
    QCOMPARE(json.value("deviceStatus").toInt(), 4);
    QCOMPARE(json.value("Sockets").toArray().size(), 8);
    // The position is stored as one array in the order x, y, z.
    QCOMPARE(json.value("Sockets").toArray().at(7).toObject().value("ord").toArray(),
             QJsonArray({12.5, -3.25, 4.75}));

    world->rest();
    // Set to something other than the stored 2, so that reading the value back would show.
    d2->socket2()->setFailInRowCount(5);
    QCOMPARE(d2->ioSnapshotLoad(json), 0);
    QCOMPARE(d2->socket1()->payloadId(), 41);
    QCOMPARE(d2->socket6()->payloadId(), 0);
    QCOMPARE(d2->socket0()->payloadId(), Holder::Free);
    QVERIFY(!d2->socket3()->isUsed());
    QCOMPARE(d2->socket2()->pass(), 12);
    QCOMPARE(d2->socket2()->fail(), 3);
    // Written for the record, never read back.
    QCOMPARE(d2->socket2()->failInRowCount(), 5);
    QCOMPARE(d2->socket7()->ordXY(), QPointF(12.5, -3.25));
    QCOMPARE(d2->socket7()->ordZ(), 4.75);
    QVERIFY(!d2->isUsed());
    QCOMPARE(d2->deviceStatus(), Device::DEVICE_DONE);

    // The label file carries no parts.
    world->rest();
    // The same section read through ioLoad(): counts such as pass come back, but the part that
    // ioSnapshotLoad() restored stays out.
    QCOMPARE(d2->ioLoad(json), 0);
    QCOMPARE(d2->socket1()->payloadId(), Holder::Free);
    QCOMPARE(d2->socket2()->pass(), 12);
}

// A stored job status is loaded as ready in each row; what differs is the log line. Only a
// "jobRunning" of true makes it information, while a missing, false or non-boolean flag makes it
// critical.
void TstUnitStore::storedJobStatusLoadsReady_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QJsonValue>("jobRunning");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    // Stored with no job behind it: a fault of the close that stored it.
    const QString bad =
        QStringLiteral("This is a bad logic. device should not be in %1 status, after shutdown.");
    // The null value stands for no flag at all; the test leaves the key out of the section for it.
    QTest::newRow("running") << int(Device::DEVICE_RUNNING) << QJsonValue() << bad.arg("running")
                             << int(QtCriticalMsg);
    QTest::newRow("empty checking") << int(Device::DEVICE_EMPTYCHECKING) << QJsonValue(false)
                                    << bad.arg("emptychecking") << int(QtCriticalMsg);
    QTest::newRow("running, no flag")
        << int(Device::DEVICE_RUNNING) << QJsonValue("yes") << bad.arg("running") << int(QtCriticalMsg);
    // Stored during its job, as a store during a run does before a kill.
    const QString during = QStringLiteral("was stored during its job in the status %1");
    QTest::newRow("running during its job")
        << int(Device::DEVICE_RUNNING) << QJsonValue(true) << during.arg("running") << int(QtInfoMsg);
    QTest::newRow("empty checking during its job") << int(Device::DEVICE_EMPTYCHECKING) << QJsonValue(true)
                                                   << during.arg("emptychecking") << int(QtInfoMsg);
}

void TstUnitStore::storedJobStatusLoadsReady()
{
    QFETCH(int, stored);
    QFETCH(QJsonValue, jobRunning);
    QFETCH(QString, text);
    QFETCH(int, type);
    XLogCapture log;
    QJsonObject section{{"deviceStatus", stored}};
    if (!jobRunning.isUndefined() && !jobRunning.isNull())
        section.insert("jobRunning", jobRunning);
    d2->ioLoad(section);
    QCOMPARE(d2->deviceStatus(), Device::DEVICE_READY);
    // Text and severity are counted together, so the right words at the wrong level fail as well.
    QCOMPARE(log.count(QStringLiteral("\"D2\" ") + text, QtMsgType(type)), 1);
    // The one line, no other of any kind about it.
    QCOMPARE(log.count(QStringLiteral("\"D2\" This is a bad logic"), QtCriticalMsg),
             type == QtCriticalMsg ? 1 : 0);
}

// Runs a real job against scripted answers, takes a snapshot in the middle and one after it, and
// then loads the first as a start after a kill would.
void TstUnitStore::jobStatusStoredDuringItsJob()
{
    scripted->set("ready_to_run", R"({"ready_to_run":[true,true,true,true]})");
    scripted->set("run", R"({"ack":true})");
    // The unit says it still programs until the halt.
    scripted->setStatus({1});
    world->load(d2, 0, 1);
    // The session and the cached use flags are set up before the run is started.
    d2->sessionBegin();
    d2->cacheIsUsed();
    d2->siteRun();
    // Waits for a status request, which shows the job has got as far as polling; a snapshot taken
    // right after siteRun() might come too early.
    QTRY_VERIFY_WITH_TIMEOUT(scripted->count("status") >= 1, 20000);
    QJsonObject during;
    d2->ioSnapshotStore(during);
    QCOMPARE(during.value("deviceStatus").toInt(), int(Device::DEVICE_RUNNING));
    QCOMPARE(during.value("jobRunning"), QJsonValue(true));
    // The scripted status never changes, so the halt is what ends this job. The flag is taken back
    // afterwards so that it does not reach later tests.
    world->activeObject->setIsHalting(true);
    QTRY_VERIFY_WITH_TIMEOUT(!d2->isJobActive(), 20000);
    world->activeObject->setIsHalting(false);

    // After the job: nothing runs behind the status stored.
    QJsonObject after;
    d2->ioSnapshotStore(after);
    QCOMPARE(after.value("jobRunning"), QJsonValue(false));

    // The start after a kill: the status the run stored, without the line of a bad close.
    world->rest();
    // Captured only from here on, so lines logged by the run itself can't count for the load.
    XLogCapture log;
    QCOMPARE(d2->ioSnapshotLoad(during), 0);
    QCOMPARE(d2->deviceStatus(), Device::DEVICE_READY);
    QCOMPARE(d2->socket0()->payloadId(), 1);
    QCOMPARE(log.count(QStringLiteral("\"D2\" was stored during its job in the status running"), QtInfoMsg),
             1);
    QCOMPARE(log.count(QStringLiteral("\"D2\" This is a bad logic"), QtCriticalMsg), 0);
}

// First a list shorter than the unit's sockets, then values that don't fit. The second part builds
// on what the first one loaded.
void TstUnitStore::shortAndMalformedSections()
{
    QJsonArray three;
    for (int i = 0; i < 3; ++i)
        three.append(QJsonObject{{"pass", 10 + i}, {"ord", QJsonArray{1.0 * i, 2.0, 3.0}}});
    d2->socket4()->setPass(7);
    const QPointF at4 = d2->socket4()->ordXY();
    d2->ioLoad(QJsonObject{{"Sockets", three}});
    QCOMPARE(d2->socket2()->pass(), 12);
    QCOMPARE(d2->socket2()->ordXY(), QPointF(2.0, 2.0));
    // The section has three entries, so sockets from index 3 on keep their counts and places.
    QCOMPARE(d2->socket4()->pass(), 7);
    QCOMPARE(d2->socket4()->ordXY(), at4);

    // Values of the wrong type or out of range keep what the unit has; a coordinate
    // that is not a number reads as 0.
    d2->setDeviceStatus(Device::DEVICE_DONE);
    // A negative count, a fraction, text for a flag, an id below the special ones, a number for a
    // flag and an unknown status: each is skipped alone and does not stop the rest of the section.
    const QJsonObject bad{{"Sockets", QJsonArray{QJsonObject{{"pass", -4},
                                                             {"fail", 2.5},
                                                             {"isUsed", "no"},
                                                             {"payloadId", -9},
                                                             {"ord", QJsonArray{"x", 5.0}}}}},
                          {"isUsed", 1},
                          {"deviceStatus", 9}};
    d2->ioSnapshotLoad(bad);
    // This 10 was loaded by the first section; the refused -4 leaves it in place.
    QCOMPARE(d2->socket0()->pass(), 10);
    QCOMPARE(d2->socket0()->fail(), 0);
    QVERIFY(d2->socket0()->isUsed());
    QCOMPARE(d2->socket0()->payloadId(), Holder::Free);
    QCOMPARE(d2->socket0()->ordXY(), QPointF(0.0, 5.0));
    // The array has only two entries. The missing z reads as 0 and does not keep the 3 loaded
    // before.
    QCOMPARE(d2->socket0()->ordZ(), 0.0);
    QVERIFY(d2->isUsed());
    QCOMPARE(d2->deviceStatus(), Device::DEVICE_DONE);
}

// Three levels, each told apart by what it keeps: the soft reset clears parts and totals, the hard
// reset also restores use flags and positions, and closing only empties the working sockets.
void TstUnitStore::resets()
{
    world->load(d2, 1, 5);
    Socket *s = d2->socket1();
    s->setPass(3);
    s->setFail(2);
    s->setRisk(1);
    s->setIsBad(true);
    s->setSessPass(4);
    s->setIsUsed(false);
    s->setOrdXY(QPointF(1, 1));
    d2->setFailInRowCount(2);
    d2->setDeviceStatus(Device::DEVICE_RUNNING);

    QCOMPARE(d2->ioReset(), 0);
    QCOMPARE(d2->deviceStatus(), Device::DEVICE_READY);
    QVERIFY(s->isEmpty());
    // The soft reset forgets the last payload too, whereas closing, further down, still remembers
    // it.
    QCOMPARE(s->lastPayloadId(), Holder::Free);
    QCOMPARE(s->pass(), 0);
    QCOMPARE(s->fail(), 0);
    // The risk goes to 9, not to the 0 that a newly made socket has.
    QCOMPARE(s->risk(), 9);
    QVERIFY(!s->isBad());
    QCOMPARE(d2->failInRowCount(), 0);
    // The session's counts, the use flag and the position are the soft reset's to keep.
    QCOMPARE(s->sessPass(), 4);
    QVERIFY(!s->isUsed());
    QCOMPARE(s->ordXY(), QPointF(1, 1));

    d2->setIsUsed(false);
    QCOMPARE(d2->hardReset(), 0);
    QVERIFY(s->isUsed());
    QVERIFY(d2->isUsed());
    // Unit 2's socket 1: the default grid from (306, 40).
    QCOMPARE(s->ordXY(), QPointF(266, 154));
    QCOMPARE(s->ordZ(), 2.0);

    // Shut-down gives up the parts of the working sockets only.
    world->load(d2, 0, 6);
    world->load(d2, 5, 7);
    d2->ioClose();
    QVERIFY(d2->socket0()->isEmpty());
    QCOMPARE(d2->socket0()->lastPayloadId(), 6);
    // Socket 5 lies outside the working sockets, so its part stays.
    QCOMPARE(d2->socket5()->payloadId(), 7);
}

// The adapter and the spacing are judged apart, so a row can pass one and fail the other. Matching
// needs "adapterCheck" to be true; a missing key counts as a mismatch.
void TstUnitStore::audit_data()
{
    QTest::addColumn<QByteArray>("hwinfo");
    QTest::addColumn<QPointF>("moveSocket2By");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QStringList>("rejected");

    QTest::newRow("defaults") << QByteArray(R"({"usage":{"adapter":"SOP8:1","adapterCheck":true}})")
                              << QPointF() << QStringList{"mounted adapter: match", "ordinates: good"}
                              << QStringList{};
    QTest::newRow("adapter mismatch")
        << QByteArray(R"({"usage":{"adapter":"SOP8:1","adapterCheck":false}})") << QPointF()
        << QStringList{"ordinates: good"} << QStringList{"mounted adapter: unmatch"};
    QTest::newRow("check missing") << QByteArray(R"({"usage":{"adapter":"SOP8:"}})") << QPointF()
                                   << QStringList{"ordinates: good"}
                                   << QStringList{"mounted adapter: unmatch"};
    // Socket 2 (index) pairs with socket 3; 1.5 mm too far in x, 0.25 mm off in y.
    QTest::newRow("spacing off") << QByteArray(R"({"usage":{"adapter":"SOP8:1","adapterCheck":true}})")
                                 << QPointF(1.5, 0.25) << QStringList{"mounted adapter: match"}
                                 << QStringList{"Socket3, Socket4 ordX diff: 1.5, expected: 40",
                                                "Socket3, Socket4 ordY diff: 0.25, expected: 0"};
    // Closer than the pitch is no finding.
    QTest::newRow("closer in x") << QByteArray(R"({"usage":{"adapter":"SOP8:1","adapterCheck":true}})")
                                 << QPointF(-1.5, 0.1)
                                 << QStringList{"mounted adapter: match", "ordinates: good"} << QStringList{};
}

void TstUnitStore::audit()
{
    QFETCH(QByteArray, hwinfo);
    QFETCH(QPointF, moveSocket2By);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, rejected);
    scripted->set("hwinfo", hwinfo);
    // With an adapter already held the audit would not ask for the hardware information, and the
    // scripted answer would go unused.
    d2->setAdapter(nullptr);
    d2->socket2()->setOrdXY(d2->socket2()->ordXY() + moveSocket2By);
    // Leftovers of an earlier audit go.
    d2->setAccepted({"old"});
    d2->setRejected({"old"});

    // The hardware information is asked on a worker, as the run and the self-check do.
    auto done = QtConcurrent::run([this] { d2->audit(); });
    // The macro keeps the event loop running while it waits, so events for the main thread are
    // still delivered during the audit.
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 20000);
    done.waitForFinished();

    QCOMPARE(d2->accepted(), accepted);
    QCOMPARE(d2->rejected(), rejected);
    QVERIFY(d2->adapter());
    QCOMPARE(d2->adapter()->parent(), d2);
    // The audit ran on a worker, but the adapter must belong to the unit's thread, since Qt does
    // not allow a parent and child in different threads.
    QCOMPARE(d2->adapter()->thread(), d2->thread());
    QCOMPARE(scripted->targets("hwinfo"), QStringList{"/api/v2/json/device/2/hwinfo"});
    // Held now: no second question.
    auto again = QtConcurrent::run([this] { return d2->adpaterMatched(); });
    QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), 20000);
    // A match is listed first among the accepted findings. In the mismatch rows the first entry is
    // about the ordinates, so false is expected.
    QCOMPARE(again.result(), accepted.first().startsWith("mounted adapter: match"));
    QCOMPARE(scripted->count("hwinfo"), 1);
}

void TstUnitStore::adapterFetchFailures()
{
    scripted->set("hwinfo", R"({"usage":{"adapter":"A:B:C","adapterCheck":true}})");
    d2->setAdapter(nullptr);
    // The exception is caught inside the worker and returned as a value, because QtConcurrent
    // would not hand an arbitrary exception type over to the waiting thread unchanged. An empty Ex
    // means that nothing was thrown.
    auto done = QtConcurrent::run([this] {
        try {
            d2->adpaterMatched();
        } catch (const Ex &ex) {
            return ex;
        }
        return Ex();
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 20000);
    QCOMPARE(done.result().error(), Exx::EX_GENERIC);
    QCOMPARE(done.result().brief(), QStringLiteral("bad adapter info:"));
    // After a failed fetch the unit still holds no adapter, not a partly filled one.
    QCOMPARE(d2->adapter(), nullptr);
}

QTEST_GUILESS_MAIN(TstUnitStore)
#include "tst_unitstore.moc"
