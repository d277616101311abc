// Nozzle height measurement by vacuum contact on the simulator. The Z travel is made
// long, so that the simulated vacuum always answers before the search move ends.
#include "CardWorld.h"
#include "SimCards.h"

#include <QTest>

namespace {

constexpr qint32 zLimit = 1000000;

// The nozzle's vacuum and breaker outputs on the 4-axis card.
qint32 nozzleOutputs(const SimCards &sim, int nozzle)
{
    const qint32 word = sim.outputWord(sim.adlink->b204Id());
    return word & (1 << (16 + nozzle) | 1 << (20 + nozzle));
}

// Raises the halt the moment the search move has been started: the driver logs
// "heighting" with the Z axis right then.
ActiveObject *haltAtSearchOf = nullptr;
QtMessageHandler handlerBeforeHalt = nullptr;

void haltAtSearch(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (haltAtSearchOf && text.startsWith(QLatin1String("heighting ")))
        haltAtSearchOf->setIsHalting(true);
    if (handlerBeforeHalt)
        handlerBeforeHalt(type, context, text);
}

// Holds the search, once its move has been started, until that move has ended: what a
// machine too busy to poll in time does.
qint32 holdSearchOfAxis = -1;
QtMessageHandler handlerBeforeHold = nullptr;

void holdSearchUntilItsMoveEnds(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (holdSearchOfAxis >= 0 && text.startsWith(QLatin1String("heighting "))) {
        const QDeadlineTimer deadline(10000);
        while (!(aps().APS_motion_status(holdSearchOfAxis) & MTS_MDN) && !deadline.hasExpired())
            QThread::msleep(1);
    }
    if (handlerBeforeHold)
        handlerBeforeHold(type, context, text);
}

} // namespace

class TstAdlinkHeighting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void randomFailuresAtTheirRate();
    void rangeChecks_data();
    void rangeChecks();
    void doorOpenDuringSearch();
    void notProbedRefusesApproachAndRetract();
    void haltDuringSearchNamesTheSearch();
    void contactAtTheEndOfTheMoveIsAHeight();

private:
    std::unique_ptr<SimCards> sim;
};

void TstAdlinkHeighting::initTestCase()
{
    sim =
        std::make_unique<SimCards>(0.02, "axes_pos_limit=334200 358160 " + QByteArray::number(zLimit) + "\n");
}

void TstAdlinkHeighting::init()
{
    sim->reset();
}

void TstAdlinkHeighting::cleanupTestCase()
{
    sim.reset();
}

void TstAdlinkHeighting::randomFailuresAtTheirRate()
{
    Adlink &adlink = *sim->adlink;
    constexpr int runs = 200;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        const int nozzle = run % 4;
        try {
            const qint32 height =
                run % 2 ? adlink.autoHeighting(nozzle) : adlink.fastHeighting(nozzle, 300, zLimit - 1);
            if (run % 2)
                QVERIFY2(height >= 0 && height < zLimit, QByteArray::number(height));
            else
                QVERIFY2(height >= 300 && height < zLimit - 1, QByteArray::number(height));
        } catch (const Ex &ex) {
            QCOMPARE(ex.error(), Exx::EX_GENERIC);
            QCOMPARE(ex.brief(), QStringLiteral("Random failure."));
            ++failures;
        }
        QCOMPARE(nozzleOutputs(*sim, nozzle), 0);
        QCOMPARE(adlink.__axisPos(adlink.axisZ(nozzle)), 0);
        QVERIFY(adlink.__axisIsDone(adlink.axisZ(nozzle)));
        QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
    }
    // Rate 0.5 over 200 runs: mean 100, sigma 7.07; six sigma either side.
    QVERIFY2(failures >= 58 && failures <= 142, QByteArray::number(failures));
}

void TstAdlinkHeighting::rangeChecks_data()
{
    QTest::addColumn<qint32>("nozzle");
    QTest::addColumn<qint32>("start");
    QTest::addColumn<qint32>("finish");
    QTest::addColumn<QString>("brief");
    QTest::newRow("start below 0") << 1 << -1 << 100 << "AutoHeight Failed, bad start";
    QTest::newRow("finish below 0") << 1 << 0 << -1 << "AutoHeight Failed, bad finish";
    QTest::newRow("start above limit") << 2 << zLimit + 1 << 100 << "AutoHeight Failed, bad start";
    QTest::newRow("finish above limit") << 2 << 0 << zLimit + 1 << "AutoHeight Failed, bad finish";
    QTest::newRow("both bad, start first") << 3 << zLimit + 1 << -1 << "AutoHeight Failed, bad start";
    QTest::newRow("no such nozzle") << 4 << 0 << 100 << "AutoHeight Failed, bad nozzleId";
    QTest::newRow("negative nozzle") << -1 << 0 << 100 << "AutoHeight Failed, bad nozzleId";
}

void TstAdlinkHeighting::rangeChecks()
{
    QFETCH(qint32, nozzle);
    QFETCH(qint32, start);
    QFETCH(qint32, finish);
    QFETCH(QString, brief);
    shimTest::startRecording();
    const Ex ex = catchEx([&] { sim->adlink->fastHeighting(nozzle, start, finish); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.error(), Exx::EX_HEIGHT);
    QCOMPARE(ex.brief(), brief);
    QCOMPARE(ex.attachedObject(), QJsonObject());
    // Refused before anything was switched or moved.
    QCOMPARE(calls.size(), 0);
    QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
}

void TstAdlinkHeighting::doorOpenDuringSearch()
{
    Adlink &adlink = *sim->adlink;
    // The door is looked at only once the search runs.
    shimTest::setInput(adlink.b204Id(), 3, true);
    const Ex ex = catchEx([&] { adlink.fastHeighting(2, 0, zLimit); });
    shimTest::setInput(adlink.b204Id(), 3, false);
    QCOMPARE(ex.error(), Exx::EX_HEIGHT);
    QCOMPARE(ex.brief(), QStringLiteral("AutoHeight Failed, Door is open."));
    const QJsonObject attached = ex.attachedObject();
    QCOMPARE(attached.value("axis").toInt(), adlink.axisZ2());
    QCOMPARE(attached.value("nozzleId").toInt(), 2);
    QCOMPARE(attached.value("finish").toInt(), zLimit);
    QCOMPARE(attached.value("timeout").toInt(), 15000);
    QVERIFY(attached.contains("elapsed"));
    QCOMPARE(nozzleOutputs(*sim, 2), 0);
    QCOMPARE(adlink.__axisPos(adlink.axisZ2()), 0);
}

void TstAdlinkHeighting::notProbedRefusesApproachAndRetract()
{
    Adlink &adlink = *sim->adlink;
    adlink.setProbed(false);
    shimTest::startRecording();
    const Ex ex = catchEx([&] { adlink.autoHeighting(0); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    QCOMPARE(ex.error(), Exx::EX_ADLINK_NO_PROBED);
    QCOMPARE(ex.brief(), QStringLiteral("Not Probed properly."));
    // The nozzle was vented and its suction switched off before the refused retract.
    QCOMPARE(nozzleOutputs(*sim, 0), 0);
    int stops = 0;
    for (const shimTest::Call &call : calls)
        stops += qstrcmp(call.name, "APS_stop_move") == 0;
    QCOMPARE(stops, 1);
}

// The halt that ends the search is what the caller hears about, and the nozzle is
// back up when it does.
void TstAdlinkHeighting::haltDuringSearchNamesTheSearch()
{
    // Slow enough that the search is still running when the halt is seen.
    ScopedConfig slow(*sim,
                      "shimmed_ratio=0.2\naxes_pos_limit=334200 358160 " + QByteArray::number(zLimit) + "\n");
    Adlink &adlink = *sim->adlink;
    // No output switches, so no vacuum ever answers.
    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", 0));
    XLogCapture log;
    haltAtSearchOf = sim->activeObject.get();
    handlerBeforeHalt = qInstallMessageHandler(haltAtSearch);
    shimTest::startRecording();
    const Ex ex = catchEx([&] { adlink.fastHeighting(2, 0, zLimit - 1); });
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    qInstallMessageHandler(handlerBeforeHalt);
    haltAtSearchOf = nullptr;
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (Probing nozzle 3)"));
    QCOMPARE(log.count(QStringLiteral("re-throw"), QtInfoMsg), 1);
    // The search is stopped, and no retract follows once the machine halts: the approach
    // and the search are the only moves.
    const qint32 z2 = adlink.axisZ2();
    QList<QList<qint32>> moves;
    for (const shimTest::Call &call : calls)
        if (qstrcmp(call.name, "APS_absolute_move") == 0)
            moves << call.args;
    QCOMPARE(moves, (QList<QList<qint32>>{{z2, 0, 40000}, {z2, zLimit - 1, 1000}}));
    QVERIFY(std::any_of(calls.cbegin(), calls.cend(), [&](const shimTest::Call &call) {
        return qstrcmp(call.name, "APS_stop_move") == 0 && call.args == QList<qint32>{z2};
    }));
    QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
    // The operator's next start clears the halt; the nozzle can then be raised.
    sim->activeObject->setIsHalting(false);
    QTRY_VERIFY_WITH_TIMEOUT(adlink.__axisIsDone(z2) && adlink.__axisPos(z2) == zLimit - 1, 20000);
    adlink.z2ToW(0, 40000, 40000, 40000);
    QCOMPARE(adlink.__axisPos(z2), 0);
}

// The nozzle touched on its way down, but the first poll comes only after the move has
// ended: that is a height, not the end of travel.
void TstAdlinkHeighting::contactAtTheEndOfTheMoveIsAHeight()
{
    Adlink &adlink = *sim->adlink;
    holdSearchOfAxis = adlink.axisZ1();
    handlerBeforeHold = qInstallMessageHandler(holdSearchUntilItsMoveEnds);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(handlerBeforeHold);
        holdSearchOfAxis = -1;
    });
    for (int run = 0; run < 5; ++run) {
        try {
            const qint32 height = adlink.fastHeighting(1, 0, 2000);
            QVERIFY2(height >= 0 && height < 2000, QByteArray::number(height));
        } catch (const Ex &ex) {
            // The simulated card's own failure comes only after a contact.
            QCOMPARE(ex.brief(), QStringLiteral("Random failure."));
        }
        QCOMPARE(nozzleOutputs(*sim, 1), 0);
        QCOMPARE(adlink.__axisPos(adlink.axisZ1()), 0);
    }
}

QTEST_MAIN(TstAdlinkHeighting)
#include "tst_adlink_heighting.moc"
