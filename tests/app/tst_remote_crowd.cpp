// The real program at a small file limit under crowds of clients without the token, each
// from an address of its own: its HTTP port never holds more descriptors than its bound,
// whatever the crowd does, a client with the token is answered all the while, and a
// SIGTERM afterwards still ends it cleanly.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include "CrowdClients.h"
#include "Installation.h"

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr int fileLimit = 256;
// What the HTTP port may hold at that limit: 128 descriptors stay for the rest.
constexpr int connectionBound = fileLimit - 128;
constexpr int crowdSize = 1000;
constexpr int limitMs = 10000;
// The program closes a served connection that sends nothing for 30 s. The test uses the
// connection it keeps every few seconds by its own clock, also while a crowd arrives
// (which takes as long as the machine's load makes it); an idle gap near the limit is the
// test's own slowness, and fails as that, not as a request left unanswered.
constexpr int keptIdleLimitMs = 30000;
constexpr int keptPollEveryMs = 3000;
const QByteArray token("Authorization: Bearer s3cret\r\n");
const QByteArray pollRequest("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n");

struct Figures {
    QList<qint64> halts; // ms each, on a connection of its own
    QList<qint64> polls; // ms each, on one connection kept open
    int unanswered = 0;
    // The longest the kept connection sent nothing for the test's own reasons (not while
    // a halt on another connection waited for its answer), in ms.
    qint64 longestKeptIdle = 0;

    static qint64 median(QList<qint64> times)
    {
        std::sort(times.begin(), times.end());
        return times.isEmpty() ? -1 : times.at(times.size() / 2);
    }
};

// The kept connection's poll: its status. Its idle time since the last one, less what
// the program took to answer meanwhile (programMs), goes into the figures.
int keptPoll(int poller, QElapsedTimer &kept, Figures &figures, qint64 programMs = 0)
{
    figures.longestKeptIdle = std::max(figures.longestKeptIdle, kept.elapsed() - programMs);
    const int status = ask(poller, pollRequest);
    kept.restart();
    return status;
}

// What a line controller with the token does: a halt on a fresh connection and a poll on
// the connection it keeps, a few times.
Figures controller(int port, int poller, QElapsedTimer &kept)
{
    Figures figures;
    for (int i = 0; i < 8; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int halt = connectTo(port, limitMs);
        const int haltStatus = ask(halt, "GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n");
        ::close(halt);
        const qint64 haltMs = clock.elapsed();
        haltStatus == 200 ? figures.halts.append(haltMs) : void(++figures.unanswered);
        clock.restart();
        const int pollStatus = keptPoll(poller, kept, figures, haltMs);
        pollStatus == 200 ? figures.polls.append(clock.elapsed()) : void(++figures.unanswered);
        QThread::msleep(100);
    }
    return figures;
}

} // namespace

class TstRemoteCrowd : public QObject {
    Q_OBJECT

private slots:
    void crowdsWithoutTheTokenAtASmallFileLimit();
};

void TstRemoteCrowd::crowdsWithoutTheTokenAtASmallFileLimit()
{
    Installation inst;
    {
        QFile config(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/config.ini")));
        QVERIFY(config.open(QIODevice::Append));
        config.write("remote_token=s3cret\n");
    }
    QProcess process;
    process.setChildProcessModifier([] {
        const rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    inst.start(process);
    auto kill = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(20000);
    });
    const int port = inst.servingPorts().first;
    QVERIFY(port > 0);
    const qint64 pid = process.processId();

    // The descriptors the port holds, watched all the while.
    std::atomic<bool> watching{true};
    std::atomic<int> mostHeld{0};
    std::thread watcher([&] {
        while (watching) {
            const int held = heldConnections(pid, port);
            mostHeld = std::max(mostHeld.load(), held);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto stopWatching = [&] {
        if (watching.exchange(false))
            watcher.join();
    };
    const auto stopAtLast = qScopeGuard(stopWatching);

    const int poller = connectTo(port, limitMs);
    const auto closePoller = qScopeGuard([poller] { ::close(poller); });
    QElapsedTimer kept;
    kept.start();
    const Figures quiet = controller(port, poller, kept);
    QCOMPARE(quiet.unanswered, 0);
    const auto tooSlow = [](const char *kind, const Figures &figures) {
        return QStringLiteral("%1: the test left its kept connection idle %2 ms, near the program's %3 ms: "
                              "too slow, the test's fault")
            .arg(QLatin1String(kind))
            .arg(figures.longestKeptIdle)
            .arg(keptIdleLimitMs);
    };

    struct Kind {
        const char *name;
        Crowd crowd;
    };
    const QByteArray pages = QByteArray("GET /jquery-3.7.1.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(30);
    const Kind kinds[] = {
        {"idle", Crowd{{}, {}, 0, false, true}},
        {"reconnecting", Crowd{{}, {}, 0, true, true}},
        {"never reading", Crowd{pages, {}, 0, false, true}},
        {"halt prefixes", Crowd{"GET /halt HTTP/1.1\r\n", "X-Wait: 1\r\n", 2000, true, true}},
    };
    for (const Kind &kind : kinds) {
        mostHeld = 0;
        int done[2];
        QVERIFY(pipe(done) == 0);
        const pid_t crowd = crowdClients(quint16(port), crowdSize, kind.crowd, done[1]);
        ::close(done[1]);
        const auto stop = qScopeGuard([crowd, done] {
            ::kill(crowd, SIGKILL);
            waitpid(crowd, nullptr, 0);
            ::close(done[0]);
        });
        // While the crowd arrives the kept connection polls as a line controller's does.
        Figures arrival;
        pollfd connected{done[0], POLLIN, 0};
        QDeadlineTimer arrived(120000);
        int in = 0;
        while ((in = ::poll(&connected, 1, keptPollEveryMs)) == 0 && !arrived.hasExpired())
            keptPoll(poller, kept, arrival) == 200 ? void() : void(++arrival.unanswered);
        QVERIFY2(in == 1, kind.name);
        const Figures busy = controller(port, poller, kept);
        QVERIFY2(process.state() == QProcess::Running, kind.name);
        for (const Figures *figures : std::initializer_list<const Figures *>{&arrival, &busy})
            QVERIFY2(figures->longestKeptIdle < keptIdleLimitMs / 2,
                     qPrintable(tooSlow(kind.name, *figures)));
        QVERIFY2(arrival.unanswered == 0,
                 qPrintable(QStringLiteral("%1: %2 polls unanswered while it arrived")
                                .arg(kind.name)
                                .arg(arrival.unanswered)));
        // Told, not judged: the times of this machine.
        qInfo("%s: halt %lld ms (quiet %lld), poll %lld ms (quiet %lld), at most %d connections held",
              kind.name, Figures::median(busy.halts), Figures::median(quiet.halts), Figures::median(busy.polls),
              Figures::median(quiet.polls), mostHeld.load());
        QVERIFY2(busy.unanswered == 0, qPrintable(QStringLiteral("%1: %2 unanswered").arg(kind.name).arg(busy.unanswered)));
        QVERIFY2(mostHeld <= connectionBound, qPrintable(QStringLiteral("%1: %2 held").arg(kind.name).arg(mostHeld)));
        // However loaded the machine, the crowd costs the controller little next to what
        // it costs without one.
        for (const auto &[times, quietTimes] : {std::pair{busy.halts, quiet.halts}, std::pair{busy.polls, quiet.polls}})
            QVERIFY2(Figures::median(times) <= 100 * std::max<qint64>(Figures::median(quietTimes), 5),
                     qPrintable(QStringLiteral("%1: %2 ms, quiet %3 ms")
                                    .arg(kind.name)
                                    .arg(Figures::median(times))
                                    .arg(Figures::median(quietTimes))));
    }
    stopWatching();

    kill.dismiss();
    ::kill(pid_t(pid), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    QJsonObject json;
    const QString problem =
        inst.closeProblem(process, inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json")), json);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TstRemoteCrowd)
#include "tst_remote_crowd.moc"
