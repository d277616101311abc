#include "CardWorld.h"

#include <QElapsedTimer>
#include <QTest>

namespace {
bool input(qint32 board, qint32 channel)
{
    return aps().APS_read_d_channel_input(board, 0, channel) == 1;
}

void setOutputWord(qint32 board, qint32 word)
{
    QMutexLocker lock(&shimMutex);
    shimDo[board] = word;
}

void setInputWord(qint32 board, qint32 word)
{
    QMutexLocker lock(&shimMutex);
    shimDi[board] = word;
}
} // namespace

class TstShimIo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reactions_data();
    void reactions();
    void unchangedOutputStartsNothing();
    void closeEndsWhatIsUnderWay();
    void wordsAndGroups();
    void triggerList();

private:
    bool anyReactionRunning() const;
    std::unique_ptr<CardWorld> world;
};

void TstShimIo::initTestCase()
{
    world = std::make_unique<CardWorld>(1.0);
}

bool TstShimIo::anyReactionRunning() const
{
    for (int id = shimReelOutSigWorker; id <= shimBreakerWorker; ++id)
        if (world->workerRunning(id))
            return true;
    return false;
}

void TstShimIo::init()
{
    world->setShimmedRatio(1.0);
    setOutputWord(0, 0);
    setOutputWord(1, 0);
    setInputWord(0, 0x1);
    setInputWord(1, 0x5);
}

void TstShimIo::cleanup()
{
    world->activeObject.setIsHalting(true);
    QTRY_VERIFY_WITH_TIMEOUT(!anyReactionRunning(), 5000);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    QVERIFY(shimPool().waitForDone(5000));
    world->activeObject.setIsHalting(false);
}

// Each row: outputs and inputs as they stand, the write, the input it drives with its
// value right after the write and after the delay, the unscaled delay, and the worker
// that carries it.
void TstShimIo::reactions_data()
{
    QTest::addColumn<int>("outputs0");
    QTest::addColumn<int>("outputs1");
    QTest::addColumn<int>("inputs0");
    QTest::addColumn<int>("inputs1");
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("inBoard");
    QTest::addColumn<int>("inChannel");
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<bool>("after");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("worker");
    QTest::addColumn<QString>("logAtOnce");
    QTest::addColumn<QString>("logAfter");

    // clang-format off
    QTest::newRow("ReelOut Sig")     << 0 << 0 << 0x1 << 0x7 << 0 << 0 << 1 << 1 << 1 << false << true << 200 << 23 << "" << "";
    QTest::newRow("ReelOut Start")   << 0 << 0 << 0x1 << 0x7 << 0 << 1 << 1 << 1 << 1 << false << true << 200 << 24 << "" << "";
    QTest::newRow("Clamp1 set")      << 0 << 0 << 0x1 << 0x5 << 0 << 8 << 1 << 0 << 8 << false << true << 500 << 25 << "" << "";
    QTest::newRow("Clamp2 cleared")  << 0x200 << 0 << (0x1 | 1 << 9) << 0x5 << 0 << 9 << 0 << 0 << 9 << true << false << 500 << 25 << "" << "";
    QTest::newRow("TrayA Exchg")     << 0 << 0 << 0x1 << 0x5 << 1 << 2 << 1 << 1 << 0 << false << true << 10000 << 26 << "trayM no ready" << "trayM ready";
    QTest::newRow("TrayM Exchg")     << 0 << 0 << 0x1 << 0x5 << 1 << 3 << 1 << 0 << 0 << false << true << 10000 << 27 << "trayA no ready" << "trayA ready";
    QTest::newRow("Nozzle1 Vacuum on")  << 0 << 0 << 0x1 << 0x5 << 1 << 16 << 1 << 1 << 16 << false << true << 10 << 28 << "" << "";
    QTest::newRow("Nozzle3 Vacuum off") << 0 << (1 << 18) << 0x1 << (0x5 | 1 << 18) << 1 << 18 << 0 << 1 << 18 << true << false << 10 << 28 << "" << "";
    QTest::newRow("vacuum under breaker") << 0 << (1 << 20) << 0x1 << (0x5 | 1 << 16) << 1 << 16 << 1 << 1 << 16 << true << false << 10 << 28 << "" << "";
    QTest::newRow("Nozzle2 Breaker on")  << 0 << (1 << 17) << 0x1 << (0x5 | 1 << 17) << 1 << 21 << 1 << 1 << 17 << true << false << 10 << 29 << "" << "";
    QTest::newRow("Nozzle2 Breaker off") << 0 << (1 << 17 | 1 << 21) << 0x1 << 0x5 << 1 << 21 << 0 << 1 << 17 << false << true << 10 << 29 << "" << "";
    // clang-format on
}

void TstShimIo::reactions()
{
    QFETCH(int, outputs0);
    QFETCH(int, outputs1);
    QFETCH(int, inputs0);
    QFETCH(int, inputs1);
    QFETCH(int, board);
    QFETCH(int, channel);
    QFETCH(int, value);
    QFETCH(int, inBoard);
    QFETCH(int, inChannel);
    QFETCH(bool, atOnce);
    QFETCH(bool, after);
    QFETCH(int, delay);
    QFETCH(int, worker);
    QFETCH(QString, logAtOnce);
    QFETCH(QString, logAfter);
    // Every delay scaled to the same 150 ms: long enough to see the reaction pending and
    // its worker registered, short enough that no halt is needed. A delay shorter than
    // the row's shows as an input that changes too early.
    constexpr int scaledMs = 150;
    world->setShimmedRatio(double(scaledMs) / delay);
    setOutputWord(0, outputs0);
    setOutputWord(1, outputs1);
    setInputWord(0, inputs0);
    setInputWord(1, inputs1);

    XLogCapture log;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(aps().APS_write_d_channel_output(board, 0, channel, value), 0);
    QCOMPARE(aps().APS_read_d_channel_output(board, 0, channel), value);
    QCOMPARE(input(inBoard, inChannel), atOnce);
    if (!logAtOnce.isEmpty())
        QCOMPARE(log.count(logAtOnce, QtInfoMsg), 1);

    // On a loaded machine the reaction may already be over when the test looks: its
    // result then stands for the worker having run.
    QTRY_VERIFY_WITH_TIMEOUT(world->workerRunning(worker) || input(inBoard, inChannel) == after, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(input(inBoard, inChannel), after, 5000);
    QVERIFY2(clock.elapsed() >= scaledMs - 10, qPrintable(QString::number(clock.elapsed())));
    // A gross delay only; the precise figures are the benchmark's.
    QVERIFY2(clock.elapsed() <= qMax<qint64>(10 * scaledMs, 1000),
             qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(!world->workerRunning(worker), 5000);
    if (!logAfter.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(log.count(logAfter, QtInfoMsg), 1, 5000);
}

// The program's end follows the card's close: nothing the simulator started may still
// run then. A tray exchange takes 10 s and a move a while; the close ends both at once.
void TstShimIo::closeEndsWhatIsUnderWay()
{
    QCOMPARE(aps().APS_write_d_channel_output(1, 0, 2, 1), 0);
    QCOMPARE(aps().APS_absolute_move(0, 10000000, 100000), 0);
    QTRY_VERIFY_WITH_TIMEOUT(world->workerRunning(shimTrayAWorker), 5000);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(aps().APS_close(), 0);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(shimPool().activeThreadCount(), 0);
    QVERIFY(!anyReactionRunning());
    QVERIFY(!world->workerRunning(shimMoveWorker));
    // The simulator goes on after a close, as the card does after it is opened again.
    QCOMPARE(aps().APS_write_d_channel_output(1, 0, 2, 0), 0);
    QCOMPARE(aps().APS_write_d_channel_output(1, 0, 2, 1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(world->workerRunning(shimTrayAWorker), 5000);
}

void TstShimIo::unchangedOutputStartsNothing()
{
    setOutputWord(0, 0x1);
    setInputWord(1, 0x7);
    QCOMPARE(aps().APS_write_d_channel_output(0, 0, 0, 1), 0);
    QVERIFY(input(1, 1));
    QVERIFY(!world->workerRunning(shimReelOutSigWorker));

    // A whole word is written as it is, with no reaction.
    QCOMPARE(aps().APS_write_d_output(1, 0, 0xFFFFFF), 0);
    qint32 word = 0;
    aps().APS_read_d_output(1, 0, &word);
    QCOMPARE(word, 0xFFFFFF);
    aps().APS_read_d_input(1, 0, &word);
    QCOMPARE(word, 0x7);
    QVERIFY(!anyReactionRunning());
}

void TstShimIo::wordsAndGroups()
{
    XLogCapture log;
    qint32 word = 0;
    QCOMPARE(aps().APS_read_d_input(1, 1, &word), 0);
    QCOMPARE(word, 0x5);
    QCOMPARE(log.count(QStringLiteral("No such group. 1"), QtCriticalMsg), 1);
    QCOMPARE(aps().APS_write_d_output(0, 2, 0x30), 0);
    QCOMPARE(aps().APS_read_d_output(0, 0, &word), 0);
    QCOMPARE(word, 0x30);
    QCOMPARE(log.count(QStringLiteral("No such group. 2"), QtCriticalMsg), 1);
}

void TstShimIo::triggerList()
{
    XLogCapture log;
    const qint32 first[] = {10, -20};
    const qint32 second[] = {30, 40};
    aps().APS_reset_trigger_table(1, 0);
    aps().APS_set_trigger_table_data(1, 0, first, 2);
    aps().APS_set_trigger_table_data(1, 0, second, 2);
    const auto records = log.records();
    QCOMPARE(records.size(), 2);
    for (const auto &record : records)
        QVERIFY(record.text.contains(QStringLiteral("APS_set_trigger_table_data_shim(")));
    QVERIFY(records[0].text.endsWith(QStringLiteral(" 1 0 2 [10,-20]")));
    QVERIFY(records[1].text.endsWith(QStringLiteral(" 1 0 2 [30,40]")));
    qint32 capacity = 0;
    qint32 length = 0;
    aps().APS_get_trigger_table_status(1, 0, &capacity, &length);
    QCOMPARE(capacity, 100);
    QCOMPARE(length, 4);
    {
        QMutexLocker lock(&shimMutex);
        QCOMPARE(shimTriggerTable[1][0], QList<qint32>({10, -20, 30, 40}));
    }
    // Whichever list is named, the armed one is emptied.
    aps().APS_reset_trigger_table(0, 1);
    aps().APS_get_trigger_table_status(1, 0, &capacity, &length);
    QCOMPARE(length, 0);
}

QTEST_GUILESS_MAIN(TstShimIo)
#include "tst_shim_io.moc"
