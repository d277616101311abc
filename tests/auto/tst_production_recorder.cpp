// Every move of every run goes through one recorder; on the whole simulated machine:
// - a conversion's passes pick and place within themselves, and each move counts as
//   progress: a conversion of hundreds of parts at a short stall limit ends done;
// - a finished part a conversion took along, which a kill left on a nozzle, is put away by
//   the clearing and counted once, in the scopes and the session that counted it first;
// - a part whose place into an output pocket was cut short waits while that pocket is
//   held: the clearing puts it nowhere else and stops naming it; released empty, the
//   pocket lets the part go on, and said to hold it, it counts the part there once and
//   frees the nozzle (from the window's model or over the route), and a pocket no part
//   waits for is refused so; a word whose record the database refuses is answered 500
//   with the file and the database's words, taken as shown.
#include "ProductionRuns.h"
#include "auto/RunProgress.h"
#include "core/LifeCycle.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Parcel.h"
#include "media/Tube.h"
#include "media/TubeOut.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/Session.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QTest>

namespace {

// What the scopes counted, as their rows have it.
QString scopeRows(const std::function<QStringList(const QString &)> &column, const QString &job)
{
    // A scope without its row yet counts nothing.
    return QStringLiteral("job %1 project %2 sessions %3")
        .arg(column(QStringLiteral("select coalesce((select pass || '/' || fail from job9 where name = '%1'), "
                                   "'0/0')")
                        .arg(job))
                 .value(0),
             column(QStringLiteral("select coalesce((select pass || '/' || fail from project9 where name = "
                                   "'E2E project'), '0/0')"))
                 .value(0),
             column(QStringLiteral("select coalesce(sum(pass), 0) || '/' || coalesce(sum(fail), 0) from session9"))
                 .value(0));
}

int tubeTotal(TubeOut *tubes)
{
    int total = 0;
    for (const Tube *tube : tubes->tubes())
        total += tube->count();
    return total;
}

} // namespace

class TstProductionRecorder : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void conversionOfHundredsEndsDone();
    void clearingCountsAFinishedPartOnce();
    void cutShortPartWaitsForItsPocket_data();
    void cutShortPartWaitsForItsPocket();

private:
    QStringList column(const QString &statement) const { return world->column(statement); }
};

// Each pass picks parts and puts them down again: the nozzles and sockets hold nothing at
// its start and at its end. The run goes on while it moves parts, through the trays'
// exchanges, until the quantity.
void TstProductionRecorder::conversionOfHundredsEndsDone()
{
    world->prepare(QStringLiteral("recorder-conv"), 1, false);
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(Io::IOTRAYA);
    // TrayA is the output: no aux tray beside it.
    const int aux = option.ioAux();
    option.setIoAux(Io::IONONE);
    const auto auxBack = qScopeGuard([&option, aux] { option.setIoAux(aux); });
    option.setIsAutoTray(true);
    option.setIsTrayDumb(true);
    world->machine->initializer->newIoUi();
    objectRegistry.trayA->ioReset();
    Conv &counter = *objectRegistry.conv;
    counter.setCount(0);
    constexpr int quantity = 300;
    counter.setQuantity(quantity);
    RunProgress::setStallLimitMs(2000);
    const Ex ended = world->run(objectRegistry.autoConv, runLimitMs);
    RunProgress::setStallLimitMs(RunProgress::defaultStallLimitMs);
    option.setIsTrayDumb(false);
    QCOMPARE(ended.brief(), QStringLiteral("Conversion done."));
    QCOMPARE(counter.count(), quantity);
}

// As the restart after a conversion killed while it carried them leaves them: finished,
// counted parts of the output on the nozzles, to be put away by a clearing, which runs in
// a session of its own.
void TstProductionRecorder::clearingCountsAFinishedPartOnce()
{
    const QString job = QStringLiteral("recorder-once");
    world->prepare(job, 3, false);
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    const QString counted = scopeRows([this](const QString &s) { return column(s); }, job);
    QList<int> carried;
    for (Cell *cell : objectRegistry.trayM->ioCells())
        if (cell->isRegistered() && carried.size() < 2)
            carried << cell->takePayload();
    QCOMPARE(carried.size(), 2);
    for (qsizetype i = 0; i < carried.size(); ++i)
        nozzleList.at(int(i))->setPayload(carried.at(i));
    objectRegistry.dataParcelsModel->setLeftBehind(carried);
    const auto sessionsOf = [this, &carried] {
        QStringList names;
        for (const int id : std::as_const(carried))
            names << column(QStringLiteral("select session_name from parcel where parcel_id = %1").arg(id));
        return names;
    };
    const QStringList sessions = sessionsOf();

    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
    QCOMPARE(scopeRows([this](const QString &s) { return column(s); }, job), counted);
    QCOMPARE(sessionsOf(), sessions);
    // Each lies in a pocket of the output again, where its row says.
    for (const int id : std::as_const(carried)) {
        const QString where =
            column(QStringLiteral("select output || ':' || output_cell from parcel where parcel_id = %1").arg(id))
                .value(0);
        const Cell *cell = objectRegistry.trayM->ioCells().value(where.section(u':', 1).toInt());
        QVERIFY2(where.section(u':', 0, 0).toInt() == int(Io::IOIDTRAYM) && cell && cell->payloadId() == id,
                 qPrintable(QStringLiteral("part %1 recorded in %2").arg(id).arg(where)));
    }
}

void TstProductionRecorder::cutShortPartWaitsForItsPocket_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("found empty, released") << QStringLiteral("release");
    QTest::newRow("the part lies there") << QStringLiteral("holds");
    QTest::newRow("the part lies there, over the route") << QStringLiteral("route");
    QTest::newRow("the part lies there, its record refused") << QStringLiteral("route refused");
    QTest::newRow("found empty, its record refused") << QStringLiteral("release refused");
}

// A passed part's place into the second tube's mouth was cut short: the start after the
// kill brings it back on its nozzle and holds the mouth, as the stored checkpoint says.
void TstProductionRecorder::cutShortPartWaitsForItsPocket()
{
    QFETCH(QString, answer);
    const QString job = QStringLiteral("recorder-cut-%1").arg(answer);
    world->prepare(job, 5, false);
    Option &option = *objectRegistry.option;
    option.setIoOutput(Io::IOTUBEOUT);
    option.setTubeOutInterval(50);
    world->machine->initializer->newIoUi();
    auto *tubes = qobject_cast<TubeOut *>(objectRegistry.tubeOut);
    tubes->setCellNo(4);
    tubes->setIoCap(3);
    tubes->ioReset();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const int part = parcels.newParcel();
    parcels.parcel(part)->setRetCode(0);
    Nozzle *nozzle = nozzleList.at(1);
    Cell *pocket = tubes->ioCells().at(1);
    const QString tag = pocket->cellLongTag();
    cutShortPlace(part, nozzle, pocket);
    QCOMPARE(parcels.heldPockets(), QStringList{tag});
    QCOMPARE(nozzle->payloadId(), part);
    const QString before = scopeRows([this](const QString &s) { return column(s); }, job);

    // Put nowhere else: the clearing stops naming the part, its nozzle and the pocket.
    const Ex waits = world->run(objectRegistry.autoClear, runLimitMs);
    QCOMPARE(waits.error(), Exx::EX_AUTO_NO_OUTPUT_ACC);
    QVERIFY2(waits.brief().contains(QStringLiteral("Part %1 on %2 may lie in pocket %3")
                                        .arg(part)
                                        .arg(nozzle->nozzleName(), pocket->cellLongName())),
             qPrintable(waits.brief()));
    QCOMPARE(waits.attachedObject().value(QStringLiteral("heldPockets")).toArray(), QJsonArray{tag});
    QCOMPARE(nozzle->payloadId(), part);
    QCOMPARE(tubeTotal(tubes), 0);
    QCOMPARE(scopeRows([this](const QString &s) { return column(s); }, job), before);

    // The units' checks of their sockets after the clearing end first.
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(50);
    if (answer == QLatin1String("release")) {
        QCOMPARE(parcels.releasePocket(tag), QString());
    } else if (answer == QLatin1String("holds")) {
        // Said of a held pocket no part waits for: refused, nothing changes.
        Cell *other = tubes->ioCells().at(3);
        other->setPayloadId(Holder::Unavailable);
        parcels.setHeldPockets({tag, other->cellLongTag()});
        QVERIFY(!parcels.releasePocket(other->cellLongTag(), true).isEmpty());
        QCOMPARE(parcels.heldPockets(), (QStringList{tag, other->cellLongTag()}));
        QCOMPARE(parcels.releasePocket(tag, true), QString());
        QCOMPARE(parcels.releasePocket(other->cellLongTag()), QString());
    } else if (answer.endsWith(QLatin1String("refused"))) {
        // The database refuses the word's record: the part's row, or the holders'.
        const bool holds = answer.startsWith(QLatin1String("route"));
        QSqlQuery fault(QSqlDatabase::database(Databases::sessions, false));
        const QStringList tables = holds ? QStringList{QStringLiteral("parcel")}
                                         : QStringList{QStringLiteral("property"), QStringLiteral("holders_change")};
        for (const QString &table : tables)
            QVERIFY(fault.exec(QStringLiteral("create trigger fault_%1 before insert on %1 begin select "
                                              "raise(abort, 'injected refusal'); end")
                                   .arg(table)));
        QByteArray reply;
        const int status = world->machine->post(
            QStringLiteral("/io/release"),
            QJsonDocument(QJsonObject{{"pocket", tag}, {"holdsPart", holds}}).toJson(), &reply);
        for (const QString &table : tables)
            QVERIFY(fault.exec(QStringLiteral("drop trigger fault_%1").arg(table)));
        // Taken as shown, answered as a store that failed: the file and the database's words.
        const QJsonObject said = QJsonDocument::fromJson(reply).object();
        const QString error = said.value("error").toString();
        QVERIFY2(status == 500 && error.contains(QSqlDatabase::database(Databases::sessions, false).databaseName() + ": ") &&
                     error.contains("injected refusal") && said.value("pocket").toString() == tag,
                 reply.constData());
        QVERIFY2(error.startsWith(holds ? QStringLiteral("Part %1 is counted in ").arg(part)
                                        : pocket->cellLongName() + QStringLiteral(" is released, but not recorded")),
                 qPrintable(error));
    } else {
        QByteArray reply;
        QCOMPARE(world->machine->post(QStringLiteral("/io/release"),
                                      QJsonDocument(QJsonObject{{"pocket", tag}, {"holdsPart", "yes"}}).toJson(),
                                      &reply),
                 400);
        QCOMPARE(world->machine->post(QStringLiteral("/io/release"),
                                      QJsonDocument(QJsonObject{{"pocket", tag}, {"holdsPart", true}}).toJson(),
                                      &reply),
                 200);
    }
    QVERIFY(parcels.heldPockets().isEmpty());
    if (answer.startsWith(QLatin1String("route")) || answer == QLatin1String("holds")) {
        // Counted where it lies, once, and the nozzle is free.
        QCOMPARE(nozzle->payloadId(), int(Holder::Free));
        QCOMPARE(tubes->tubes().at(1)->count(), 1);
        // A refused record is written with its count at the next start.
        if (answer != QLatin1String("route refused"))
            QCOMPARE(column(QStringLiteral("select output || ':' || output_cell || ':' || code from parcel "
                                           "where parcel_id = %1")
                                .arg(part))
                         .value(0),
                     QStringLiteral("%1:1:0").arg(int(Io::IOIDTUBEOUT)));
    }
    QCOMPARE(world->run(objectRegistry.autoClear, runLimitMs).brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
    QCOMPARE(tubeTotal(tubes), 1);
    QCOMPARE(jobPass(job), 1);
    QCOMPARE(intOf(QStringLiteral("select count(*) from parcel where parcel_id = %1 and code = 0 and output = %2")
                       .arg(part)
                       .arg(int(Io::IOIDTUBEOUT))),
             1);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionRecorder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_recorder.moc"
