// A line controller with the token beside crowds of clients without it, each from an
// address of its own (127.x.y.z), that come one after the other: idle ones, idle ones that
// connect again when closed, ones that never read their answers, ones kept alive idle after
// a request, and ones trickling the head of a halt; then idle ones reconnecting from the
// controller's own address (127.0.0.1, as every local process of a station), and the
// controller's own leak: a connection with the token for each poll, kept alive, never
// closed. The server is the whole simulated machine's, in this
// process, its file limit lowered so that each crowd passes the HTTP port's connection bound; the crowd lives
// in a child.
//
// First with a production run going (the simulator at its real speed): a halt would end
// the run, so what is timed then is GET /active_id with the token, each on a fresh
// connection (taken up, looked at, opened and served ahead of the crowd as a halt with
// the token is: the same path up to the route) and on one connection kept open. Per
// crowd it prints the parts the run counted before and after it, so a run that stalled or
// died shows. Then one halt with the token ends the run, and the crowds come again with
// the machine idle: GET /halt with the token, each on a fresh connection, and the polls.
// Requests are timed here, in-process: every 5 ms while the crowd connects and every
// 50 ms for 5 s after, by the bench's own clock; the time of a fresh connection's connect is told apart.
// Prints per crowd the p50, p99 and slowest, those not answered, the most connections the port held against
// its bound (its own descriptors, counted on the server's thread every 25 ms) and the most descriptors the
// process held against its file limit.
//
// Beside each crowd, with the token as well: a pool of 20 connections kept alive and idle
// between requests (more than the door has places), each poll taking the one idle longest, as
// a line controller's connection pool does; a request sent 1-200 ms after its connect (its
// library connects first, then writes), timed from the write; and a POST /option that waits
// for the machine, sent with a half-close (shutdown(SHUT_WR), as nc -N does). All are judged
// as the fresh requests are.
//
// Beside each crowd it also counts what a client without the token gets for a page open to
// all, each request on a connection of its own: told, not judged. And per crowd the process's
// resident memory before the crowd, at its most, once the crowd has gone and 12 s later.
//
// Exits 1 when any authorised request went unanswered within 10 s, waited past 500 ms
// (its connect included: the line controller waits for both) or was answered 503, but for
// those the rules let go, which are told: beside the token's own leak, its requests other
// than halts (its requests in flight may hold every place), and beside a crowd from its own
// address, its polls sent a moment after their connect (their connections, taken up before
// their bytes, cannot be told from the crowd's). Its
// clients send as they connect, never waiting for the server. Says how many connects the
// system dropped meanwhile (its queue of connections not accepted full: the client tries
// again a second later), which no listener reaches.
//
//   QT_QPA_PLATFORM=offscreen bench_halt_crowd [clients (5000)] [file limit (1024)] [parts (400)]
//   e.g. 5000 1024, 20000 4096, 20000 20000

#include "CrowdClients.h"
#include "OwnStatus.h"
#include "ProductionWorld.h"
#include "core/Option.h"
#include "records/Job.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace {

// What a line controller sends must be answered well within this.
constexpr qint64 boundMs = 500;
constexpr int limitMs = 10000;
const QByteArray token("Authorization: Bearer s3cret\r\n");
const QByteArray halt = "GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n";
const QByteArray activeId = "GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n";

// The crowds one after the other: name, what each client does, and which of the token's
// requests beside it are judged (the rest are told).
struct CrowdKind {
    const char *name;
    Crowd crowd;
    // Its requests other than halts: beside its own leak the token's requests in flight may
    // hold every place, and its next request then hears 503; its halt never does.
    bool pollsJudged = true;
    // A poll sent a moment after its connect, from the address a crowd comes from too: its
    // connection, taken up before its bytes, cannot be told from the crowd's.
    bool pausedJudged = true;
};

std::vector<CrowdKind> crowdKinds()
{
    const QByteArray pages =
        QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30);
    return {
        {"idle", Crowd{{}, {}, 0, false, true}},
        {"reconnecting", Crowd{{}, {}, 0, true, true}},
        {"never reading", Crowd{pages, {}, 0, false, true}},
        {"kept alive", Crowd{"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {}, 0, false, true}},
        {"halt prefixes", Crowd{"GET /halt HTTP/1.1\r\n", "X-Wait: 1\r\n", 2000, true, true}},
        // From the line controller's own address, as every local process of a station is.
        {"reconnecting from the controller's address", Crowd{{}, {}, 0, true, false}, true, false},
        // The controller leaking a connection for each poll, never closed.
        {"the token's own, kept alive", Crowd{activeId, {}, 0, false, false}, false, false},
    };
}

// The crowd runs in a process started afresh from this program, not forked from it: a
// fork of the whole machine (some 300 MB) would make the machine's next write to each of
// its pages a fault, a copy and a flush on every processor, and the server would stand
// still for a third of a second at each crowd's start, for what a crowd on other machines
// never costs it.
pid_t spawnCrowd(quint16 port, int count, int kind, int done)
{
    const QByteArray args[] = {"bench_halt_crowd",       "--crowd",
                               QByteArray::number(port), QByteArray::number(count),
                               QByteArray::number(kind), QByteArray::number(done)};
    char *argv[std::size(args) + 1] = {};
    for (size_t i = 0; i < std::size(args); ++i)
        argv[i] = const_cast<char *>(args[i].constData());
    pid_t pid = -1;
    return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

struct Times {
    std::vector<qint64> ms;
    int failed = 0;
    int busy = 0; // of those failed, answered 503
};

// Rows of authorised requests that went unanswered or waited past the bound; the bench
// fails when there is any.
std::atomic<int> beyondBound{0};
// The token's requests answered 503: each is a fault, whatever its time.
std::atomic<int> busyForToken{0};
// Connects that took the second a client waits before it tries again.
constexpr qint64 retriedMs = 1000;
std::atomic<int> droppedConnects{0};

// judged: an authorised request's answer, which must come within the bound, never 503; a
// connect's own time is told, not judged (the system's queue decides it).
void report(const char *what, Times times, bool judged = true)
{
    if (judged && (times.failed > 0 ||
                   (!times.ms.empty() && *std::max_element(times.ms.begin(), times.ms.end()) > boundMs)))
        ++beyondBound;
    if (judged)
        busyForToken += times.busy;
    std::sort(times.ms.begin(), times.ms.end());
    if (times.ms.empty()) {
        std::printf("  %-36s none answered, %d failed (%d 503)%s\n", what, times.failed, times.busy,
                    judged ? "" : "   told");
        return;
    }
    const qint64 p50 = times.ms[times.ms.size() / 2];
    const qint64 p99 = times.ms[std::min(times.ms.size() - 1, times.ms.size() * 99 / 100)];
    std::printf("  %-36s %4zu   p50 %5lld ms   p99 %5lld ms   slowest %5lld ms   failed %d (%d 503)%s\n",
                what, times.ms.size(), static_cast<long long>(p50), static_cast<long long>(p99),
                static_cast<long long>(times.ms.back()), times.failed, times.busy,
                !judged                                     ? "   told"
                : times.ms.back() > boundMs || times.failed ? "   beyond the bound"
                                                            : "");
    std::fflush(stdout);
}

// The time an answer of the token's took; -2 when it was 503, -1 when it was none or another.
qint64 answered(int status, const QElapsedTimer &clock)
{
    return status == 200 ? clock.elapsed() : status == 503 ? -2 : -1;
}

// On a connection kept open; one the server closed while idle (the token's own new ones take
// its place at the bound, or 30 s passed) is opened again, as a client library finds it.
qint64 timed(int &fd, const QByteArray &request, int port)
{
    QElapsedTimer clock;
    clock.start();
    int status = ask(fd, request);
    if (status == 0) {
        ::close(fd);
        fd = connectTo(port, limitMs);
        status = ask(fd, request);
    }
    return answered(status, clock);
}

void note(Times &times, qint64 ms)
{
    if (ms >= 0)
        return times.ms.push_back(ms);
    ++times.failed;
    times.busy += ms == -2;
}

// The request on a connection of its own, timed from the connect on; the connect's own
// time (the system's queue of connections not yet accepted may be full: it drops the
// client's first try, and the client tries again a second later) noted in connecting.
qint64 timedFresh(int port, const QByteArray &request, Times *connecting = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = connectTo(port, limitMs);
    if (clock.elapsed() >= retriedMs)
        ++droppedConnects;
    if (connecting)
        note(*connecting, fd < 0 ? -1 : clock.elapsed());
    const int status = ask(fd, request);
    if (fd >= 0)
        ::close(fd);
    return answered(status, clock);
}

// The request sent pauseMs after the connect, timed from the write.
qint64 timedPaused(int port, const QByteArray &request, int pauseMs)
{
    const int fd = connectTo(port, limitMs);
    QThread::msleep(quint32(pauseMs));
    QElapsedTimer clock;
    clock.start();
    const int status = ask(fd, request);
    if (fd >= 0)
        ::close(fd);
    return answered(status, clock);
}

// The request, then a half-close: the client sends no more and reads its answer.
qint64 timedHalfClosed(int port, const QByteArray &request)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = connectTo(port, limitMs);
    int status = 0;
    if (fd >= 0 && send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size() &&
        ::shutdown(fd, SHUT_WR) == 0)
        status = readAnswer(fd);
    if (fd >= 0)
        ::close(fd);
    return answered(status, clock);
}

// A line controller's pool of connections kept alive: each request takes the one idle
// longest, and one the server closed is opened again.
struct Pool {
    std::vector<int> fds;
    size_t next = 0;
    void open(int port, int size)
    {
        for (int i = 0; i < size; ++i) {
            fds.push_back(connectTo(port, limitMs));
            ask(fds.back(), activeId);
        }
    }
    qint64 poll(int port)
    {
        int &fd = fds[next++ % fds.size()];
        QElapsedTimer clock;
        clock.start();
        int status = ask(fd, activeId);
        if (status == 0) { // closed while idle (30 s), as a pool finds it: once more, fresh
            ::close(fd);
            fd = connectTo(port, limitMs);
            status = ask(fd, activeId);
        }
        return answered(status, clock);
    }
    void close()
    {
        for (const int fd : fds)
            ::close(fd);
        fds.clear();
    }
};

qint64 residentKb()
{
    return ownStatusKb("VmRSS:");
}

// What a client without the token gets for a page open to all on a connection of its own,
// its request sent as it connects: counted by status, told and not judged.
struct Statuses {
    int ok = 0;
    int busy = 0;
    int other = 0;
    void ask(int port)
    {
        const QByteArray page("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Not long: the token's requests are timed in the same loop.
        const int fd = connectTo(port, 2000);
        const int status = ::ask(fd, page);
        if (fd >= 0)
            ::close(fd);
        (status == 200 ? ok : status == 503 ? busy : other) += 1;
    }
    void report(const char *what) const
    {
        std::printf("  %-36s %d answered 200, %d 503, %d closed or unanswered in 2 s (of %d)\n", what, ok,
                    busy, other, ok + busy + other);
    }
};

int openDescriptors()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count - 1; // the listing's own
}

struct Bench {
    Daemon *daemon = nullptr;
    int port = 0;
    int count = 0;
    int bound = 0;
    rlim_t files = 0;
    int poller = -1;
    Pool pool;
    QByteArray halfClosed;
    std::atomic<int> mostHeld{0};
    std::atomic<int> mostDescriptors{0};
    std::atomic<qint64> mostResidentKb{0};
    // The parts the production run has counted; -1 once it has ended.
    std::atomic<int> parts{0};

    // The descriptors the program holds on the port, counted on the server's thread, which
    // alone opens and closes them (between two of its events); only the port's own: the
    // program's connections to the programmer units (port 8080) are no clients of it.
    int held() const
    {
        int count = 0;
        QMetaObject::invokeMethod(
            daemon, [&] { count = portDescriptors(port); }, Qt::BlockingQueuedConnection);
        return count;
    }

    void quiet(const char *fresh, const QByteArray &request)
    {
        Times fresher;
        Times polls;
        Times pooled;
        Times halves;
        for (int i = 0; i < 20; ++i) {
            note(fresher, timedFresh(port, request));
            note(polls, timed(poller, activeId, port));
            note(pooled, pool.poll(port));
            if (i % 4 == 0)
                note(halves, timedHalfClosed(port, halfClosed));
        }
        std::printf("quiet\n");
        report(fresh, fresher);
        report("poll on the kept connection", polls);
        report("poll on the pool of 20 idle", pooled);
        report("POST /option, half-closed", halves);
    }

    // Waits, the kept connection and the pool asked now and then (untimed): a connection idle
    // for 30 s is closed.
    void keepAlive(int ms)
    {
        const QDeadlineTimer wait(ms);
        do {
            timed(poller, activeId, port);
            pool.poll(port);
            QThread::msleep(quint32(std::clamp<qint64>(wait.remainingTime(), 0, 1000)));
        } while (!wait.hasExpired());
    }

    // The crowds one after the other; fresh names the request sent on connections of
    // their own.
    void crowds(const char *fresh, const QByteArray &request)
    {
        const auto kinds = crowdKinds();
        for (int kind = 0; kind < int(kinds.size()); ++kind) {
            const CrowdKind &crowd = kinds[size_t(kind)];
            const char *name = crowd.name;
            const bool freshJudged = crowd.pollsJudged || request == halt;
            mostHeld = 0;
            mostDescriptors = 0;
            const int partsBefore = parts;
            int done[2];
            if (pipe(done) != 0)
                return;
            const pid_t child = spawnCrowd(quint16(port), count, kind, done[1]);
            ::close(done[1]);
            if (child <= 0) {
                std::printf("%s: the crowd could not be started\n", name);
                ++beyondBound;
                ::close(done[0]);
                return;
            }
            Times connectingFresh, connectingPolls, heldFresh, heldPolls, connects, pooled, paused, halves;
            Statuses without;
            const qint64 residentBefore = residentKb();
            mostResidentKb = residentBefore;
            bool connected = false;
            QElapsedTimer since;
            // Each round begins at a time of the bench's own clock, every 5 ms while the
            // crowd connects and every 50 ms for 5 s after, however long the last one took.
            QElapsedTimer pace;
            pace.start();
            qint64 roundAt = 0;
            for (int round = 0; !connected || since.elapsed() < 5000; ++round) {
                if (!connected) {
                    pollfd ready{done[0], POLLIN, 0};
                    if (::poll(&ready, 1, 0) == 1) {
                        connected = true;
                        since.start();
                    }
                }
                note(connected ? heldFresh : connectingFresh, timedFresh(port, request, &connects));
                note(connected ? heldPolls : connectingPolls, timed(poller, activeId, port));
                note(pooled, pool.poll(port));
                if (round % 4 == 0)
                    note(paused,
                         timedPaused(port, activeId, 1 + int(QRandomGenerator::global()->bounded(200))));
                if (round % 8 == 4)
                    note(halves, timedHalfClosed(port, halfClosed));
                if (connected)
                    without.ask(port);
                roundAt = std::max(roundAt + (connected ? 50 : 5), pace.elapsed());
                QThread::msleep(quint32(std::max<qint64>(0, roundAt - pace.elapsed())));
            }
            std::printf("%s\n", name);
            report(qPrintable(QStringLiteral("%1 while the crowd connects").arg(QLatin1String(fresh))),
                   connectingFresh, freshJudged);
            report(qPrintable(QStringLiteral("%1 with the crowd there").arg(QLatin1String(fresh))), heldFresh,
                   freshJudged);
            report("  of these, the connect alone", connects, false);
            report("poll while the crowd connects", connectingPolls, crowd.pollsJudged);
            report("poll with the crowd there", heldPolls, crowd.pollsJudged);
            report("poll on the pool of 20 idle", pooled, crowd.pollsJudged);
            report("poll 1-200 ms after its connect", paused, crowd.pollsJudged && crowd.pausedJudged);
            report("POST /option, half-closed", halves, crowd.pollsJudged);
            without.report("without the token, with the crowd there");
            std::printf("  connections held at most %d, bound %d; descriptors at most %d, file limit %llu\n",
                        mostHeld.load(), bound, mostDescriptors.load(),
                        static_cast<unsigned long long>(files));
            if (partsBefore >= 0)
                std::printf("  parts counted by the run: %d before the crowd, %d after%s\n", partsBefore,
                            parts.load(), parts < 0 ? " (the run ended meanwhile)" : "");
            const qint64 residentMost = mostResidentKb;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ::close(done[0]);
            // Until the crowd's connections have left the port (the poller, the pool and the
            // last requests' remain).
            QDeadlineTimer empty(20000);
            while (held() > 32 && !empty.hasExpired())
                keepAlive(200);
            keepAlive(1000);
            const qint64 residentGone = residentKb();
            // Memory is handed back at most once every 10 s: once more after that.
            keepAlive(11000);
            std::printf(
                "  resident memory %lld MB before the crowd, %lld MB at most, %lld MB once it has gone, "
                "%lld MB 12 s later\n",
                static_cast<long long>(residentBefore / 1024), static_cast<long long>(residentMost / 1024),
                static_cast<long long>(residentGone / 1024), static_cast<long long>(residentKb() / 1024));
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && std::strcmp(argv[1], "--crowd") == 0) {
        const auto kinds = crowdKinds();
        const int kind = std::clamp(atoi(argv[4]), 0, int(kinds.size()) - 1);
        runCrowd(quint16(atoi(argv[2])), std::max(1, atoi(argv[3])), kinds[size_t(kind)].crowd,
                 atoi(argv[5]));
    }
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false\nx.debug=false"));
    Bench bench;
    bench.count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int files = argc > 2 ? std::max(256, atoi(argv[2])) : 1024;
    const int jobParts = argc > 3 ? std::clamp(atoi(argv[3]), 1, 100000) : 400;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(files));
    setrlimit(RLIMIT_NOFILE, &limit);
    bench.files = limit.rlim_cur;
    ProductionWorld world(1.0, {}, {}, "remote_token=s3cret\n");
    Daemon *daemon = world.machine->graph->daemon();
    bench.daemon = daemon;
    QMetaObject::invokeMethod(
        daemon,
        [&] {
            bench.port = daemon->serverPort();
            bench.bound = daemon->maxConnections();
        },
        Qt::BlockingQueuedConnection);
    std::printf(
        "%d clients a crowd at file limit %llu, the whole machine in this process; timed in-process\n",
        bench.count, static_cast<unsigned long long>(bench.files));

    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        while (watching) {
            bench.mostHeld = std::max(bench.mostHeld.load(), bench.held());
            bench.mostDescriptors = std::max(bench.mostDescriptors.load(), openDescriptors());
            bench.mostResidentKb = std::max(bench.mostResidentKb.load(), residentKb());
            // Not more often: a look costs the server's thread a millisecond or two.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });

    std::atomic<bool> runEnded{false};
    std::atomic<bool> clientsDone{false};
    // The option's own value: asked again, nothing changes.
    bench.halfClosed = "POST /option?name=tubeOutInterval&value=" +
                       QByteArray::number(objectRegistry.option->tubeOutInterval()) +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "Content-Length: 0\r\n\r\n";
    std::thread clients([&] {
        bench.poller = connectTo(bench.port, limitMs);
        bench.pool.open(bench.port, 20);
        // Once parts go round.
        QDeadlineTimer going(300000);
        while (bench.parts < 1 && !runEnded && !going.hasExpired())
            QThread::msleep(50);
        std::printf("== with a production run of %d parts going: GET /active_id timed in place of halts\n",
                    jobParts);
        bench.quiet("poll on a fresh connection", activeId);
        bench.crowds("poll on a fresh connection", activeId);
        const qint64 ending = timedFresh(bench.port, halt);
        while (!runEnded)
            QThread::msleep(20);
        std::printf("the halt that ended the run: %lld ms\n", static_cast<long long>(ending));
        std::printf("== after the run, the machine idle\n");
        bench.quiet("halt on a fresh connection", halt);
        bench.crowds("halt on a fresh connection", halt);
        clientsDone = true;
    });

    world.prepare(QStringLiteral("bench-crowd"), jobParts);
    const Ex ex = world.run(objectRegistry.autoProg, 24 * 3600 * 1000,
                            [&] { bench.parts = objectRegistry.job->pass(); });
    const int counted = objectRegistry.job->pass();
    bench.parts = -1;
    runEnded = true;
    std::printf("the run ended with \"%s\", %d parts counted\n", qPrintable(ex.brief()), counted);
    while (!clientsDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    clients.join();
    watching = false;
    watcher.join();
    ::close(bench.poller);
    bench.pool.close();
    std::printf("%d rows beyond the bound of %lld ms or with requests unanswered; %d of the token's requests "
                "answered 503; %d connects the system dropped, each answered a second and more late\n",
                beyondBound.load(), static_cast<long long>(boundMs), busyForToken.load(),
                droppedConnects.load());
    return beyondBound > 0 || busyForToken > 0 ? 1 : 0;
}
