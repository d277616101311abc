// How promptly a halt request stops the simulated machine, at the simulator's real
// speed (shimmed ratio 1), in four cases:
//
//   sleep       a 30 s simulated sleep on a thread of its own
//   X move      a running 300 mm linear gantry move along X (xyToW, 120,000 pulses)
//   Y move      a running 300 mm linear gantry move along Y (240,000 pulses)
//   production  a production run with the on-the-fly pass (the operator's default),
//               halted at a random moment once parts go round
//
// For each: the time from the halt request to the last move command that reached the
// card after it (none is expected: once the halt flag is set the driver refuses every
// move), and to EX_USER_HALT on the thread that runs the sleep, move or run.
//
// What the simulator's rules bound: a simulated sleep is cut into 200 ms slices and a
// halt is noticed before each slice, while a remainder of 200 ms or less is slept in
// full. A linear move runs on its caller's thread in ten steps, each step one sleep.
// So the sleep ends within one slice (200 ms). The X move's steps are 120 ms: each is
// slept in full, the move runs to its target and its wait reports the halt only then,
// up to the whole rest of the move (about 1.1 s) after the request. The Y move's steps
// are 240 ms: every later step returns at once, so it ends within one slice plus the
// 40 ms remainder (240 ms). A production run reports the halt when the motion under way
// ends, so it inherits the bound of that move. None of this commands a move, and the
// program fails when any move command comes later than 250 ms after a halt request.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_halt_latency [runs] [production runs]

#include "CardTap.h"
#include "ProductionWorld.h"
#include "card/Shim.h"
#include "head/Head.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

namespace {

CardTap *tap = nullptr;
std::mutex haltsMutex;
// Each EX_USER_HALT raised, with its thread and the tap's time.
QList<QPair<Qt::HANDLE, qint64>> halts;
QtMessageHandler nextHandler = nullptr;

void noteHalts(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtCriticalMsg && tap && text.contains(QLatin1String("User Halting"))) {
        std::lock_guard lock(haltsMutex);
        halts.append({QThread::currentThreadId(), tap->elapsedNs()});
    }
    // The program's own records would bury the figures.
    if (qstrcmp(context.category, "x") != 0)
        nextHandler(type, context, text);
}

struct Sample {
    std::optional<double> lastMoveMs; // the latest move command after the halt, if any
    double haltMs = -1;               // EX_USER_HALT on the running thread
};

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// The latest move command that came after the halt request.
std::optional<double> lastMoveAfter(qint64 haltNs)
{
    std::optional<double> last;
    for (const CardTap::Move &move : tap->moves())
        if (move.atNs > haltNs)
            last = ms(move.atNs - haltNs);
    return last;
}

// The first EX_USER_HALT on thread after the halt request.
double haltRaisedOn(Qt::HANDLE thread, qint64 haltNs)
{
    std::lock_guard lock(haltsMutex);
    for (const auto &[on, atNs] : std::as_const(halts))
        if (on == thread && atNs >= haltNs)
            return ms(atNs - haltNs);
    return -1;
}

void clearHalts()
{
    std::lock_guard lock(haltsMutex);
    halts.clear();
}

ActiveObject &active()
{
    return *objectRegistry.activeObject;
}

Sample haltSleep(int run)
{
    active().setIsHalting(false);
    qint64 returnedNs = 0;
    std::unique_ptr<QThread> sleeper(QThread::create([&] {
        shimedMsleep(30000);
        returnedNs = tap->elapsedNs();
    }));
    sleeper->start();
    QThread::msleep(50 + 13 * (run % 11)); // land at different points of a slice
    const qint64 haltNs = tap->elapsedNs();
    active().setIsHalting(true);
    sleeper->wait();
    // The sleep raises nothing: its end is the moment the halt took effect.
    return {lastMoveAfter(haltNs), ms(returnedNs - haltNs)};
}

Sample haltMove(QPoint target, int run)
{
    Adlink &adlink = *objectRegistry.adlink;
    active().setIsHalting(false);
    Qt::HANDLE thread = nullptr;
    std::unique_ptr<QThread> mover(QThread::create([&] {
        thread = QThread::currentThreadId();
        try {
            adlink.xyToW(target, {100000, 100000}, {160000, 160000}, {100000, 100000});
        } catch (const Ex &) {
        }
    }));
    mover->start();
    // Somewhere in the first 1.1 s of a move that takes 1.2 (X) or 2.4 s (Y).
    QThread::msleep(50 + 97 * (run % 11));
    const qint64 haltNs = tap->elapsedNs();
    active().setIsHalting(true);
    mover->wait();
    const Sample sample{lastMoveAfter(haltNs), haltRaisedOn(thread, haltNs)};
    active().setIsHalting(false);
    adlink.xyToW({0, 0}, {100000, 100000}, {160000, 160000}, {100000, 100000});
    return sample;
}

Sample haltProduction(ProductionWorld &world, int run)
{
    world.prepare(QStringLiteral("bench-halt-%1").arg(run), 400);
    const qint64 delayMs = 2000 + QRandomGenerator::global()->bounded(4000);
    qint64 haltNs = -1;
    QElapsedTimer since;
    bool started = false;
    const Ex ex = world.run(objectRegistry.autoProg, 600000, [&] {
        // Once parts go round, at a random moment.
        if (!started && objectRegistry.job->pass() >= 1) {
            started = true;
            since.start();
        }
        if (started && haltNs < 0 && since.elapsed() >= delayMs) {
            haltNs = tap->elapsedNs();
            active().haltUi();
        }
    });
    Sample sample;
    if (haltNs < 0 || ex.error() != Exx::EX_USER_HALT) {
        std::printf("production run %d ended with: %s\n", run, qPrintable(ex.brief()));
        return sample;
    }
    sample.lastMoveMs = lastMoveAfter(haltNs);
    // The run's thread is the one that commands its gantry moves.
    Qt::HANDLE runThread = nullptr;
    for (const CardTap::Move &move : tap->moves())
        if (move.atNs < haltNs && move.call.startsWith(QLatin1String("APS_absolute_linear_move")))
            runThread = move.thread;
    sample.haltMs = haltRaisedOn(runThread, haltNs);
    // What the halt left on nozzles and in sockets goes out before the next run.
    active().setIsHalting(false);
    objectRegistry.option->setAutoUseJobQty(false);
    const Ex cleared = world.run(objectRegistry.autoClear, 600000);
    if (cleared.error() != Exx::EX_AUTO_CLEARING_DONE)
        std::printf("clearing after run %d ended with: %s\n", run, qPrintable(cleared.brief()));
    return sample;
}

// Prints one case; true when no move command came later than 250 ms after a halt.
bool report(const char *name, const QList<Sample> &samples)
{
    QList<double> moves;
    QList<double> raised;
    int movesAfter = 0;
    for (const Sample &s : samples) {
        if (s.lastMoveMs) {
            ++movesAfter;
            moves << *s.lastMoveMs;
        }
        if (s.haltMs >= 0)
            raised << s.haltMs;
    }
    std::sort(moves.begin(), moves.end());
    std::sort(raised.begin(), raised.end());
    std::printf("%-11s %3lld runs  move commands after the halt: ", name, qsizetype(samples.size()));
    if (moves.isEmpty())
        std::printf("%-22s", "none");
    else
        std::printf("%d, last median %.1f max %.1f ms", movesAfter, moves.at(moves.size() / 2), moves.last());
    if (raised.isEmpty())
        std::printf("  halt taken: none\n");
    else
        std::printf("  halt taken: median %7.1f ms  max %7.1f ms\n", raised.at(raised.size() / 2),
                    raised.last());
    return moves.isEmpty() || moves.last() <= 250.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false\nx.debug=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    const int productionRuns = argc > 2 ? std::max(0, atoi(argv[2])) : 5;

    ProductionWorld world(1.0);
    world.startUnits(1000);
    CardTap cardTap;
    tap = &cardTap;
    nextHandler = qInstallMessageHandler(noteHalts);

    QList<Sample> sleeps, xMoves, yMoves, production;
    for (int i = 0; i < runs; ++i)
        sleeps << haltSleep(i);
    const Config &config = *objectRegistry.config;
    for (int i = 0; i < runs; ++i)
        xMoves << haltMove(config.xyMmToPulse(QPointF(300, 0)), i);
    for (int i = 0; i < runs; ++i)
        yMoves << haltMove(config.xyMmToPulse(QPointF(0, 300)), i);
    for (int i = 0; i < productionRuns; ++i) {
        clearHalts();
        production << haltProduction(world, i);
    }

    qInstallMessageHandler(nextHandler);
    tap = nullptr;
    bool ok = report("sleep", sleeps);
    ok = report("X move", xMoves) && ok;
    ok = report("Y move", yMoves) && ok;
    ok = report("production", production) && ok;
    std::printf("bound: no move command later than 250 ms after a halt request: %s\n", ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
