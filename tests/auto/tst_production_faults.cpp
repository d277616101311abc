// Production runs whose records fail underneath them: a database another connection has
// locked, a write the database refuses for the counters and one for the holders. Each
// run must end at the failure with the database's words, place and pick nothing more,
// and show the counts the database holds. Besides: a run without a project writes no
// error, and the parcel rows of each session add up to its counts after a stop and the
// clearing that finishes the stopped run's parts.
#include "ProductionWorld.h"
#include "XLogCapture.h"
#include "card/Shim.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/Session.h"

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
    QTest::newRow("database locked by another connection") << QStringLiteral("locked");
    QTest::newRow("count of a placed part refused") << QStringLiteral("count refused");
    QTest::newRow("holder checkpoint refused") << QStringLiteral("checkpoint refused");
}

void TstProductionFaults::failedRecordHaltsTheRun()
{
    QFETCH(QString, kind);
    const Fault fault{kind, world->machine->sessions.path()};
    const QString job = QStringLiteral("F-") + kind;
    world->prepare(job, 40);
    QSignalSpy errors(objectRegistry.xray, &XRay::errorFound);
    XLogCapture log;
    bool armed = false;
    bool met = false;
    int nextIdAtFailure = 0;
    int placedAtFailure = 0;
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
                nextIdAtFailure = objectRegistry.dataParcelsModel->nextParcelId();
                placedAtFailure = placedInTray();
                fault.disarm();
                break;
            }
        }
    });
    fault.disarm();
    QVERIFY(armed);
    QVERIFY(met);

    // The run ended on the failure, with the database's words.
    QVERIFY(objectRegistry.job->pass() < 40);
    bool named = false;
    for (const QList<QVariant> &found : std::as_const(errors)) {
        const Ex ex = found.first().value<Ex>();
        named = named || (ex.error() == Exx::EX_SQLITE_PARCEL && ex.brief().contains(fault.cause()));
    }
    QVERIFY2(named, "no record failure naming the database's cause reached the error list");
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

QTEST_MAIN(TstProductionFaults)
#include "tst_production_faults.moc"
