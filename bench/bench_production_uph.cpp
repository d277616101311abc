// Parts per hour of a production run on the simulated machine at the simulator's real
// speed (shimmed ratio 1): a job of N parts from a full TrayM back into it, programmed
// by the programmer-unit simulator. Beside it the motion-bound figure: the same run with
// programming that takes no time, so only the moves and the fixed settle and puff times
// are left. Prints both and their ratio.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_production_uph [parts] [program seconds] [plain]
//
// With "plain" the run keeps no crash checkpoint: each part is counted and its record
// written as two steps, and the places are not written after each pick and place. The
// difference of the two figures is what the checkpointing costs.

#include "ProductionWorld.h"
#include "records/ScopeRecords.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <cstdio>

namespace {

class PlainRecords : public ScopeRecords {
public:
    void countPlaced(int parcelId, bool pass) override
    {
        count(pass);
        sync(parcelId);
    }
    void checkpoint() override {}
};

// Parts per hour of one run, or a negative number when the run did not complete.
double partsPerHour(ProductionWorld &world, const QString &job, int parts)
{
    world.prepare(job, parts);
    QElapsedTimer clock;
    clock.start();
    const Ex ex = world.run(objectRegistry.autoProg, 3600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (ex.error() != Exx::EX_AUTO_JOB_DONE) {
        std::printf("run %s ended with: %s\n", qPrintable(job), qPrintable(ex.brief()));
        return -1.0;
    }
    return parts * 3600.0 / seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false\nx.debug=false"));
    const int parts = argc > 1 ? std::max(1, atoi(argv[1])) : 16;
    const double programSeconds = argc > 2 ? std::max(0.0, atof(argv[2])) : 1.0;

    PlainRecords plain;
    const bool withoutCheckpoint = argc > 3 && QByteArray(argv[3]) == "plain";
    ProductionWorld world(1.0);
    if (withoutCheckpoint)
        RunRecords::install(&plain);
    std::printf("crash checkpoint: %s\n", withoutCheckpoint ? "off" : "on");
    world.startUnits(programSeconds);
    const double real = partsPerHour(world, QStringLiteral("bench-real"), parts);
    world.startUnits(0.0);
    const double motion = partsPerHour(world, QStringLiteral("bench-motion"), parts);
    std::printf("parts %d, programming %.2f s\n", parts, programSeconds);
    std::printf("UPH at shimmed ratio 1: %.0f\n", real);
    std::printf("motion-bound UPH:       %.0f\n", motion);
    if (real > 0 && motion > 0)
        std::printf("ratio real / motion-bound: %.2f\n", real / motion);
    std::fflush(stdout);
    return real > 0 && motion > 0 ? 0 : 1;
}
