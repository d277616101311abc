// Eight threads issue mixed gantry and nozzle moves at once for ten seconds: no
// deadlock, no refusal, every move ends at its target, the lock order is never broken.
//
// Each axis has one owning thread, so a move's owner can check the position right
// after its move returns; the threads still contend for the shared locks (a Z move
// holds X and Y, a gantry move holds every Z).
#include "SimCards.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTest>
#include <thread>

class TstAdlinkSoak : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mixedMovesFromEightThreads();

private:
    std::unique_ptr<SimCards> sim;
};

void TstAdlinkSoak::initTestCase()
{
    // Only the info messages of the category "x" are switched off. The summary printed with
    // qInfo() at the end of the test belongs to the default category and still appears.
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    // The argument scales the simulator's time. At 0.01 moves end quickly, so the threads meet at
    // the shared locks far more often within the run.
    sim = std::make_unique<SimCards>(0.01);
    sim->reset();
}

void TstAdlinkSoak::cleanupTestCase()
{
    // The dot matters: this frees the simulator, while sim->reset() above calls the reset of the
    // simulator itself.
    sim.reset();
}

namespace {

// What one thread did. Each thread writes its own element and the test reads them after joining,
// so the fields need no lock. Faults are kept as text because the Qt Test checks are made on the
// test's own thread.
struct Outcome {
    int moves = 0;
    QStringList faults;
};

void gantryWorker(Adlink &adlink, QRandomGenerator &rng, Outcome &out)
{
    // bounded() leaves out its upper end, so x runs from -11000 to 329999.
    const qint32 x = rng.bounded(-11000, 330000);
    const qint32 y = rng.bounded(-41000, 355000);
    const QPoint p(1000, 1000);
    switch (rng.bounded(3)) {
    case 0:
        adlink.xToW(x, 1000, 1000, 1000);
        // An exact comparison is possible because no other thread moves x, even though others are
        // moving at the same time.
        if (adlink.__axisPos(adlink.axisX()) != x)
            out.faults << QStringLiteral("x not at %1").arg(x);
        break;
    case 1:
        adlink.yToW(y, 1000, 1000, 1000);
        if (adlink.__axisPos(adlink.axisY()) != y)
            out.faults << QStringLiteral("y not at %1").arg(y);
        break;
    // bounded(3) yields 0, 1 or 2, so this branch takes the 2: both axes in one command, checked
    // together and in the order asked for.
    default:
        adlink.xyToW({x, y}, p, p, p);
        if (adlink.axesPos({adlink.axisX(), adlink.axisY()}) != QList<qint32>{x, y})
            out.faults << QStringLiteral("xy not at %1,%2").arg(x).arg(y);
    }
}

void zWorker(Adlink &adlink, int nozzle, QRandomGenerator &rng, Outcome &out)
{
    // Below the lowered-nozzle tolerance, so the gantry moves stay allowed.
    const qint32 z = rng.bounded(0, 100);
    using Move = void (Adlink::*)(qint32, qint32, qint32, qint32);
    // The nozzle number indexes this table directly, so it must be 0 to 3.
    static const Move moves[4] = {&Adlink::z0ToW, &Adlink::z1ToW, &Adlink::z2ToW, &Adlink::z3ToW};
    (adlink.*moves[nozzle])(z, 1000, 1000, 1000);
    if (adlink.__axisPos(adlink.axisZ(nozzle)) != z)
        out.faults << QStringLiteral("z%1 not at %2").arg(nozzle).arg(z);
}

// Turns one of the given nozzles per call. The list must not be empty, and no nozzle may be in the
// list of two threads, or the position check could see the other thread's move.
void uWorker(Adlink &adlink, QList<int> nozzles, QRandomGenerator &rng, Outcome &out)
{
    const int nozzle = nozzles.at(rng.bounded(int(nozzles.size())));
    const qint32 u = rng.bounded(-36000, 36000);
    using Move = void (Adlink::*)(qint32, qint32, qint32, qint32);
    static const Move moves[4] = {&Adlink::u0ToW, &Adlink::u1ToW, &Adlink::u2ToW, &Adlink::u3ToW};
    (adlink.*moves[nozzle])(u, 1000, 1000, 1000);
    if (adlink.__axisPos(adlink.axisU(nozzle)) != u)
        out.faults << QStringLiteral("u%1 not at %2").arg(nozzle).arg(u);
}

} // namespace

// Runs the workers against one shared driver, collects their faults, and judges them once all
// threads have ended.
void TstAdlinkSoak::mixedMovesFromEightThreads()
{
    Adlink &adlink = *sim->adlink;
    // The counters are static and so not tied to this driver object; the test compares against
    // their values from before the threads start.
    const quint64 violationsBefore = Adlink::lockOrderViolations();
    const quint64 groupsBefore = Adlink::lockGroupsTaken();
    constexpr int threadCount = 8;
    constexpr qint64 runMs = 10000;
    // Sized in full before the first thread starts, because each thread keeps a reference to its
    // element and a growing vector would move them.
    std::vector<Outcome> outcomes(threadCount);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;

    // Threads by number: 0 drives the gantry, 1 to 4 the Z axes of nozzles 0 to 3, 5 the U axes of
    // nozzles 0 and 1, 6 and 7 those of nozzles 2 and 3.
    for (int t = 0; t < threadCount; ++t) {
        // The number t is copied since the loop goes on changing it; everything else is shared by
        // reference.
        threads.emplace_back([&, t] {
            // Fixed seeds, 1000 to 1007, give each thread the same sequence of draws in every run;
            // how the threads interleave still varies.
            QRandomGenerator rng(quint32(1000 + t));
            Outcome &out = outcomes[t];
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < runMs) {
                // An exception that left the thread function would end the whole process, so it
                // becomes a fault and the loop goes on.
                try {
                    if (t == 0)
                        gantryWorker(adlink, rng, out);
                    else if (t <= 4)
                        zWorker(adlink, t - 1, rng, out);
                    else if (t == 5)
                        uWorker(adlink, {0, 1}, rng, out);
                    else if (t == 6)
                        uWorker(adlink, {2}, rng, out);
                    else
                        uWorker(adlink, {3}, rng, out);
                    // Reached when the move did not throw; a move that ended at the wrong place
                    // counts here too and leaves a fault.
                    ++out.moves;
                } catch (const Ex &ex) {
                    out.faults << ex.brief();
                } catch (const std::exception &e) {
                    out.faults << QString::fromUtf8(e.what());
                }
                // Checked after a throwing move as well: unwinding has to release the locks just
                // as a normal return does.
                if (Adlink::locksHeldByThisThread() != 0)
                    out.faults << QStringLiteral("locks left held");
            }
            ++finished;
        });
    }

    // A deadlock shows as threads that never finish; give them far more than they need.
    const bool allFinished = QTest::qWaitFor([&] { return finished.load() == threadCount; }, 60000);
    if (!allFinished) {
        for (auto &thread : threads)
            thread.detach();
        QFAIL("the movers did not finish: deadlock");
    }
    for (auto &thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t) {
        // The first five faults are enough for the message; a repeated failure could add
        // thousands.
        QVERIFY2(outcomes[t].faults.isEmpty(), qPrintable(outcomes[t].faults.mid(0, 5).join("; ")));
        QVERIFY2(outcomes[t].moves > 0, qPrintable(QStringLiteral("thread %1 made no move").arg(t)));
    }
    QCOMPARE(Adlink::lockOrderViolations(), violationsBefore);
    // Without this, an unchanged violation count could simply mean that no lock group was ever
    // taken.
    QVERIFY(Adlink::lockGroupsTaken() > groupsBefore);
    qInfo() << "moves per thread:" << [&] {
        QList<int> counts;
        for (const Outcome &o : outcomes)
            counts << o.moves;
        return counts;
    }();
}

QTEST_MAIN(TstAdlinkSoak)
#include "tst_adlink_soak.moc"
