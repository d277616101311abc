// Production runs whose records fail underneath them: a database another connection has
// locked, a write the database refuses for the counters and one for the holders. Each
// run must end at the failure with the database's words, place and pick nothing more,
// and show the counts the database holds. Besides: a run without a project writes no
// error, and the parcel rows of each session add up to its counts after a stop and the
// clearing that finishes the stopped run's parts. And a part placed whose record another
// connection's lock refused is counted with its row, so that after the close and a new
// start the good rows in the output, the job and the sessions agree; the program
// closed and started again is this executable as a child ("--refused", "--restarted").
// A part whose record the database refused, still owing its count at the close, is
// counted at the next start: killed right after that (SIGKILL, "--settle"), the restart
// and a re-post of the job ("--reposted") show and store the count the rows hold. A hard
// reset settles what is owed when it can and names what it cannot ("--reset"). A job
// posted again unchanged stores no snapshot. A part whose record another connection's
// lock refused is counted by the next start of the same program, which is killed at that
// count, some milliseconds after it, or while idle after a start that ended at once with
// the job reached ("--lockedsettle"): after the restart and its clearing the part is
// counted once and its row still names the pocket it was counted in ("--cleared").
#include "ProductionWorld.h"
#include "XLogCapture.h"
#include "card/Shim.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"
#include "records/Session.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <functional>

namespace {

constexpr int runLimitMs = 240000;
const QString lockerConnection = QStringLiteral("fault_locker");

// Parts the run has put into TrayM as passed.
int placedInTray()
{
    int placed = 0;
    for (const Cell *cell : objectRegistry.trayM->ioCells())
        if (const Parcel *parcel = cell->isRegistered() ? cell->payload() : nullptr)
            placed += parcel->placeAt().isValid() ? 1 : 0;
    return placed;
}

// One way for the database to fail under a run: armed mid-run, disarmed once the run
// has met it, so the run's own end can store what it counted.
struct Fault {
    QString kind;
    QString dbPath;

    QString cause() const
    {
        return kind == QLatin1String("locked") ? QStringLiteral("database is locked")
                                               : QStringLiteral("injected refusal");
    }

    void arm(const QString &job) const
    {
        if (kind == QLatin1String("locked")) {
            // Another program holding the write lock, as a customer's sqlite3 might.
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockerConnection);
            locker.setDatabaseName(dbPath);
            if (!locker.open() || !QSqlQuery(locker).exec(QStringLiteral("begin exclusive")))
                qFatal("no exclusive lock");
            return;
        }
        // The database refuses the next count of the job, or every holder checkpoint.
        const QString trigger =
            kind == QLatin1String("count refused")
                ? QStringLiteral("create trigger fault before insert on job9 when new.name = '%1' and "
                                 "new.pass > %2 begin select raise(abort, 'injected refusal'); end")
                      .arg(job)
                      .arg(objectRegistry.job->pass())
                : QStringLiteral("create trigger fault before insert on property when new.name = "
                                 "'holders' begin select raise(abort, 'injected refusal'); end");
        if (!QSqlQuery(QSqlDatabase::database(Databases::sessions, false)).exec(trigger))
            qFatal("no trigger");
        // A checkpoint after the first writes only what changed, into a table of its own.
        if (kind != QLatin1String("count refused") &&
            !QSqlQuery(QSqlDatabase::database(Databases::sessions, false))
                 .exec(QStringLiteral("create trigger fault_change before insert on holders_change begin "
                                      "select raise(abort, 'injected refusal'); end")))
            qFatal("no trigger");
    }

    void disarm() const
    {
        if (QSqlDatabase::contains(lockerConnection)) {
            {
                QSqlDatabase locker = QSqlDatabase::database(lockerConnection, false);
                QSqlQuery(locker).exec(QStringLiteral("rollback"));
                locker.close();
            }
            QSqlDatabase::removeDatabase(lockerConnection);
        }
        QSqlQuery(QSqlDatabase::database(Databases::sessions, false))
            .exec(QStringLiteral("drop trigger if exists fault"));
        QSqlQuery(QSqlDatabase::database(Databases::sessions, false))
            .exec(QStringLiteral("drop trigger if exists fault_change"));
    }
};

const char *refusedArgument = "--refused";
const char *restartedArgument = "--restarted";
const QString refusedJob = QStringLiteral("F-refused-record");
const QString refuserConnection = QStringLiteral("fault_refuser");

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

bool isTrayMCell(const QString &tag)
{
    const QList<Cell *> cells = objectRegistry.trayM->ioCells();
    return std::any_of(cells.cbegin(), cells.cend(),
                       [&tag](const Cell *cell) { return cell->cellLongTag() == tag; });
}

// Runs the job; refuse(part) is called on the records thread before the first write of
// the record of a part put out (after two), to make that record fail. The part.
int runRefusingOneRecord(ProductionWorld &world, const std::function<void(int part)> &refuse)
{
    std::atomic<int> refused{0};
    HolderCheckpoint::setRecordStep([&refused, &refuse](const QJsonArray &moves) {
        if (refused.load() != 0 || objectRegistry.job->pass() < 2)
            return;
        for (const QJsonValue move : moves) {
            if (!isTrayMCell(move[QStringLiteral("to")].toString()))
                continue;
            refused = move[QStringLiteral("part")].toInt();
            refuse(refused.load());
            return;
        }
    });
    const Ex ended = world.run(objectRegistry.autoProg, runLimitMs);
    HolderCheckpoint::setRecordStep({});
    say(QStringLiteral("ended %1").arg(ended.brief()));
    return refused.load();
}

// The first child: runs the job until another program takes the database's write lock
// just as a part put out (after two) is to be recorded, so that record is refused; the
// other program lets go and the machine is closed as the operator would.
int runRefusedChild(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    world.prepare(refusedJob, 40);
    const int refused = runRefusingOneRecord(world, [](int) {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), refuserConnection);
        locker.setDatabaseName(Databases::sessionsHere().databaseName());
        if (!locker.open() || !QSqlQuery(locker).exec(QStringLiteral("begin exclusive")))
            qFatal("no exclusive lock");
    });
    say(QStringLiteral("refused %1").arg(refused));
    objectRegistry.dataParcelsModel->onRecordsThread([] {
        {
            QSqlDatabase locker = QSqlDatabase::database(refuserConnection, false);
            QSqlQuery(locker).exec(QStringLiteral("rollback"));
            locker.close();
        }
        QSqlDatabase::removeDatabase(refuserConnection);
    });
    world.machine->initializer->uninitUi();
    say(QStringLiteral("closed %1")
            .arg(world.machine->initializer->closeNotStored() ? "unstored" : "stored"));
    return 0;
}

// The second child: the machine started again on the folder says what its job shows.
int runRestartedChild(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    say(QStringLiteral("job %1 %2").arg(objectRegistry.job->name()).arg(objectRegistry.job->pass()));
    return 0;
}

const char *owingArgument = "--owing";
const char *settleArgument = "--settle";
const char *repostedArgument = "--reposted";
const char *resetArgument = "--reset";
const QString owingJob = QStringLiteral("F-owing");
constexpr int owingQty = 40;
const QString owedTrigger = QStringLiteral("owed_refused");

// The database refuses, from now on, every row of the part that says it was placed.
void refusePlacedRowOf(QSqlDatabase db, int part)
{
    const QString trigger =
        QStringLiteral("create trigger %1 before insert on parcel when new.parcel_id = %2 and "
                       "new.place_at is not null begin select raise(abort, 'injected refusal'); end")
            .arg(owedTrigger)
            .arg(part);
    if (!QSqlQuery(db).exec(trigger))
        qFatal("no trigger");
}

void acceptPlacedRows()
{
    if (!QSqlQuery(QSqlDatabase::database(Databases::sessions, false))
             .exec(QStringLiteral("drop trigger if exists %1").arg(owedTrigger)))
        qFatal("trigger not dropped");
}

// Runs the job until the record of a part put out (after two) is refused, and keeps
// that part's row refused: the part stays in its pocket owing its count. The part.
int runUntilOwing(ProductionWorld &world)
{
    world.prepare(owingJob, owingQty);
    const int refused =
        runRefusingOneRecord(world, [](int part) { refusePlacedRowOf(Databases::sessionsHere(), part); });
    QStringList owing;
    for (const int id : objectRegistry.dataParcelsModel->owing())
        owing << QString::number(id);
    say(QStringLiteral("owing %1").arg(owing.join(QLatin1Char(','))));
    return refused;
}

// Closed with the part still owing: the close cannot write its row either, and the
// snapshot keeps what it owes.
int runOwingChild(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    say(QStringLiteral("refused %1").arg(runUntilOwing(world)));
    world.machine->initializer->uninitUi();
    say(QStringLiteral("closed %1")
            .arg(world.machine->initializer->closeNotStored() ? "unstored" : "stored"));
    return 0;
}

// Started again with the database writable: the production start counts the part, and
// the process is killed right after ("self", at the count) or by the parent a moment
// later ("parent").
int runSettleChild(const QString &folder, const QString &how)
{
    ProductionWorld world(0.1, {}, folder);
    acceptPlacedRows();
    say(QStringLiteral("before %1").arg(objectRegistry.job->pass()));
    world.prepare(owingJob, owingQty, true, true, false);
    Job *job = objectRegistry.job;
    // The first count of the run is the start's settle, on the records thread.
    QObject::connect(
        job, &Statistics::passChanged, job,
        [job, how] {
            static bool first = true;
            if (!std::exchange(first, false))
                return;
            say(QStringLiteral("settled %1").arg(job->pass()));
            if (how == QLatin1String("self"))
                ::raise(SIGKILL);
        },
        Qt::DirectConnection);
    world.run(objectRegistry.autoProg, runLimitMs);
    say(QStringLiteral("not killed"));
    return 0;
}

const char *lockedSettleArgument = "--lockedsettle";
const char *clearedArgument = "--cleared";
const QString lockedJob = QStringLiteral("F-locked-settle");

// One program: another connection's lock refuses the record of a part put out (after
// two), and is let go; the next start counts the part, and dies at that count when
// atOnce. With qty 3 the part is the job's last, so that start ends at once, the job
// reached, and waits to be killed.
int runLockedSettleChild(const QString &folder, int qty, bool atOnce)
{
    ProductionWorld world(0.1, {}, folder);
    world.prepare(lockedJob, qty, false);
    const int refused = runRefusingOneRecord(world, [](int) {
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), refuserConnection);
        locker.setDatabaseName(Databases::sessionsHere().databaseName());
        if (!locker.open() || !QSqlQuery(locker).exec(QStringLiteral("begin exclusive")))
            qFatal("no exclusive lock");
    });
    objectRegistry.dataParcelsModel->onRecordsThread([] {
        {
            QSqlDatabase locker = QSqlDatabase::database(refuserConnection, false);
            QSqlQuery(locker).exec(QStringLiteral("rollback"));
            locker.close();
        }
        QSqlDatabase::removeDatabase(refuserConnection);
    });
    const QString cell = objectRegistry.dataParcelsModel->contains(refused)
                             ? QString::number(objectRegistry.dataParcelsModel->parcel(refused)->idOutCell())
                             : QString();
    say(QStringLiteral("refused %1 %2").arg(refused).arg(cell));
    Job *job = objectRegistry.job;
    QObject::connect(
        job, &Statistics::passChanged, job,
        [job, atOnce] {
            static bool first = true;
            if (!std::exchange(first, false))
                return;
            say(QStringLiteral("settled %1").arg(job->pass()));
            if (atOnce)
                ::raise(SIGKILL);
        },
        Qt::DirectConnection);
    world.prepare(lockedJob, qty, false, true, false);
    const Ex ended = world.run(objectRegistry.autoProg, runLimitMs);
    say(QStringLiteral("ended %1").arg(ended.brief()));
    say(QStringLiteral("idle"));
    QTest::qWait(30000);
    return 0;
}

// Started again after the kill: the clearing deals with what the kill left; the part
// stays counted once.
int runClearedChild(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    say(QStringLiteral("restarted %1").arg(objectRegistry.job->pass()));
    world.prepare(lockedJob, objectRegistry.job->qty(), false, true, false);
    objectRegistry.trayNG->ioReset();
    say(QStringLiteral("cleared %1").arg(world.run(objectRegistry.autoClear, runLimitMs).brief()));
    say(QStringLiteral("job %1").arg(objectRegistry.job->pass()));
    return 0;
}


int postJob(ProductionWorld &world, const QString &name, int qty)
{
    return world.machine->post(
        QStringLiteral("/job"),
        QJsonDocument(QJsonObject{{"name", name}, {"qty", qty}, {"is_total", false}}).toJson());
}

// Started again after the kill: what the job shows, over the remote interface too, then
// the line controller posts the same job, and the process is killed once more.
int runRepostedChild(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    Job &job = *objectRegistry.job;
    say(QStringLiteral("shown %1").arg(job.pass()));
    say(QStringLiteral("remote %1")
            .arg(world.machine->getJson(QStringLiteral("/job")).value(QStringLiteral("pass")).toInt(-1)));
    const int status = postJob(world, owingJob, owingQty);
    say(QStringLiteral("reposted %1 %2").arg(status).arg(job.pass()));
    ::raise(SIGKILL);
    return 0;
}

// A hard reset over a part that owes its count, with the database writable again or
// still refusing the part's row.
int runResetChild(const QString &folder, bool writable)
{
    ProductionWorld world(0.1, {}, folder);
    const int part = runUntilOwing(world);
    say(QStringLiteral("refused %1").arg(part));
    if (writable)
        acceptPlacedRows();
    XLogCapture log;
    world.machine->initializer->hardResetUi();
    int named = 0;
    for (const XLogCapture::Record &record : log.records())
        if (record.type == QtCriticalMsg && record.text.contains(QStringLiteral("stay uncounted")) &&
            record.text.contains(QString::number(part)))
            ++named;
    say(QStringLiteral("named %1").arg(named));
    say(QStringLiteral("owing %1").arg(objectRegistry.dataParcelsModel->owing().size()));
    acceptPlacedRows();
    return 0;
}

} // namespace

class TstProductionFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void failedRecordHaltsTheRun_data();
    void failedRecordHaltsTheRun();
    void runWithoutProjectLogsNoError();
    void parcelRowsAddUpToTheirSessionAfterStopAndClear();
    void refusedPartIsCountedAfterRestart();
    void settledCountOutlivesAKill_data();
    void settledCountOutlivesAKill();
    void lockedPartSettledOnceWhateverKillFollows_data();
    void lockedPartSettledOnceWhateverKillFollows();
    void resetSettlesOrNamesOwedCounts_data();
    void resetSettlesOrNamesOwedCounts();
    void unchangedJobRepostStoresNothing();

private:
    int intOf(const QString &statement) const { return world->column(statement).value(0).toInt(); }
    int stored(const char *table, const char *column, const QString &name) const
    {
        return intOf(QStringLiteral("select %1 from %2 where name = '%3'")
                         .arg(QLatin1String(column), QLatin1String(table), name));
    }
    // What each scope shows is what its row holds.
    void checkCountsShownAreStored() const
    {
        const struct {
            const char *table;
            Statistics *scope;
        } scopes[] = {{"job9", objectRegistry.job},
                      {"session9", objectRegistry.session},
                      {"project9", objectRegistry.project}};
        for (const auto &s : scopes) {
            QCOMPARE(stored(s.table, "pass", s.scope->name()), s.scope->pass());
            QCOMPARE(stored(s.table, "fail", s.scope->name()), s.scope->fail());
        }
    }
    void clear()
    {
        objectRegistry.activeObject->setIsStopping(false);
        const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
        QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    }

    std::unique_ptr<ProductionWorld> world;
};

void TstProductionFaults::initTestCase()
{
    world = std::make_unique<ProductionWorld>(0.1);
}

void TstProductionFaults::cleanupTestCase()
{
    shimTest::releaseInputs();
    world.reset();
}

void TstProductionFaults::failedRecordHaltsTheRun_data()
{
    QTest::addColumn<QString>("kind");
    // Held: the fault stays until the run has ended, so each write of its end fails too.
    QTest::addColumn<bool>("held");
    QTest::newRow("database locked by another connection") << QStringLiteral("locked") << false;
    QTest::newRow("database locked until the run has ended") << QStringLiteral("locked") << true;
    QTest::newRow("count of a placed part refused") << QStringLiteral("count refused") << false;
    QTest::newRow("holder checkpoint refused") << QStringLiteral("checkpoint refused") << false;
}

void TstProductionFaults::failedRecordHaltsTheRun()
{
    QFETCH(QString, kind);
    QFETCH(bool, held);
    const Fault fault{kind, world->machine->sessions.path()};
    const QString job = QStringLiteral("F-") + kind + (held ? QStringLiteral("-held") : QString());
    world->prepare(job, 40);
    QSignalSpy errors(objectRegistry.xray, &XRay::errorFound);
    XLogCapture log;
    bool armed = false;
    bool met = false;
    int nextIdAtFailure = 0;
    int placedAtFailure = 0;
    QElapsedTimer sinceFailure;
    world->run(objectRegistry.autoProg, runLimitMs, [&] {
        if (!armed && objectRegistry.job->pass() >= 2) {
            armed = true;
            fault.arm(job);
            log.clear();
            return;
        }
        if (!armed || met)
            return;
        for (const XLogCapture::Record &record : log.records()) {
            if (record.type == QtCriticalMsg && record.text.contains(fault.cause())) {
                met = true;
                sinceFailure.start();
                nextIdAtFailure = objectRegistry.dataParcelsModel->nextParcelId();
                placedAtFailure = placedInTray();
                if (!held)
                    fault.disarm();
                break;
            }
        }
    });
    // The run is over as soon as its end has met the database as it is, without a wait
    // on it for each write (five seconds each).
    const qint64 endedAfterMs = sinceFailure.isValid() ? sinceFailure.elapsed() : -1;
    fault.disarm();
    QVERIFY(armed);
    QVERIFY(met);
    if (held)
        QVERIFY2(endedAfterMs < 3000, qPrintable(QString::number(endedAfterMs)));

    // The run ended on the failure, with the database's words.
    QVERIFY(objectRegistry.job->pass() < 40);
    bool named = false;
    for (const QList<QVariant> &found : std::as_const(errors)) {
        const Ex ex = found.first().value<Ex>();
        named = named || (ex.error() == Exx::EX_SQLITE_PARCEL && ex.brief().contains(fault.cause()));
    }
    QVERIFY2(named, "no record failure naming the database's cause reached the error list");
    // The end's own writes met the lock too, and each said so.
    if (held) {
        qsizetype endFailures = 0;
        for (const QList<QVariant> &found : std::as_const(errors)) {
            const Ex ex = found.first().value<Ex>();
            endFailures += ex.error() == Exx::EX_SQLITE_SESSION && ex.brief().contains(fault.cause()) ? 1 : 0;
        }
        QVERIFY(endFailures >= 1);
    }
    // Nothing was picked or placed after it.
    QCOMPARE(objectRegistry.dataParcelsModel->nextParcelId(), nextIdAtFailure);
    QCOMPARE(placedInTray(), placedAtFailure);
    checkCountsShownAreStored();
    clear();
    checkCountsShownAreStored();
}

void TstProductionFaults::runWithoutProjectLogsNoError()
{
    Project &project = *objectRegistry.project;
    const QString name = project.name();
    project.setName(QString());
    world->prepare(QStringLiteral("F-no-project"), 4);
    QSignalSpy errors(objectRegistry.xray, &XRay::errorFound);
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);
    project.setName(name);
    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    for (const QList<QVariant> &found : std::as_const(errors))
        QCOMPARE(found.first().value<Ex>().error(), Exx::EX_AUTO_JOB_DONE);
    QCOMPARE(intOf(QStringLiteral("select count(*) from project9 where name = ''")), 0);
}

void TstProductionFaults::parcelRowsAddUpToTheirSessionAfterStopAndClear()
{
    world->prepare(QStringLiteral("F-stop"), 40);
    bool asked = false;
    world->run(objectRegistry.autoProg, runLimitMs, [&] {
        if (!asked && objectRegistry.job->pass() >= 2) {
            asked = true;
            objectRegistry.activeObject->stopUi();
        }
    });
    QVERIFY(asked);
    const QString stopped = objectRegistry.session->name();
    // Sessions are named to the second: the clearing gets a name of its own.
    QTest::qWait(1100);
    clear();
    const QString clearing = objectRegistry.session->name();
    QVERIFY(clearing != stopped);
    // The clearing finished parts the stopped run picked, and counted them.
    QVERIFY(stored("session9", "pass", clearing) + stored("session9", "fail", clearing) > 0);
    for (const QString &session : {stopped, clearing}) {
        const QString rows =
            QStringLiteral("select count(*) from parcel where session_name = '%1'").arg(session);
        QCOMPARE(intOf(rows), stored("session9", "pass", session) + stored("session9", "fail", session));
        QCOMPARE(intOf(rows + QStringLiteral(" and place_at is not null")),
                 stored("session9", "pass", session));
    }
}

void TstProductionFaults::refusedPartIsCountedAfterRestart()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto child = [&folder](const char *argument) {
        QProcess process;
        startQuietChild(process, {QLatin1String(argument), folder.path()});
        if (!process.waitForStarted(30000) || !process.waitForFinished(runLimitMs))
            process.kill();
        process.waitForFinished(30000);
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (process.exitCode() != 0)
            qWarning().noquote() << QString::fromUtf8(process.readAllStandardError()).right(3000);
        return lines;
    };
    const auto line = [](const QStringList &lines, const QString &head) {
        for (const QString &text : lines)
            if (text.startsWith(head + QLatin1Char(' ')))
                return text.mid(head.size() + 1).trimmed();
        return QString();
    };

    const QStringList first = child(refusedArgument);
    const int part = line(first, QStringLiteral("refused")).toInt();
    QVERIFY2(part > 0, qPrintable(first.join('\n')));
    const QString ended = line(first, QStringLiteral("ended"));
    QVERIFY2(
        ended.startsWith(
            QStringLiteral("Part %1 was placed but could not be recorded: database is locked").arg(part)),
        qPrintable(ended));
    QCOMPARE(line(first, QStringLiteral("closed")), QStringLiteral("stored"));
    const QString shown = line(child(restartedArgument), QStringLiteral("job"));

    // Read as any other program would, beside the machine of this process.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("restart_peek"));
    db.setDatabaseName(folder.filePath(QStringLiteral("sessions.db")));
    QVERIFY(db.open());
    auto closeDb = qScopeGuard([&db] {
        db.close();
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("restart_peek"));
    });
    const auto column = [&db](const QString &statement) {
        QStringList values;
        QSqlQuery query(db);
        if (!query.exec(statement))
            return QStringList{QStringLiteral("error: ") + statement};
        while (query.next())
            values << query.value(0).toString();
        return values;
    };
    const auto number = [&column](const QString &statement) { return column(statement).value(0).toInt(); };
    const QString goodInOutput =
        QStringLiteral("select count(*) from parcel where code = 0 and output = %1 and place_at is not null")
            .arg(int(Io::IOIDTRAYM));
    // The part is in its pocket, recorded there and counted: the job (as stored and as
    // shown after the start) and the session agree with the good rows in the output.
    QCOMPARE(
        number(QStringLiteral("select count(*) from parcel where parcel_id = %1 and place_at is not null")
                   .arg(part)),
        1);
    const int good = number(goodInOutput);
    QVERIFY(good >= 3);
    QCOMPARE(number(QStringLiteral("select pass from job9 where name = '%1'").arg(refusedJob)), good);
    QCOMPARE(shown, QStringLiteral("%1 %2").arg(refusedJob).arg(good));
    for (const QString &session : column(QStringLiteral("select name from session9")))
        QCOMPARE(number(QStringLiteral("select pass from session9 where name = '%1'").arg(session)),
                 number(goodInOutput + QStringLiteral(" and session_name = '%1'").arg(session)));
}

namespace {

// A child on the folder, its lines of output; killAfter (ms) kills it that long after it
// has said a line starting with killAt.
QStringList childLines(const QString &folder, const QStringList &arguments, const QString &killAt = {},
                       int killAfter = 0)
{
    QProcess process;
    startQuietChild(process, QStringList(arguments) << folder);
    QStringList lines;
    QByteArray pending;
    bool killed = false;
    if (process.waitForStarted(30000)) {
        QDeadlineTimer limit(runLimitMs);
        while (process.state() != QProcess::NotRunning && !limit.hasExpired()) {
            process.waitForReadyRead(200);
            for (const QString &line : newLines(process, pending)) {
                lines << line;
                if (!killed && !killAt.isEmpty() && line.startsWith(killAt)) {
                    killed = true;
                    QThread::msleep(killAfter);
                    process.kill();
                }
            }
        }
    }
    if (process.state() != QProcess::NotRunning) {
        // Where it hangs, for the report.
        qWarning().noquote() << "child did not end:" << stacksOf(process.processId()).join(QLatin1Char('\n'));
        process.kill();
    }
    process.waitForFinished(30000);
    pending += process.readAllStandardOutput();
    lines << QString::fromUtf8(pending).split(QLatin1Char('\n'));
    if (process.exitStatus() != QProcess::CrashExit && process.exitCode() != 0)
        qWarning().noquote() << QString::fromUtf8(process.readAllStandardError()).right(3000);
    return lines;
}

QString fieldOf(const QStringList &lines, const QString &head)
{
    for (const QString &text : lines)
        if (text.startsWith(head + QLatin1Char(' ')))
            return text.mid(head.size() + 1).trimmed();
    return QString();
}

// The folder's sessions.db read as any other program would, beside the machine of this
// process: the first column of the statement's first row.
struct Peek {
    explicit Peek(const QString &folder)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/sessions.db"));
        db.open();
    }
    ~Peek() { QSqlDatabase::removeDatabase(name); }
    int number(const QString &statement) const
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        return query.exec(statement) && query.next() ? query.value(0).toInt() : -1;
    }
    int goodInOutput() const
    {
        return number(
            QStringLiteral(
                "select count(*) from parcel where code = 0 and output = %1 and place_at is not null")
                .arg(int(Io::IOIDTRAYM)));
    }
    int jobRow() const
    {
        return number(QStringLiteral("select pass from job9 where name = '%1'").arg(owingJob));
    }
    bool placed(int part) const
    {
        return number(
                   QStringLiteral("select count(*) from parcel where parcel_id = %1 and place_at is not null")
                       .arg(part)) == 1;
    }
    const QString name = QStringLiteral("owed_peek");
};

} // namespace

void TstProductionFaults::settledCountOutlivesAKill_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("killAfterMs");
    QTest::newRow("killed as the start counts the part") << QStringLiteral("self") << 0;
    QTest::newRow("killed a moment after the start counted it") << QStringLiteral("parent") << 300;
}

void TstProductionFaults::settledCountOutlivesAKill()
{
    QFETCH(QString, how);
    QFETCH(int, killAfterMs);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList owing = childLines(folder.path(), {QLatin1String(owingArgument)});
    const int part = fieldOf(owing, QStringLiteral("refused")).toInt();
    QVERIFY2(part > 0, qPrintable(owing.join('\n')));
    QCOMPARE(fieldOf(owing, QStringLiteral("owing")), QString::number(part));
    QCOMPARE(fieldOf(owing, QStringLiteral("closed")), QStringLiteral("stored"));
    {
        const Peek peek(folder.path());
        QVERIFY(!peek.placed(part));
        QCOMPARE(peek.jobRow(), peek.goodInOutput());
    }

    // The parent's kill comes a moment after the child said the part was counted.
    const QStringList settled =
        childLines(folder.path(), {QLatin1String(settleArgument), how},
                   how == QLatin1String("parent") ? QStringLiteral("settled") : QString(), killAfterMs);
    const int before = fieldOf(settled, QStringLiteral("before")).toInt();
    QVERIFY2(before >= 2, qPrintable(settled.join('\n')));
    QCOMPARE(fieldOf(settled, QStringLiteral("settled")), QString::number(before + 1));
    QVERIFY2(fieldOf(settled, QStringLiteral("not")).isEmpty(), qPrintable(settled.join('\n')));

    const QStringList reposted = childLines(folder.path(), {QLatin1String(repostedArgument)});
    const QStringList restarted = childLines(folder.path(), {QLatin1String(restartedArgument)});
    const Peek peek(folder.path());
    // The part is counted once: in its row, in the job's row, in what the job shows
    // (also over the remote interface), before and after the job was posted again.
    QVERIFY(peek.placed(part));
    const int good = peek.goodInOutput();
    QVERIFY(good > before);
    QCOMPARE(peek.jobRow(), good);
    QCOMPARE(fieldOf(reposted, QStringLiteral("shown")), QString::number(good));
    QCOMPARE(fieldOf(reposted, QStringLiteral("remote")), QString::number(good));
    QCOMPARE(fieldOf(reposted, QStringLiteral("reposted")), QStringLiteral("200 %1").arg(good));
    QCOMPARE(fieldOf(restarted, QStringLiteral("job")), QStringLiteral("%1 %2").arg(owingJob).arg(good));
}

void TstProductionFaults::lockedPartSettledOnceWhateverKillFollows_data()
{
    QTest::addColumn<int>("qty");
    QTest::addColumn<QString>("killAt");
    QTest::addColumn<int>("killAfterMs");
    QTest::newRow("killed at the count") << 40 << QString() << 0;
    QTest::newRow("killed 30 ms after the count") << 40 << QStringLiteral("settled") << 30;
    QTest::newRow("killed 600 ms after the count") << 40 << QStringLiteral("settled") << 600;
    QTest::newRow("start ended at once, killed while idle") << 3 << QStringLiteral("idle") << 1000;
}

void TstProductionFaults::lockedPartSettledOnceWhateverKillFollows()
{
    QFETCH(int, qty);
    QFETCH(QString, killAt);
    QFETCH(int, killAfterMs);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList settled =
        childLines(folder.path(),
                   {QLatin1String(lockedSettleArgument), QString::number(qty), killAt.isEmpty() ? "1" : "0"},
                   killAt, killAfterMs);
    const QStringList refused = fieldOf(settled, QStringLiteral("refused")).split(QLatin1Char(' '));
    const int part = refused.value(0).toInt();
    QVERIFY2(part > 0, qPrintable(settled.join('\n')));
    const int count = fieldOf(settled, QStringLiteral("settled")).toInt();
    QVERIFY2(count >= 3, qPrintable(settled.join('\n')));
    QVERIFY(Peek(folder.path()).placed(part));
    const QStringList cleared = childLines(folder.path(), {QLatin1String(clearedArgument)});
    QVERIFY2(fieldOf(cleared, QStringLiteral("restarted")).toInt() >= count, qPrintable(cleared.join('\n')));
    QCOMPARE(fieldOf(cleared, QStringLiteral("cleared")), QStringLiteral("Clearing Done."));
    const Peek peek(folder.path());
    // Counted once: the job's row and the good rows agree, and the part's row names the
    // pocket it was counted in, not one a second place would have given it.
    const int good = peek.number(
        QStringLiteral("select count(*) from parcel where code = 0 and output = %1").arg(int(Io::IOIDTRAYM)));
    QCOMPARE(peek.number(QStringLiteral("select pass from job9 where name = '%1'").arg(lockedJob)), good);
    QCOMPARE(fieldOf(cleared, QStringLiteral("job")), QString::number(good));
    QCOMPARE(QString::number(peek.number(
                 QStringLiteral("select output_cell from parcel where parcel_id = %1").arg(part))),
             refused.value(1));
}

void TstProductionFaults::resetSettlesOrNamesOwedCounts_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("row writable again: counted") << true;
    QTest::newRow("row still refused: named") << false;
}

void TstProductionFaults::resetSettlesOrNamesOwedCounts()
{
    QFETCH(bool, writable);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList lines = childLines(
        folder.path(), {QLatin1String(resetArgument), writable ? QStringLiteral("1") : QStringLiteral("0")});
    const int part = fieldOf(lines, QStringLiteral("refused")).toInt();
    QVERIFY2(part > 0, qPrintable(lines.join('\n')));
    // The first "owing" line is the run's, the last one the reset's.
    QCOMPARE(fieldOf(lines, QStringLiteral("owing")), QString::number(part));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^owing "))).last(), QStringLiteral("owing 0"));
    QCOMPARE(fieldOf(lines, QStringLiteral("named")), writable ? QStringLiteral("0") : QStringLiteral("1"));
    const Peek peek(folder.path());
    QCOMPARE(peek.placed(part), writable);
    // Counted with its row, or neither.
    QCOMPARE(peek.jobRow(), peek.goodInOutput());
}

void TstProductionFaults::unchangedJobRepostStoresNothing()
{
    const QString name = QStringLiteral("F-repost");
    world->prepare(name, 40);
    XLogCapture log;
    const QString stored = QStringLiteral("Entered into: \"_store\"");
    // The first post differs from the job the window opened (it names no project):
    // stored.
    QCOMPARE(postJob(*world, name, 40), 200);
    QTRY_VERIFY_WITH_TIMEOUT(log.count(stored, QtDebugMsg) >= 1, 10000);
    QTest::qWait(1000);
    // Posted again in later seconds, unchanged: nothing is stored.
    log.clear();
    const QVariant stamp = objectRegistry.job->conf().value(QStringLiteral("~"));
    for (int post = 0; post < 3; ++post) {
        QTest::qWait(1100);
        QCOMPARE(postJob(*world, name, 40), 200);
    }
    QTest::qWait(1000);
    QCOMPARE(log.count(stored, QtDebugMsg), 0);
    QCOMPARE(objectRegistry.job->conf().value(QStringLiteral("~")), stamp);
    // A changed quantity is a change: stored, with a new stamp.
    QCOMPARE(postJob(*world, name, 41), 200);
    QTRY_VERIFY_WITH_TIMEOUT(log.count(stored, QtDebugMsg) >= 1, 10000);
    QVERIFY(objectRegistry.job->conf().value(QStringLiteral("~")) != stamp);
    QCOMPARE(objectRegistry.job->qty(), 41);
}

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], owingArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runOwingChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 4 && qstrcmp(argv[1], settleArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runSettleChild(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 3 && qstrcmp(argv[1], repostedArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runRepostedChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 4 && qstrcmp(argv[1], resetArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runResetChild(QString::fromLocal8Bit(argv[3]), qstrcmp(argv[2], "1") == 0);
    }
    if (argc >= 5 && qstrcmp(argv[1], lockedSettleArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runLockedSettleChild(QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[2]).toInt(),
                                    qstrcmp(argv[3], "1") == 0);
    }
    if (argc >= 3 && qstrcmp(argv[1], clearedArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runClearedChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 3 && qstrcmp(argv[1], refusedArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runRefusedChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 3 && qstrcmp(argv[1], restartedArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runRestartedChild(QString::fromLocal8Bit(argv[2]));
    }
    QGuiApplication app(argc, argv);
    TstProductionFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_production_faults.moc"
