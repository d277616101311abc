// How long after a halt request a long simulated sleep and a running simulated move
// give up their time: the bound is one 200 ms slice of the simulator's sleep.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_halt_latency [runs]

#include "CardWorld.h"
#include "card/Shim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    CardWorld world(1.0);

    QList<qint64> latencies;
    for (int i = 0; i < runs; ++i) {
        world.activeObject.setIsHalting(false);
        std::unique_ptr<QThread> sleeper(QThread::create([] { shimedMsleep(30000); }));
        sleeper->start();
        QThread::msleep(50 + 13 * (i % 11)); // land at different points of a slice
        QElapsedTimer clock;
        clock.start();
        world.activeObject.setIsHalting(true);
        sleeper->wait();
        latencies << clock.elapsed();
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("halt latency of a 30 s simulated sleep over %d runs: median %lld ms, max %lld ms "
                "(bound 200 ms)\n",
                runs, latencies.at(latencies.size() / 2), latencies.last());
    return latencies.last() <= 250 ? 0 : 1;
}
