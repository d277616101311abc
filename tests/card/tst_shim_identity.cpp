/*
 * Calls the simulator through the entry table and checks what it answers: stubs, card and axis
 * identity, parameters, positions and forced errors. One CardWorld serves all the tests, so
 * simulated state carries over from one to the next, and cleanup() only lifts forced failures. The
 * test that changes inputs and status bits therefore puts them back itself, and the two that write
 * positions use different axes, 3 and 0.
 */
#include "CardWorld.h"

#include <QTest>
#include <limits>

namespace {
// Entries sharing the generic prototype that the simulator answers silently.
bool isSilentGeneric(ApsEntry entry)
{
    return entry == ApsEntry::APS_load_param_from_file;
}

// APS_ENTRIES hands each entry to one of two macros. The first expands to nothing here and the
// second to a case label, so the labels follow the entry list with no second list to maintain.
bool isGeneric(ApsEntry entry)
{
#define NO_CASE(...)
    switch (entry) {
#define GENERIC_CASE(name) case ApsEntry::name:
        APS_ENTRIES(NO_CASE, GENERIC_CASE)
#undef GENERIC_CASE
#undef NO_CASE
        return true;
    default:
        return false;
    }
}
} // namespace

class TstShimIdentity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void unsimulatedEntriesLogOnce();
    void afterInitial();
    void identity();
    void axisParameters_data();
    void axisParameters();
    void settingAPositionTouchesNothingElse();
    void failingEntryReturnsItsCode();

private:
    std::unique_ptr<CardWorld> world;
};

void TstShimIdentity::initTestCase()
{
    world = std::make_unique<CardWorld>(0.0);
}

// Runs after each test and data row, even one that a failed check left early, so a forced error
// cannot reach the next.
void TstShimIdentity::cleanup()
{
    shimTest::clearFailures();
}

void TstShimIdentity::unsimulatedEntriesLogOnce()
{
    int stubs = 0;
    for (int i = 0; i < int(ApsEntry::Count); ++i) {
        const auto entry = ApsEntry(i);
        if (!isGeneric(entry))
            continue;
        XLogCapture log;
        // Calling through a wrong function type is undefined, so the cast relies on isGeneric()
        // having filtered out entries with other prototypes.
        const auto call = reinterpret_cast<ApsGeneric>(apsEntrySlot(entry));
        QCOMPARE(call(), 0);
        const auto records = log.records();
        if (isSilentGeneric(entry)) {
            QVERIFY(records.isEmpty());
            continue;
        }
        ++stubs;
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].type, QtCriticalMsg);
        QCOMPARE(records[0].text,
                 QStringLiteral("No. qint32 %1_shim()").arg(QLatin1String(apsEntryName(entry))));
    }
    QCOMPARE(stubs, 455);
}

void TstShimIdentity::afterInitial()
{
    qint32 mask = 0;
    QCOMPARE(aps().APS_initial(&mask, 0), 0);
    // Bits 0 and 1 stand for the two boards that identity() finds axes on: 8 and 4, which gives
    // the 12 axes walked below.
    QCOMPARE(mask, 3);
    for (qint32 axis = 0; axis < 12; ++axis) {
        QCOMPARE(aps().APS_motion_status(axis), MTS_CSTP | MTS_MDN);
        QCOMPARE(aps().APS_motion_io_status(axis), MIO_SVON);
    }
    QCOMPARE(aps().APS_motion_status(12), 0);
    QCOMPARE(aps().APS_motion_io_status(12), 0);
    qint32 word = -1;
    QCOMPARE(aps().APS_read_d_input(0, 0, &word), 0);
    QCOMPARE(word, 0x1);
    QCOMPARE(aps().APS_read_d_input(1, 0, &word), 0);
    QCOMPARE(word, 0x5);
    QCOMPARE(aps().APS_read_d_channel_input(1, 0, 2), 1);
    // Servo requests change nothing on the simulator.
    QCOMPARE(aps().APS_set_servo_on(3, 0), 0);
    QCOMPARE(aps().APS_motion_io_status(3), MIO_SVON);
}

void TstShimIdentity::identity()
{
    qint32 name = 0;
    for (qint32 board : {0, 1, 7}) {
        QCOMPARE(aps().APS_get_card_name(board, &name), 0);
        QCOMPARE(name, DEVICE_NAME_AMP_20408C);
    }
    qint32 first = -1;
    qint32 count = -1;
    QCOMPARE(aps().APS_get_first_axisId(0, &first, &count), 0);
    QCOMPARE(first, 0);
    QCOMPARE(count, 8);
    QCOMPARE(aps().APS_get_first_axisId(1, &first, &count), 0);
    QCOMPARE(first, 8);
    QCOMPARE(count, 4);
    // A board without axes still returns success, and first is 0 just as for board 0, so only the
    // count tells them apart.
    QCOMPARE(aps().APS_get_first_axisId(2, &first, &count), 0);
    QCOMPARE(first, 0);
    QCOMPARE(count, 0);
}

// Fractions are cut toward zero before the range is judged: 2147483647.9 becomes 2147483647 and
// fits, 2147483648.0 does not. Whatever does not fit, infinity and NaN included, becomes the
// lowest int. That is spelled -2147483647 - 1 because 2147483648 is too big for an int literal and
// would give the value a wider type than the column.
void TstShimIdentity::axisParameters_data()
{
    QTest::addColumn<double>("written");
    QTest::addColumn<int>("asInteger");
    QTest::newRow("positive fraction") << 2.7 << 2;
    QTest::newRow("negative fraction") << -3.9 << -3;
    QTest::newRow("whole") << 600.0 << 600;
    QTest::newRow("highest") << 2147483647.9 << 2147483647;
    QTest::newRow("lowest") << -2147483648.5 << -2147483647 - 1;
    QTest::newRow("past the top") << 2147483648.0 << -2147483647 - 1;
    QTest::newRow("past the bottom") << -2147483649.0 << -2147483647 - 1;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << -2147483647 - 1;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << -2147483647 - 1;
}

void TstShimIdentity::axisParameters()
{
    QFETCH(double, written);
    QFETCH(int, asInteger);
    QCOMPARE(aps().APS_set_axis_param_f(4, 18, written), 0);
    qint32 value = 0;
    QCOMPARE(aps().APS_get_axis_param(4, 18, &value), 0);
    QCOMPARE(value, asInteger);
    double fractional = 0;
    QCOMPARE(aps().APS_get_axis_param_f(4, 18, &fractional), 0);
    // The fraction is lost on writing, so 2.7 reads back as 2.0 here too.
    QCOMPARE(fractional, double(asInteger));
    QCOMPARE(aps().APS_get_axis_param(4, 99, &value), 0);
    QCOMPARE(value, 0);
}

void TstShimIdentity::settingAPositionTouchesNothingElse()
{
    QCOMPARE(aps().APS_set_command(3, 70), 0);
    QCOMPARE(aps().APS_set_position(3, 500), 0);
    qint32 value = 0;
    aps().APS_get_position(3, &value);
    QCOMPARE(value, 500);
    aps().APS_get_command(3, &value);
    QCOMPARE(value, 70);
    aps().APS_get_target_position(3, &value);
    QCOMPARE(value, 0);
}

void TstShimIdentity::failingEntryReturnsItsCode()
{
    QVERIFY(!shimTest::failEntry("APS_no_such_entry", -1));
    QVERIFY(shimTest::failEntry("APS_motion_status", -2031));
    QVERIFY(shimTest::failEntry("APS_set_position", -15));
    QCOMPARE(aps().APS_motion_status(0), -2031);
    // A forced failure also skips the work: the position read after clearFailures() is still 0,
    // not 1234.
    QCOMPARE(aps().APS_set_position(0, 1234), -15);
    shimTest::clearFailures();
    qint32 value = -1;
    aps().APS_get_position(0, &value);
    QCOMPARE(value, 0);
    QCOMPARE(aps().APS_motion_status(0), MTS_CSTP | MTS_MDN);

    shimTest::setInput(1, 2, false);
    QCOMPARE(aps().APS_read_d_channel_input(1, 0, 2), 0);
    shimTest::setInput(1, 2, true);
    shimTest::setMotionIoStatusBits(5, MIO_ALM | MIO_EMG);
    QCOMPARE(aps().APS_motion_io_status(5), MIO_SVON | MIO_ALM | MIO_EMG);
    shimTest::setMotionIoStatusBits(5, 0, MIO_ALM | MIO_EMG);
    // The second argument sets bits and the third clears them, so MTS_CSTP | MTS_MDN becomes
    // MTS_CSTP | MTS_ASTP.
    shimTest::setMotionStatusBits(5, MTS_ASTP, MTS_MDN);
    QCOMPARE(aps().APS_motion_status(5), MTS_CSTP | MTS_ASTP);
    shimTest::setMotionStatusBits(5, MTS_MDN, MTS_ASTP);
}

QTEST_GUILESS_MAIN(TstShimIdentity)
#include "tst_shim_identity.moc"
