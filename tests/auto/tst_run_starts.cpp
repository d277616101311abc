// The one start refusal of every run mode, on the whole simulated machine: each start
// (production, clearing, conversion, project reload, self-check, self-test) against the
// states a start must not build on, refused before anything moves or ended at its start,
// or let run. A clearing takes parts out, so no part left refuses it; the others build on
// none, every kind of them named; a conversion carries none of production's and needs an
// output; the reload takes every part held, and needs no homing, as it moves nothing. A
// started run is halted at once: that it started is all a row asks.
// And a run that ends for want of room in a tray both input and output says what frees
// the machine, and that way puts every part where its row says.
#include "ProductionRuns.h"
#include "auto/AutoProg.h"
#include "driver/Adlink.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Parcel.h"
#include "media/Reel.h"
#include "media/ReelOut.h"

#include <QGuiApplication>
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
        {objectRegistry.autoTest, QStringLiteral("self-test"), selfTest}};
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

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstRunStarts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_run_starts.moc"
