// One four-nozzle pick against four single picks of one nozzle each, on the simulated
// cards at real time scale (shimmed ratio 1) with the default pick options: the group
// runs its moves in parallel and its settle time once, so it should cost about one
// single pick. Prints p50 and max of both and their ratio over the runs.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_group_pick [runs]

#include "HeadWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false\nx.debug=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    HeadWorld world(1.0);
    Head &head = *world.head;
    const QList<double> heights{2.0, 2.5, 3.0, 3.5};
    std::vector<double> group;
    std::vector<double> singles;
    QElapsedTimer clock;
    for (int run = 0; run < runs; ++run) {
        world.reset();
        QList<int> failed;
        clock.start();
        head.pickFromCells(heights, {0, 1, 2, 3}, failed);
        group.push_back(double(clock.nsecsElapsed()) / 1e6);

        world.reset();
        clock.start();
        for (int n = 0; n < 4; ++n) {
            QList<int> one;
            head.pickFromCells({heights[n]}, {n}, one);
        }
        singles.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double g = median(group);
    const double s = median(singles);
    std::printf("four-nozzle pick, %d runs: p50 %.1f ms, max %.1f ms\n", runs, g,
                *std::max_element(group.begin(), group.end()));
    std::printf("four single picks, %d runs: p50 %.1f ms, max %.1f ms\n", runs, s,
                *std::max_element(singles.begin(), singles.end()));
    std::printf("group / singles: %.2f (bound: below 0.5)\n", g / s);
    return g / s < 0.5 ? 0 : 1;
}
