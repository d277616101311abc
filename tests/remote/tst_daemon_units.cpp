#include "CrowdClients.h"
#include "RemoteWorld.h"

#include "core/Option.h"
#include "device/Dev.h"
#include "device/DeviceTypes.h"
#include "device/Device.h"
#include "device/Nymra.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTest>
#include <QtConcurrent>
#include <thread>

namespace {

QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonArray arr(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// A loopback port nobody listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The programmer-unit routes against the programmer server simulator on a free loopback
// port, with the machine's 72 clients on a thread like threadDev and its eight units.
class TstDaemonUnits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void queriesPassThrough_data();
    void queriesPassThrough();
    void configurationMembersAsText();
    void unreachableUnitsAnswer500WithTheRecord();
    void enableAndDisableByQuery_data();
    void enableAndDisableByQuery();
    void severalUnitsSwitchWholeOrNotAtAll_data();
    void severalUnitsSwitchWholeOrNotAtAll();
    void socketAndNozzleRoutesActOnUnitZero_data();
    void socketAndNozzleRoutesActOnUnitZero();
    void queriesNeverMixWithUnitOnesOwnCalls();

private:
    // Each test has a world of its own; the clients read the options through the registry.
    std::unique_ptr<RemoteWorld> world()
    {
        auto made = std::make_unique<RemoteWorld>(QByteArray(), RemoteWorld::WithDaemon);
        objectRegistry.option = option;
        return made;
    }

    Option *option = nullptr;
    QThread *threadDev = nullptr;
    Nymra *simulator = nullptr;
};

void TstDaemonUnits::initTestCase()
{
    option = new Option(this);
    objectRegistry.option = option;
    // A refused connection fails at once; the bound only matters for a stalled peer.
    option->setDevNetworkTimeout(10000);
    option->setProgHost(QStringLiteral("127.0.0.1"));
    threadDev = new QThread(this);
    devTablesCreate(threadDev);
    threadDev->start();
    deviceListCreate();
    QCOMPARE(deviceList.size(), 8);
    simulator = new Nymra(0, this);
    QVERIFY(simulator->serverPort() != 0);
}

void TstDaemonUnits::cleanupTestCase()
{
    threadDev->quit();
    threadDev->wait(5000);
    qDeleteAll(deviceList);
    deviceList.clear();
}

void TstDaemonUnits::init()
{
    option->setProgPort(simulator->serverPort());
    for (Device *unit : deviceList)
        unit->setIsUsed(true);
}

void TstDaemonUnits::queriesPassThrough_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    // The simulator's fixed replies for a unit never run, with four sockets.
    QTest::newRow("status") << "/machine/status" << QByteArray(R"({"status":2})");
    QTest::newRow("is_empty") << "/machine/is_empty" << QByteArray("[true,true,true,true]");
    QTest::newRow("ready_to_run") << "/machine/ready_to_run" << QByteArray("[false,true,true,true]");
    QTest::newRow("op_info") << "/machine/op_info" << QByteArray("[0,0,0,0]");
    QTest::newRow("hw_info") << "/machine/hw_info"
                             << QByteArray(R"({"device":0,"hwinfo":"Hardware information"})");
}

void TstDaemonUnits::queriesPassThrough()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    auto w = world();
    const HttpAnswer reply = w->http("GET", path);
    QCOMPARE(reply.status, 200);
    QCOMPARE(QJsonDocument::fromJson(reply.body), QJsonDocument::fromJson(answer));
}

void TstDaemonUnits::configurationMembersAsText()
{
    auto w = world();
    simulator->setWhy({"a", "b"});
    // Every member as text; a member that is no text becomes empty text.
    for (const QString path : {"/machine/conf", "/machine/quantity"}) {
        const HttpAnswer reply = w->http("GET", path);
        QCOMPARE(reply.status, 200);
        const QJsonObject conf = reply.json();
        QCOMPARE(conf.size(), 24);
        QCOMPARE(conf.value("mode"), QJsonValue("S4"));
        QCOMPARE(conf.value("ic_composite_code"), QJsonValue("fake"));
        QCOMPARE(conf.value("why"), QJsonValue("a,b"));
        QCOMPARE(conf.value("wait"), QJsonValue(""));
        QCOMPARE(conf.value("mounted_adapter_check_pass_ratio"), QJsonValue(""));
    }
    // The simulator knows no "term": the refusal is a failed call.
    const HttpAnswer term = w->http("GET", "/machine/terminate");
    QCOMPARE(term.status, 500);
    QCOMPARE(term.json().value("ex").toObject().value("code"), QJsonValue("DEVICE_NETWORK"));
}

void TstDaemonUnits::unreachableUnitsAnswer500WithTheRecord()
{
    auto w = world();
    option->setProgPort(closedPort());
    for (const QString path : {"/machine/status", "/machine/is_empty", "/machine/hw_info", "/machine/conf"}) {
        const HttpAnswer reply = w->http("GET", path);
        QCOMPARE(reply.status, 500);
        const QJsonObject ex = reply.json().value("ex").toObject();
        QStringList members = ex.keys();
        members.sort();
        QCOMPARE(members, QStringList({"attached", "brief", "code", "error", "file", "time"}));
        QCOMPARE(ex.value("error"), QJsonValue(25));
        QCOMPARE(ex.value("code"), QJsonValue("DEVICE_NETWORK"));
        QCOMPARE(ex.value("brief"), QJsonValue("Programmer Communication Error."));
        QVERIFY(ex.value("attached").isString());
        QVERIFY(QDateTime::fromString(ex.value("time").toString(), Qt::TextDate).isValid());
    }
    // The server goes on serving.
    option->setProgPort(simulator->serverPort());
    QCOMPARE(w->http("GET", "/machine/status").json(), obj(R"({"status":2})"));
}

void TstDaemonUnits::enableAndDisableByQuery_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("used"); // isUsed of units 0..7 afterwards
    QTest::addColumn<QString>("warning");
    QTest::newRow("two units") << "/machine/disable?3&5" << obj(R"({"D3":false,"D5":false})") << "11101011"
                               << QString();
    QTest::newRow("values ignored") << "/machine/disable?7=true&0=no" << obj(R"({"D7":false,"D0":false})")
                                    << "01111110" << QString();
    QTest::newRow("twice, listed once")
        << "/machine/disable?3&3" << obj(R"({"D3":false})") << "11101111" << QString();
    QTest::newRow("out of range") << "/machine/enable?9=x" << obj("{}") << "11111111"
                                  << "skipping machine id (0-7): 9, 9 = x.";
    QTest::newRow("two digits") << "/machine/disable?12&1" << obj(R"({"D1":false})") << "10111111"
                                << "skipping machine id (0-7): 12, 12 = .";
    QTest::newRow("negative") << "/machine/disable?-1=a" << obj("{}") << "11111111"
                              << "skipping machine id (0-7): -1, -1 = a.";
    // The units are named D0-D7 everywhere else: a name that is not a whole number is no
    // unit at all, never the unit 0 it would read as.
    QTest::newRow("unit's tag") << "/machine/disable?D4" << obj("{}") << "11111111"
                                << "skipping machine id (0-7): D4, D4 = .";
    QTest::newRow("word and digit") << "/machine/disable?unit4=1" << obj("{}") << "11111111"
                                    << "skipping machine id (0-7): unit4, unit4 = 1.";
    QTest::newRow("digit and word") << "/machine/disable?4x&2" << obj(R"({"D2":false})") << "11011111"
                                    << "skipping machine id (0-7): 4x, 4x = .";
    QTest::newRow("digit in a word") << "/machine/disable?a1" << obj("{}") << "11111111"
                                     << "skipping machine id (0-7): a1, a1 = .";
    QTest::newRow("no digit") << "/machine/disable?foo&bar=3" << obj("{}") << "11111111" << QString();
    QTest::newRow("nothing") << "/machine/disable" << obj("{}") << "11111111" << QString();
}

void TstDaemonUnits::enableAndDisableByQuery()
{
    QFETCH(QString, request);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, used);
    QFETCH(QString, warning);
    auto w = world();
    // The flag belongs to the user-interface thread: its signals come from there.
    QList<QThread *> signalThreads;
    for (Device *unit : deviceList)
        connect(
            unit, &Device::isUsedChanged, this, [&] { signalThreads << QThread::currentThread(); },
            Qt::DirectConnection);
    const HttpAnswer reply = w->http("POST", request, "");
    for (Device *unit : deviceList)
        disconnect(unit, &Device::isUsedChanged, this, nullptr);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json(), answer);
    QString now;
    for (Device *unit : deviceList)
        now += unit->isUsed() ? '1' : '0';
    QCOMPARE(now, used);
    for (QThread *thread : signalThreads)
        QCOMPARE(thread, QThread::currentThread());
    if (!warning.isEmpty())
        QCOMPARE(w->log.count(warning, QtWarningMsg), 1);
    else
        QCOMPARE(w->log.count("skipping machine id", QtWarningMsg), 0);

    // Enabling puts them back.
    if (used.contains('0')) {
        QCOMPARE(w->http("POST", "/machine/enable?0&1&2&3&4&5&6&7", "").json(),
                 obj(R"({"D0":true,"D1":true,"D2":true,"D3":true,"D4":true,"D5":true,"D6":true,"D7":true})"));
        for (Device *unit : deviceList)
            QVERIFY(unit->isUsed());
    }
}

void TstDaemonUnits::severalUnitsSwitchWholeOrNotAtAll_data()
{
    QTest::addColumn<bool>("threadBusy"); // the interface thread busy past the bound first
    QTest::addColumn<int>("status");
    QTest::newRow("a view on the first unit slower than the bound") << false << 200;
    QTest::newRow("the interface thread busy past the bound") << true << 503;
}

// A switch of two units, the one bound passed while it is made or before it is taken up: both
// units switched and 200, or neither and 503, then and once the interface thread has gone
// round. The units live on that thread, and the switch is one hop there.
void TstDaemonUnits::severalUnitsSwitchWholeOrNotAtAll()
{
    QFETCH(bool, threadBusy);
    QFETCH(int, status);
    constexpr int boundMs = 400;
    auto w = world();
    QMetaObject::invokeMethod(
        w->daemon, [&] { w->daemon->setChangeWait(boundMs); }, Qt::BlockingQueuedConnection);
    // A view that takes longer than the bound to follow unit 3's switch.
    Device *first = deviceList.at(3);
    Device *second = deviceList.at(5);
    connect(
        first, &Device::isUsedChanged, this, [] { QThread::msleep(700); }, Qt::DirectConnection);
    const auto quiet = qScopeGuard([&] { disconnect(first, &Device::isUsedChanged, this, nullptr); });
    for (int round = 0; round < 3; ++round) {
        first->setIsUsed(true);
        second->setIsUsed(true);
        QByteArray answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            const int fd = connectTo(w->httpPort, 20000);
            const QByteArray request("POST /machine/disable?3&5 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Content-Length: 0\r\n\r\n");
            if (fd >= 0 &&
                ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size())
                answer = readWholeAnswer(fd);
            if (fd >= 0)
                ::close(fd);
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        // Busy: this thread takes no event until the answer came.
        while (threadBusy && !done && clock.elapsed() < 10 * boundMs)
            QThread::msleep(5);
        while (!done && clock.elapsed() < 20000)
            QTest::qWait(10);
        client.join();
        // Whatever the hop given up would still do comes round now.
        QTest::qWait(2 * boundMs);
        const QString what = QStringLiteral("round %1: %2").arg(round).arg(QString::fromLatin1(answer));
        const int got = answer.mid(9, 3).toInt();
        QVERIFY2(got == status, qPrintable(what));
        const bool switched = got == 200;
        QVERIFY2(first->isUsed() != switched && second->isUsed() != switched, qPrintable(what));
        if (switched)
            QCOMPARE(QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object(),
                     obj(R"({"D3":false,"D5":false})"));
        else
            QVERIFY2(answer.contains("machine busy (user-interface thread)"), qPrintable(what));
    }
}

void TstDaemonUnits::socketAndNozzleRoutesActOnUnitZero_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("used");
    QTest::newRow("socket disable") << "/socket/disable" << false;
    QTest::newRow("nozzle disable") << "/nozzle/disable" << false;
    QTest::newRow("socket enable") << "/socket/enable" << true;
    QTest::newRow("nozzle enable") << "/nozzle/enable" << true;
}

void TstDaemonUnits::socketAndNozzleRoutesActOnUnitZero()
{
    QFETCH(QString, path);
    QFETCH(bool, used);
    auto w = world();
    deviceList.first()->setIsUsed(!used);
    const HttpAnswer reply = w->http("POST", path + "?3", "");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json(), QJsonObject({{"used", used}}));
    QCOMPARE(deviceList.first()->isUsed(), used);
    for (int i = 1; i < deviceList.size(); ++i)
        QVERIFY(deviceList.at(i)->isUsed());
}

void TstDaemonUnits::queriesNeverMixWithUnitOnesOwnCalls()
{
    auto w = world();
    constexpr int rounds = 40;
    // Unit 1's own calls on the same client, as its site job makes them, all the while
    // the remote queries go on.
    std::atomic<bool> done{false};
    QFuture<QPair<int, QStringList>> unitOne = QtConcurrent::run([&] {
        QStringList wrong;
        int calls = 0;
        const QDeadlineTimer limit(60000);
        while (!done && !limit.hasExpired()) {
            ++calls;
            try {
                const QJsonObject reply = fSiteHwInfo(1, devTables[DEV_HWINFO][1]);
                if (reply.value("device").toInt(-1) != 1)
                    wrong << QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
            } catch (const Ex &ex) {
                wrong << ex.brief();
            }
        }
        return qMakePair(calls, wrong);
    });
    for (int i = 0; i < rounds; ++i) {
        const HttpAnswer reply = w->http("GET", "/machine/hw_info");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value("device"), QJsonValue(0));
    }
    done = true;
    QTRY_VERIFY_WITH_TIMEOUT(unitOne.isFinished(), 30000);
    QCOMPARE(unitOne.result().second, QStringList());
    QVERIFY(unitOne.result().first >= rounds / 4);
}

QTEST_GUILESS_MAIN(TstDaemonUnits)
#include "tst_daemon_units.moc"
