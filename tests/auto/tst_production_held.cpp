// Parts and places the machine physically holds are never forgotten by a kill, a refused
// write or a close, and records the program may not write stop a start before anything
// moves. Each case runs the whole simulated machine in child processes of this
// executable ("--child <case> <folder>"), started again in the same data folder as the
// program would be:
// - a kill while a part goes from a nozzle into the output tray, with that one tray as
//   input and output and every part in the machine good: the clearing after it ends
//   done or names the held pocket; once the operator has released that pocket, a
//   clearing ends done, the tray keeps its other parts and production starts;
// - the database refusing the record of a part just lifted onto a nozzle: the run ends
//   with the database's words, the nozzle stays to be checked across a close and a
//   restart, and production is refused naming it until a clearing;
// - sessions.db that the program's user may not write, and a disk too full for a row
//   (a file size limit of 0 on the child, which a full disk gives alike): every run
//   start, directly and through each start route, is refused naming the database before
//   anything moves, while homing and a manual move go on;
// - sessions.db locked by another connection while the machine opens its records: while
//   the lock lasts a start answers at once that it is locked, and once it is released
//   production and clearing start.

#include "ProductionWorld.h"
#include "auto/AutoVision.h"
#include "auto/RunRecords.h"
#include "card/Aps.h"
#include "core/LifeCycle.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThreadPool>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const char *childArgument = "--child";
const QString jobName = QStringLiteral("held-job");
constexpr int jobQty = 40;
constexpr int runMs = 300000;
// The user the unwritable case's child runs as, when this runs as root.
constexpr uid_t nobody = 65534;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int registeredIn(Io *io)
{
    int n = 0;
    for (const Cell *cell : io->ioCells())
        n += cell->isRegistered() ? 1 : 0;
    return n;
}

QStringList uncheckedNozzles()
{
    QStringList tags;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->payloadId() == Holder::Unavailable)
            tags << nozzle->nozzleName();
    return tags;
}

void useTwoUnits()
{
    for (Device *device : std::as_const(deviceList))
        device->setIsUsed(device->deviceIndex() < 2);
}

// Kills itself at the record of a part's place into a cell while every part in a socket
// is programmed good, and was so already at the record before (so the checkpoint under
// way holds their results): the output then lacks exactly the pocket the kill holds.
void killAtAGoodFinalPlace()
{
    HolderCheckpoint::setRecordStep([](const QJsonArray &moves) {
        // The parts in sockets, when every one is programmed; none while one is not.
        const auto inSockets = []() -> std::optional<QSet<int>> {
            QSet<int> ids;
            for (const Device *unit : std::as_const(deviceList))
                for (const Socket *socket : unit->socketList()) {
                    if (!socket->isRegistered())
                        continue;
                    if (!socket->isBurnt())
                        return std::nullopt;
                    if (!socket->isPass())
                        return QSet<int>();
                    ids.insert(socket->payloadId());
                }
            return ids;
        };
        static QSet<int> armed;
        for (const QJsonValue value : moves) {
            const QString to = value[QStringLiteral("to")].toString();
            if (!to.startsWith(objectRegistry.trayM->ioTag()))
                continue;
            if (!armed.isEmpty() && inSockets() == armed) {
                say(QStringLiteral("stop %1 %2").arg(value[QStringLiteral("from")].toString(), to));
                ::raise(SIGKILL);
            }
            // The parts in sockets are programmed while this place waits (their results
            // come from the units' own threads); the kill comes at the next place.
            QDeadlineTimer programmed(10000);
            std::optional<QSet<int>> now = inSockets();
            while (!now && !programmed.hasExpired()) {
                QThread::msleep(10);
                now = inSockets();
            }
            armed = now.value_or(QSet<int>());
        }
    });
}

int childKillAtPlace(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    world.prepare(jobName, jobQty, false);
    useTwoUnits();
    killAtAGoodFinalPlace();
    say(QStringLiteral("running"));
    const Ex ended = world.run(objectRegistry.autoProg, runMs);
    say(QStringLiteral("ended %1").arg(ended.brief()));
    return 3;
}

int childClearAfterKill(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    Io *tray = objectRegistry.trayM;
    say(QStringLiteral("held %1").arg(parcels.heldPockets().join(QLatin1Char(','))));
    world.prepare(jobName, jobQty, false, true, false);
    useTwoUnits();
    say(QStringLiteral("refused %1").arg(world.run(objectRegistry.autoProg, runMs).brief()));
    Ex cleared = world.run(objectRegistry.autoClear, runMs);
    say(QStringLiteral("cleared %1").arg(cleared.brief()));
    if (cleared.error() == Exx::EX_AUTO_NO_OUTPUT_ACC) {
        // The refusal names only what is still in the machine.
        world.prepare(jobName, jobQty, false, true, false);
        useTwoUnits();
        say(QStringLiteral("still refused %1 left %2")
                .arg(world.run(objectRegistry.autoProg, runMs).brief())
                .arg(RunRecords::get().leftBehind().size()));
        const QStringList held = parcels.heldPockets();
        const int before = registeredIn(tray);
        say(QStringLiteral("tray before %1").arg(before));
        // The units' empty checks after the last pick end first.
        QDeadlineTimer idle(60000);
        while (machineBusyId() && !idle.hasExpired())
            QTest::qWait(50);
        // The operator has looked into the pocket: it is empty.
        const QString refusal = parcels.releasePocket(held.value(0));
        say(QStringLiteral("released %1 [%2] held now %3 tray %4")
                .arg(held.value(0), refusal, parcels.heldPockets().join(QLatin1Char(',')))
                .arg(registeredIn(tray)));
        say(QStringLiteral("release again [%1]").arg(parcels.releasePocket(held.value(0))));
        cleared = world.run(objectRegistry.autoClear, runMs);
        say(QStringLiteral("cleared %1 tray %2").arg(cleared.brief()).arg(registeredIn(tray)));
    }
    say(QStringLiteral("tray good %1").arg(registeredIn(tray)));
    world.prepare(jobName, jobQty, false, true, false);
    useTwoUnits();
    bool stopped = false;
    const Ex ended = world.run(objectRegistry.autoProg, runMs, [&stopped] {
        if (!std::exchange(stopped, true))
            objectRegistry.activeObject->stopUi();
    });
    say(QStringLiteral("production %1")
            .arg(ended.brief().isEmpty() ? QStringLiteral("stopped") : ended.brief()));
    return 0;
}

// The database refuses the row of the third part picked.
int childRefusedPick(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    world.prepare(jobName, jobQty, false);
    const int refused = objectRegistry.dataParcelsModel->nextParcelId() + 2;
    if (!QSqlQuery(QSqlDatabase::database(Databases::sessions, false))
             .exec(QStringLiteral("create trigger fault before insert on parcel when new.parcel_id = %1 "
                                  "begin select raise(abort, 'injected refusal'); end")
                       .arg(refused)))
        qFatal("no trigger");
    const Ex ended = world.run(objectRegistry.autoProg, runMs);
    QSqlQuery(QSqlDatabase::database(Databases::sessions, false)).exec(QStringLiteral("drop trigger fault"));
    say(QStringLiteral("ended %1").arg(ended.brief()));
    say(QStringLiteral("unchecked %1").arg(uncheckedNozzles().join(QLatin1Char(','))));
    // The program's close: the snapshot stored, the checkpoint removed.
    world.machine->initializer->uninitUi();
    say(QStringLiteral("closed"));
    return 0;
}

int childAfterRefusedPick(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    say(QStringLiteral("unchecked %1").arg(uncheckedNozzles().join(QLatin1Char(','))));
    world.prepare(jobName, jobQty, false, true, false);
    say(QStringLiteral("refused %1").arg(world.run(objectRegistry.autoProg, runMs).brief()));
    say(QStringLiteral("cleared %1").arg(world.run(objectRegistry.autoClear, runMs).brief()));
    say(QStringLiteral("unchecked %1").arg(uncheckedNozzles().join(QLatin1Char(','))));
    return 0;
}

// Every start route, with the body a line controller sends.
const QList<std::pair<QString, QByteArray>> startRoutes = {
    {QStringLiteral("/start/auto_prog"), {}},
    {QStringLiteral("/start/auto_clear"), {}},
    {QStringLiteral("/start/auto_conv"), {}},
    {QStringLiteral("/start/auto_reload"), {}},
    {QStringLiteral("/start/auto_vision"), {}},
    {QStringLiteral("/autoprog/start"), {}},
    {QStringLiteral("/autoconv/start"), {}},
    {QStringLiteral("/autoreload/start"), {}},
    {QStringLiteral("/autoprog"), R"({"action":"start"})"},
    {QStringLiteral("/autoconv"), R"({"action":"start"})"},
    {QStringLiteral("/autoreload"), R"({"action":"start"})"},
};

// Where the card simulator has every axis.
QList<qint32> axisPositions()
{
    QList<qint32> positions;
    for (qint32 axis = 0; axis < 16; ++axis) {
        qint32 value = 0;
        aps().APS_get_position(axis, &value);
        positions << value;
    }
    return positions;
}

// full: no file may grow from here on, as on a disk without a free byte.
int childUnwritable(const QString &folder, bool full)
{
    ProductionWorld world(0.1, {}, folder);
    world.prepare(jobName, jobQty, false);
    if (full) {
        // A write past the limit then fails with its cause instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0)
            qFatal("no file size limit");
    }
    const int activeBefore = objectRegistry.activeObject->activeId();
    const int nextId = objectRegistry.dataParcelsModel->nextParcelId();
    const QList<qint32> before = axisPositions();
    const int started = objectRegistry.autoProg->tryStart();
    say(QStringLiteral("start %1 %2").arg(started).arg(Auto::lastRefusal()));
    for (const auto &[path, body] : startRoutes) {
        QByteArray answer;
        world.machine->post(path, body, &answer);
        say(QStringLiteral("route %1 %2").arg(path, QString::fromUtf8(answer)));
    }
    // A teaching page measures one cell's position.
    auto *vision = qobject_cast<AutoVision *>(objectRegistry.autoVision);
    const int taught = vision ? vision->startCell(objectRegistry.trayM->ioCells().value(0)) : 99;
    say(QStringLiteral("teach %1 %2").arg(taught).arg(Auto::lastRefusal()));
    QTest::qWait(500);
    say(QStringLiteral("active %1 %2 ids %3")
            .arg(activeBefore)
            .arg(objectRegistry.activeObject->activeId())
            .arg(objectRegistry.dataParcelsModel->nextParcelId() - nextId));
    say(QStringLiteral("moved %1")
            .arg(axisPositions() == before ? QStringLiteral("no") : QStringLiteral("yes")));
    // Homing and a manual move are no runs.
    Adlink &adlink = *objectRegistry.adlink;
    const int homed = adlink.probeAll();
    const qint32 x = adlink.xCmd();
    adlink.xToW(x + 2000, 100000, 100000, 100000);
    say(QStringLiteral("homing %1 manual %2").arg(homed).arg(adlink.xCmd() - x));
    // The simulated moves end on the pool's threads, which report to the machine's
    // activity: they finish before the machine goes.
    QThreadPool::globalInstance()->waitForDone(30000);
    return 0;
}

// Another program's connection holding the write lock of sessions.db.
class Locker {
public:
    explicit Locker(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("begin exclusive")))
            qFatal("sessions.db not locked");
    }
    ~Locker()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QSqlQuery(db).exec(QStringLiteral("rollback"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    const QString name = QStringLiteral("another program");
};

int childLocked(const QString &folder)
{
    std::unique_ptr<MachineWorld> machine;
    std::optional<Locker> locker;
    // The lock comes once the program has its databases and lasts while it opens its
    // records and loads its snapshot.
    ProductionWorld world(0.1, [&] {
        machine = std::make_unique<MachineWorld>(folder);
        locker.emplace(folder + QStringLiteral("/sessions.db"));
        machine->initializer->openUi();
        return machine.get();
    });
    const int activeBefore = objectRegistry.activeObject->activeId();
    for (Auto *mode : {objectRegistry.autoProg, objectRegistry.autoClear, objectRegistry.autoConv}) {
        QElapsedTimer took;
        took.start();
        const int started = mode->tryStart();
        say(QStringLiteral("locked %1 %2 %3").arg(started).arg(took.elapsed()).arg(Auto::lastRefusal()));
    }
    say(QStringLiteral("active %1 %2").arg(activeBefore).arg(objectRegistry.activeObject->activeId()));
    locker.reset();
    world.prepare(jobName, jobQty, false);
    bool stopped = false;
    const Ex ended = world.run(objectRegistry.autoProg, runMs, [&stopped] {
        if (!std::exchange(stopped, true))
            objectRegistry.activeObject->stopUi();
    });
    say(QStringLiteral("production [%1] %2").arg(Auto::lastRefusal(), ended.brief()));
    const Ex cleared = world.run(objectRegistry.autoClear, runMs);
    say(QStringLiteral("clearing [%1] %2").arg(Auto::lastRefusal(), cleared.brief()));
    QThreadPool::globalInstance()->waitForDone(30000);
    return 0;
}

// Runs one child of the case in folder; its output lines.
QStringList runChild(const QString &kind, const QString &folder, bool asNobody = false)
{
    QProcess child;
    if (asNobody)
        child.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(97);
        });
    startQuietChild(child, {QLatin1String(childArgument), kind, folder});
    if (!child.waitForStarted(30000) || !child.waitForFinished(900000))
        return {QStringLiteral("child %1 did not finish").arg(kind)};
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines << QStringLiteral("exit %1 %2")
                 .arg(child.exitStatus() == QProcess::CrashExit ? "crash" : "normal")
                 .arg(child.exitCode());
    return lines;
}

} // namespace

class TstProductionHeld : public QObject {
    Q_OBJECT

private slots:
    void heldPartsSurvive_data();
    void heldPartsSurvive();
};

void TstProductionHeld::heldPartsSurvive_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("kill during an output place") << QStringLiteral("place");
    QTest::newRow("write refused right after a pick") << QStringLiteral("pick");
    QTest::newRow("records database not writable") << QStringLiteral("unwritable");
    QTest::newRow("a disk too full for the row") << QStringLiteral("full");
    QTest::newRow("records database locked during start-up") << QStringLiteral("locked");
}

void TstProductionHeld::heldPartsSurvive()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();

    if (kind == QLatin1String("place")) {
        const QStringList killed = runChild(QStringLiteral("kill-place"), folder);
        QVERIFY2(killed.last().startsWith(QStringLiteral("exit crash")) &&
                     lineOf(killed, QStringLiteral("stop ")).contains(QStringLiteral("TrayM")),
                 qPrintable(killed.join('\n')));
        const QStringList lines = runChild(QStringLiteral("clear-place"), folder);
        const QString all = lines.join('\n');
        const QString held = lineOf(lines, QStringLiteral("held "));
        // The pocket the part was going to, and only it.
        QVERIFY2(!held.isEmpty() && !held.contains(QLatin1Char(',')) &&
                     lineOf(killed, QStringLiteral("stop ")).endsWith(held),
                 qPrintable(all));
        QVERIFY2(lineOf(lines, QStringLiteral("refused ")).startsWith(QStringLiteral("Part")),
                 qPrintable(all));
        const QString cleared = lineOf(lines, QStringLiteral("cleared "));
        if (cleared != QLatin1String("Clearing Done.")) {
            // No promise a Clear cannot keep: the end names the pocket and its release.
            QVERIFY2(cleared.contains(held) && cleared.contains(QStringLiteral("/io/release")),
                     qPrintable(all));
            QVERIFY2(!all.contains(QStringLiteral("Clear takes")), qPrintable(all));
            // Named: only the part whose place was cut short, which waits on its nozzle for
            // the word on its pocket; the clearing put every other part away first.
            QVERIFY2(lineOf(lines, QStringLiteral("still refused ")).endsWith(QStringLiteral(" left 1")),
                     qPrintable(all));
            const int before = lineOf(lines, QStringLiteral("tray before ")).toInt();
            QVERIFY(before > 0);
            QCOMPARE(lineOf(lines, QStringLiteral("released ")),
                     QStringLiteral("%1 [] held now  tray %2").arg(held).arg(before));
            QVERIFY2(
                lineOf(lines, QStringLiteral("release again [")).contains(QStringLiteral("not a pocket")),
                qPrintable(all));
            // Once released, the part that waited for the pocket goes back to the tray too.
            QCOMPARE(lineOf(lines, QStringLiteral("cleared Clearing Done. tray ")).toInt(), before + 1);
        }
        QVERIFY2(lineOf(lines, QStringLiteral("tray good ")).toInt() > 0, qPrintable(all));
        QCOMPARE(lineOf(lines, QStringLiteral("production ")), QStringLiteral("stopped"));
        qInfo().noquote() << "clearing after the kill:" << all;
        return;
    }

    if (kind == QLatin1String("pick")) {
        const QStringList first = runChild(QStringLiteral("refused-pick"), folder);
        const QString all = first.join('\n');
        const QString ended = lineOf(first, QStringLiteral("ended "));
        // The headline carries the database's words and the nozzle.
        QVERIFY2(ended.contains(QStringLiteral("injected refusal")) &&
                     ended.contains(QStringLiteral("could not be recorded")),
                 qPrintable(all));
        const QString unchecked = lineOf(first, QStringLiteral("unchecked "));
        QCOMPARE(unchecked.split(QLatin1Char(','), Qt::SkipEmptyParts).size(), 1);
        QVERIFY2(first.contains(QStringLiteral("closed")), qPrintable(all));
        // The close left no checkpoint: the snapshot alone names the nozzle.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(folder + QStringLiteral("/sessions.db"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("select count(*) from property where name = 'holders'")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 0);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        const QStringList second = runChild(QStringLiteral("after-pick"), folder);
        const QString again = second.join('\n');
        QCOMPARE(lineOf(second, QStringLiteral("unchecked ")), unchecked);
        QVERIFY2(lineOf(second, QStringLiteral("refused ")).contains(unchecked), qPrintable(again));
        QCOMPARE(lineOf(second, QStringLiteral("cleared ")), QStringLiteral("Clearing Done."));
        QCOMPARE(second.filter(QStringLiteral("unchecked ")).value(1), QStringLiteral("unchecked "));
        return;
    }

    if (kind == QLatin1String("locked")) {
        {
            SessionsDb made(folder);
            QCOMPARE(made.outcome, Databases::Opened);
        }
        const QStringList lines = runChild(QStringLiteral("locked"), folder);
        const QString all = lines.join('\n');
        const QStringList locked = lines.filter(QRegularExpression(QStringLiteral("^locked ")));
        QCOMPARE(locked.size(), 3);
        for (const QString &line : locked) {
            const QStringList words = line.split(QLatin1Char(' '));
            // At once: the usual wait for a lock is five seconds.
            QVERIFY2(words.value(1) == QLatin1String("-2") && words.value(2).toInt() < 3000 &&
                         line.contains(QStringLiteral("is locked by another connection")) &&
                         line.contains(QStringLiteral("try again")),
                     qPrintable(all));
        }
        const QStringList active = lineOf(lines, QStringLiteral("active ")).split(QLatin1Char(' '));
        QCOMPARE(active.size(), 2);
        QCOMPARE(active.at(0), active.at(1));
        // Accepted once the lock is gone: no refusal, and the clearing ends done.
        QVERIFY2(lineOf(lines, QStringLiteral("production ")).startsWith(QStringLiteral("[]")),
                 qPrintable(all));
        QCOMPARE(lineOf(lines, QStringLiteral("clearing ")), QStringLiteral("[] Clearing Done."));
        return;
    }

    // Written by this process, then read-only to the child: as root the child gives up
    // root for a user the file does not let write; otherwise the file loses its write bits.
    // On a full disk the child limits itself once its machine is up.
    {
        SessionsDb made(folder);
        QCOMPARE(made.outcome, Databases::Opened);
    }
    const QString file = folder + QStringLiteral("/sessions.db");
    const bool full = kind == QLatin1String("full");
    const bool root = ::geteuid() == 0 && !full;
    if (!full) {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(file, root ? QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                 : QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                       QFileDevice::ReadOther));
    }
    const QStringList lines = runChild(kind, folder, root);
    const QString all = lines.join('\n');
    const QString refusal = QStringLiteral("The records database cannot be written, nothing is started");
    const QString start = lineOf(lines, QStringLiteral("start "));
    QVERIFY2(start.startsWith(QStringLiteral("-2 ")) && start.contains(refusal) && start.contains(file),
             qPrintable(all));
    const QStringList active = lineOf(lines, QStringLiteral("active ")).split(QLatin1Char(' '));
    QCOMPARE(active.size(), 4);
    // Each route answers the refusal as it answers a start: the acknowledging ones with
    // ack false and the activity as it was.
    for (const auto &[path, body] : startRoutes) {
        const QJsonObject answer =
            QJsonDocument::fromJson(lineOf(lines, QStringLiteral("route %1 ").arg(path)).toUtf8()).object();
        const QString why = answer.value(QStringLiteral("reason")).toString();
        QVERIFY2(why.startsWith(refusal) && why.contains(file), qPrintable(path + QLatin1Char('\n') + all));
        if (path.startsWith(QLatin1String("/start/"))) {
            QCOMPARE(answer.value(QStringLiteral("ack")), QJsonValue(false));
            QCOMPARE(answer.value(QStringLiteral("activeId")).toInt(-99), active.at(0).toInt());
        }
    }
    QVERIFY2(lineOf(lines, QStringLiteral("teach ")).startsWith(QStringLiteral("-2 ") + refusal),
             qPrintable(all));
    // Nothing moved: the activity stayed, no part was taken up and no axis went anywhere.
    QCOMPARE(active.at(0), active.at(1));
    QCOMPARE(active.at(3), QStringLiteral("0"));
    QCOMPARE(lineOf(lines, QStringLiteral("moved ")), QStringLiteral("no"));
    QCOMPARE(lineOf(lines, QStringLiteral("homing ")), QStringLiteral("0 manual 2000"));
}

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], childArgument) == 0) {
        QGuiApplication app(argc, argv);
        const QString kind = QString::fromLocal8Bit(argv[2]);
        const QString folder = QString::fromLocal8Bit(argv[3]);
        if (kind == QLatin1String("kill-place"))
            return childKillAtPlace(folder);
        if (kind == QLatin1String("clear-place"))
            return childClearAfterKill(folder);
        if (kind == QLatin1String("refused-pick"))
            return childRefusedPick(folder);
        if (kind == QLatin1String("after-pick"))
            return childAfterRefusedPick(folder);
        if (kind == QLatin1String("unwritable") || kind == QLatin1String("full"))
            return childUnwritable(folder, kind == QLatin1String("full"));
        if (kind == QLatin1String("locked"))
            return childLocked(folder);
        return 2;
    }
    QGuiApplication app(argc, argv);
    TstProductionHeld test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_held.moc"
