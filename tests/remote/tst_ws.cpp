/*
 * Tests the push server of a RemoteWorld over real loopback sockets: what its clients receive, who
 * is let in and who is dropped. Client is an ordinary WebSocket peer that collects what arrives,
 * while RawClient writes plain bytes for cases such as half a handshake or a flood of pings. Both
 * live on the test's thread and notice messages and closings while the event loop runs, so the
 * tests wait by processing events up to a time limit. A client can see itself connected before the
 * hub has counted it, which is why many cases poll clientCount() before they push or send.
 */
#include "RemoteWorld.h"
#include "remote/LogThrottle.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

namespace {

// A push client that keeps what it receives.
class Client : public QObject {
public:
    // The query is put straight after the slash of the URL, so it has to bring its own question
    // mark, as in "?token=nope". With an empty origin this code sets no Origin header.
    explicit Client(quint16 port, const QString &query = {}, const QByteArray &origin = {})
    {
        // The signals are connected before open(), so neither an early message nor an early close
        // can be missed.
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [this](const QString &text) { texts << text; });
        connect(&socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray &bytes) { binaries << bytes; });
        // The close is kept as a flag, since a socket that was never opened is in the unconnected
        // state too.
        connect(&socket, &QWebSocket::disconnected, this, [this] { closed = true; });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/%2").arg(port).arg(query)));
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        socket.open(request);
    }
    // Polls in slices of at most 10 ms for up to ten seconds. The state is read again at the end,
    // so a change in the last slice still counts.
    bool waitState(QAbstractSocket::SocketState state)
    {
        QDeadlineTimer limit(10000);
        while (socket.state() != state && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return socket.state() == state;
    }
    bool waitConnected() { return waitState(QAbstractSocket::ConnectedState); }
    bool waitClosed()
    {
        QDeadlineTimer limit(10000);
        while (!closed && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return closed;
    }
    // The messages (parsed) that are no time messages.
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QString &text : texts) {
            // Text that is no JSON object parses to an empty object. It has no "time" either, so
            // it stays in the list and still counts as a message.
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            if (!object.contains("time"))
                list << object;
        }
        return list;
    }
    // Returns as soon as at least n messages are there, so more may follow. Tests that care about
    // extra messages compare the whole of objects() afterwards.
    bool waitObjects(qsizetype n)
    {
        QDeadlineTimer limit(10000);
        while (objects().size() < n && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return objects().size() >= n;
    }

    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
    bool closed = false;
};

// A client on a bare socket, to send what a WebSocket client would not.
struct RawClient {
    // connectToHost() returns before the connection stands; callers wait with waitForConnected()
    // or handshake() before they rely on it.
    explicit RawClient(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    // Also true when the connection could not be made, so tests first check that it was up. A
    // close by the server shows here once the event loop has run.
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    // Sends the upgrade request and waits for its answer.
    bool handshake(quint16 port)
    {
        if (!socket.waitForConnected(10000))
            return false;
        // The empty line at the end completes the request. The key can be a fixed one because the
        // accept value in the answer is not checked.
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray answer;
        QDeadlineTimer limit(10000);
        while (!answer.contains("\r\n\r\n") && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // The answer may come in pieces, so it is gathered until the empty line that ends the
            // headers. Frames read together with that line are dropped with it.
            answer += socket.readAll();
        }
        return answer.startsWith("HTTP/1.1 101");
    }
    QTcpSocket socket;
};

QJsonObject obj(const char *json)
{
    // Anything but a JSON object gives an empty object, without an error.
    return QJsonDocument::fromJson(json).object();
}

QJsonObject idChanged(int id)
{
    // idChanged(4) is {"type":"idChanged","payload":{"id":4}}. Member order does not matter when
    // objects are compared.
    return QJsonObject{{"type", "idChanged"}, {"payload", QJsonObject{{"id", id}}}};
}

// A run that fails as soon as it starts.
class FailingMode : public Auto {
public:
    using Auto::Auto;

protected:
    // The exception goes to the code that called _start(); the test expects the activity to end at
    // 4 because of it.
    void _start() override { EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("fails at once")); }
};

} // namespace

// The slots run in the order they are declared. pingFloodIsDropped() has to clear the log bound
// that the cases before it have used, and relay_data() supplies the rows for relay().
class TstWs : public QObject {
    Q_OBJECT

private slots:
    void timeIsPushed();
    void activityChangesArePushedInOrder();
    void runFailingAtOncePushesEveryValue();
    void newConfNotice();
    void relay_data();
    void relay();
    void binaryEchoGoesToTheSenderOnly();
    void droppedClientIsForgotten();
    void tokenAndOrigin();
    void oversizedAndTooFastClients();
    void unfinishedHandshakesCloseListenersStay();
    void connectionsAreBounded();
    void pingFloodIsDropped();
};

void TstWs::timeIsPushed()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    QCOMPARE(world.log.count(QStringLiteral("ws started."), QtInfoMsg), 1);
    // A short period brings the first time message soon. The test looks at texts directly, because
    // objects() leaves time messages out.
    world.ws->setTimePeriod(100);
    Client client(world.wsPort);
    QTRY_VERIFY_WITH_TIMEOUT(!client.texts.isEmpty(), 10000);
    // Indented, not compact, with the fixed English form of the time.
    QVERIFY(client.texts.first().contains(QStringLiteral("\n    \"time\"")));
    const QString time =
        QJsonDocument::fromJson(client.texts.first().toUtf8()).object().value("time").toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} \\d{1,2} "
                                               "\\d\\d:\\d\\d:\\d\\d \\d{4}$"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
    // A fixed moment pins the format down: the hour 3 is written "03", and the names are English.
    QCOMPARE(WebSocketHub::timeText(QDateTime(QDate(2026, 12, 12), QTime(3, 52, 29))),
             QStringLiteral("Sat Dec 12 03:52:29 2026"));
}

void TstWs::activityChangesArePushedInOrder()
{
    RemoteWorld world;
    Client client(world.wsPort);
    QVERIFY(client.waitConnected());
    QCOMPARE(world.http("POST", "/start/auto_prog", "").json(), obj(R"({"ack":true})"));
    // Waiting for the push of the start before asking for the stop makes sure the run was
    // announced before it is ended.
    QVERIFY(client.waitObjects(1));
    world.http("GET", "/stop");
    QVERIFY(world.waitForId(ActiveObject::ACT_ERROR));
    // Nothing here leaves the error state by itself, so the test sets idle by hand. That gives the
    // third push: 900 for the run, 4 for the error, 0 for idle.
    world.active.setActiveId(ActiveObject::ACT_IDLE);
    QVERIFY(client.waitObjects(3));
    QCOMPARE(client.objects(), (QList<QJsonObject>{idChanged(900), idChanged(4), idChanged(0)}));
}

void TstWs::runFailingAtOncePushesEveryValue()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    QThread thread;
    FailingMode mode(ActiveObject::ACT_AUTOCONV);
    // The mode works in its own thread, so its start and its failure can follow each other faster
    // than the hub pushes. Both values must still reach the client, not just the latest one.
    mode.moveToThread(&thread);
    thread.start();
    Client client(world.wsPort);
    QVERIFY(client.waitConnected());
    for (int run = 0; run < 5; ++run) {
        QCOMPARE(mode.tryStart(), 0);
        // Each run has to reach the error state before the next one starts, or the expected pairs
        // would not hold.
        QTRY_COMPARE_WITH_TIMEOUT(int(world.active.activeId()), 4, 10000);
    }
    // Five runs with two values each, 901 and then 4, make ten messages. The comparison below then
    // checks order and number.
    QVERIFY(client.waitObjects(10));
    QList<QJsonObject> expected;
    for (int run = 0; run < 5; ++run)
        expected << idChanged(901) << idChanged(4);
    QCOMPARE(client.objects(), expected);
    // The thread must have ended before the locals are destroyed: destroying a running QThread
    // aborts the program.
    thread.quit();
    thread.wait();
}

void TstWs::newConfNotice()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    world.ws->broadcastNewConf(); // no client: dropped without error
    Client client(world.wsPort);
    QVERIFY(client.waitConnected());
    // A notice sent before the hub has counted the client would be lost to it, as the first one
    // above is.
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 1, 10000);
    world.ws->broadcastNewConf();
    QVERIFY(client.waitObjects(1));
    // Here "type" sits inside the payload, while idChanged has it at the top level.
    QCOMPARE(client.objects().first(), obj(R"({"payload":{"type":"newConf"}})"));
    QCOMPARE(client.objects().first().keys(), QStringList{QStringLiteral("payload")});
}

void TstWs::relay_data()
{
    QTest::addColumn<QString>("text");
    // Tells whether the relayed message has an "ack" member at all; where it is present, its value
    // is false.
    QTest::addColumn<bool>("ack");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("object") << R"({"a":1})" << true << QByteArray(R"({"a":1})");
    QTest::newRow("not json") << "hello" << false << QByteArray("{}");
    // Valid JSON that is no object: it gets the "ack" member like an object does, but its payload
    // is replaced by an empty one.
    QTest::newRow("array") << "[1,2]" << true << QByteArray("{}");
}

void TstWs::relay()
{
    QFETCH(QString, text);
    QFETCH(bool, ack);
    QFETCH(QByteArray, payload);
    RemoteWorld world({}, RemoteWorld::WithWs);
    Client sender(world.wsPort);
    Client other(world.wsPort);
    QVERIFY(sender.waitConnected());
    QVERIFY(other.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 2, 10000);
    sender.socket.sendTextMessage(text);
    QVERIFY(sender.waitObjects(1));
    QVERIFY(other.waitObjects(1));
    // Both ends are on the loopback interface, so "if" and "peer" carry the same address. The
    // sender gets the relayed message as well as the other client.
    QJsonObject expected{{"if", "127.0.0.1"}, {"peer", "127.0.0.1"}, {"payload", obj(payload)}};
    if (ack)
        expected.insert("ack", false);
    QCOMPARE(sender.objects().first(), expected);
    QCOMPARE(other.objects().first(), expected);
}

void TstWs::binaryEchoGoesToTheSenderOnly()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    Client sender(world.wsPort);
    Client other(world.wsPort);
    QVERIFY(sender.waitConnected());
    QVERIFY(other.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 2, 10000);
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once.
    const QByteArray bytes("\x00\x01\xff", 3);
    sender.socket.sendBinaryMessage(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(sender.binaries, QList<QByteArray>{bytes}, 10000);
    // The other client would have it by now had it been sent: a text sent after it
    // arrives, the binary does not.
    sender.socket.sendTextMessage("{}");
    QVERIFY(other.waitObjects(1));
    QVERIFY(other.binaries.isEmpty());
}

void TstWs::droppedClientIsForgotten()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    Client stays(world.wsPort);
    auto leaves = std::make_unique<Client>(world.wsPort);
    QVERIFY(stays.waitConnected());
    QVERIFY(leaves->waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 2, 10000);
    // abort() drops the connection without a closing handshake, so the hub has to notice the loss
    // from the socket itself.
    leaves->socket.abort();
    leaves.reset();
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 1, 10000);
    world.ws->broadcastNewConf();
    QVERIFY(stays.waitObjects(1));
}

void TstWs::tokenAndOrigin()
{
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithWs);
    Client none(world.wsPort);
    Client wrong(world.wsPort, QStringLiteral("?token=nope"));
    // This client has the right token and is still refused, which shows that the origin is checked
    // in addition to the token.
    Client foreign(world.wsPort, QStringLiteral("?token=s3cret"), "http://evil.example");
    Client right(world.wsPort, QStringLiteral("?token=s3cret"));
    QVERIFY(none.waitClosed());
    QVERIFY(wrong.waitClosed());
    QVERIFY(foreign.waitClosed());
    QVERIFY(right.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 1, 10000);
    QCOMPARE(none.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    world.ws->broadcastNewConf();
    QVERIFY(right.waitObjects(1));
    QVERIFY(none.objects().isEmpty());
}

void TstWs::oversizedAndTooFastClients()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    Client big(world.wsPort);
    Client fast(world.wsPort);
    Client listener(world.wsPort);
    QVERIFY(big.waitConnected());
    QVERIFY(fast.waitConnected());
    QVERIFY(listener.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 3, 10000);
    // Each 'x' is one byte in UTF-8, so this message is exactly one byte over the limit.
    big.socket.sendTextMessage(QString(Ws::maxMessageBytes + 1, QLatin1Char('x')));
    QVERIFY(big.waitClosed());
    // No events are processed inside the loop, so the messages leave as one burst. Each is a valid
    // object, so what holds any of them back is the rate and not the content.
    for (int i = 0; i < 200; ++i)
        fast.socket.sendTextMessage(QStringLiteral("{\"n\":%1}").arg(i));
    fast.socket.flush();
    // The listener must get at least the number allowed per second; the check below makes sure
    // that not all 200 came through.
    QVERIFY(listener.waitObjects(Ws::maxMessagesPerSecond));
    // Wait for whatever else got through, then count.
    QTest::qWait(300);
    QVERIFY2(listener.objects().size() < 200, qPrintable(QString::number(listener.objects().size())));
    QCOMPARE(world.log.count(QStringLiteral("ws client sends too fast"), QtWarningMsg), 1);
}

void TstWs::unfinishedHandshakesCloseListenersStay()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    // The long period keeps time messages from mixing with the bytes the raw listener reads.
    world.ws->setTimePeriod(60000);
    // What each connection sends, and whether it is still open once the limit has passed.
    struct Case {
        const char *name;
        QByteArray sent;
        bool handshake;
        bool stays;
    };
    const Case cases[] = {
        {"silent", {}, false, false},
        {"half a request", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", false, false},
        {"a byte at a time", "G", false, false},
        {"listening client", {}, true, true},
    };
    // RawClient holds a QTcpSocket, which can be neither copied nor moved, so the vector stores
    // pointers.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case &c : cases) {
        clients.push_back(std::make_unique<RawClient>(world.wsPort));
        QVERIFY(clients.back()->socket.waitForConnected(10000));
        if (c.handshake)
            QVERIFY2(clients.back()->handshake(world.wsPort), c.name);
        else
            clients.back()->socket.write(c.sent);
    }
    // One of the four has finished its handshake, and clientCount() counts that one alone.
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 1, 10000);
    // Trickling bytes does not stretch the limit.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Ws::handshakeLimitMs + 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Writes during the first 60 ms of each second: at 1020 ms the remainder is 20 and a byte
        // goes out, at 1500 ms it is 500 and none does. Index 2 is the "a byte at a time" case.
        if (!clients[2]->closed() && clock.elapsed() % 1000 < 60)
            clients[2]->socket.write("E");
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        QVERIFY2(clients[i]->closed() != cases[i].stays, cases[i].name);
    QCOMPARE(world.ws->connectionCount(), 1);
    // Three connections are closed for this reason, yet one warning is expected.
    QCOMPARE(world.log.count(QStringLiteral("ws connection closed, no handshake"), QtWarningMsg), 1);
    // The listener still hears what is pushed.
    world.ws->broadcastNewConf();
    QByteArray heard;
    // The bytes add up over the retries, since a frame may arrive in parts. A server does not mask
    // its frames, so the text can be found in the raw data.
    QTRY_VERIFY2_WITH_TIMEOUT((heard += clients[3]->socket.readAll()).contains("newConf"),
                              heard.toHex().constData(), 10000);
}

void TstWs::connectionsAreBounded()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    world.ws->setMaxConnections(6);
    // Silent connections fill the bound; each new one closes the oldest of them.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<RawClient>(world.wsPort));
        QVERIFY(silent.back()->socket.waitForConnected(10000));
        QTest::qWait(5);
        // The bound must hold after every new connection and not just at the end. Of the 20
        // connections, 6 stay and the 14 oldest are closed.
        QVERIFY(world.ws->connectionCount() <= 6);
    }
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->connectionCount(), 6, 10000);
    QVERIFY(silent.front()->closed());
    // A client still gets in, and so do five more, in place of the silent ones.
    std::vector<std::unique_ptr<Client>> listeners;
    for (int i = 0; i < 6; ++i) {
        listeners.push_back(std::make_unique<Client>(world.wsPort));
        QVERIFY(listeners.back()->waitConnected());
        // Waiting for each client to be counted before the next one connects keeps the handshakes
        // from competing for places, so a silent connection is the one to give way.
        QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), i + 1, 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(silent.begin(), silent.end(), [](const auto &c) { return c->closed(); }), 10000);
    // With every place a client, a new one is refused and none of them is closed.
    Client late(world.wsPort);
    QVERIFY(late.waitClosed());
    QCOMPARE(world.ws->clientCount(), 6);
    for (const auto &listener : listeners)
        QCOMPARE(listener->socket.state(), QAbstractSocket::ConnectedState);
    // The places come back as clients leave.
    listeners.front()->socket.close();
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->connectionCount(), 5, 10000);
    Client next(world.wsPort);
    QVERIFY(next.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 6, 10000);
}

void TstWs::pingFloodIsDropped()
{
    RemoteWorld world({}, RemoteWorld::WithWs);
    // The drop is told within the bound all clients share; the cases before this one
    // have used it up for the moment.
    LogThrottle::clearShared();
    // The handshake is done properly, so the hub counts this connection as a client and the
    // handshake limit plays no part in the drop.
    RawClient flooder(world.wsPort);
    // A small window on the client keeps the answers in the server's backlog.
    flooder.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    QVERIFY(flooder.handshake(world.wsPort));
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 1, 10000);
    // Masked pings of 125 bytes, the largest a control frame may carry.
    QByteArray ping("\x89\xfd\x01\x02\x03\x04", 6);
    ping += QByteArray(125, 'p');
    // Six header bytes and 125 of payload make 131 bytes a ping, so a burst of 500 is 65500 bytes.
    const QByteArray burst = ping.repeated(500);
    qint64 sent = 0;
    QDeadlineTimer limit(60000);
    // The flood ends when the server closes the connection, after 60 seconds, or once 256 MiB are
    // queued, so a server that never drops the client fails the test instead of hanging it.
    while (!flooder.closed() && !limit.hasExpired() && sent < 256LL * 1024 * 1024) {
        // A new burst is added while less than 256 KiB wait to be sent, which keeps the test's own
        // queue below 256 KiB plus one burst.
        if (flooder.socket.bytesToWrite() < 256 * 1024) {
            flooder.socket.write(burst);
            sent += burst.size();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    QVERIFY2(flooder.closed(), qPrintable(QString::number(sent)));
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 0, 10000);
    // The server says how much it held unsent when it dropped the client.
    qint64 unsent = -1;
    static const QRegularExpression dropped(
        QStringLiteral("^ws client dropped, it reads nothing: (\\d+) bytes"));
    for (const XLogCapture::Record &record : world.log.records())
        if (const auto match = dropped.match(record.text); match.hasMatch())
            unsent = match.captured(1).toLongLong();
    // The amount must be above the bound, as the client may not be dropped early, and below 2 MiB,
    // as the drop has to come soon after the bound is passed.
    QVERIFY(unsent > WebSocketHub::maxUnsentBytes);
    QVERIFY2(unsent < 2 * 1024 * 1024, qPrintable(QString::number(unsent)));
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstWs)
#include "tst_ws.moc"
