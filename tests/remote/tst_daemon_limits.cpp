// What one client can hold of the remote interface: pipelined requests, bodies,
// idle and trickling connections, WebSocket data it never reads, and the log it writes;
// and what it can slip past the listener.

#include "MediaWorld.h"
#include "NeverReadingClients.h"
#include "OwnStatus.h"
#include "RemoteWorld.h"
#include "records/Job.h"
#include "remote/FreedMemory.h"
#include "remote/LogThrottle.h"
#include "remote/listener/ListenerLimits.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QLoggingCategory>
#include <QHttpServerRequest>
#include <QMutex>
#include <QSet>
#include <QSemaphore>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

QSemaphore slowEntered;
QSemaphore slowGate;

QHttpServerResponse slowRoute(const RouteCall &)
{
    slowEntered.release();
    slowGate.tryAcquire(1, 20000);
    return Daemon::jsonAnswer({{QStringLiteral("slow"), true}});
}

QHttpServerResponse fastRoute(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("fast"), true}});
}

// An open route's page and an authorised answer larger than any open route's.
const QByteArray openPage(256 * 1024, 'o');
const QByteArray wholeSnapshot(3 * 1024 * 1024, 's');

QHttpServerResponse openPageRoute(const RouteCall &)
{
    return QHttpServerResponse("application/javascript", openPage);
}

QHttpServerResponse snapshotRoute(const RouteCall &)
{
    return QHttpServerResponse("application/json", wholeSnapshot);
}

const std::array<Route, 3> shedRoutes{{
    {1, RouteMethod::Get, "/jquery-3.7.1.min.js", "test", &openPageRoute, RouteLane::Inline, 4096},
    {2, RouteMethod::Get, "/snapshot", "test", &snapshotRoute, RouteLane::Inline, Daemon::maxBodyBytes},
    {3, RouteMethod::Get, "/halt", "test", &fastRoute, RouteLane::Inline, Daemon::maxBodyBytes},
}};

const std::array<Route, 2> laneRoutes{{
    {1, RouteMethod::Get, "/slow", "test", &slowRoute, RouteLane::Waiting, Daemon::maxBodyBytes},
    {2, RouteMethod::Any, "/fast", "test", &fastRoute, RouteLane::Inline, Daemon::maxBodyBytes},
}};

// With a token set: a route that waits for the machine, one answered at once, a halt and a
// page open to all.
const std::array<Route, 4> poolRoutes{{
    {1, RouteMethod::Get, "/jquery-3.7.1.min.js", "test", &openPageRoute, RouteLane::Inline, 4096},
    {2, RouteMethod::Any, "/fast", "test", &fastRoute, RouteLane::Inline, Daemon::maxBodyBytes},
    {3, RouteMethod::Get, "/halt", "test", &fastRoute, RouteLane::Inline, Daemon::maxBodyBytes},
    {4, RouteMethod::Get, "/active_id", "test", &fastRoute, RouteLane::Inline, Daemon::maxBodyBytes},
}};

QSemaphore heldEntered;
QSemaphore heldGate;
// The rows of the crowd table whose requests reached their routes.
QMutex appliedLock;
QSet<int> appliedRows;

void applied(const RouteCall &call)
{
    const QMutexLocker locked(&appliedLock);
    appliedRows.insert(call.request.query().queryItemValue(QStringLiteral("row")).toInt());
}

QHttpServerResponse heldRoute(const RouteCall &call)
{
    applied(call);
    heldEntered.release();
    heldGate.tryAcquire(1, 60000);
    return Daemon::jsonAnswer({{QStringLiteral("held"), true}});
}

QHttpServerResponse appliedRoute(const RouteCall &call)
{
    applied(call);
    return Daemon::jsonAnswer({{QStringLiteral("fast"), true}});
}

// Named as the routes a line controller uses; the two that wait for the interface thread
// are held there until the test lets them go. The page is open to all, as the home page's
// script is, and larger than what the system buffers for a client that does not read it.
const std::array<Route, 4> begunRoutes{{
    {1, RouteMethod::Post, "/job", "test", &heldRoute, RouteLane::Waiting, Daemon::maxBodyBytes},
    {2, RouteMethod::Post, "/property", "test", &heldRoute, RouteLane::Waiting, Daemon::maxBodyBytes},
    {3, RouteMethod::Any, "/fast", "test", &appliedRoute, RouteLane::Inline, Daemon::maxBodyBytes},
    {4, RouteMethod::Get, "/jquery-3.7.1.min.js", "test", &openPageRoute, RouteLane::Inline, 4096},
}};

// Changes, each held for the machine in its turn: the first waits until the test lets it go.
const std::array<Route, 2> aheadRoutes{{
    {1, RouteMethod::Post, "/held", "test", &heldRoute, RouteLane::Change, Daemon::maxBodyBytes},
    {2, RouteMethod::Post, "/apply", "test", &appliedRoute, RouteLane::Change, Daemon::maxBodyBytes},
}};

// Resident memory of this process, in KiB.
qint64 residentKb()
{
    return ownStatusKb("VmRSS:");
}

bool connectTo(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(10000);
}

// Reads until the peer closes or the limit passes, serving this thread's events.
QByteArray readUntilClosed(QTcpSocket &socket, int limitMs = 20000)
{
    QByteArray answer;
    QDeadlineTimer limit(limitMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForReadyRead(10);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

QByteArray readUntil(QTcpSocket &socket, const QByteArray &marker, int count = 1, int limitMs = 20000)
{
    QByteArray answer;
    QDeadlineTimer limit(limitMs);
    while (answer.count(marker) < count && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        socket.waitForReadyRead(5);
        answer += socket.readAll();
    }
    return answer;
}

// Peak resident memory since the last reset, in KiB; 0 where the peak cannot be reset.
qint64 peakResidentKb()
{
    return ownStatusKb("VmHWM:");
}

bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A child process that keeps count connections open to port, each sending a request
// head one byte every half second and never finishing it; a connection the server
// closes is opened again at once. Only system calls run in the child.
pid_t trickle(quint16 port, int count)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (int fd = 3; fd < 4096; ++fd)
        ::close(fd);
    constexpr int most = 1000;
    int fds[most];
    bool started[most];
    count = std::min(count, most);
    std::fill_n(fds, count, -1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static const char head[] = "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (;;) {
        for (int i = 0; i < count; ++i) {
            if (fds[i] < 0) {
                fds[i] = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                started[i] = false;
                if (fds[i] >= 0)
                    connect(fds[i], reinterpret_cast<const sockaddr *>(&address), sizeof address);
                continue;
            }
            const ssize_t sent = started[i] ? send(fds[i], "a", 1, MSG_NOSIGNAL)
                                            : send(fds[i], head, sizeof head - 1, MSG_NOSIGNAL);
            if (sent > 0) {
                started[i] = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN && errno != EINPROGRESS) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
        if (getppid() == 1)
            _exit(0);
        const timespec pause{0, 500 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// The file limit raised while it lives, to 8192 where the hard limit allows: a crowd's
// connections are a child's, the server's this process's. enough: it holds three for each of
// clients.
struct RaisedFileLimit {
    explicit RaisedFileLimit(int clients)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit raised = saved;
        raised.rlim_cur = std::min<rlim_t>(saved.rlim_max, 8192);
        enough = raised.rlim_cur >= rlim_t(3 * clients) && setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
    ~RaisedFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    rlimit saved{};
    bool enough = false;
};

// Sends one request on a connection of its own; the status and how long the answer took.
QPair<int, qint64> timedRequest(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    if (!connectTo(socket, port))
        return {0, clock.elapsed()};
    socket.write(request);
    const QByteArray answer = readUntil(socket, "\r\n\r\n", 1, 10000);
    return {answer.mid(9, 3).toInt(), clock.elapsed()};
}

// The server's listening descriptor on port, in this process; -1 when there is none.
int listeningDescriptor(quint16 port)
{
    int found = -1;
    if (DIR *open = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(open)) {
            const int fd = atoi(entry->d_name);
            sockaddr_in address{};
            socklen_t size = sizeof address;
            int listening = 0;
            socklen_t length = sizeof listening;
            if (entry->d_name[0] != '.' &&
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
                ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
                found = fd;
        }
        closedir(open);
    }
    return found;
}

// Connections the system holds waiting to be accepted on a listening descriptor: asked of
// the socket itself, a microsecond, not read from the system's table of every connection
// (which a crowd makes tens or hundreds of milliseconds long).
int acceptQueue(int listening)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(listening, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? int(info.tcpi_unacked) : -1;
}

int connectionCount(Daemon *daemon)
{
    int count = 0;
    QMetaObject::invokeMethod(
        daemon, [&] { count = daemon->connectionCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

qint64 onDaemon(Daemon *daemon, qint64 (Daemon::*read)() const)
{
    qint64 value = 0;
    QMetaObject::invokeMethod(
        daemon, [&] { value = (daemon->*read)(); }, Qt::BlockingQueuedConnection);
    return value;
}

// What comes on fd until the server ends the connection (or limitMs pass: then ended is
// false).
QByteArray readToEnd(int fd, bool &ended, int limitMs = 20000)
{
    QByteArray bytes;
    QDeadlineTimer limit(limitMs);
    char chunk[4096];
    ended = false;
    while (!limit.hasExpired()) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            ended = true;
            break;
        }
        bytes.append(chunk, got);
    }
    return bytes;
}

// A masked binary frame of a WebSocket client (the mask is zero, so the payload stays),
// 126 to 65535 bytes long.
QByteArray binaryFrame(qsizetype size)
{
    QByteArray frame("\x82\xfe", 2);
    frame += char((size >> 8) & 0xff);
    frame += char(size & 0xff);
    frame += QByteArray(4, '\0');
    return frame + QByteArray(size, 'b');
}

} // namespace

class TstDaemonLimits : public QObject {
    Q_OBJECT

private slots:
    void pipelinedRequestsLeaveHaltFree();
    void pipelinedRequestsAreAnsweredInOrder();
    void tooManyRequestsAheadCloseTheConnection();
    void changesPastTheLimitBehindAHeldOne_data();
    void changesPastTheLimitBehindAHeldOne();
    void optionChangesPastTheLimit();
    void repeatedContentLength_data();
    void repeatedContentLength();
    void bodyWithoutTokenIsNeverKept();
    void tokenNeverReachesTheLog();
    void idleConnectionsClose();
    void crossSiteRequests_data();
    void crossSiteRequests();
    void longQueryWritesLittleLog();
    void webSocketClientThatNeverReadsIsDropped_data();
    void webSocketClientThatNeverReadsIsDropped();
    void smuggledRequest_data();
    void smuggledRequest();
    void tricklingHeadsLeaveHaltFree();
    void concurrentBodiesStayWithinTheBudget();
    void badRequestsWriteLittleLog();
    void connectionClose_data();
    void connectionClose();
    void endedConnectionsLeaveTheTable_data();
    void endedConnectionsLeaveTheTable();
    void upgradeOnTheHttpPort_data();
    void upgradeOnTheHttpPort();
    void ignoredUpgradeIsAnsweredOnce_data();
    void ignoredUpgradeIsAnsweredOnce();
    void tricklingBodiesLeaveTheBudget_data();
    void tricklingBodiesLeaveTheBudget();
    void answersNeverReadStayBounded();
    void authorisedAnswerOutlivesTheCrowd();
    void haltAnsweredAheadOfACrowdConnecting_data();
    void haltAnsweredAheadOfACrowdConnecting();
    void crowdAtTheBoundLeavesTheTokenServed_data();
    void crowdAtTheBoundLeavesTheTokenServed();
    void requestBegunOutlivesACrowdAtTheBound_data();
    void requestBegunOutlivesACrowdAtTheBound();
    void pauseAfterTheConnectIsNoSilence_data();
    void pauseAfterTheConnectIsNoSilence();
    void turnedAwayHearsWhy();
    void memoryHandedBackSpacedOut();
    void halfCloseAfterTheRequest_data();
    void halfCloseAfterTheRequest();
    void resetWhileHeldEndsAtOnce();
    void halfClosedChangesAreAnswered_data();
    void halfClosedChangesAreAnswered();
    void memoryHandedBackOnceACrowdGoes();
    void takenUpBeforeItsBytes_data();
    void takenUpBeforeItsBytes();
    void tokenPoolLeavesTheDoorFree_data();
    void tokenPoolLeavesTheDoorFree();
};

void TstDaemonLimits::pipelinedRequestsLeaveHaltFree()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    constexpr int count = 48000;
    const QByteArray one("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTcpSocket burst;
    QVERIFY(connectTo(burst, world.httpPort));
    burst.write(one.repeated(count));
    qint64 answers = 0;
    QByteArray tail;
    const auto readBurst = [&] {
        const QByteArray data = tail + burst.readAll();
        answers += data.count("HTTP/1.1 200");
        tail = data.right(11);
    };
    QList<qint64> haltMs;
    QDeadlineTimer limit(120000);
    while (answers < count && !limit.hasExpired() && burst.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        readBurst();
        if (haltMs.size() < 5 && answers > 2000 * (haltMs.size() + 1)) {
            // Halt on a connection of its own while the burst is being served.
            QTcpSocket halt;
            QElapsedTimer clock;
            clock.start();
            QVERIFY(connectTo(halt, world.httpPort));
            halt.write("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray answer;
            while (!answer.contains("\r\n\r\n") && clock.elapsed() < 20000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                readBurst();
                answer += halt.readAll();
            }
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
            haltMs.append(clock.elapsed());
        }
    }
    readBurst();
    QCOMPARE(answers, count);
    QVERIFY(haltMs.size() >= 3);
    std::sort(haltMs.begin(), haltMs.end());
    // Each halt waits for one turn of the burst at most; the median's bound is loose for
    // a loaded machine.
    QVERIFY2(
        haltMs.first() < 250 && haltMs.at(haltMs.size() / 2) < 1000,
        qPrintable(
            QStringLiteral("%1 ms, median %2 ms").arg(haltMs.first()).arg(haltMs.at(haltMs.size() / 2))));
}

void TstDaemonLimits::pipelinedRequestsAreAnsweredInOrder()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon, laneRoutes);
    // A body split across two sends, with a request behind it.
    QTcpSocket split;
    QVERIFY(connectTo(split, world.httpPort));
    split.write("POST /fast?n=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n01234");
    QVERIFY(split.waitForBytesWritten(10000));
    QTest::qWait(100);
    split.write("56789GET /fast?n=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray both = readUntil(split, "HTTP/1.1 ", 2);
    QCOMPARE(both.count("HTTP/1.1 200"), 2);

    // A request before an oversized one is answered first; the oversized one closes.
    QTcpSocket oversized;
    QVERIFY(connectTo(oversized, world.httpPort));
    oversized.write("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                    "POST /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2000000\r\n\r\n");
    const QByteArray answers = readUntilClosed(oversized);
    QVERIFY2(answers.startsWith("HTTP/1.1 200") && answers.indexOf("HTTP/1.1 413") > 0, answers.constData());

    // Behind a waiting request the next one is held and answered after it.
    QTcpSocket held;
    QVERIFY(connectTo(held, world.httpPort));
    held.write("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(held.waitForBytesWritten(10000));
    QVERIFY(slowEntered.tryAcquire(1, 20000));
    slowGate.release();
    const QByteArray ordered = readUntil(held, "HTTP/1.1 200", 2);
    QVERIFY2(ordered.indexOf("slow") >= 0 && ordered.indexOf("slow") < ordered.indexOf("fast"),
             ordered.constData());
}

void TstDaemonLimits::tooManyRequestsAheadCloseTheConnection()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon, laneRoutes);
    // Sent ahead while none is held, any number waits its turn in the connection.
    QTcpSocket deep;
    QVERIFY(connectTo(deep, world.httpPort));
    deep.write(QByteArray("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(1000));
    QCOMPARE(readUntil(deep, "HTTP/1.1 200", 1000).count("HTTP/1.1 200"), 1000);
    QCOMPARE(deep.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(world.log.count(QStringLiteral("connection closed: too many requests ahead"), QtWarningMsg), 0);

    QTcpSocket socket;
    QVERIFY(connectTo(socket, world.httpPort));
    socket.write("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY(socket.waitForBytesWritten(10000));
    QVERIFY(slowEntered.tryAcquire(1, 20000));
    socket.write(QByteArray("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(100));
    QTRY_COMPARE_WITH_TIMEOUT(
        world.log.count(QStringLiteral("connection closed: too many requests ahead"), QtWarningMsg), 1,
        20000);
    // The held request is still answered, then the connection ends; none behind it is.
    slowGate.release();
    const QByteArray answered = readUntilClosed(socket);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(answered.count("HTTP/1.1 "), 1);
    QVERIFY2(answered.startsWith("HTTP/1.1 200") && answered.contains(R"({"slow":true})"),
             answered.constData());
    // The server goes on serving others.
    QCOMPARE(world.http("GET", "/fast").status, 200);
}

void TstDaemonLimits::changesPastTheLimitBehindAHeldOne_data()
{
    QTest::addColumn<int>("ahead");
    QTest::addColumn<bool>("endsNow"); // the client ends its sending with the last request
    QTest::newRow("at the limit") << ListenerLimits::requestsAhead << false;
    QTest::newRow("one past it") << ListenerLimits::requestsAhead + 1 << false;
    QTest::newRow("100") << 100 << false;
    QTest::newRow("100, half-closed") << 100 << true;
}

// A change held for the machine (being applied), and more changes sent behind it on the same
// connection in one write than a connection may send ahead of its answers. At the limit all
// are applied and answered in order. Past it none behind is applied or answered, and the held
// one, applied, is answered before the connection ends: a change applied is never left
// unanswered.
void TstDaemonLimits::changesPastTheLimitBehindAHeldOne()
{
    QFETCH(int, ahead);
    QFETCH(bool, endsNow);
    {
        const QMutexLocker locked(&appliedLock);
        appliedRows.clear();
    }
    heldEntered.tryAcquire(heldEntered.available());
    heldGate.tryAcquire(heldGate.available());
    RemoteWorld world({}, RemoteWorld::WithDaemon, aheadRoutes);
    const int fd = ::connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    const auto post = [](const char *path, int row) {
        return "POST " + QByteArray(path) + "?row=" + QByteArray::number(row) +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    };
    const QByteArray held = post("/held", 0);
    QCOMPARE(::send(fd, held.constData(), size_t(held.size()), MSG_NOSIGNAL), ssize_t(held.size()));
    auto letGo = qScopeGuard([] { heldGate.release(); });
    QVERIFY(heldEntered.tryAcquire(1, 10000));
    QByteArray behind;
    for (int row = 1; row <= ahead; ++row)
        behind += post("/apply", row);
    QCOMPARE(::send(fd, behind.constData(), size_t(behind.size()), MSG_NOSIGNAL), ssize_t(behind.size()));
    if (endsNow)
        QCOMPARE(::shutdown(fd, SHUT_WR), 0);
    const bool past = ahead > ListenerLimits::requestsAhead;
    if (past)
        QTRY_COMPARE_WITH_TIMEOUT(
            world.log.count(QStringLiteral("connection closed: too many requests ahead"), QtWarningMsg), 1,
            10000);
    else
        QTest::qWait(300);
    letGo.dismiss();
    heldGate.release();
    bool ended = false;
    QByteArray received;
    const int answers = past ? 1 : ahead + 1;
    QDeadlineTimer limit(30000);
    while (!ended && received.count("HTTP/1.1 ") < answers && !limit.hasExpired())
        received += readToEnd(fd, ended, 50);
    if (past) {
        // The held change's answer, then the end: nothing behind it.
        received += readToEnd(fd, ended, 10000);
        QVERIFY2(ended, received.constData());
    }
    QCOMPARE(received.count("HTTP/1.1 200"), answers);
    QCOMPARE(received.count("HTTP/1.1 "), answers);
    QVERIFY2(received.startsWith("HTTP/1.1 200") && received.contains(R"({"held":true})"),
             received.constData());
    QList<int> applied;
    {
        const QMutexLocker locked(&appliedLock);
        applied = appliedRows.values();
    }
    std::sort(applied.begin(), applied.end());
    QList<int> expected{0};
    for (int row = 1; !past && row <= ahead; ++row)
        expected << row;
    QCOMPARE(applied, expected);
    QCOMPARE(world.log.count(QStringLiteral("connection closed: too many requests ahead"), QtWarningMsg),
             past ? 1 : 0);
}

// The same with the machine's own route: 100 POST /option in one write, the first held for
// the interface thread (this one, busy meanwhile) while the rest are framed. The first is
// applied and answered 200; none of the rest is applied.
void TstDaemonLimits::optionChangesPastTheLimit()
{
    MediaWorld media;
    media.openSessions();
    RemoteWorld world({}, RemoteWorld::WithDaemon);
    const int before = media.option.tubeInInterval();
    const int fd = ::connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QByteArray changes;
    for (int value = 3000; value < 3100; ++value)
        changes += "POST /option?name=tubeInInterval&value=" + QByteArray::number(value) +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    QCOMPARE(::send(fd, changes.constData(), size_t(changes.size()), MSG_NOSIGNAL), ssize_t(changes.size()));
    // Busy: the first change waits for this thread until the rest are framed.
    QDeadlineTimer framed(10000);
    while (world.log.count(QStringLiteral("connection closed: too many requests ahead"), QtWarningMsg) == 0 &&
           !framed.hasExpired())
        QThread::msleep(5);
    QCOMPARE(world.log.count(QStringLiteral("connection closed: too many requests ahead"), QtWarningMsg), 1);
    QByteArray received;
    bool ended = false;
    QDeadlineTimer limit(20000);
    while (!ended && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        received += readToEnd(fd, ended, 10);
    }
    QVERIFY2(ended, received.constData());
    QCOMPARE(received.count("HTTP/1.1 "), 1);
    QVERIFY2(received.startsWith("HTTP/1.1 200"), received.constData());
    QVERIFY(before != 3000);
    QCOMPARE(media.option.tubeInInterval(), 3000);
    QVERIFY(world.http("GET", "/option?name=tubeInInterval").body.contains(R"("tubeInInterval":3000)"));
}

void TstDaemonLimits::repeatedContentLength_data()
{
    QTest::addColumn<QByteArray>("lengths");
    QTest::newRow("conflicting") << QByteArray("Content-Length: 2\r\nContent-Length: 300000000\r\n");
    QTest::newRow("repeated") << QByteArray("Content-Length: 2\r\nContent-Length: 2\r\n");
    QTest::newRow("list") << QByteArray("Content-Length: 2, 2\r\n");
    QTest::newRow("signed") << QByteArray("Content-Length: +2\r\n");
}

void TstDaemonLimits::repeatedContentLength()
{
    QFETCH(QByteArray, lengths);
    RemoteWorld world({}, RemoteWorld::WithDaemon, laneRoutes);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, world.httpPort));
    socket.write("POST /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n" + lengths + "\r\n{}GET /fast HTTP/1.1\r\n\r\n");
    const QByteArray answer = readUntilClosed(socket);
    QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
    QCOMPARE(answer.count("HTTP/1.1 "), 1);
}

void TstDaemonLimits::bodyWithoutTokenIsNeverKept()
{
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    constexpr qint64 total = 30 * 1024 * 1024;
    QTcpSocket socket;
    QVERIFY(connectTo(socket, world.httpPort));
    const qint64 before = residentKb();
    socket.write("POST /property HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 QByteArray::number(total) + "\r\n\r\n");
    const QByteArray chunk(256 * 1024, ' ');
    qint64 sent = 0;
    QByteArray answer;
    QDeadlineTimer limit(60000);
    while (sent < total && !limit.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.bytesToWrite() < 1024 * 1024) {
            socket.write(chunk.left(qsizetype(std::min<qint64>(chunk.size(), total - sent))));
            sent += std::min<qint64>(chunk.size(), total - sent);
        }
        socket.waitForBytesWritten(10);
        answer += socket.readAll();
    }
    QCOMPARE(sent, total);
    QVERIFY(socket.waitForBytesWritten(20000) || socket.bytesToWrite() == 0);
    answer +=
        readUntil(socket, "Authentication required\n", answer.contains("Authentication required\n") ? 0 : 1);
    QVERIFY2(answer.startsWith("HTTP/1.1 401"), answer.left(200).constData());
    const qint64 grownKb = residentKb() - before;
    QVERIFY2(grownKb < 5 * 1024, qPrintable(QString::number(grownKb)));
    // The body was read past: the connection serves the next request.
    socket.write("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n");
    QVERIFY(readUntil(socket, "activeId").contains("HTTP/1.1 200"));
}

namespace {
QMutex recordsLock;
QStringList httpServerRecords;
QtMessageHandler previousHandler = nullptr;
void recordEverything(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category).startsWith("qt.httpserver")) {
        QMutexLocker lock(&recordsLock);
        httpServerRecords.append(text);
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// Keeps what Qt's HTTP server logs, its debug lines included, while it lives.
struct HttpServerRecording {
    HttpServerRecording()
    {
        httpServerRecords.clear();
        previousHandler = qInstallMessageHandler(recordEverything);
        QLoggingCategory::setFilterRules(QStringLiteral("x.debug=true\nqt.httpserver*.debug=true"));
    }
    ~HttpServerRecording()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("x.debug=true\nqt.httpserver*.debug=false"));
        qInstallMessageHandler(previousHandler);
    }
    Q_DISABLE_COPY_MOVE(HttpServerRecording)
};
} // namespace

void TstDaemonLimits::tokenNeverReachesTheLog()
{
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    HttpAnswer answer;
    {
        const HttpServerRecording recording;
        answer = world.http("GET", "/active_id", {}, {{"Authorization", "Bearer s3cret"}});
    }
    QMutexLocker lock(&recordsLock);
    QCOMPARE(answer.status, 200);
    QVERIFY(!httpServerRecords.isEmpty());
    for (const QString &record : std::as_const(httpServerRecords))
        QVERIFY2(!record.contains(QLatin1String("s3cret")), qPrintable(record));
}

void TstDaemonLimits::idleConnectionsClose()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectTo(*idle.back(), world.httpPort));
    }
    QTRY_VERIFY_WITH_TIMEOUT(connectionCount(world.daemon) >= 300, 20000);
    QCOMPARE(world.http("GET", "/halt").status, 200);
    QVERIFY(world.active.isHalting());
    // A short limit in place of the usual 30 s.
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setIdleTimeout(1000); }, Qt::BlockingQueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(idle.begin(), idle.end(),
                    [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
        10000);
    QCOMPARE(world.http("GET", "/active_id").status, 200);
}

void TstDaemonLimits::crossSiteRequests_data()
{
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<int>("status");
    QTest::newRow("cross-site") << Headers{{"Sec-Fetch-Site", "cross-site"}} << 403;
    QTest::newRow("same-site") << Headers{{"Sec-Fetch-Site", "same-site"}} << 403;
    QTest::newRow("cross-site, foreign origin")
        << Headers{{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}} << 403;
    QTest::newRow("same-origin") << Headers{{"Sec-Fetch-Site", "same-origin"}} << 200;
    QTest::newRow("none") << Headers{{"Sec-Fetch-Site", "none"}} << 200;
    QTest::newRow("no such header") << Headers{} << 200;
}

void TstDaemonLimits::crossSiteRequests()
{
    QFETCH(Headers, headers);
    QFETCH(int, status);
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QCOMPARE(world.http("GET", "/halt", {}, headers).status, status);
    QCOMPARE(world.active.isHalting(), status == 200);
    // With an Origin of the server's own page, the browser's mark does not matter.
    Headers own = headers;
    own.removeIf([](const auto &h) { return h.first == "Origin"; });
    own << qMakePair(QByteArray("Origin"), "http://127.0.0.1:" + QByteArray::number(world.httpPort));
    QCOMPARE(world.http("GET", "/active_id", {}, own).status, 200);
}

void TstDaemonLimits::longQueryWritesLittleLog()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QByteArray query("9");
    while (query.size() < 16 * 1024)
        query += "&9";
    world.log.clear();
    QCOMPARE(world.http("POST", "/machine/enable?" + QString::fromLatin1(query), "").status, 200);
    qsizetype bytes = 0;
    for (const XLogCapture::Record &record : world.log.records())
        bytes += record.text.toUtf8().size() + 60; // the prefix each log line carries
    QVERIFY2(bytes < 4096, qPrintable(QString::number(bytes)));
    QCOMPARE(world.log.count(QStringLiteral("skipping machine id"), QtWarningMsg), 4);
}

void TstDaemonLimits::webSocketClientThatNeverReadsIsDropped_data()
{
    QTest::addColumn<int>("clients");
    QTest::newRow("one") << 1;
    QTest::newRow("forty") << 40;
}

void TstDaemonLimits::webSocketClientThatNeverReadsIsDropped()
{
    QFETCH(int, clients);
    RemoteWorld world({}, RemoteWorld::WithWs);
    const qint64 before = residentKb();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < clients; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket &socket = *sockets.back();
        QVERIFY(connectTo(socket, world.wsPort));
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(world.wsPort) +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QVERIFY(readUntil(socket, "\r\n\r\n").startsWith("HTTP/1.1 101"));
        // From now on nothing is read: what the server sends piles up on its side.
        socket.setReadBufferSize(4096);
    }
    QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), clients, 10000);
    const QByteArray frame = binaryFrame(60 * 1024);
    QElapsedTimer clock;
    clock.start();
    qint64 mostKb = 0;
    while (world.ws->clientCount() > 0 && clock.elapsed() < 30000) {
        for (auto &socket : sockets)
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 512 * 1024)
                socket->write(frame);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        mostKb = std::max(mostKb, residentKb() - before);
    }
    QCOMPARE(world.ws->clientCount(), 0);
    // A line each, as far as the bound of the lines about clients lets them through.
    const int dropped = world.log.count(QStringLiteral("ws client dropped"), QtWarningMsg);
    QVERIFY2(dropped <= LogThrottle::warningsPerWindow, qPrintable(QString::number(dropped)));
    sockets.clear();
    // What the dropped clients left unread is handed back, not kept for the next flood:
    // at once, or once the spacing since the last time is up.
    QTRY_VERIFY2_WITH_TIMEOUT(
        residentKb() - before < 20 * 1024,
        qPrintable(QStringLiteral("%1 KiB after, %2 KiB at most").arg(residentKb() - before).arg(mostKb)),
        int(FreedMemory::spacingMs) + 10000);
    // Told, not judged: what the flood held at its most.
    std::fprintf(stderr, "%d clients: grown by %lld KiB at most\n", clients, static_cast<long long>(mostKb));
}

void TstDaemonLimits::smuggledRequest_data()
{
    // Each hides a halt in what the listener must not take for a body (or must take
    // for one where the server would not); neither reader may see what the other does.
    const QByteArray inner("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray length = QByteArray::number(inner.size());
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("blank before the colon") << "Content-Length : " + length << inner;
    QTest::newRow("tab before the colon") << "Content-Length\t: " + length << inner;
    QTest::newRow("folded line") << "X-Pad: a\r\n Content-Length: " + length << inner;
    QTest::newRow("bare CR") << "X-Pad: a\rContent-Length: " + length << inner;
    QTest::newRow("NUL in a name") << QByteArray("Content-Length\0: ", 17) + length << inner;
    QTest::newRow("NUL in a value") << QByteArray("X-Pad: a\0b", 10) << inner;
    QTest::newRow("no colon") << QByteArray("Content-Length ") + length << inner;
    QTest::newRow("blank in the request line") << QByteArray("X-Pad: a") << inner;
    // The access check reads one of them; the server might read the other.
    QTest::newRow("two hosts") << QByteArray("Host: example.com") << inner;
    // The access check reads one of them; a route might read the other.
    QTest::newRow("two authorizations")
        << QByteArray("Authorization: Bearer s3cret\r\nAuthorization: Bearer other") << inner;
    // The target names a host of its own, which HTTP puts before the Host header.
    QTest::newRow("absolute form naming another host") << QByteArray("Authorization: Bearer s3cret") << inner;
}

void TstDaemonLimits::smuggledRequest()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, body);
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    const QByteArray tag(QTest::currentDataTag());
    const QByteArray first = tag == "blank in the request line" ? "GET  /favicon.ico HTTP/1.1\r\n"
                             : tag == "absolute form naming another host"
                                 ? "GET http://other.example/active_id HTTP/1.1\r\n"
                                 : "GET /favicon.ico HTTP/1.1\r\n";
    QTcpSocket socket;
    QVERIFY(connectTo(socket, world.httpPort));
    socket.write(first + "Host: 127.0.0.1\r\n" + line + "\r\n\r\n" + body);
    const QByteArray answer = readUntilClosed(socket);
    QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.left(200).constData());
    QCOMPARE(answer.count("HTTP/1.1 "), 1);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!world.active.isHalting());
    // The same head, well formed, serves the page and takes the halt for its body.
    QCOMPARE(world.http("GET", "/favicon.ico", body).status, 200);
    QVERIFY(!world.active.isHalting());
}

void TstDaemonLimits::tricklingHeadsLeaveHaltFree()
{
    // Few enough descriptors that the connection bound is reached by the tricklers.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &lowered) == 0);
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &saved); });
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    const pid_t child = trickle(world.httpPort, 900);
    QVERIFY(child > 0);
    const auto stop = qScopeGuard([child] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    });
    // A loaded machine accepts the tricklers slowly; only the halt below is timed.
    QTRY_VERIFY_WITH_TIMEOUT(connectionCount(world.daemon) >= 700, 150000);
    const QByteArray halt("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QList<qint64> haltMs;
    for (int i = 0; i < 5; ++i) {
        const auto [status, ms] = timedRequest(world.httpPort, halt);
        QCOMPARE(status, 200);
        haltMs.append(ms);
        QTest::qWait(300);
    }
    std::sort(haltMs.begin(), haltMs.end());
    QVERIFY2(haltMs.at(2) < 1000, qPrintable(QString::number(haltMs.at(2))));
    QVERIFY(world.active.isHalting());
    // A head never completed is closed in time, however its bytes trickle in.
    world.log.clear();
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setHeadTimeout(1000); }, Qt::BlockingQueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(
        world.log.count(QStringLiteral("connection closed: request head not complete"), QtWarningMsg) > 0,
        10000);
    QCOMPARE(timedRequest(world.httpPort, halt).first, 200);
}

void TstDaemonLimits::concurrentBodiesStayWithinTheBudget()
{
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    constexpr int clients = 10;
    constexpr qint64 total = 31 * 1024 * 1024;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < clients; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectTo(*sockets.back(), world.httpPort));
    }
    const bool peakKnown = resetPeakResident();
    const qint64 before = residentKb();
    qint64 peak = before;
    // An empty object padded with blanks: valid, and cheap to parse.
    const QByteArray chunk(256 * 1024, ' ');
    std::vector<qint64> sent(clients, 0);
    std::vector<QByteArray> answers(clients);
    for (auto &socket : sockets)
        socket->write("POST /property HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n"
                      "Content-Length: " +
                      QByteArray::number(total) + "\r\n\r\n{}");
    std::fill(sent.begin(), sent.end(), 2);
    QDeadlineTimer limit(120000);
    const auto answered = [&] {
        return std::all_of(answers.begin(), answers.end(),
                           [](const QByteArray &a) { return a.contains("\r\n\r\n"); });
    };
    while (!answered() && !limit.hasExpired()) {
        for (int i = 0; i < clients; ++i) {
            QTcpSocket &socket = *sockets[size_t(i)];
            if (sent[size_t(i)] < total && socket.bytesToWrite() < 512 * 1024) {
                const qint64 n = std::min<qint64>(chunk.size(), total - sent[size_t(i)]);
                socket.write(chunk.left(qsizetype(n)));
                sent[size_t(i)] += n;
            }
            answers[size_t(i)] += socket.readAll();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        peak = std::max(peak, residentKb());
    }
    QVERIFY(answered());
    if (peakKnown)
        peak = std::max(peak, peakResidentKb());
    int served = 0;
    int refused = 0;
    for (const QByteArray &answer : answers) {
        // Whatever the route answers (this world's machine refuses the snapshot), it
        // read the body.
        served += answer.startsWith("HTTP/1.1 ") && !answer.startsWith("HTTP/1.1 503") ? 1 : 0;
        refused += answer.startsWith("HTTP/1.1 503") ? 1 : 0;
    }
    QVERIFY2(served >= 1 && refused >= 1 && served + refused == clients,
             qPrintable(QStringLiteral("%1 served, %2 refused: %3")
                            .arg(served)
                            .arg(refused)
                            .arg(QString::fromLatin1(
                                std::find_if(answers.begin(), answers.end(), [](const QByteArray &a) {
                                    return !a.startsWith("HTTP/1.1 503");
                                })->left(300)))));
    const qint64 grownKb = peak - before;
    QVERIFY2(grownKb < 150 * 1000, qPrintable(QString::number(grownKb)));
}

void TstDaemonLimits::badRequestsWriteLittleLog()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    const auto post = [](const QByteArray &path, const QByteArray &body) {
        return "POST " + path +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    };
    const QList<QByteArray> kinds{
        post("/property", "{not json" + QByteArray(500, 'x')),
        post("/options", R"({"speed":99})"),
        post("/property", R"({"noSuchSection":{}})"),
        post("/machine/enable?9=1&10=1&11=1&12=1", {}),
    };
    world.log.clear();
    constexpr int count = 3000;
    constexpr int batch = 50; // below the requests one connection may send ahead
    for (const QByteArray &request : kinds) {
        QTcpSocket socket;
        QVERIFY(connectTo(socket, world.httpPort));
        for (int done = 0; done < count; done += batch) {
            socket.write(request.repeated(batch));
            const QByteArray answers = readUntil(socket, "HTTP/1.1 ", batch);
            QCOMPARE(answers.count("HTTP/1.1 "), batch);
            QVERIFY2(!answers.contains("HTTP/1.1 5"), answers.left(300).constData());
        }
    }
    qsizetype bytes = 0;
    for (const XLogCapture::Record &record : world.log.records())
        bytes += record.text.toUtf8().size() + 60; // the prefix each log line carries
    QVERIFY2(bytes < 300 * 1000, qPrintable(QString::number(bytes)));
    // Each kind still says what happened, and how much went unsaid.
    for (const char *kind :
         {"non-json-body", "options refused", "snapshot refused: unknown section", "skipping machine id"})
        QVERIFY2(world.log.count(QLatin1String(kind), QtWarningMsg) > 0, kind);
}

void TstDaemonLimits::connectionClose_data()
{
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<int>("answers");
    QTest::addColumn<bool>("closed");
    const QByteArray close("Connection: close\r\n");
    QTest::newRow("kept") << QByteArray("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 1 << false;
    QTest::newRow("close") << "GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\n" << 1 << true;
    QTest::newRow("close among others")
        << QByteArray("GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive, Close\r\n\r\n") << 1
        << true;
    QTest::newRow("HTTP/1.0") << QByteArray("GET /fast HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n") << 1 << true;
    QTest::newRow("HTTP/1.0 kept")
        << QByteArray("GET /fast HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n") << 1
        << false;
    QTest::newRow("with a body") << "POST /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close +
                                        "Content-Length: 2\r\n\r\n{}"
                                 << 1 << true;
    QTest::newRow("nothing after it served")
        << "GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\nGET /fast HTTP/1.1\r\n\r\n"
        << 1 << true;
    QTest::newRow("waiting route") << "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\n"
                                   << 1 << true;
    QTest::newRow("refused") << "GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n" +
                                    close + "\r\n"
                             << 1 << true;
}

void TstDaemonLimits::connectionClose()
{
    QFETCH(QByteArray, requests);
    QFETCH(int, answers);
    QFETCH(bool, closed);
    RemoteWorld world({}, RemoteWorld::WithDaemon, laneRoutes);
    slowGate.release();
    QTcpSocket socket;
    QVERIFY(connectTo(socket, world.httpPort));
    socket.write(requests);
    QByteArray received = readUntil(socket, "HTTP/1.1 ", answers);
    // The answer is complete before the end; nothing more comes after it.
    if (closed) {
        received += readUntilClosed(socket, 10000);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    } else {
        QTest::qWait(300);
        received += socket.readAll();
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }
    QCOMPARE(received.count("HTTP/1.1 "), answers);
    QVERIFY2(received.endsWith("}") || received.endsWith("\n"), received.constData());
    slowEntered.tryAcquire(slowEntered.available());
    slowGate.tryAcquire(slowGate.available());
}

void TstDaemonLimits::endedConnectionsLeaveTheTable_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<QByteArray>("request");
    // 0: the server ends the connection after its answer; 1: the client, once answered;
    // 2: the client, before its answer comes.
    QTest::addColumn<int>("ending");
    const QByteArray bearer("Authorization: Bearer s3cret\r\n");
    const QByteArray close("Connection: close\r\n");
    const QByteArray halt("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const QByteArray poll("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QTest::newRow("token set, halts with Connection: close") << true << halt + bearer + close + "\r\n" << 0;
    QTest::newRow("token set, polls with Connection: close") << true << poll + bearer + close + "\r\n" << 0;
    QTest::newRow("no token set, halts with Connection: close") << false << halt + close + "\r\n" << 0;
    QTest::newRow("no token set, polls in HTTP/1.0")
        << false << QByteArray("GET /active_id HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n") << 0;
    QTest::newRow("token set, polls, the client ends once answered") << true << poll + bearer + "\r\n" << 1;
    QTest::newRow("token set, halts, the client ends before its answer") << true << halt + bearer + "\r\n"
                                                                         << 2;
}

// However a connection ends and whichever side ends it, it gives its place back at once:
// clients three times the bound, each asking once as it connects, are all answered, the
// table is empty once they have gone, and a halt finds room.
void TstDaemonLimits::endedConnectionsLeaveTheTable()
{
    QFETCH(bool, token);
    QFETCH(QByteArray, request);
    QFETCH(int, ending);
    constexpr int bound = 8;
    RemoteWorld world(token ? "remote_token=s3cret\n" : QByteArray(),
                      RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    world.bearer = token ? "s3cret" : "";
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    for (int i = 0; i < 3 * bound; ++i) {
        const int fd = ::connectTo(world.httpPort, 10000);
        QVERIFY(fd >= 0);
        const auto closeIt = qScopeGuard([fd] { ::close(fd); });
        if (ending == 2) {
            QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                     ssize_t(request.size()));
            continue;
        }
        QCOMPARE(ask(fd, request), 200);
        if (ending == 0) {
            char byte;
            QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t(0)); // the server ended it
        }
    }
    // The idle sweep would take 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 5000);
    QCOMPARE(world.http("GET", "/halt").status, 200);
}

void TstDaemonLimits::upgradeOnTheHttpPort_data()
{
    QTest::addColumn<QByteArray>("head");
    const QByteArray key("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n");
    QTest::newRow("websocket") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                                  "Upgrade: websocket\r\n" +
                                      key;
    QTest::newRow("websocket, token route")
        << "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n"
           "Connection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n" +
               key;
    QTest::newRow("upgrade without its connection token")
        << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n");
    QTest::newRow("CONNECT") << QByteArray("CONNECT 127.0.0.1:22 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
}

void TstDaemonLimits::upgradeOnTheHttpPort()
{
    QFETCH(QByteArray, head);
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    const HttpServerRecording recording;
    // A pipelining client takes each answer for its next request: a second answer
    // would be taken for the halt's.
    QTcpSocket socket;
    QVERIFY(connectTo(socket, world.httpPort));
    socket.write(head + "\r\nGET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n");
    const QByteArray answer = readUntilClosed(socket);
    QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.left(300).constData());
    QCOMPARE(answer.count("HTTP/1.1 "), 1);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!world.active.isHalting());
    // The server never saw it, so it said nothing of it.
    QMutexLocker lock(&recordsLock);
    for (const QString &record : std::as_const(httpServerRecords))
        QVERIFY2(!record.contains(QLatin1String("WebSocket"), Qt::CaseInsensitive), qPrintable(record));
}

void TstDaemonLimits::ignoredUpgradeIsAnsweredOnce_data()
{
    QTest::addColumn<QByteArray>("lines");
    // What curl --http2 sends to an http URL.
    QTest::newRow("h2c") << QByteArray("Connection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n"
                                       "HTTP2-Settings: AAMAAABkAAQAAP__\r\n");
    QTest::newRow("h2c, keep-alive kept")
        << QByteArray("Connection: keep-alive, Upgrade, HTTP2-Settings\r\n"
                      "Upgrade: h2c\r\nHTTP2-Settings: AAMAAABkAAQAAP__\r\n");
    QTest::newRow("another protocol") << QByteArray("Connection: Upgrade\r\nUpgrade: TLS/1.2\r\n");
    QTest::newRow("the token without the header") << QByteArray("Connection: Upgrade\r\n");
}

void TstDaemonLimits::ignoredUpgradeIsAnsweredOnce()
{
    QFETCH(QByteArray, lines);
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    const HttpServerRecording recording;
    // Each answer is taken for the next request: a second one for the first would be
    // taken for the halt's.
    QTcpSocket socket;
    QVERIFY(connectTo(socket, world.httpPort));
    socket.write("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n" + lines +
                 "\r\nGET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n"
                 "Connection: close\r\n\r\n");
    const QByteArray answer = readUntilClosed(socket);
    QCOMPARE(answer.count("HTTP/1.1 "), 2);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(300).constData());
    QVERIFY2(answer.contains("activeId"), answer.left(300).constData());
    QVERIFY2(answer.indexOf("HTTP/1.1 200", 12) > 0, answer.constData());
    QVERIFY(world.active.isHalting());
    QMutexLocker lock(&recordsLock);
    for (const QString &record : std::as_const(httpServerRecords))
        QVERIFY2(!record.contains(QLatin1String("upgrade"), Qt::CaseInsensitive), qPrintable(record));
}

void TstDaemonLimits::tricklingBodiesLeaveTheBudget_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("budget"); // 0: the usual one
    QTest::addColumn<QString>("logged");
    QTest::newRow("open route, 1 MiB announced") << QByteArray("/auth") << false << qint64(1024 * 1024)
                                                 << qint64(0) << QStringLiteral("body too large");
    QTest::newRow("open route, the budget full")
        << QByteArray("/auth") << false << qint64(4000) << qint64(100000)
        << QStringLiteral("connection closed: body without the token closed");
    // Bodies with the token keep their place until they are too slow.
    QTest::newRow("authorised bodies, the budget full")
        << QByteArray("/options") << true << qint64(4000) << qint64(100000)
        << QStringLiteral("connection closed: request body not complete in time");
}

void TstDaemonLimits::tricklingBodiesLeaveTheBudget()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, withToken);
    QFETCH(qint64, length);
    QFETCH(qint64, budget);
    QFETCH(QString, logged);
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    if (budget > 0)
        QMetaObject::invokeMethod(
            world.daemon, [&] { world.daemon->setBodyBudget(budget); }, Qt::BlockingQueuedConnection);
    constexpr int clients = 60;
    std::vector<std::unique_ptr<QTcpSocket>> trickling;
    for (int i = 0; i < clients; ++i) {
        trickling.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectTo(*trickling.back(), world.httpPort));
        trickling.back()->write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                (withToken ? QByteArray("Authorization: Bearer s3cret\r\n") : QByteArray()) +
                                "Content-Length: " + QByteArray::number(length) + "\r\n\r\n{");
    }
    if (budget > 0)
        QTRY_COMPARE_WITH_TIMEOUT(onDaemon(world.daemon, &Daemon::bodyBytes), budget, 20000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(world.log.count(logged, QtWarningMsg) > 0, 20000);
    // One byte every 5 s on each.
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (auto &socket : trickling)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(" ");
    });
    trickle.start(5000);
    QElapsedTimer clock;
    clock.start();
    HttpAnswer answer;
    QList<int> statuses;
    while (clock.elapsed() < 25000) {
        answer = world.http("POST", "/options", "{}", {{"Authorization", "Bearer s3cret"}});
        statuses.append(answer.status);
        if (answer.status == 200)
            break;
        QTest::qWait(500); // the client's own pause before it tries again
    }
    QStringList seen;
    for (int status : std::as_const(statuses))
        seen.append(QString::number(status));
    QVERIFY2(answer.status == 200 && clock.elapsed() < 25000,
             qPrintable(
                 QStringLiteral("%1 ms, answers %2").arg(clock.elapsed()).arg(seen.join(QLatin1Char(' ')))));
    QVERIFY2(world.log.count(logged, QtWarningMsg) > 0, qPrintable(logged));
}

void TstDaemonLimits::answersNeverReadStayBounded()
{
    constexpr int clients = 1000;
    const RaisedFileLimit files(clients);
    if (!files.enough)
        QSKIP("the file limit is too low for the clients");
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    const QByteArray requests =
        QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30);
    const QByteArray halt("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QCOMPARE(world.http("GET", "/jquery-3.7.1.min.js").status, 200);
    const bool peakKnown = resetPeakResident();
    const qint64 before = residentKb();
    QList<qint64> grownKb;
    // The second attack finds the program no larger than the first left it.
    for (int round = 0; round < 2; ++round) {
        resetPeakResident();
        int sent[2];
        QVERIFY(pipe(sent) == 0);
        const pid_t child = neverReadingClients(world.httpPort, clients, requests, sent[1]);
        QVERIFY(child > 0);
        ::close(sent[1]);
        auto stop = qScopeGuard([child, sent] {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ::close(sent[0]);
        });
        // The server runs on its own thread meanwhile; those that hold most are closed
        // while the others still come.
        pollfd all{sent[0], POLLIN, 0};
        QVERIFY(poll(&all, 1, 180000) == 1);
        // Until the answers stop piling up: a second without change.
        qint64 unsent = -1;
        QDeadlineTimer settle(60000);
        while (!settle.hasExpired()) {
            const qint64 now = onDaemon(world.daemon, &Daemon::unsentBytes);
            if (now == unsent)
                break;
            unsent = now;
            QTest::qWait(1000);
        }
        QVERIFY2(unsent <= ListenerLimits::unsentAllBytes, qPrintable(QString::number(unsent)));
        QList<qint64> haltMs;
        for (int i = 0; i < 5; ++i) {
            const auto [status, ms] = timedRequest(world.httpPort, halt);
            QCOMPARE(status, 200);
            haltMs.append(ms);
        }
        std::sort(haltMs.begin(), haltMs.end());
        QVERIFY2(haltMs.at(2) < 1000, qPrintable(QString::number(haltMs.at(2))));
        const qint64 peak = std::max(residentKb(), peakKnown ? peakResidentKb() : 0);
        grownKb.append(peak - before);
        QVERIFY(world.log.count(QStringLiteral("connection closed: answers not taken"), QtWarningMsg) > 0);
        stop.dismiss();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(sent[0]);
        QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 60000);
        // What the answers held is handed back, not kept for the next attack.
        QTRY_VERIFY_WITH_TIMEOUT(residentKb() - before < 128 * 1024, 20000);
        // Told, not judged: the capture of the log takes qInfo.
        std::fprintf(stderr, "round %d: grown by %lld KiB at the peak, %lld KiB after\n", round,
                     static_cast<long long>(grownKb.last()), static_cast<long long>(residentKb() - before));
    }
    for (qint64 kb : std::as_const(grownKb))
        QVERIFY2(kb < 300 * 1000, qPrintable(QString::number(kb)));
    QVERIFY2(grownKb.at(1) < grownKb.at(0) + 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB, then %2 KiB").arg(grownKb.at(0)).arg(grownKb.at(1))));
}

void TstDaemonLimits::authorisedAnswerOutlivesTheCrowd()
{
    constexpr int clients = 1000;
    const RaisedFileLimit files(clients);
    if (!files.enough)
        QSKIP("the file limit is too low for the clients");
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes, shedRoutes);
    // The line controller asks for a whole snapshot and takes its time reading it: it
    // holds more unsent than any client of the open routes can.
    const int controller = socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(controller >= 0);
    const auto closeController = qScopeGuard([controller] { ::close(controller); });
    const int small = 4096;
    setsockopt(controller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(world.httpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::connect(controller, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    const QByteArray ask("GET /snapshot HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n");
    QCOMPARE(::send(controller, ask.constData(), size_t(ask.size()), MSG_NOSIGNAL), ssize_t(ask.size()));
    QTRY_VERIFY_WITH_TIMEOUT(onDaemon(world.daemon, &Daemon::unsentBytes) > 2 * 1024 * 1024, 20000);

    // Clients of the open routes that never read, each holding its answers.
    int sent[2];
    QVERIFY(pipe(sent) == 0);
    const pid_t child = neverReadingClients(
        world.httpPort, clients,
        QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30), sent[1]);
    QVERIFY(child > 0);
    ::close(sent[1]);
    const auto stop = qScopeGuard([child, sent] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(sent[0]);
    });
    pollfd all{sent[0], POLLIN, 0};
    QVERIFY(poll(&all, 1, 180000) == 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        world.log.count(QStringLiteral("connection closed: answers not taken"), QtWarningMsg) > 0, 60000);

    // The controller reads its answer whole, after the crowd has been shed.
    QByteArray answer;
    QDeadlineTimer limit(60000);
    char chunk[65536];
    while (!limit.hasExpired()) {
        pollfd readable{controller, POLLIN, 0};
        if (poll(&readable, 1, 1000) <= 0)
            continue;
        const ssize_t got = ::recv(controller, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, got);
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end > 0 && answer.size() - end - 4 >= wholeSnapshot.size())
            break;
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
    QCOMPARE(answer.size() - answer.indexOf("\r\n\r\n") - 4, wholeSnapshot.size());
    QVERIFY2(onDaemon(world.daemon, &Daemon::unsentBytes) <= ListenerLimits::unsentAllBytes,
             qPrintable(QString::number(onDaemon(world.daemon, &Daemon::unsentBytes))));
}

void TstDaemonLimits::haltAnsweredAheadOfACrowdConnecting_data()
{
    QTest::addColumn<QByteArray>("token");
    // Sent behind the crowd, each on a connection of its own: the first is to be answered
    // well ahead of the second.
    QTest::addColumn<QByteArray>("ahead");
    QTest::addColumn<QByteArray>("behind");
    QTest::addColumn<QByteArray>("behindStatus");
    // Behind is a request opened at once too: the first is to be answered no later than it.
    QTest::addColumn<bool>("behindUrgent");
    const QByteArray halt("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QTest::newRow("no token set: a halt, a plain request")
        << QByteArray() << halt + "\r\n"
        << QByteArray("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("HTTP/1.1 200")
        << false;
    // The look at a connection's first bytes reads a head as its reader will: a halt it
    // did not know for one would be opened after the crowd, behind a plain halt sent later.
    QTest::newRow("no token set: a halt with bare line feeds, a halt")
        << QByteArray() << QByteArray("GET /halt HTTP/1.1\nHost: 127.0.0.1\n\n") << halt + "\r\n"
        << QByteArray("HTTP/1.1 200") << true;
    QTest::newRow("no token set: a halt after blank lines, a halt")
        << QByteArray() << "\r\n\r\n" + halt + "\r\n"
        << halt + "\r\n"
        << QByteArray("HTTP/1.1 200") << true;
    // A halt without the token gets no turn ahead of the crowd, however it looks.
    QTest::newRow("token set: a halt with it, one without")
        << QByteArray("s3cret") << halt + "Authorization: Bearer s3cret\r\n\r\n"
        << halt + "\r\n"
        << QByteArray("HTTP/1.1 401") << false;
}

// A crowd that connects at once waits in the system's queue for the server to take it up,
// and opening each connection costs far more than taking it up. A halt sent behind the
// crowd is answered as soon as it is taken up, ahead of what the crowd asked; a request
// without that right sent with it waits its turn behind the crowd's, and is answered too.
void TstDaemonLimits::haltAnsweredAheadOfACrowdConnecting()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, ahead);
    QFETCH(QByteArray, behind);
    QFETCH(QByteArray, behindStatus);
    QFETCH(bool, behindUrgent);
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    rlimit raised = saved;
    raised.rlim_cur = std::min<rlim_t>(saved.rlim_max, 8192);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &raised) == 0);
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &saved); });
    // All of it must fit the system's queue of connections not yet accepted.
    QFile queueFile(QStringLiteral("/proc/sys/net/core/somaxconn"));
    const int queue = queueFile.open(QIODevice::ReadOnly) ? queueFile.readAll().trimmed().toInt() : 0;
    const int clients = std::min({1500, queue - 16, int(raised.rlim_cur / 3)});
    if (clients < 500)
        QSKIP("the system queues too few connections for the crowd");
    RemoteWorld world(token.isEmpty() ? QByteArray() : "remote_token=" + token + "\n",
                      RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    world.bearer = token;
    QCOMPARE(world.http("GET", "/halt").status, 200);

    // The server's thread stands still while the crowd connects and sends.
    QSemaphore holding;
    QSemaphore gate;
    QMetaObject::invokeMethod(
        world.daemon,
        [&] {
            holding.release();
            gate.tryAcquire(1, 240000);
        },
        Qt::QueuedConnection);
    QVERIFY(holding.tryAcquire(1, 10000));
    auto letGo = qScopeGuard([&] { gate.release(); });
    int sent[2];
    QVERIFY(pipe(sent) == 0);
    const pid_t child = neverReadingClients(
        world.httpPort, clients,
        QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30), sent[1],
        true);
    QVERIFY(child > 0);
    ::close(sent[1]);
    const auto stop = qScopeGuard([child, sent] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(sent[0]);
    });
    pollfd all{sent[0], POLLIN, 0};
    QVERIFY(poll(&all, 1, 180000) == 1);

    // The line controller's halt and a plain request, each on a connection of its own.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(world.httpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray requests[] = {ahead, behind};
    pollfd answers[2];
    for (int i = 0; i < 2; ++i) {
        answers[i] = {socket(AF_INET, SOCK_STREAM, 0), POLLIN, 0};
        QVERIFY(answers[i].fd >= 0);
        QVERIFY(::connect(answers[i].fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        QCOMPARE(::send(answers[i].fd, requests[i].constData(), size_t(requests[i].size()), MSG_NOSIGNAL),
                 ssize_t(requests[i].size()));
    }
    const auto closeBoth = qScopeGuard([&] {
        ::close(answers[0].fd);
        ::close(answers[1].fd);
    });
    QElapsedTimer clock;
    letGo.dismiss();
    gate.release();
    clock.start();
    qint64 ms[2] = {-1, -1};
    QByteArray first[2];
    while ((ms[0] < 0 || ms[1] < 0) && clock.elapsed() < 120000) {
        if (poll(answers, 2, 1000) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (ms[i] >= 0 || !(answers[i].revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[256];
            const ssize_t got = ::recv(answers[i].fd, chunk, sizeof chunk, 0);
            first[i] = got > 0 ? QByteArray(chunk, got) : QByteArray("closed");
            ms[i] = clock.elapsed();
            answers[i].events = 0;
        }
    }
    QVERIFY2(first[0].startsWith("HTTP/1.1 200"), first[0].constData());
    QVERIFY2(first[1].startsWith(behindStatus), first[1].constData());
    // Told, not judged: the times of this machine.
    std::fprintf(stderr, "first %lld ms, second %lld ms after the server went on, %d clients\n",
                 static_cast<long long>(ms[0]), static_cast<long long>(ms[1]), clients);
    // Answered in turn, the two would come within a request of each other: twice sooner
    // tells the halt went ahead, with room for a loaded machine's scheduling.
    QVERIFY2((behindUrgent ? ms[0] <= ms[1] : ms[0] * 2 < ms[1]) && ms[0] < 10000,
             qPrintable(QStringLiteral("first %1 ms, second %2 ms").arg(ms[0]).arg(ms[1])));
}

void TstDaemonLimits::crowdAtTheBoundLeavesTheTokenServed_data()
{
    QTest::addColumn<bool>("token");
    // The server's thread stands still while everyone connects and sends: nothing is
    // read before the bound is reached.
    QTest::addColumn<bool>("busy");
    // Sent by the client that must be answered, connected before the crowd.
    QTest::addColumn<QByteArray>("request");
    // Sent by each of the crowd.
    QTest::addColumn<QByteArray>("crowd");
    const QByteArray bearer("Authorization: Bearer s3cret\r\n");
    const QByteArray poll = "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n";
    const QByteArray halt = "GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n";
    const QByteArray plainHalt("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray haltPrefix("GET /halt HTTP/1.1\r\n");
    QTest::newRow("kept connection with the token, idle crowd") << true << false << poll << QByteArray();
    QTest::newRow("kept connection with the token, halt prefixes") << true << false << poll << haltPrefix;
    QTest::newRow("kept connection with the token, halts without it") << true << false << poll << plainHalt;
    QTest::newRow("halt with the token unread, idle crowd") << true << true << halt << QByteArray();
    QTest::newRow("halt with the token unread, halt prefixes") << true << true << halt << haltPrefix;
    QTest::newRow("halt with the token unread, halts without it") << true << true << halt << plainHalt;
    QTest::newRow("halt without a token set, unread, idle crowd")
        << false << true << plainHalt << QByteArray();
}

// At the bound, room is made by the least recently active connection without the token,
// never by one with it or by a halt while one without can go, and a connection whose
// bytes wait unread is not taken for idle.
void TstDaemonLimits::crowdAtTheBoundLeavesTheTokenServed()
{
    QFETCH(bool, token);
    QFETCH(bool, busy);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, crowd);
    constexpr int bound = 8;
    constexpr int crowdSize = 40;
    RemoteWorld world(token ? "remote_token=s3cret\n" : QByteArray(),
                      RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    QTcpSocket kept;
    QVERIFY(connectTo(kept, world.httpPort));
    if (!busy) {
        kept.write(request);
        QVERIFY(readUntil(kept, "\r\n\r\n").startsWith("HTTP/1.1 200"));
    }
    QSemaphore holding;
    QSemaphore gate;
    if (busy) {
        QMetaObject::invokeMethod(
            world.daemon,
            [&] {
                holding.release();
                gate.tryAcquire(1, 60000);
            },
            Qt::QueuedConnection);
        QVERIFY(holding.tryAcquire(1, 10000));
        kept.write(request);
        QVERIFY(kept.waitForBytesWritten(10000));
    }
    auto letGo = qScopeGuard([&] { gate.release(); });
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < crowdSize; ++i) {
        others.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectTo(*others.back(), world.httpPort));
        if (!crowd.isEmpty()) {
            others.back()->write(crowd);
            QVERIFY(others.back()->waitForBytesWritten(10000));
        }
    }
    letGo.dismiss();
    gate.release();
    // All but the room left are closed. What is judged is who goes, not how fast: the
    // closing takes its time on a loaded machine (27 s at a load of 28 on 8 cores).
    QElapsedTimer closing;
    closing.start();
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(others.begin(), others.end(),
                                           [](const auto &socket) {
                                               socket->readAll();
                                               return socket->state() == QAbstractSocket::UnconnectedState;
                                           }) >= crowdSize - bound + 1,
                             180000);
    std::fprintf(stderr, "crowd closed in %lld ms\n", static_cast<long long>(closing.elapsed()));
    if (!busy)
        kept.write(request);
    const QByteArray answer = readUntil(kept, "\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    QCOMPARE(kept.state(), QAbstractSocket::ConnectedState);
    QVERIFY(connectionCount(world.daemon) <= bound);
}

void TstDaemonLimits::requestBegunOutlivesACrowdAtTheBound_data()
{
    // 0 silent, reconnecting; 1 trickling heads, reconnecting; 2 never reading; 3 kept alive,
    // idle after one request; 4 trickling the head of a halt, reconnecting
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("extra"); // the crowd: the bound and this many more; 0: five times the bound
    QTest::addColumn<bool>("token");
    const char *kinds[] = {"silent, reconnecting", "trickling heads, reconnecting", "never reading",
                           "kept alive", "halt prefixes"};
    for (int kind = 0; kind < 5; ++kind)
        for (const int extra : {150, 0})
            for (const bool token : {false, true})
                // The newer crowds at one size: what they show is the token's fresh requests.
                if (kind < 3 || (extra == 0 && token))
                    QTest::addRow("%s, %s, %s", kinds[kind], extra ? "bound + 150" : "five times the bound",
                                  token ? "token set" : "no token")
                        << kind << extra << token;
}

// A crowd far past the bound fills the system's queue of connections waiting to be accepted,
// and the doorway turns newcomers away or lets them in for others as fast as they connect.
// Beside it, what a line controller sends is answered, or answered 503 and not applied: no
// request is applied without its answer, and none is closed without a word. A silent crowd
// shuts none of it out, and nothing carrying the token is ever turned away.
void TstDaemonLimits::requestBegunOutlivesACrowdAtTheBound()
{
    QFETCH(int, kind);
    QFETCH(int, extra);
    QFETCH(bool, token);
    constexpr int bound = 64;
    const int crowdSize = extra ? bound + extra : 5 * bound;
    RemoteWorld world(token ? "remote_token=s3cret\n" : QByteArray(), RemoteWorld::WithDaemon, begunRoutes);
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    {
        const QMutexLocker locked(&appliedLock);
        appliedRows.clear();
    }
    const QByteArray host("Host: 127.0.0.1\r\n");
    const QByteArray bearer = token ? QByteArray("Authorization: Bearer s3cret\r\n") : QByteArray();
    const auto get = [&](int row) {
        return "GET /fast?row=" + QByteArray::number(row) + " HTTP/1.1\r\n" + host + bearer + "\r\n";
    };
    const auto post = [&](const char *path, int row) {
        return "POST " + QByteArray(path) + "?row=" + QByteArray::number(row) + " HTTP/1.1\r\n" + host +
               bearer + "Content-Length: 2\r\n\r\n{}";
    };
    struct Row {
        int number; // the row its route records as applied
        const char *name;
        QByteArray before; // sent before the crowd comes
        QByteArray after;  // sent once it is there
        bool strict;       // must be answered 200 whatever the crowd
        int fd = -1;
        int status = -1;
    };
    // Rows 1 to 6 begin before the crowd; 7 to 9 are fresh connections while it is there.
    std::vector<Row> rows{
        {1, "kept-alive GET", get(100), get(1), true},
        {2, "POST /property held", post("/property", 2), {}, true},
        {3, "POST /job held", post("/job", 3), {}, true},
        {4, "head in two parts", "GET /fast?row=4 HTTP/1.1\r\n" + bearer, host + "\r\n", token},
        {5, "body in two parts",
         "POST /fast?row=5 HTTP/1.1\r\n" + host + bearer + "Content-Length: 10\r\n\r\n01234", "56789", token},
    };
    if (token)
        rows.push_back({6, "head in two parts, the token in the second", "GET /fast?row=6 HTTP/1.1\r\n",
                        host + bearer + "\r\n", false});
    const auto answerOf = [](int fd) {
        QByteArray answer;
        char chunk[4096];
        for (;;) {
            if (const qsizetype end = answer.indexOf("\r\n\r\n"); end >= 0) {
                const qsizetype at = answer.toLower().indexOf("content-length:");
                const qsizetype length =
                    at < 0 ? 0 : answer.mid(at + 15, answer.indexOf('\r', at) - at - 15).trimmed().toInt();
                if (answer.size() >= end + 4 + length)
                    return answer.mid(9, 3).toInt();
            }
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return 0; // closed (or no answer within the limit)
            answer.append(chunk, got);
        }
    };
    const auto sendAll = [](int fd, const QByteArray &bytes) {
        return fd >= 0 && send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    };
    const auto closeRows = qScopeGuard([&] {
        for (const Row &row : rows)
            ::close(row.fd);
    });
    // The rows' second parts go at a time of this test's own choosing, 3 s after their first
    // bytes (a head has 10 s from its first byte, a body 11 s from its head), and at least 1 s
    // after the crowd is there (4 s for a silent crowd, which the system hands over only after
    // 3 s), so that they come while it holds the bound; nothing this test measures meanwhile
    // moves them. A machine too slow to keep that schedule fails the test as too slow, not
    // the program.
    QElapsedTimer sinceFirstBytes;
    sinceFirstBytes.start();
    for (Row &row : rows) {
        row.fd = connectTo(world.httpPort, 10000);
        QVERIFY(sendAll(row.fd, row.before));
    }
    QCOMPARE(answerOf(rows[0].fd), 200);
    QVERIFY(heldEntered.tryAcquire(1, 10000));
    auto letGo = qScopeGuard([&] { heldGate.release(2); });

    Crowd crowd;
    if (kind == 0)
        crowd = Crowd{{}, {}, 0, true};
    else if (kind == 1)
        crowd = Crowd{"GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", "a", 200, true};
    else if (kind == 2)
        crowd = Crowd{QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30),
                      {},
                      0,
                      true};
    else if (kind == 3)
        crowd = Crowd{"GET /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {}, 0, true};
    else
        crowd = Crowd{"GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Wait: 1\r\n", 200, true};
    int done[2];
    QVERIFY(pipe(done) == 0);
    const pid_t child = crowdClients(world.httpPort, crowdSize, crowd, done[1]);
    QVERIFY(child > 0);
    ::close(done[1]);
    const auto stop = qScopeGuard([child, done] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(done[0]);
    });
    pollfd connected{done[0], POLLIN, 0};
    QVERIFY(poll(&connected, 1, 60000) == 1);
    const qint64 crowdInMs = sinceFirstBytes.elapsed();
    const qint64 partsAtMs = std::max<qint64>(3000, crowdInMs + (kind == 0 ? 4000 : 1000));
    // The crowd goes on for a second and more, as a slow client pauses between the parts of
    // its request; meanwhile fresh requests come, each as a client that asks once, its
    // request sent as it connects, without waiting for the server: judged by the request,
    // not by the moment between the two. Their answers are read once the parts are sent.
    // What the port holds is watched in the gaps, and only while there is time for a look.
    const int listening = listeningDescriptor(world.httpPort);
    int mostHeld = 0;
    int deepest = 0;
    const auto watchUntil = [&](qint64 ms) {
        while (sinceFirstBytes.elapsed() + 50 < ms) {
            mostHeld = std::max(mostHeld, connectionCount(world.daemon));
            deepest = std::max(deepest, acceptQueue(listening));
            QThread::msleep(10);
        }
        while (sinceFirstBytes.elapsed() < ms)
            QThread::msleep(1);
    };
    for (int fresh = 7; fresh <= 9; ++fresh) {
        watchUntil(crowdInMs + (partsAtMs - crowdInMs) * (fresh - 6) / 4);
        Row row{fresh, "fresh GET", get(fresh), {}, kind == 0 || token};
        row.fd = connectTo(world.httpPort, 10000);
        QVERIFY(sendAll(row.fd, row.before));
        rows.push_back(row);
    }
    watchUntil(partsAtMs);
    for (Row &row : rows)
        QVERIFY(row.after.isEmpty() || sendAll(row.fd, row.after));
    const qint64 partsSentMs = sinceFirstBytes.elapsed();
    QVERIFY2(
        partsSentMs < 8000,
        qPrintable(QStringLiteral("too slow for this test: the crowd was there %1 ms and the second parts "
                                  "sent %2 ms after the first bytes, against the head's 10 s")
                       .arg(crowdInMs)
                       .arg(partsSentMs)));
    letGo.dismiss();
    heldGate.release(2);
    for (Row &row : rows)
        if (row.status < 0)
            row.status = answerOf(row.fd);
    // Told, not judged: how deep the system's queue was, and who was answered what.
    QStringList told;
    for (const Row &row : rows)
        told << QStringLiteral("%1 %2").arg(row.number).arg(row.status);
    std::fprintf(stderr, "crowd of %d: the system's queue %d deep at most, %d connections held at most; %s\n",
                 crowdSize, deepest, mostHeld, qPrintable(told.join(QStringLiteral(", "))));
    QVERIFY2(mostHeld <= bound, qPrintable(QString::number(mostHeld)));
    const QSet<int> rowsApplied = [] {
        const QMutexLocker locked(&appliedLock);
        return appliedRows;
    }();
    for (const Row &row : rows) {
        const bool wasApplied = rowsApplied.contains(row.number);
        const QString what = QStringLiteral("%1: answered %2, %3")
                                 .arg(QLatin1String(row.name))
                                 .arg(row.status)
                                 .arg(wasApplied ? QStringLiteral("applied") : QStringLiteral("not applied"));
        QVERIFY2(row.status == 200 || row.status == 503, qPrintable(what));
        QVERIFY2((row.status == 200) == wasApplied, qPrintable(what));
        QVERIFY2(!row.strict || row.status == 200, qPrintable(what));
    }
}

void TstDaemonLimits::pauseAfterTheConnectIsNoSilence_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("pauseMs"); // between the connect and the request
    const QByteArray bearer("Authorization: Bearer s3cret\r\n");
    const QByteArray poll = "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n";
    const QByteArray halt = "GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n";
    for (const int pause : {0, 300, 1500}) {
        QTest::addRow("the token's poll, %d ms after the connect", pause) << poll << pause;
        QTest::addRow("the token's halt, %d ms after the connect", pause) << halt << pause;
    }
}

// Every place at the bound is held: all but the door's by clients without the token served
// before and idle since, which only the token or a halt may displace, and the door's by the
// token's own kept connections, opened after them. A client with the token that connects and
// sends its request a moment later, as a line controller's library may, is judged by that
// request, not by the pause.
void TstDaemonLimits::pauseAfterTheConnectIsNoSilence()
{
    QFETCH(QByteArray, request);
    QFETCH(int, pauseMs);
    constexpr int bound = 8;
    constexpr int door = std::min(ListenerLimits::doorPlacesMost, bound / 8);
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    std::vector<int> held;
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : held)
            ::close(fd);
    });
    for (int i = 0; i < bound; ++i) {
        held.push_back(::connectTo(world.httpPort, 10000));
        QCOMPARE(ask(held.back(), i >= bound - door
                                      ? QByteArray("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                   "Authorization: Bearer s3cret\r\n\r\n")
                                      : QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")),
                 200);
    }
    QCOMPARE(connectionCount(world.daemon), bound);
    const int fd = ::connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QTest::qWait(pauseMs);
    QCOMPARE(ask(fd, request), 200);
    QVERIFY(connectionCount(world.daemon) <= bound);
}

// At the bound, with every connection holding the token, a new one is not let in: its
// client hears that the server is busy and when to ask again, not a silent close it could
// take for an answer lost.
void TstDaemonLimits::turnedAwayHearsWhy()
{
    constexpr int bound = 2;
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    const QByteArray withToken(
        "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n");
    QTcpSocket kept[bound];
    for (QTcpSocket &socket : kept) {
        QVERIFY(connectTo(socket, world.httpPort));
        socket.write(withToken);
        QVERIFY(readUntil(socket, "\r\n\r\n").startsWith("HTTP/1.1 200"));
    }
    QTcpSocket turned;
    QVERIFY(connectTo(turned, world.httpPort));
    turned.write("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray answer = readUntilClosed(turned);
    QVERIFY2(answer.startsWith("HTTP/1.1 503 Service Unavailable\r\n") &&
                 answer.contains("\r\nRetry-After: 1\r\n"),
             answer.constData());
    // The clients with the token keep their connections and are served on.
    for (QTcpSocket &socket : kept) {
        socket.write(withToken);
        QVERIFY(readUntil(socket, "\r\n\r\n").startsWith("HTTP/1.1 200"));
    }
}

// Handing memory back stands the asking thread still; a crowd that fills and frees without
// pause asks for it again and again. However often asked, it is done at most once a spacing,
// and what was asked meanwhile is done once the spacing is up.
void TstDaemonLimits::memoryHandedBackSpacedOut()
{
    const int before = FreedMemory::handedBack();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 50; ++i)
        FreedMemory::handBack();
    QVERIFY(FreedMemory::handedBack() - before <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::handedBack() - before >= 1, FreedMemory::spacingMs + 5000);
    const int first = FreedMemory::handedBack();
    // Asked for after the one just done: waits its spacing, then is done.
    FreedMemory::handBack();
    QTest::qWait(200);
    QCOMPARE(FreedMemory::handedBack(), first);
    QTRY_COMPARE_WITH_TIMEOUT(FreedMemory::handedBack(), first + 1, FreedMemory::spacingMs + 5000);
    QVERIFY(FreedMemory::handedBack() - before <= 2);
}

void TstDaemonLimits::halfCloseAfterTheRequest_data()
{
    QTest::addColumn<QByteArray>("requests");
    // Sent as two parts around a pause: the half-close comes before the route that waits
    // for the machine is let go.
    QTest::addColumn<bool>("waits");
    QTest::addColumn<QList<int>>("answered"); // rows applied and answered 200, in order
    const QByteArray host("Host: 127.0.0.1\r\n");
    const auto get = [&](int row) {
        return "GET /fast?row=" + QByteArray::number(row) + " HTTP/1.1\r\n" + host + "\r\n";
    };
    const auto post = [&](const char *path, int row) {
        return "POST " + QByteArray(path) + "?row=" + QByteArray::number(row) + " HTTP/1.1\r\n" + host +
               "Content-Length: 2\r\n\r\n{}";
    };
    QTest::newRow("a route answered at once") << get(1) << false << QList<int>{1};
    QTest::newRow("POST /job, held for the machine") << post("/job", 2) << true << QList<int>{2};
    QTest::newRow("POST /property, held for the machine") << post("/property", 3) << true << QList<int>{3};
    QTest::newRow("pipelined: one at once, one held, one at once")
        << get(4) + post("/job", 5) + get(6) << true << QList<int>{4, 5, 6};
    QTest::newRow("with Connection: close")
        << "GET /fast?row=7 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"
        << false << QList<int>{7};
    QTest::newRow("a whole request, then part of one")
        << get(8) + "GET /fast?row=9 HTTP/1.1\r\nHost:" << false << QList<int>{8};
    QTest::newRow("part of a body") << "POST /fast?row=10 HTTP/1.1\r\n" + host +
                                           "Content-Length: 10\r\n\r\n01234"
                                    << false << QList<int>{};
    QTest::newRow("nothing") << QByteArray() << false << QList<int>{};
}

// A client that marks the end of what it sends with a half-close (shutdown(SHUT_WR), as nc -N
// does) gets the answers to every request it sent whole, those the machine answers later
// included, and then the connection ends; what it left unfinished is neither applied nor
// answered. Nothing stays in the table.
void TstDaemonLimits::halfCloseAfterTheRequest()
{
    QFETCH(QByteArray, requests);
    QFETCH(bool, waits);
    QFETCH(QList<int>, answered);
    RemoteWorld world({}, RemoteWorld::WithDaemon, begunRoutes);
    {
        const QMutexLocker locked(&appliedLock);
        appliedRows.clear();
    }
    const int fd = ::connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    if (!requests.isEmpty())
        QCOMPARE(::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL),
                 ssize_t(requests.size()));
    QCOMPARE(::shutdown(fd, SHUT_WR), 0);
    auto letGo = qScopeGuard([] { heldGate.release(); });
    // A read held for the machine when the sending ended is asked once whether its client
    // still listens, with an interim answer ahead of its own.
    const QByteArray interim("HTTP/1.1 100 Continue\r\n\r\n");
    QByteArray received;
    bool ended = false;
    if (waits) {
        QVERIFY(heldEntered.tryAcquire(1, 10000));
        // The route is let go once the server has seen the half-close (its interim answer
        // says so), however long a loaded machine takes to see it.
        QDeadlineTimer limit(10000);
        while (!ended && !received.contains(interim) && !limit.hasExpired())
            received += readToEnd(fd, ended, 50);
        QVERIFY2(received.contains(interim), received.constData());
        letGo.dismiss();
        heldGate.release();
    }
    if (!ended)
        received += readToEnd(fd, ended);
    QVERIFY2(ended, received.constData());
    QCOMPARE(received.count(interim), waits ? 1 : 0);
    received.replace(interim, "");
    QCOMPARE(received.count("HTTP/1.1 200"), answered.size());
    QCOMPARE(received.count("HTTP/1.1 "), answered.size());
    QList<int> applied;
    {
        const QMutexLocker locked(&appliedLock);
        applied = appliedRows.values();
    }
    std::sort(applied.begin(), applied.end());
    QCOMPARE(applied, answered);
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 5000);
    heldEntered.tryAcquire(heldEntered.available());
    heldGate.tryAcquire(heldGate.available());
}

// A client gone for good (its connection reset) while its request waits for the machine
// gives its place back at once, not once the machine has answered.
void TstDaemonLimits::resetWhileHeldEndsAtOnce()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon, begunRoutes);
    const int fd = ::connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const QByteArray request("POST /job?row=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
    QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QVERIFY(heldEntered.tryAcquire(1, 10000));
    auto letGo = qScopeGuard([] { heldGate.release(); });
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 5000);
}

void TstDaemonLimits::halfClosedChangesAreAnswered_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QByteArray>("changed"); // in the answer read back
    const QByteArray host("Host: 127.0.0.1\r\n");
    QTest::newRow("POST /option") << "POST /option?name=tubeOutInterval&value=321 HTTP/1.1\r\n" + host +
                                         "Content-Length: 0\r\n\r\n"
                                  << QStringLiteral("/option?name=tubeOutInterval")
                                  << QByteArray(R"("tubeOutInterval":321)");
    const QByteArray job(R"({"name":"half-closed","qty":7,"is_total":true})");
    QTest::newRow("POST /job") << "POST /job HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n" +
                                      "Content-Length: " + QByteArray::number(job.size()) + "\r\n\r\n" + job
                               << QStringLiteral("/job") << QByteArray(R"("name":"half-closed")");
}

// The routes a line controller changes the machine with wait for the machine's thread; sent
// and half-closed at once, each is answered 200, and what the answer says was applied is.
void TstDaemonLimits::halfClosedChangesAreAnswered()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, readBack);
    QFETCH(QByteArray, changed);
    MediaWorld media;
    media.openSessions();
    Job job;
    RemoteWorld world({}, RemoteWorld::WithDaemon);
    objectRegistry.job = &job;
    const int fd = ::connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QCOMPARE(::shutdown(fd, SHUT_WR), 0);
    // The answer waits for this thread, which the routes that change the machine run on.
    QByteArray received;
    bool ended = false;
    QDeadlineTimer limit(20000);
    while (!ended && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        received += readToEnd(fd, ended, 10);
    }
    QVERIFY2(ended, received.constData());
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 5000);
    // Applied, whether answered or not (the machine's thread is this one).
    QTRY_VERIFY_WITH_TIMEOUT(world.http("GET", readBack).body.contains(changed), 10000);
    QVERIFY2(received.startsWith("HTTP/1.1 200"), received.constData());
}

// A crowd of clients kept alive fills the port and goes: what the allocator kept of its
// connections is handed back to the system, not kept for good.
void TstDaemonLimits::memoryHandedBackOnceACrowdGoes()
{
    constexpr int clients = 700;
    const RaisedFileLimit files(clients);
    if (!files.enough)
        QSKIP("the file limit is too low for the clients");
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    const qint64 before = residentKb();
    int done[2];
    QVERIFY(pipe(done) == 0);
    const pid_t child = crowdClients(
        world.httpPort, clients,
        Crowd{"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {}, 0, false, false}, done[1]);
    QVERIFY(child > 0);
    ::close(done[1]);
    auto stop = qScopeGuard([child, done] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(done[0]);
    });
    pollfd connected{done[0], POLLIN, 0};
    QVERIFY(poll(&connected, 1, 120000) == 1);
    QTRY_VERIFY_WITH_TIMEOUT(connectionCount(world.daemon) >= clients - 50, 60000);
    const qint64 peak = residentKb();
    const int handed = FreedMemory::handedBack();
    stop.dismiss();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ::close(done[0]);
    QTRY_VERIFY_WITH_TIMEOUT(connectionCount(world.daemon) < 10, 30000);
    // At most one spacing later.
    QTRY_VERIFY_WITH_TIMEOUT(FreedMemory::handedBack() > handed, int(FreedMemory::spacingMs) + 10000);
    // Told, not judged: this process holds the test's own clients as well.
    std::fprintf(stderr, "resident %lld KiB before, %lld KiB with the crowd, %lld KiB once it went\n",
                 static_cast<long long>(before), static_cast<long long>(peak),
                 static_cast<long long>(residentKb()));
}

void TstDaemonLimits::takenUpBeforeItsBytes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("pauseMs"); // between the connect and the request
    const QByteArray bearer("Authorization: Bearer s3cret\r\n");
    const QByteArray poll = "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n";
    const QByteArray halt = "GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n";
    QTest::newRow("the token's poll, 3.5 s after the connect") << poll << 3500;
    QTest::newRow("the token's halt, 5 s after the connect") << halt << 5000;
}

// The system hands a connection over without its bytes once it has waited for them for a
// while (or at once, flooded with connects); a crowd of silent clients reconnecting from
// addresses of their own arrives with it, three times the bound. The line controller's
// connection from the address its requests with the token came from keeps its place while
// its request is on the way: the crowd's silent newcomers take one another's places, or
// are turned away, and the request is answered 200.
void TstDaemonLimits::takenUpBeforeItsBytes()
{
    QFETCH(QByteArray, request);
    QFETCH(int, pauseMs);
    constexpr int bound = 16;
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    // Its requests with the token came from here before.
    const int first = ::connectTo(world.httpPort, 10000);
    QCOMPARE(ask(first, "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n"),
             200);
    ::close(first);
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), 0, 5000);
    const int fd = ::connectTo(world.httpPort, 10000);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    int done[2];
    QVERIFY(pipe(done) == 0);
    const pid_t child = crowdClients(world.httpPort, 3 * bound, Crowd{{}, {}, 0, true, true}, done[1]);
    QVERIFY(child > 0);
    ::close(done[1]);
    const auto stop = qScopeGuard([child, done] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(done[0]);
    });
    // The crowd is taken up with the controller's connection, before its request.
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), bound, 20000);
    // A loaded machine may take the crowd up more slowly than the pause: the request then
    // goes as soon as the crowd is in, later than the pause, which asks more of the rule.
    const qint64 crowdInMs = sinceConnect.elapsed();
    QTest::qWait(int(std::max<qint64>(0, pauseMs - crowdInMs)));
    // Taken up some 3 s after its connect, the connection is expected for 3 s more: a request
    // later than that would try nothing of the rule, and says this machine is too slow for
    // the test.
    const qint64 sentAtMs = sinceConnect.elapsed();
    QVERIFY2(sentAtMs < (ListenerLimits::firstBytesS * 1000 + ListenerLimits::expectedMs) * 9 / 10,
             qPrintable(QStringLiteral("too slow for this test: the crowd in %1 ms after the connect, the "
                                       "request %2 ms after it")
                            .arg(crowdInMs)
                            .arg(sentAtMs)));
    QVERIFY2(ask(fd, request) == 200,
             qPrintable(QStringLiteral("crowd in %1 ms after the connect, request at %2 ms")
                            .arg(crowdInMs)
                            .arg(sinceConnect.elapsed())));
    QVERIFY(connectionCount(world.daemon) <= bound);
}

void TstDaemonLimits::tokenPoolLeavesTheDoorFree_data()
{
    QTest::addColumn<int>("idle");    // the token's connections kept alive, idle
    QTest::addColumn<int>("reading"); // the token's connections reading a long answer slowly
    // A bound of 32: four door places.
    QTest::newRow("no pool") << 0 << 0;
    QTest::newRow("8 idle") << 8 << 0;
    QTest::newRow("8 reading slowly") << 0 << 8;
    QTest::newRow("6 idle, 6 reading slowly") << 6 << 6;
}

// The token keeps a pool of connections open, more than the door has places; then a crowd
// without the token comes, each of its clients asking the page open to all many times and
// reading the answers slowly (never stalled, so never closed for room). The token's fresh
// requests, as many at once as the door has places, and its halts after them are all
// answered 200.
void TstDaemonLimits::tokenPoolLeavesTheDoorFree()
{
    QFETCH(int, idle);
    QFETCH(int, reading);
    constexpr int bound = 32;
    constexpr int door = std::min(ListenerLimits::doorPlacesMost, bound / 8);
    constexpr int crowdSize = 2 * bound;
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon, poolRoutes);
    QMetaObject::invokeMethod(
        world.daemon, [&] { world.daemon->setMaxConnections(bound); }, Qt::BlockingQueuedConnection);
    const QByteArray bearer("Authorization: Bearer s3cret\r\n");
    const QByteArray host("Host: 127.0.0.1\r\n");
    const QByteArray page = "GET /jquery-3.7.1.min.js HTTP/1.1\r\n" + host + "\r\n";
    std::vector<int> fds;
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : fds)
            ::close(fd);
    });
    const auto open = [&] {
        const int fd = ::connectTo(world.httpPort, 10000);
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        fds.push_back(fd);
        return fd;
    };
    for (int i = 0; i < idle; ++i)
        QCOMPARE(ask(open(), "GET /fast HTTP/1.1\r\n" + host + bearer + "\r\n"), 200);
    for (int i = 0; i < reading; ++i) {
        const QByteArray pages =
            ("GET /jquery-3.7.1.min.js HTTP/1.1\r\n" + host + bearer + "\r\n").repeated(30);
        QCOMPARE(::send(open(), pages.constData(), size_t(pages.size()), MSG_NOSIGNAL),
                 ssize_t(pages.size()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), idle + reading, 10000);
    // The crowd reads a little of its answers every 100 ms by its own clock, whatever the test
    // does meanwhile: its clients are slow, not gone, and never stall for a second.
    std::vector<int> crowd;
    const auto readALittle = [&] {
        char chunk[8192];
        for (const int fd : crowd)
            for (int taken = 0; taken < 48 * 1024;) {
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got <= 0)
                    break;
                taken += int(got);
            }
    };
    const QByteArray pages = page.repeated(30);
    for (int i = 0; i < crowdSize; ++i) {
        crowd.push_back(open());
        ::send(crowd.back(), pages.constData(), size_t(pages.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    std::atomic<bool> crowdReads{true};
    std::thread reader([&] {
        while (crowdReads) {
            readALittle();
            QThread::msleep(100);
        }
    });
    const auto stopReading = qScopeGuard([&] {
        crowdReads = false;
        reader.join();
    });
    QTest::qWait(1500);
    const int held = connectionCount(world.daemon);
    // Told, not judged: what the crowd holds beside the pool.
    std::fprintf(stderr, "the pool %d, the crowd with it %d of %d\n", idle + reading, held, bound);
    // Each fresh request on a connection of its own, kept open until the last is answered.
    QStringList statuses;
    bool allAnswered = true;
    for (int i = 0; i < door; ++i) {
        const int status = ask(open(), "GET /active_id HTTP/1.1\r\n" + host + bearer + "\r\n");
        statuses << QString::number(status);
        allAnswered = allAnswered && status == 200;
    }
    for (int i = 0; i < door; ++i) {
        ::close(fds.back());
        fds.pop_back();
    }
    QTRY_COMPARE_WITH_TIMEOUT(connectionCount(world.daemon), held, 5000);
    for (int i = 0; i < door; ++i) {
        const int fd = ::connectTo(world.httpPort, 10000);
        const int status = ask(fd, "GET /halt HTTP/1.1\r\n" + host + bearer + "\r\n");
        ::close(fd);
        statuses << QString::number(status);
        allAnswered = allAnswered && status == 200;
    }
    QVERIFY2(allAnswered, qPrintable(statuses.join(QLatin1Char(' '))));
    QVERIFY(connectionCount(world.daemon) <= bound);
}

QTEST_GUILESS_MAIN(TstDaemonLimits)
#include "tst_daemon_limits.moc"
