// Room at the HTTP port's bound as the line controller meets it: its own connections filling
// every place (a pool kept alive, a leak, requests sent at once), a crowd from its own
// address, and what a client hears when a time limit ends its request. Clients act as real
// ones (they connect and send at once, pause, leave connections open), each paced by this
// test's own clock.

#include "NeverReadingClients.h"
#include "RemoteWorld.h"
#include "remote/LogThrottle.h"
#include "remote/listener/ListenerLimits.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <cstdio>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QSemaphore heldEntered;
QSemaphore heldGate;

// Held for the machine until the test lets it go: a request in flight.
QHttpServerResponse heldRoute(const RouteCall &)
{
    heldEntered.release();
    heldGate.tryAcquire(1, 60000);
    return Daemon::jsonAnswer({{QStringLiteral("held"), true}});
}

QHttpServerResponse fastRoute(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("fast"), true}});
}

const std::array<Route, 4> roomRoutes{{
    {1, RouteMethod::Post, "/job", "test", &heldRoute, RouteLane::Waiting, Daemon::maxBodyBytes},
    {2, RouteMethod::Get, "/halt", "run", &RunRoutes::halt, RouteLane::Inline, Daemon::maxBodyBytes},
    {3, RouteMethod::Get, "/active_id", "run", &RunRoutes::activeId, RouteLane::Inline, Daemon::maxBodyBytes},
    {4, RouteMethod::Any, "/fast", "test", &fastRoute, RouteLane::Inline, Daemon::maxBodyBytes},
}};

const QByteArray host("Host: 127.0.0.1\r\n");
const QByteArray bearer("Authorization: Bearer s3cret\r\n");
const QByteArray pollRequest = "GET /active_id HTTP/1.1\r\n" + host + bearer + "\r\n";
const QByteArray halt = "GET /halt HTTP/1.1\r\n" + host + bearer + "\r\n";

// No request of an earlier row is let through, nor counted as come in.
void freshGates()
{
    heldEntered.tryAcquire(heldEntered.available());
    heldGate.tryAcquire(heldGate.available());
}

// The server with the token and these routes, its bound lowered to bound.
struct RoomWorld : RemoteWorld {
    explicit RoomWorld(int bound) : RemoteWorld("remote_token=s3cret\n", WithDaemon | WithModes, roomRoutes)
    {
        QMetaObject::invokeMethod(
            daemon, [this, bound] { daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    }
};

int connectionCount(Daemon *daemon)
{
    int count = 0;
    QMetaObject::invokeMethod(
        daemon, [&] { count = daemon->connectionCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

// The descriptors this process holds of connections on port, counted on the server's own
// thread, which alone opens and closes them: between two of its events, whatever other
// thread of the program might hold one.
int descriptorsOnPort(Daemon *daemon, int port)
{
    int held = 0;
    QMetaObject::invokeMethod(
        daemon, [&] { held = portDescriptors(port); }, Qt::BlockingQueuedConnection);
    return held;
}

} // namespace

class TstDaemonRoom : public QObject {
    Q_OBJECT

private slots:
    void haltFindsAPlace_data();
    void haltFindsAPlace();
    void crowdFromTheTokensAddress();
    void timeLimitSaysWhy_data();
    void timeLimitSaysWhy();
    void crowdKeepsTheBound_data();
    void crowdKeepsTheBound();
};

void TstDaemonRoom::haltFindsAPlace_data()
{
    QTest::addColumn<bool>("inFlight"); // the token's places hold requests in flight, not idle ones
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("the token's idle connections in every place, a halt with it") << false << halt << 200;
    QTest::newRow("the token's idle connections in every place, a poll with it")
        << false << pollRequest << 200;
    QTest::newRow("the token's requests in flight in every place, a halt with it") << true << halt << 200;
    // Nothing can go for it: its next request waits for one of its own to end (503), its
    // halt never does.
    QTest::newRow("the token's requests in flight in every place, a poll with it")
        << true << pollRequest << 503;
}

// The line controller fills every place at the bound with its own connections: a pool kept
// alive or leaked (one GET each, never closed), or requests sent at once that the machine
// holds. Its halt on a connection of its own is still answered 200 and halts; the port holds
// no more than the bound once it is answered, and every request in flight is answered too.
void TstDaemonRoom::haltFindsAPlace()
{
    QFETCH(bool, inFlight);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    constexpr int bound = 8;
    RoomWorld world(bound);
    std::vector<int> own;
    const auto closeOwn = qScopeGuard([&] {
        for (const int fd : own)
            ::close(fd);
    });
    freshGates();
    auto letGo = qScopeGuard([inFlight] { heldGate.release(inFlight ? bound : 0); });
    const QByteArray job = "POST /job HTTP/1.1\r\n" + host + bearer + "Content-Length: 2\r\n\r\n{}";
    for (int i = 0; i < bound; ++i) {
        own.push_back(connectTo(world.httpPort, 10000));
        if (inFlight)
            QCOMPARE(::send(own.back(), job.constData(), size_t(job.size()), MSG_NOSIGNAL),
                     ssize_t(job.size()));
        else
            QCOMPARE(ask(own.back(), pollRequest), 200);
    }
    if (inFlight)
        QVERIFY(heldEntered.tryAcquire(1, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), bound, 10000);
    const int fd = connectTo(world.httpPort, 10000);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(ask(fd, request), status);
    QCOMPARE(world.active.isHalting(), request == halt);
    QVERIFY(connectionCount(world.daemon) <= bound);
    // Every request in flight is answered, its place kept meanwhile.
    letGo.dismiss();
    if (inFlight) {
        heldGate.release(bound);
        for (const int held : own)
            QCOMPARE(readAnswer(held), 200);
    }
    QVERIFY(connectionCount(world.daemon) <= bound);
}

// A crowd of silent clients from the line controller's own address (every local process of a
// station connects from it) fills every place, each taken up once the system's wait for its
// first bytes has run out. The controller's next connection, one its library opens and writes
// on a moment later, is taken up while the crowd is young: the address may hold as expected
// only as many connections as the token held there lately (one), so the crowd is a crowd, the
// controller's connection takes one of its places and its request is answered 200.
void TstDaemonRoom::crowdFromTheTokensAddress()
{
    constexpr int bound = 16;
    RoomWorld world(bound);
    // Its requests with the token come from here.
    const int first = connectTo(world.httpPort, 10000);
    QCOMPARE(ask(first, pollRequest), 200);
    ::close(first);
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 5000);
    int done[2];
    QVERIFY(pipe(done) == 0);
    const pid_t child = crowdClients(world.httpPort, bound, Crowd{{}, {}, 0, false, false}, done[1]);
    QVERIFY(child > 0);
    ::close(done[1]);
    const auto stop = qScopeGuard([child, done] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(done[0]);
    });
    pollfd connected{done[0], POLLIN, 0};
    QVERIFY(::poll(&connected, 1, 60000) == 1);
    // The crowd is taken up some 3 s after it connected, young (not past its 3 s) for 3 s
    // more: the controller connects 1 s after it, writes 3.5 s after its own connect, and is
    // taken up in between. The schedule is this test's; a machine too slow to keep it fails
    // the test as too slow, not the program.
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1000);
    const int fd = connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    const qint64 connectedAt = clock.elapsed();
    QTest::qWait(3500);
    const qint64 writtenAt = clock.elapsed();
    QVERIFY2(
        connectedAt < 1500 && writtenAt - connectedAt < 4500,
        qPrintable(QStringLiteral("too slow for this test: connected %1 ms and wrote %2 ms after the crowd "
                                  "(1000 and 4500 meant)")
                       .arg(connectedAt)
                       .arg(writtenAt)));
    QCOMPARE(connectionCount(world.daemon), bound);
    QCOMPARE(ask(fd, pollRequest), 200);
    QVERIFY(connectionCount(world.daemon) <= bound);
}

void TstDaemonRoom::timeLimitSaysWhy_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("headMs");      // the head's limit here, in place of 10 s
    QTest::addColumn<bool>("crowdedLog"); // the lines a crowd shares are spent meanwhile
    QTest::addColumn<QString>("logged");
    QTest::newRow("a head not whole in time")
        << "GET /fast HTTP/1.1\r\n" + host << 1000 << false
        << QStringLiteral("connection closed: request head not complete in time");
    QTest::newRow("the token's head not whole in time, the log crowded")
        << "GET /fast HTTP/1.1\r\n" + host + bearer << 1000 << true
        << QStringLiteral("connection closed: request head not complete in time");
    // 10 s and 1 s for each 64 KiB announced.
    QTest::newRow("a body not whole in time")
        << "POST /fast HTTP/1.1\r\n" + host + bearer + "Content-Length: 10\r\n\r\n01234" << 10000 << true
        << QStringLiteral("connection closed: request body not complete in time");
}

// A request its client does not finish within its time limit is answered 408 (Request
// Timeout, Connection: close) and its connection closed, and the day log says why, also when
// a crowd has spent the lines all clients share, if the request carries the token.
void TstDaemonRoom::timeLimitSaysWhy()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, headMs);
    QFETCH(bool, crowdedLog);
    QFETCH(QString, logged);
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes, roomRoutes);
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setHeadTimeout(headMs); }, Qt::BlockingQueuedConnection);
    const int fd = connectTo(world.httpPort, 30000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), ssize_t(sent.size()));
    if (crowdedLog) {
        LogThrottle crowd;
        for (int i = 0; i <= LogThrottle::sharedLinesPerWindow; ++i)
            crowd.allow(QStringLiteral("crowd"), QStringLiteral("127.1.%1.1").arg(i));
    }
    QByteArray answer;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, got);
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 408 Request Timeout\r\n"), answer.constData());
    QVERIFY2(answer.contains("Connection: close\r\n"), answer.constData());
    QTRY_VERIFY_WITH_TIMEOUT(world.log.count(logged, QtWarningMsg) > 0, 5000);
}

void TstDaemonRoom::crowdKeepsTheBound_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<bool>("requests"); // the crowd's clients ask for the open page, never reading
    QTest::newRow("idle crowd") << false << false;
    QTest::newRow("reconnecting crowd") << true << false;
    QTest::newRow("never-reading crowd") << false << true;
}

// Crowds four times the bound come and go while the line controller polls, halts, and a
// request of its is held for the machine; the descriptors the program holds on the port are
// sampled every few milliseconds for 4 s: never more than the bound (one more only in the
// moment a newcomer is judged or a halt served past it, which no sample between two of the
// server's events can see).
void TstDaemonRoom::crowdKeepsTheBound()
{
    QFETCH(bool, reconnect);
    QFETCH(bool, requests);
    constexpr int bound = 64;
    RoomWorld world(bound);
    // A request of the controller's held for the machine, and its kept connection.
    freshGates();
    const int held = connectTo(world.httpPort, 10000);
    const QByteArray job = "POST /job HTTP/1.1\r\n" + host + bearer + "Content-Length: 2\r\n\r\n{}";
    QCOMPARE(::send(held, job.constData(), size_t(job.size()), MSG_NOSIGNAL), ssize_t(job.size()));
    QVERIFY(heldEntered.tryAcquire(1, 10000));
    auto letGo = qScopeGuard([] { heldGate.release(); });
    const int kept = connectTo(world.httpPort, 10000);
    const auto closeBoth = qScopeGuard([held, kept] {
        ::close(held);
        ::close(kept);
    });
    QCOMPARE(ask(kept, pollRequest), 200);
    Crowd crowd;
    crowd.reconnect = reconnect;
    if (requests)
        crowd.opening = QByteArray("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30);
    int done[2];
    QVERIFY(pipe(done) == 0);
    const pid_t child = crowdClients(world.httpPort, 4 * bound, crowd, done[1]);
    QVERIFY(child > 0);
    ::close(done[1]);
    const auto stop = qScopeGuard([child, done] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(done[0]);
    });
    // Sampled every 5 ms by this test's clock, polls and a fresh halt among the samples.
    int most = 0;
    int samples = 0;
    QStringList answers;
    QElapsedTimer clock;
    clock.start();
    qint64 nextAsk = 500;
    while (clock.elapsed() < 4000) {
        const qint64 sampledAt = clock.elapsed();
        most = std::max(most, descriptorsOnPort(world.daemon, world.httpPort));
        ++samples;
        if (clock.elapsed() >= nextAsk) {
            answers << QString::number(ask(kept, pollRequest));
            const int fresh = connectTo(world.httpPort, 10000);
            answers << QString::number(ask(fresh, nextAsk == 3500 ? halt : pollRequest));
            ::close(fresh);
            nextAsk += 1000;
        }
        QThread::msleep(quint32(std::clamp<qint64>(sampledAt + 5 - clock.elapsed(), 0, 5)));
    }
    letGo.dismiss();
    heldGate.release();
    QCOMPARE(readAnswer(held), 200);
    std::fprintf(stderr, "%d samples in %lld ms, at most %d descriptors on the port, bound %d\n", samples,
                 static_cast<long long>(clock.elapsed()), most, bound);
    QVERIFY2(most <= bound, qPrintable(QString::number(most)));
    QVERIFY2(answers.count(QStringLiteral("200")) == answers.size(),
             qPrintable(answers.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TstDaemonRoom)
#include "tst_daemon_room.moc"
