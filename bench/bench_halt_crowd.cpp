// GET /halt from a line controller while a crowd of clients, each from an address of
// its own (127.x.y.z), holds the server's answers unread. The crowd lives in a child
// process; this one measures each halt on a fresh connection, every 5 ms while the
// crowd connects and every 50 ms for a while after. Prints the p50, p99 and slowest halt.

#include "NeverReadingClients.h"
#include "RemoteWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int defaultCrowd = 3000;
// The halt a line controller sends must be answered well within this.
constexpr qint64 boundMs = 500;

// One halt on a connection of its own; its time in ms, -1 when it was not answered 200.
qint64 halt(quint16 port)
{
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return -1;
    socket.write("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && clock.elapsed() < 20000 && socket.waitForReadyRead(20000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200") ? clock.elapsed() : -1;
}

void report(const char *phase, std::vector<qint64> times, int failed)
{
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("%-26s no halt answered, %d failed\n", phase, failed);
        return;
    }
    const qint64 p50 = times[times.size() / 2];
    const qint64 p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    std::printf("%-26s %4zu halts   p50 %5lld ms   p99 %5lld ms   slowest %5lld ms   failed %d\n", phase,
                times.size(), static_cast<long long>(p50), static_cast<long long>(p99),
                static_cast<long long>(times.back()), failed);
    if (times.back() > boundMs || failed)
        std::printf("  beyond the bound (%lld ms, none failed)\n", static_cast<long long>(boundMs));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : defaultCrowd;
    // The crowd's descriptors are the child's, the server's this process's; the server
    // keeps its connections a quarter below the limit.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < rlim_t(count) * 4 / 3 + 256)
        std::printf("the file limit (%llu) holds fewer connections than the crowd\n",
                    static_cast<unsigned long long>(limit.rlim_cur));
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithModes);

    std::printf("GET /halt beside %d connections from as many addresses, each holding unread answers\n",
                count);
    std::vector<qint64> quiet;
    int failed = 0;
    for (int i = 0; i < 20; ++i) {
        const qint64 ms = halt(world.httpPort);
        ms < 0 ? ++failed : (quiet.push_back(ms), 0);
    }
    report("quiet", quiet, failed);

    int done[2];
    if (pipe(done) != 0)
        return 1;
    const QByteArray requests =
        QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30);
    const pid_t child = neverReadingClients(world.httpPort, count, requests, done[1], true);
    ::close(done[1]);
    std::vector<qint64> connecting;
    std::vector<qint64> held;
    int failedConnecting = 0;
    int failedHeld = 0;
    bool allSent = false;
    QElapsedTimer since;
    while (!allSent || since.elapsed() < 20000) {
        if (!allSent) {
            char byte = 0;
            pollfd ready{done[0], POLLIN, 0};
            if (poll(&ready, 1, 0) == 1 && read(done[0], &byte, 1) == 1) {
                allSent = true;
                since.start();
            }
        }
        const qint64 ms = halt(world.httpPort);
        auto &times = allSent ? held : connecting;
        int &failures = allSent ? failedHeld : failedConnecting;
        ms < 0 ? ++failures : (times.push_back(ms), 0);
        // More often while the crowd connects, which takes a second or less.
        QThread::msleep(allSent ? 50 : 5);
    }
    report("while the crowd connects", connecting, failedConnecting);
    report("with the crowd holding", held, failedHeld);
    int open = 0;
    qint64 unsent = 0;
    QMetaObject::invokeMethod(
        world.daemon,
        [&] {
            open = world.daemon->connectionCount();
            unsent = world.daemon->unsentBytes();
        },
        Qt::BlockingQueuedConnection);
    std::printf("connections open %d, unsent %lld MiB\n", open,
                static_cast<long long>(unsent / (1024 * 1024)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 0;
}
