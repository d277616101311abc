/*
 * Drives the daemon over real local connections and compares statuses, bodies, log records and the
 * run state that requests leave behind. Apart from the checks of the route table and the image
 * encoder, a test builds a RemoteWorld of its own, sends requests to it and then reads its log,
 * active object and error record, so run state does not carry over between tests. Tests that start
 * a run also stop it and wait for its end before their world goes away. The two tests of the
 * waiting lane use a small route table and share two semaphores, whose permits they must leave
 * balanced. Malformed or oversized requests are written by hand on a bare socket.
 */
#include "RemoteWorld.h"
#include "remote/DaemonRoutes.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

const QString notBuilt = QStringLiteral("route not built yet:");

// Text that is not JSON, or whose top level is not an object, gives an empty object: obj("[1]")
// equals obj("{}"). A typo in an expected literal therefore compares as {}.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// One request written by hand; the answer's status line and body, or empty when the
// server closed without one.
QByteArray rawExchange(quint16 port, const QByteArray &request, int limitMs = 10000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(limitMs))
        return {};
    socket.write(request);
    QByteArray answer;
    // One deadline covers the whole answer; the connect above has its own wait of the same length.
    QDeadlineTimer limit(limitMs);
    // Ends when the server closes, the deadline passes or the announced body is complete. An
    // answer without a length line is read until one of the first two.
    while (!limit.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        // Short waits let the loop look at the deadline and the socket's state again about ten
        // times a second.
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
        if (answer.contains("\r\n\r\n")) {
            const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
            const QRegularExpression lengthLine(QStringLiteral("(?i)content-length: *(\\d+)"));
            const auto match = lengthLine.match(QString::fromLatin1(head));
            // The 4 is the blank line's "\r\n\r\n", which head leaves out. With a head of 80 bytes
            // and a length of 14, the answer is complete at 98 bytes.
            if (match.hasMatch() && answer.size() >= head.size() + 4 + match.captured(1).toInt())
                break;
        }
    }
    // Bytes that arrived together with the close are still in the socket's buffer after the loop
    // has ended.
    return answer + socket.readAll();
}

// A small table of its own: a slow route on the waiting lane next to halt.
QSemaphore slowEntered;
// The handler releases slowEntered once it runs and then waits for a permit here. Both semaphores
// outlive a single test, so each request for /slow has to be matched by one acquire of slowEntered
// and one release of slowGate; a spare permit would let a later slow request through at once.
QSemaphore slowGate;

QHttpServerResponse slowHandler(const RouteCall &)
{
    slowEntered.release();
    // The result is not looked at: after 20 s without a permit the handler answers just the same,
    // so a test that failed before its release does not block the server's thread for good.
    slowGate.tryAcquire(1, 20000);
    return Daemon::jsonAnswer({{QStringLiteral("slow"), true}});
}

// Handed to RemoteWorld by the two lane tests. Only /slow is on the waiting lane; the real halt
// and active_id handlers are inline, so their answers show what a waiting route holds up and what
// it does not.
const std::array<Route, 3> laneRoutes{{
    {1, RouteMethod::Get, "/slow", "test", &slowHandler, RouteLane::Waiting, Daemon::maxBodyBytes},
    {2, RouteMethod::Get, "/halt", "run", &RunRoutes::halt, RouteLane::Inline, Daemon::maxBodyBytes},
    {3, RouteMethod::Get, "/active_id", "run", &RunRoutes::activeId, RouteLane::Inline, Daemon::maxBodyBytes},
}};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the test
// of the same name, which then runs once per row.
class TstDaemon : public QObject {
    Q_OBJECT

private slots:
    void routing_data();
    void routing();
    void everyRouteHasItsHandler();
    void anyRoutesAnswerEveryMethod();
    void startWithAcknowledgement();
    void haltThenPlainStartEndsWithUserHalt();
    void startOnRequest_data();
    void startOnRequest();
    void missingModeIsAClearError();
    void activeThreadsListsTheRun();
    void badJsonBodyIsLoggedOnOneLine();
    void largeBodiesAreRefused_data();
    void largeBodiesAreRefused();
    void haltDoesNotQueueBehindAWaitingRoute();
    void clientDroppingDuringAWaitingRouteLeavesTheServerServing();
    void tokenAndSameSite_data();
    void tokenAndSameSite();
    void openListenWarns();
    void portTakenIsLoggedAndTheProgramGoesOn();
    void webSocketUpgradeOnTheHttpPortIsClosed();
    void imageToDataUrl();
};

// An empty json column means that only the status is checked. The id -3 is what a fresh world
// answers before a run has started.
void TstDaemon::routing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("GET route") << QByteArray("GET") << "/active_id" << 200
                               << QByteArray(R"({"activeId":-3})");
    QTest::newRow("query ignored") << QByteArray("GET") << "/active?x=1" << 200 << QByteArray(R"({"id":-3})");
    // A known path with the wrong method answers 404, the same as an unknown path, not 405.
    QTest::newRow("PUT on a POST route") << QByteArray("PUT") << "/autoprog/start" << 404 << QByteArray();
    QTest::newRow("GET on a POST route") << QByteArray("GET") << "/start/auto_prog" << 404 << QByteArray();
    QTest::newRow("POST on a GET route") << QByteArray("POST") << "/active_id" << 404 << QByteArray();
    QTest::newRow("longer path") << QByteArray("GET") << "/active_id/more" << 404 << QByteArray();
    QTest::newRow("longer fixed path")
        << QByteArray("GET") << "/query/property/config/x" << 404 << QByteArray();
    QTest::newRow("unknown path") << QByteArray("GET") << "/nowhere" << 404 << QByteArray();
    // A placeholder stands for exactly one segment that is not empty: this row gives it none and
    // the next one gives it two.
    QTest::newRow("empty placeholder") << QByteArray("POST") << "/window/show/" << 404 << QByteArray();
    QTest::newRow("two segments for one") << QByteArray("POST") << "/window/show/a/b" << 404 << QByteArray();
}

void TstDaemon::routing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, json);
    RemoteWorld world;
    const HttpAnswer answer =
        world.http(method, path, method == "POST" || method == "PUT" ? QByteArray("") : QByteArray());
    QCOMPARE(answer.status, status);
    // The 404 rows carry no expected JSON, so their body is left unchecked.
    if (!json.isEmpty())
        QCOMPARE(answer.json(), obj(json));
    // Only a rule that exists but is not built yet logs.
    QCOMPARE(world.log.count(notBuilt, QtWarningMsg), 0);
}

void TstDaemon::everyRouteHasItsHandler()
{
    // A row left without its handler would answer 404 to a client that relies on it.
    for (const Route &route : daemonRoutes)
        QVERIFY2(route.handler, route.path);
}

void TstDaemon::anyRoutesAnswerEveryMethod()
{
    RemoteWorld world;
    // The GET answer is the reference for the other methods, which works because /query/sys gives
    // the same bytes each time within one world.
    const QByteArray first = world.http("GET", "/query/sys").body;
    for (const QByteArray method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        const HttpAnswer answer =
            world.http(method, "/query/sys",
                       method == "DELETE" || method == "OPTIONS" ? QByteArray() : QByteArray("{}"));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, first);
    }
}

void TstDaemon::startWithAcknowledgement()
{
    RemoteWorld world;
    // Set beforehand to show that an acknowledged start clears a stop left over from earlier;
    // otherwise the new run would see it.
    world.active.setIsStopping(true);
    QCOMPARE(world.http("POST", "/start/auto_prog", "").json(), obj(R"({"ack":true})"));
    QVERIFY(!world.active.isStopping());
    // While a run is active a second start is refused, for the same mode and for another one, and
    // activeId names the run that holds the place.
    QCOMPARE(world.http("POST", "/start/auto_prog", "").json(), obj(R"({"ack":false,"activeId":900})"));
    QCOMPARE(world.http("POST", "/start/auto_conv", "").json(), obj(R"({"ack":false,"activeId":900})"));
    QCOMPARE(world.http("GET", "/active").json(), obj(R"({"id":900})"));
    QCOMPARE(world.http("GET", "/active_id").json(), obj(R"({"activeId":900})"));
    QCOMPARE(world.http("GET", "/stop").json(), QJsonObject());
    // A stopped auto_prog run ends in the error state although no error occurred, which is why the
    // error code is compared as well. The vision run below ends idle instead.
    QVERIFY(world.waitForId(ActiveObject::ACT_ERROR));
    QCOMPARE(world.xray.ex().error(), Exx::EX_NONERROR);

    // The error state left by the stopped run does not block the next start.
    QCOMPARE(world.http("POST", "/start/auto_vision", "").json(), obj(R"({"ack":true})"));
    QCOMPARE(world.http("GET", "/active_id").json(), obj(R"({"activeId":800})"));
    QCOMPARE(world.http("POST", "/start/auto_reload", "").json(), obj(R"({"ack":false,"activeId":800})"));
    world.http("GET", "/stop");
    QVERIFY(world.waitForId(ActiveObject::ACT_IDLE));
}

// The two ways to start differ in the halt flag: /autoprog/start leaves it set, so the run ends
// with the user-halt error, while /start/auto_prog clears it and the run goes on.
void TstDaemon::haltThenPlainStartEndsWithUserHalt()
{
    RemoteWorld world;
    QCOMPARE(world.http("GET", "/halt").json(), QJsonObject());
    QVERIFY(world.active.isHalting());
    QCOMPARE(world.http("POST", "/autoprog/start", "").json(), QJsonObject());
    // The flag was left set: the run's first wait ends it with the user-halt error.
    QTRY_COMPARE_WITH_TIMEOUT(world.xray.ex().error(), Exx::EX_USER_HALT, 20000);
    QVERIFY(world.waitForId(ActiveObject::ACT_ERROR));
    // The ended run does not clear the flag either, so the acknowledged start below really begins
    // with it set.
    QVERIFY(world.active.isHalting());

    QCOMPARE(world.http("POST", "/start/auto_prog", "").json(), obj(R"({"ack":true})"));
    QVERIFY(!world.active.isHalting());
    QCOMPARE(world.http("GET", "/active_id").json(), obj(R"({"activeId":900})"));
    world.http("GET", "/stop");
    QVERIFY(world.waitForId(ActiveObject::ACT_ERROR));
}

// The answer column does double duty: an id of 900 or more also tells the test that this row
// starts a run.
void TstDaemon::startOnRequest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("start") << "/autoprog" << QByteArray(R"({"action":"start"})") << 200
                           << QByteArray(R"({"id":900})");
    QTest::newRow("conversion") << "/autoconv" << QByteArray(R"({"action":"start"})") << 200
                                << QByteArray(R"({"id":901})");
    QTest::newRow("reload") << "/autoreload" << QByteArray(R"({"action":"start"})") << 200
                            << QByteArray(R"({"id":902})");
    // The action is compared exactly; another spelling is no error but starts nothing and reports
    // the current id.
    QTest::newRow("case matters") << "/autoprog" << QByteArray(R"({"action":"Start"})") << 200
                                  << QByteArray(R"({"id":-3})");
    QTest::newRow("no action") << "/autoprog" << QByteArray("{}") << 200 << QByteArray(R"({"id":-3})");
    // Valid JSON without an action gets status 200 and the current id. Only a body that does not
    // parse, the empty one included, gets 400, with a sample of the expected request as its
    // answer.
    QTest::newRow("not an object") << "/autoprog" << QByteArray("[1]") << 200 << QByteArray(R"({"id":-3})");
    QTest::newRow("not json") << "/autoprog" << QByteArray("x") << 400 << QByteArray(R"({"action":"start"})");
    QTest::newRow("empty body") << "/autoconv" << QByteArray("") << 400
                                << QByteArray(R"({"action":"start"})");
}

void TstDaemon::startOnRequest()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    RemoteWorld world;
    // Ids 900 to 902 count as a start and -3 does not. The 400 rows have no id at all, for which
    // toInt() gives 0, so they count as not starting too.
    const bool starts = obj(answer).value("id").toInt() >= 900;
    // A halted run would end before its id is read; the flags matter where nothing starts.
    if (!starts)
        world.active.setIsHalting(true);
    const HttpAnswer reply = world.http("POST", path, body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json(), obj(answer));
    if (starts) {
        world.http("GET", "/stop");
        // The state after a stop depends on the mode, error for one and idle for another, so the
        // test waits for the id to drop below the automatic modes rather than for one value.
        QTRY_VERIFY_WITH_TIMEOUT(world.active.activeId() < ActiveObject::ACT_AUTOVISION, 20000);
    } else {
        // These routes leave the flags alone.
        QVERIFY(world.active.isHalting());
    }
}

void TstDaemon::missingModeIsAClearError()
{
    RemoteWorld world;
    // The fixture has no clearing mode.
    const HttpAnswer answer = world.http("POST", "/start/auto_clear", "");
    QCOMPARE(answer.status, 404);
    QCOMPARE(answer.json().value("error").toString(), QStringLiteral("no clearing mode"));
    QCOMPARE(world.log.count(QStringLiteral("no such automatic mode:"), QtWarningMsg), 1);
    // A start refused for a missing mode must leave the active id as it was.
    QCOMPARE(world.active.activeId(), ActiveObject::ACT_INIT);
}

void TstDaemon::activeThreadsListsTheRun()
{
    RemoteWorld world;
    QCOMPARE(world.http("GET", "/active_threads").json(), QJsonObject());
    world.http("POST", "/start/auto_reload", "");
    QJsonObject threads;
    // The macro evaluates its expression again on each try, so each try sends a new request and
    // keeps its answer in threads. The run's thread may be listed only some time after the start
    // was answered.
    QTRY_VERIFY_WITH_TIMEOUT((threads = world.http("GET", "/active_threads").json()).contains("902"), 10000);
    const QJsonObject run = threads.value("902").toObject();
    // The expected shape is {"902": {"<thread number>": "<start time>"}}, with one thread for this
    // run. The cast gives QCOMPARE two operands of the same type.
    QCOMPARE(run.size(), qsizetype(1));
    QVERIFY(run.begin().key().toInt() > 0);
    QVERIFY(QDateTime::fromString(run.begin().value().toString(), Qt::TextDate).isValid());
    world.http("GET", "/stop");
    QVERIFY(world.waitForId(ActiveObject::ACT_IDLE));
    // The entry may outlast the change to idle for a moment, hence the retries.
    QTRY_COMPARE_WITH_TIMEOUT(world.http("GET", "/active_threads").json(), QJsonObject(), 10000);
}

void TstDaemon::badJsonBodyIsLoggedOnOneLine()
{
    RemoteWorld world;
    QCOMPARE(world.http("POST", "/autoprog", "x").status, 400);
    QCOMPARE(world.log.count(QStringLiteral("non-json-body: x jpe:"), QtWarningMsg), 1);

    // Drops the first record, so that the count and the loop below see what the second request
    // logged.
    world.log.clear();
    // The body is 2005 bytes long with line breaks inside. The log has to show them as the two
    // characters \r and \n, and a record under 700 characters proves that the body was cut.
    QCOMPARE(world.http("POST", "/autoprog", "a\r\nb\n" + QByteArray(2000, 'z')).status, 400);
    QCOMPARE(world.log.count(QStringLiteral("non-json-body: a\\r\\nb\\nzzz"), QtWarningMsg), 1);
    for (const auto &record : world.log.records()) {
        QVERIFY(!record.text.contains(QLatin1Char('\n')));
        QVERIFY(!record.text.contains(QLatin1Char('\r')));
        QVERIFY(record.text.size() < 700);
    }
}

void TstDaemon::largeBodiesAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    // 1073741824 is 1024 * 1024 * 1024. No body byte follows, so the refusal has to come from the
    // head alone, without waiting for the body.
    QTest::newRow("announced 1 GiB, nothing sent")
        << QByteArray("POST /autoprog HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n")
        << QByteArray("413");
    // A chunked body announces no size in advance, so it is refused with 411 even though it holds
    // just 5 bytes.
    QTest::newRow("no length") << QByteArray("POST /autoprog HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                             "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                               << QByteArray("411");
    QTest::newRow("bad length") << QByteArray("POST /autoprog HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                << QByteArray("400");
    // One header line of 102400 bytes makes the head itself too large; the request has no body.
    QTest::newRow("huge head") << QByteArray("GET /active HTTP/1.1\r\nX: " + QByteArray(100 * 1024, 'h') +
                                             "\r\n\r\n")
                               << QByteArray("431");
}

void TstDaemon::largeBodiesAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    // The modes are needed for the last step, which starts a real run.
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QVERIFY(rawExchange(world.httpPort, request).startsWith("HTTP/1.1 " + status));
    // A 2 MiB body sent in full, by an ordinary client on a keep-alive connection.
    const HttpAnswer big = world.http("POST", "/autoprog", QByteArray(2 * 1024 * 1024, ' '));
    QCOMPARE(big.status, 413);
    // After both refusals the same route still accepts a small body and starts its run.
    QCOMPARE(world.http("POST", "/autoprog", R"({"action":"start"})").json(), obj(R"({"id":900})"));
    world.http("GET", "/stop");
    QVERIFY(world.waitForId(ActiveObject::ACT_ERROR));
}

void TstDaemon::haltDoesNotQueueBehindAWaitingRoute()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes, laneRoutes);
    QNetworkReply *slow = world.client.get(QNetworkRequest(world.url("/slow")));
    // Waits until the handler is running; without this the halt below could reach the server first
    // and the test would prove nothing.
    QVERIFY(slowEntered.tryAcquire(1, 20000));
    // While the slow route is being served, halt is answered and takes effect.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(world.http("GET", "/halt").status, 200);
    QVERIFY(world.active.isHalting());
    // The gate is still shut here, so a halt queued behind the slow route would wait out the
    // handler's 20 s. An answer within 5 s shows that it did not queue.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!slow->isFinished());
    slowGate.release();
    QSignalSpy finished(slow, &QNetworkReply::finished);
    // The reply may already have finished before the spy existed, in which case wait() would see
    // no signal; isFinished() covers that.
    QVERIFY(slow->isFinished() || finished.wait(20000));
    QCOMPARE(QJsonDocument::fromJson(slow->readAll()).object(), obj(R"({"slow":true})"));
    slow->deleteLater();
}

// Two stages: a client that vanishes while its slow request is being served, with a second request
// already sent behind it, and then a client that stays and must get both answers in the order it
// asked.
void TstDaemon::clientDroppingDuringAWaitingRouteLeavesTheServerServing()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes, laneRoutes);
    const QByteArray slow("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray next("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, world.httpPort);
        QVERIFY(socket.waitForConnected(10000));
        socket.write(slow);
        QVERIFY(socket.waitForBytesWritten(10000));
        // The handler must be inside the gate before the client drops, or the drop would hit an
        // idle connection.
        QVERIFY(slowEntered.tryAcquire(1, 20000));
        socket.write(next);
        QVERIFY(socket.waitForBytesWritten(10000));
        // abort() closes at once, without the orderly shutdown of a normal disconnect.
        socket.abort();
    }
    // Lets the first handler finish, with its client already gone. This uses up the permit, so the
    // second slow request finds the gate shut again.
    slowGate.release();
    // A request sent behind a waiting one on its connection is held back and answered
    // after it.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, world.httpPort);
    QVERIFY(socket.waitForConnected(10000));
    socket.write(slow);
    QVERIFY(socket.waitForBytesWritten(10000));
    QVERIFY(slowEntered.tryAcquire(1, 20000));
    socket.write(next);
    QVERIFY(socket.waitForBytesWritten(10000));
    // Silence for 300 ms shows that the second request is held back although its route is inline:
    // the order of answers on one connection goes before the lanes.
    QVERIFY(!socket.waitForReadyRead(300));
    slowGate.release();
    QByteArray answers;
    QDeadlineTimer limit(20000);
    // Both answers may come in one read or in several, so they are collected until the later one
    // shows up.
    while (!answers.contains("activeId") && !limit.hasExpired())
        if (socket.waitForReadyRead(100))
            answers += socket.readAll();
    // Compares positions in the stream: {"slow":true} has to come before {"activeId":-3}. On
    // failure the collected bytes are printed.
    QVERIFY2(answers.indexOf("slow") >= 0 && answers.indexOf("slow") < answers.indexOf("activeId"),
             answers.constData());
    QCOMPARE(world.http("GET", "/active_id").json(), obj(R"({"activeId":-3})"));
}

// Three things vary: the configured token, the Authorization header, and the Origin or Host. A
// failed token check answers 401, a foreign origin or host 403. The origin and host rows configure
// no token, so the 403 does not depend on one.
void TstDaemon::tokenAndSameSite_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    const QByteArray token("remote_token=s3cret\n");
    const QByteArray ok(R"({"activeId":-3})");
    QTest::newRow("no token configured") << QByteArray() << Headers{} << 200 << ok;
    QTest::newRow("token missing") << token << Headers{} << 401 << QByteArray("Authentication required\n");
    // Same length as the right token and different only in the last character, so a comparison of
    // length or beginning would not pass this row.
    QTest::newRow("token wrong") << token << Headers{{"Authorization", "Bearer s3cres"}} << 401
                                 << QByteArray("Authentication required\n");
    QTest::newRow("basic scheme") << token << Headers{{"Authorization", "Basic czNjcmV0"}} << 401
                                  << QByteArray("Authentication required\n");
    QTest::newRow("token right") << token << Headers{{"Authorization", "Bearer s3cret"}} << 200 << ok;
    // The scheme is a name HTTP matches without regard to case; the token is compared as it is.
    QTest::newRow("scheme in lower case")
        << token << Headers{{"Authorization", "bearer s3cret"}} << 200 << ok;
    QTest::newRow("scheme in upper case")
        << token << Headers{{"Authorization", "BEARER s3cret"}} << 200 << ok;
    QTest::newRow("token in another case") << token << Headers{{"Authorization", "Bearer S3cret"}} << 401
                                           << QByteArray("Authentication required\n");
    QTest::newRow("foreign origin") << QByteArray() << Headers{{"Origin", "http://evil.example"}} << 403
                                    << QByteArray("Forbidden\n");
    QTest::newRow("null origin") << QByteArray() << Headers{{"Origin", "null"}} << 403
                                 << QByteArray("Forbidden\n");
    // An origin includes its port: a page from this machine but from another port still counts as
    // foreign.
    QTest::newRow("local origin, other port")
        << QByteArray() << Headers{{"Origin", "http://localhost:1"}} << 403 << QByteArray("Forbidden\n");
    QTest::newRow("rebinding host") << QByteArray() << Headers{{"Host", "evil.example"}} << 403
                                    << QByteArray("Forbidden\n");
    // The local name is accepted as Host, even without a port.
    QTest::newRow("localhost") << QByteArray() << Headers{{"Host", "localhost"}} << 200 << ok;
}

void TstDaemon::tokenAndSameSite()
{
    QFETCH(QByteArray, ini);
    QFETCH(Headers, headers);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    RemoteWorld world(ini, RemoteWorld::WithDaemon);
    const HttpAnswer answer = world.http("GET", "/active_id", {}, headers);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.body, body);
    // The page the server itself serves may call it.
    const QByteArray self = "http://127.0.0.1:" + QByteArray::number(world.httpPort);
    Headers sameSite = headers;
    // Takes out what the row may have made foreign, so that the second request carries the
    // server's own origin in its place.
    sameSite.removeIf([](const auto &h) { return h.first == "Origin" || h.first == "Host"; });
    sameSite << qMakePair(QByteArray("Origin"), self);
    // With a token configured the server's own page needs it too; being the same site does not
    // replace it.
    if (!ini.isEmpty())
        sameSite << qMakePair(QByteArray("Authorization"), QByteArray("Bearer s3cret"));
    QCOMPARE(world.http("GET", "/active_id", {}, sameSite).status, 200);
}

void TstDaemon::openListenWarns()
{
    RemoteWorld world("remote_host=0.0.0.0\n", RemoteWorld::WithDaemon);
    QCOMPARE(world.log.count(QStringLiteral("remote interface listens on 0.0.0.0"), QtWarningMsg), 1);
    // Every local name is this machine then; a foreign one is still refused.
    QCOMPARE(world.http("GET", "/active_id", {}, {{"Host", "localhost"}}).status, 200);
    QCOMPARE(world.http("GET", "/active_id", {}, {{"Host", "evil.example"}}).status, 403);
}

void TstDaemon::portTakenIsLoggedAndTheProgramGoesOn()
{
    // Two ports another program holds (one port for both keys ends the start instead).
    QTcpServer takenHttp;
    // Both listeners stay open until the test ends, so the ports remain taken for as long as the
    // world below lives.
    QTcpServer takenWs;
    // Port 0 lets the system choose a free port, which serverPort() then tells.
    QVERIFY(takenHttp.listen(QHostAddress::LocalHost, 0));
    QVERIFY(takenWs.listen(QHostAddress::LocalHost, 0));
    const QByteArray httpPort = QByteArray::number(takenHttp.serverPort());
    const QByteArray wsPort = QByteArray::number(takenWs.serverPort());
    {
        RemoteWorld world("remote_http_port=" + httpPort + "\nremote_ws_port=" + wsPort + "\n",
                          RemoteWorld::WithDaemon | RemoteWorld::WithWs);
        for (const QByteArray &port : {httpPort, wsPort})
            QCOMPARE(world.log.count(QStringLiteral("failed to listen on port ") + port, QtCriticalMsg), 1);
        // A failed listen must not be followed by the message of a successful start.
        QCOMPARE(world.log.count(QStringLiteral("daemon started."), QtInfoMsg), 0);
        QCOMPARE(world.log.count(QStringLiteral("ws started."), QtInfoMsg), 0);
        QVERIFY(!world.ws->isListening());
        // Sending to clients must be harmless when the WebSocket server never got its port.
        world.ws->broadcastNewConf();
    }
    // An address or port that does not read as one ends the start instead (the
    // configuration's test).
}

void TstDaemon::webSocketUpgradeOnTheHttpPortIsClosed()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon);
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(world.httpPort)));
    // The client reports disconnected although it never got connected: the handshake was refused
    // by closing.
    QVERIFY(disconnected.wait(10000));
    QCOMPARE(connected.count(), 0);
    // The closed upgrade leaves the HTTP server answering.
    QCOMPARE(world.http("GET", "/active_id").status, 200);
}

// Goes there and back: the image is encoded, the URL taken apart, and the PNG read again. PNG
// loses nothing, so the pixel can be compared exactly.
void TstDaemon::imageToDataUrl()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString url = Daemon::imageToDataUrl(image, "PNG");
    const QString prefix = QStringLiteral("data:image/png;base64,");
    QVERIFY(url.startsWith(prefix));
    const QByteArray png = QByteArray::fromBase64(url.mid(prefix.size()).toLatin1());
    // The first four bytes of the PNG signature. The hex escape ends at the P, which is not a hex
    // digit.
    QVERIFY(png.startsWith("\x89PNG"));
    QImage back;
    QVERIFY(back.loadFromData(png, "PNG"));
    QCOMPARE(back.size(), QSize(1, 1));
    QCOMPARE(back.pixelColor(0, 0), QColor(Qt::red));
}

// Runs with a QCoreApplication, so no display is needed; QImage works without one. The moc output
// is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstDaemon)
#include "tst_daemon.moc"
