// Step scripts: the tokenizer, and running a script against the simulated cards.
#include "SimCards.h"

#include "media/StepScript.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

namespace {

using Write = QPair<qint32, qint32>; // channel, value

// The channel writes of a recording, in order.
QList<Write> channelWrites(const QList<shimTest::Call> &calls)
{
    // Only channel and value are kept, not the board, so writes to the same channel of two boards
    // would look alike here.
    QList<Write> writes;
    for (const shimTest::Call &call : calls)
        if (qstrcmp(call.name, "APS_write_d_channel_output") == 0)
            writes << Write(call.args.at(2), call.args.at(3));
    return writes;
}

} // namespace

// One set of simulated cards serves all the tests and is reset before each of them, data rows
// included.
class TstStepScript : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sim = std::make_unique<SimCards>(0.01); }
    void init() { sim->reset(); }
    void cleanupTestCase() { sim.reset(); }

    void tokenize_data();
    void tokenize();
    void run_data();
    void run();
    void refusedWriteStopsTheScript();
    void haltEndsThePulseAndStartsNoOther();

private:
    // Each point is a board id and a channel. Channels 2 and 3 are the bits 1 << 2 and 1 << 3 that
    // the tests look up in the board's output word.
    QList<QPoint> twoOutputs() const { return {{sim->adlink->b208Id(), 2}, {sim->adlink->b208Id(), 3}}; }
    std::unique_ptr<SimCards> sim;
};

// A run of digits makes one token and any other character a token of its own. Nothing is dropped,
// so the tokens joined together give the script again; skipping what has no meaning is left to
// runSteps().
void TstStepScript::tokenize_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("reel in") << "H10L" << QStringList{"H", "10", "L"};
    QTest::newRow("reel out") << "H100L100" << QStringList{"H", "100", "L", "100"};
    QTest::newRow("blanks") << "H 10 L" << QStringList{"H", " ", "10", " ", "L"};
    QTest::newRow("comma") << "H 10,L" << QStringList{"H", " ", "10", ",", "L"};
    QTest::newRow("fraction") << "H1.5L" << QStringList{"H", "1", ".", "5", "L"};
    QTest::newRow("sign") << "H-20L" << QStringList{"H", "-", "20", "L"};
    // The digits stay text, so the tokenizer has no number range to exceed.
    QTest::newRow("huge") << "H99999999999L" << QStringList{"H", "99999999999", "L"};
    QTest::newRow("lower case") << "h1000l" << QStringList{"h", "1000", "l"};
    QTest::newRow("number last") << "7" << QStringList{"7"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TstStepScript::tokenize()
{
    QFETCH(QString, script);
    QFETCH(QStringList, tokens);
    QCOMPARE(tokenizeSteps(script), tokens);
}

void TstStepScript::run_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<Write>>("writes");
    // The sum of the script's pauses in milliseconds: H50L40H50L needs at least 50 + 40 + 50 =
    // 140.
    QTest::addColumn<int>("leastMs");
    QTest::addColumn<bool>("leftOn");
    // One letter writes all outputs in the order of the list, channel 2 before channel 3.
    const QList<Write> on{{2, 1}, {3, 1}};
    const QList<Write> off{{2, 0}, {3, 0}};
    QTest::newRow("H10L") << "H10L" << on + off << 10 << false;
    QTest::newRow("two pulses") << "H50L40H50L" << on + off + on + off << 140 << false;
    QTest::newRow("blanks and comma") << "H 10,L" << on + off << 10 << false;
    // The point is skipped and splits the number, so the script pauses 1 ms and then 5 ms, 6 in
    // all, instead of 1.5.
    QTest::newRow("fraction pauses twice") << "H1.5L" << on + off << 6 << false;
    // The minus sign is skipped and the 20 after it still counts as a pause.
    QTest::newRow("sign skipped") << "H-20L" << on + off << 20 << false;
    // Too large for a 32-bit count: no pause at all (a wrapped one would hang the test).
    QTest::newRow("huge pause") << "H99999999999L" << on + off << 0 << false;
    // Only the capital letters switch; "h" and "l" are passed over and the 30 between them is
    // still waited.
    QTest::newRow("lower case only pauses") << "h30l" << QList<Write>{} << 30 << false;
    QTest::newRow("ends on") << "L20H" << off + on << 20 << true;
    QTest::newRow("empty") << "" << QList<Write>{} << 0 << false;
}

void TstStepScript::run()
{
    QFETCH(QString, script);
    QFETCH(QList<Write>, writes);
    QFETCH(int, leastMs);
    QFETCH(bool, leftOn);
    // Done before the recording starts, so these writes stay out of the compared list and both
    // outputs begin switched off.
    for (const QPoint &out : twoOutputs())
        sim->adlink->setDoUi(out, false);
    shimTest::startRecording();
    QElapsedTimer clock;
    clock.start();
    runSteps(*sim->adlink, script, twoOutputs(), QStringLiteral("test stepping"));
    const qint64 took = clock.elapsed();
    QCOMPARE(channelWrites(shimTest::stopRecording()), writes);
    // The lower bound proves the pauses were made; the upper one catches a pause that was read far
    // too long.
    QVERIFY2(took >= leastMs && took < 5000, qPrintable(QString::number(took)));
    const qint32 word = sim->outputWord(sim->adlink->b208Id());
    QCOMPARE(bool(word & (1 << 2)), leftOn);
    QCOMPARE(bool(word & (1 << 3)), leftOn);
}

void TstStepScript::refusedWriteStopsTheScript()
{
    const QList<QPoint> out{{sim->adlink->b208Id(), 2}};
    sim->adlink->setDoUi(out.front(), false);
    std::optional<Ex> failure;
    // The script blocks while it pauses, so it runs in a thread of its own and leaves this one
    // free to make the card fail in the middle of the pulse.
    std::unique_ptr<QThread> step(QThread::create([&] {
        try {
            runSteps(*sim->adlink, QStringLiteral("H500L"), out, QStringLiteral("test stepping"));
        } catch (const Ex &ex) {
            // An exception leaving the thread's function would end the program, so it is stored
            // here and read only after wait() has returned.
            failure = ex;
        }
    }));
    step->start();
    // The card refuses from the pause on, so the "L" is the write that fails.
    QTRY_VERIFY_WITH_TIMEOUT(sim->outputWord(sim->adlink->b208Id()) & (1 << 2), 5000);
    // The 500 ms pause is the time there is to get this in before the "L" is written.
    shimTest::failEntry("APS_write_d_channel_output", -1);
    QVERIFY(step->wait(10000));
    shimTest::clearFailures();
    QVERIFY(failure.has_value());
    QCOMPARE(failure->error(), Exx::EX_ADLINK);
    // The refused "L" never reached the card, so the output is still on and has to be switched off
    // by hand, once the failure is cleared.
    QVERIFY(sim->outputWord(sim->adlink->b208Id()) & (1 << 2));
    sim->adlink->setDoUi(out.front(), false);
}

// Switching on starts a mechanism: once the machine halts no "H" is written, while the
// "L" of a pulse under way still is.
void TstStepScript::haltEndsThePulseAndStartsNoOther()
{
    for (const QPoint &out : twoOutputs())
        sim->adlink->setDoUi(out, false);
    // First case: the halt is there before the script starts, so not even the first "H" is written
    // and the exception names the step passed in.
    sim->activeObject->setIsHalting(true);
    shimTest::startRecording();
    Ex ex = catchEx([&] {
        runSteps(*sim->adlink, QStringLiteral("H10L"), twoOutputs(), QStringLiteral("test stepping"));
    });
    QCOMPARE(channelWrites(shimTest::stopRecording()), QList<Write>{});
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (test stepping)"));
    sim->activeObject->setIsHalting(false);

    std::unique_ptr<QThread> step(QThread::create([&] {
        ex = catchEx([&] {
            // Second case: the halt comes during the first pulse. Its "L" is written, the second
            // "H300" is not.
            runSteps(*sim->adlink, QStringLiteral("H300L2000H300L"), twoOutputs(),
                     QStringLiteral("test stepping"));
        });
    }));
    shimTest::startRecording();
    step->start();
    // Channel 3 is written last, so once its bit is set both outputs are on and the halt cannot
    // fall between the two writes.
    QTRY_VERIFY_WITH_TIMEOUT(sim->outputWord(sim->adlink->b208Id()) & (1 << 3), 5000);
    sim->activeObject->setIsHalting(true);
    QVERIFY(step->wait(10000));
    // Cleared ahead of the checks, because a failing QCOMPARE returns at once and would leave the
    // machine halting.
    sim->activeObject->setIsHalting(false);
    QCOMPARE(channelWrites(shimTest::stopRecording()), (QList<Write>{{2, 1}, {3, 1}, {2, 0}, {3, 0}}));
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(sim->outputWord(sim->adlink->b208Id()) & (1 << 2 | 1 << 3), 0);
}

QTEST_GUILESS_MAIN(TstStepScript)
#include "tst_stepscript.moc"
