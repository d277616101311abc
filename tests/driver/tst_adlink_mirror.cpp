// The mirror properties and the once-a-second pass that fills them, on the simulator.
// The pass is called directly; the driver's own timer only runs while a test spins the
// event loop, which these tests avoid.
#include "CardWorld.h"
#include "SimCards.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

namespace {

// Checks that the driver's bindable properties hold what the simulated cards report. A
// hand-written table of names, types and initial values is compared with the meta-object of a new
// Adlink. Other tests call its slots directly with chosen words and read the properties back. The
// rest run __update() on the shared simulator and watch the card calls, signals and properties
// that follow. One pass reads inputs, outputs, motion words, motion I/O words and then positions,
// and a fault found on the way clears probed. init() resets the simulator before each test.
struct MirrorEntry {
    QByteArray name;
    QMetaType::Type type;
    QVariant initial;
};

// Every mirror the user interface may bind, written out here rather than taken from
// the driver's tables, so that a wrong name, type or initial value there fails.
const char *const praNames[] = {
    "EL_LOGIC",
    "ORG_LOGIC",
    "EL_MODE",
    "MDM_CONDI",
    "ALM_LOGIC",
    "EZ_LOGIC",
    "SD_DEC",
    "SPEL_EN",
    "SMEL_EN",
    "SPEL_POS",
    "SMEL_POS",
    "HOME_MODE",
    "HOME_DIR",
    "HOME_CURVE",
    "HOME_ACC",
    "HOME_VS",
    "HOME_VM",
    "HOME_SHIFT",
    "HOME_EZA",
    "HOME_VO",
    "HOME_POS",
    "SF",
    "ACC",
    "DEC",
    "VS",
    "VM",
    "VE",
    "PRE_EVENT_DIST",
    "POST_EVENT_DIST",
    "JG_MODE",
    "JG_DIR",
    "JG_SF",
    "JG_ACC",
    "JG_DEC",
    "JG_VM",
    "JG_OFFSET",
    "JG_DELAY",
    "JG_MAP_DI_EN",
    "JG_P_JOG_DI",
    "JG_N_JOG_DI",
    "JG_JOG_DI",
    "SINP_WDW",
    "SINP_STBT",
    "GEAR_ENGAGE_RATE",
    "GEAR_RATIO",
    "GANTRY_PROTECT_1",
    "GANTRY_PROTECT_2",
    "EGEAR_MASTER",
    "EGEAR_SOURCE",
    "PLS_IPT_MODE",
    "PLS_OPT_MODE",
    "ENCODER_FILTER",
    "ENCODER_DIR",
    "POS_UNIT_FACTOR",
    "PLS_IPT_PIN_DIR",
    "MOVE_RATIO",
    "ERR_POS_LEVEL",
    "BKL_DIST",
    "BKL_CNSP",
    "INP_LOGIC",
};
// Sixteen mirrors, but GTM and GER both follow one bit of the motion status word, as
// statusSlotsAnnounceEveryCall() shows.
const char *const mtsNames[] = {
    "CSTP", "VM",  "ACC",  "DEC", "DIR",  "MDN",   "HMV", "WAIT",
    "PTB",  "JOG", "ASTP", "BLD", "PRED", "POSTD", "GTM", "GER",
};
const char *const mioNames[] = {
    "ALM", "PEL", "MEL", "ORG", "EMG", "EZ", "INP", "SVON", "SPEL", "SMEL",
};

// Counted out: 4 families x 12 axes = 48, 2 boards x 24 channels x 2 directions = 96, 12 axes x
// (60 + 16 + 10) names = 1032, and probed, which gives the 1177 that census() expects. A name
// added to one of the arrays adds 12 entries, so that number has to change with it.
QList<MirrorEntry> mirrorTable()
{
    QList<MirrorEntry> list;
    for (const char *family : {"Pos", "ErrPos", "TgtPos", "Cmd"})
        for (int axis = 0; axis < 12; ++axis)
            list.append({"axis" + QByteArray::number(axis) + family, QMetaType::Int, 0});
    for (int board = 0; board < 2; ++board) {
        for (int channel = 0; channel < 24; ++channel) {
            const QByteArray suffix = "B" + QByteArray::number(board) + "CH" + QByteArray::number(channel);
            // Inputs start on, so that the first pass announces those that are off.
            list.append({"di" + suffix, QMetaType::Bool, true});
            list.append({"do" + suffix, QMetaType::Bool, false});
        }
    }
    for (int axis = 0; axis < 12; ++axis) {
        const QByteArray prefix = "axis" + QByteArray::number(axis);
        for (const char *name : praNames) {
            // These two are the only parameters exposed as double. The others are int, even
            // MOVE_RATIO, which parameterSlots() feeds from the floating-point slot.
            const bool isDouble = qstrcmp(name, "HOME_SHIFT") == 0 || qstrcmp(name, "HOME_POS") == 0;
            list.append({prefix + "PRA_" + name, isDouble ? QMetaType::Double : QMetaType::Int,
                         isDouble ? QVariant(0.0) : QVariant(0)});
        }
        for (const char *name : mtsNames)
            list.append({prefix + "MTS_" + name, QMetaType::Bool, false});
        for (const char *name : mioNames)
            list.append({prefix + "MIO_" + name, QMetaType::Bool, false});
    }
    list.append({"probed", QMetaType::Bool, false});
    return list;
}

// The result must differ from the initial value, or census() would wait in vain for its one
// signal. A bool is inverted, so di channels go to false and the other flags to true. Numbers
// start at 0, so 7 and 7.75 both count as a change.
QVariant changedValue(const MirrorEntry &entry)
{
    switch (entry.type) {
    case QMetaType::Bool:
        return !entry.initial.toBool();
    case QMetaType::Double:
        return 7.75;
    default:
        return 7;
    }
}

} // namespace

class TstAdlinkMirror : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void census();
    void doubleParameterWrites();
    void ioSlots();
    void statusSlotsAnnounceEveryCall();
    void parameterSlots();
    void pollCallsInOrder();
    void pollAnnouncesStatusEveryPassPositionsOnChange();
    void emergencyStopClearsProbedOnce();
    void faultWhileNotProbedChangesNothing();
    void knobClearsProbed();
    void failingInputReadPublishesNothing();

private:
    // One simulator for the whole run. Tests that only look at storage and signals make a local
    // Adlink instead, whose mirrors still have their initial values.
    std::unique_ptr<SimCards> sim;
};

void TstAdlinkMirror::initTestCase()
{
    sim = std::make_unique<SimCards>(0.01);
}

void TstAdlinkMirror::init()
{
    // This is the simulator's own reset and keeps the object alive. The similar line in
    // cleanupTestCase() resets the smart pointer and destroys it.
    sim->reset();
}

void TstAdlinkMirror::cleanupTestCase()
{
    sim.reset();
}

// Table and driver are compared in both directions: every table name must be found, and the counts
// must be equal, so a property that only the driver has fails as well. The writes leave the
// mirrors changed, which is harmless because each initial value is read before its own property is
// written.
void TstAdlinkMirror::census()
{
    const QList<MirrorEntry> table = mirrorTable();
    QCOMPARE(table.size(), 1177);

    Adlink fresh;
    const QMetaObject *meta = fresh.metaObject();
    // propertyCount() includes inherited properties such as QObject's objectName. Subtracting the
    // offset leaves those the class declares itself.
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 1177);
    for (const MirrorEntry &entry : table) {
        const int index = meta->indexOfProperty(entry.name.constData());
        // An unknown name gives -1 and an inherited property an index below the offset, so this
        // one comparison rejects both.
        QVERIFY2(index >= meta->propertyOffset(), entry.name.constData());
        const QMetaProperty property = meta->property(index);
        QCOMPARE(property.metaType().id(), int(entry.type));
        QVERIFY(property.isWritable());
        QVERIFY(property.isFinal());
        QVERIFY(!property.isConstant());
        QVERIFY(property.hasNotifySignal());
        QCOMPARE(property.notifySignal().name(), entry.name + "Changed");
        QCOMPARE(property.notifySignal().parameterCount(), 0);
        QCOMPARE(property.read(&fresh), entry.initial);

        // A new value is stored and announced once; the same value again is not.
        QSignalSpy spy(&fresh, property.notifySignal());
        const QVariant value = changedValue(entry);
        QVERIFY(property.write(&fresh, value));
        QVERIFY(property.write(&fresh, value));
        QVERIFY2(spy.count() == 1, entry.name.constData());
        // Doubles are stored without their fraction, so 7.75 would not read back as written.
        // doubleParameterWrites() checks what is stored.
        if (entry.type != QMetaType::Double)
            QCOMPARE(property.read(&fresh), value);
    }
}

// A written value is cut toward zero first and then compared with the stored one. So 2.9 is stored
// as 2.0 and announced, 2.4 also becomes 2.0 and stays silent, and -2.9 gives -2.0, not -3.0, as
// the second change.
void TstAdlinkMirror::doubleParameterWrites()
{
    Adlink fresh;
    QSignalSpy spy(&fresh, &Adlink::axis3PRA_HOME_POSChanged);
    QVERIFY(fresh.setProperty("axis3PRA_HOME_POS", 2.9));
    QCOMPARE(fresh.property("axis3PRA_HOME_POS"), QVariant(2.0));
    QCOMPARE(spy.count(), 1);
    QVERIFY(fresh.setProperty("axis3PRA_HOME_POS", 2.4));
    QCOMPARE(spy.count(), 1);
    QVERIFY(fresh.setProperty("axis3PRA_HOME_POS", -2.9));
    QCOMPARE(fresh.axis3PRA_HOME_POS(), -2.0);
    QCOMPARE(spy.count(), 2);
    // Values no 32-bit integer holds end at its bounds, not in undefined behaviour.
    QVERIFY(fresh.setProperty("axis3PRA_HOME_POS", 1e300));
    QCOMPARE(fresh.axis3PRA_HOME_POS(), double(std::numeric_limits<qint32>::max()));
    QVERIFY(fresh.setProperty("axis3PRA_HOME_POS", std::nan("")));
    QCOMPARE(fresh.axis3PRA_HOME_POS(), 0.0);
}

// Bit n of the word drives channel n of the board given first. Unlike the axis status slots, these
// announce a channel only when its bit differs from the stored value, so repeating a word is
// silent.
void TstAdlinkMirror::ioSlots()
{
    Adlink fresh;
    QSignalSpy ch5(&fresh, &Adlink::diB1CH5Changed);
    QSignalSpy ch6(&fresh, &Adlink::diB1CH6Changed);
    // Every input but 5 on, and the bits above the 24 channels off.
    fresh.onDiChanged(1, 0, 0x00ffffdf);
    QVERIFY(!fresh.diB1CH5());
    QVERIFY(fresh.diB1CH6());
    QCOMPARE(ch5.count(), 1);
    // The low byte 0xdf is 1101 1111, so bit 6 is set. Channel 6 was on from the start and has
    // nothing to announce.
    QCOMPARE(ch6.count(), 0);
    fresh.onDiChanged(1, 0, 0x00ffffdf);
    QCOMPARE(ch5.count(), 1);

    // Bit 23 belongs to the last channel and bit 24 to none. The word is meant for board 0, so the
    // same channel of board 1 has to stay off.
    fresh.onDoChanged(0, 7, 1 << 23 | 1 << 24);
    QVERIFY(fresh.doB0CH23());
    QVERIFY(!fresh.doB1CH23());
    // Boards 2 and -1 do not exist and are ignored. A word of 0 would switch inputs off and -1
    // would switch outputs on, so the two checks below would fail if either word landed on board
    // 0.
    fresh.onDiChanged(2, 0, 0);
    fresh.onDoChanged(-1, 0, -1);
    QVERIFY(fresh.diB0CH0());
    QVERIFY(!fresh.doB0CH0());
}

// The same two words are sent twice and every spy must count 2, because status is announced
// whether it changed or not. Besides MDN only bit 28 is set in the motion word, yet GTM and GER
// both read true. In the I/O word, bit 12 is the one behind SMEL.
void TstAdlinkMirror::statusSlotsAnnounceEveryCall()
{
    Adlink fresh;
    QSignalSpy gtm(&fresh, &Adlink::axis4MTS_GTMChanged);
    QSignalSpy ger(&fresh, &Adlink::axis4MTS_GERChanged);
    QSignalSpy svon(&fresh, &Adlink::axis4MIO_SVONChanged);
    QSignalSpy smel(&fresh, &Adlink::axis4MIO_SMELChanged);
    for (int pass = 0; pass < 2; ++pass) {
        fresh.onAxisStatusChanged(4, 1 << 28 | MTS_MDN);
        fresh.onAxisIoStatusChanged(4, MIO_SVON | 1 << 12);
    }
    QVERIFY(fresh.axis4MTS_GTM());
    QVERIFY(fresh.axis4MTS_GER());
    QVERIFY(fresh.axis4MTS_MDN());
    QVERIFY(!fresh.axis4MTS_CSTP());
    QVERIFY(fresh.axis4MIO_SVON());
    QVERIFY(fresh.axis4MIO_SMEL());
    QVERIFY(!fresh.axis4MIO_SPEL());
    QCOMPARE(gtm.count(), 2);
    QCOMPARE(ger.count(), 2);
    QCOMPARE(svon.count(), 2);
    QCOMPARE(smel.count(), 2);

    QSignalSpy other(&fresh, &Adlink::axis11MTS_MDNChanged);
    // Valid axes are 0 to 11. All bits are set, so an axis number of 12 pulled back to 11 would
    // show up in the spy.
    fresh.onAxisStatusChanged(12, -1);
    fresh.onAxisIoStatusChanged(-1, -1);
    QCOMPARE(other.count(), 0);
}

// Parameters arrive by number: here 36 lands in VM, 529 in INP_LOGIC, 136 in MOVE_RATIO and 27 in
// HOME_POS. The integer slot is silent when a value repeats. The floating-point slot compares the
// value as read with the stored whole number, so 1.5 against 1 is news each time, while 1.0 is
// not.
void TstAdlinkMirror::parameterSlots()
{
    XLogCapture log;
    Adlink fresh;
    QSignalSpy vm(&fresh, &Adlink::axis2PRA_VMChanged);
    fresh.onAxisPraChanged(2, 36, 60000);
    fresh.onAxisPraChanged(2, 36, 60000);
    QCOMPARE(fresh.axis2PRA_VM(), 60000);
    QCOMPARE(vm.count(), 1);
    fresh.onAxisPraChanged(11, 529, 3);
    QCOMPARE(fresh.axis11PRA_INP_LOGIC(), 3);

    QSignalSpy ratio(&fresh, &Adlink::axis9PRA_MOVE_RATIOChanged);
    fresh.onAxisPrafChanged(9, 136, 1.5);
    fresh.onAxisPrafChanged(9, 136, 1.5);
    QCOMPARE(fresh.axis9PRA_MOVE_RATIO(), 1);
    // The fraction makes every read differ from the stored integer.
    QCOMPARE(ratio.count(), 2);
    fresh.onAxisPrafChanged(9, 136, 1.0);
    QCOMPARE(ratio.count(), 2);
    fresh.onAxisPrafChanged(0, 27, 12.9);
    QCOMPARE(fresh.axis0PRA_HOME_POS(), 12.0);

    // The next three calls fit no mirror: 83 is unknown to the integer slot, axis 12 is out of
    // range, and 5 is unknown to the floating-point slot. Each returns normally and leaves one
    // critical log line. Counting from here keeps earlier lines out of the sum.
    const int before = log.count(QStringLiteral("escaped"), QtCriticalMsg);
    fresh.onAxisPraChanged(2, 83, 5);
    fresh.onAxisPraChanged(12, 36, 5);
    fresh.onAxisPrafChanged(0, 5, 1.0);
    QCOMPARE(log.count(QStringLiteral("escaped"), QtCriticalMsg), before + 3);
    QCOMPARE(fresh.axis2PRA_VM(), 60000);
}

// One pass makes 4 digital reads, 10 motion reads, 10 motion I/O reads and 4 position reads for
// each of 10 axes, 64 calls in all, with as many signals. Calls and signals are compared as two
// separate lists, so how they interleave is not checked.
void TstAdlinkMirror::pollCallsInOrder()
{
    Adlink &adlink = *sim->adlink;
    QStringList emitted;
    QList<QMetaObject::Connection> connections;
    // The lambda refers to the local list, so the connections are cut right after the pass. A
    // failed comparison returns from the test, and a connection still alive then would write to a
    // list that is gone.
    auto note = [&](const char *name) { return [&emitted, name] { emitted << QLatin1String(name); }; };
    connections << connect(&adlink, &Adlink::apsDiUpdated, this, note("di"))
                << connect(&adlink, &Adlink::apsDoUpdated, this, note("do"))
                << connect(&adlink, &Adlink::apsMotionStatus, this, note("mts"))
                << connect(&adlink, &Adlink::apsMotionIoStatus, this, note("mio"))
                << connect(&adlink, &Adlink::apsCommandUpdated, this, note("cmd"))
                << connect(&adlink, &Adlink::apsPositionUpdated, this, note("pos"))
                << connect(&adlink, &Adlink::apsErrorPositionUpdated, this, note("err"))
                << connect(&adlink, &Adlink::apsTargetPositionUpdated, this, note("tgt"));

    shimTest::startRecording();
    adlink.__update();
    const QList<shimTest::Call> calls = shimTest::stopRecording();
    for (const auto &connection : connections)
        disconnect(connection);

    QStringList made;
    for (const shimTest::Call &call : calls) {
        // The recording may hold calls from other threads. Those are no part of the pass made here
        // and would upset the order.
        if (call.thread != QThread::currentThreadId())
            continue;
        QStringList args;
        for (const qint32 arg : call.args)
            args << QString::number(arg);
        made << QStringLiteral("%1(%2)").arg(QLatin1String(call.name), args.join(QLatin1Char(',')));
    }
    const qint32 b204 = adlink.b204Id();
    const qint32 b208 = adlink.b208Id();
    QStringList expected = {QStringLiteral("APS_read_d_input(%1,0)").arg(b208),
                            QStringLiteral("APS_read_d_input(%1,0)").arg(b204),
                            QStringLiteral("APS_read_d_output(%1,0)").arg(b208),
                            QStringLiteral("APS_read_d_output(%1,0)").arg(b204)};
    QStringList expectedSignals = {"di", "di", "do", "do"};
    // The order is part of the check. All ten motion words are read before the first motion I/O
    // word, but the four position values are read together, axis by axis.
    const QList<qint32> axes = {adlink.axisZ0(), adlink.axisZ1(), adlink.axisZ2(), adlink.axisZ3(),
                                adlink.axisU0(), adlink.axisU1(), adlink.axisU2(), adlink.axisU3(),
                                adlink.axisX(),  adlink.axisY()};
    for (const qint32 axis : axes) {
        expected << QStringLiteral("APS_motion_status(%1)").arg(axis);
        expectedSignals << QStringLiteral("mts");
    }
    for (const qint32 axis : axes) {
        expected << QStringLiteral("APS_motion_io_status(%1)").arg(axis);
        expectedSignals << QStringLiteral("mio");
    }
    for (const qint32 axis : axes) {
        for (const char *entry :
             {"APS_get_command", "APS_get_position", "APS_get_error_position", "APS_get_target_position"})
            expected << QStringLiteral("%1(%2)").arg(QLatin1String(entry)).arg(axis);
        expectedSignals << QStringLiteral("cmd") << QStringLiteral("pos") << QStringLiteral("err")
                        << QStringLiteral("tgt");
    }
    QCOMPARE(expected.size(), 64);
    QCOMPARE(made, expected);
    QCOMPARE(emitted, expectedSignals);
}

void TstAdlinkMirror::pollAnnouncesStatusEveryPassPositionsOnChange()
{
    Adlink &adlink = *sim->adlink;
    const qint32 y = adlink.axisY();
    // Brings the mirrors up to date before the spies exist, so that they count only what the later
    // passes announce.
    adlink.__update();

    // The axis number is a run-time value, so the signals are looked up by name. indexOfSignal()
    // wants the full signature with parentheses; a wrong name gives an invalid spy, which the
    // check below catches.
    const QByteArray mdn = QStringLiteral("axis%1MTS_MDNChanged").arg(y).toLatin1();
    const QByteArray svon = QStringLiteral("axis%1MIO_SVONChanged").arg(y).toLatin1();
    const QByteArray pos = QStringLiteral("axis%1PosChanged").arg(y).toLatin1();
    const QMetaObject *meta = adlink.metaObject();
    QSignalSpy mdnSpy(&adlink, meta->method(meta->indexOfSignal(mdn + "()")));
    QSignalSpy svonSpy(&adlink, meta->method(meta->indexOfSignal(svon + "()")));
    QSignalSpy posSpy(&adlink, meta->method(meta->indexOfSignal(pos + "()")));
    QVERIFY(mdnSpy.isValid() && svonSpy.isValid() && posSpy.isValid());

    {
        QMutexLocker lock(&shimMutex);
        shimPosition[y] = 1234;
    }
    adlink.__update();
    adlink.__update();
    // Two passes give two status signals each, though nothing in those words changed. The position
    // went from 0 to 1234 in the first pass and was the same in the second, hence one.
    QCOMPARE(mdnSpy.count(), 2);
    QCOMPARE(svonSpy.count(), 2);
    QCOMPARE(posSpy.count(), 1);
    QCOMPARE(adlink.property(QStringLiteral("axis%1Pos").arg(y).toLatin1()).toInt(), 1234);
    {
        QMutexLocker lock(&shimMutex);
        shimPosition[y] = 0;
    }
    adlink.__update();
    QCOMPARE(posSpy.count(), 2);
    // The spare axes of the 4-axis card are never polled.
    QCOMPARE(adlink.axis10MTS_MDN(), false);
    QCOMPARE(adlink.axis11MIO_SVON(), false);
}

// EMG on X and ALM on Z0 are present together, and the second pass meets them again, yet probed
// changes only once. Setting it back to true is the second signal, and the missing servo bit on U2
// causes the third.
void TstAdlinkMirror::emergencyStopClearsProbedOnce()
{
    Adlink &adlink = *sim->adlink;
    const qint32 x = adlink.axisX();
    const qint32 z0 = adlink.axisZ0();
    QVERIFY(adlink.probed());
    QSignalSpy probedSpy(&adlink, &Adlink::probedChanged);
    shimTest::setMotionIoStatusBits(x, MIO_EMG);
    shimTest::setMotionIoStatusBits(z0, MIO_ALM);
    adlink.__update();
    adlink.__update();
    QVERIFY(!adlink.probed());
    QCOMPARE(probedSpy.count(), 1);
    QVERIFY(adlink.property(QStringLiteral("axis%1MIO_EMG").arg(x).toLatin1()).toBool());
    QVERIFY(adlink.property(QStringLiteral("axis%1MIO_ALM").arg(z0).toLatin1()).toBool());

    shimTest::setMotionIoStatusBits(x, 0, MIO_EMG);
    shimTest::setMotionIoStatusBits(z0, 0, MIO_ALM);
    adlink.setProbed(true);
    shimTest::setMotionIoStatusBits(adlink.axisU2(), 0, MIO_SVON);
    adlink.__update();
    QVERIFY(!adlink.probed());
    QCOMPARE(probedSpy.count(), 3);
    shimTest::setMotionIoStatusBits(adlink.axisU2(), MIO_SVON);
}

void TstAdlinkMirror::faultWhileNotProbedChangesNothing()
{
    Adlink &adlink = *sim->adlink;
    // Done before the spy is made, so that this change is not counted.
    adlink.setProbed(false);
    QSignalSpy probedSpy(&adlink, &Adlink::probedChanged);
    shimTest::setMotionIoStatusBits(adlink.axisY(), MIO_ALM);
    adlink.__update();
    // The alarm has to be gone before the second half, where it would clear the flag again.
    shimTest::setMotionIoStatusBits(adlink.axisY(), 0, MIO_ALM);
    QCOMPARE(probedSpy.count(), 0);
    // A healthy machine keeps its homed flag through any number of passes.
    adlink.setProbed(true);
    adlink.__update();
    adlink.__update();
    QVERIFY(adlink.probed());
}

// Input 2 is on while the knob is released and off when it is pressed. No axis fault is set here,
// so the input alone has to clear the flag.
void TstAdlinkMirror::knobClearsProbed()
{
    Adlink &adlink = *sim->adlink;
    QSignalSpy probedSpy(&adlink, &Adlink::probedChanged);
    shimTest::setInput(adlink.b204Id(), 2, false);
    adlink.__update();
    QVERIFY(!adlink.probed());
    QCOMPARE(probedSpy.count(), 1);
    QVERIFY(!adlink.property(QStringLiteral("diB%1CH2").arg(adlink.b204Id()).toLatin1()).toBool());
    shimTest::setInput(adlink.b204Id(), 2, true);
}

// A card call that fails leaves __update() as an exception with the card's code in its text, and
// the rest of the pass is dropped. The input read is the first call of a pass, so in the first
// half nothing has been announced yet.
void TstAdlinkMirror::failingInputReadPublishesNothing()
{
    Adlink &adlink = *sim->adlink;
    int emitted = 0;
    QList<QMetaObject::Connection> connections;
    connections << connect(&adlink, &Adlink::apsDiUpdated, this, [&] { ++emitted; })
                << connect(&adlink, &Adlink::apsMotionStatus, this, [&] { ++emitted; })
                << connect(&adlink, &Adlink::apsPositionUpdated, this, [&] { ++emitted; });
    QVERIFY(shimTest::failEntry("APS_read_d_input", -2003));
    const Ex ex = catchEx([&] { adlink.__update(); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: -2003"));
    QCOMPARE(emitted, 0);

    // A status word that cannot be read ends the pass after the I/O words.
    shimTest::clearFailures();
    QVERIFY(shimTest::failEntry("APS_motion_io_status", -1));
    catchEx([&] { adlink.__update(); });
    // Two input signals and ten motion status signals went out before the failing read. Position
    // signals would come after it and are absent. The counter still stood at 0 from the first
    // half.
    QCOMPARE(emitted, 2 + 10);
    for (const auto &connection : connections)
        disconnect(connection);
}

QTEST_MAIN(TstAdlinkMirror)
#include "tst_adlink_mirror.moc"
