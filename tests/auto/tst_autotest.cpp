// The self-test on the simulated machine: its banner, the script path with its error
// line, the repetition counter of the window's elements, their settings, and the global
// object that outlives a run.
#include "MachineWorld.h"
#include "XLogCapture.h"
#include "auto/AutoTest.h"
#include "auto/AutoTestOption.h"
#include "driver/Adlink.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {
// The tests build each expected report by appending to this text, so it must match what a run
// sends first, down to the closing line break.
const QString banner = QStringLiteral("========================== Auto Test ==========================\n");
}

class TstAutoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void emptyScriptGivesTheBanner();
    void errorLineIsReportedAsText_data();
    void errorLineIsReportedAsText();
    void incrRaisesEveryElementsCounter();
    void settingsReadAndWrite();
    void globalsOutliveARun();
    void pauseEndsOnARequest_data();
    void pauseEndsOnARequest();

private:
    // Hands the script over as the tool window does and waits for the run's end; the
    // report's lines joined.
    QString run(const QString &script);

    // One simulated machine serves all the tests, so what a test leaves in it, script globals
    // included, is there for the next one. It has to exist before objectRegistry is read.
    std::unique_ptr<MachineWorld> world;
    // Borrowed from objectRegistry in initTestCase, not deleted here.
    AutoTest *test = nullptr;
};

void TstAutoTest::initTestCase()
{
    world = std::make_unique<MachineWorld>();
    // The operator homes the machine before a script may move it.
    QCOMPARE(objectRegistry.adlink->probeAll(), 0);
    test = qobject_cast<AutoTest *>(objectRegistry.autoTest);
    QVERIFY(test);
    // The object lives in a thread of its own, which is why run() waits for finished instead of
    // reading the report as soon as the start call returns.
    QCOMPARE(test->thread()->objectName(), QStringLiteral("threadAutoTest"));
    QCOMPARE(test->id(), ActiveObject::ACT_AUTOTEST);
}

void TstAutoTest::cleanupTestCase()
{
    world.reset();
}

QString TstAutoTest::run(const QString &script)
{
    AutoTestOption element;
    element.setScript(script);
    element.updated();
    // Both spies are set up before the start, so that neither the first report line nor an early
    // finished can be missed.
    QSignalSpy infos(objectRegistry.xray, &XRay::newInfo);
    QSignalSpy finished(test, &Auto::finished);
    objectRegistry.activeObject->startAutoTestUi();
    // The run may end before a wait would begin: the spy is polled.
    QDeadlineTimer limit(30000);
    while (finished.isEmpty() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // This text equals no expected report, so a run that hangs fails the caller's comparison
    // instead of blocking the test.
    if (finished.isEmpty())
        return QStringLiteral("run did not end");
    // Takes in report lines that are still queued when finished is seen.
    QCoreApplication::processEvents();
    QString report;
    for (const QList<QVariant> &info : std::as_const(infos))
        report += info.first().toString();
    return report;
}

void TstAutoTest::emptyScriptGivesTheBanner()
{
    XLogCapture log;
    QCOMPARE(run(QString()), banner);
    QCOMPARE(log.count(QStringLiteral("script:"), QtInfoMsg), 1);
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_IDLE);
}

void TstAutoTest::errorLineIsReportedAsText_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("line");
    // The two info calls add no separator, so "one" and "two" join and the error text follows
    // directly. The angle brackets must come through unchanged, not be taken as markup.
    QTest::newRow("third line") << "test.info('one')\ntest.info('two')\nthrow new Error('<three>')"
                                << "onetwoUncaught exception at line3:Error: <three>\n";
    QTest::newRow("type error")
        << "null.x"
        << "Uncaught exception at line1:TypeError: Cannot read property 'x' of null\n";
}

void TstAutoTest::errorLineIsReportedAsText()
{
    QFETCH(QString, script);
    QFETCH(QString, line);
    XLogCapture log;
    QCOMPARE(run(script), banner + line);
    // Besides the report, a failing run logs one critical message that carries the script's text.
    QCOMPARE(log.count(QStringLiteral("script:\n") + script, QtCriticalMsg), 1);
}

void TstAutoTest::incrRaisesEveryElementsCounter()
{
    AutoTestOption first;
    AutoTestOption second;
    // The two counters start apart, so the result shows an increment of each element's own value:
    // three calls take the first from 0 to 3 and the second from 7 to 10.
    second.write(QStringLiteral("counter"), QStringLiteral("7"));
    QSignalSpy changed(&first, &AutoTestOption::settingsChanged);
    QCOMPARE(run(QStringLiteral("for (var i = 0; i < 3; ++i) test.incr()")), banner);
    // Polled, so that an increment arriving after run() has returned is still waited for. The
    // signal count below is read only once both totals are reached.
    QTRY_COMPARE(first.settings().value(QStringLiteral("counter")).toInt(), 3);
    QTRY_COMPARE(second.settings().value(QStringLiteral("counter")).toInt(), 10);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(first.read(QStringLiteral("hello")), QStringLiteral("world"));
    // What is no number counts from 0.
    first.write(QStringLiteral("counter"), QStringLiteral("many"));
    first.onIncr();
    QCOMPARE(first.read(QStringLiteral("counter")), QStringLiteral("1"));
}

void TstAutoTest::settingsReadAndWrite()
{
    AutoTestOption option;
    QCOMPARE(option.settings(), (QVariantMap{{QStringLiteral("counter"), 0},
                                             {QStringLiteral("hello"), QStringLiteral("world")}}));
    QCOMPARE(option.read(QStringLiteral("absent")), QString());
    QSignalSpy changed(&option, &AutoTestOption::settingsChanged);
    // write() signals even when the value is the same, whereas setSettings() with an equal map and
    // setScript() with an equal text, both further down, stay silent.
    option.write(QStringLiteral("hello"), QStringLiteral("world"));
    QCOMPARE(changed.count(), 1);
    option.write(QStringLiteral("hello"), QStringLiteral("there"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(option.read(QStringLiteral("hello")), QStringLiteral("there"));
    option.setSettings(option.settings());
    QCOMPARE(changed.count(), 2);
    QSignalSpy script(&option, &AutoTestOption::scriptChanged);
    option.setScript(QStringLiteral("a"));
    option.setScript(QStringLiteral("a"));
    QCOMPARE(script.count(), 1);
}

void TstAutoTest::globalsOutliveARun()
{
    // Covers both ways to make a global, a var at the top level and a property of this. The second
    // run reads them as 41 + 1 = 42 and "x", then the type of a tag and the stopping flag, which
    // gives "42xstringfalse".
    QCOMPARE(run(QStringLiteral("var kept = 41; this.other = 'x'")), banner);
    QCOMPARE(run(QStringLiteral(
                 "test.info(String(kept + 1) + other + typeof p7.ioTag + activeObject.isStopping)")),
             banner + QStringLiteral("42xstringfalse"));
}

void TstAutoTest::pauseEndsOnARequest_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("stop") << "stop";
    QTest::newRow("halt") << "halt";
    QTest::newRow("none") << "";
}

// A script that pauses for minutes ends at once on Stop or a halt, as a script that never
// pauses does; left alone, a pause lasts as long as asked.
void TstAutoTest::pauseEndsOnARequest()
{
    QFETCH(QString, request);
    // The pause is long where a request must cut it short, so an end within a second cannot be its
    // natural one. It is short where the test has to sit through it.
    const int pauseMs = request.isEmpty() ? 700 : 8000;
    AutoTestOption element;
    // With a request the break condition is false, so the script loops until it is stopped.
    // Without one it leaves after a single pause.
    element.setScript(QStringLiteral("test.info('pausing'); for (;;) { activeObject.msleep(%1); "
                                     "test.info('paused'); if (%2) break; }")
                          .arg(pauseMs)
                          .arg(request.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
    element.updated();
    QSignalSpy infos(objectRegistry.xray, &XRay::newInfo);
    QSignalSpy errors(objectRegistry.xray, &XRay::errorFound);
    QSignalSpy finished(test, &Auto::finished);
    QElapsedTimer sinceStart;
    sinceStart.start();
    objectRegistry.activeObject->startAutoTestUi();
    // Once "pausing" is reported, the script is just before its msleep call.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(infos.cbegin(), infos.cend(),
                    [](const QList<QVariant> &info) { return info.first().toString() == "pausing"; }),
        30000);
    QElapsedTimer sinceRequest;
    if (!request.isEmpty()) {
        // Into the pause: the request must cut it short, not be seen before it.
        QTest::qWait(200);
        sinceRequest.start();
        if (request == QLatin1String("stop"))
            objectRegistry.activeObject->stopUi();
        else
            objectRegistry.activeObject->haltUi();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
    QCoreApplication::processEvents();
    QString report;
    for (const QList<QVariant> &info : std::as_const(infos))
        report += info.first().toString();
    if (request.isEmpty()) {
        // Measured from before the start, so start-up time is included; the check only shows that
        // the pause was not cut below 700 ms.
        QVERIFY2(sinceStart.elapsed() >= pauseMs, qPrintable(QString::number(sinceStart.elapsed())));
        QCOMPARE(report, banner + QStringLiteral("pausingpaused"));
        QCOMPARE(errors.count(), 0);
    } else {
        QVERIFY2(sinceRequest.elapsed() < 1000, qPrintable(QString::number(sinceRequest.elapsed())));
        QVERIFY2(!report.contains(QStringLiteral("paused")), qPrintable(report));
        if (request == QLatin1String("stop")) {
            // Stop ends the report with a line of its own and raises no error, while a halt raises
            // exactly one error, EX_USER_HALT.
            QCOMPARE(report, banner + QStringLiteral("pausingCancelled.\n"));
            QCOMPARE(errors.count(), 0);
        } else {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().first().value<Ex>().error(), Exx::EX_USER_HALT);
        }
    }
    QTRY_COMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_IDLE);
    // Clears the halting flag before the next row starts a run on the same machine.
    objectRegistry.activeObject->setIsHalting(false);
}

QTEST_MAIN(TstAutoTest)
#include "tst_autotest.moc"
