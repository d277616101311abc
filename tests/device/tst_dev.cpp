/*
 * Runs the programmer's device client against an HTTP server inside the test process. It covers
 * the request each kind of call sends, the result or Ex each reply turns into, and the behaviour
 * under timeouts, redirects, a halt and many callers. The clients live on threadDev, calls block
 * on pool or worker threads, and the test's thread waits without blocking its events.
 * initTestCase() creates the clients and the server once, and init() restores address, halt flag
 * and default reply before every test. Results are compared as text, so values and failures fit
 * the same tables.
 */
#include "HttpTestServer.h"

#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Dev.h"

#include <QJsonArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <atomic>

namespace {

// One call of the given kind, its result written as compact JSON text.
QString callRaw(int kind, int unit, int mask, Dev *dev)
{
    // A JSON document holds an array or an object at its top, so a single value is wrapped in an
    // array and the brackets are cut off again: [2] becomes 2.
    auto text = [](const QJsonValue &value) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    };
    auto boolsText = [&](const QList<bool> &list) {
        QJsonArray array;
        for (bool b : list)
            array.append(b);
        return text(array);
    };
    // The quantity, conf and term calls concern the whole device and ignore unit and mask. Status,
    // opinfo and hwinfo take a unit but no mask.
    switch (kind) {
    case DEV_QUANTITY:
        return text(QJsonObject::fromVariantMap(fQuantity(dev)));
    case DEV_CONF:
        return text(QJsonObject::fromVariantMap(fConf(dev)));
    case DEV_TERM:
        return text(QJsonObject::fromVariantMap(fTerm(dev)));
    case DEV_IS_EMPTY:
        return boolsText(fSiteIsEmpty(unit, mask, dev));
    case DEV_READY_TO_RUN:
        return boolsText(fSiteReadyToRun(unit, mask, dev));
    case DEV_RUN:
        return text(fSiteRun(unit, mask, dev));
    case DEV_STATUS:
        return text(fSiteStatus(unit, dev));
    case DEV_OPINFO: {
        QJsonArray array;
        for (int value : fSiteInfo(unit, dev))
            array.append(value);
        return text(array);
    }
    case DEV_HWINFO:
        return text(fSiteHwInfo(unit, dev));
    }
    return QStringLiteral("bad kind");
}

// The same, with a failure written as "EX:<code>:<brief>".
QString callText(int kind, int unit, int mask, Dev *dev)
{
    // Turns a failure into text that a table can hold, such as EX:DEVICE_BADACK:no key: status.
    // Exceptions other than Ex pass through.
    try {
        return callRaw(kind, unit, mask, dev);
    } catch (const Ex &ex) {
        return QStringLiteral("EX:%1:%2").arg(ex.code(), ex.brief());
    }
}

const char *kindName(int kind)
{
    // The names are indexed by the DEV_ constants and have to keep their order. There is no range
    // check, so kind must be one of them.
    static const char *names[] = {"quantity", "conf", "is_empty", "ready_to_run", "run",
                                  "status",   "term", "opinfo",   "hwinfo"};
    return names[kind];
}

} // namespace

// The slots share one server, one set of options and the clients in devTables. What they change in
// address, halt flag and reply is put back by init(), but a changed timeout has to be restored by
// the slot itself.
class TstDev : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void requestPaths_data();
    void requestPaths();
    void replies_data();
    void replies();
    void failureRecords_data();
    void failureRecords();
    void slowButSteadyReplyPasses();
    void badAckNamesTheCall();
    void failureDoesNotLeakIntoNextExchange();
    void optionChangeReachesNextRequest();
    void cfgUpdateRewritesStoredAddress();
    void redirectStaysOnItsHost();
    void redirectChainIsFollowedOnce();
    void redirectLoopEndsTheCall();
    void tricklingPeerIsBounded();
    void haltEndsTheWait();
    void callOnOwnThreadIsRefused();
    void manyThreadsNeverMixReplies();
    void oneClientSendsOneRequestAtATime();

private:
    // Makes one call on a pool thread, because the call blocks until the reply is in, and returns
    // callText()'s result. Without a given client it uses the one in devTables for this kind and
    // unit. The lambda copies its arguments, so they stay valid even if the call outlives this
    // function, which then returns "stuck".
    QString call(int kind, int unit = 0, int mask = 0, Dev *dev = nullptr)
    {
        Dev *client = dev ? dev : devTables[kind][unit];
        QFuture<QString> future = QtConcurrent::run([=] { return callText(kind, unit, mask, client); });
        if (!settle(future))
            return QStringLiteral("stuck");
        return future.result();
    }
    // Like call(), but hands back the failure itself so its attached data can be checked. A call
    // that succeeds or does not end gives a default Ex, which the caller's check of error() then
    // has to expose.
    Ex callEx(int kind, int unit = 0, int mask = 0, Dev *dev = nullptr)
    {
        Dev *client = dev ? dev : devTables[kind][unit];
        QFuture<Ex> future = QtConcurrent::run([=] {
            try {
                callRaw(kind, unit, mask, client);
            } catch (const Ex &ex) {
                return ex;
            }
            return Ex();
        });
        if (!settle(future))
            return Ex();
        return future.result();
    }
    // For tests that need a client with its own timeout or history. Set the timeout option before
    // calling this, since a client takes it when made. The client gets no parent, because Qt does
    // not move an object that has one to another thread.
    Dev *newClient()
    {
        auto *dev = new Dev;
        dev->moveToThread(threadDev);
        return dev;
    }

    // Milliseconds of silence after which a client with this setting gives up.
    static constexpr int shortTimeout = 1500;
    // Runs the event loop in which the clients do their network work.
    QThread *threadDev = nullptr;
    Option *option = nullptr;
    ActiveObject *activeObject = nullptr;
    HttpTestServer *server = nullptr;
};

// The order counts: options and registry first, then the server, then the clients, which are
// created for threadDev before it starts.
void TstDev::initTestCase()
{
    // Each blocked call occupies a pool thread. At least 16 are allowed, and a larger existing
    // limit is kept.
    QThreadPool::globalInstance()->setMaxThreadCount(
        qMax(16, QThreadPool::globalInstance()->maxThreadCount()));
    option = new Option(this);
    activeObject = new ActiveObject(this);
    // Dev is constructed without arguments, so options and the halt flag have to be in the
    // registry before devTablesCreate().
    objectRegistry.option = option;
    objectRegistry.activeObject = activeObject;
    // The clients take the transfer timeout when made: short, so a silent server
    // fails the call within the test's limits.
    option->setDevNetworkTimeout(shortTimeout);
    option->setProgHost(QStringLiteral("127.0.0.1"));
    server = new HttpTestServer({}, this);
    QVERIFY(server->isListening());
    threadDev = new QThread(this);
    threadDev->setObjectName(QStringLiteral("threadDev"));
    devTablesCreate(threadDev);
    threadDev->start();
    // Every slot of every table must hold a client on threadDev; call() uses them without a null
    // check.
    for (const DevTable &table : devTables)
        for (Dev *dev : table)
            QVERIFY(dev && dev->thread() == threadDev);
}

void TstDev::cleanupTestCase()
{
    threadDev->quit();
    threadDev->wait(5000);
}

// Runs before every test function and every data row. The requests are cleared last, so the counts
// in a test start at zero.
void TstDev::init()
{
    option->setProgHost(QStringLiteral("127.0.0.1"));
    option->setProgPort(server->port());
    activeObject->setIsHalting(false);
    server->setReply(200, "{}");
    server->clearRequests();
}

// Unit and mask are given for all kinds, but the address contains them only where the call uses
// them.
void TstDev::requestPaths_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QByteArray>("target");
    // Asks the same address as conf, and the 5 does not appear in it.
    QTest::newRow("quantity") << int(DEV_QUANTITY) << 5 << 0 << QByteArray("/api/v2/json/device/conf");
    QTest::newRow("conf") << int(DEV_CONF) << 0 << 0 << QByteArray("/api/v2/json/device/conf");
    QTest::newRow("is_empty mask 0") << int(DEV_IS_EMPTY) << 0 << 0
                                     << QByteArray("/api/v2/json/device/0/is_empty?mask=0");
    // The mask has one bit per socket and is written in decimal: sockets 0, 1 and 3 give 1 + 2 + 8
    // = 11.
    QTest::newRow("is_empty sockets 0,1,3")
        << int(DEV_IS_EMPTY) << 3 << 11 << QByteArray("/api/v2/json/device/3/is_empty?mask=11");
    QTest::newRow("ready_to_run") << int(DEV_READY_TO_RUN) << 7 << 255
                                  << QByteArray("/api/v2/json/device/7/ready_to_run?mask=255");
    // The 0 after run is part of the address and depends on neither the unit nor the mask.
    QTest::newRow("run") << int(DEV_RUN) << 2 << 15 << QByteArray("/api/v2/json/device/2/run/0?mask=15");
    QTest::newRow("status") << int(DEV_STATUS) << 4 << 0 << QByteArray("/api/v2/json/device/4/status");
    QTest::newRow("term") << int(DEV_TERM) << 1 << 0 << QByteArray("/api/v2/json/device/term");
    QTest::newRow("opinfo") << int(DEV_OPINFO) << 6 << 0 << QByteArray("/api/v2/json/device/6/opinfo");
    QTest::newRow("hwinfo") << int(DEV_HWINFO) << 1 << 0 << QByteArray("/api/v2/json/device/1/hwinfo");
}

void TstDev::requestPaths()
{
    QFETCH(int, kind);
    QFETCH(int, unit);
    QFETCH(int, mask);
    QFETCH(QByteArray, target);
    // The result is ignored on purpose: the default reply {} lacks the keys some kinds require,
    // but the request has been sent by then.
    call(kind, unit, mask);
    const QList<HttpTestRequest> requests = server->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, target);
    // An absent header counts as 0, so the check accepts a request without the header and one that
    // states an empty body.
    QCOMPARE(requests[0].headers.value("content-length", "0"), QByteArray("0"));
    QCOMPARE(requests[0].headers.value("host"), "127.0.0.1:" + QByteArray::number(server->port()));
}

// The expected text is what callText() returns. Three outcomes have to be told apart: a value, a
// reply that arrived but is unusable (DEVICE_BADACK), and a failed exchange (DEVICE_NETWORK).
void TstDev::replies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // An exchange that failed and a body that is not JSON share the same brief text; the code is
    // what separates them.
    const QString network = QStringLiteral("EX:DEVICE_NETWORK:Programmer Communication Error.");
    const QString badJson = QStringLiteral("EX:DEVICE_BADACK:Programmer Communication Error.");

    QTest::newRow("status 2") << int(DEV_STATUS) << 200 << QByteArray(R"({"status":2})") << "2";
    // A fraction is still a number, so it passes the type check and then reads as 0. A text in the
    // next row does not pass.
    QTest::newRow("status fraction") << int(DEV_STATUS) << 200 << QByteArray(R"({"status":1.5})") << "0";
    QTest::newRow("status text") << int(DEV_STATUS) << 200 << QByteArray(R"({"status":"1"})")
                                 << "EX:DEVICE_BADACK:value is not a int: status";
    QTest::newRow("status missing") << int(DEV_STATUS) << 200 << QByteArray(R"({"state":1})")
                                    << "EX:DEVICE_BADACK:no key: status";
    // An array is valid JSON, so this is not a parse failure. It has no keys, and the call reports
    // the key as absent.
    QTest::newRow("status array") << int(DEV_STATUS) << 200 << QByteArray("[1,2]")
                                  << "EX:DEVICE_BADACK:no key: status";
    QTest::newRow("status brace") << int(DEV_STATUS) << 200 << QByteArray("{") << badJson;
    QTest::newRow("status not json") << int(DEV_STATUS) << 200 << QByteArray("status: 3") << badJson;
    QTest::newRow("status empty body") << int(DEV_STATUS) << 200 << QByteArray() << badJson;
    // The HTTP status is judged before the body: a well-formed status 3 in a 404 reply is not
    // used.
    QTest::newRow("status 404") << int(DEV_STATUS) << 404 << QByteArray(R"({"status":3})") << network;
    QTest::newRow("status 500") << int(DEV_STATUS) << 500 << QByteArray(R"({"status":3})") << network;

    QTest::newRow("is_empty elements")
        << int(DEV_IS_EMPTY) << 200 << QByteArray(R"({"is_empty":[true,1,null,false]})")
        << "[true,false,false,false]";
    // replies() asks with mask 3, which is two sockets, yet all three elements come back: the list
    // is not fitted to the mask.
    QTest::newRow("is_empty length passed on")
        << int(DEV_IS_EMPTY) << 200 << QByteArray(R"({"is_empty":[true,true,true]})") << "[true,true,true]";
    QTest::newRow("is_empty not array") << int(DEV_IS_EMPTY) << 200 << QByteArray(R"({"is_empty":true})")
                                        << "EX:DEVICE_BADACK:value is not an array: is_empty";
    // The wording for an absent key differs here from the other kinds, and the comparison is
    // exact.
    QTest::newRow("is_empty missing")
        << int(DEV_IS_EMPTY) << 200 << QByteArray("{}") << "EX:DEVICE_BADACK:key(is_empty) doesn't exists.";
    QTest::newRow("is_empty array") << int(DEV_IS_EMPTY) << 200 << QByteArray("[true]")
                                    << "EX:DEVICE_BADACK:key(is_empty) doesn't exists.";
    QTest::newRow("is_empty 500") << int(DEV_IS_EMPTY) << 500 << QByteArray(R"({"is_empty":[true]})")
                                  << network;

    QTest::newRow("ready_to_run") << int(DEV_READY_TO_RUN) << 200
                                  << QByteArray(R"({"ready_to_run":[false,true,"true"]})")
                                  << "[false,true,false]";
    QTest::newRow("ready_to_run missing")
        << int(DEV_READY_TO_RUN) << 200 << QByteArray("[1,2]") << "EX:DEVICE_BADACK:no key: ready_to_run";
    QTest::newRow("ready_to_run object")
        << int(DEV_READY_TO_RUN) << 200 << QByteArray(R"({"ready_to_run":{}})")
        << "EX:DEVICE_BADACK:value is not an array: ready_to_run";
    QTest::newRow("ready_to_run not json") << int(DEV_READY_TO_RUN) << 200 << QByteArray("<html>") << badJson;

    QTest::newRow("run accepted") << int(DEV_RUN) << 200 << QByteArray(R"({"ack":true})") << "true";
    QTest::newRow("run refused") << int(DEV_RUN) << 200 << QByteArray(R"({"ack":false})") << "false";
    QTest::newRow("run ack number") << int(DEV_RUN) << 200 << QByteArray(R"({"ack":1})")
                                    << "EX:DEVICE_BADACK:value is not a bool: ack";
    QTest::newRow("run missing") << int(DEV_RUN) << 200 << QByteArray(R"({"ok":true})")
                                 << "EX:DEVICE_BADACK:no key: ack";
    QTest::newRow("run 404") << int(DEV_RUN) << 404 << QByteArray(R"({"ack":true})") << network;

    QTest::newRow("opinfo elements") << int(DEV_OPINFO) << 200 << QByteArray(R"({"opinfo":[0,7,-3]})")
                                     << "[0,7,-3]";
    // 0 means programmed: a result code that is not a whole number must not read as 0.
    const QString notInteger = QStringLiteral("EX:DEVICE_BADACK:value is not an integer: opinfo");
    // The elements cover a fraction, other JSON types, and whole numbers beyond 32 bits such as
    // 1e10. Each follows a valid 0, so a check of the first element alone would let them through.
    for (const char *element : {"2.5", "\"0\"", "null", "false", "[0]", "{}", "1e10", "-1e10"})
        QTest::newRow(qPrintable(QStringLiteral("opinfo element %1").arg(QLatin1String(element))))
            << int(DEV_OPINFO) << 200 << (QByteArray(R"({"opinfo":[0,)") + element + "]}") << notInteger;
    QTest::newRow("opinfo text") << int(DEV_OPINFO) << 200 << QByteArray(R"({"opinfo":"0,0"})")
                                 << "EX:DEVICE_BADACK:value is not an array: opinfo";
    QTest::newRow("opinfo missing") << int(DEV_OPINFO) << 200 << QByteArray("[0,0]")
                                    << "EX:DEVICE_BADACK:no key: opinfo";

    // Only texts keep their value; the number 10 and the null become empty texts. The keys come
    // out sorted, hence name before wait.
    QTest::newRow("conf as text") << int(DEV_CONF) << 200
                                  << QByteArray(R"({"wait":10,"name":"S4 fake","x":null})")
                                  << R"({"name":"S4 fake","wait":"","x":""})";
    // Kinds that return a whole object take an array as an empty one, where status or run would
    // fail for want of their key.
    QTest::newRow("conf array") << int(DEV_CONF) << 200 << QByteArray("[1,2]") << "{}";
    QTest::newRow("conf not json") << int(DEV_CONF) << 200 << QByteArray("name=x") << badJson;
    QTest::newRow("quantity") << int(DEV_QUANTITY) << 200 << QByteArray(R"({"label":"L1"})")
                              << R"({"label":"L1"})";
    QTest::newRow("term array") << int(DEV_TERM) << 200 << QByteArray("[]") << "{}";
    QTest::newRow("term 404") << int(DEV_TERM) << 404 << QByteArray() << network;
    // Passed on unchanged, with nested objects and booleans, unlike conf, which turns its values
    // into text.
    QTest::newRow("hwinfo as received")
        << int(DEV_HWINFO) << 200 << QByteArray(R"({"usage":{"adapter":"A:1","adapterCheck":true}})")
        << R"({"usage":{"adapter":"A:1","adapterCheck":true}})";
    QTest::newRow("hwinfo array") << int(DEV_HWINFO) << 200 << QByteArray("[1,2]") << "{}";
    QTest::newRow("hwinfo brace") << int(DEV_HWINFO) << 200 << QByteArray("{") << badJson;
    QTest::newRow("hwinfo 500") << int(DEV_HWINFO) << 500 << QByteArray("{}") << network;
}

void TstDev::replies()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    server->setReply(status, body);
    // Unit 1 and mask 3 serve for all rows, as the server's answer does not depend on them.
    QCOMPARE(call(kind, 1, 3), expected);
    // One request per call also for failures: the client does not try again by itself.
    QCOMPARE(server->requestCount(), 1);
}

void TstDev::failureRecords_data()
{
    QTest::addColumn<QString>("peer"); // "refused", "silent" or an HTTP status
    QTest::addColumn<int>("code");

    QTest::newRow("connection refused") << "refused" << int(QNetworkReply::ConnectionRefusedError);
    // When the transfer timeout runs out, Qt aborts the reply, and an aborted reply has this error
    // code.
    QTest::newRow("silent past the timeout") << "silent" << int(QNetworkReply::OperationCanceledError);
    QTest::newRow("404") << "404" << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("500") << "500" << int(QNetworkReply::InternalServerError);
}

// Sets up the peer for the row and checks what the failure carries for the log: Qt's error code,
// the address, the redirect target and the body.
void TstDev::failureRecords()
{
    QFETCH(QString, peer);
    QFETCH(int, code);
    if (peer == QLatin1String("refused")) {
        // Opening a server and closing it again yields a port on which nothing listens, so the
        // connection is refused at once.
        HttpTestServer closed;
        const quint16 port = closed.port();
        closed.close();
        option->setProgPort(port);
    } else if (peer == QLatin1String("silent")) {
        // The true in this reply makes the server keep the connection open without answering.
        server->setHandler([](const HttpTestRequest &) { return HttpTestReply{200, {}, {}, true}; });
    } else {
        // The body contains a line break followed by text that could pass for a log entry. The
        // record must hold it on one line, with the break written as the characters \r\n.
        server->setReply(peer.toInt(), "not found\r\nforged log line");
    }
    const Ex ex = callEx(DEV_STATUS, 2);
    // Releases the connection the silent row left open, so it does not reach into the next test.
    server->dropConnections();
    QCOMPARE(ex.error(), Exx::EX_DEVICE_NETWORK);
    QCOMPARE(ex.brief(), QStringLiteral("Programmer Communication Error."));
    const QJsonObject attached = ex.attachedObject();
    QCOMPARE(attached.value(QLatin1String("code")).toInt(), code);
    // The port comes from the option and not from the server, because the refused row uses another
    // one.
    QCOMPARE(attached.value(QLatin1String("url")).toString(),
             QStringLiteral("http://127.0.0.1:%1/api/v2/json/device/2/status").arg(option->progPort()));
    QVERIFY(attached.contains(QLatin1String("string")));
    QVERIFY(attached.contains(QLatin1String("redirect")));
    // The rows named after an HTTP status are the ones with a reply body; for the other two the
    // text must be empty.
    if (peer.front().isDigit())
        QCOMPARE(attached.value(QLatin1String("data")).toString(),
                 QStringLiteral("not found\\r\\nforged log line"));
    else
        QCOMPARE(attached.value(QLatin1String("data")).toString(), QString());
}

void TstDev::slowButSteadyReplyPasses()
{
    // The timeout counts silence, not the whole transfer: this reply takes about
    // twice the timeout but never pauses for long.
    const QByteArray body = R"({"status":3})";
    // Milliseconds between pieces of the reply. The body has 12 bytes, so 2 * 1500 / 12 gives 250,
    // and 12 pauses add up to about 3 seconds.
    const int gap = 2 * shortTimeout / int(body.size());
    // Keeps each pause below a quarter of the timeout, with room for a loaded machine. A shorter
    // body would lengthen the pauses: 8 bytes give 375, and 375 * 4 is no longer below 1500.
    QVERIFY(gap * 4 < shortTimeout);
    server->setHandler([body, gap](const HttpTestRequest &) {
        return HttpTestReply{200, body, {}, false, gap};
    });
    QCOMPARE(call(DEV_STATUS, 4), QStringLiteral("3"));
}

// A failure has to tell which call it belongs to, so unit, mask, api name and address are attached
// along with the reply, both as text and parsed.
void TstDev::badAckNamesTheCall()
{
    // The key is ready, not ready_to_run, so the JSON is valid but useless for this call.
    server->setReply(200, R"({"ready":[true]})");
    QFuture<Ex> future = QtConcurrent::run([] {
        try {
            fSiteReadyToRun(3, 5, devTables[DEV_READY_TO_RUN][3]);
        } catch (const Ex &ex) {
            return ex;
        }
        return Ex();
    });
    QVERIFY(settle(future));
    const Ex ex = future.result();
    QCOMPARE(ex.error(), Exx::EX_DEVICE_BADACK);
    QCOMPARE(ex.brief(), QStringLiteral("no key: ready_to_run"));
    // Unit 3 and mask 5 must appear as passed in, and the address below repeats both.
    const QJsonObject attached = ex.attachedObject();
    QCOMPARE(attached.value(QLatin1String("deviceId")).toInt(), 3);
    QCOMPARE(attached.value(QLatin1String("mask")).toInt(), 5);
    QCOMPARE(attached.value(QLatin1String("api")).toString(), QStringLiteral("ready_to_run"));
    QCOMPARE(attached.value(QLatin1String("ack")).toString(), QStringLiteral(R"({"ready":[true]})"));
    QCOMPARE(
        attached.value(QLatin1String("ack_json")).toObject().value(QLatin1String("ready")).toArray().size(),
        1);
    QCOMPARE(
        attached.value(QLatin1String("url")).toString(),
        QStringLiteral("http://127.0.0.1:%1/api/v2/json/device/3/ready_to_run?mask=5").arg(server->port()));

    // The unparsable body is kept for the record, cut and on one line.
    QByteArray huge(4000, 'x');
    // The opening brace without valid content makes the body unparsable, and the line break shows
    // that breaks are escaped. Of the 4002 bytes at most 520 characters may reach the record.
    huge.prepend("{\n");
    server->setReply(200, huge);
    const Ex cut = callEx(DEV_STATUS, 0);
    QCOMPARE(cut.error(), Exx::EX_DEVICE_BADACK);
    const QString data = cut.attachedObject().value(QLatin1String("data")).toString();
    QVERIFY(data.startsWith(QLatin1String("{\\nxxx")));
    QVERIFY(data.size() <= 520);
}

// Sends a bad body, an HTTP failure and a good reply through the same client. Each result must
// come from its own exchange, with no error or body left from the one before.
void TstDev::failureDoesNotLeakIntoNextExchange()
{
    Dev *dev = devTables[DEV_STATUS][0];
    QSignalSpy done(dev, &Dev::done);
    server->setReply(200, "{");
    QCOMPARE(call(DEV_STATUS, 0, 0, dev), QStringLiteral("EX:DEVICE_BADACK:Programmer Communication Error."));
    // The signal comes after the caller has been woken, so call() can return before it is counted.
    QTRY_COMPARE(done.size(), 1);
    // done carries the raw body and is emitted even though the text is not JSON: it stands for a
    // completed exchange, not for a usable reply.
    QCOMPARE(done[0][0].toByteArray(), QByteArray("{"));
    server->setReply(404, "{}");
    QCOMPARE(call(DEV_STATUS, 0, 0, dev),
             QStringLiteral("EX:DEVICE_NETWORK:Programmer Communication Error."));
    server->setReply(200, R"({"status":3})");
    QCOMPARE(call(DEV_STATUS, 0, 0, dev), QStringLiteral("3"));
    // Two signals for three calls, since the 404 exchange does not emit done.
    QTRY_COMPARE(done.size(), 2);
}

// The same client is used throughout. Port and host are changed in the options alone, and the
// following call has to go to the new address without a signal or a new client.
void TstDev::optionChangeReachesNextRequest()
{
    // Answers with status 1 while the main server answers 3, so the result tells which of the two
    // was asked.
    HttpTestServer other([](const HttpTestRequest &) {
        return HttpTestReply{200, R"({"status":1})", {}, false};
    });
    server->setReply(200, R"({"status":3})");
    QCOMPARE(call(DEV_STATUS, 1), QStringLiteral("3"));
    option->setProgPort(other.port());
    QCOMPARE(call(DEV_STATUS, 1), QStringLiteral("1"));
    QCOMPARE(other.requestCount(), 1);

    option->setProgHost(QStringLiteral("localhost"));
    QCOMPARE(call(DEV_STATUS, 1), QStringLiteral("1"));
    // Both host names lead to the same machine, so the Host header is what shows that the new name
    // was used.
    QCOMPARE(other.requests().last().headers.value("host"), "localhost:" + QByteArray::number(other.port()));
    QCOMPARE(server->requestCount(), 1);
}

// A client that holds a complete address must have host and port replaced when the options signal
// an update, while the path stays as it was.
void TstDev::cfgUpdateRewritesStoredAddress()
{
    HttpTestServer other([](const HttpTestRequest &) {
        return HttpTestReply{200, R"({"at":"other"})", {}, false};
    });
    server->setReply(200, R"({"at":"first"})");
    Dev *dev = devTables[DEV_CONF][0];
    dev->setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2/json/device/conf").arg(server->port())));
    option->setProgPort(other.port());
    emit option->updated();
    // Everything queued to threadDev before this hop has run when it returns.
    QMetaObject::invokeMethod(
        dev, [] {}, Qt::BlockingQueuedConnection);
    // Calls transW() directly and not through fConf(), so the request uses the address stored in
    // the client.
    QFuture<QByteArray> future = QtConcurrent::run([dev] { return dev->transW(); });
    QVERIFY(settle(future));
    QCOMPARE(future.result(), QByteArray(R"({"at":"other"})"));
    QCOMPARE(other.requests().value(0).target, QByteArray("/api/v2/json/device/conf"));
    QCOMPARE(server->requestCount(), 0);
}

// The foreign target differs from the server in nothing but the port, and that already makes it
// another host for the client. Unit 1 is redirected within the server, unit 0 away from it.
void TstDev::redirectStaysOnItsHost()
{
    HttpTestServer elsewhere([](const HttpTestRequest &) {
        return HttpTestReply{200, R"({"status":1})", {}, false};
    });
    // The target is the peer's text: long enough to be cut in the record.
    const QByteArray away = "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) +
                            "/api/v2/json/device/0/status?pad=" + QByteArray(1000, 'x');
    server->setHandler([away](const HttpTestRequest &request) {
        // Has to be tested first: the moved address also contains /1/ and would otherwise be
        // redirected to itself again and again.
        if (request.target.endsWith("/moved"))
            return HttpTestReply{200, R"({"status":3})", {}, false};
        if (request.target.contains("/1/"))
            return HttpTestReply{302, {}, {{"Location", "/api/v2/json/device/1/moved"}}, false};
        return HttpTestReply{302, {}, {{"Location", away}}, false};
    });
    // On its own host a redirect is followed.
    QCOMPARE(call(DEV_STATUS, 1), QStringLiteral("3"));
    // Elsewhere it is not, and the failure names where it pointed.
    const Ex ex = callEx(DEV_STATUS, 0);
    QCOMPARE(ex.error(), Exx::EX_DEVICE_NETWORK);
    // The recorded target has outsideTextLimit characters in all: three fewer from the address,
    // then the three dots.
    QCOMPARE(ex.attachedObject().value(QLatin1String("redirect")).toString(),
             QString::fromLatin1(away.left(outsideTextLimit - 3) + "..."));
    QCOMPARE(elsewhere.requestCount(), 0);
}

// The run request passes through a 302 and a 307 before the real answer. Following must neither
// stop halfway nor ask an address twice, which matters for a call that starts work.
void TstDev::redirectChainIsFollowedOnce()
{
    const QByteArray run = "/api/v2/json/device/2/run/0?mask=5";
    // Both redirects carry ack false and the last reply carries true, so the result reveals which
    // body was read. Any other address gives 404 and fails the call.
    server->setHandler([run](const HttpTestRequest &request) {
        if (request.target == run)
            return HttpTestReply{302, R"({"ack":false})", {{"Location", "/hop/1"}}, false};
        if (request.target == "/hop/1")
            return HttpTestReply{307, R"({"ack":false})", {{"Location", "/hop/2"}}, false};
        if (request.target == "/hop/2")
            return HttpTestReply{200, R"({"ack":true})", {}, false};
        return HttpTestReply{404, {}, {}, false};
    });
    // Judged from the end of the chain, not from a redirect's own body.
    QCOMPARE(call(DEV_RUN, 2, 5), QStringLiteral("true"));
    QStringList targets;
    for (const HttpTestRequest &request : server->requests())
        targets << QString::fromLatin1(request.target);
    // The order is compared as well as the count, and the mask belongs to the first address alone.
    QCOMPARE(targets, (QStringList{QString::fromLatin1(run), "/hop/1", "/hop/2"}));
}

void TstDev::redirectLoopEndsTheCall()
{
    server->setHandler([](const HttpTestRequest &request) {
        // The first address does not end in /a and leads to /loop/a; from there the chain
        // alternates between /loop/b and /loop/a without end.
        const QByteArray next = request.target.endsWith("/a") ? "/loop/b" : "/loop/a";
        return HttpTestReply{302, {}, {{"Location", next}}, false};
    });
    const Ex ex = callEx(DEV_STATUS, 6);
    QCOMPARE(ex.error(), Exx::EX_DEVICE_NETWORK);
    QCOMPARE(ex.attachedObject().value(QLatin1String("code")).toInt(),
             int(QNetworkReply::TooManyRedirectsError));
    // The first request and three redirects, then nothing more once the call returned.
    QCOMPARE(server->requestCount(), 4);
    // Gives a stray fifth request time to arrive before counting again.
    QTest::qWait(300);
    QCOMPARE(server->requestCount(), 4);
}

// A timeout that counts silence cannot stop a peer that keeps sending a little. The client needs a
// limit on the whole exchange as well, and after reaching it must be usable again.
void TstDev::tricklingPeerIsBounded()
{
    // 200 ms of silence would end the transfer; the peer never stays silent that long
    // but would need 20 s for its body.
    option->setDevNetworkTimeout(200);
    // Made while the option is 200 and so keeps that value; the option goes back at once, so later
    // clients are not affected.
    Dev *dev = newClient();
    option->setDevNetworkTimeout(shortTimeout);
    server->setHandler([](const HttpTestRequest &) {
        const QByteArray body = R"({"status":3,"pad":")" + QByteArray(400, 'x') + R"("})";
        // One piece every 50 ms, a quarter of the silence this client tolerates.
        return HttpTestReply{200, body, {}, false, 50};
    });
    QElapsedTimer elapsed;
    elapsed.start();
    const Ex ex = callEx(DEV_STATUS, 0, 0, dev);
    // Stops the server from sending the rest of the long body while the checks go on.
    server->dropConnections();
    QCOMPARE(ex.error(), Exx::EX_DEVICE_NETWORK);
    QCOMPARE(ex.attachedObject().value(QLatin1String("code")).toInt(),
             int(QNetworkReply::OperationCanceledError));
    // Ten seconds is about half of what the full body takes, so staying below it shows that the
    // client ended the transfer itself.
    QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
    // The client is free for the next exchange. Its 200 ms of silence may pass on a loaded
    // machine before the reply comes; a client left stuck would fail every try.
    server->setReply(200, R"({"status":1})");
    QString answer;
    for (int attempt = 0; attempt < 10 && answer != QLatin1String("1"); ++attempt)
        answer = call(DEV_STATUS, 0, 0, dev);
    QCOMPARE(answer, QStringLiteral("1"));
}

void TstDev::haltEndsTheWait()
{
    // With a minute of allowed silence, the halt is what can end the call within the ten seconds
    // given to settle().
    option->setDevNetworkTimeout(60000);
    Dev *dev = newClient();
    option->setDevNetworkTimeout(shortTimeout);
    // The request is accepted and left unanswered, so the caller stays in its wait.
    server->setHandler([](const HttpTestRequest &) { return HttpTestReply{200, {}, {}, true}; });
    QFuture<Ex> future = QtConcurrent::run([dev] {
        try {
            fSiteStatus(0, dev);
        } catch (const Ex &ex) {
            return ex;
        }
        return Ex();
    });
    // The halt must fall into a running exchange. Once the request has reached the server, the
    // caller is known to be waiting.
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 1, 10000);
    activeObject->setIsHalting(true);
    QVERIFY(settle(future, 10000));
    QCOMPARE(future.result().error(), Exx::EX_USER_HALT);

    // A halt that stands before the exchange begins does not end it.
    server->setReply(200, R"({"status":2})");
    // The flag is still set from above, yet the call goes through: what ends a wait is the halt
    // being raised during it. The same client also shows that it recovered.
    QCOMPARE(call(DEV_STATUS, 0, 0, dev), QStringLiteral("2"));
    activeObject->setIsHalting(false);
    QCOMPARE(call(DEV_STATUS, 0, 0, dev), QStringLiteral("2"));
    server->dropConnections();
}

// transW() makes its caller wait for work done on the client's thread. Called on that very thread
// it would wait for itself, so it has to throw before sending anything.
void TstDev::callOnOwnThreadIsRefused()
{
    Dev *dev = devTables[DEV_STATUS][5];
    Ex ex;
    // The blocking connection holds this function until the lambda has run, so writing to the
    // local ex needs no lock.
    QMetaObject::invokeMethod(
        dev,
        [dev, &ex] {
            try {
                dev->transW();
            } catch (const Ex &e) {
                ex = e;
            }
        },
        Qt::BlockingQueuedConnection);
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(server->requestCount(), 0);
}

// Eight threads use all clients at once. Each reply is derived from the address of its request, so
// an answer handed to the wrong caller differs from expected(). Both sides describe the same rules
// and have to be changed together.
void TstDev::manyThreadsNeverMixReplies()
{
    // Each reply tells which unit and call it answers.
    server->setHandler([](const HttpTestRequest &request) {
        // Takes the address apart from its end. /device/3/status has the unit one place before the
        // last part; /device/3/run/0 has it two places before, because of the trailing 0.
        const QList<QByteArray> parts = QByteArray(request.target).split('?').value(0).split('/');
        const QByteArray last = parts.value(parts.size() - 1);
        if (last == "conf" || last == "term")
            return HttpTestReply{200, "{\"kind\":\"" + last + "\"}", {}, false};
        const bool isRun = parts.value(parts.size() - 2) == "run";
        const int unit = parts.value(isRun ? parts.size() - 3 : parts.size() - 2).toInt();
        const QByteArray call = isRun ? QByteArray("run") : last;
        QJsonObject reply;
        if (call == "status")
            reply.insert(QStringLiteral("status"), unit);
        else if (call == "opinfo")
            reply.insert(QStringLiteral("opinfo"), QJsonArray{unit, 100 + unit});
        else if (call == "is_empty" || call == "ready_to_run") {
            // The unit is encoded in the length: unit 3 gives four elements. The value tells
            // is_empty from ready_to_run.
            QJsonArray array;
            for (int i = 0; i <= unit; ++i)
                array.append(call == "is_empty");
            reply.insert(QString::fromLatin1(call), array);
        } else if (call == "run")
            reply.insert(QStringLiteral("ack"), unit % 2 == 0);
        else if (call == "hwinfo")
            reply.insert(QStringLiteral("device"), unit);
        return HttpTestReply{200, QJsonDocument(reply).toJson(QJsonDocument::Compact), {}, false};
    });
    // What callText() must return for a kind and unit, built without looking at the reply.
    auto expected = [](int kind, int unit) -> QString {
        auto bools = [unit](bool value) {
            QStringList items;
            for (int i = 0; i <= unit; ++i)
                items << (value ? "true" : "false");
            return "[" + items.join(',') + "]";
        };
        switch (kind) {
        case DEV_QUANTITY:
        case DEV_CONF:
            return R"({"kind":"conf"})";
        case DEV_TERM:
            return R"({"kind":"term"})";
        case DEV_IS_EMPTY:
            return bools(true);
        case DEV_READY_TO_RUN:
            return bools(false);
        case DEV_RUN:
            return unit % 2 == 0 ? "true" : "false";
        case DEV_STATUS:
            return QString::number(unit);
        case DEV_OPINFO:
            return QStringLiteral("[%1,%2]").arg(unit).arg(100 + unit);
        case DEV_HWINFO:
            return QStringLiteral(R"({"device":%1})").arg(unit);
        }
        return {};
    };

    constexpr int threads = 8;
    constexpr int rounds = 6;
    std::atomic<int> finished{0};
    std::atomic<int> calls{0};
    // Guards mixes, which all the workers append to.
    QMutex mixLock;
    QStringList mixes;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // Thread t moves across the units, so the threads share every client.
        workers << QThread::create([&, t] {
            // The unit is (t + round) % DEV_UNITS: thread 1 in its first round and thread 0 in its
            // second both use unit 1. The lambda copies t because the loop goes on changing it.
            for (int round = 0; round < rounds; ++round) {
                const int unit = (t + round) % DEV_UNITS;
                for (int kind = 0; kind < DEV_KINDS; ++kind) {
                    const QString got = callText(kind, unit, 1, devTables[kind][unit]);
                    ++calls;
                    // Mismatches are collected instead of checked here, since a failing QCOMPARE
                    // on a worker would merely return from the lambda and leave finished short.
                    if (got != expected(kind, unit)) {
                        QMutexLocker lock(&mixLock);
                        mixes << QStringLiteral("%1 unit %2: %3").arg(kindName(kind)).arg(unit).arg(got);
                    }
                }
            }
            ++finished;
        });
        workers.last()->start();
    }
    // Waits with events running, up to a minute; joining the threads directly would block this
    // thread's events while calls are still open.
    QTRY_COMPARE_WITH_TIMEOUT(finished.load(), threads, 60000);
    for (QThread *worker : workers) {
        worker->wait();
        delete worker;
    }
    // Read without the lock, since all workers have been joined.
    QCOMPARE(mixes, QStringList());
    QCOMPARE(calls.load(), threads * rounds * DEV_KINDS);
    // One request for each call: none was repeated and none was answered from another call's
    // reply.
    QCOMPARE(server->requestCount(), threads * rounds * DEV_KINDS);
}

// Six threads call through one client. It has to queue them and send the next request after the
// reply before it has been handled.
void TstDev::oneClientSendsOneRequestAtATime()
{
    // Every request tells how many replies the client had handled when it was sent;
    // the replies trickle, so an overlap would have time to show.
    Dev *dev = newClient();
    std::atomic<int> handled{0};
    // The direct connection counts on the thread that emits the signal, at that moment. A queued
    // one could count after the next request had left.
    connect(
        dev, &Dev::done, dev, [&handled] { ++handled; }, Qt::DirectConnection);
    QList<int> handledAtRequest;
    // The request with index n must find n replies handled. Two requests in flight would record
    // the same number twice, such as 0, 0.
    server->setHandler([&](const HttpTestRequest &) {
        handledAtRequest << handled.load();
        return HttpTestReply{200, R"({"status":7})", {}, false, 2};
    });
    constexpr int threads = 6;
    constexpr int rounds = 4;
    std::atomic<int> good{0};
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([&] {
            for (int round = 0; round < rounds; ++round)
                if (callText(DEV_STATUS, 1, 0, dev) == QLatin1String("7"))
                    ++good;
        });
        workers.last()->start();
    }
    // One deadline for all workers together, not a minute for each.
    const QDeadlineTimer limit(60000);
    for (QThread *worker : workers) {
        // Polls with events running instead of calling wait() straight away, which would stop this
        // thread's events while the workers still need replies.
        while (!worker->isFinished() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(worker->isFinished());
        worker->wait();
        delete worker;
    }
    QCOMPARE(good.load(), threads * rounds);
    // The client tells of a reply after it has woken the caller: the last one may come
    // after the workers have ended, and must not reach this function's counter once it is gone.
    QTRY_COMPARE_WITH_TIMEOUT(handled.load(), threads * rounds, 10000);
    disconnect(dev, &Dev::done, dev, nullptr);
    // The client belongs to threadDev, so its deletion is left to that thread's event loop.
    dev->deleteLater();
    // With 6 threads and 4 rounds this is 0 to 23 in order.
    QList<int> expected;
    for (int i = 0; i < threads * rounds; ++i)
        expected << i;
    QCOMPARE(handledAtRequest, expected);
}

QTEST_GUILESS_MAIN(TstDev)
#include "tst_dev.moc"
