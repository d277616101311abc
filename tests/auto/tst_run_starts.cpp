// The one start refusal of the runs that move parts, on the whole simulated machine: each
// start (production, clearing, conversion) against the states a start must not build on,
// refused before anything moves or ended at its start, or let run. A clearing takes parts
// out, so no part left refuses it; a production or a conversion builds on none, and a
// conversion carries none of production's. A started run is halted at once: that it
// started is all a row asks.
#include "ProductionRuns.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Parcel.h"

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
    world->machine->initializer->newIoUi();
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
    if (state == QLatin1String("left behind")) {
        parts << newRecord() << newRecord();
        first->setPayload(parts.at(0));
        deviceList.at(0)->socketList().at(0)->setPayload(parts.at(1));
        parcels.setLeftBehind(parts);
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
    const Ex ended = world->run(mode, runLimitMs);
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

    const QString left =
        QStringLiteral("refused Parts {0}, {1} were left in sockets or on nozzles by an interrupted run");
    const QString unrecorded =
        QStringLiteral("refused Parts without a record (a conversion's) are left in Nozzle1");
    const QString unchecked = QStringLiteral("refused Nozzle2 may hold a part that a move left there");
    const QString held =
        QStringLiteral("stops TrayM can take or give no more parts and is neither exchanged nor "
                       "reset while pocket TrayM::0:0 is held");
    QTest::newRow("nothing left") << "nothing" << runs << runs << runs;
    QTest::newRow("parts an interrupted run left") << "left behind" << left << runs << left;
    QTest::newRow("a part without a record on a nozzle") << "unrecorded" << unrecorded << runs << unrecorded;
    QTest::newRow("a nozzle to be checked") << "unchecked" << unchecked << runs << unchecked;
    // A stop left it: production goes on with it, a conversion would put it away uncounted.
    QTest::newRow("a passed part production holds on a nozzle")
        << "production's in hand" << runs << runs
        << QStringLiteral("refused The nozzles carry parts of production (part {0} on Nozzle1)");
    // A finished part a conversion carries, counted in its output: no run counts it again.
    QTest::newRow("a counted part on a nozzle") << "counted in hand" << runs << runs << runs;
    QTest::newRow("a held pocket in a full tray") << "held in a full tray" << held << held << held;
}

void TstRunStarts::startsAgainstWhatTheyBuildOn()
{
    QFETCH(QString, state);
    QFETCH(QString, production);
    QFETCH(QString, clearing);
    QFETCH(QString, conversion);
    const QList<std::pair<Auto *, QString>> starts{{objectRegistry.autoProg, production},
                                                   {objectRegistry.autoClear, clearing},
                                                   {objectRegistry.autoConv, conversion}};
    QStringList wrong;
    for (const auto &[mode, wanted] : starts) {
        QList<int> parts = setUp(state);
        QString expected = wanted;
        for (qsizetype i = 0; i < parts.size(); ++i)
            expected.replace(QStringLiteral("{%1}").arg(i), QString::number(parts.at(i)));
        const int activity = objectRegistry.activeObject->activeId();
        const QString found = start(mode);
        const QString name = mode == objectRegistry.autoClear  ? QStringLiteral("clearing")
                             : mode == objectRegistry.autoConv ? QStringLiteral("conversion")
                                                               : QStringLiteral("production");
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
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstRunStarts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_run_starts.moc"
