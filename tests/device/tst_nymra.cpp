/*
 * Runs a Nymra simulator inside the test process and checks its HTTP replies, mostly through the
 * client calls such as fSiteStatus and fConf. A case calls onPool, which moves the blocking client
 * call to a pool thread while the main thread's event loop lets the simulator answer. The client
 * finds the simulator through the port in the shared option, so a case that replaces the simulator
 * with one on another port must update that option first. The last cases cover the port itself:
 * listening, a clash, the default port and creation from QML.
 */
#include "HttpTestServer.h"
#include "PrivateLoopback.h"

#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Dev.h"
#include "device/DeviceTypes.h"
#include "device/Nymra.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <memory>

// The simulator answers on this thread; the calls wait on pool threads meanwhile.
class TstNymra : public QObject {
    Q_OBJECT

public:
    // The default port is the simulator's on every machine, the simulated one beside the
    // test included: the test serves it on a loopback of its own.
    static void initMain() { PrivateLoopback::forTest(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void statusFollowsRuns();
    void statusTurnsDoneAfterWait();
    void turnsHoldEachRunUntilTheOthersStarted();
    void runNumberAndMaskIgnored();
    void perSocketReplies_data();
    void perSocketReplies();
    void hwinfo();
    void conf();
    void notFound_data();
    void notFound();
    void otherMethodsNotServed();
    void isOnWhileListening();
    void secondInstanceFailsToListen();
    void defaultPortOnLoopback();
    void createdFromQml();

private:
    // Work must not touch the test object's changing state, as it runs on another thread; the
    // callers capture plain values by copy.
    template <typename Work> auto onPool(Work work) -> decltype(work())
    {
        auto future = QtConcurrent::run(std::move(work));
        if (!settle(future))
            qFatal("call did not return");
        // An exception thrown by work on the pool thread is rethrown here, which is how notFound
        // gets to catch an Ex.
        return future.result();
    }
    int status(int unit)
    {
        // In these cases the replies mean 2 for a unit that has not run, 1 while it is running and
        // 3 once it is done.
        return onPool([unit] { return fSiteStatus(unit, devTables[DEV_STATUS][unit]); });
    }
    bool run(int unit)
    {
        return onPool([unit] { return fSiteRun(unit, 15, devTables[DEV_RUN][unit]); });
    }
    QByteArray raw(const QString &path)
    {
        // The port is read here, before the hop to the pool thread. The path must bring its own
        // leading slash.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(option->progPort()).arg(path));
        // The table entry is borrowed just for its transW; the URL alone decides what is
        // requested.
        return onPool([url] { return devTables[DEV_CONF][0]->transW(url); });
    }

    QThread *threadDev = nullptr;
    Option *option = nullptr;
    std::unique_ptr<Nymra> nymra;
};

void TstNymra::initTestCase()
{
    option = new Option(this);
    // The registry is filled before the device tables are created and their thread starts, so code
    // running there can already look up the option.
    objectRegistry.option = option;
    objectRegistry.activeObject = new ActiveObject(this);
    option->setProgHost(QStringLiteral("127.0.0.1"));
    threadDev = new QThread(this);
    devTablesCreate(threadDev);
    threadDev->start();
}

void TstNymra::cleanupTestCase()
{
    // Destroyed here rather than with the test object, so the simulator is gone before the device
    // thread stops.
    nymra.reset();
    threadDev->quit();
    threadDev->wait(5000);
}

void TstNymra::init()
{
    // A fresh simulator on a free port for each case.
    nymra.reset();
    // Port 0 lets the system pick a free port; serverPort() then reports the real one, or 0 if
    // listening failed.
    nymra = std::make_unique<Nymra>(quint16(0));
    QVERIFY(nymra->serverPort() != 0);
    option->setProgPort(nymra->serverPort());
}

void TstNymra::statusFollowsRuns()
{
    QCOMPARE(status(3), 2);
    nymra->setWait(60000);
    QVERIFY(run(3));
    QCOMPARE(status(3), 1);
    QCOMPARE(status(4), 2);
    // The wait is read at each request.
    nymra->setWait(0);
    QCOMPARE(status(3), 3);
    QCOMPARE(status(4), 2);
}

void TstNymra::statusTurnsDoneAfterWait()
{
    nymra->setWait(300);
    QVERIFY(run(0));
    int last = -1;
    QDeadlineTimer deadline(10000);
    // The deadline is tested first, so after it expires last keeps the value 1 and the comparison
    // below fails. A reading of 2 also ends the loop and fails.
    while (!deadline.hasExpired() && (last = status(0)) == 1)
        QTest::qWait(20);
    QCOMPARE(last, 3);
}

void TstNymra::turnsHoldEachRunUntilTheOthersStarted()
{
    // With no wait, the turns alone can hold a run at 1.
    nymra->setWait(0);
    nymra->setTurns(4);
    for (const int unit : {0, 1, 2})
        QVERIFY(run(unit));
    // Until four units have run, none is done.
    QCOMPARE(status(0), 1);
    QVERIFY(run(3));
    // Done once all others but one have started after it.
    QCOMPARE(status(0), 3);
    // With four turns a run needs two later starts by others: unit 1 has those of 2 and 3, while
    // unit 2 has only that of 3.
    QCOMPARE(status(1), 3);
    QCOMPARE(status(2), 1);
    QCOMPARE(status(3), 1);
    QVERIFY(run(0));
    // The second run of unit 0 is the second start after unit 2, which finishes it. Unit 3 has
    // seen just one, and unit 0 itself is running again.
    QCOMPARE(status(2), 3);
    QCOMPARE(status(3), 1);
    QCOMPARE(status(0), 1);
    // A fifth unit takes no turn.
    QVERIFY(run(5));
    QCOMPARE(status(5), 3);
    nymra->setTurns(0);
    QCOMPARE(status(0), 3);
    QCOMPARE(status(3), 3);
}

void TstNymra::runNumberAndMaskIgnored()
{
    nymra->setWait(60000);
    QCOMPARE(raw(QStringLiteral("/api/v2/json/device/2/run/7?mask=3")), QByteArray(R"({"ack":true})"));
    QCOMPARE(status(2), 1);
    // The 7 in the path is the run number, so unit 7 must still count as never run.
    QCOMPARE(status(7), 2);
}

void TstNymra::perSocketReplies_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("sites");
    QTest::newRow("default S4") << QString() << 4;
    QTest::newRow("S8") << "S8" << 8;
    QTest::newRow("S1") << "S1" << 1;
    // Only the last digit counts, so this gives 2 sites and not 12.
    QTest::newRow("ends in 12") << "X12" << 2;
    QTest::newRow("no digit") << "SX" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TstNymra::perSocketReplies()
{
    QFETCH(QString, mode);
    QFETCH(int, sites);
    // The row is told by its tag, because the null mode of the default row compares equal to the
    // empty string that the last row really has to set.
    if (QTest::currentDataTag() != QByteArray("default S4"))
        nymra->setMode(mode);
    const QList<int> opinfo = onPool([] { return fSiteInfo(1, devTables[DEV_OPINFO][1]); });
    const QList<bool> empty = onPool([] { return fSiteIsEmpty(1, 0, devTables[DEV_IS_EMPTY][1]); });
    const QList<bool> ready = onPool([] { return fSiteReadyToRun(1, 255, devTables[DEV_READY_TO_RUN][1]); });
    // The parentheses matter: they build a list of that many zeros, where braces would build a
    // two-element list.
    QCOMPARE(opinfo, QList<int>(sites, 0));
    QCOMPARE(empty, QList<bool>(sites, true));
    QList<bool> expectedReady(sites, true);
    // The first site is the one not ready, so S4 gives false, true, true, true. The guard keeps
    // the index off an empty list.
    if (sites > 0)
        expectedReady[0] = false;
    QCOMPARE(ready, expectedReady);
}

void TstNymra::hwinfo()
{
    const QJsonObject info = onPool([] { return fSiteHwInfo(5, devTables[DEV_HWINFO][5]); });
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(info, (QJsonObject{{"device", 5}, {"hwinfo", "Hardware information"}}));
}

void TstNymra::conf()
{
    const QJsonObject reply =
        QJsonDocument::fromJson(raw(QStringLiteral("/api/v2/json/device/conf"))).object();
    // The count pins the set of keys: a field added to the reply must be reflected here and in the
    // map size below.
    QCOMPARE(reply.size(), 24);
    QCOMPARE(reply.value("wait"), QJsonValue(10));
    QCOMPARE(reply.value("mounted_adapter_check_pass_ratio"), QJsonValue(0.99));
    QCOMPARE(reply.value("mode"), QJsonValue("S4"));
    QCOMPARE(reply.value("ic_composite_code"), QJsonValue("fake"));
    QCOMPARE(reply.value("why"), QJsonValue("1,1,1,1,2,3,4,5,6,7,8,9"));
    QVERIFY(!reply.contains("label"));

    // Set after the first reply was checked, and the size stays 24, so these setters change values
    // without adding keys.
    nymra->setProjectBarcode(QStringLiteral("PB-1"));
    nymra->setWhy({QStringLiteral("a"), QStringLiteral("b")});
    // Through the client the numbers arrive as empty texts.
    const QMap<QString, QVariant> map = onPool([] { return fConf(devTables[DEV_CONF][0]); });
    QCOMPARE(map.size(), 24);
    QCOMPARE(map.value("wait").toString(), QString());
    QCOMPARE(map.value("project_barcode").toString(), QStringLiteral("PB-1"));
    QCOMPARE(map.value("why").toString(), QStringLiteral("a,b"));
    QCOMPARE(onPool([] { return fQuantity(devTables[DEV_QUANTITY][0]); }), map);
}

void TstNymra::notFound_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("term") << "/api/v2/json/device/term";
    QTest::newRow("unit not a number") << "/api/v2/json/device/x/status";
    QTest::newRow("unknown call") << "/api/v2/json/device/0/reboot";
    QTest::newRow("outside the api") << "/";
}

void TstNymra::notFound()
{
    QFETCH(QString, path);
    Ex ex;
    try {
        raw(path);
    } catch (const Ex &e) {
        ex = e;
    }
    QCOMPARE(ex.error(), Exx::EX_DEVICE_NETWORK);
    // An HTTP 404 reaches the client as Qt's ContentNotFoundError, whose value is 203, not as the
    // number 404.
    QCOMPARE(ex.attachedObject().value("code").toInt(), int(QNetworkReply::ContentNotFoundError));
    // This row also goes through the client's own call, which must fail with the same error.
    if (path.endsWith(QLatin1String("term"))) {
        try {
            onPool([] { return fTerm(devTables[DEV_TERM][1]); });
            QFAIL("term answered");
        } catch (const Ex &e) {
            QCOMPARE(e.error(), Exx::EX_DEVICE_NETWORK);
        }
    }
}

void TstNymra::otherMethodsNotServed()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, nymra->serverPort());
    // This works without the event loop, since the system completes the connection before the
    // server accepts it. The reply does need the loop, which the QTRY macro below runs.
    QVERIFY(socket.waitForConnected(5000));
    socket.write("POST /api/v2/json/device/0/run/0 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    // peek leaves the bytes in place, so readLine below still gets the whole status line.
    QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0 && socket.peek(64).contains("\r\n"), 5000);
    QVERIFY2(socket.readLine().startsWith("HTTP/1.1 404"), "POST was answered");
    // The refused run left no trace.
    QCOMPARE(status(0), 2);
}

void TstNymra::isOnWhileListening()
{
    // The port is already bound, but isOn turns true only once the event loop has run, so the spy
    // can be attached in time to count the single change.
    QCOMPARE(nymra->isOn(), false);
    QSignalSpy spy(nymra.get(), &Nymra::isOnChanged);
    QTRY_COMPARE_WITH_TIMEOUT(nymra->isOn(), true, 5000);
    QCOMPARE(spy.size(), 1);
}

void TstNymra::secondInstanceFailsToListen()
{
    const quint16 port = nymra->serverPort();
    // Must be registered before the second simulator is constructed, and the test fails if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to start server:")));
    Nymra second(port);
    QCOMPARE(second.serverPort(), quint16(0));
    // Waiting for the first to turn on gives the second the same event loop time, so its false
    // below is not just an early reading.
    QTRY_COMPARE_WITH_TIMEOUT(nymra->isOn(), true, 5000);
    QCOMPARE(second.isOn(), false);
    // The first still answers.
    QCOMPARE(status(1), 2);

    // Destroying the simulator releases its port.
    nymra.reset();
    // The option still holds this port, so status() now reaches the third simulator.
    Nymra third(port);
    QCOMPARE(third.serverPort(), port);
    QCOMPARE(status(1), 2);
}

// Without a loopback of its own the default port may be held by something else on a
// shared machine: then the cases that need it cannot say anything about the simulator,
// and say who holds it.
static QString defaultPortHeld()
{
    // Empty when the port is free; otherwise the text becomes the skip message.
    return PrivateLoopback::heldPorts({Nymra::defaultPort});
}

void TstNymra::defaultPortOnLoopback()
{
    nymra.reset();
    if (const QString held = defaultPortHeld(); !held.isEmpty())
        QSKIP(qPrintable(held));
    Nymra fixed;
    QCOMPARE(fixed.serverPort(), Nymra::defaultPort);
    // init left the option on the port of the simulator just destroyed.
    option->setProgPort(Nymra::defaultPort);
    QCOMPARE(status(6), 2);
}

void TstNymra::createdFromQml()
{
    nymra.reset();
    if (const QString held = defaultPortHeld(); !held.isEmpty())
        QSKIP(qPrintable(held));
    // Has to come before the component is loaded, or its import would not resolve.
    registerDeviceQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import tovra 1.0\nNymra { mode: \"S8\"; why: \"a,b,c\".split(\",\") }", QUrl());
    // Declared after the engine, so it is destroyed before it. On an error create() returns null
    // and the next check prints the reason.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *created = qobject_cast<Nymra *>(object.get());
    QVERIFY(created);
    QCOMPARE(created->why(), (QStringList{"a", "b", "c"}));
    QCOMPARE(created->serverPort(), Nymra::defaultPort);
    option->setProgPort(Nymra::defaultPort);
    const QList<bool> empty = onPool([] { return fSiteIsEmpty(0, 1, devTables[DEV_IS_EMPTY][0]); });
    // Eight entries show that the mode set in QML took effect, as the default would give four.
    QCOMPARE(empty, QList<bool>(8, true));

    QQmlComponent counterComponent(&engine);
    counterComponent.setData("import tovra 1.0\nDevCounter {}", QUrl());
    std::unique_ptr<QObject> counter(counterComponent.create());
    QVERIFY2(qobject_cast<DevCounter *>(counter.get()), qPrintable(counterComponent.errorString()));
}

// Runs on a QCoreApplication, so no display is needed; Qt Test calls initMain before that
// application is created.
QTEST_GUILESS_MAIN(TstNymra)
#include "tst_nymra.moc"
