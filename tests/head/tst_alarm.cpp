// The tower light, buzzer and door lock on the simulated cards: the status patterns, the
// buzzer period, the lock, the read-back, the activity table and refused writes.
#include "CardWorld.h"
#include "PeripheralWorld.h"
#include "head/Alarm.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Channels of the 4-axis card's outputs.
constexpr qint32 chGreen = 8;
// The numbers serve as bit positions in the output word too: yellow on channel 9 is the mask 1 <<
// 9, or 512.
constexpr qint32 chYellow = 9;
constexpr qint32 chRed = 10;
constexpr qint32 chBuzzer = 11;
constexpr qint32 chLock = 15;

// The output channels written while recording, as "channel=value".
QStringList outputWrites(const QList<shimTest::Call> &calls, qint32 board)
{
    // Keeps the order of the calls, so callers can check sequences: switching red on and then off
    // gives "10=1", "10=0". Writes of the whole output word with APS_write_d_output are not
    // listed.
    QStringList writes;
    for (const shimTest::Call &call : calls)
        if (qstrcmp(call.name, "APS_write_d_channel_output") == 0 && call.args.value(0) == board)
            writes << QStringLiteral("%1=%2").arg(call.args.value(2)).arg(call.args.value(3));
    return writes;
}

} // namespace

// The simulated cards live for the whole run, while each test gets a new alarm and configuration.
// Most tests check two sides: the alarm's properties and the outputs that reached the card.
class TstAlarm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void errorStatusSoundsTheBuzzerForItsSeconds();
    void alarmBuzzClearedKeepsTheBuzzerOff();
    void busyWithinTheBuzzerTimeSilencesAndLocks();
    void patterns_data();
    void patterns();
    void buzzSeconds_data();
    void buzzSeconds();
    void statusSlots_data();
    void statusSlots();
    void allOffInOrder_data();
    void allOffInOrder();
    void readBack();
    void writingTheCurrentValueWritesNothing();
    void refusedWritesGoToXRay();
    void activityTable_data();
    void activityTable();

private:
    // An alarm built from a configuration whose patterns are given (or the defaults).
    void makeAlarm(const QByteArray &patterns = {});
    qint32 b204() const { return sim->adlink->b204Id(); }
    // Reads the simulated card and not the alarm, so a property that changed without its write
    // shows up as a difference.
    bool output(qint32 channel) const { return sim->outputWord(b204()) & (1 << channel); }

    std::unique_ptr<PeripheralWorld> sim;
    // Points into the world held by sim and is valid only as long as that lives.
    Option *option = nullptr;
    // Declared before the alarm so that it is destroyed after it; the object registry holds a
    // plain pointer to it.
    std::unique_ptr<Config> config;
    std::unique_ptr<Alarm> alarm;
    QTemporaryDir dir;
    // Numbers the configuration files, so every alarm reads a file of its own.
    int configs = 0;
};

void TstAlarm::initTestCase()
{
    sim = std::make_unique<PeripheralWorld>();
    option = &sim->option;
}

// Qt Test calls this before every data row as well as before every plain test, so no row sees the
// outputs or the alarm of the one before.
void TstAlarm::init()
{
    // A card failure set up by an earlier test stays in force until cleared and would refuse this
    // test's writes.
    shimTest::clearFailures();
    option->setAlarmBuzz(true);
    // Clears all outputs directly on the card, before the new alarm exists. Tests that list the
    // writes rely on this known start.
    aps().APS_write_d_output(b204(), 0, 0);
    makeAlarm();
}

void TstAlarm::cleanup()
{
    // The alarm goes first, while the configuration it was built with is still registered; then
    // the world's own configuration is put back.
    alarm.reset();
    objectRegistry.config = sim->config.get();
}

void TstAlarm::cleanupTestCase()
{
    sim.reset();
}

// The patterns are whole ini lines, each with its line end. They land in the [General] section
// because they follow its other entries.
void TstAlarm::makeAlarm(const QByteArray &patterns)
{
    // The old alarm must be gone before its configuration is replaced below.
    alarm.reset();
    QFile ini(dir.filePath(QStringLiteral("config-%1.ini").arg(++configs)));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nshimmed_card=true\nshimmed_ratio=0.1\n" + patterns);
    ini.close();
    config = std::make_unique<Config>(ini.fileName());
    // Has to be set before the alarm is built, and again for each new configuration: the
    // assignment above has just destroyed the one registered before.
    objectRegistry.config = config.get();
    alarm = std::make_unique<Alarm>();
    // Shortens a buzzer second to 100 ms, so the four seconds of "buzz" last about 400 ms.
    alarm->setBuzzSecondMs(100);
}

void TstAlarm::errorStatusSoundsTheBuzzerForItsSeconds()
{
    QSignalSpy buzzSpy(alarm.get(), &Alarm::buzzChanged);
    shimTest::startRecording();
    // Started before the status is set, so that the time measured covers the whole buzzer period.
    QElapsedTimer clock;
    clock.start();
    alarm->onAlarmError();
    QVERIFY(alarm->red());
    QVERIFY(!alarm->yellow());
    QVERIFY(!alarm->green());
    QVERIFY(!alarm->lock());
    QVERIFY(alarm->buzz());
    QVERIFY(output(chRed) && output(chBuzzer));
    QVERIFY(!output(chYellow) && !output(chGreen) && !output(chLock));

    // "buzz" is four buzzer seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!alarm->buzz(), 5000);
    // Four buzzer seconds of 100 ms make 400 ms; the bound of 360 leaves a tenth for a timer that
    // fires early.
    QVERIFY2(clock.elapsed() >= 360, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!output(chBuzzer));
    QVERIFY(output(chRed));
    // Yellow, green and lock are missing from the list because they were off already, and setting
    // a value that already holds writes nothing.
    QCOMPARE(outputWrites(shimTest::stopRecording(), b204()),
             (QStringList{QStringLiteral("10=1"), QStringLiteral("11=1"), QStringLiteral("11=0")}));
    // One change when the buzzer goes on and one when it goes off.
    QCOMPARE(buzzSpy.count(), 2);
}

void TstAlarm::alarmBuzzClearedKeepsTheBuzzerOff()
{
    // The option mutes the buzzer part of the pattern only; the red lamp of the same pattern still
    // lights.
    option->setAlarmBuzz(false);
    QSignalSpy buzzSpy(alarm.get(), &Alarm::buzzChanged);
    shimTest::startRecording();
    alarm->onAlarmError();
    QVERIFY(alarm->red());
    QVERIFY(!alarm->buzz());
    QCOMPARE(outputWrites(shimTest::stopRecording(), b204()), QStringList{QStringLiteral("10=1")});
    QCOMPARE(buzzSpy.count(), 0);
}

void TstAlarm::busyWithinTheBuzzerTimeSilencesAndLocks()
{
    alarm->onAlarmError();
    QVERIFY(alarm->buzz());
    alarm->onAlarmBusy();
    QVERIFY(!alarm->buzz());
    QVERIFY(!output(chBuzzer));
    QVERIFY(alarm->lock());
    QVERIFY(output(chLock));
    QVERIFY(alarm->yellow());
    QVERIFY(!alarm->red());

    // The error's buzzer period runs out with no effect.
    shimTest::startRecording();
    QSignalSpy anyChange(alarm.get(), &Alarm::buzzChanged);
    // The wait is twice the 400 ms of the error's buzzer period, so a timer left running would
    // fire within it. wait() returns false when no signal came.
    QVERIFY(!anyChange.wait(800));
    // No write at all may come from the old period, so neither the lock nor the yellow lamp of the
    // busy status is touched.
    QCOMPARE(outputWrites(shimTest::stopRecording(), b204()), QStringList());
    QVERIFY(alarm->lock() && alarm->yellow() && !alarm->buzz());
}

void TstAlarm::patterns_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("yellow");
    QTest::addColumn<bool>("green");
    QTest::addColumn<bool>("buzz");
    // The names are matched with their case: "Red" lights nothing, while "yellow" in the same
    // pattern does.
    QTest::newRow("capital Red is not red") << QByteArray("Red,yellow") << false << true << false << false;
    QTest::newRow("three lamps, short buzz")
        << QByteArray("red yellow green buz") << true << true << true << true;
    QTest::newRow("capital BUZZ is silent") << QByteArray("BUZZ,green") << false << false << true << false;
    // Names are found anywhere in the text and need no separator: "greenish" holds "green",
    // "redbuzzer" holds both "red" and "buz".
    QTest::newRow("substrings count") << QByteArray("greenish+redbuzzer") << true << false << true << true;
    QTest::newRow("empty") << QByteArray() << false << false << false << false;
}

void TstAlarm::patterns()
{
    QFETCH(QByteArray, pattern);
    QFETCH(bool, red);
    QFETCH(bool, yellow);
    QFETCH(bool, green);
    QFETCH(bool, buzz);
    // For the first row this writes alarm_status_setup="Red,yellow". The alarm made by init() is
    // replaced, as it was built from the defaults.
    makeAlarm("alarm_status_setup=\"" + pattern + "\"\n");
    alarm->onAlarmSetup();
    QCOMPARE(alarm->red(), red);
    QCOMPARE(alarm->yellow(), yellow);
    QCOMPARE(alarm->green(), green);
    QCOMPARE(alarm->buzz(), buzz);
    QVERIFY(!alarm->lock());
    // The same four values again, read from the card this time.
    QCOMPARE(output(chRed), red);
    QCOMPARE(output(chYellow), yellow);
    QCOMPARE(output(chGreen), green);
    QCOMPARE(output(chBuzzer), buzz);
}

// The length of the first "buz" with all its z's is the number of seconds: "buzz" has four
// characters and gives 4, "buzzzzz" has seven and gives 7. Without a match the result is 0.
void TstAlarm::buzzSeconds_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("seconds");
    QTest::newRow("default error") << "red,buzz" << 4;
    QTest::newRow("shortest") << "buz" << 3;
    QTest::newRow("long") << "yellow,buzzzzz" << 7;
    // The second, longer word is ignored, so the result is neither 6 nor the sum of 9.
    QTest::newRow("first match counts") << "buz,buzzzz" << 3;
    QTest::newRow("too short") << "red,bu" << 0;
    QTest::newRow("capital") << "Buzz" << 0;
}

void TstAlarm::buzzSeconds()
{
    QFETCH(QString, pattern);
    QFETCH(int, seconds);
    QCOMPARE(Alarm::buzzSeconds(pattern), seconds);
}

// The expected lamps of the default patterns. Busy and probe are the two statuses that close the
// lock; the other four open it.
void TstAlarm::statusSlots_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<QList<bool>>("lamps"); // red, yellow, green
    QTest::newRow("ready") << QByteArray("onAlarmReady") << "alarm ready" << false
                           << QList<bool>{false, true, true};
    QTest::newRow("busy") << QByteArray("onAlarmBusy") << "alarm busy" << true
                          << QList<bool>{false, true, false};
    QTest::newRow("idle") << QByteArray("onAlarmIdle") << "alarm idle" << false
                          << QList<bool>{false, false, true};
    QTest::newRow("setup") << QByteArray("onAlarmSetup") << "alarm setup" << false
                           << QList<bool>{false, true, false};
    QTest::newRow("error") << QByteArray("onAlarmError") << "alarm error" << false
                           << QList<bool>{true, false, false};
    QTest::newRow("probe") << QByteArray("onAlarmProbe") << "alarm probe" << true
                           << QList<bool>{false, true, true};
}

void TstAlarm::statusSlots()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, record);
    QFETCH(bool, lock);
    QFETCH(QList<bool>, lamps);
    // Start from the opposite lock, so the slot has to switch it.
    alarm->onIoSetLock(!lock);
    XLogCapture log;
    // Called by name on the alarm's own thread, the slot runs at once, so its effects can be
    // checked right after. The call returns false if no slot has that name.
    QVERIFY(QMetaObject::invokeMethod(alarm.get(), slot.constData()));
    QCOMPARE(log.count(record, QtInfoMsg), 1);
    QCOMPARE(alarm->lock(), lock);
    QCOMPARE(output(chLock), lock);
    QCOMPARE((QList<bool>{alarm->red(), alarm->yellow(), alarm->green()}), lamps);
}

// Both slots switch everything off but in different orders: "none" starts with the lock, the UI
// sync ends with it. The lists are compared as a whole, so a changed order fails.
void TstAlarm::allOffInOrder_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("none") << QByteArray("onAlarmNone") << "alarm none"
                          << QStringList{"15=0", "11=0", "10=0", "8=0", "9=0"};
    QTest::newRow("ui sync") << QByteArray("onUiSync") << QString()
                             << QStringList{"11=0", "8=0", "9=0", "10=0", "15=0"};
}

void TstAlarm::allOffInOrder()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, record);
    QFETCH(QStringList, writes);
    alarm->onAlarmError(); // red and buzzer on, the buzzer period pending
    // Together with the error status above, this puts all five outputs on; one that was off
    // already would cause no write and be missing from the list.
    alarm->onIoSetLock(true);
    alarm->onIoSetYellow(true);
    alarm->onIoSetGreen(true);
    XLogCapture log;
    shimTest::startRecording();
    QVERIFY(QMetaObject::invokeMethod(alarm.get(), slot.constData()));
    QCOMPARE(outputWrites(shimTest::stopRecording(), b204()), writes);
    QCOMPARE(sim->outputWord(b204()), 0);
    if (!record.isEmpty())
        QCOMPARE(log.count(record, QtInfoMsg), 1);
    else
        QCOMPARE(log.count(QStringLiteral("alarm"), QtInfoMsg), 0);
}

void TstAlarm::readBack()
{
    QSignalSpy redSpy(alarm.get(), &Alarm::redChanged);
    QSignalSpy lockSpy(alarm.get(), &Alarm::lockChanged);
    QSignalSpy greenSpy(alarm.get(), &Alarm::greenChanged);
    shimTest::startRecording();
    // All bits set, but reported for the other card: the alarm must take no notice.
    alarm->onDoChanged(sim->adlink->b208Id(), 0, ~0);
    QVERIFY(!alarm->red() && !alarm->lock() && !alarm->buzz());
    alarm->onDoChanged(b204(), 0, (1 << chRed) | (1 << chLock));
    // The same word a second time changes nothing, hence the single signal from each property
    // below.
    alarm->onDoChanged(b204(), 0, (1 << chRed) | (1 << chLock));
    QVERIFY(alarm->red() && alarm->lock());
    QVERIFY(!alarm->yellow() && !alarm->green() && !alarm->buzz());
    QCOMPARE(redSpy.count(), 1);
    QCOMPARE(lockSpy.count(), 1);
    // Following the card never writes to it.
    QCOMPARE(outputWrites(shimTest::stopRecording(), b204()), QStringList());

    // The driver's pass delivers the output words, queued.
    aps().APS_write_d_output(b204(), 0, 1 << chGreen);
    // Each poll runs a driver pass and then looks at the lamp; the event processing between polls
    // delivers the queued word.
    QTRY_VERIFY_WITH_TIMEOUT((sim->adlink->__update(), alarm->green()), 5000);
    // The new word has only the green bit, so red and lock, still set from the earlier report,
    // follow it down.
    QVERIFY(!alarm->red() && !alarm->lock());
    QCOMPARE(greenSpy.count(), 1);
}

void TstAlarm::writingTheCurrentValueWritesNothing()
{
    QSignalSpy redSpy(alarm.get(), &Alarm::redChanged);
    shimTest::startRecording();
    // Red is off after init(), so this neither signals nor writes.
    alarm->setProperty("red", false);
    QCOMPARE(redSpy.count(), 0);
    alarm->setProperty("red", true);
    // The first of the two calls accounts for the one write and the one signal expected below.
    alarm->setProperty("red", true);
    QCOMPARE(outputWrites(shimTest::stopRecording(), b204()), QStringList{QStringLiteral("10=1")});
    QCOMPARE(redSpy.count(), 1);
}

void TstAlarm::refusedWritesGoToXRay()
{
    QSignalSpy errors(sim->xray.get(), &XRay::errorFound);
    // Every channel write now returns -2031, until clearFailures().
    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", -2031));
    alarm->onAlarmError();
    // One error for the whole pattern: the refused write of the red lamp ends it before the
    // buzzer's turn.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Ex>().error(), Exx::EX_ADLINK);
    // The property had already taken the value; the rest of the pattern did not run.
    QVERIFY(alarm->red());
    QVERIFY(!alarm->buzz());
    // A refusal does not block later requests: this one is tried on the card too and reported as a
    // second error.
    alarm->onIoSetGreen(true);
    QCOMPARE(errors.count(), 2);
    shimTest::clearFailures();

    // A refusal when the buzzer period ends reaches the sink from the timer as well.
    alarm->onAlarmError();
    QVERIFY(alarm->buzz());
    // Set only now, while the buzzer sounds, so that the write which ends the period is the one
    // refused.
    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", -2031));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 3, 5000);
    // As with red above, the property takes its new value even though the card refused the write.
    QVERIFY(!alarm->buzz());
}

// Which status an activity number leads to, told by the record it logs. The rows include both
// sides of the step from selection to vision: 799 gives setup, 800 busy.
void TstAlarm::activityTable_data()
{
    QTest::addColumn<int>("activeId");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<int>("shownError");
    QTest::addColumn<QString>("record");
    QTest::newRow("init") << -3 << false << 0 << "alarm probe";
    QTest::newRow("boot") << -2 << false << 0 << "alarm probe";
    QTest::newRow("probe") << -1 << false << 0 << "alarm probe";
    QTest::newRow("idle") << 0 << false << 0 << "alarm idle";
    // Ready shares the idle status here; onAlarmReady, with its own record, is not what this
    // number leads to.
    QTest::newRow("ready") << 1 << false << 0 << "alarm idle";
    QTest::newRow("stop") << 2 << false << 0 << "alarm idle";
    QTest::newRow("warn") << 3 << false << 0 << "alarm idle";
    // Number 4 has three rows, since the number alone does not decide: a stop gives idle, shown
    // error 28 gives idle, and error 9 without a stop gives the error status.
    QTest::newRow("error after a stop") << 4 << true << 0 << "alarm idle";
    QTest::newRow("error, clearing done") << 4 << false << 28 << "alarm idle";
    QTest::newRow("error") << 4 << false << 9 << "alarm error";
    QTest::newRow("teaching selection") << 5 << false << 0 << "alarm setup";
    QTest::newRow("last selection") << 799 << false << 0 << "alarm setup";
    QTest::newRow("vision") << 800 << false << 0 << "alarm busy";
    QTest::newRow("prog") << 900 << false << 0 << "alarm busy";
    QTest::newRow("conv") << 901 << false << 0 << "alarm busy";
    // 902 and 905 give setup although numbers around them give busy, so the numbers from 800 up
    // cannot be treated as one range.
    QTest::newRow("reload") << 902 << false << 0 << "alarm setup";
    QTest::newRow("audit") << 903 << false << 0 << "alarm busy";
    QTest::newRow("test") << 904 << false << 0 << "alarm busy";
    QTest::newRow("any") << 905 << false << 0 << "alarm setup";
}

void TstAlarm::activityTable()
{
    QFETCH(int, activeId);
    QFETCH(bool, stopping);
    QFETCH(int, shownError);
    QFETCH(QString, record);
    XLogCapture log;
    alarm->showActivity(activeId, stopping, shownError);
    // Counts the records of all statuses, so that an activity which set two of them in turn would
    // fail; the next line checks that the single one is the expected one.
    QCOMPARE(log.count(QStringLiteral("alarm "), QtInfoMsg), 1);
    QCOMPARE(log.count(record, QtInfoMsg), 1);
}

QTEST_MAIN(TstAlarm)
#include "tst_alarm.moc"
