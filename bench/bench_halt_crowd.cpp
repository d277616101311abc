// GET /halt and GET /active_id from a line controller with the token while crowds of
// clients without it, each from an address of its own (127.x.y.z), come one after the
// other: idle ones, idle ones that connect again when closed, ones that never read their
// answers, and ones trickling the head of a halt. The server is this process's, its file
// limit lowered so that each crowd passes the HTTP port's connection bound; the crowd
// lives in a child. The halts are timed here, in-process, each on a fresh connection:
// every 5 ms while the crowd connects and every 50 ms for 5 s after; the polls on one
// connection kept open. Prints per crowd the p50, p99 and slowest of both, those not
// answered, and the most connections the port held against its bound.
//
//   bench_halt_crowd [clients (5000)] [file limit (1024)]

#include "CrowdClients.h"
#include "RemoteWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace {

// The halt a line controller sends must be answered well within this.
constexpr qint64 boundMs = 500;
constexpr int limitMs = 10000;
const QByteArray token("Authorization: Bearer s3cret\r\n");

struct Times {
    std::vector<qint64> ms;
    int failed = 0;
};

void report(const char *what, Times times)
{
    std::sort(times.ms.begin(), times.ms.end());
    if (times.ms.empty()) {
        std::printf("  %-30s none answered, %d failed\n", what, times.failed);
        return;
    }
    const qint64 p50 = times.ms[times.ms.size() / 2];
    const qint64 p99 = times.ms[std::min(times.ms.size() - 1, times.ms.size() * 99 / 100)];
    std::printf("  %-30s %4zu   p50 %5lld ms   p99 %5lld ms   slowest %5lld ms   failed %d%s\n", what,
                times.ms.size(), static_cast<long long>(p50), static_cast<long long>(p99),
                static_cast<long long>(times.ms.back()), times.failed,
                times.ms.back() > boundMs || times.failed ? "   beyond the bound" : "");
}

qint64 timed(int fd, const QByteArray &request)
{
    QElapsedTimer clock;
    clock.start();
    return ask(fd, request) == 200 ? clock.elapsed() : -1;
}

void note(Times &times, qint64 ms)
{
    ms < 0 ? ++times.failed : (times.ms.push_back(ms), 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int files = argc > 2 ? std::max(256, atoi(argv[2])) : 1024;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(files));
    setrlimit(RLIMIT_NOFILE, &limit);
    RemoteWorld world("remote_token=s3cret\n", RemoteWorld::WithDaemon | RemoteWorld::WithModes);
    int bound = 0;
    QMetaObject::invokeMethod(
        world.daemon, [&] { bound = world.daemon->maxConnections(); }, Qt::BlockingQueuedConnection);
    const int port = world.httpPort;
    std::printf("%d clients a crowd at file limit %llu; GET /halt and GET /active_id with the token, timed "
                "in-process\n",
                count, static_cast<unsigned long long>(limit.rlim_cur));

    std::atomic<bool> watching{true};
    std::atomic<int> mostHeld{0};
    std::thread watcher([&] {
        while (watching) {
            mostHeld = std::max(mostHeld.load(), heldConnections(getpid(), port));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    const int poller = connectTo(port, limitMs);
    const QByteArray halt = "GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n";
    const QByteArray poll = "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n";
    {
        Times halts;
        Times polls;
        for (int i = 0; i < 20; ++i) {
            const int fd = connectTo(port, limitMs);
            note(halts, timed(fd, halt));
            ::close(fd);
            note(polls, timed(poller, poll));
        }
        std::printf("quiet\n");
        report("halt", halts);
        report("poll", polls);
    }

    const QByteArray pages =
        QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30);
    const std::pair<const char *, Crowd> kinds[] = {
        {"idle", Crowd{{}, {}, 0, false, true}},
        {"reconnecting", Crowd{{}, {}, 0, true, true}},
        {"never reading", Crowd{pages, {}, 0, false, true}},
        {"halt prefixes", Crowd{"GET /halt HTTP/1.1\r\n", "X-Wait: 1\r\n", 2000, true, true}},
    };
    for (const auto &[name, crowd] : kinds) {
        mostHeld = 0;
        int done[2];
        if (pipe(done) != 0)
            return 1;
        const pid_t child = crowdClients(quint16(port), count, crowd, done[1]);
        ::close(done[1]);
        Times connectingHalts, connectingPolls, heldHalts, heldPolls;
        bool connected = false;
        QElapsedTimer since;
        while (!connected || since.elapsed() < 5000) {
            if (!connected) {
                pollfd ready{done[0], POLLIN, 0};
                if (::poll(&ready, 1, 0) == 1) {
                    connected = true;
                    since.start();
                }
            }
            const int fd = connectTo(port, limitMs);
            note(connected ? heldHalts : connectingHalts, timed(fd, halt));
            ::close(fd);
            note(connected ? heldPolls : connectingPolls, timed(poller, poll));
            QThread::msleep(connected ? 50 : 5);
        }
        std::printf("%s\n", name);
        report("halt while the crowd connects", connectingHalts);
        report("halt with the crowd there", heldHalts);
        report("poll while the crowd connects", connectingPolls);
        report("poll with the crowd there", heldPolls);
        std::printf("  connections held at most %d, bound %d\n", mostHeld.load(), bound);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ::close(done[0]);
        QThread::msleep(1000);
    }
    watching = false;
    watcher.join();
    ::close(poller);
    return 0;
}
