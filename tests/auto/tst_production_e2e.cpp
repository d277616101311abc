// Whole production runs on the simulated machine that end with the job done, from start
// to the stored rows: one on a fresh installation, one with every part measured on the fly,
// and one of several trays on the roles of a fresh start through the trays' exchanges.
#include "CardTap.h"
#include "ProductionRuns.h"
#include "XLogCapture.h"
#include "auto/AutoProg.h"
#include "driver/Adlink.h"
#include "media/Cell.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

class TstProductionE2e : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void jobOfEightPartsIsDone();
    void jobWithOnTheFlyPassIsDone();
    void jobOfSeveralTraysIsDone();
};

void TstProductionE2e::jobOfEightPartsIsDone()
{
    // A fresh installation: no snapshot was ever stored and nobody applied the media
    // roles, so TrayM serves as input and output only through the options' defaults.
    QVERIFY(!QFile::exists(world->machine->snapshotPath()));
    QCOMPARE(objectRegistry.option->ioInput(), int(Io::IOTRAYM));
    QVERIFY(objectRegistry.trayM->isInput());
    QVERIFY(objectRegistry.trayM->isOutput());
    world->prepare(QStringLiteral("E2E"), 8, false, false);
    const QString startedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);

    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QCOMPARE(ex.error(), Exx::EX_AUTO_JOB_DONE);
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_ERROR);
    QCOMPARE(int(ActiveObject::ACT_ERROR), 4);
    QCOMPARE(jobPass(QStringLiteral("E2E")), 8);
    QCOMPARE(intOf(QStringLiteral("select fail from job9 where name = 'E2E'")), 0);

    // One session row, named by the time the run began.
    const QStringList sessions =
        world->column(QStringLiteral("select name from session9 where name >= '%1'").arg(startedAt));
    QCOMPARE(sessions.size(), 1);
    const QString session = sessions.first();
    QVERIFY(QDateTime::fromString(session, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
    QCOMPARE(intOf(QStringLiteral("select pass from session9 where name = '%1'").arg(session)), 8);

    // Every part has its record: programmed well and put back into TrayM.
    const QString parcels =
        QStringLiteral("select count(*) from parcel where session_name = '%1'").arg(session);
    QCOMPARE(intOf(parcels), 8);
    QCOMPARE(intOf(parcels + QStringLiteral(" and code = 0 and output = %1").arg(int(Io::IOIDTRAYM))), 8);
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

void TstProductionE2e::jobWithOnTheFlyPassIsDone()
{
    // The operator's default: every part goes over the lower camera on its way to its
    // socket, is measured there and placed; the nozzles turn back and forth between
    // the measured angles and the tray's without a turn commanded on a turning axis.
    world->prepare(QStringLiteral("E2E-pass"), 8);
    QVERIFY(objectRegistry.option->autoCvForInpick());
    // As a measured part leaves them: the first pick turns them all back at once.
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->uToW(90);
    XLogCapture log;
    CardTap tap;
    const Ex ex = world->run(objectRegistry.autoProg, runLimitMs);

    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QCOMPARE(jobPass(QStringLiteral("E2E-pass")), 8);
    QCOMPARE(intOf(QStringLiteral("select fail from job9 where name = 'E2E-pass'")), 0);
    // Two passes of four nozzles, their triggers where the factory puts the nozzles,
    // the last nozzle first; each trigger fired one frame.
    const QStringList tables = tap.calls.filter(QStringLiteral("APS_set_trigger_table_data("));
    QCOMPARE(tables.size(), 2);
    for (const QString &table : tables)
        QVERIFY2(table.contains(QStringLiteral("[200000 184000 168000 152000]")), qPrintable(table));
    QCOMPARE(log.count(QStringLiteral("ontheflyr triggered count"), QtCriticalMsg), 0);
    const QRegularExpression found(QStringLiteral("^parcel \\d+, ack: r 1,"));
    int measured = 0;
    for (const XLogCapture::Record &record : log.records())
        measured += found.match(record.text).hasMatch() ? 1 : 0;
    QCOMPARE(measured, 8);
    QCOMPARE(log.count(QStringLiteral("cv last error"), QtCriticalMsg), 0);
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

// The README's machine: TrayM input and output, TrayA the aux tray, the trays exchanged by
// their exchangers, the gantry at the simulated machine's speed; a job of three TrayM's.
// The aux tray serves only once the input is used up, and an input being exchanged is not:
// a part taken from the aux tray then would find TrayM back full of blanks, no room for it
// as the output, and end the job with parts in the sockets. The race is made no matter of
// milliseconds: TrayM's exchanger reports the fresh tray only two seconds after its
// exchange began (longer than a pass waits for an input being exchanged), and the moment
// between the aux tray's turn and its first pick lasts until any input's exchange has ended.
void TstProductionE2e::jobOfSeveralTraysIsDone()
{
    constexpr int trays = 3;
    const QString job = QStringLiteral("E2E-trays");
    world->prepare(job, 8 * trays, false);
    Option &option = *objectRegistry.option;
    option.setIoAux(Io::IOTRAYA);
    option.setIsAutoTray(true);
    world->machine->initializer->newIoUi();
    for (Io *io : {objectRegistry.trayM, objectRegistry.trayA}) {
        static_cast<Tray *>(io)->setTraySize(QSize(4, 2));
        io->setIsUsed(true);
        io->ioReset();
    }
    objectRegistry.trayNG->ioReset();
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    const QPoint ready = objectRegistry.adlink->ioTrayMReady();
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> exchanges{0};
    std::atomic<qint64> readyHeldSince{-1};
    const QMetaObject::Connection counted = connect(
        trayM, &Io::isExchangingChanged, this,
        [&] {
            if (!trayM->isExchanging())
                return;
            ++exchanges;
            shimTest::holdInput(ready.x(), ready.y(), false);
            readyHeldSince = clock.elapsed();
        },
        Qt::DirectConnection);
    auto *prog = qobject_cast<AutoProg *>(objectRegistry.autoProg);
    QVERIFY(prog);
    std::atomic<int> exchangesWaitedFor{0};
    prog->setAuxStep([&exchangesWaitedFor] {
        for (Io *io : ioCurrentInputList()) {
            if (!io->isExchanging())
                continue;
            ++exchangesWaitedFor;
            for (QDeadlineTimer limit(60000); io->isExchanging() && !limit.hasExpired();)
                QThread::msleep(10);
        }
    });
    const Ex ex = world->run(prog, runLimitMs, [&] {
        if (const qint64 since = readyHeldSince; since >= 0 && clock.elapsed() - since >= 2000) {
            readyHeldSince = -1;
            shimTest::releaseInputs();
            shimTest::setInput(ready.x(), ready.y(), true);
        }
    });
    shimTest::releaseInputs();
    prog->setAuxStep({});
    disconnect(counted);
    option.setIoAux(Io::IONONE);
    world->machine->initializer->newIoUi();

    QCOMPARE(ex.brief(), QStringLiteral("Job done."));
    QCOMPARE(jobPass(job), 8 * trays);
    QVERIFY2(exchanges >= trays - 1, qPrintable(QString::number(exchanges)));
    // The aux tray never served while TrayM was away.
    QCOMPARE(exchangesWaitedFor.load(), 0);
    // Every part came from TrayM and went back into it, passed.
    QCOMPARE(intOf(QStringLiteral("select count(*) from parcel where input = %1").arg(int(Io::IOIDTRAYA))),
             0);
    QCOMPARE(intOf(QStringLiteral("select count(*) from parcel where output <> %1 or code <> 0")
                       .arg(int(Io::IOIDTRAYM))),
             0);
    QVERIFY(!holdsRegistered(socketsAndNozzles()));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TstProductionE2e test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_e2e.moc"
