// A power cut simulated for a child program (tests/support/PowerCut.h): what the child
// synced is found after the cut, what it only wrote or renamed is not. First the cut
// itself against plain file calls, then what the records and the files a store replaces
// keep when the power fails right after the program has gone on, and what the operator's
// word on a held pocket keeps when the power fails right after its answer.

#include "PowerCut.h"
#include "ProductionWorld.h"
#include "SessionsDb.h"

#include "auto/MoveRecorder.h"
#include "core/DurableFile.h"
#include "core/LifeCycle.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "media/Tube.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"
#include "records/ScopeRecords.h"
#include "records/SnapshotService.h"
#include "core/MachineSnapshot.h"
#include "device/Device.h"
#include "head/Nozzle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *childArgument = "--cut-child";
const QByteArray before = "old contents";
const QByteArray after = "new contents, longer";

void writeAll(int fd, const QByteArray &bytes)
{
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("not written");
}

// What a child does before its power is cut; "file" in folder holds `before` at its start.
void act(const QString &folder, const QString &scenario)
{
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/file"));
    const QByteArray aside = file + ".new";
    if (scenario.startsWith(QLatin1String("overwrite"))) {
        const int fd = ::open(file.constData(), O_WRONLY);
        writeAll(fd, after);
        if (scenario.endsWith(QLatin1String("synced")))
            ::fdatasync(fd);
        ::close(fd);
    } else if (scenario.startsWith(QLatin1String("rename"))) {
        const int fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        writeAll(fd, after);
        ::fdatasync(fd);
        ::close(fd);
        ::rename(aside.constData(), file.constData());
        if (scenario.endsWith(QLatin1String("folder synced"))) {
            const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
            ::fsync(dir);
            ::close(dir);
        }
    } else if (scenario == QLatin1String("QSaveFile")) {
        QSaveFile save(QString::fromLocal8Bit(file));
        save.open(QIODevice::WriteOnly);
        save.write(after);
        save.commit();
    } else if (scenario.startsWith(QLatin1String("durably"))) {
        // As the program replaces its snapshot and label files, and makes its folders.
        QString path = QString::fromLocal8Bit(file);
        if (scenario.endsWith(QLatin1String("folder made"))) {
            path = folder + QStringLiteral("/made/below/file");
            if (!DurableFile::makeFolder(folder + QStringLiteral("/made/below")).isEmpty())
                qFatal("folder not made");
        }
        if (!DurableFile::replace(path, after).isEmpty())
            qFatal("not stored");
    } else if (scenario == QLatin1String("sectors")) {
        // Eight sectors overwritten one by one, then two appended, nothing synced.
        const int fd = ::open(file.constData(), O_WRONLY);
        const QByteArray sector(512, 'n');
        for (int i = 0; i < 10; ++i)
            if (::pwrite(fd, sector.constData(), size_t(sector.size()), off_t(i) * 512) != sector.size())
                qFatal("not written");
        ::close(fd);
    } else if (scenario == QLatin1String("emptied")) {
        QFile plain(QString::fromLocal8Bit(file));
        plain.open(QIODevice::WriteOnly | QIODevice::Truncate);
        plain.close();
    } else if (scenario == QLatin1String("records")) {
        // The program's own connection, as it opens it at start, and a committed row.
        Databases::open(Databases::sessions, folder + QStringLiteral("/sessions.db"),
                        QStringLiteral(":/assets/sessions.sql"));
        QSqlQuery query(Databases::sessionsHere());
        if (!query.exec(QStringLiteral("insert into job9 (name, pass) values ('cut', 7)")))
            qFatal("row not committed");
    }
}

int runChild(const QString &folder, const QString &scenario)
{
    act(folder, scenario);
    std::printf("done\n");
    std::fflush(stdout);
    // The parent cuts the power: this process is killed wherever it is.
    QThread::sleep(60);
    return 0;
}

// The machine with a part on Nozzle2 whose place into the tube output's second mouth was
// cut short: the mouth held and the part waiting for it, as the start after such a kill
// finds them. Its options and media stored, the rest in the checkpoint.
Cell *heldMouth(ProductionWorld &world)
{
    world.prepare(QStringLiteral("cut-word"), 5, false);
    objectRegistry.option->setIoOutput(Io::IOTUBEOUT);
    world.machine->initializer->newIoUi();
    auto *tubes = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
    tubes->setCellNo(4);
    tubes->setIoCap(3);
    tubes->ioReset();
    if (!world.machine->initializer->storeConfirmed(true).isEmpty())
        qFatal("snapshot not stored");
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const int part = parcels.newParcel();
    parcels.parcel(part)->setRetCode(0);
    Nozzle *nozzle = nozzleList.at(1);
    Cell *mouth = tubes->cell(1);
    cutShortPlace(part, nozzle, mouth);
    parcels.setLeftBehind({});
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(50);
    return mouth;
}

// What a start finds of that pocket: "held <pockets> nozzle <part> mouth <part> tube
// <count> pass <job's passes in its row>".
QString heldMouthState()
{
    auto *tubes = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
    QSqlQuery pass(Databases::sessionsHere());
    pass.exec(QStringLiteral("select coalesce((select pass from job9 where name = 'cut-word'), 0)"));
    return QStringLiteral("held [%1] nozzle %2 mouth %3 tube %4 pass %5")
        .arg(objectRegistry.dataParcelsModel->heldPockets().join(u','))
        .arg(nozzleList.at(1)->payloadId())
        .arg(tubes->cell(1)->payloadId())
        .arg(tubes->tube(1)->count())
        .arg(pass.next() ? pass.value(0).toInt() : -1);
}

// The operator's word on the held mouth, over the route, then the power goes: the child
// ends itself the moment it has the answer, before anything else of the program's could
// write. "check": the start after the cut says what it found.
int runWordChild(const QString &folder, const QString &scenario)
{
    ProductionWorld world(0.1, {}, folder);
    if (scenario == QLatin1String("check")) {
        std::printf("found %s\n", qPrintable(heldMouthState()));
        return 0;
    }
    Cell *mouth = heldMouth(world);
    std::printf("before %s\n", qPrintable(heldMouthState()));
    const QJsonObject word{{"pocket", mouth->cellLongTag()},
                           {"holdsPart", scenario == QLatin1String("part in")}};
    QByteArray answer;
    const int status =
        world.machine->post(QStringLiteral("/io/release"), QJsonDocument(word).toJson(), &answer);
    std::printf("answered %d %s\n", status, answer.constData());
    std::printf("done\n");
    std::fflush(stdout);
    ::raise(SIGKILL);
    return 1;
}

// The run's start goes no further than its session's begin: the rows it wrote are in
// the log, not yet synced (they are, together, before anything moves), for as long as the
// child lives (it is killed in that moment).
class StartHeld : public ScopeRecords {
public:
    void sessionBegin(Scope scope) override
    {
        ScopeRecords::sessionBegin(scope);
        if (scope == SessionScope && !reached.exchange(true))
            for (;;)
                QThread::sleep(60);
    }
    std::atomic<bool> reached{false};
};

// The machine snapshot as the program's, which writes the record of a move that has
// happened, once, as the snapshot of a change being answered is stored: the scope's row is
// synced by then, the record goes to the log unsynced, as a move's record does, and names
// the new scope.
class RecordAsStored : public MachineSnapshot {
public:
    void store(QJsonObject &json) override
    {
        if (armed.exchange(false))
            objectRegistry.dataParcelsModel->onRecordsThread([] {
                const Databases::UnsyncedCommits unsynced;
                HolderCheckpoint::writeNow();
            });
        SnapshotService::instance().store(json);
    }
    QJsonObject section(const QString &key) override { return SnapshotService::instance().section(key); }
    void load(const QJsonObject &json) override { SnapshotService::instance().load(json); }
    void loadSettings(const QJsonObject &json) override { SnapshotService::instance().loadSettings(json); }
    QStringList sectionKeys() override { return SnapshotService::instance().sectionKeys(); }
    void watch(QObject *context, const std::function<void()> &changed) override
    {
        SnapshotService::instance().watch(context, changed);
    }
    std::atomic<bool> armed{false};
};

// A job posted while production waits for its units, the parts in their sockets, the last
// place's record written and not yet synced (the next move's under-way row would sync it).
// The record of a move that happens as the post is stored carries the new job, written and
// not synced, as a move's record is: the answer waits for what is synced, not for what was
// written, so a power cut right after it finds the job in the checkpoint that is on the disk.
int runMoveJobChild(ProductionWorld &world)
{
    world.prepare(QStringLiteral("before"), 500, false);
    world.startUnits(120000);
    if (objectRegistry.autoProg->tryStart() != 0)
        qFatal("start refused");
    const auto waiting = [] {
        for (const Device *unit : std::as_const(deviceList))
            if (unit->isUsed() && unit->deviceStatus() != Device::DEVICE_RUNNING)
                return false;
        return std::none_of(nozzleList.cbegin(), nozzleList.cend(),
                            [](const Nozzle *nozzle) { return nozzle->isLoaded(); });
    };
    // Every socket loaded: no move for a while.
    quint64 moves = MoveRecorder::recorded();
    QElapsedTimer still;
    still.start();
    for (QDeadlineTimer limit(90000); !(waiting() && still.elapsed() > 1500) && !limit.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (const quint64 now = MoveRecorder::recorded(); now != moves || !waiting()) {
            moves = now;
            still.restart();
        }
    }
    static RecordAsStored recording;
    MachineSnapshot::install(&recording);
    recording.armed = true;
    QByteArray answer;
    const int status =
        world.machine->post(QStringLiteral("/job"), R"({"name":"posted","qty":7,"is_total":false})", &answer);
    std::printf("answered %d %s waiting %d busy %d\n", status, answer.constData(), int(waiting()),
                int(machineBusyId().has_value()));
    std::printf("done\n");
    std::fflush(stdout);
    ::raise(SIGKILL);
    return 1;
}

// A unit switched off over the route during a run, as a line controller switches off a unit
// it found faulty, then the power goes the moment the answer has come. "check": the start
// after the cut says whether the unit is in use.
int runSwitchChild(const QString &folder, const QString &scenario)
{
    ProductionWorld world(0.1, {}, folder);
    if (scenario == QLatin1String("check")) {
        std::printf("found D4 used %d\n", int(deviceList.at(3)->isUsed()));
        return 0;
    }
    world.prepare(QStringLiteral("switch"), 500, false);
    world.startUnits(60000);
    if (objectRegistry.autoProg->tryStart() != 0)
        qFatal("start refused");
    for (QDeadlineTimer limit(60000); MoveRecorder::recorded() == 0 && !limit.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QByteArray answer;
    const int status = world.machine->post(QStringLiteral("/machine/disable?3"), {}, &answer);
    std::printf("answered %d %s busy %d\n", status, answer.constData(), int(machineBusyId().has_value()));
    std::printf("done\n");
    std::fflush(stdout);
    ::raise(SIGKILL);
    return 1;
}

// A job posted while a run's start has its rows written but not synced, then the power
// goes the moment its answer has come. A checkpoint stands from before the start, as a
// kill right after a run's end leaves it, naming the job before: a restart takes the
// scopes from the checkpoint. "check": the start after the cut says which job it has.
int runJobChild(const QString &folder, const QString &scenario)
{
    ProductionWorld world(0.1, {}, folder);
    if (scenario == QLatin1String("check")) {
        QSqlQuery row(Databases::sessionsHere());
        row.exec(QStringLiteral("select qty from job9 where name = 'posted'"));
        const std::optional<QJsonObject> stored = HolderCheckpoint::read();
        std::printf(
            "found job %s qty %d row %s checkpoint names %s\n", qPrintable(objectRegistry.job->name()),
            objectRegistry.job->qty(), row.next() ? qPrintable(row.value(0).toString()) : "none",
            stored ? qPrintable(stored->value(QStringLiteral("scopes"))[QStringLiteral("job")].toString())
                   : "(no checkpoint)");
        return 0;
    }
    if (scenario == QLatin1String("move"))
        return runMoveJobChild(world);
    world.prepare(QStringLiteral("before"), 5, false);
    objectRegistry.dataParcelsModel->onRecordsThread([] { HolderCheckpoint::writeNow(); });
    StartHeld held;
    RunRecords::install(&held);
    QByteArray answer;
    const int started = world.machine->post(QStringLiteral("/start/auto_prog"), "{}", &answer);
    std::printf("started %d %s\n", started, answer.constData());
    for (QDeadlineTimer limit(60000); !held.reached.load() && !limit.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int status =
        world.machine->post(QStringLiteral("/job"), R"({"name":"posted","qty":7,"is_total":false})", &answer);
    std::printf("answered %d %s start held %d syncs deferred %d\n", status, answer.constData(),
                int(held.reached.load()), int(Databases::syncsAreDeferred()));
    std::printf("done\n");
    std::fflush(stdout);
    ::raise(SIGKILL);
    return 1;
}

// Runs the child armed, kills it once it has done its part, and cuts the power.
QString cutAfter(PowerCut &cut, const QString &folder, const QString &scenario)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    cut.arm(env);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(childArgument), folder, scenario});
    QByteArray out;
    for (QDeadlineTimer limit(60000); !out.contains("done\n") && !limit.hasExpired();) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
        if (child.state() == QProcess::NotRunning)
            break;
    }
    child.kill();
    child.waitForFinished(30000);
    if (!out.contains("done\n"))
        return QStringLiteral("child did not do its part: ") +
               QString::fromLocal8Bit(child.readAllStandardError());
    QString error;
    if (cut.cut(&error) < 0)
        return QStringLiteral("cut failed: ") + error;
    return {};
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

} // namespace

class TstPowerCut : public QObject {
    Q_OBJECT

private slots:
    void keepsOnlyWhatWasSynced_data();
    void keepsOnlyWhatWasSynced();
    void tornCutKeepsWholeSectors();
    void committedRecordOutlivesACut();
    void operatorsWordOutlivesACut_data();
    void operatorsWordOutlivesACut();
    void jobPostedAsARunStartsOutlivesACut();
    void jobPostedAsAMoveRecordIsWrittenOutlivesACut();
    void unitSwitchedDuringARunOutlivesACut();
};

void TstPowerCut::keepsOnlyWhatWasSynced_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("found");
    const QString file = QStringLiteral("file");
    QTest::newRow("overwritten") << QStringLiteral("overwrite") << file << before;
    QTest::newRow("overwritten, synced") << QStringLiteral("overwrite, synced") << file << after;
    QTest::newRow("emptied on open") << QStringLiteral("emptied") << file << before;
    QTest::newRow("renamed over") << QStringLiteral("rename") << file << before;
    QTest::newRow("renamed over, folder synced") << QStringLiteral("rename, folder synced") << file << after;
    // Qt's replace-by-rename syncs the contents, never the folder.
    QTest::newRow("QSaveFile") << QStringLiteral("QSaveFile") << file << before;
    QTest::newRow("replaced durably") << QStringLiteral("durably") << file << after;
    QTest::newRow("replaced durably in a folder made")
        << QStringLiteral("durably, in a folder made") << QStringLiteral("made/below/file") << after;
}

void TstPowerCut::keepsOnlyWhatWasSynced()
{
    QFETCH(QString, scenario);
    QFETCH(QString, path);
    QFETCH(QByteArray, found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    file.close();
    PowerCut cut(dir.path());
    const QString failed = cutAfter(cut, dir.path(), scenario);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(contentsOf(dir.filePath(path)), found);
    // Nothing but the file: a name made aside is taken back with the rename.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("file")});
}

// A torn cut keeps some of what was written and not synced, never more nor less than whole
// sectors: each of the eight sectors overwritten in place holds its old bytes or its new
// ones, and the file ends after none, one or both of the two sectors appended, the writes
// in place before them all kept. Over the seeds, the disk keeps more or less of them.
void TstPowerCut::tornCutKeepsWholeSectors()
{
    QSet<QString> outcomes;
    for (quint64 seed = 1; seed <= 16; ++seed) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(8 * 512, 'o')) == 8 * 512);
        file.close();
        PowerCut cut(dir.path());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        cut.arm(env);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(childArgument), dir.path(), QStringLiteral("sectors")});
        QVERIFY(child.waitForStarted(30000));
        QByteArray out;
        for (QDeadlineTimer limit(60000); !out.contains("done\n") && !limit.hasExpired();) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        child.kill();
        child.waitForFinished(30000);
        QString error;
        QVERIFY2(cut.cut(&error, seed) >= 0, qPrintable(error));
        const QByteArray found = contentsOf(dir.filePath(QStringLiteral("file")));
        QVERIFY2(found.size() == 8 * 512 || found.size() == 9 * 512 || found.size() == 10 * 512,
                 qPrintable(QStringLiteral("seed %1: %2 bytes").arg(seed).arg(found.size())));
        QString sectors;
        for (qsizetype at = 0; at < found.size(); at += 512) {
            const QByteArray sector = found.mid(at, 512);
            QVERIFY2(sector == QByteArray(512, 'o') || sector == QByteArray(512, 'n'),
                     qPrintable(QStringLiteral("seed %1: sector %2 torn within").arg(seed).arg(at / 512)));
            sectors += QLatin1Char(sector.at(0));
        }
        if (found.size() > 8 * 512)
            QVERIFY2(!sectors.left(8).contains(u'o'),
                     qPrintable(QStringLiteral("seed %1: an append kept, a write before it lost: %2")
                                    .arg(seed)
                                    .arg(sectors)));
        outcomes << sectors;
    }
    QVERIFY2(outcomes.size() > 2 && std::any_of(outcomes.cbegin(), outcomes.cend(),
                                                [](const QString &o) { return o.contains(u'o'); }),
             qPrintable(QStringList(outcomes.cbegin(), outcomes.cend()).join(u' ')));
}

// A row the program committed is there after a cut: the write-ahead log was synced with
// the commit, and the log's name in the folder with it.
void TstPowerCut::committedRecordOutlivesACut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Made by an earlier start that closed.
    {
        SessionsDb made(dir.path());
    }
    PowerCut cut(dir.path());
    const QString failed = cutAfter(cut, dir.path(), QStringLiteral("records"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    SessionsDb found(dir.path());
    QCOMPARE(found.column(QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
    QCOMPARE(found.column(QStringLiteral("select pass from job9 where name = 'cut'")),
             QStringList{QStringLiteral("7")});
}

// The word taken, answered 200, is found after the cut: "Part in" counts the part in its
// mouth once and frees its nozzle; a release frees the mouth, its part still waiting on its
// nozzle for a clearing.
void TstPowerCut::operatorsWordOutlivesACut_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("found");
    QTest::newRow("part in") << QStringLiteral("part in")
                             << QStringLiteral("held [] nozzle -2 mouth %1 tube 1 pass 1");
    QTest::newRow("released") << QStringLiteral("released")
                              << QStringLiteral("held [] nozzle %1 mouth -2 tube 0 pass 0");
}

void TstPowerCut::operatorsWordOutlivesACut()
{
    QFETCH(QString, word);
    QFETCH(QString, found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PowerCut cut(dir.path());
    QProcess child;
    QProcessEnvironment armed;
    cut.arm(armed);
    startQuietChild(child, {QLatin1String(childArgument), dir.path(), QStringLiteral("word ") + word}, armed);
    QVERIFY(child.waitForFinished(120000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::CrashExit && said.contains(QStringLiteral("\ndone\n")),
             qPrintable(said + QString::fromUtf8(child.readAllStandardError().right(3000))));
    const QRegularExpression before(QStringLiteral("before held \\[\\S+\\] nozzle (\\d+) "));
    const QString part = before.match(said).captured(1);
    QVERIFY2(!part.isEmpty() && said.contains(QStringLiteral("answered 200 ")), qPrintable(said));
    QString error;
    QVERIFY2(cut.cut(&error) >= 0, qPrintable(error));

    QProcess check;
    startQuietChild(check, {QLatin1String(childArgument), dir.path(), QStringLiteral("word check")});
    QVERIFY(check.waitForFinished(120000));
    const QString after = QString::fromUtf8(check.readAllStandardOutput());
    QVERIFY2(after.contains(QStringLiteral("found ") + found.arg(part)), qPrintable(said + after));
}

// The job's row is synced before its answer, with the start's rows before it in the log,
// and the checkpoint names it: the start after the cut has the posted job, as the snapshot
// does, with its row.
void TstPowerCut::jobPostedAsARunStartsOutlivesACut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PowerCut cut(dir.path());
    QProcess child;
    QProcessEnvironment armed;
    cut.arm(armed);
    startQuietChild(child, {QLatin1String(childArgument), dir.path(), QStringLiteral("job run")}, armed);
    QVERIFY(child.waitForFinished(120000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::CrashExit && said.contains(QStringLiteral("\ndone\n")),
             qPrintable(said + QString::fromUtf8(child.readAllStandardError().right(3000))));
    QVERIFY2(said.contains(QStringLiteral("started 200 ")) &&
                 said.contains(QStringLiteral("answered 200 ")) &&
                 said.contains(QStringLiteral("start held 1 syncs deferred 1")),
             qPrintable(said));
    QString error;
    QVERIFY2(cut.cut(&error) >= 0, qPrintable(error));

    QProcess check;
    startQuietChild(check, {QLatin1String(childArgument), dir.path(), QStringLiteral("job check")});
    QVERIFY(check.waitForFinished(120000));
    const QString after = QString::fromUtf8(check.readAllStandardOutput());
    QVERIFY2(after.contains(QStringLiteral("found job posted qty 7 row 7")), qPrintable(said + after));
}

// The job posted during a run as a move's record is written, unsynced, carrying it: the
// answer came once a synced checkpoint named the job, so the start after the cut has it in
// the checkpoint on the disk and as the job in use.
void TstPowerCut::jobPostedAsAMoveRecordIsWrittenOutlivesACut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PowerCut cut(dir.path());
    QProcess child;
    QProcessEnvironment armed;
    cut.arm(armed);
    startQuietChild(child, {QLatin1String(childArgument), dir.path(), QStringLiteral("job move")}, armed);
    QVERIFY(child.waitForFinished(180000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::CrashExit && said.contains(QStringLiteral("\ndone\n")),
             qPrintable(said + QString::fromUtf8(child.readAllStandardError().right(3000))));
    QVERIFY2(said.contains(QStringLiteral("answered 200 ")) &&
                 said.contains(QStringLiteral("waiting 1 busy 1")),
             qPrintable(said));
    QString error;
    QVERIFY2(cut.cut(&error) >= 0, qPrintable(error));

    QProcess check;
    startQuietChild(check, {QLatin1String(childArgument), dir.path(), QStringLiteral("job check")});
    QVERIFY(check.waitForFinished(120000));
    const QString after = QString::fromUtf8(check.readAllStandardOutput());
    QVERIFY2(after.contains(QStringLiteral("found job posted qty 7 row 7 checkpoint names posted")),
             qPrintable(said + after));
}

// The switch answered 200 during a run is stored before its answer: the start after a cut
// right after it has the unit out of use.
void TstPowerCut::unitSwitchedDuringARunOutlivesACut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PowerCut cut(dir.path());
    QProcess child;
    QProcessEnvironment armed;
    cut.arm(armed);
    startQuietChild(child, {QLatin1String(childArgument), dir.path(), QStringLiteral("switch run")}, armed);
    QVERIFY(child.waitForFinished(120000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::CrashExit && said.contains(QStringLiteral("answered 200 ")) &&
                 said.contains(QStringLiteral("\"D3\":false")) && said.contains(QStringLiteral(" busy 1")),
             qPrintable(said + QString::fromUtf8(child.readAllStandardError().right(3000))));
    QString error;
    QVERIFY2(cut.cut(&error) >= 0, qPrintable(error));

    QProcess check;
    startQuietChild(check, {QLatin1String(childArgument), dir.path(), QStringLiteral("switch check")});
    QVERIFY(check.waitForFinished(120000));
    const QString after = QString::fromUtf8(check.readAllStandardOutput());
    QVERIFY2(after.contains(QStringLiteral("found D4 used 0")), qPrintable(said + after));
}

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], childArgument) == 0) {
        const QString scenario = QString::fromLocal8Bit(argv[3]);
        if (scenario.startsWith(QLatin1String("word "))) {
            QGuiApplication app(argc, argv);
            return runWordChild(QString::fromLocal8Bit(argv[2]), scenario.mid(5));
        }
        if (scenario.startsWith(QLatin1String("job "))) {
            QGuiApplication app(argc, argv);
            return runJobChild(QString::fromLocal8Bit(argv[2]), scenario.mid(4));
        }
        if (scenario.startsWith(QLatin1String("switch "))) {
            QGuiApplication app(argc, argv);
            return runSwitchChild(QString::fromLocal8Bit(argv[2]), scenario.mid(7));
        }
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), scenario);
    }
    QCoreApplication app(argc, argv);
    TstPowerCut test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_power_cut.moc"
