// Parts per hour of a production run on the simulated machine at the simulator's real
// speed (shimmed ratio 1): a job of N parts from a full TrayM back into it, programmed
// by the programmer-unit simulator for the given seconds a part. Two references beside
// it, each on the units the programming run served:
// - the free run at 0 s: the same job programmed in no time, each unit done as soon as
//   it is asked. The ratio against it is what programming costs; it is the one to quote.
// - the turn-taking run at 0 s: the same job where each unit's run is done once all but
//   one of the others (at least one) have started a run after it, so the gantry serves
//   the same units and sockets in the same order as a long programming time makes it
//   and finds each unit done when it comes back; once every part is picked the runs end
//   at once. It tells travel from waiting, but it is no bound: a unit held for its turn
//   waits for the gantry as no free unit does, and on a short job the free run beats it
//   by some tenth. When it served other sockets than the programming run it says so.
// Each with the on-the-fly pass over the lower camera and without it; each run starts
// from the same place (the head at home), the programming run first. Prints, for each
// run, the sockets it served, the mean time from a part's run command to its result (the
// unit's programming and its status polling) and from its pick to its result (from the
// parts' records, kept to the second), the UPH of each and the programming run's ratio to
// each reference, named.
//
// With "without-checkpoints" last, the run keeps no record of where the parts are
// after each pick and place (what that record costs).
//
// For each run also what the records cost a part: the bytes sessions.db's log and file
// were written, their syncs and the time spent in them (counted by SqliteWrites.h), and
// every byte the program wrote to any file or pipe (the kernel's wchar).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_production_uph [parts] [program seconds] [on|off|both]
//       [with-checkpoints|without-checkpoints]

#include "ProductionWorld.h"
#include "SqliteWrites.h"
#include "device/Device.h"
#include "head/Head.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"
#include "records/Session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <cmath>
#include <cstdio>

namespace {

struct Run {
    double uph = -1;          // negative when the run did not complete
    double simulatorMs = -1;  // what the units' simulator programs each part for
    double runToResultS = -1; // mean time from a part's run command to its result
    double pickToResultS = -1;
    QStringList sockets;           // "device:socket xcount" of every socket served
    QList<int> units;              // the units served
    SqliteWrites::Figures records; // what sessions.db was written and synced
    quint64 written = 0;           // every byte the process wrote
};

// Bytes the process has handed to write calls so far.
quint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("wchar: "))
            return line.mid(7).toULongLong();
    return 0;
}

// served: the units to use (all when empty); with takeTurns they take turns (see above).
Run runJob(ProductionWorld &world, const QString &job, int parts, double programMs, bool onTheFly,
           const QList<int> &served = {}, bool takeTurns = false)
{
    const int turns = takeTurns ? int(served.size()) : 0;
    world.startUnits(programMs);
    world.units->setTurns(turns);
    const double simulatorMs = world.units->wait();
    world.prepare(job, parts, onTheFly);
    // Only the units the programming run served.
    for (Device *device : std::as_const(deviceList))
        if (!served.isEmpty() && !served.contains(device->deviceIndex()))
            device->setIsUsed(false);
    // Every run starts with the head at home.
    objectRegistry.head->cameraTo(QPointF(0, 0));
    const int lastId = objectRegistry.dataParcelsModel->nextParcelId() + parts - 1;
    const SqliteWrites::Figures recordsBefore = SqliteWrites::now();
    const quint64 writtenBefore = bytesWritten();
    QElapsedTimer clock;
    clock.start();
    const Ex ex = world.run(objectRegistry.autoProg, 3600000, [&] {
        // No unit starts after the last part's: none would end the turns held.
        if (turns > 0 && objectRegistry.dataParcelsModel->nextParcelId() > lastId)
            world.units->setTurns(0);
    });
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    Run run;
    run.records = SqliteWrites::now() - recordsBefore;
    run.written = bytesWritten() - writtenBefore;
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
    const QString where =
        QStringLiteral(" from parcel where session_name = '%1'").arg(objectRegistry.session->name());
    const auto mean = [&](const QString &what) {
        const QString value = world.column(QStringLiteral("select avg(%1)").arg(what) + where).value(0);
        return value.isEmpty() ? -1 : value.toDouble();
    };
    run.runToResultS = mean(QStringLiteral("duration"));
    run.pickToResultS = mean(QStringLiteral("stop_at - pick_at"));
    run.sockets = world.column(QStringLiteral("select 'D' || device || ':' || socket || ' x' || count(*)") +
                               where + QStringLiteral(" group by device, socket"));
    for (const QString &unit : world.column(QStringLiteral("select distinct device") + where))
        run.units << unit.toInt();
    return run;
}

void print(const char *tag, const char *what, const Run &run, int parts)
{
    using namespace SqliteWrites;
    const Figures &r = run.records;
    std::printf("on-the-fly %-3s  %s: a part's records %.1f kB written (log %.1f, file %.1f), %.1f syncs "
                "(log %.1f, file %.1f) taking %.2f ms; %.1f kB written by the program a part\n",
                tag, what, double(r.allBytes()) / 1000 / parts, double(r.bytes[Log]) / 1000 / parts,
                double(r.bytes[Database]) / 1000 / parts, double(r.allSyncs()) / parts,
                double(r.syncs[Log]) / parts, double(r.syncs[Database]) / parts,
                double(r.allSyncNs()) / 1e6 / parts, double(run.written) / 1000 / parts);
    std::printf("on-the-fly %-3s  %s: units program %.0f ms a part; %d sockets of %d units served (%s)\n",
                tag, what, run.simulatorMs, int(run.sockets.size()), int(run.units.size()),
                qPrintable(run.sockets.join(", ")));
    std::printf(
        "on-the-fly %-3s  %s: a part's run command to its result %.3f s, its pick to its result %.1f s "
        "(mean)\n",
        tag, what, run.runToResultS, run.pickToResultS);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any database opens.
    if (!SqliteWrites::install())
        std::printf("the records' writes are not counted\n");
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
        const Run real = runJob(world, QStringLiteral("bench-real-%1").arg(QLatin1String(tag)), parts,
                                programSeconds * 1000, onTheFly);
        print(tag, "programming run", real, parts);
        const Run free = runJob(world, QStringLiteral("bench-free-%1").arg(QLatin1String(tag)), parts, 0,
                                onTheFly, real.units);
        print(tag, "free run at 0 s", free, parts);
        const Run turns = runJob(world, QStringLiteral("bench-turns-%1").arg(QLatin1String(tag)), parts, 0,
                                 onTheFly, real.units, true);
        print(tag, "turn-taking run at 0 s", turns, parts);
        const auto ratio = [](const Run &run, const Run &reference) {
            return run.uph > 0 && reference.uph > 0 ? QString::number(run.uph / reference.uph, 'f', 3)
                                                    : QStringLiteral("-");
        };
        std::printf(
            "on-the-fly %-3s  UPH %.0f; the free run at 0 s %.0f, ratio %s; the turn-taking run at 0 s "
            "(same sockets in the same order, no bound) %.0f, ratio %s\n",
            tag, real.uph, free.uph, qPrintable(ratio(real, free)), turns.uph,
            qPrintable(ratio(real, turns)));
        if (real.sockets != turns.sockets)
            std::printf("on-the-fly %-3s  the turn-taking run served other sockets: its ratio mixes travel "
                        "with waiting\n",
                        tag);
        ok = ok && real.uph > 0 && free.uph > 0 && turns.uph > 0;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}
