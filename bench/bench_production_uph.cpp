// Parts per hour of a production run on the simulated machine at the simulator's real
// speed (shimmed ratio 1): a job of N parts from a full TrayM back into it, programmed
// by the programmer-unit simulator for the given seconds a part. Beside it the
// motion-bound figure: the same run with programming that takes no time, so only the
// moves, the fixed settle and puff times and the units' status polling are left. Both
// with the on-the-fly pass over the lower camera and without it; each pair starts from
// the same place (the head at home), the motion-bound run first. Prints the programming
// time asked for, the time the units' simulator was set to program each part for (read
// back from it), the mean time from a part's pick to its programming result (from the
// parts' records), both figures and their ratio.
//
// With "without-checkpoints" last, the run keeps no record of where the parts are
// after each pick and place (what that record costs).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_production_uph [parts] [program seconds] [on|off|both]
//       [with-checkpoints|without-checkpoints]

#include "ProductionWorld.h"
#include "head/Head.h"
#include "records/HolderCheckpoint.h"
#include "records/Session.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <cmath>
#include <cstdio>

namespace {

struct Run {
    double uph = -1;         // negative when the run did not complete
    double simulatorMs = -1; // what the units' simulator programs each part for
    double programmedS = -1; // mean time from pick to programming result, from the parts' records
};

Run runJob(ProductionWorld &world, const QString &job, int parts, double programMs, bool onTheFly)
{
    world.startUnits(programMs);
    const double simulatorMs = world.units->wait();
    world.prepare(job, parts, onTheFly);
    // Every run starts with the head at home.
    objectRegistry.head->cameraTo(QPointF(0, 0));
    QElapsedTimer clock;
    clock.start();
    const Ex ex = world.run(objectRegistry.autoProg, 3600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    Run run;
    run.simulatorMs = simulatorMs;
    if (ex.error() != Exx::EX_AUTO_JOB_DONE) {
        std::printf("run %s ended with: %s\n", qPrintable(job), qPrintable(ex.brief()));
        // What the run left on nozzles and in sockets goes out before the next one.
        objectRegistry.activeObject->setIsHalting(false);
        objectRegistry.activeObject->setIsStopping(false);
        objectRegistry.option->setAutoUseJobQty(false);
        world.run(objectRegistry.autoClear, 600000);
        return run;
    }
    run.uph = parts * 3600.0 / seconds;
    const QString session = objectRegistry.session->name();
    const QString mean =
        world
            .column(QStringLiteral("select avg(duration) from parcel where session_name = '%1'").arg(session))
            .value(0);
    run.programmedS = mean.isEmpty() ? -1 : mean.toDouble();
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false\nx.debug=false"));
    const int parts = argc > 1 ? std::max(1, atoi(argv[1])) : 16;
    double programSeconds = argc > 2 ? atof(argv[2]) : 1.0;
    if (!std::isfinite(programSeconds) || programSeconds < 0 || programSeconds > 3600)
        programSeconds = 1.0;
    const QString which = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("both");
    const bool checkpoints = !(argc > 4 && QLatin1String(argv[4]) == QLatin1String("without-checkpoints"));
    HolderCheckpoint::setEnabled(checkpoints);
    QList<bool> settings;
    if (which != QLatin1String("on"))
        settings << false;
    if (which != QLatin1String("off"))
        settings << true;

    ProductionWorld world(1.0);
    bool ok = true;
    std::printf("parts %d, programming asked for %.3f s (%.0f ms) a part, holder checkpoints %s\n", parts,
                programSeconds, programSeconds * 1000, checkpoints ? "on" : "off");
    for (const bool onTheFly : settings) {
        const char *tag = onTheFly ? "on" : "off";
        const Run motion =
            runJob(world, QStringLiteral("bench-motion-%1").arg(QLatin1String(tag)), parts, 0, onTheFly);
        const Run real = runJob(world, QStringLiteral("bench-real-%1").arg(QLatin1String(tag)), parts,
                                programSeconds * 1000, onTheFly);
        std::printf("on-the-fly %-3s  units programmed %.0f ms a part (motion-bound run %.0f ms); pick to "
                    "programmed %.3f s a part (motion-bound run %.3f s)\n",
                    tag, real.simulatorMs, motion.simulatorMs, real.programmedS, motion.programmedS);
        std::printf("on-the-fly %-3s  UPH %.0f, motion-bound UPH %.0f", tag, real.uph, motion.uph);
        if (real.uph > 0 && motion.uph > 0)
            std::printf(", ratio %.3f\n", real.uph / motion.uph);
        else
            std::printf("\n");
        ok = ok && real.uph > 0 && motion.uph > 0;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}
