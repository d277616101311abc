// What keeping the records durable costs a part, and whether a long run costs what a
// short one does.
//
// A job of N parts from TrayM into TrayM ("tray") or into the reel output ("reel"), no
// on-the-fly pass, the units programming 1 s a part, at the gantry's real speed or ten
// times it ("fast"), with each sync of sessions.db as the disk makes it ("real"), made
// a no-op ("none") or made 10 ms longer ("slow", flash that takes its time). Prints a
// part's syncs of sessions.db, the bytes its file and log were handed, the bytes the
// program handed to any file (the kernel's wchar) and those the kernel sent to the disk
// for it (write_bytes, the syncs' and the writeback's), the bytes the device of the data
// folder was sent (its sectors written, the file system's journal included, every writer
// on it counted: a device of its own, such as a loop device, gives the run's alone), and
// the parts per hour:
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_records_writes tray|reel [parts] [real|fast]
//       [real|none|slow] [exchanged]
//
// It also tells the run's own syncs apart: its start's (before the first move's under-way
// row), the moves' rows, the others between the first move and the last, its end's.
// "exchanged": from a TrayM of 16 pockets the exchanger exchanges as it empties (reel only).
//
// "long": a run of N parts (default 3000) from an exchanged TrayM into a reel that never
// fills, at ten times the gantry's speed, the units done at once; every 250 parts it
// prints the CPU time a part took since the last line, the resident memory, the parcel
// store's size and the size of GET /property's answer and of its dataParcelsModel
// section. Flat figures: the run's records do not grow with the run.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_records_writes long [parts]
//
// The data folder is made in the working directory (TMPDIR when that is set), so the
// figures are those of its disk, not of a memory file system. RECORDS_WRITES_TRACE=<file>
// also writes every page of the log, every sync and every statement changing rows to
// that file, and keeps the data folder, to tell the pages by table.

#include "OwnStatus.h"
#include "ProductionWorld.h"
#include "SqliteWrites.h"
#include "head/Head.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A field of /proc/self/io.
quint64 ioField(const char *name)
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(name) + ": ";
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).toULongLong();
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMb()
{
    const qint64 kb = ownStatusKb("VmRSS:");
    return kb < 0 ? -1 : double(kb) / 1024;
}

// The bytes the block device holding `path` was sent so far, once the file system there
// has written back everything pending (the journal's commit included); -1 when unknown.
double deviceBytes(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    ::syncfs(fd);
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!known)
        return -1;
    QFile stat(QStringLiteral("/sys/dev/block/%1:%2/stat").arg(major(info.st_dev)).arg(minor(info.st_dev)));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The seventh field: sectors written, of 512 bytes whatever the device's own size.
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() > 6 ? fields.at(6).toDouble() * 512 : -1;
}

QString dataFolder()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(tmp);
}

// The job's media: TrayM in, TrayM or the reel out (a reel that never fills).
void setUp(ProductionWorld &world, const QString &job, int parts, bool reel, bool exchangeTray)
{
    world.prepare(job, parts, false, false, true);
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(reel ? Io::IOREELOUT : Io::IOTRAYM);
    option.setIsAutoTray(exchangeTray);
    world.machine->initializer->newIoUi();
    static_cast<Tray *>(objectRegistry.trayM)->setPickCell(QPoint(1, 1));
    if (reel) {
        auto *reelOut = qobject_cast<ReelOut *>(objectRegistry.reelOut);
        reelOut->setCellNo(ReelOut::pocketCount);
        reelOut->setIoCap(1000000);
        reelOut->ioReset();
    }
}

int measure(const QString &output, int parts, bool fast, const QString &syncs, bool exchanged)
{
    SqliteWrites::shapeSyncs(syncs == QLatin1String("none"), syncs == QLatin1String("slow") ? 10 : 0);
    QTemporaryDir folder(dataFolder() + QStringLiteral("/bench-records-XXXXXX"));
    // Its databases kept for a look at which tables the pages belong to.
    if (qEnvironmentVariableIsSet("RECORDS_WRITES_TRACE")) {
        folder.setAutoRemove(false);
        std::printf("data folder %s\n", qPrintable(folder.path()));
    }
    ProductionWorld world(fast ? 0.1 : 1.0, {}, folder.path());
    world.startUnits(1000);
    setUp(world, QStringLiteral("bench-writes"), parts, output == QLatin1String("reel"), exchanged);
    // A TrayM of 16 pockets that the exchanger exchanges as it empties: what an exchange costs.
    if (exchanged) {
        static_cast<Tray *>(objectRegistry.trayM)->setTraySize(QSize(4, 4));
        objectRegistry.trayM->ioReset();
        static_cast<Tray *>(objectRegistry.trayM)->setPickCell(QPoint(1, 1));
    }
    objectRegistry.head->cameraTo(QPointF(0, 0));
    const SqliteWrites::Figures before = SqliteWrites::now();
    // Where the run's own syncs lie: before its first move's under-way row (its start), and
    // after its last one (its end); each move's row is synced once.
    std::optional<SqliteWrites::Figures> firstMove;
    SqliteWrites::Figures lastMove;
    int moves = 0;
    HolderCheckpoint::setUnderWayStep([&](const QJsonArray &) {
        lastMove = SqliteWrites::now();
        if (!firstMove)
            firstMove = lastMove;
        ++moves;
    });
    int exchanges = 0;
    QObject::connect(objectRegistry.trayM, &Io::isExchangingChanged, [&exchanges] {
        exchanges += objectRegistry.trayM->isExchanging() ? 1 : 0;
    });
    const quint64 wcharBefore = ioField("wchar");
    const quint64 diskBefore = ioField("write_bytes");
    const double deviceBefore = deviceBytes(folder.path());
    QElapsedTimer clock;
    clock.start();
    const Ex ex = world.run(objectRegistry.autoProg, 3600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const SqliteWrites::Figures after = SqliteWrites::now();
    HolderCheckpoint::setUnderWayStep({});
    const SqliteWrites::Figures r = after - before;
    const double wchar = double(ioField("wchar") - wcharBefore);
    const double disk = double(ioField("write_bytes") - diskBefore);
    const double deviceAfter = deviceBytes(folder.path());
    const double device = deviceBefore < 0 || deviceAfter < 0 ? -1 : deviceAfter - deviceBefore;
    if (ex.error() != Exx::EX_AUTO_JOB_DONE) {
        std::printf("%s: the run ended with: %s\n", qPrintable(output), qPrintable(ex.brief()));
        return 1;
    }
    using namespace SqliteWrites;
    std::printf("%-4s %-4s syncs %-4s %4d parts: UPH %.0f; a part %.2f syncs of sessions.db (log %.2f, "
                "file %.2f) taking %.2f ms, %.1f kB to sessions.db (log %.1f, file %.1f), %.1f kB "
                "written by the program, %.1f kB sent to the disk, %.1f kB sent to the device\n",
                qPrintable(output), fast ? "fast" : "real", qPrintable(syncs), parts, parts * 3600.0 / seconds,
                double(r.allSyncs()) / parts, double(r.syncs[Log]) / parts, double(r.syncs[Database]) / parts,
                double(r.allSyncNs()) / 1e6 / parts, double(r.allBytes()) / 1000 / parts,
                double(r.bytes[Log]) / 1000 / parts, double(r.bytes[Database]) / 1000 / parts,
                wchar / 1000 / parts, disk / 1000 / parts, device / 1000 / parts);
    if (firstMove) {
        const quint64 start = (*firstMove - before).allSyncs();
        const quint64 between = (lastMove - *firstMove).allSyncs();
        const quint64 end = (after - lastMove).allSyncs();
        // The last move's row is synced by itself too, after its step.
        std::printf("     the run's syncs: start %llu, %d moves' under-way rows %d, besides them %lld between "
                    "the first and the last (%d exchanges of TrayM, the log's checkpoints), end %llu\n",
                    static_cast<unsigned long long>(start), moves, moves,
                    static_cast<long long>(between) - (moves - 1), exchanges, static_cast<unsigned long long>(end - 1));
    }
    std::fflush(stdout);
    return 0;
}

int longRun(int parts)
{
    const QTemporaryDir folder(dataFolder() + QStringLiteral("/bench-records-XXXXXX"));
    ProductionWorld world(0.1, {}, folder.path());
    world.startUnits(0);
    setUp(world, QStringLiteral("bench-long"), parts, true, true);
    constexpr int every = 250;
    int nextLine = every;
    double cpuAt = cpuSeconds();
    int partsAt = 0;
    QElapsedTimer clock;
    clock.start();
    const auto line = [&](int done) {
        const QJsonObject property = world.machine->getJson(QStringLiteral("/property"));
        const QJsonObject section = property.value(QStringLiteral("dataParcelsModel")).toObject();
        const double cpu = cpuSeconds();
        std::printf("%5d parts, %5.0f s: CPU %.1f ms a part, RSS %.1f MB, parcel store %d, GET /property "
                    "%.1f kB (dataParcelsModel %.1f kB, %d parcels)\n",
                    done, double(clock.elapsed()) / 1000, (cpu - cpuAt) * 1000 / std::max(1, done - partsAt),
                    residentMb(), int(objectRegistry.dataParcelsModel->keys().size()),
                    double(QJsonDocument(property).toJson(QJsonDocument::Compact).size()) / 1000,
                    double(QJsonDocument(section).toJson(QJsonDocument::Compact).size()) / 1000,
                    int(section.value(QStringLiteral("parcels")).toArray().size()));
        std::fflush(stdout);
        // The look itself is not the run's.
        cpuAt = cpuSeconds();
        partsAt = done;
    };
    line(0);
    const Ex ex = world.run(objectRegistry.autoProg, 36000000, [&] {
        const int done = objectRegistry.job->pass() + objectRegistry.job->fail();
        if (done >= nextLine) {
            nextLine += every;
            line(done);
        }
    });
    if (ex.error() != Exx::EX_AUTO_JOB_DONE) {
        std::printf("the run ended with: %s\n", qPrintable(ex.brief()));
        return 1;
    }
    line(objectRegistry.job->pass() + objectRegistry.job->fail());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any database opens.
    if (!SqliteWrites::install())
        std::printf("the records' writes are not counted\n");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false\nx.debug=false"));
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tray");
    if (what == QLatin1String("long"))
        return longRun(argc > 2 ? std::max(1, atoi(argv[2])) : 3000);
    if (what != QLatin1String("tray") && what != QLatin1String("reel")) {
        std::printf("tray, reel or long\n");
        return 2;
    }
    const int parts = argc > 2 ? std::max(1, atoi(argv[2])) : 48;
    const bool fast = argc > 3 && QLatin1String(argv[3]) == QLatin1String("fast");
    const QString syncs = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("real");
    const bool exchanged = argc > 5 && QLatin1String(argv[5]) == QLatin1String("exchanged");
    return measure(what, parts, fast, syncs, exchanged);
}
