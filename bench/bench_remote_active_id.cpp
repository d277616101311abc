// GET /active_id on 8 loopback keep-alive connections, each sending its next request
// when the previous answer is complete: once idle, once while a simulated production
// run keeps a mode thread busy. Prints requests/s and the p50/p99 latency.

#include "RemoteWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int connections = 8;
// Only the timed part of a phase; the 500 ms drain after it is not in the rate.
constexpr int phaseMs = 3000;

// A run that alternates a millisecond of computation with a millisecond of sleep,
// as a production cycle alternates planning with waiting for motion, until stopped.
class BusyMode : public Auto {
public:
    using Auto::Auto;

protected:
    void _start() override
    {
        // Volatile, so that the compiler cannot drop a computation whose result nobody reads.
        volatile double sink = 0;
        // Asked once a round, so a stop is noticed after about 2 ms: 1,000,000 ns of work and the
        // sleep.
        while (!objectRegistry.activeObject->isStopping()) {
            QElapsedTimer slice;
            slice.start();
            while (slice.nsecsElapsed() < 1000000)
                sink = sink + std::sqrt(double(slice.nsecsElapsed()));
            QThread::msleep(1);
        }
    }
};

// The percentiles are in microseconds. With no answer at all the rate and both percentiles stay 0,
// which print() reports as beyond the bound.
struct Phase {
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    qsizetype errors = 0;
};

Phase measure(quint16 port)
{
    // HTTP/1.1 keeps a connection open by default, so one socket serves its whole phase.
    static const QByteArray request("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    struct Conn {
        QTcpSocket socket;
        QByteArray buffer;
        QElapsedTimer sent;
    };
    // Held by pointer: each handler keeps the raw Conn address, which must stay valid while the
    // vector grows.
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<qint64> latencies;
    // Room for about 66,000 answers a second over 3 s, so that reallocation does not disturb the
    // timing below that.
    latencies.reserve(200000);
    Phase phase;
    QElapsedTimer clock;
    bool running = true;
    for (int i = 0; i < connections; ++i) {
        auto conn = std::make_unique<Conn>();
        Conn *c = conn.get();
        // readyRead may bring part of an answer, so bytes gather in the buffer until a whole one
        // is there. The handlers run on the calling thread, inside processEvents(), so the shared
        // locals need no lock.
        QObject::connect(&c->socket, &QTcpSocket::readyRead, [c, &latencies, &running, &phase] {
            c->buffer += c->socket.readAll();
            for (;;) {
                const qsizetype end = c->buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const qsizetype at = c->buffer.indexOf("Content-Length: ");
                // 16 is the length of "Content-Length: ". With the header at 17 and its line end
                // at 35, the digits are the 35 - 17 - 16 = 2 characters from 33. A header found
                // only past the head, or not at all, counts as an empty body.
                const qsizetype length =
                    at >= 0 && at < end
                        ? c->buffer.mid(at + 16, c->buffer.indexOf("\r\n", at) - at - 16).toLongLong()
                        : 0;
                if (c->buffer.size() < end + 4 + length)
                    return;
                if (!c->buffer.startsWith("HTTP/1.1 200"))
                    ++phase.errors;
                c->buffer.remove(0, end + 4 + length);
                latencies.push_back(c->sent.nsecsElapsed());
                // Once the phase is over an answer is still recorded but asks for no successor, so
                // each connection runs dry in the drain.
                if (!running)
                    return;
                // Restarted before the write, so the latency includes handing the request to the
                // socket.
                c->sent.start();
                c->socket.write(request);
            }
        });
        c->socket.connectToHost(QHostAddress::LocalHost, port);
        c->socket.waitForConnected(5000);
        conns.push_back(std::move(conn));
    }
    // Started once the connecting is done, so connection set-up is not measured.
    clock.start();
    for (auto &c : conns) {
        c->sent.start();
        c->socket.write(request);
    }
    while (clock.elapsed() < phaseMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    running = false;
    // Taken before the drain, which would otherwise lengthen the measured time.
    const double seconds = clock.nsecsElapsed() / 1e9;
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        phase.perSecond = double(latencies.size()) / seconds;
        // Index into the sorted list, nanoseconds to microseconds: of 1000 answers p50 is entry
        // 500 and p99 entry 990.
        phase.p50 = latencies[latencies.size() / 2] / 1e3;
        phase.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] / 1e3;
    }
    return phase;
}

void print(const char *name, const Phase &phase)
{
    std::printf("%-22s %9.0f requests/s   p50 %7.1f us   p99 %7.1f us   errors %lld\n", name, phase.perSecond,
                phase.p50, phase.p99, static_cast<long long>(phase.errors));
    // A gross fault only: thousands a second are expected on loopback.
    if (phase.perSecond < 500 || phase.p99 > 50000 || phase.errors)
        std::printf("  beyond the bound (500 requests/s, p99 50 ms, no errors)\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RemoteWorld world({}, RemoteWorld::WithDaemon | RemoteWorld::WithWs);
    QThread modeThread;
    BusyMode production(ActiveObject::ACT_AUTOPROG);
    objectRegistry.autoProg = &production;
    production.moveToThread(&modeThread);
    modeThread.start();

    std::printf("GET /active_id, %d connections, %d ms a phase\n", connections, phaseMs);
    print("idle", measure(world.httpPort));
    if (world.http("POST", "/start/auto_prog", "").json().value("ack").toBool() != true)
        std::printf("the simulated run did not start\n");
    print("during production run", measure(world.httpPort));
    // The run must end before quit() can work: the mode thread's event loop gets no turn while
    // _start() is looping.
    world.http("GET", "/stop");
    world.waitForId(ActiveObject::ACT_ERROR);
    modeThread.quit();
    // A QThread must not be destroyed while it is still running.
    modeThread.wait();
    return 0;
}
