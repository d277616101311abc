// The self-check on the whole simulated machine, with the programmer-unit simulator on
// loopback: the option lines, the fixed sequence's stop, its checks in green and red at
// their tolerance edges, the adapters, the heights, the script path with its errors and
// the machine's failures inside a script, a halt or a stop that ends a script that never
// returns, and a whole fixed sequence with two units.
#include "HttpTestServer.h"
#include "ProductionWorld.h"
#include "XLogCapture.h"
#include "auto/AutoAudit.h"
#include "auto/AutoAuditOption.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Nymra.h"
#include "device/Socket.h"
#include "head/Clamp.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Tray.h"
#include "records/Project.h"

#include <QElapsedTimer>
#include <QLineF>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString br = QStringLiteral("<br/>");
// The verdict markup is compared literally, so a changed space or colour in the report fails the
// tests built on it. Both strings carry their own line break and close the line they follow.
const QString good =
    QStringLiteral("<span style='font-size:8pt; font-weight:600; color:#00aa00;'> -- Good</span><br/>");
const QString ng = QStringLiteral("<span style='font-size:8pt; font-weight:600; background-color: #ffff00; "
                                  "color:#aa0000;'> -- NG</span><br/>");

// Gives the header a run writes before its first check. The numbers come in as text because the
// report prints them without trailing zeros, 2.0 as "2" and 0.25 as "0.25". The heighting range is
// fixed at 2 here, so a test that tunes it can't compare with this header.
QString options(const QString &x, const QString &y, const QString &nozzle, bool script)
{
    return QStringLiteral("**** Options Begin ****<br/>"
                          "Option - allowedDiffX: %1<br/>"
                          "Option - allowedDiffY: %2<br/>"
                          "Option - allowedDiffNozzle: %3<br/>"
                          "Option - heightingUpperZ: 2<br/>"
                          "Option - heightingLowerZ: 2<br/>"
                          "Option - script: %4<br/>"
                          "**** Options End ****<br/><br/>")
        .arg(x, y, nozzle, script ? QStringLiteral("true") : QStringLiteral("false"));
}

// Reference lines are underlined and carry no verdict, unlike the validating lines, which end in
// one of the two strings above.
QString underline(const QString &text)
{
    return QStringLiteral("<u>") + text + QStringLiteral("</u><br/>");
}

// Both indexes count from 0, while the report names units from 1: unit 0 is D1 and unit 5 is D6.
Socket *socketOf(int unit, int index)
{
    return deviceList.at(unit)->socketList().at(index);
}
} // namespace

// The self-check lives on its own thread, so there are two ways to drive it. run() starts it as
// the operator would and gathers what it signals until it has finished; step() calls one of its
// methods directly on the test's thread, which lets a test swap in its own probes and look at
// their calls without locking.
class TstAutoAudit : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: the first and last run once around the whole class,
    // init() before each test and again before each data row.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void optionSettersClampAndAnnounceChangesOnly();
    void emptyScriptStopsAfterTheZCheckWithoutMoving();
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two names have to be changed together.
    void scriptPath_data();
    void scriptPath();
    void zCheckUsesOneReferenceOverAllUnits();
    void zAllZeroGivesNegativeAndReferenceLines();
    void xyChecksAtTheirTolerance_data();
    void xyChecksAtTheirTolerance();
    void indexesBeyondTheSocketCountAreLoggedAndSkipped();
    void adapterVerdictsOfUsedUnits();
    void nozzleSpread_data();
    void nozzleSpread();
    void noUsedInputMeasuresNothingCarried();
    void registeredPartLimitsAutoHeightingToTheMedia();
    void machineFailureInAScriptIsItsError();
    void requestEndsAScriptThatNeverReturns_data();
    void requestEndsAScriptThatNeverReturns();
    void wholeFixedSequenceWithTwoUnits();

private:
    // What one run left behind. The report is the text of its info signals joined in order, with
    // nothing put between them. A run that had to be halted at the time limit keeps ended at
    // false, even if the halt then finished it.
    struct Outcome {
        QString report;
        QList<Ex> errors;
        bool ended = false;
    };
    // Hands the options over as the tool window does, starts the self-check and serves
    // events until it has ended.
    Outcome run(const QString &script, const std::function<void(AutoAuditOption &)> &tune = {},
                const std::function<void()> &meanwhile = {}, int limitMs = 60000);
    // Runs a step of the fixed sequence on this thread with the given options.
    QString step(const std::function<void()> &work, const std::function<void(AutoAuditOption &)> &tune = {});

    std::unique_ptr<ProductionWorld> world;
    // The programmer service of the adapter records: the unit simulator reports none.
    std::unique_ptr<HttpTestServer> service;
    // The taught sockets as the machine came up, put back before each test.
    QList<QPair<QPointF, double>> taught;
    // Taken from the registry and not owned here; it belongs to another thread, so tests reach it
    // through signals, or directly while no run is going on.
    AutoAudit *audit = nullptr;
};

namespace {
// Answers the adapter query from the unit number in the request's path. That number counts from 0,
// so the mismatch shows up as D6 in the report. The slash after the 5 keeps a longer number that
// begins with 5 from matching.
HttpTestReply adapterReply(const HttpTestRequest &request)
{
    // Unit 5's adapter does not match, every other unit's does.
    const bool five = request.target.contains("/device/5/");
    const QByteArray body = QByteArray("{\"usage\": {\"adapter\": \"SA48:") + (five ? "0005" : "0000") +
                            "\", \"adapterCheck\": " + (five ? "false" : "true") + "}}";
    return HttpTestReply{200, body, {}, false};
}
} // namespace

void TstAutoAudit::initTestCase()
{
    // The world has to stand before the registry is read on the next line and before the device
    // list is walked for the taught positions.
    world = std::make_unique<ProductionWorld>(0.05);
    audit = qobject_cast<AutoAudit *>(objectRegistry.autoAudit);
    QVERIFY(audit);
    // run() relies on the mode working on its own thread: this thread has to stay free to serve
    // events, and to send a stop or a halt while a script is busy.
    QCOMPARE(audit->thread()->objectName(), QStringLiteral("threadAutoAudit"));
    QCOMPARE(audit->id(), ActiveObject::ACT_AUTOAUDIT);
    // The script engine is used on the mode's thread only.
    QCOMPARE(audit->m_script->engine()->thread(), audit->thread());
    service = std::make_unique<HttpTestServer>();
    // The positions go into one flat list, by device and then by socket. init() reads them back
    // with the same two loops, so the nesting and the order must stay equal in both places.
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            taught << qMakePair(socket->ordXY(), socket->ordZ());
}

// The machine is built once for all tests, so whatever a test may change is put back here: used
// units and inputs, socket positions, project size, probes, the service's answers and the stop and
// halt flags. A test that changes anything else has to restore it itself.
void TstAutoAudit::init()
{
    world->prepare(QStringLiteral("audit"), 1);
    // Two units used, side by side.
    int at = 0;
    // The walk covers unused units too, since the index into the taught list moves on by one per
    // socket; skipping a unit would hand its positions to the next one. The index is raised in the
    // second read, so both values come from the same entry.
    for (Device *device : std::as_const(deviceList)) {
        device->setIsUsed(device->deviceIndex() < 2);
        for (Socket *socket : device->socketList()) {
            socket->setOrdXY(taught.at(at).first);
            socket->setOrdZ(taught.at(at++).second);
        }
    }
    // Set again before each test because one test replaces the answers with a fixed reply.
    service->setHandler(&adapterReply);
    objectRegistry.option->setProgPort(service->port());
    objectRegistry.project->setSize(4);
    // The probes that tests install hold references to their local variables. Left in place, they
    // would be called after those variables are gone. An empty probe also gives the measuring back
    // to the machine, which the whole sequence needs.
    audit->probeCell = {};
    audit->probeSocket = {};
    // A request left over from a test that ended in a stop or a halt must not reach the next run.
    objectRegistry.activeObject->setIsStopping(false);
    objectRegistry.activeObject->setIsHalting(false);
    for (Io *io : ioInputList())
        io->setIsUsed(io == objectRegistry.trayM);
}

void TstAutoAudit::cleanupTestCase()
{
    // Taken down in the reverse of the order they were built in.
    service.reset();
    world.reset();
}

TstAutoAudit::Outcome TstAutoAudit::run(const QString &script,
                                        const std::function<void(AutoAuditOption &)> &tune,
                                        const std::function<void()> &meanwhile, int limitMs)
{
    // The options are filled in first and handed over by updated(), so a value set after that call
    // would not take part in the run. The tuning comes after the script and could replace it.
    AutoAuditOption element;
    element.setScript(script);
    if (tune)
        tune(element);
    element.updated();
    // The spies are attached before the start, otherwise the header and the first lines could be
    // emitted before anyone listens.
    QSignalSpy infos(objectRegistry.xray, &XRay::newInfo);
    QSignalSpy errors(objectRegistry.xray, &XRay::errorFound);
    QSignalSpy finished(audit, &Auto::finished);
    objectRegistry.activeObject->startAutoAuditUi();
    Outcome outcome;
    QDeadlineTimer limit(limitMs);
    // Serving events here lets signals from the other thread arrive and keeps this thread's own
    // objects working. The callback is called after each round, many times in one run, so a
    // callback that should act once must remember that it has.
    while (finished.isEmpty() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (meanwhile)
            meanwhile();
    }
    // Read before the halt below, so that a run ended by force is still told from one that ended
    // by itself.
    outcome.ended = !finished.isEmpty();
    if (!outcome.ended) {
        // A run over its limit is halted and waited for, so that the next test does not start on a
        // machine that is still busy.
        objectRegistry.activeObject->haltUi();
        finished.wait(30000);
    }
    // Serves what is still queued when the end is seen, so that the last lines and errors are in
    // the spies before they are read.
    QCoreApplication::processEvents();
    for (const QList<QVariant> &info : std::as_const(infos))
        outcome.report += info.first().toString();
    for (const QList<QVariant> &error : std::as_const(errors))
        outcome.errors << error.first().value<Ex>();
    return outcome;
}

// Gives the report of one step alone. No header is written, because the step is called directly
// and not through a start, and errors are not gathered as in run().
QString TstAutoAudit::step(const std::function<void()> &work,
                           const std::function<void(AutoAuditOption &)> &tune)
{
    AutoAuditOption element;
    if (tune)
        tune(element);
    element.updated();
    // A started run takes its copy of the settings itself; a step called directly needs it made
    // here, after updated(), or it would work with the values of an earlier run.
    audit->m_run = audit->settings();
    QSignalSpy infos(objectRegistry.xray, &XRay::newInfo);
    work();
    QCoreApplication::processEvents();
    QString report;
    for (const QList<QVariant> &info : std::as_const(infos))
        report += info.first().toString();
    return report;
}

void TstAutoAudit::optionSettersClampAndAnnounceChangesOnly()
{
    AutoAuditOption option;
    QCOMPARE(option.allowedDiffNozzle(), 1.0);
    QCOMPARE(option.allowedDiffZ(), 2.0);
    QSignalSpy changed(&option, &AutoAuditOption::allowedDiffXChanged);
    // 2.0 is already the default, so setting it must stay silent.
    option.setAllowedDiffX(2.0);
    QCOMPARE(changed.count(), 0);
    option.setAllowedDiffX(0.25);
    option.setAllowedDiffX(0.25);
    QCOMPARE(changed.count(), 1);
    // Values that are not finite are refused and not clamped: infinity leaves 0.25 in place,
    // whereas 25 below is cut to the upper end of the range from 0 to 10 and -1 is raised to 0.
    option.setAllowedDiffX(qQNaN());
    option.setAllowedDiffX(qInf());
    QCOMPARE(option.allowedDiffX(), 0.25);
    option.setAllowedDiffX(25);
    QCOMPARE(option.allowedDiffX(), 10.0);
    option.setAllowedDiffX(-1);
    QCOMPARE(option.allowedDiffX(), 0.0);
    QSignalSpy script(&option, &AutoAuditOption::scriptChanged);
    // A single blank counts as a change from the empty default and is not trimmed away. The
    // difference matters, since an empty script means the fixed sequence and a blank one is run as
    // a script.
    option.setScript(QStringLiteral(" "));
    option.setScript(QStringLiteral(" "));
    QCOMPARE(script.count(), 1);
}

void TstAutoAudit::emptyScriptStopsAfterTheZCheckWithoutMoving()
{
    // The operator presses Stop while the Z check runs.
    const QMetaObject::Connection stop = connect(
        audit, &AutoAudit::info, audit,
        [](const QString &line) {
            if (line.startsWith(QStringLiteral("<b>Checking ordinates {Z}")))
                objectRegistry.activeObject->stopUi();
        },
        Qt::DirectConnection);
    // The stop comes ahead of the steps that move the gantry, so the commanded position must be
    // the same afterwards.
    const QPointF before = objectRegistry.head->xyCmd();
    const Outcome outcome = run(QString(), [](AutoAuditOption &o) {
        o.setAllowedDiffX(0.25);
        o.setAllowedDiffY(2.0);
    });
    // The self-check outlives this test; a connection left behind would stop later runs at their Z
    // check.
    disconnect(stop);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.value(0).brief()));
    QVERIFY(outcome.report.startsWith(
        options(QStringLiteral("0.25"), QStringLiteral("2"), QStringLiteral("1"), false) +
        QStringLiteral("<b>Checking ordinates {Z} for devices</b><br/>")));
    // The Z check is not cut short: its last line still has its verdict, and the cancelled line
    // follows. That no Y heading appears shows that the request is looked at between two checks.
    QVERIFY(outcome.report.endsWith(QStringLiteral(").") + good + QStringLiteral("Cancelled. <br/>")));
    QVERIFY(!outcome.report.contains(QStringLiteral("{Y}")));
    QCOMPARE(objectRegistry.head->xyCmd(), before);
}

void TstAutoAudit::scriptPath_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");
    // Not empty, so it takes the script path, does nothing and leaves the header as the whole
    // report.
    QTest::newRow("one blank") << " "
                               << "";
    QTest::newRow("throws on line 1") << "throw new Error(\"x\")"
                                      << "Uncaught exception at line1:Error: x<br />";
    // The report is HTML, so the message has to be escaped or its markup would be taken as
    // formatting.
    QTest::newRow("markup in the error is shown as text")
        << "var a = 1;\nthrow new Error(\"<b>&\")"
        << "Uncaught exception at line2:Error: &lt;b&gt;&amp;<br />";
    // The text of a script's own line goes out as given, without a line break added.
    QTest::newRow("a line of its own") << "audit.info(\"a\")"
                                       << "a";
    QTest::newRow("reference error")
        << "\n\nnoSuchThing.call()"
        << "Uncaught exception at line3:ReferenceError: noSuchThing is not defined<br />";
}

void TstAutoAudit::scriptPath()
{
    QFETCH(QString, script);
    QFETCH(QString, after);
    XLogCapture log;
    const Outcome outcome = run(script);
    QVERIFY(outcome.ended);
    // An exception thrown by the script itself is a line in the report and no machine error; a
    // failure of the machine inside a script, tested further down, is both.
    QVERIFY(outcome.errors.isEmpty());
    QCOMPARE(outcome.report,
             options(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("1"), true) + after);
    // The script goes to the log only when it failed.
    QCOMPARE(log.count(QStringLiteral("script:\n") + script, QtCriticalMsg),
             after.endsWith(QStringLiteral("<br />")));
}

void TstAutoAudit::zCheckUsesOneReferenceOverAllUnits()
{
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            socket->setOrdZ(5.0);
    // A difference of 1e-14 is rounding noise and must pass, which an exact comparison of the two
    // numbers would not allow.
    socketOf(0, 3)->setOrdZ(5.0 + 1e-14);
    // 0.01 off is already NG although allowedDiffZ stands at its default of 2, so that option has
    // no say in this check.
    socketOf(7, 1)->setOrdZ(5.01);
    const Outcome outcome = run(QStringLiteral("audit.info(\"a\")\naudit.checkDeviceOrdZ()"));
    QVERIFY(outcome.ended);
    QString expected = options(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("1"), true) +
                       QStringLiteral("a<b>Checking ordinates {Z} for devices</b><br/>");
    expected += underline(
        QStringLiteral("Using Z (5.00) as Reference on cell (%1).").arg(socketOf(0, 0)->cellLongName()));
    // All eight units are expected though just two are in use: this check does not look at the
    // used flag. The first socket is the reference and gets no validating line, which is why unit
    // 0 starts at socket 1 and 31 verdicts follow.
    for (int unit = 0; unit < 8; ++unit) {
        for (int s = unit == 0 ? 1 : 0; s < 4; ++s) {
            const bool off = unit == 7 && s == 1;
            expected += QStringLiteral("Validating Z (%1) to (5.00) on cell (%2).")
                            .arg(off ? QStringLiteral("5.01") : QStringLiteral("5.00"),
                                 socketOf(unit, s)->cellLongName());
            expected += off ? ng : good;
        }
    }
    QCOMPARE(outcome.report, expected);
}

void TstAutoAudit::zAllZeroGivesNegativeAndReferenceLines()
{
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            socket->setOrdZ(0);
    // The only value other than 0, placed at the fifteenth socket in the order of the check (3 * 4
    // + 2 = 14, counted from 0), so that sockets lie on both sides of it.
    socketOf(3, 2)->setOrdZ(-1.5);
    const Outcome outcome = run(QStringLiteral("audit.checkDeviceOrdZ()"));
    QString negative;
    QString reference;
    // The loop builds two texts because the report has two passes: first the warnings for all 32
    // sockets, then the comparison. With 0 meaning that no reference is set yet, the first 15
    // sockets each become the reference, and the remaining 17 are 1.50 away from the last one and
    // NG.
    for (int unit = 0; unit < 8; ++unit) {
        for (int s = 0; s < 4; ++s) {
            const QString name = socketOf(unit, s)->cellLongName();
            const QString z = unit == 3 && s == 2 ? QStringLiteral("-1.50") : QStringLiteral("0.00");
            negative +=
                QStringLiteral("<span style='font-size:8pt; font-weight:600; background-color: #ffff00; "
                               "color:#aa0000;'>Negative or Zero Z (%1) on cell (%2).</span><br/>")
                    .arg(z, name);
            // The reference stays 0 until the socket at -1.5 takes it.
            if (unit < 3 || (unit == 3 && s <= 2))
                reference +=
                    underline(QStringLiteral("Using Z (%1) as Reference on cell (%2).").arg(z, name));
            else
                reference += QStringLiteral("Validating Z (0.00) to (-1.50) on cell (%1).").arg(name) + ng;
        }
    }
    QCOMPARE(outcome.report, options(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("1"), true) +
                                 QStringLiteral("<b>Checking ordinates {Z} for devices</b><br/>") + negative +
                                 reference);
}

void TstAutoAudit::xyChecksAtTheirTolerance_data()
{
    QTest::addColumn<double>("allowed");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("isGood");
    // The difference has to be smaller than the tolerance, not equal to it. 0.5 and 100.5 have
    // exact binary forms, so this row really tests the edge and not a rounding error.
    QTest::newRow("exactly the tolerance is NG") << 0.5 << 0.5 << false;
    QTest::newRow("just inside is good") << 0.5 << 0.499 << true;
    // The size of the difference counts, not its sign: 99.25 is 0.75 below the reference.
    QTest::newRow("below, beyond") << 0.5 << -0.75 << false;
    // With a tolerance of 0 even equal positions are NG, since 0 is not smaller than 0.
    QTest::newRow("no tolerance") << 0.0 << 0.0 << false;
}

void TstAutoAudit::xyChecksAtTheirTolerance()
{
    QFETCH(double, allowed);
    QFETCH(double, offset);
    QFETCH(bool, isGood);
    // The X call of the fixed sequence's first column: sockets 0 and 2 of units 0, 2, 4, 6.
    for (const int unit : {0, 2, 4, 6})
        for (const int s : {0, 2})
            socketOf(unit, s)->setOrdXY(QPointF(100.0, 50.0 + unit));
    // Y is set to 0 here and differs between the other units as well; the X check must not be
    // affected by it.
    socketOf(4, 2)->setOrdXY(QPointF(100.0 + offset, 0));
    const Outcome outcome = run(QStringLiteral("audit.checkDeviceSocketOrdX([p0, p2, p4, p6], [0, 2])"),
                                [allowed](AutoAuditOption &o) { o.setAllowedDiffX(allowed); });
    QVERIFY(outcome.ended);
    QString expected = QStringLiteral("<b>Checking ordinates {X} for devices</b><br/>") +
                       underline(QStringLiteral("Using X (100.00) as Reference on cell (%1).")
                                     .arg(socketOf(0, 0)->cellLongName()));
    // Lines come by unit and then by socket, in the order of the script's two lists. The first
    // pair is the reference and is left out.
    for (const int unit : {0, 2, 4, 6}) {
        for (const int s : {0, 2}) {
            if (unit == 0 && s == 0)
                continue;
            // The printed number is rounded to two decimals, the comparison is not: an offset of
            // 0.499 prints as 100.50, the same as an offset of 0.5, yet one is good and the other
            // NG.
            const bool odd = unit == 4 && s == 2;
            expected += QStringLiteral("Validating X (%1) to (100.00) on cell (%2).")
                            .arg(QString::number(odd ? 100.0 + offset : 100.0, 'f', 2),
                                 socketOf(unit, s)->cellLongName());
            expected += odd ? (isGood ? good : ng) : (allowed > 0 ? good : ng);
        }
    }
    QVERIFY(outcome.report.endsWith(expected));
}

void TstAutoAudit::indexesBeyondTheSocketCountAreLoggedAndSkipped()
{
    // Leaves sockets 0 and 1 of a unit valid, so that 2 and 3 are just beyond the end.
    objectRegistry.project->setSize(2);
    for (const int unit : {0, 1})
        for (const int s : {0, 1})
            socketOf(unit, s)->setOrdXY(QPointF(10.0 * (s + 1), 30.0));
    XLogCapture log;
    // A script's list may hold what is no unit: skipped with its own line.
    const Outcome outcome = run(QStringLiteral("audit.checkDeviceSocketOrdY([p0, p1], [2, 3])\n"
                                               "audit.checkDeviceSocketOrdY([p0, clamp0, 7, p1], [-1, 1])"));
    QVERIFY(outcome.ended);
    // The first call has no valid index and leaves its heading alone. In the second, -1 is
    // skipped, so socket 1 of unit 0 becomes the reference; a skipped entry must not take that
    // place.
    QCOMPARE(outcome.report, options(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("1"), true) +
                                 QStringLiteral("<b>Checking ordinates {Y} for devices</b><br/>"
                                                "<b>Checking ordinates {Y} for devices</b><br/>") +
                                 underline(QStringLiteral("Using Y (30.00) as Reference on cell (%1).")
                                               .arg(socketOf(0, 1)->cellLongName())) +
                                 QStringLiteral("Validating Y (30.00) to (30.00) on cell (%1).")
                                     .arg(socketOf(1, 1)->cellLongName()) +
                                 good);
    // Twice each because the index is rejected once per unit, for p0 and p1. The clamp and the
    // number 7 make up the two entries that are no unit.
    QCOMPARE(log.count(QStringLiteral("cell index(2) not valid."), QtCriticalMsg), 2);
    QCOMPARE(log.count(QStringLiteral("cell index(3) not valid."), QtCriticalMsg), 2);
    QCOMPARE(log.count(QStringLiteral("cell index(-1) not valid."), QtCriticalMsg), 2);
    QCOMPARE(log.count(QStringLiteral("not a programmer unit"), QtCriticalMsg), 2);
}

void TstAutoAudit::adapterVerdictsOfUsedUnits()
{
    // Leaves units 0 and 5 in use, one with a matching adapter and one without. Unit 1 must then
    // be missing from the verdicts.
    deviceList.at(1)->setIsUsed(false);
    deviceList.at(5)->setIsUsed(true);
    Outcome outcome = run(QStringLiteral("audit.validateAdapter()"));
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.value(0).brief()));
    // Cuts the header off by its length, so that the verdicts can be compared whole.
    const QString verdicts = outcome.report.mid(
        options(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("1"), true).size());
    QCOMPARE(
        verdicts,
        QStringLiteral(
            "<span style='font-size:8pt; font-weight:600; color:#00aa00;'>adapter MATCH on D1.</span><br/>"
            "<span style='font-size:8pt; font-weight:600; background-color: #ffff00; "
            "color:#aa0000;'>adapter UNMATCH on D6.</span><br/>"));

    // A reply without an adapter record ends the run with its error.
    service->setReply(200, "{\"device\": 0}");
    // The empty script runs the fixed sequence. All four X headings are there when the error ends
    // it, and no line of a height measurement is, which puts the adapter check after the ordinates
    // and before the heights.
    outcome = run(QString());
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.errors.size(), 1);
    QCOMPARE(outcome.errors.first().brief(), QStringLiteral("bad adapter info:"));
    QCOMPARE(outcome.report.count(QStringLiteral("<b>Checking ordinates {X} for devices</b>")), 4);
    QVERIFY(!outcome.report.contains(QStringLiteral("adapter")));
    QVERIFY(!outcome.report.contains(QStringLiteral(">>> ")));
}

void TstAutoAudit::nozzleSpread_data()
{
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<double>("allowed");
    QTest::addColumn<QString>("line");
    // The figure reported is the largest height less the smallest, here 1.50 - 1.00 = 0.50. Unlike
    // the X and Y checks, a spread equal to the tolerance passes, as the first row shows.
    const QList<double> spread{1.00, 1.50, 1.20, 1.10};
    QTest::newRow("0.50 within 0.5") << spread << 0.5
                                     << QStringLiteral("Nozzle heighting zeziz (0.50).") + good;
    QTest::newRow("0.50 beyond 0.4") << spread << 0.4
                                     << QStringLiteral("Nozzle heighting zeziz (0.50) is too big.") + ng;
    // A probe without contact measures 0.
    QTest::newRow("no contact") << QList<double>{1.00, 1.50, -1, 1.10} << 2.0
                                << QStringLiteral("Nozzle heighting zeziz (1.50).") + good;
}

void TstAutoAudit::nozzleSpread()
{
    QFETCH(QList<double>, heights);
    QFETCH(double, allowed);
    QFETCH(QString, line);
    QList<int> probed;
    // Stands in for the real probing. A negative entry in the heights makes it throw as a failed
    // measurement would; the step must note that in the report and go on with the next nozzle,
    // which the list of probed nozzles proves. In that row the failed one counts as 0, so the
    // spread is 1.50 - 0 = 1.50.
    audit->probeCell = [&](Cell *, int nozzleId, double above, double below) {
        probed << nozzleId;
        // Both distances have to be the 2 from the options. With anything else the probe throws,
        // and the report no longer ends as expected.
        if (!qFuzzyCompare(above, 2.0) || !qFuzzyCompare(below, 2.0))
            EX_THROW(Exx::EX_GENERIC, QStringLiteral("range not from the options"));
        if (heights.at(nozzleId) < 0)
            EX_THROW(Exx::EX_CONFIG, QStringLiteral("bad height."));
        return heights.at(nozzleId);
    };
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    Cell *first = trayM->teachCells().first();
    const QString report = step([this] { audit->heightingNozzles(); },
                                [allowed](AutoAuditOption &o) { o.setAllowedDiffNozzle(allowed); });
    QCOMPARE(probed, (QList<int>{0, 1, 2, 3}));
    QVERIFY2(report.endsWith(line), qPrintable(report));
    // One such line per nozzle, the failed one included.
    QCOMPARE(report.count(QStringLiteral(">>> <span")), 4);
    QVERIFY(report.startsWith(
        QStringLiteral(">>> <span style='font-size:8pt; font-weight:600; color:#000000;'> %1 To %2, </span>")
            .arg(nozzleList.at(0)->nozzleName(), first->cellLongName())));
    if (heights.contains(-1))
        QVERIFY(
            report.contains(QStringLiteral(" -- bad height. <span style='font-size:8pt; font-weight:600; "
                                           "background-color: #ffff00; color:#aa0000;'>Failed</span> -- ")));
    // The gantry went over the cell with the last nozzle.
    QVERIFY(QLineF(objectRegistry.head->xyCmd(), objectRegistry.head->nozzleXY(first->ordXY(), 3)).length() <
            0.01);
}

void TstAutoAudit::noUsedInputMeasuresNothingCarried()
{
    for (Io *io : ioInputList())
        io->setIsUsed(false);
    int probes = 0;
    // The probes count their calls and return the count as the height, so a call that should not
    // happen shows up in the number.
    audit->probeCell = [&probes](Cell *, int, double, double) { return double(++probes); };
    audit->probeSocket = [&probes](Socket *, int, double, double) { return double(++probes); };
    const QString noInput =
        QStringLiteral("<span style='font-size:8pt; font-weight:600; background-color: #ffff00; "
                       "color:#aa0000;'>No input used!</span><br/>");
    QCOMPARE(step([this] { audit->heightingNozzles(); }), noInput);
    QCOMPARE(probes, 0);
    // The used aux medium is still measured; then the media step and the sockets' step
    // each say so, and nothing needing the carried part is probed.
    int auxCells = 0;
    // Works out the expected number from the aux media in use instead of fixing it. The NG tray is
    // left out because its cells are not measured here.
    for (Io *io : ioAuxList())
        auxCells += io->isUsed() && io->ioId() != Io::IOIDTRAYNG ? int(io->teachCells().size()) : 0;
    const QString report = step([this] { audit->autoHeighting(); });
    QVERIFY(report.endsWith(QStringLiteral("<br/>") + noInput + noInput));
    QCOMPARE(report.count(QStringLiteral(">>> <span")), auxCells);
    QCOMPARE(probes, auxCells);
}

void TstAutoAudit::registeredPartLimitsAutoHeightingToTheMedia()
{
    int sockets = 0;
    // Returning the taught height means no difference at all, so each measured cell must come out
    // as Ok.
    audit->probeCell = [](Cell *cell, int, double, double) { return cell->ordZ(); };
    audit->probeSocket = [&sockets](Socket *socket, int, double, double) {
        ++sockets;
        return socket->ordZ();
    };
    // The input alone, no aux medium.
    for (Io *io : ioAuxList())
        io->setIsUsed(io == objectRegistry.trayM);
    // One socket holding a part with an id is enough to keep the self-check away from all sockets,
    // the empty ones included.
    Socket *held = socketOf(1, 2);
    held->setPayloadId(7);
    const Outcome limited = run(QStringLiteral("audit.autoHeighting()"));
    // Freed before the first check, since a failing check leaves the test at once and the part
    // would stay in the socket for the tests after it.
    held->setPayloadId(Holder::Free);
    QVERIFY(limited.ended);
    QVERIFY2(limited.errors.isEmpty(), qPrintable(limited.errors.value(0).brief()));
    QCOMPARE(sockets, 0);
    // TrayM's three taught cells; as the input it is no output to measure with the part.
    QCOMPARE(limited.report.count(QStringLiteral("</span> -- ")), 3);
    QCOMPARE(limited.report.count(QStringLiteral("color:#00aa00;'>Ok</span>")), 3);

    // The same call with no part held: now the sockets are measured too, which shows that the part
    // was what held them back.
    const Outcome all = run(QStringLiteral("audit.autoHeighting()"));
    QVERIFY2(all.errors.isEmpty(), qPrintable(all.errors.value(0).brief()));
    // Units 0 and 1 with their four sockets each; the clamps were closed.
    QCOMPARE(sockets, 8);
    QVERIFY(all.report.contains(QStringLiteral(" Switch On: %1, ").arg(clampList.at(0)->clampName())));
    QVERIFY(!all.report.contains(socketOf(2, 0)->cellLongName()));
    QVERIFY(all.report.contains(socketOf(1, 3)->cellLongName()));
}

void TstAutoAudit::machineFailureInAScriptIsItsError()
{
    const QString script = QStringLiteral("var kept = 1;\nhead.cameraTo(Qt.point(1e6, 0), 1)\n");
    QString brief;
    // Repeated so that anything a failed run leaves in the engine or in the error handling would
    // show up. Each run must give exactly one error, neither none nor one from the run before.
    for (int i = 0; i < 100; ++i) {
        const Outcome outcome = run(script);
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.errors.size(), 1);
        brief = outcome.errors.first().brief();
        QVERIFY(!brief.isEmpty());
        QVERIFY2(
            outcome.report.endsWith(
                QStringLiteral("Uncaught exception at line2:Error: %1<br />").arg(brief.toHtmlEscaped())),
            qPrintable(outcome.report));
    }
    // The engine and the sink still serve: a script catches the failure and goes on.
    const Outcome after = run(QStringLiteral(
        "try { head.cameraTo(Qt.point(1e6, 0), 1) } catch (e) { audit.info('caught ' + e.message) }"));
    QVERIFY(after.report.endsWith(QStringLiteral("caught ") + brief));
    // Catching the failure lets the script go on but does not hide it: the machine error is still
    // reported once.
    QCOMPARE(after.errors.size(), 1);
}

void TstAutoAudit::requestEndsAScriptThatNeverReturns_data()
{
    QTest::addColumn<bool>("halt");
    QTest::newRow("halt") << true;
    QTest::newRow("stop") << false;
}

// A halt ends it with its error; a stop (the operator's Stop button) ends it quietly with
// the line of a cancelled check, also when the script never looks at the request.
void TstAutoAudit::requestEndsAScriptThatNeverReturns()
{
    QFETCH(bool, halt);
    QElapsedTimer sinceRequest;
    const Outcome outcome = run(QStringLiteral("while (true) {}"), {}, [&sinceRequest, halt] {
        // The timer doubles as a flag: it is not valid until started, so the request is sent once
        // although this is called after each round of events. Waiting for the mode to be active
        // keeps the request from coming before the run has begun.
        if (!sinceRequest.isValid() &&
            objectRegistry.activeObject->activeId() == ActiveObject::ACT_AUTOAUDIT) {
            // Gives the script time to be inside its loop, so that the request has to break into
            // running code.
            QTest::qWait(200);
            if (halt)
                objectRegistry.activeObject->haltUi();
            else
                objectRegistry.activeObject->stopUi();
            sinceRequest.start();
        }
    });
    QVERIFY(outcome.ended);
    // Counted from the request and not from the start of the run. Without this bound, a script
    // ended just by the time limit could not be told from one ended by the request.
    QVERIFY(sinceRequest.elapsed() < 5000);
    if (halt) {
        QCOMPARE(outcome.errors.size(), 1);
        QCOMPARE(outcome.errors.first().error(), Exx::EX_USER_HALT);
    } else {
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.value(0).brief()));
        QVERIFY2(outcome.report.endsWith(QStringLiteral("Cancelled. <br/>")), qPrintable(outcome.report));
    }
    QCOMPARE(objectRegistry.activeObject->activeId(), ActiveObject::ACT_IDLE);
    // The next run starts afresh.
    QVERIFY(run(QStringLiteral("audit.info('again')")).report.endsWith(QStringLiteral("again")));
}

void TstAutoAudit::wholeFixedSequenceWithTwoUnits()
{
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    Cell *first = nullptr;
    // Takes the first used cell in the order of the taught cells, which is where the part is
    // expected to be picked up.
    for (Cell *cell : trayM->teachCells())
        if (cell->isUsed() && !first)
            first = cell;
    QVERIFY(first);
    // A part without record waits in the first cell.
    first->setPayloadId(0);
    // The id is read back and not assumed to be 0, so that the check at the end compares with what
    // the cell really held.
    const int part = first->payloadId();
    Nozzle *carrier = nozzleList.at(objectRegistry.option->defaultNozzle());
    // No probe is replaced here, so the simulated machine makes the movements and measurements
    // itself, and the limit is raised from one minute to four.
    const Outcome outcome = run(QString(), {}, {}, 240000);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.value(0).brief()));
    QCOMPARE(outcome.report.count(QStringLiteral("<b>Checking ordinates {Y} for devices</b>")), 8);
    QCOMPARE(outcome.report.count(QStringLiteral("<b>Checking ordinates {X} for devices</b>")), 4);
    QVERIFY(outcome.report.contains(QStringLiteral("adapter MATCH on D1.")));
    QVERIFY(outcome.report.contains(QStringLiteral("adapter MATCH on D2.")));
    QVERIFY(!outcome.report.contains(QStringLiteral("adapter MATCH on D3.")));
    QVERIFY(outcome.report.contains(QStringLiteral("Nozzle heighting zeziz (")));
    // Four nozzles on the first cell, TrayM's three cells, the eight used sockets.
    QCOMPARE(outcome.report.count(QStringLiteral(">>> <span")), 4 + 3 + 8);
    QVERIFY(!outcome.report.contains(QStringLiteral("Cancelled")));
    // The part that was carried for measuring must be back in its cell with the same id, and
    // neither the nozzle nor a socket of the two used units may still hold one.
    QCOMPARE(first->payloadId(), part);
    QVERIFY(!carrier->isLoaded());
    for (int unit : {0, 1})
        for (Socket *socket : deviceList.at(unit)->ioCells())
            QVERIFY(!socket->isLoaded());
}

QTEST_MAIN(TstAutoAudit)
#include "tst_autoaudit.moc"
