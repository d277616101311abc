/*
 * Checks how AutoProg orders its device queue and which units it starts, on bare Device objects
 * without a simulated machine. Each test gets eight new units, D0 to D7, in the global deviceList
 * and its own ActiveObject and XRay in objectRegistry; cleanup() deletes them and sets the
 * registry back to its default. A part is only an id in a socket: load() stores its result in
 * RetCodes, which serves as the registry's parcelLookup. The tests then call one step directly and
 * read the queue, the log or the units handed to a callback.
 */
#include "auto/AutoProg.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "media/ParcelLookup.h"

#include "XLogCapture.h"

#include <QTest>

namespace {

// Parcel records that hold nothing but their programming result.
class RetCodes : public ParcelLookup {
public:
    Parcel *parcel(int) const override { return nullptr; }
    std::optional<int> retCodeOf(int id) const override
    {
        // An id that is not in the map gives an empty optional, so an unknown part is not mistaken
        // for one with result 0.
        if (!codes.contains(id))
            return std::nullopt;
        return codes.value(id);
    }
    QMap<int, int> codes;
};

constexpr int New = -1;
constexpr int Passed = 0;
constexpr int Failed = 7;
// A marker for load() alone; it is turned into payload 0 and does not enter the codes map.
constexpr int NoRecord = 1000; // a part without parcel record (payload 0)

} // namespace

class TstAutoProg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void instances();
    void headUnitRotatesOnlyWhenEmpty_data();
    void headUnitRotatesOnlyWhenEmpty();
    void sortOnEmptyQueueOnlyLogs();
    void readyUnitsWithOnlyNewPartsStart();

private:
    // Puts a part into the socket: a new record with the result given, or none.
    void load(Socket *socket, int retCode);
    void fillQueue(AutoProg &prog) { prog.deviceQueue = deviceList; }
    QStringList queue(const AutoProg &prog) const { return prog._deviceQueueNames(); }

    RetCodes m_parcels;
    // Starts at 1 because payload 0 means a part without record.
    int m_nextId = 1;
    ActiveObject *m_active = nullptr;
    XRay *m_xray = nullptr;
};

void TstAutoProg::initTestCase()
{
    // A project size of 4 means sockets 0 to 3 are in use; the tests put parts into sockets 5 and
    // 6 to have them ignored.
    Device::setProjectSizeReader([] { return 4; });
}

void TstAutoProg::init()
{
    m_active = new ActiveObject;
    m_xray = new XRay;
    objectRegistry.activeObject = m_active;
    objectRegistry.xray = m_xray;
    objectRegistry.parcelLookup = &m_parcels;
    for (int i = 0; i < 8; ++i) {
        deviceList.append(new Device(i));
        deviceList.last()->setDeviceStatus(Device::DEVICE_READY);
    }
}

void TstAutoProg::cleanup()
{
    qDeleteAll(deviceList);
    deviceList.clear();
    m_parcels.codes.clear();
    // The registry drops its pointers before the two objects behind them are deleted.
    objectRegistry = ObjectRegistry();
    delete m_xray;
    delete m_active;
}

void TstAutoProg::load(Socket *socket, int retCode)
{
    if (retCode == NoRecord) {
        socket->setPayload(0);
        return;
    }
    m_parcels.codes.insert(m_nextId, retCode);
    socket->setPayload(m_nextId++);
}

void TstAutoProg::instances()
{
    const AutoProg production(AutoProg::Production);
    const AutoProg clearing(AutoProg::Clearing);
    QCOMPARE(int(production.mode()), 0);
    QCOMPARE(int(clearing.mode()), 1);
    QCOMPARE(production.id(), ActiveObject::ACT_AUTOPROG);
    QCOMPARE(clearing.id(), ActiveObject::ACT_AUTOPROG);
    QVERIFY(!production.autoCv);
    QVERIFY(production.deviceQueue.isEmpty());
}

void TstAutoProg::headUnitRotatesOnlyWhenEmpty_data()
{
    QTest::addColumn<int>("socket");
    QTest::addColumn<int>("retCode");
    QTest::addColumn<QString>("logged");

    const QString rotated = R"(sorted QList("D1", "D2", "D3", "D4", "D5", "D6", "D7", "D0"))";
    const QString kept = R"(sorted QList("D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"))";
    QTest::newRow("head empty") << -1 << 0 << rotated;
    QTest::newRow("head holds a new part") << 1 << New << kept;
    QTest::newRow("head holds a programmed part") << 3 << Passed << kept;
    // A part without record and a part beyond the project's sockets both leave the head unit
    // counting as empty, so the queue turns.
    QTest::newRow("head holds a part without record") << 0 << NoRecord << rotated;
    QTest::newRow("part in a socket the project does not use") << 5 << New << rotated;
}

void TstAutoProg::headUnitRotatesOnlyWhenEmpty()
{
    QFETCH(int, socket);
    QFETCH(int, retCode);
    QFETCH(QString, logged);
    AutoProg prog(AutoProg::Production);
    fillQueue(prog);
    // A socket of -1 leaves D0 empty.
    if (socket >= 0)
        load(deviceList.at(0)->socketList().at(socket), retCode);
    // Units further back holding parts do not matter.
    load(deviceList.at(1)->socket0(), New);

    XLogCapture log;
    prog.__sortDevices();
    QCOMPARE(log.count(logged, QtInfoMsg), 1);
    const QStringList after = queue(prog);

    // The queue turns one place per pass at most: a rotated queue now has D1, which
    // holds a part, at its head, and stays put.
    prog.__sortDevices();
    QCOMPARE(queue(prog), after);
}

void TstAutoProg::sortOnEmptyQueueOnlyLogs()
{
    AutoProg prog(AutoProg::Clearing);
    XLogCapture log;
    prog.__sortDevices();
    QCOMPARE(log.count(QStringLiteral("sorted QList()"), QtInfoMsg), 1);
    QVERIFY(queue(prog).isEmpty());
}

void TstAutoProg::readyUnitsWithOnlyNewPartsStart()
{
    struct Unit {
        Device::DEVICE_STATUS status;
        QMap<int, int> sockets; // socket index -> retCode of the part put there
    };
    // Only D0 and D3 are ready or done with nothing but new parts. D1 and D2 also hold a
    // programmed part, D4 to D6 have the wrong status, and D7's new part sits in socket 6, beyond
    // the project's four.
    const Unit units[8] = {
        {Device::DEVICE_READY, {{0, New}, {1, New}}},
        {Device::DEVICE_READY, {{0, New}, {1, Passed}}},
        {Device::DEVICE_DONE, {{2, New}, {0, Failed}}},
        {Device::DEVICE_DONE, {{0, New}, {1, New}, {2, New}, {3, New}}},
        {Device::DEVICE_EMPTYCHECKING, {{0, New}}},
        {Device::DEVICE_RUNNING, {{1, New}}},
        {Device::DEVICE_BAD, {{2, New}}},
        {Device::DEVICE_READY, {{6, New}, {0, NoRecord}}},
    };
    for (int i = 0; i < 8; ++i) {
        deviceList.at(i)->setDeviceStatus(units[i].status);
        for (auto it = units[i].sockets.cbegin(); it != units[i].sockets.cend(); ++it)
            load(deviceList.at(i)->socketList().at(it.key()), it.value());
    }
    AutoProg prog(AutoProg::Production);
    QStringList started;
    // Stands in for the real start of a unit and records the tag, so the order of the starts can
    // be compared too.
    prog.setSiteRun([&started](Device *device) { started << device->ioTag(); });

    prog._runReadyDevices();
    QCOMPARE(started, (QStringList{"D0", "D3"}));
}

QTEST_GUILESS_MAIN(TstAutoProg)
#include "tst_autoprog.moc"
