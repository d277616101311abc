// Machine state written from outside while a production run works with it: a tray size,
// a whole snapshot, a unit's section and the media roles posted mid-run are refused and
// the run ends with every part counted once and in its place; idle, the same bodies
// apply. A job posted
// again and again during a run (the same one, or two taking turns) neither ends the run
// before its quantity nor lowers a stored count. And production starts the machine
// refuses: answered so on every route and button, with the reason, before the activity
// changes.
#include "ProductionWorld.h"
#include "card/Shim.h"
#include "core/LifeCycle.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/Session.h"
#include "remote/Daemon.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr int runLimitMs = 240000;
constexpr int jobQty = 16;

struct Answer {
    int status = 0;
    QJsonObject json;
};

} // namespace

class TstSnapshotUnderRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startsRefusedBeforeTheirAck_data();
    void startsRefusedBeforeTheirAck();
    void writesRefusedMidRunAppliedIdle();
    void jobPostedDuringRunKeepsItsCounts_data();
    void jobPostedDuringRunKeepsItsCounts();
    void rolesRefusedMidRun();

private:
    Answer http(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply =
            method == "GET" ? client.get(request) : client.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(60000);
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      QJsonDocument::fromJson(reply->readAll()).object()};
        reply->deleteLater();
        return answer;
    }

    std::unique_ptr<ProductionWorld> world;
    QNetworkAccessManager client;
    quint16 port = 0;
};

void TstSnapshotUnderRun::initTestCase()
{
    world = std::make_unique<ProductionWorld>(0.1);
    objectRegistry.dataParcelsModel->setNextParcelId(1);
    Daemon *daemon = world->machine->graph->daemon();
    QMetaObject::invokeMethod(
        daemon, [this, daemon] { port = daemon->serverPort(); }, Qt::BlockingQueuedConnection);
    QVERIFY(port != 0);
}

void TstSnapshotUnderRun::cleanupTestCase()
{
    shimTest::releaseInputs();
    world.reset();
}

void TstSnapshotUnderRun::startsRefusedBeforeTheirAck_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("parts left") << "left"
                                << "Part 4242 was left in a socket or on a nozzle";
    // Named as the screen names them: the second nozzle, the third unit's first socket.
    QTest::newRow("holders a move may have reached") << "unchecked"
                                                     << "Nozzle2, D3::Socket1 may hold a part";
    // A fresh installation's nozzles, all at 0, with the pass on: it would end beyond
    // the X axis's negative end.
    QTest::newRow("pass outside the travel") << "pass"
                                             << "would take axis x to -";
}

void TstSnapshotUnderRun::startsRefusedBeforeTheirAck()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    world->prepare(QStringLiteral("REFUSED"), 4);
    Holder *const unchecked[] = {nozzleList.at(1), deviceList.at(2)->socketList().at(0)};
    // A part of an interrupted run still in its socket.
    Socket *socket = deviceList.at(0)->socketList().at(0);
    if (cause == QLatin1String("left")) {
        socket->setPayloadId(4242);
        objectRegistry.dataParcelsModel->setLeftBehind({4242});
    } else if (cause == QLatin1String("unchecked")) {
        for (Holder *holder : unchecked)
            holder->setPayloadId(Holder::Unavailable);
    } else {
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->setOrdX(0);
    }
    ActiveObject &active = *objectRegistry.activeObject;
    const int before = int(active.activeId());
    QList<int> shown;
    const QMetaObject::Connection watch = connect(
        &active, &ActiveObject::activeIdChanged, this, [&] { shown << int(active.activeId()); },
        Qt::DirectConnection);
    const XRay &sink = *objectRegistry.xray;
    const int rowsBefore = sink.rowCount();

    const Answer ack = http("POST", "/start/auto_prog");
    QCOMPARE(ack.status, 200);
    QCOMPARE(ack.json.value("ack"), QJsonValue(false));
    QCOMPARE(ack.json.value("activeId").toInt(), before);
    QVERIFY2(ack.json.value("reason").toString().contains(reason),
             qPrintable(ack.json.value("reason").toString()));
    // The older routes and the window's button refuse alike.
    QVERIFY(
        http("POST", "/autoprog", R"({"action":"start"})").json.value("reason").toString().contains(reason));
    QVERIFY(http("POST", "/autoprog/start").json.value("reason").toString().contains(reason));
    active.startAutoProgUi();
    QTest::qWait(200);
    disconnect(watch);

    QCOMPARE(int(active.activeId()), before);
    QVERIFY2(!shown.contains(int(ActiveObject::ACT_AUTOPROG)), qPrintable(QString::number(shown.size())));
    // Each refusal is in the error list too, where the window shows it.
    int listed = 0;
    for (int row = 0; row < sink.rowCount(); ++row)
        if (sink.data(sink.index(row), XRay::BriefRole).toString().contains(reason))
            ++listed;
    QVERIFY(listed > 0 && sink.rowCount() > rowsBefore);

    objectRegistry.dataParcelsModel->setLeftBehind({});
    for (Holder *holder : unchecked)
        holder->setPayloadId(Holder::Free);
    socket->setPayloadId(Holder::Free);
    world->teachOnTheFly();
    // Nothing was picked: every pocket is as it was filled.
    for (Nozzle *nozzle : std::as_const(nozzleList))
        QVERIFY(nozzle->isEmpty());
}

void TstSnapshotUnderRun::writesRefusedMidRunAppliedIdle()
{
    world->prepare(QStringLiteral("SNAP"), jobQty);
    // The units out of use keep places inside the travel, so the whole snapshot passes
    // the position check.
    for (int unit : {6, 7})
        deviceList.at(unit)->calc(QPointF(306, -100));
    // A whole snapshot as a client reads it before the run.
    const Answer before = http("GET", "/property");
    QCOMPARE(before.status, 200);
    QVERIFY(before.json.contains("TrayM") && before.json.contains("D0") && before.json.contains("job"));
    const QByteArray whole = QJsonDocument(before.json).toJson(QJsonDocument::Compact);
    const QByteArray traySize = R"({"TrayM":{"RowsAndColumns":[5,4]}})";
    const QByteArray unitSection = R"({"D6":{"isUsed":true,"Sockets":[{"pass":77}]}})";

    QList<Answer> midRun;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        if (!midRun.isEmpty() || objectRegistry.job->pass() < 2)
            return;
        for (const QByteArray &body : {traySize, whole, unitSection})
            midRun << http("POST", "/property", body);
    });

    QCOMPARE(midRun.size(), 3);
    for (const Answer &answer : std::as_const(midRun)) {
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.json, QJsonObject({{"error", "machine busy (900)"}}));
    }
    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QCOMPARE(objectRegistry.job->pass(), jobQty);

    // Every part once, programmed well and back in a pocket of its own.
    const QString session =
        world->column(QStringLiteral("select name from session9 order by start_at desc limit 1")).value(0);
    const QStringList ids = world->column(
        QStringLiteral("select parcel_id from parcel where session_name = '%1' and code = 0 and output = %2")
            .arg(session)
            .arg(int(Io::IOIDTRAYM)));
    QCOMPARE(ids.size(), jobQty);
    QSet<int> stored;
    for (const QString &id : ids)
        stored.insert(id.toInt());
    QCOMPARE(stored.size(), jobQty);
    QSet<int> inPockets;
    int held = 0;
    for (const Cell *cell : objectRegistry.trayM->ioCells())
        if (stored.contains(cell->payloadId())) {
            inPockets.insert(cell->payloadId());
            ++held;
        }
    QCOMPARE(held, jobQty);
    QCOMPARE(inPockets, stored);
    QCOMPARE(objectRegistry.trayM->ioCells().size(), 200);

    // Idle, the same bodies apply: once the units' last jobs have let go of their sockets.
    QTRY_COMPARE_WITH_TIMEOUT(unitJobsRunning.load(), 0, 20000);
    Answer answer = http("POST", "/property", unitSection);
    QCOMPARE(answer.status, 200);
    const QJsonObject d6 = http("GET", "/query/property/devices").json.value("D6").toObject();
    QVERIFY(d6.value("isUsed").toBool());
    QCOMPARE(d6.value("Sockets").toArray().at(0).toObject().value("pass").toInt(), 77);
    // A size that would drop the job's parts from the tray is refused, naming them, until
    // the operator has taken them out (the tray's reset).
    answer = http("POST", "/property", traySize);
    QCOMPARE(answer.status, 400);
    QVERIFY2(answer.json.value("error").toString().startsWith("bad part (TrayM.RowsAndColumns): "),
             qPrintable(answer.json.value("error").toString()));
    QCOMPARE(objectRegistry.trayM->ioCells().size(), 200);
    objectRegistry.trayM->ioReset();
    answer = http("POST", "/property", traySize);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json.value("TrayM").toObject().value("RowsAndColumns").toArray(), QJsonArray({5, 4}));
    QCOMPARE(objectRegistry.trayM->ioCells().size(), 20);
    answer = http("POST", "/property", whole);
    QCOMPARE(answer.status, 200);
    QCOMPARE(objectRegistry.trayM->ioCells().size(), 200);
    QCOMPARE(answer.json.value("job").toObject().value("pass"),
             before.json.value("job").toObject().value("pass"));
}

void TstSnapshotUnderRun::jobPostedDuringRunKeepsItsCounts_data()
{
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<int>("everyMs");
    QTest::newRow("the running job every 20 ms") << QStringList{"REPOST-20"} << 20;
    QTest::newRow("the running job every 100 ms") << QStringList{"REPOST-100"} << 100;
    QTest::newRow("two jobs taking turns every 30 ms") << QStringList{"TURN-A", "TURN-B"} << 30;
}

void TstSnapshotUnderRun::jobPostedDuringRunKeepsItsCounts()
{
    QFETCH(QStringList, jobs);
    QFETCH(int, everyMs);
    const int qty = 12;
    // Each job has its row and its quantity ahead of it before the run.
    for (const QString &job : std::as_const(jobs))
        world->prepare(job, qty);
    const auto post = [this, qty](const QString &job) {
        const QByteArray body = QJsonDocument(QJsonObject{{"name", job}, {"qty", qty}, {"is_total", false}})
                                    .toJson(QJsonDocument::Compact);
        return http("POST", "/job", body).status;
    };
    const auto storedPass = [this](const QString &job) {
        return world->column(QStringLiteral("select pass from job9 where name = '%1'").arg(job))
            .value(0)
            .toInt();
    };
    QMap<QString, int> highest;
    QStringList lowered;
    int posts = 0;
    int refused = 0;
    QElapsedTimer since;
    since.start();
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        for (const QString &job : std::as_const(jobs)) {
            const int pass = storedPass(job);
            if (pass < highest.value(job))
                lowered << QStringLiteral("%1 %2 -> %3").arg(job).arg(highest.value(job)).arg(pass);
            highest[job] = std::max(pass, highest.value(job));
        }
        if (since.elapsed() < everyMs)
            return;
        since.restart();
        if (post(jobs.at(posts++ % jobs.size())) != 200)
            ++refused;
    });

    QVERIFY2(lowered.isEmpty(), qPrintable(lowered.join(QStringLiteral(", "))));
    QVERIFY2(posts > 10, qPrintable(QString::number(posts)));
    QCOMPARE(refused, 0);
    // The run ended at the quantity of the job it counted toward, not before. Parts
    // picked for one job and placed after the turn of the other count in the other,
    // which may so pass its quantity; a job alone ends exactly at it.
    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    const QString shown = objectRegistry.job->name();
    QVERIFY(jobs.contains(shown));
    QStringList reached;
    for (const QString &job : std::as_const(jobs))
        if (storedPass(job) >= qty)
            reached << job;
    QVERIFY2(!reached.isEmpty(), qPrintable(QString::number(storedPass(shown))));
    if (jobs.size() == 1)
        QCOMPARE(storedPass(shown), qty);
    // What each job shows or holds is stored, and every part placed good counts once,
    // in the session and in one of the jobs.
    QCOMPARE(storedPass(shown), objectRegistry.job->pass());
    int jobsPass = 0;
    for (const QString &job : std::as_const(jobs))
        jobsPass += storedPass(job);
    const QString session = objectRegistry.session->name();
    QCOMPARE(objectRegistry.session->pass(), jobsPass);
    QCOMPARE(world->column(QStringLiteral("select pass from session9 where name = '%1'").arg(session))
                 .value(0)
                 .toInt(),
             jobsPass);
    QCOMPARE(world
                 ->column(QStringLiteral("select count(*) from parcel where session_name = '%1' and code = 0 "
                                         "and output = %2")
                              .arg(session)
                              .arg(int(Io::IOIDTRAYM)))
                 .value(0)
                 .toInt(),
             jobsPass);
}

// The media roles posted from outside in the middle of a production run in which parts
// fail are refused, whichever route brings them: changed there,
// reject none left the failed parts on their nozzles and the run standing, and reject
// the output tray put them among the passed ones. The same roles posted as they are pass;
// idle, a change applies.
void TstSnapshotUnderRun::rolesRefusedMidRun()
{
    // The parts the cases before left in the sockets go out first.
    QCOMPARE(world->run(objectRegistry.autoClear, runLimitMs).brief(), QStringLiteral("Clearing Done."));
    world->prepare(QStringLiteral("ROLES"), 8);
    Option &option = *objectRegistry.option;
    option.setStopAtFailInRow(false);
    option.setStopAtFailInRowOnDevice(false);
    objectRegistry.trayNG->ioReset();
    world->units->setFailingSites(0b0001);
    const QByteArray rolesNow = R"({"input_type":2,"output_type":2,"aux_type":1,"ng_type":7})";
    const QByteArray rejectNone = R"({"input_type":2,"output_type":2,"aux_type":0,"ng_type":0})";
    const QList<QPair<QString, QByteArray>> changes{
        {QStringLiteral("/io"), rejectNone},
        {QStringLiteral("/io"), R"({"input_type":2,"output_type":2,"aux_type":1,"ng_type":2})"},
        {QStringLiteral("/options"), R"({"ioNg":0,"speed":0})"},
        {QStringLiteral("/option?name=ioAux&value=0"), {}},
    };
    QList<Answer> midRun;
    Answer same;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs, [&] {
        if (!midRun.isEmpty() || objectRegistry.job->fail() < 1)
            return;
        for (const auto &[path, body] : changes)
            midRun << http("POST", path, body);
        same = http("POST", "/io", rolesNow);
        // The parts still to come pass: the reject tray is not filled up.
        world->units->setFailingSites(0);
    });
    world->units->setFailingSites(0);
    option.setStopAtFailInRow(true);
    option.setStopAtFailInRowOnDevice(true);

    QCOMPARE(midRun.size(), changes.size());
    for (const Answer &answer : std::as_const(midRun)) {
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.json, QJsonObject({{"error", "machine busy (900)"}}));
    }
    QCOMPARE(same.status, 200);
    QCOMPARE(option.ioNg(), int(Io::IOTRAYNG));
    QCOMPARE(option.ioAux(), int(Io::IOTRAYA));
    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QVERIFY(objectRegistry.job->fail() >= 1);
    // Every failed part in the reject tray, every passed one in the output.
    const QString session = objectRegistry.session->name();
    const auto count = [&](const QString &where) {
        return world
            ->column(QStringLiteral("select count(*) from parcel where session_name = '%1' and %2")
                         .arg(session, where))
            .value(0)
            .toInt();
    };
    QCOMPARE(count(QStringLiteral("code > 0 and output = %1").arg(int(Io::IOIDTRAYNG))),
             objectRegistry.job->fail());
    QCOMPARE(count(QStringLiteral("code > 0 and output <> %1").arg(int(Io::IOIDTRAYNG))), 0);
    QCOMPARE(count(QStringLiteral("code = 0 and output <> %1").arg(int(Io::IOIDTRAYM))), 0);

    // Idle, once the units have let go of their sockets, the roles change.
    QTRY_COMPARE_WITH_TIMEOUT(unitJobsRunning.load(), 0, 20000);
    QCOMPARE(http("POST", "/io", rejectNone).status, 200);
    QCOMPARE(option.ioNg(), int(Io::IONONE));
    QCOMPARE(http("POST", "/io", rolesNow).status, 200);
    QCOMPARE(option.ioNg(), int(Io::IOTRAYNG));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstSnapshotUnderRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_snapshot_under_run.moc"
