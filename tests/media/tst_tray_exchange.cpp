// The tray exchange on the simulated cards: the step script on the exchange output, the
// ready wait and its endings, the refusals, the pending error and the ready polling.
#include "SimCards.h"
#include "TrayWorld.h"
#include "XLogCapture.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Runs tray exchanges on simulated cards and checks what reaches the output channel, how the wait
// for the ready input ends and what is left in the pockets. An exchange is requested by the run
// through ioExchng() or by the operator through exchangeUi(), and then goes on in the background.
// The tests therefore wait until isExchanging() is false before they read payloads, the pending
// error or the recorded card calls. The simulated cards are shared by the tests, reset before each
// one, and left alone only after the simulated exchangers have finished reacting.
struct Write {
    qint32 board, channel, value;
    bool operator==(const Write &o) const
    {
        return board == o.board && channel == o.channel && value == o.value;
    }
};

QList<Write> channelWrites(const QList<shimTest::Call> &calls)
{
    QList<Write> writes;
    // The writes keep the order of the calls, so comparing the list also checks that on comes
    // before off.
    for (const shimTest::Call &call : calls)
        if (qstrcmp(call.name, "APS_write_d_channel_output") == 0)
            writes << Write{call.args.at(0), call.args.at(2), call.args.at(3)};
    return writes;
}

// A result with a single value means that each pocket holds that same payload.
QSet<int> payloads(Tray &tray)
{
    QSet<int> set;
    for (const Cell *cell : tray.ioCells())
        set << cell->payloadId();
    return set;
}

// An exchange leaves 0 or -2 in the pockets, so any -1 found afterwards shows that the tray was
// not reset.
void spoil(Tray &tray)
{
    for (Cell *cell : tray.ioCells())
        cell->setPayloadId(-1);
}

} // namespace

class TstTrayExchange : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void readyComesDuringScript_data();
    void readyComesDuringScript();
    void readyNeverComes();
    void haltDuringWait();
    void dumbTrayDoesNotWait();
    void refusals();
    void secondRequestRefused();
    void cardErrorBecomesPending();
    void failingPollReportedOnce();

private:
    // The point is an input address whose x and y are passed on to setInput. Any tray other than
    // TrayM is taken for TrayA, so this is not meant for TrayNG.
    QPoint readyOf(const Tray &tray) const
    {
        return tray.ioId() == Io::IOIDTRAYM ? sim->adlink->ioTrayMReady() : sim->adlink->ioTrayAReady();
    }
    void setReady(const Tray &tray, bool on) { shimTest::setInput(readyOf(tray).x(), readyOf(tray).y(), on); }

    std::unique_ptr<SimCards> sim;
};

void TstTrayExchange::initTestCase()
{
    // The script switches the output on, holds it for 300 ms and switches it off. Tests that need
    // another script or timeout put a ScopedConfig over it.
    sim = std::make_unique<SimCards>(0.01, "tray_steps=H300L\n");
    objectRegistry.adlink = sim->adlink.get();
}

void TstTrayExchange::init()
{
    sim->reset();
}

void TstTrayExchange::cleanup()
{
    // The simulated exchangers' reactions end before the next test changes the inputs.
    shimPool().waitForDone();
    // haltDuringWait leaves the halt flag set; it is cleared here so that the next exchange does
    // not end at once.
    sim->activeObject->setIsHalting(false);
}

void TstTrayExchange::cleanupTestCase()
{
    // The registry holds a plain pointer to the driver, so it is cleared before the cards are
    // destroyed.
    objectRegistry.adlink = nullptr;
    sim.reset();
}

void TstTrayExchange::readyComesDuringScript_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("byRun");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("filled");
    QTest::newRow("TrayA by the operator") << "TrayA" << false << 2 << 0;
    QTest::newRow("TrayM by the run") << "TrayM" << true << 3 << 0;
}

// The simulated exchanger drops the ready input at the pulse and raises it again well
// within the 300 ms the script holds the output on.
void TstTrayExchange::readyComesDuringScript()
{
    QFETCH(QString, tag);
    QFETCH(bool, byRun);
    QFETCH(int, channel);
    QFETCH(int, filled);
    TrayWorld world;
    Tray &tray = tag == QLatin1String("TrayA") ? world.a : world.m;
    QAbstractItemModelTester tester(&tray, QAbstractItemModelTester::FailureReportingMode::QtTest);
    spoil(tray);
    // Starting offline makes the final online check meaningful: the exchange has to set it.
    tray.setIsOnline(false);
    QSignalSpy exchanging(&tray, &Io::isExchangingChanged);
    shimTest::startRecording();
    QElapsedTimer clock;
    clock.start();
    if (byRun)
        QCOMPARE(tray.ioExchng(), 0);
    else
        tray.exchangeUi();
    QVERIFY(tray.isExchanging());
    // The worker is listed while the 300 ms pulse lasts.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->activeObject->registrySnapshot().value(40).isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!tray.isExchanging(), 10000);
    const qint64 took = clock.elapsed();
    QTRY_VERIFY(sim->activeObject->registrySnapshot().value(40).isEmpty());
    const QList<Write> writes = channelWrites(shimTest::stopRecording());
    // Exactly one pulse on the tray's own channel: on, then off, and no other channel written.
    QCOMPARE(writes,
             (QList<Write>{{sim->adlink->b204Id(), channel, 1}, {sim->adlink->b204Id(), channel, 0}}));
    // The lower bound proves that the output was held for the whole 300 ms. The upper bound shows
    // that a ready input already back on when the script ends is accepted, without waiting for
    // another change.
    QVERIFY2(took >= 300 && took < 5000, qPrintable(QString::number(took)));
    // One change at the start and one at the end.
    QCOMPARE(exchanging.size(), 2);
    QVERIFY(tray.isOnline());
    QVERIFY(!tray.ioError().has_value());
    QCOMPARE(payloads(tray), QSet<int>{filled});
}

void TstTrayExchange::readyNeverComes()
{
    // This script never switches the output on, so the simulated exchanger has no pulse to answer
    // and the ready input stays off. The wait then ends by the 200 ms timeout.
    ScopedConfig config(*sim, "shimmed_ratio=0.01\ntray_steps=L\ntray_exchange_timeout=200\n");
    TrayWorld world;
    Tray &a = world.a;
    setReady(a, false);
    spoil(a);
    a.exchangeUi();
    QTRY_VERIFY_WITH_TIMEOUT(!a.isExchanging(), 10000);
    const std::optional<Ex> pending = a.ioError();
    QVERIFY(pending.has_value());
    QCOMPARE(pending->error(), Exx::EX_GENERIC);
    QCOMPARE(pending->brief(), QStringLiteral("Tray {TrayA} timed out while exchanging."));
    // Reset all the same, so the run can ask again.
    QCOMPARE(payloads(a), QSet<int>{0});
    // Seen until a run begins.
    QVERIFY(a.ioError().has_value());
    a.sessionBegin();
    QVERIFY(!a.ioError().has_value());
}

void TstTrayExchange::haltDuringWait()
{
    ScopedConfig config(*sim, "shimmed_ratio=0.01\ntray_steps=L\n");
    TrayWorld world;
    Tray &a = world.a;
    setReady(a, false);
    a.exchangeUi();
    // Gives the exchange time to reach its wait for the ready input, so that the halt interrupts
    // the wait itself.
    QTest::qWait(50);
    sim->activeObject->setIsHalting(true);
    QTRY_VERIFY_WITH_TIMEOUT(!a.isExchanging(), 10000);
    const std::optional<Ex> pending = a.ioError();
    QVERIFY(pending.has_value());
    QCOMPARE(pending->error(), Exx::EX_USER_HALT);
    QCOMPARE(pending->brief(), QStringLiteral("User Halting, aborted at (tray (TrayA) exchanging)"));
    a.sessionEnd();
    // The end of a run clears the pending error, just as the beginning of one does.
    QVERIFY(!a.ioError().has_value());
}

void TstTrayExchange::dumbTrayDoesNotWait()
{
    ScopedConfig config(*sim, "shimmed_ratio=0.01\ntray_steps=L\n");
    TrayWorld world;
    // With this option the exchange ends after the script although the ready input is off: no
    // error becomes pending, the pockets are refilled, and the tray is not marked online.
    world.option.setIsTrayDumb(true);
    Tray &m = world.m;
    setReady(m, false);
    m.setIsOnline(false);
    spoil(m);
    QCOMPARE(m.ioExchng(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m.isExchanging(), 10000);
    QVERIFY(!m.ioError().has_value());
    QVERIFY(!m.isOnline());
    QCOMPARE(payloads(m), QSet<int>{0});
}

void TstTrayExchange::refusals()
{
    TrayWorld world;
    world.option.setIsAutoTray(false);
    for (Tray *tray : world.trays()) {
        // The refusal is thrown to the caller before anything starts, so the tray never counts as
        // exchanging.
        const Ex ex = catchEx([&] { tray->ioExchng(); });
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), QStringLiteral("Please exchange %1 manually").arg(tray->ioTag()));
        QVERIFY(!tray->isExchanging());
    }
    world.option.setIsAutoTray(true);
    // Even with automatic exchange allowed, the run cannot exchange the reject tray and is told
    // that it is full.
    const Ex full = catchEx([&] { world.ng.ioExchng(); });
    QCOMPARE(full.brief(), QStringLiteral("TrayNG is full."));
    QVERIFY(!world.ng.isExchanging());

    // The operator's exchange of the reject tray drives nothing and only empties it.
    spoil(world.ng);
    shimTest::startRecording();
    world.ng.exchangeUi();
    QTRY_VERIFY_WITH_TIMEOUT(!world.ng.isExchanging(), 10000);
    QCOMPARE(channelWrites(shimTest::stopRecording()), QList<Write>());
    QCOMPARE(payloads(world.ng), QSet<int>{-2});
    QVERIFY(!world.ng.ioError().has_value());
}

void TstTrayExchange::secondRequestRefused()
{
    TrayWorld world;
    Tray &a = world.a;
    XLogCapture log;
    shimTest::startRecording();
    a.exchangeUi();
    a.exchangeUi();
    // A request during an exchange is no error for the run: it gets 0 and only a warning is
    // logged. Of the three requests one is carried out, hence two writes and two warnings.
    QCOMPARE(a.ioExchng(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!a.isExchanging(), 10000);
    QCOMPARE(channelWrites(shimTest::stopRecording()).size(), 2);
    QCOMPARE(log.count(QStringLiteral("\"TrayA\" is exchanging already"), QtWarningMsg), 2);
    // Over: the next request is taken.
    a.exchangeUi();
    QVERIFY(a.isExchanging());
    QTRY_VERIFY_WITH_TIMEOUT(!a.isExchanging(), 10000);
}

void TstTrayExchange::cardErrorBecomesPending()
{
    TrayWorld world;
    Tray &m = world.m;
    spoil(m);
    shimTest::failEntry("APS_write_d_channel_output", -1);
    m.exchangeUi();
    QTRY_VERIFY_WITH_TIMEOUT(!m.isExchanging(), 10000);
    shimTest::clearFailures();
    QVERIFY(m.ioError().has_value());
    QCOMPARE(m.ioError()->error(), Exx::EX_ADLINK);
    // The tray is reset even though the card refused the write, as after a timeout.
    QCOMPARE(payloads(m), QSet<int>{0});
}

void TstTrayExchange::failingPollReportedOnce()
{
    TrayWorld world;
    // The driver's own mirror reads the inputs too and reports every failure: it rests
    // while only the trays' polling is watched.
    QTimer *mirror = sim->adlink->findChild<QTimer *>();
    QVERIFY(mirror);
    mirror->stop();
    XLogCapture log;
    QSignalSpy reported(sim->xray.get(), &XRay::errorFound);
    world.a.setIsOnline(true);
    shimTest::failEntry("APS_read_d_input", -1);
    // Both exchanger trays poll; each reports its first failure, then only logs.
    const auto stillFailing = [&](const char *tag) {
        return log.count(QStringLiteral("\"%1\" ready input still unreadable").arg(QLatin1String(tag)),
                         QtWarningMsg);
    };
    // The "still unreadable" line appears from a tray's second failure on. Once both trays have
    // logged it, both first failures have been reported and the count below is final.
    QTRY_VERIFY_WITH_TIMEOUT(stillFailing("TrayA") >= 1 && stillFailing("TrayM") >= 1, 10000);
    // The failure is removed before the mirror starts again; otherwise the mirror's own reports
    // would be added to the two expected ones.
    shimTest::clearFailures();
    mirror->start();
    QCOMPARE(reported.size(), 2);
    QCOMPARE(reported.at(0).at(0).value<Ex>().error(), Exx::EX_ADLINK);
    // An input that cannot be read is not taken as "not ready": the tray keeps its last known
    // state.
    QVERIFY(world.a.isOnline());
}

QTEST_GUILESS_MAIN(TstTrayExchange)
#include "tst_tray_exchange.moc"
