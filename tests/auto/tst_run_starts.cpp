// The one start refusal of every run mode, on the whole simulated machine: each start
// (production, clearing, conversion, project reload, self-check, self-test, position
// measuring) against the
// states a start must not build on, refused before anything moves or ended at its start,
// or let run. A clearing takes parts out, so no part left refuses it; the others build on
// none, every kind of them named; a conversion carries none of production's and needs an
// output; the reload takes every part held, and needs no homing, as it moves nothing. A
// started run is halted at once: that it started is all a row asks.
// And a run that ends for want of room in a tray both input and output says what frees
// the machine, and that way puts every part where its row says. Every start route (the
// window's, each HTTP route, a teaching page's measuring) answers the one refusal, the
// places in the operator's words and by their tags; a start that keeps an earlier stop or
// halt says so as its run ends at once.
#include "ProductionRuns.h"
#include "XLogCapture.h"
#include "auto/AutoProg.h"
#include "auto/AutoVision.h"
#include "auto/RunStart.h"
#include "driver/Adlink.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Parcel.h"
#include "media/Reel.h"
#include "media/ReelOut.h"
#include "media/TubeFeeder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

const QString runs = QStringLiteral("runs");

Parcel &recordOf(int id)
{
    Parcel *parcel = objectRegistry.dataParcelsModel->parcel(id);
    if (!parcel)
        qFatal("no record of a part just made");
    return *parcel;
}

} // namespace

class TstRunStarts : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void startsAgainstWhatTheyBuildOn_data();
    void startsAgainstWhatTheyBuildOn();
    void noRoomEndSaysWhatFreesTheMachine();
    void everyRouteAsksTheOneRefusal_data();
    void everyRouteAsksTheOneRefusal();
    void plainStartSaysAnEarlierRequestIsKept_data();
    void plainStartSaysAnEarlierRequestIsKept();
    void conversionPastAHeldPocket_data();
    void conversionPastAHeldPocket();
    void reelOutputNeverLoaded_data();
    void reelOutputNeverLoaded();

private:
    // The machine idle with nothing in it, TrayM giving and taking, then the state named;
    // the part ids it made, for the texts expected.
    QList<int> setUp(const QString &state);
    // How the start of mode went: "refused <why>", "runs", or "stops <the run's end>".
    QString start(Auto *mode);
};

QList<int> TstRunStarts::setUp(const QString &state)
{
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(20);
    world->prepare(QStringLiteral("starts"), 50, false);
    Option &option = *objectRegistry.option;
    // No aux tray: what the rows show is the input and output's.
    option.setIoAux(Io::IONONE);
    option.setEmptySocketCheck(false);
    if (state == QLatin1String("no output"))
        option.setIoOutput(Io::IONONE);
    world->machine->initializer->newIoUi();
    objectRegistry.adlink->setProbed(state != QLatin1String("not homed"));
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    parcels.setLeftBehind({});
    parcels.setHeldPockets({});
    for (Holder *holder : socketsAndNozzles())
        holder->setPayloadId(Holder::Free);
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    trayM->setTraySize(QSize(10, 20));
    trayM->ioReset();
    objectRegistry.conv->setCount(0);
    objectRegistry.conv->setQuantity(10);

    Nozzle *first = nozzleList.at(0);
    QList<int> parts;
    if (state == QLatin1String("left behind") || state == QLatin1String("every kind left")) {
        parts << newRecord() << newRecord();
        first->setPayload(parts.at(0));
        deviceList.at(0)->socketList().at(0)->setPayload(parts.at(1));
        parcels.setLeftBehind(parts);
        // As a conversion killed as it carried them leaves them, and a move cut short.
        if (state == QLatin1String("every kind left")) {
            nozzleList.at(2)->setPayload(0);
            nozzleList.at(3)->setPayload(0);
            deviceList.at(1)->socketList().at(0)->setPayloadId(Holder::Unavailable);
        }
    } else if (state == QLatin1String("unrecorded")) {
        first->setPayload(0);
    } else if (state == QLatin1String("unchecked")) {
        nozzleList.at(1)->setPayloadId(Holder::Unavailable);
    } else if (state == QLatin1String("production's in hand") || state == QLatin1String("counted in hand")) {
        parts << newRecord();
        recordOf(parts.at(0)).setRetCode(0);
        if (state == QLatin1String("counted in hand")) {
            recordOf(parts.at(0)).setIdOut(Io::IOIDTRAYM);
            recordOf(parts.at(0)).setIdOutCell(0);
        }
        first->setPayload(parts.at(0));
    } else if (state == QLatin1String("held in a full tray")) {
        parts << newRecord();
        recordOf(parts.at(0)).setRetCode(0);
        recordOf(parts.at(0)).setIdOut(Io::IOIDTRAYM);
        recordOf(parts.at(0)).setIdOutCell(1);
        trayM->setTraySize(QSize(2, 1));
        trayM->pocket(0, 0)->setPayloadId(Holder::Unavailable);
        parcels.setHeldPockets({QStringLiteral("TrayM::0:0")});
        trayM->pocket(0, 1)->setPayload(parts.at(0));
    }
    return parts;
}

QString TstRunStarts::start(Auto *mode)
{
    ActiveObject &active = *objectRegistry.activeObject;
    active.setIsHalting(true);
    Ex ended;
    if (mode->id() == ActiveObject::ACT_AUTOPROG || mode->id() == ActiveObject::ACT_AUTOCONV) {
        ended = world->run(mode, runLimitMs);
    } else if (mode == objectRegistry.autoVision) {
        // As a teaching page starts it: one socket, the shortest measuring there is. Such a
        // start withdraws the halt: it is asked again before the run takes up its job.
        auto *vision = static_cast<AutoVision *>(mode);
        if (vision->startSocket(deviceList.at(0)->socketList().at(0)) == 0) {
            active.setIsHalting(true);
            QTest::qWaitFor([&active] { return active.activeId() < ActiveObject::ACT_AUTOVISION; },
                            runLimitMs);
            ended = exMake(Exx::EX_USER_HALT, QString(), {}, __FILE__, __LINE__);
        }
    } else if (mode->tryStart() == 0) {
        // The others end idle; the reload fetches from a port nobody serves, so that no
        // project of the units' is taken over.
        QTest::qWaitFor([&active] { return active.activeId() < ActiveObject::ACT_AUTOVISION; }, runLimitMs);
        ended = exMake(Exx::EX_USER_HALT, QString(), {}, __FILE__, __LINE__);
    }
    active.setIsHalting(false);
    if (const QString why = Auto::lastRefusal(); !why.isEmpty())
        return QStringLiteral("refused ") + why;
    return ended.error() == Exx::EX_USER_HALT ? runs : QStringLiteral("stops ") + ended.brief();
}

void TstRunStarts::startsAgainstWhatTheyBuildOn_data()
{
    // What each start does, "{0}" and "{1}" standing for the parts the state made.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("production");
    QTest::addColumn<QString>("clearing");
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<QString>("reload");
    QTest::addColumn<QString>("selfCheck");
    QTest::addColumn<QString>("selfTest");

    const QString left =
        QStringLiteral("Parts {0}, {1} were left in sockets or on nozzles by an interrupted run: "
                       "run a clearing or reset first.");
    const QString unrecorded =
        QStringLiteral("Parts without a record (a conversion's) are left in %1: run a "
                       "clearing, which puts them into the reject tray, or a reset first.");
    const QString unchecked = QStringLiteral("%1 may hold a part that a move left there without its record: "
                                             "check, then run a clearing or reset first.");
    const QString heldOn =
        QStringLiteral("refused Project reload refused: parts are held in the machine (Nozzle1). "
                       "Clear them first.");
    const QString held =
        QStringLiteral("stops TrayM can take or give no more parts and is neither exchanged nor "
                       "reset while pocket TrayM::0:0 is held");
    const QString notHomed =
        QStringLiteral("refused The machine is not homed: nothing is started until its homing "
                       "has ended (the homing window's Probe).");
    const auto refused = [](const QString &why) { return QStringLiteral("refused ") + why; };
    QTest::newRow("nothing left") << "nothing" << runs << runs << runs << runs << runs << runs;
    QTest::newRow("parts an interrupted run left") << "left behind" << refused(left) << runs << refused(left)
                                                   << refused(left) << refused(left) << refused(left);
    const QString every = refused(QStringList{left, unrecorded.arg(QStringLiteral("Nozzle3, Nozzle4")),
                                              unchecked.arg(QStringLiteral("D2::Socket1"))}
                                      .join(u' '));
    QTest::newRow("every kind an interrupted run leaves")
        << "every kind left" << every << runs << every << every << every << every;
    const QString unrecordedOn = refused(unrecorded.arg(QStringLiteral("Nozzle1")));
    QTest::newRow("a part without a record on a nozzle")
        << "unrecorded" << unrecordedOn << runs << unrecordedOn << unrecordedOn << unrecordedOn
        << unrecordedOn;
    const QString uncheckedNozzle = refused(unchecked.arg(QStringLiteral("Nozzle2")));
    QTest::newRow("a nozzle to be checked") << "unchecked" << uncheckedNozzle << runs << uncheckedNozzle
                                            << uncheckedNozzle << uncheckedNozzle << uncheckedNozzle;
    // A stop left it: production goes on with it, a conversion would put it away uncounted.
    QTest::newRow("a passed part production holds on a nozzle")
        << "production's in hand" << runs << runs
        << QStringLiteral("refused The nozzles carry parts of production (part {0} on Nozzle1)") << heldOn
        << runs << runs;
    // A finished part a conversion carries, counted in its output: no run counts it again.
    QTest::newRow("a counted part on a nozzle")
        << "counted in hand" << runs << runs << runs << heldOn << runs << runs;
    QTest::newRow("a held pocket in a full tray")
        << "held in a full tray" << held << held << held << runs << runs << runs;
    // Nothing moves on a machine not homed, no clamp included; the reload moves nothing.
    QTest::newRow("not homed") << "not homed" << notHomed << notHomed << notHomed << runs << notHomed
                               << notHomed;
    // Production ends at its first pass ("No output(s)."); a conversion would pick parts
    // it has nowhere to put.
    QTest::newRow("no output") << "no output" << runs << runs
                               << QStringLiteral("refused No output(s): a conversion puts its parts into the "
                                                 "output medium, and none is set.")
                               << runs << runs << runs;
}

void TstRunStarts::startsAgainstWhatTheyBuildOn()
{
    QFETCH(QString, state);
    QFETCH(QString, production);
    QFETCH(QString, clearing);
    QFETCH(QString, conversion);
    QFETCH(QString, reload);
    QFETCH(QString, selfCheck);
    QFETCH(QString, selfTest);
    const QList<std::tuple<Auto *, QString, QString>> starts{
        {objectRegistry.autoProg, QStringLiteral("production"), production},
        {objectRegistry.autoClear, QStringLiteral("clearing"), clearing},
        {objectRegistry.autoConv, QStringLiteral("conversion"), conversion},
        {objectRegistry.autoReload, QStringLiteral("reload"), reload},
        {objectRegistry.autoAudit, QStringLiteral("self-check"), selfCheck},
        {objectRegistry.autoTest, QStringLiteral("self-test"), selfTest},
        // Position measuring takes the self-check's rules: it moves the head over the units
        // and the media with whatever the nozzles carry, and builds on nothing a run left.
        {objectRegistry.autoVision, QStringLiteral("position measuring"), selfCheck}};
    QStringList wrong;
    for (const auto &[mode, name, wanted] : starts) {
        QList<int> parts = setUp(state);
        QString expected = wanted;
        for (qsizetype i = 0; i < parts.size(); ++i)
            expected.replace(QStringLiteral("{%1}").arg(i), QString::number(parts.at(i)));
        const int activity = objectRegistry.activeObject->activeId();
        objectRegistry.option->setProgPort(1);
        const QString found = start(mode);
        world->pointAtUnits();
        if (!found.startsWith(expected))
            wrong << QStringLiteral("%1: %2, expected %3").arg(name, found, expected);
        // A run's end on a machine not homed leaves it reading so.
        if (state == QLatin1String("not homed") && found == runs &&
            objectRegistry.activeObject->activeId() != ActiveObject::ACT_INIT)
            wrong << QStringLiteral("%1: ended on a machine not homed at activity %2")
                         .arg(name)
                         .arg(objectRegistry.activeObject->activeId());
        // A refused start changes nothing.
        if (found.startsWith(QStringLiteral("refused ")) &&
            objectRegistry.activeObject->activeId() != activity)
            wrong << QStringLiteral("%1: refused, the activity became %2")
                         .arg(name)
                         .arg(objectRegistry.activeObject->activeId());
        // The held pocket keeps its mark whatever started.
        if (state == QLatin1String("held in a full tray")) {
            const auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
            if (trayM->pocket(0, 0)->payloadId() != Holder::Unavailable ||
                objectRegistry.dataParcelsModel->heldPockets() != QStringList{QStringLiteral("TrayM::0:0")} ||
                trayM->pocket(0, 1)->payloadId() != parts.value(0))
                wrong << QStringLiteral("%1: TrayM is %2 %3, held %4")
                             .arg(name)
                             .arg(trayM->pocket(0, 0)->payloadId())
                             .arg(trayM->pocket(0, 1)->payloadId())
                             .arg(objectRegistry.dataParcelsModel->heldPockets().join(u','));
        }
    }
    objectRegistry.adlink->setProbed(true);
    objectRegistry.option->setIoOutput(Io::IOTRAYM);
    world->machine->initializer->newIoUi();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

// TrayM, input and output, came back full of blanks while four passed parts are in a
// unit's sockets: the run's end names what frees the machine, and Start and Clear end
// alike until that is done. Done, the clearing puts the parts there, each counted once,
// its row naming its pocket; no reset leaves them in the sockets counted by no one.
void TstRunStarts::noRoomEndSaysWhatFreesTheMachine()
{
    setUp(QStringLiteral("nothing"));
    const QString job = QStringLiteral("no-room");
    world->prepare(job, 50, false);
    objectRegistry.trayM->ioReset();
    QList<int> parts;
    for (Socket *socket : deviceList.at(0)->socketList().mid(0, 4)) {
        parts << newRecord();
        recordOf(parts.last()).setRetCode(0);
        socket->setPayload(parts.last());
    }
    const QString noRoom = QStringLiteral(
        "There are more active ics than the output will accommodate. TrayM has no free pocket for "
        "the 4 parts in the units. Make a medium with free pockets the output (I/O configuration, "
        "or POST /io), then run the clearing: it puts the parts there, each counted once and its "
        "row naming its pocket.");
    for (Auto *mode : {objectRegistry.autoProg, objectRegistry.autoClear}) {
        const Ex ended = world->run(mode, runLimitMs);
        QCOMPARE(ended.error(), Exx::EX_AUTO_NO_OUTPUT_ACC);
        QCOMPARE(ended.brief(), noRoom);
    }
    // As it says: the reel output, empty, then the clearing.
    Option &option = *objectRegistry.option;
    option.setIoOutput(Io::IOREELOUT);
    world->machine->initializer->newIoUi();
    auto *reel = qobject_cast<ReelOut *>(objectRegistry.reelOut);
    reel->setCellNo(ReelOut::pocketCount);
    reel->setIoCap(10);
    reel->ioReset();
    const Ex cleared = world->run(objectRegistry.autoClear, runLimitMs);
    option.setIoOutput(Io::IOTRAYM);
    world->machine->initializer->newIoUi();
    QCOMPARE(cleared.brief(), QStringLiteral("Clearing Done."));
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
    QCOMPARE(reel->reel()->count(), 4);
    QCOMPARE(jobPass(job), 4);
    for (const int part : std::as_const(parts))
        QCOMPARE(
            world
                ->column(
                    QStringLiteral("select output || ':' || code from parcel where parcel_id = %1").arg(part))
                .value(0),
            QStringLiteral("%1:0").arg(int(Io::IOIDREELOUT)));
}

void TstRunStarts::everyRouteAsksTheOneRefusal_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("not homed") << "not homed";
    QTest::newRow("every kind an interrupted run leaves") << "every kind left";
    QTest::newRow("TrayX on one side") << "TrayX on one side";
    QTest::newRow("an untracked tube output left no room") << "untracked tubes";
}

// Every way a run is started asks the one refusal and answers it whole: each HTTP route
// in the operator's words ("reason") and with the places by their tags ("reasonTags"),
// the window's Start and a teaching page's measuring alike; the activity stays.
void TstRunStarts::everyRouteAsksTheOneRefusal()
{
    QFETCH(QString, state);
    using Mode = RunStart::Mode;
    struct Route {
        QString path;
        QByteArray body;
        Mode mode;
    };
    const QByteArray start = R"({"action":"start"})";
    const QList<Route> routes{
        {"/start/auto_prog", {}, Mode::Production},  {"/start/auto_clear", {}, Mode::Clearing},
        {"/start/auto_conv", {}, Mode::Conversion},  {"/start/auto_reload", {}, Mode::Reload},
        {"/start/auto_vision", {}, Mode::Measuring}, {"/autoprog", start, Mode::Production},
        {"/autoprog/start", {}, Mode::Production},   {"/autoconv", start, Mode::Conversion},
        {"/autoconv/start", {}, Mode::Conversion},   {"/autoreload", start, Mode::Reload},
        {"/autoreload/start", {}, Mode::Reload}};
    const bool ownState = state == QLatin1String("TrayX on one side") || state == QLatin1String("untracked tubes");
    auto *tubes = qobject_cast<TubeFeeder *>(objectRegistry.tubeOut);
    const auto prepare = [&] {
        setUp(ownState ? QStringLiteral("nothing") : state);
        if (state == QLatin1String("TrayX on one side")) {
            // Kept from an older snapshot: no setter takes it now.
            objectRegistry.option->setIoInput(Io::IOTRAYX);
            world->machine->initializer->newIoUi();
        }
        if (state == QLatin1String("untracked tubes")) {
            objectRegistry.option->setIoOutput(Io::IOTUBEOUT);
            world->machine->initializer->newIoUi();
            tubes->setUseCap(true);
            tubes->setCellNo(1);
            tubes->setIoCap(2);
            tubes->ioReset();
            tubes->setFillCounts({2});
            tubes->setUseCap(false);
        }
    };
    QStringList wrong;
    for (const Route &route : routes) {
        prepare();
        const StartView view = StartView::now();
        const QString said = RunStart::refusal(route.mode, view, MediaRoles::Words::Operator);
        const QString tagged = RunStart::refusal(route.mode, view, MediaRoles::Words::Client);
        const int activity = objectRegistry.activeObject->activeId();
        // A reload that goes fetches from a port nobody serves.
        objectRegistry.option->setProgPort(1);
        QByteArray answer;
        const int status = world->machine->post(route.path, route.body, &answer);
        const QJsonObject got = QJsonDocument::fromJson(answer).object();
        if (said.isEmpty()) {
            // This mode does not take the rule the state breaks: it started; let it end.
            objectRegistry.activeObject->setIsHalting(true);
            QTest::qWaitFor(
                [] {
                    const int id = objectRegistry.activeObject->activeId();
                    return id < ActiveObject::ACT_AUTOVISION;
                },
                runLimitMs);
            objectRegistry.activeObject->setIsHalting(false);
            world->pointAtUnits();
            if (got.contains(QStringLiteral("reason")))
                wrong << QStringLiteral("%1: refused, the rule says it may go: %2")
                             .arg(route.path, QString::fromUtf8(answer));
            continue;
        }
        // The tubes by their screen names for the operator, by their tags for a controller.
        if (state == QLatin1String("untracked tubes") &&
            (!said.contains(QStringLiteral("(TubeOut::Tube1 2 of 2)")) ||
             !tagged.contains(QStringLiteral("(TubeOut::Tube0 2 of 2)"))))
            wrong << QStringLiteral("%1: the tubes named \"%2\" / \"%3\"").arg(route.path, said, tagged);
        if (status != 200 || got.value(QStringLiteral("reason")).toString() != said ||
            got.value(QStringLiteral("reasonTags")).toString() != tagged ||
            (got.contains(QStringLiteral("ack")) && got.value(QStringLiteral("ack")).toBool()))
            wrong << QStringLiteral("%1: %2 %3, expected \"%4\" / \"%5\"")
                         .arg(route.path)
                         .arg(status)
                         .arg(QString::fromUtf8(answer), said, tagged);
        if (objectRegistry.activeObject->activeId() != activity)
            wrong << QStringLiteral("%1: refused, the activity became %2")
                         .arg(route.path)
                         .arg(objectRegistry.activeObject->activeId());
    }
    // The window's Start and Clear, and a teaching page's measuring.
    const QList<std::tuple<QString, Mode, std::function<qint32()>>> others{
        {"the window's Start", Mode::Production, [] { return objectRegistry.autoProg->startUi(); }},
        {"the window's Clear", Mode::Clearing, [] { return objectRegistry.autoClear->startUi(); }},
        {"a socket's measuring", Mode::Measuring, [] {
             return static_cast<AutoVision *>(objectRegistry.autoVision)
                 ->startSocket(deviceList.at(1)->socketList().at(1));
         }}};
    for (const auto &[name, mode, begin] : others) {
        prepare();
        const QString said = RunStart::refusal(mode, StartView::now(), MediaRoles::Words::Operator);
        if (said.isEmpty())
            continue;
        const int activity = objectRegistry.activeObject->activeId();
        if (begin() != -2 || Auto::lastRefusal() != said ||
            objectRegistry.activeObject->activeId() != activity)
            wrong << QStringLiteral("%1: \"%2\", expected \"%3\"").arg(name, Auto::lastRefusal(), said);
    }
    objectRegistry.adlink->setProbed(true);
    objectRegistry.option->setIoInput(Io::IOTRAYM);
    objectRegistry.option->setIoOutput(Io::IOTRAYM);
    world->machine->initializer->newIoUi();
    tubes->setUseCap(true);
    tubes->ioReset();
    objectRegistry.dataParcelsModel->setLeftBehind({});
    for (Holder *holder : socketsAndNozzles())
        holder->setPayloadId(Holder::Free);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void TstRunStarts::plainStartSaysAnEarlierRequestIsKept_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("why");
    const QByteArray start = R"({"action":"start"})";
    const QString stop =
        QStringLiteral("A stop asked before this start is still in force: the run ends at once.");
    const QString halt =
        QStringLiteral("A halt asked before this start is still in force: the run ends at once.");
    QTest::newRow("/autoprog after a stop") << "/stop"
                                            << "/autoprog" << start << stop;
    QTest::newRow("/autoprog/start after a halt") << "/halt"
                                                  << "/autoprog/start" << QByteArray() << halt;
    QTest::newRow("/autoconv after a halt") << "/halt"
                                            << "/autoconv" << start << halt;
    QTest::newRow("/autoconv/start after a stop") << "/stop"
                                                  << "/autoconv/start" << QByteArray() << stop;
}

// The plain routes keep an earlier stop or halt in force, as they always have: the run
// they start ends at once, and says why in the error list and the day log.
void TstRunStarts::plainStartSaysAnEarlierRequestIsKept()
{
    QFETCH(QString, request);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, why);
    setUp(QStringLiteral("nothing"));
    world->machine->getJson(request);
    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
    XLogCapture log;
    QByteArray answer;
    QCOMPARE(world->machine->post(path, body, &answer), 200);
    QVERIFY2(!answer.contains("reason"), answer.constData());
    QVERIFY(QTest::qWaitFor(
        [] { return objectRegistry.activeObject->activeId() < ActiveObject::ACT_AUTOVISION; }, runLimitMs));
    QStringList errors;
    for (const QList<QVariant> &error : std::as_const(found))
        errors << error.first().value<Ex>().brief();
    const bool said =
        std::any_of(errors.cbegin(), errors.cend(), [&why](const QString &e) { return e.startsWith(why); });
    // The flag stays as the route left it: the next plain start ends alike.
    const ActiveObject &active = *objectRegistry.activeObject;
    const bool kept = request == QLatin1String("/stop") ? active.isStopping() : active.isHalting();
    objectRegistry.activeObject->setIsHalting(false);
    objectRegistry.activeObject->setIsStopping(false);
    QVERIFY2(said, qPrintable(errors.join(u'\n')));
    QVERIFY(log.count(request == QLatin1String("/stop") ? QStringLiteral("stop kept in force")
                                                        : QStringLiteral("halt kept in force"),
                      QtWarningMsg) == 1);
    QVERIFY(kept);
}

void TstRunStarts::conversionPastAHeldPocket_data()
{
    QTest::addColumn<int>("aux");
    QTest::newRow("no aux medium") << int(Io::IONONE);
    QTest::newRow("TrayA the aux medium, used up") << int(Io::IOTRAYA);
}

// TrayM input and output, empty of blanks but for one held pocket: a conversion stops at
// its start naming the pocket and how to release it, whatever the aux medium, which it
// never picks from and so never exchanges.
void TstRunStarts::conversionPastAHeldPocket()
{
    QFETCH(int, aux);
    setUp(QStringLiteral("nothing"));
    Option &option = *objectRegistry.option;
    option.setIoAux(aux);
    world->machine->initializer->newIoUi();
    const auto noAux = qScopeGuard([&option, this] {
        option.setIoAux(Io::IONONE);
        world->machine->initializer->newIoUi();
    });
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    for (Cell *cell : trayM->ioCells())
        cell->setPayloadId(Holder::Free);
    trayM->pocket(0, 0)->setPayloadId(Holder::Unavailable);
    objectRegistry.dataParcelsModel->setHeldPockets({QStringLiteral("TrayM::0:0")});
    auto *trayA = static_cast<Tray *>(objectRegistry.trayA);
    for (Cell *cell : trayA->ioCells())
        cell->setPayloadId(Holder::Free);
    objectRegistry.conv->setQuantity(8);
    QElapsedTimer clock;
    clock.start();
    const Ex ended = world->run(objectRegistry.autoConv, 20000);
    const qint64 took = clock.elapsed();
    objectRegistry.dataParcelsModel->setHeldPockets({});
    QCOMPARE(int(ended.error()), int(Exx::EX_AUTO_NO_OUTPUT_ACC));
    QVERIFY2(
        ended.brief().startsWith(QStringLiteral("TrayM can take or give no more parts and is neither "
                                                "exchanged nor reset while pocket TrayM::0:0 is held")) &&
            ended.brief().contains(QStringLiteral("{\"pocket\":\"TrayM::0:0\"}")),
        qPrintable(ended.brief()));
    QVERIFY2(took < 10000, qPrintable(QString::number(took)));
    // TrayA neither exchanged nor reset: still empty.
    QVERIFY(!trayA->isExchanging());
    QVERIFY(std::all_of(trayA->ioCells().cbegin(), trayA->ioCells().cend(),
                        [](const Cell *cell) { return cell->payloadId() == Holder::Free; }));
    QCOMPARE(objectRegistry.conv->count(), 0);
}

void TstRunStarts::reelOutputNeverLoaded_data()
{
    QTest::addColumn<bool>("conversion");
    QTest::newRow("production") << false;
    QTest::newRow("conversion") << true;
}

// ReelOut as a fresh machine has it, its reel never loaded (0 of 0): production and a
// conversion alike take it as exchanged, as it holds nothing, and place their parts.
void TstRunStarts::reelOutputNeverLoaded()
{
    QFETCH(bool, conversion);
    setUp(QStringLiteral("nothing"));
    const QString job = QStringLiteral("reel-never-loaded");
    world->prepare(job, 2, false);
    Option &option = *objectRegistry.option;
    option.setIoOutput(Io::IOREELOUT);
    world->machine->initializer->newIoUi();
    const auto back = qScopeGuard([&option, this] {
        option.setIoOutput(Io::IOTRAYM);
        world->machine->initializer->newIoUi();
    });
    auto *reel = qobject_cast<ReelOut *>(objectRegistry.reelOut);
    reel->setCellNo(ReelOut::pocketCount);
    reel->setIoCap(10);
    for (Cell *pocket : reel->ioCells())
        pocket->setPayloadId(Holder::Free);
    reel->reel()->setCount(0);
    reel->reel()->setCap(0);
    objectRegistry.conv->setQuantity(2);
    XLogCapture log;
    const Ex ended = world->run(conversion ? objectRegistry.autoConv : objectRegistry.autoProg, runLimitMs);
    QCOMPARE(ended.brief(), conversion ? QStringLiteral("Conversion done.") : QStringLiteral("Job done."));
    QCOMPARE(reel->reel()->cap(), 10);
    QCOMPARE(reel->reel()->count(), 2);
    QCOMPARE(log.count(QStringLiteral("ReelOut taken as exchanged"), QtInfoMsg), 1);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstRunStarts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_run_starts.moc"
