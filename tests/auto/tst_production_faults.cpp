// Production runs whose records fail underneath them: a database another connection has
// locked, a write the database refuses for the counters and one for the holders. Each
// run must end at the failure with the database's words, place and pick nothing more,
// and show the counts the database holds. Besides: a run without a project writes no
// error, and the parcel rows of each session add up to its counts after a stop and the
// clearing that finishes the stopped run's parts. And a part placed whose record another
// connection's lock refused is counted with its row, so that after the close and a new
// start the good rows in the output, the job and the sessions agree; the program
// closed and started again is this executable as a child ("--refused", "--restarted").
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
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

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

// The first child: runs the job until another program takes the database's write lock
// just as a part put out (after two) is to be recorded, so that record is refused; the
// other program lets go and the machine is closed as the operator would.
int runRefusedChild(const QString &folder)
{
    ProductionWorld world(0.1, {}, folder);
    world.prepare(refusedJob, 40);
    std::atomic<int> refused{0};
    // On the records thread, before the record's first write.
    HolderCheckpoint::setRecordStep([&refused](const QJsonArray &moves) {
        if (refused.load() != 0 || objectRegistry.job->pass() < 2)
            return;
        for (const QJsonValue move : moves) {
            if (!isTrayMCell(move[QStringLiteral("to")].toString()))
                continue;
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), refuserConnection);
            locker.setDatabaseName(Databases::sessionsHere().databaseName());
            if (!locker.open() || !QSqlQuery(locker).exec(QStringLiteral("begin exclusive")))
                qFatal("no exclusive lock");
            refused = move[QStringLiteral("part")].toInt();
            return;
        }
    });
    const Ex ended = world.run(objectRegistry.autoProg, runLimitMs);
    HolderCheckpoint::setRecordStep({});
    say(QStringLiteral("ended %1").arg(ended.brief()));
    say(QStringLiteral("refused %1").arg(refused.load()));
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

int main(int argc, char *argv[])
{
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
