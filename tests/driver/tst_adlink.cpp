// The driver object: board order and axis numbering, the card-call check, shut-down,
// digital I/O and its labels, the position mirror and its poll timer, the trigger.
#include "SimCards.h"

#include "vision/CameraFake.h"

#include <QLibraryInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// Checks the Adlink driver against simulated motion cards, from set-up and axis numbering to
// labels, position polling, camera triggers and lock order. One SimCards object, with its driver,
// is built once, shared by the test functions and reset before each of them. Tests that depend on
// board order set up a second Adlink of their own after changing what the cards report. Failures
// are injected by naming a card entry and a result code; the tests then read the thrown Ex, the
// output words or the mirrored properties.
class TstAdlink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void axisNumbering_data();
    void axisNumbering();
    void headAxisIndex();
    void failedCardCall_data();
    void failedCardCall();
    void negativeStatusWordFails();
    void uninitStopsAtFailingServoOff();
    void digitalIo();
    void ioLabels();
    void ioLabelsFollowEachDriversBoards();
    void channelNamesMarkedWhereTheyAreLookedUp();
    void mirrorSetterEmitsOnChange();
    void pollTimerFollowsPositions();
    void failingPollReportsAndKeepsRunning();
    void triggerPassFiresFourFrames();
    void triggerRearmReplacesTable();
    void lockHelperRefusesOutOfOrder();

private:
    // Built in initTestCase and not in a constructor, so it lives exactly as long as the test run
    // between the two TestCase hooks.
    std::unique_ptr<SimCards> sim;
};

void TstAdlink::initTestCase()
{
    sim = std::make_unique<SimCards>(0.01);
}

void TstAdlink::init()
{
    // Qt Test runs this before each data row as well as before each plain test. Tests such as
    // failedCardCall end with a forced failure still set, and others leave the homed flag cleared,
    // so the next one relies on this reset.
    sim->reset();
}

void TstAdlink::cleanupTestCase()
{
    // With the dot this is the smart pointer's own reset, which destroys the simulator; the arrow
    // form in init() only puts it back to its starting state.
    sim.reset();
}

void TstAdlink::axisNumbering_data()
{
    QTest::addColumn<bool>("board0HasEightAxes");
    QTest::addColumn<int>("b204");
    QTest::addColumn<QList<qint32>>("axes"); // Z0..Z3, U0..U3, X, Y
    // Axis numbers run on from board to board. With the 8-axis card first, the nozzle axes take 0
    // to 7 and X and Y follow as 8 and 9. With the 4-axis card first, X and Y are 0 and 1 and the
    // nozzle axes start at 4.
    QTest::newRow("b208 on board 0") << true << 1 << QList<qint32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("b204 on board 0") << false << 0 << QList<qint32>{4, 5, 6, 7, 8, 9, 10, 11, 0, 1};
}

void TstAdlink::axisNumbering()
{
    QFETCH(bool, board0HasEightAxes);
    QFETCH(int, b204);
    QFETCH(QList<qint32>, axes);

    // A board that answers without filling in its axis count is taken for the 4-axis card.
    if (!board0HasEightAxes)
        QVERIFY(shimTest::failEntry("APS_get_first_axisId", 0));
    // A driver of its own, because the shared one was set up before the failure above was injected
    // and would keep the usual order.
    Adlink adlink;
    QCOMPARE(adlink.b204Id(), 1); // assumed before set-up
    adlink.setup();
    QCOMPARE(adlink.b204Id(), b204);
    QCOMPARE(adlink.b208Id(), 1 - b204);
    QCOMPARE(adlink.headAxes(), axes);
    QCOMPARE(adlink.axisX(), axes[8]);
    QCOMPARE(adlink.axisY(), axes[9]);
    QCOMPARE(adlink.axisZ0(), axes[0]);
    QCOMPARE(adlink.axisU3(), axes[7]);
    // A point is written as board in x and channel in y. The lock sits on the 4-axis card and
    // clamp 1 on the other, so these two lines show that points on both cards follow the detected
    // order.
    QCOMPARE(adlink.ioLock(), QPoint(b204, 15));
    QCOMPARE(adlink.ioClamp1(), QPoint(1 - b204, 8));
}

void TstAdlink::headAxisIndex()
{
    // In the usual board order the ten head axes are numbered 0 to 9, so index and axis number
    // agree. Axes 10 and 11 exist on the 4-axis card but belong to no head axis, hence -1.
    const Adlink &adlink = *sim->adlink;
    QCOMPARE(adlink.headAxisIndex(8), 8);
    QCOMPARE(adlink.headAxisIndex(9), 9);
    QCOMPARE(adlink.headAxisIndex(0), 0);
    QCOMPARE(adlink.headAxisIndex(7), 7);
    QCOMPARE(adlink.headAxisIndex(10), -1);
    QCOMPARE(adlink.headAxisIndex(11), -1);
    QCOMPARE(adlink.headAxisIndex(-1), -1);
}

void TstAdlink::failedCardCall_data()
{
    // The entry name does two jobs: it picks the card function that is made to fail, and it picks
    // the driver call that reaches that function. A new entry needs a matching branch in
    // failedCardCall.
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("axis disabled") << QByteArray("APS_get_position") << -2031
                                   << "MKERR_AX_DISABLEAxis is disable (Servo off)";
    QTest::newRow("positive is a failure too") << QByteArray("APS_get_position") << 1 << QString();
    QTest::newRow("undocumented code") << QByteArray("APS_read_d_input") << -26 << QString();
    QTest::newRow("time-out") << QByteArray("APS_read_d_input") << -9 << apsErrorText(-9);
}

void TstAdlink::failedCardCall()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, code);
    QFETCH(QString, text);
    QVERIFY(shimTest::failEntry(entry.constData(), code));
    Adlink &adlink = *sim->adlink;
    const Ex ex = catchEx([&] {
        if (entry == "APS_get_position")
            adlink.axesPos({adlink.axisX()});
        else
            adlink.getDi(adlink.ioScreenSensor());
    });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: %1").arg(code));
    QCOMPARE(ex.attachedObject().value("code").toInt(), code);
    QCOMPARE(ex.attachedObject().value("string").toString(), text);
    // The expected text of this row comes from apsErrorText itself, so the comparison above would
    // pass for any text; the prefix check ties it to the right entry.
    if (code == -9)
        QVERIFY(text.startsWith("ERR_TimeOut"));
}

void TstAdlink::negativeStatusWordFails()
{
    Adlink &adlink = *sim->adlink;
    // A positive status word is a reading, not a failure.
    QVERIFY(adlink.__axisIsDone(adlink.axisY()));
    // This entry returns the status word itself, so only its sign tells an error from a reading.
    // Taken as bits, -1 has every bit set, the done bit included, and an unchecked word would pass
    // for a finished move.
    QVERIFY(shimTest::failEntry("APS_motion_status", -1));
    const Ex ex = catchEx([&] { adlink.axesIsDone({adlink.axisY()}); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    QCOMPARE(ex.attachedObject().value("code").toInt(), -1);
    QCOMPARE(ex.attachedObject().value("string").toString(), apsErrorText(-1));
}

void TstAdlink::uninitStopsAtFailingServoOff()
{
    Adlink &adlink = *sim->adlink;
    // The lamp is on the 4-axis card and the clamp on the 8-axis card, so each output word has a
    // bit to lose in the shut-down.
    adlink.setDoUi(adlink.ioGreenLamp(), true);
    adlink.setDoUi(adlink.ioClamp3(), true);
    QVERIFY(shimTest::failEntry("APS_set_servo_on", -2031));
    const Ex ex = catchEx([&] { adlink.uninit(); });
    QCOMPARE(ex.attachedObject().value("code").toInt(), -2031);
    // The outputs of both cards were already off when the servo step failed.
    QCOMPARE(sim->outputWord(0), 0);
    QCOMPARE(sim->outputWord(1), 0);
}

void TstAdlink::digitalIo()
{
    Adlink &adlink = *sim->adlink;
    QCOMPARE(adlink.b204Id(), 1);
    // The knob input reads true while released, so a pressed knob, like a broken wire, reads
    // false.
    QVERIFY(adlink.getDi(QPoint(1, 2))); // emergency knob released
    shimTest::setInput(1, 2, false);
    QVERIFY(!adlink.getDi(QPoint(1, 2)));
    shimTest::setInput(1, 2, true);

    adlink.setDoUi(QPoint(1, 15), true);
    QVERIFY(sim->outputWord(1) & (1 << 15));
    adlink.setDoUi(QPoint(1, 15), false);
    QVERIFY(!(sim->outputWord(1) & (1 << 15)));

    // Nozzle outputs are offsets into the 4-axis card's word: vacuum of nozzle n is bit 16 + n,
    // breaker is bit 20 + n. Breaker 3 is therefore bit 23 and vacuum 0 is bit 16.
    adlink.setNozzleBreaker(3, true);
    QVERIFY(sim->outputWord(1) & (1 << 23));
    adlink.setNozzleVacuum(0, true);
    QVERIFY(sim->outputWord(1) & (1 << 16));
    adlink.setNozzleBreaker(3, false);
    adlink.setNozzleVacuum(0, false);
}

void TstAdlink::ioLabels()
{
    const Adlink &adlink = *sim->adlink;
    // A label is board, direction, channel, then the name. A known channel without a use gives
    // "N/A", while a board or channel outside the tables, such as board 2 or channel 24, gives an
    // empty name after the dash.
    QCOMPARE(adlink.iNames(QPoint(1, 16)), QStringLiteral("1DI16 - Nozzle1 Vacuum"));
    QCOMPARE(adlink.oNames(adlink.ioLock()), QStringLiteral("1DO15 - Lock"));
    // Inputs and outputs have separate names for the same point: channel 15 is the lock as an
    // output and unused as an input.
    QCOMPARE(adlink.iNames(adlink.ioLock()), QStringLiteral("1DI15 - N/A"));
    QCOMPARE(adlink.iNames(adlink.ioTrayMReady()), QStringLiteral("0DI0 - TrayM Ready"));
    QCOMPARE(adlink.oNames(adlink.ioTrayMReady()), QStringLiteral("0DO0 - ReelOut Sig"));
    QCOMPARE(adlink.oNames(adlink.ioScreenSensor()), QStringLiteral("1DO3 - TrayM Exchg"));
    QCOMPARE(adlink.iNames(QPoint(2, 5)), QStringLiteral("2DI5 - "));
    QCOMPARE(adlink.oNames(QPoint(0, 24)), QStringLiteral("0DO24 - "));
}

// Each driver names the points by its own board order, whichever driver asked first.
void TstAdlink::ioLabelsFollowEachDriversBoards()
{
    const Adlink &usual = *sim->adlink;
    QCOMPARE(usual.iNames(QPoint(0, 0)), QStringLiteral("0DI0 - TrayM Ready"));

    // The swap has to come before setup(), which is where a driver learns its board order. The
    // guard undoes it even when a failing comparison returns early.
    shimTest::swapBoards(true);
    const auto unswap = qScopeGuard([] { shimTest::swapBoards(false); });
    Adlink swapped;
    swapped.setup();
    QCOMPARE(swapped.b204Id(), 0);
    QCOMPARE(swapped.iNames(QPoint(0, 0)), QStringLiteral("0DI0 - TrayA Ready"));
    QCOMPARE(swapped.oNames(QPoint(0, 8)), QStringLiteral("0DO8 - Green lamp"));
    QCOMPARE(swapped.iNames(QPoint(1, 0)), QStringLiteral("1DI0 - TrayM Ready"));
    QCOMPARE(swapped.oNames(QPoint(1, 10)), QStringLiteral("1DO10 - Clamp3"));
    QCOMPARE(swapped.iNames(QPoint(1, 16)), QStringLiteral("1DI16 - N/A"));

    // Asked again after the second driver has looked up its own names; a table shared between
    // drivers and filled by the latest one would answer "TrayA Ready" here.
    QCOMPARE(usual.iNames(QPoint(0, 0)), QStringLiteral("0DI0 - TrayM Ready"));
    QCOMPARE(usual.oNames(QPoint(1, 8)), QStringLiteral("1DO8 - Green lamp"));
}

// The labels are looked up in the context "QObject"; marked in any other context they
// would never reach a translation file there.
void TstAdlink::channelNamesMarkedWhereTheyAreLookedUp()
{
    const QString lupdate = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
    if (!QFileInfo(lupdate).isExecutable())
        QSKIP("lupdate is not installed");
    QTemporaryDir dir;
    const QString ts = dir.filePath(QStringLiteral("names.ts"));
    QProcess process;
    // lupdate reads only the one source file and writes its findings to a temporary translation
    // file, so the project's own translations stay untouched.
    process.start(lupdate,
                  {QString::fromUtf8(HANDLER_SOURCE_DIR) + QStringLiteral("/src/driver/AdlinkIo.cpp"),
                   QStringLiteral("-ts"), ts});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QFile file(ts);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // <context><name>…</name><message><source>…</source>…</message>…</context>
    QStringList inQObject;
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Each context gives its name before its messages, so the name read last is the context of
        // the sources that follow.
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source") && context == QLatin1String("QObject"))
            inQObject << xml.readElementText();
    }
    // A parse error also ends the loop above, so without this check a damaged file would look like
    // one with missing names.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    for (const char *name : {"N/A", "TrayM Ready", "EMG Knob", "Screen Sensor", "Nozzle4 Vacuum",
                             "ReelOut Sig", "Clamp8", "Lock", "Upper Cam Lighting", "Nozzle1 Breaker On"})
        QVERIFY2(inQObject.contains(QLatin1String(name)), name);
}

void TstAdlink::mirrorSetterEmitsOnChange()
{
    Adlink &adlink = *sim->adlink;
    QSignalSpy spy(&adlink, &Adlink::axis3CmdChanged);
    // Setting the same value again still returns true, as the property exists, but must not emit a
    // second time.
    QVERIFY(adlink.setProperty("axis3Cmd", 1234));
    QVERIFY(adlink.setProperty("axis3Cmd", 1234));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(adlink.property("axis3Cmd").toInt(), 1234);

    QSignalSpy probedSpy(&adlink, &Adlink::probedChanged);
    // The reset leaves the driver homed, so setting true changes nothing and stays silent; of the
    // two calls with false only the first is a change.
    adlink.setProbed(true);
    QCOMPARE(probedSpy.count(), 0);
    adlink.setProbed(false);
    adlink.setProbed(false);
    QCOMPARE(probedSpy.count(), 1);
}

void TstAdlink::pollTimerFollowsPositions()
{
    Adlink &adlink = *sim->adlink;
    adlink.u1ToW(4321, 1000, 1000, 1000);
    const qint32 u1 = adlink.axisU1();
    // Read straight from the card, this is right as soon as the move returns. The mirrored
    // property catches up only at a later poll, hence the wait below, which keeps the event loop
    // running.
    QCOMPARE(adlink.__axisPos(u1), 4321);
    QTRY_COMPARE_WITH_TIMEOUT(adlink.property(qPrintable(QStringLiteral("axis%1Pos").arg(u1))).toInt(), 4321,
                              5000);
    // Compared without another wait, so command and target must be up to date by the time the
    // position is. For U1, axis 5 in this order, the name built is axis5Cmd.
    QCOMPARE(adlink.property(qPrintable(QStringLiteral("axis%1Cmd").arg(u1))).toInt(), 4321);
    QCOMPARE(adlink.property(qPrintable(QStringLiteral("axis%1TgtPos").arg(u1))).toInt(), 4321);
    // The spare axes of the 4-axis card are never polled.
    QCOMPARE(adlink.axis10Pos(), 0);
    QCOMPARE(adlink.axis11Cmd(), 0);
}

void TstAdlink::failingPollReportsAndKeepsRunning()
{
    QSignalSpy errors(sim->xray.get(), &XRay::errorFound);
    QVERIFY(shimTest::failEntry("APS_get_error_position", -2031));
    // One error would not show that the timer survived it; the second can only come from a later
    // poll.
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 2, 5000);
    QCOMPARE(errors.first().first().value<Ex>().attachedObject().value("code").toInt(), -2031);
    shimTest::clearFailures();

    Adlink &adlink = *sim->adlink;
    adlink.u2ToW(777, 1000, 1000, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(
        adlink.property(qPrintable(QStringLiteral("axis%1Pos").arg(adlink.axisU2()))).toInt(), 777, 5000);
}

void TstAdlink::triggerPassFiresFourFrames()
{
    Adlink &adlink = *sim->adlink;
    CameraFake camera(QStringLiteral("lower"), adlink.ioLowerCamLighting());
    objectRegistry.cameraLower = &camera;
    QSignalSpy frames(&camera, &CameraFake::newFrameWithId);

    adlink.beginTrigger(true, 1000, 2000, 3000, 4000);
    QCOMPARE(huaFrameCount.load(), 1);
    QCOMPARE(adlink.triggerCount(), 0);
    QCOMPARE(adlink.xyToW({20000, 100}, {1000, 1000}, {1000, 1000}, {1000, 1000}), 0);
    // The camera lives on this function's stack, so the registry must let go of it before the
    // function returns.
    objectRegistry.cameraLower = nullptr;

    QCOMPARE(frames.count(), 4);
    QList<qint32> nozzles;
    for (const QList<QVariant> &frame : frames)
        nozzles << frame.at(1).toInt();
    // The frames carry the nozzle as their second signal argument, and the pass delivers them from
    // nozzle 3 down to nozzle 0.
    QCOMPARE(nozzles, (QList<qint32>{3, 2, 1, 0}));
    QCOMPARE(adlink.triggerCount(), 4);
}

void TstAdlink::triggerRearmReplacesTable()
{
    Adlink &adlink = *sim->adlink;
    adlink.setProbed(false);
    adlink.beginTrigger(true, 1, 2, 3, 4);
    adlink.beginTrigger(false, 40, 30, 20, 10); // works before homing too
    QCOMPARE(adlink.triggerCount(), 0);
    qint32 capacity = 0;
    qint32 length = 0;
    aps().APS_get_trigger_table_status(adlink.b204Id(), 0, &capacity, &length);
    // Arming twice with four positions each must leave four entries; a table that was appended to
    // would hold eight.
    QCOMPARE(length, 4);
    QMutexLocker lock(&shimMutex);
    // The positions stay in the order given, even descending. The literal board 1 is the 4-axis
    // card in the usual order.
    QCOMPARE(shimTriggerTable[1][0], (QList<qint32>{40, 30, 20, 10}));
}

void TstAdlink::lockHelperRefusesOutOfOrder()
{
    Adlink &adlink = *sim->adlink;
    // The counter is static and keeps running across tests, so only its growth is compared.
    const quint64 violations = Adlink::lockOrderViolations();
    {
        Adlink::Locks nozzle(adlink, Adlink::LockZ2);
        QCOMPARE(Adlink::locksHeldByThisThread(), quint32(Adlink::LockZ2));
        // Earlier in the order than a held lock, or the held lock itself: refused at once.
        QVERIFY_THROWS_EXCEPTION(std::system_error, Adlink::Locks(adlink, Adlink::LockX | Adlink::LockY));
        QVERIFY_THROWS_EXCEPTION(std::system_error, Adlink::Locks(adlink, Adlink::LockZ2));
        QVERIFY_THROWS_EXCEPTION(std::system_error, adlink.z1ToW(0, 1000, 1000, 1000));
        // A refused request must take nothing: the mask still shows the one lock that was held
        // before.
        QCOMPARE(Adlink::locksHeldByThisThread(), quint32(Adlink::LockZ2));
        // Later in the order is fine.
        Adlink::Locks later(adlink, Adlink::LockU0 | Adlink::LockMove);
    }
    QCOMPARE(Adlink::locksHeldByThisThread(), 0u);
    // Three refusals were made above, two by the helper directly and one inside z1ToW; the
    // permitted later locks do not count.
    QCOMPARE(Adlink::lockOrderViolations(), violations + 3);
    adlink.u0ToW(0, 1000, 1000, 1000);
}

QTEST_MAIN(TstAdlink)
#include "tst_adlink.moc"
