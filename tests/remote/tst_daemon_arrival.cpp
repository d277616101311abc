// The moment a large crowd arrives, at the file limit of 4,096 a line controller's machine
// may run with (the HTTP port's bound 3,072): 20,000 clients, each from an address of its
// own, connect at once, faster than the system answers, so that it may hand thousands of
// them over before their bytes, which then come all together. The line controller's connection
// kept alive is served before (nothing to connect, nothing to take up): its polls, timed by
// this test's own clock across the onset, are answered within a bound whatever arrives
// beside them.

#include "CrowdClients.h"
#include "RemoteWorld.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

constexpr int fileLimit = 4096;
constexpr int expectedBound = fileLimit - fileLimit / 4;
constexpr int crowdSize = 20000;
// The crowd connects from this many processes side by side, each from addresses of its own,
// as clients on many machines do: faster than the system answers, so that it may hand
// connections over before their bytes.
constexpr int crowdParts = 8;
// Each part's own file limit must hold its clients.
constexpr int crowdLeast = crowdSize / crowdParts + 64;
// A poll this often while the crowd connects, and for this long once it is there.
constexpr int pollEveryMs = 20;
constexpr int afterMs = 3000;
// The remote page says 500 ms for the token's requests beside a crowd; measured here at
// 130-260 ms on an 8-core machine at a load of 8-12, and 230-770 ms beside twelve busy loops
// (load 17). The bound leaves room for a machine loaded twice over, and still finds a
// listener's thread that stands still for the crowd's arrival (1.3-4.6 s seen in checks).
constexpr qint64 boundMs = 1500;
const QByteArray
    pollRequest("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n");

int onDaemon(Daemon *daemon, int (Daemon::*what)() const)
{
    int value = 0;
    QMetaObject::invokeMethod(
        daemon, [&] { value = (daemon->*what)(); }, Qt::BlockingQueuedConnection);
    return value;
}

// The file limit lowered to fileLimit for the server made after it, and the hard limit kept
// for the crowd's child, which raises its own.
struct LoweredFileLimit {
    LoweredFileLimit()
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(fileLimit);
        ok = saved.rlim_max >= rlim_t(fileLimit) && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    rlimit saved{};
    bool ok = false;
};

} // namespace

class TstDaemonArrival : public QObject {
    Q_OBJECT

private slots:
    void keptPollAcrossTheOnset_data();
    void keptPollAcrossTheOnset();
};

void TstDaemonArrival::keptPollAcrossTheOnset_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<bool>("reconnect");
    const QByteArray head("HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Thirty times the home page's script, never read: each answer stays in the program.
    QTest::newRow("never reading") << ("GET /jquery-3.7.1.min.js " + head + "\r\n").repeated(30) << false;
    // A request each, then kept alive and idle: a leak of a connection for each client.
    QTest::newRow("leaking") << "GET /favicon.ico " + head + "\r\n" << false;
    // A request each that ends its connection with its answer, connecting again at once.
    QTest::newRow("Connection: close") << "GET /favicon.ico " + head + "Connection: close\r\n\r\n" << true;
}

void TstDaemonArrival::keptPollAcrossTheOnset()
{
    QFETCH(QByteArray, opening);
    QFETCH(bool, reconnect);
    LoweredFileLimit limit;
    if (!limit.ok || limit.saved.rlim_max < rlim_t(crowdLeast))
        QSKIP(qPrintable(QStringLiteral("a part of the crowd needs a hard file limit of %1, this one is %2")
                             .arg(crowdLeast)
                             .arg(qulonglong(limit.saved.rlim_max))));
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    QCOMPARE(onDaemon(world.daemon, &Daemon::maxConnections), expectedBound);
    int kept = connectTo(world.httpPort, 10000);
    const auto closeKept = qScopeGuard([&kept] { ::close(kept); });
    QCOMPARE(ask(kept, pollRequest), 200);

    int done[2];
    QVERIFY(pipe(done) == 0);
    std::vector<pid_t> children;
    const auto stop = qScopeGuard([&children, done] {
        for (const pid_t child : children)
            ::kill(child, SIGKILL);
        for (const pid_t child : children)
            waitpid(child, nullptr, 0);
        ::close(done[0]);
    });
    for (int part = 0; part < crowdParts; ++part) {
        const Crowd crowd{opening, {}, 0, reconnect, true, part * (crowdSize / crowdParts)};
        children.push_back(crowdClients(world.httpPort, crowdSize / crowdParts, crowd, done[1]));
        QVERIFY(children.back() > 0);
    }
    ::close(done[1]);
    int partsIn = 0;

    // Each poll begins at a time of this test's own clock, however long the last one took.
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer since;
    qint64 pollAt = 0;
    qint64 connectedAt = -1;
    qint64 slowest = 0;
    qint64 slowestAt = 0;
    int polls = 0;
    QStringList failed;
    while (connectedAt < 0 || clock.elapsed() < connectedAt + afterMs) {
        if (connectedAt < 0) {
            pollfd connected{done[0], POLLIN, 0};
            char told[crowdParts];
            if (::poll(&connected, 1, 0) == 1 &&
                (partsIn += std::max(0, int(::read(done[0], told, sizeof told)))) >= crowdParts)
                connectedAt = clock.elapsed();
            QVERIFY2(clock.elapsed() < 120000, "the crowd did not connect within 2 minutes");
        }
        const qint64 sentAt = clock.elapsed();
        const int status = ask(kept, pollRequest);
        const qint64 ms = clock.elapsed() - sentAt;
        ++polls;
        if (status != 200)
            failed << QStringLiteral("%1 at %2 ms").arg(status).arg(sentAt);
        if (ms > slowest) {
            slowest = ms;
            slowestAt = sentAt;
        }
        // A connection the program closed is one a client opens again; its poll failed above.
        if (status == 0) {
            ::close(kept);
            kept = connectTo(world.httpPort, 10000);
        }
        pollAt = std::max(pollAt + pollEveryMs, clock.elapsed());
        QThread::msleep(quint32(std::max<qint64>(0, pollAt - clock.elapsed())));
    }
    std::fprintf(stderr,
                 "%s: %d polls, the slowest %lld ms, sent %lld ms after the crowd began (it was there "
                 "after %lld ms); %d connections held\n",
                 QTest::currentDataTag(), polls, static_cast<long long>(slowest),
                 static_cast<long long>(slowestAt), static_cast<long long>(connectedAt),
                 onDaemon(world.daemon, &Daemon::connectionCount));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral(", "))));
    QVERIFY2(slowest <= boundMs,
             qPrintable(QStringLiteral("the kept connection's poll waited %1 ms, sent %2 ms "
                                       "after the crowd began")
                            .arg(slowest)
                            .arg(slowestAt)));
}

QTEST_GUILESS_MAIN(TstDaemonArrival)
#include "tst_daemon_arrival.moc"
