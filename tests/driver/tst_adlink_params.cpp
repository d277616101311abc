/*
 * Runs Adlink::init() against simulated cards and checks the sequence of APS calls it makes, the
 * values it reads back into properties, and where it stops when a call fails or a config entry
 * cannot be read. CardTap records the calls as text, and expectedCalls() builds the same text from
 * the tables and the configured values, so order and arguments are compared together. The call
 * numbers of the phases follow from the row counts of the tables, and the failure tests use them
 * to pick a call. Each test runs setup() before init(), on a config that has been written to a
 * fresh ini file and put in objectRegistry.
 */
#include "CardTap.h"
#include "CardWorld.h"
#include "SimCards.h"

#include "driver/AdlinkParams.h"

#include <QSignalSpy>
#include <QTest>
#include <QVector3D>

// The start-up configuration of the cards, checked call by call against a sequence
// built here from the card parameter tables as the machine's documentation lists them,
// written out independently of the driver's own table.
namespace {

// The key is looked up in the group "b204" or "b208". The value is the one written when the config
// has no such entry.
struct BoardRow {
    const char *key;
    qint32 number;
    qint32 value;
};
// Row order is call order. Six rows for two boards give 12 calls, which is why the axis writes
// begin at call 13.
const BoardRow boardRows[] = {{"PRB_EMG_LOGIC", 0, 0},      {"PRB_DO_LOGIC", 20, 0},
                              {"PRB_DI_LOGIC", 21, 0},      {"PRB_EMG_MODE", 257, 0},
                              {"PRB_PWM0_MAP_DO", 272, -1}, {"PRB_PWM1_MAP_DO", 273, -1}};

// Rows whose entry is read as a whole number and written with APS_set_axis_param. Which table a
// key is in matters: "100.5" is refused for a whole number but accepted for a DoubleRow.
struct IntRow {
    const char *key;
    qint32 number;
    qint32 value;
};
// 29 rows, written for an axis before its floating-point rows. Adding, removing or moving a row
// shifts the phase constants and the offsets in the failure tests below.
const IntRow commonIntRows[] = {
    {"PRA_EL_LOGIC", 0, 0},       {"PRA_ORG_LOGIC", 1, 0},
    {"PRA_EL_MODE", 2, 0},        {"PRA_MDM_CONDI", 3, 0},
    {"PRA_ALM_LOGIC", 4, 0},      {"PRA_EZ_LOGIC", 6, 0},
    {"PRA_SPEL_EN", 8, 0},        {"PRA_SMEL_EN", 9, 0},
    {"PRA_HOME_MODE", 16, 0},     {"PRA_HOME_DIR", 17, 0},
    {"PRA_HOME_EZA", 24, 0},      {"PRA_JG_MODE", 64, 0},
    {"PRA_JG_DIR", 65, 0},        {"PRA_JG_DELAY", 71, 500000},
    {"PRA_JG_MAP_DI_EN", 72, 0},  {"PRA_JG_P_JOG_DI", 73, 0},
    {"PRA_JG_N_JOG_DI", 74, 1},   {"PRA_JG_JOG_DI", 75, 2},
    {"PRA_SINP_WDW", 81, 0},      {"PRA_SINP_STBT", 82, 0},
    {"PRA_SERVO_LOGIC", 83, 0},   {"PRA_EGEAR_MASTER", 101, 2147483647},
    {"PRA_EGEAR_SOURCE", 102, 0}, {"PRA_PLS_IPT_MODE", 128, 0},
    {"PRA_PLS_OPT_MODE", 129, 0}, {"PRA_ENCODER_FILTER", 131, 0},
    {"PRA_ENCODER_DIR", 133, 0},  {"PRA_PLS_IPT_PIN_DIR", 135, 900},
    {"PRA_INP_LOGIC", 529, 0},
};

// Rows whose entry is read as a floating-point number and written with APS_set_axis_param_f.
struct DoubleRow {
    const char *key;
    qint32 number;
    double value;
};
// 32 rows, which with the 29 integer rows make 61 calls per axis. Numbers 7, 10 and 11 are written
// again later for some axes, then as integers.
const DoubleRow commonDoubleRows[] = {
    {"PRA_SD_DEC", 7, 100000000.0},
    {"PRA_SPEL_POS", 10, 100000.0},
    {"PRA_SMEL_POS", 11, -100000.0},
    {"PRA_HOME_CURVE", 18, 0.5},
    {"PRA_HOME_ACC", 19, 10000.0},
    {"PRA_HOME_VS", 20, 0.0},
    {"PRA_HOME_VM", 21, 1000.0},
    {"PRA_HOME_SHIFT", 23, 0.0},
    {"PRA_HOME_VO", 25, 3000.0},
    {"PRA_HOME_POS", 27, 0.0},
    {"PRA_SF", 32, 0.0},
    {"PRA_ACC", 33, 1000000.0},
    {"PRA_DEC", 34, 1000000.0},
    {"PRA_VS", 35, 0.0},
    {"PRA_VM", 36, 1000.0},
    {"PRA_VE", 37, 0.0},
    {"PRA_PRE_EVENT_DIST", 42, 0.0},
    {"PRA_POST_EVENT_DIST", 43, 0.0},
    {"PRA_JG_SF", 66, 0.0},
    {"PRA_JG_ACC", 67, 2000.0},
    {"PRA_JG_DEC", 68, 2000.0},
    {"PRA_JG_VM", 69, 1000.0},
    {"PRA_JG_OFFSET", 70, 1000.0},
    {"PRA_GEAR_ENGAGE_RATE", 97, 1000.0},
    {"PRA_GEAR_RATIO", 98, 1.0},
    {"PRA_GANTRY_PROTECT_1", 99, 0.0},
    {"PRA_GANTRY_PROTECT_2", 100, 0.0},
    {"PRA_POS_UNIT_FACTOR", 134, 1.0},
    {"PRA_MOVE_RATIO", 136, 1.0},
    {"PRA_ERR_POS_LEVEL", 292, 90000.0},
    {"PRA_BKL_DIST", 297, 0.0},
    {"PRA_BKL_CNSP", 298, 0.0},
};

// The rows each axis group writes again, with the Z, U, X and Y defaults.
struct GroupRow {
    // The same key as in the common tables, so a configured value wins in both passes and only the
    // defaults differ. For a Z axis without an entry PRA_HOME_ACC is written as 10000 and then as
    // 108000; with "5000" configured it is 5000 both times.
    const char *key;
    qint32 number;
    // Chooses the integer or the floating-point call. The defaults of integer rows are held as
    // double too and cast back before the write.
    bool integer;
    double z, u, x, y;
};
// 15 integer rows, then 7 floating-point ones. The 22 rows for ten axes give 220 calls, numbers
// 623 to 842.
const GroupRow groupRows[] = {
    {"PRA_EL_LOGIC", 0, true, 1, 0, 1, 1},
    {"PRA_ORG_LOGIC", 1, true, 0, 0, 1, 1},
    {"PRA_EL_MODE", 2, true, 0, 0, 0, 0},
    {"PRA_MDM_CONDI", 3, true, 0, 0, 0, 0},
    {"PRA_ALM_LOGIC", 4, true, 0, 1, 0, 0},
    {"PRA_EZ_LOGIC", 6, true, 0, 0, 0, 0},
    {"PRA_SPEL_EN", 8, true, 0, 0, 0, 0},
    {"PRA_SMEL_EN", 9, true, 0, 0, 0, 0},
    {"PRA_HOME_MODE", 16, true, 1, 1, 0, 0},
    {"PRA_HOME_DIR", 17, true, 1, 1, 1, 1},
    {"PRA_HOME_EZA", 24, true, 0, 0, 0, 0},
    {"PRA_SERVO_LOGIC", 83, true, 0, 0, 0, 0},
    {"PRA_PLS_IPT_MODE", 128, true, 4, 4, 4, 4},
    {"PRA_PLS_OPT_MODE", 129, true, 1, 1, 1, 1},
    {"PRA_INP_LOGIC", 529, true, 0, 0, 0, 0},
    {"PRA_HOME_CURVE", 18, false, 0.5, 0.5, 0.5, 0.5},
    {"PRA_HOME_ACC", 19, false, 108000.0, 10000.0, 600000.0, 600000.0},
    {"PRA_HOME_VS", 20, false, 0.0, 0.0, 0.0, 0.0},
    {"PRA_HOME_VM", 21, false, 10800.0, 1000.0, 60000.0, 60000.0},
    {"PRA_HOME_SHIFT", 23, false, 600.0, 0.0, 0.0, 0.0},
    {"PRA_HOME_VO", 25, false, 1000.0, 3000.0, 3000.0, 3000.0},
    {"PRA_HOME_POS", 27, false, 0.0, 0.0, 0.0, 0.0},
};

// The read-back: number and the mirror's name of it.
struct ReadRow {
    qint32 number;
    // Completes the property name: "VM" for axis 5 becomes "axis5PRA_VM".
    const char *name;
};
// 27 rows read with the integer call. Some of them, such as 18 and 19, were written as floating
// point, so a fraction cannot show in their properties.
const ReadRow intReads[] = {
    {0, "EL_LOGIC"},       {1, "ORG_LOGIC"},      {2, "EL_MODE"},   {3, "MDM_CONDI"},   {4, "ALM_LOGIC"},
    {6, "EZ_LOGIC"},       {7, "SD_DEC"},         {8, "SPEL_EN"},   {9, "SMEL_EN"},     {10, "SPEL_POS"},
    {11, "SMEL_POS"},      {16, "HOME_MODE"},     {17, "HOME_DIR"}, {18, "HOME_CURVE"}, {19, "HOME_ACC"},
    {20, "HOME_VS"},       {21, "HOME_VM"},       {24, "HOME_EZA"}, {25, "HOME_VO"},    {32, "SF"},
    {33, "ACC"},           {34, "DEC"},           {35, "VS"},       {36, "VM"},         {37, "VE"},
    {128, "PLS_IPT_MODE"}, {129, "PLS_OPT_MODE"},
};
// Four rows read with APS_get_axis_param_f, after the integer reads of all axes.
const ReadRow doubleReads[] = {
    {23, "HOME_SHIFT"}, {27, "HOME_POS"}, {134, "POS_UNIT_FACTOR"}, {136, "MOVE_RATIO"}};

// Configured values: "group/key" -> text.
using Configured = QMap<QString, QString>;

QByteArray iniOf(const Configured &configured)
{
    // Entries are collected by group first, so that each section header is written once with its
    // keys below it.
    QMap<QString, QStringList> groups;
    for (auto it = configured.cbegin(); it != configured.cend(); ++it) {
        // The text before the first slash is the section and the rest is the key:
        // "axis_1/PRA_SD_DEC" with "123456" becomes "PRA_SD_DEC=123456" under "[axis_1]".
        const QString group = it.key().section(QLatin1Char('/'), 0, 0);
        groups[group] << it.key().section(QLatin1Char('/'), 1) + QLatin1Char('=') + it.value();
    }
    QByteArray text;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        text += "[" + it.key().toUtf8() + "]\n" + it.value().join(QLatin1Char('\n')).toUtf8() + "\n";
    return text;
}

QString number(double value)
{
    // 17 significant digits are enough to tell any two doubles apart, and the 'g' format drops
    // trailing zeros: 100000000.0 gives "100000000". The text has to match CardTap's exactly.
    return QString::number(value, 'g', 17);
}

// The calls a full run makes, as CardTap writes them down.
QStringList expectedCalls(bool b204IsBoard0, const Configured &configured, QVector3D neg, QVector3D pos)
{
    // Board 0 takes the lowest axis numbers. With b208 there, Z is 0-3, U is 4-7, and X and Y are
    // 8 and 9; with b204 there, X and Y are 0 and 1, Z is 4-7 and U is 8-11.
    const qint32 b204 = b204IsBoard0 ? 0 : 1;
    const qint32 b208 = 1 - b204;
    const QList<qint32> z = b204IsBoard0 ? QList<qint32>{4, 5, 6, 7} : QList<qint32>{0, 1, 2, 3};
    const QList<qint32> u = b204IsBoard0 ? QList<qint32>{8, 9, 10, 11} : QList<qint32>{4, 5, 6, 7};
    const qint32 x = b204IsBoard0 ? 0 : 8;
    const qint32 y = b204IsBoard0 ? 1 : 9;
    // The order Z, U, X, Y holds for both board orders although the numbers do not: with b204 on
    // board 0 the axes run 4 to 11, then 0, 1.
    const QList<qint32> head = z + u + QList<qint32>{x, y};

    const auto group = [](qint32 axis) { return QStringLiteral("axis_%1").arg(axis); };
    // toInt() gives 0 for text that is not a whole number, where the driver throws instead. The
    // configured values passed in must therefore be readable at each place they are used.
    const auto intOf = [&](const QString &g, const char *key, qint32 def) {
        const QString path = g + QLatin1Char('/') + QLatin1String(key);
        return configured.contains(path) ? configured[path].toInt() : def;
    };
    const auto doubleOf = [&](const QString &g, const char *key, double def) {
        const QString path = g + QLatin1Char('/') + QLatin1String(key);
        return configured.contains(path) ? configured[path].toDouble() : def;
    };
    QStringList calls;
    const auto setInt = [&](qint32 axis, qint32 number, qint32 value) {
        calls << QStringLiteral("APS_set_axis_param(%1, %2, %3)").arg(axis).arg(number).arg(value);
    };
    // The parameter called number hides the function of that name, so the function is reached as
    // ::number.
    const auto setDouble = [&](qint32 axis, qint32 number, double value) {
        calls
            << QStringLiteral("APS_set_axis_param_f(%1, %2, %3)").arg(axis).arg(number).arg(::number(value));
    };

    // b204 comes first whichever board number it has.
    for (const auto &[name, board] : {std::pair{"b204", b204}, std::pair{"b208", b208}})
        for (const BoardRow &row : boardRows)
            calls << QStringLiteral("APS_set_board_param(%1, %2, %3)")
                         .arg(board)
                         .arg(row.number)
                         .arg(intOf(QLatin1String(name), row.key, row.value));

    // An axis gets all its integer and floating-point rows before the next axis starts.
    for (const qint32 axis : head) {
        for (const IntRow &row : commonIntRows)
            setInt(axis, row.number, intOf(group(axis), row.key, row.value));
        for (const DoubleRow &row : commonDoubleRows)
            setDouble(axis, row.number, doubleOf(group(axis), row.key, row.value));
    }

    // Pairs the axes of a group with a pointer to the GroupRow column that holds their defaults,
    // so one loop serves all four groups.
    const QList<std::pair<QList<qint32>, double GroupRow::*>> groups = {
        {z, &GroupRow::z}, {u, &GroupRow::u}, {{x}, &GroupRow::x}, {{y}, &GroupRow::y}};
    for (const auto &[axes, column] : groups)
        for (const qint32 axis : axes)
            for (const GroupRow &row : groupRows) {
                if (row.integer)
                    setInt(axis, row.number, intOf(group(axis), row.key, qint32(row.*column)));
                else
                    setDouble(axis, row.number, doubleOf(group(axis), row.key, row.*column));
            }

    // The two enables have by now been written in the common and in the group pass; this third
    // write uses the default 0 for all groups.
    for (const qint32 axis : head) {
        setInt(axis, 9, intOf(group(axis), "PRA_SMEL_EN", 0));
        setInt(axis, 8, intOf(group(axis), "PRA_SPEL_EN", 0));
    }
    // The soft limits lie 200 outside the travel limits, and the cast cuts the fraction towards
    // zero. A lower limit of 0.4 gives -199.6 and so -199; -10.7 gives -210; an upper limit of
    // 100.9 gives 300.
    const auto below = [](float limit) { return qint32(limit - 200.0f); };
    const auto above = [](float limit) { return qint32(limit + 200.0f); };
    // The four Z axes share the z component. U axes get no write here and keep the 100000 and
    // -100000 of the common table unless configured.
    for (const qint32 axis : z) {
        setInt(axis, 11, intOf(group(axis), "PRA_SMEL_POS", below(neg.z())));
        setInt(axis, 10, intOf(group(axis), "PRA_SPEL_POS", above(pos.z())));
    }
    setInt(x, 11, intOf(group(x), "PRA_SMEL_POS", below(neg.x())));
    setInt(x, 10, intOf(group(x), "PRA_SPEL_POS", above(pos.x())));
    setInt(y, 11, intOf(group(y), "PRA_SMEL_POS", below(neg.y())));
    setInt(y, 10, intOf(group(y), "PRA_SPEL_POS", above(pos.y())));
    // X and Y replace the 100000000 of the common pass. Z and U keep it.
    setInt(x, 7, intOf(group(x), "PRA_SD_DEC", 6000000));
    setInt(y, 7, intOf(group(y), "PRA_SD_DEC", 6000000));

    const QString b4 = QString::number(b204);
    const QString b8 = QString::number(b208);
    // Outputs and interrupts go to b208 first, the reverse of the board parameters, while the
    // timer and trigger calls go to b204 alone. These 17 calls are numbers 877 to 893.
    calls << "APS_write_d_output(" + b8 + ", 0, 0)"
          << "APS_write_d_output(" + b4 + ", 0, 0)"
          << "APS_int_enable(" + b8 + ", 1)"
          << "APS_int_enable(" + b4 + ", 1)"
          << "APS_set_timer_counter(" + b4 + ", 0, 0)"
          << "APS_set_trigger_param(" + b4 + ", 33, 0)"
          << "APS_set_trigger_param(" + b4 + ", 32, 10000)"
          << "APS_set_trigger_param(" + b4 + ", 2, 0)"
          << "APS_set_trigger_param(" + b4 + ", 4, 1)"
          << "APS_set_trigger_table(" + b4 + ", 0, [1000 2000 3000 4000], 4)"
          << "APS_set_trigger_param(" + b4 + ", 0, 0)"
          << "APS_set_trigger_linear(" + b4 + ", 0, 1000, 1000, 1000)"
          << "APS_set_trigger_param(" + b4 + ", 24, 0)"
          << "APS_set_trigger_param(" + b4 + ", 28, 0)"
          << "APS_set_trigger_param(" + b4 + ", 20, 50000)"
          << "APS_set_trigger_param(" + b4 + ", 16, 5)"
          << "APS_set_trigger_param(" + b4 + ", 6, 1)";
    // Eight calls, 894 to 901. X and Y get no servo-on call here.
    for (const qint32 axis : z + u)
        calls << QStringLiteral("APS_set_servo_on(%1, 1)").arg(axis);

    // Two separate loops, because the integer reads of all ten axes come before the first
    // floating-point read.
    for (const qint32 axis : head)
        for (const ReadRow &row : intReads)
            calls << QStringLiteral("APS_get_axis_param(%1, %2)").arg(axis).arg(row.number);
    for (const qint32 axis : head)
        for (const ReadRow &row : doubleReads)
            calls << QStringLiteral("APS_get_axis_param_f(%1, %2)").arg(axis).arg(row.number);
    return calls;
}

// Where each phase's calls begin in a full run (counted from 1).
constexpr int firstCommonInt = 13;
// 13 + 10 axes * 61 common rows.
constexpr int firstGroupCall = 623;
// 623 + 10 axes * 22 group rows.
constexpr int firstSoftLimit = 843;
// 843 + 34 calls: 20 enables, 8 Z limits, 4 limits for X and Y, and 2 writes of parameter 7.
constexpr int firstOutputClear = 877;
// 877 + 17 board calls + 8 servo-on calls.
constexpr int firstIntRead = 902;
// 902 + 10 axes * 27 integer reads.
constexpr int firstDoubleRead = 1172;
// The number of the last call: 1171 before the floating-point reads, then 10 axes * 4 of them.
constexpr int fullRun = 1211;

// The travel limits in force when the config names none; they feed the soft limits in
// expectedCalls().
const QVector3D defaultNeg(-11333, -41833, -10);
const QVector3D defaultPos(334200, 358160, 12533);

} // namespace

// Qt Test runs initTestCase() once and init() before each test function and each data row, so the
// cards are shared by all rows while the config starts afresh.
class TstAdlinkParams : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sequenceMatchesTheTables_data();
    void sequenceMatchesTheTables();
    void mirrorShowsWhatTheCardsHold();
    void failingCallEndsTheSequence_data();
    void failingCallEndsTheSequence();
    void failedReadIsLoggedAndNotPublished();
    void badEntryStopsAfterTheWritesBeforeIt_data();
    void badEntryStopsAfterTheWritesBeforeIt();
    void simulatedStartUpUsesOnlySimulatedEntries();

private:
    // A config.ini of the simulated machine with these extra values.
    void useConfig(const Configured &configured);

    std::unique_ptr<SimCards> m_cards;
    // Numbers the ini files, so that each config gets a path of its own.
    int m_configs = 0;
};

void TstAdlinkParams::initTestCase()
{
    m_cards = std::make_unique<SimCards>(0.0);
}

void TstAdlinkParams::init()
{
    shimTest::clearFailures();
    // Tests that do not call useConfig() themselves run on the table defaults.
    useConfig({});
}

void TstAdlinkParams::useConfig(const Configured &configured)
{
    const QString path = m_cards->dir.filePath(QStringLiteral("params-%1.ini").arg(++m_configs));
    QFile ini(path);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    Configured all = configured;
    // Inserted after the caller's values, so these two entries win over the same keys in
    // configured.
    all.insert(QStringLiteral("General/shimmed_card"), QStringLiteral("true"));
    all.insert(QStringLiteral("General/shimmed_ratio"), QStringLiteral("0"));
    ini.write(iniOf(all));
    ini.close();
    m_cards->config = std::make_unique<Config>(path);
    // The registry holds a plain pointer, which has to follow as soon as the Config is replaced.
    objectRegistry.config = m_cards->config.get();
}

void TstAdlinkParams::sequenceMatchesTheTables_data()
{
    QTest::addColumn<bool>("b204IsBoard0");
    QTest::addColumn<Configured>("configured");
    QTest::addColumn<QVector3D>("neg");
    QTest::addColumn<QVector3D>("pos");

    QTest::newRow("defaults, b208 on board 0") << false << Configured{} << defaultNeg << defaultPos;
    QTest::newRow("defaults, b204 on board 0") << true << Configured{} << defaultNeg << defaultPos;

    // Values for both cards' groups, groups of both board orders, keys outside their
    // group, fractional travel limits.
    const Configured configured{
        {"b204/PRB_EMG_LOGIC", "1"},
        {"b208/PRB_PWM0_MAP_DO", "0"},
        {"General/PRB_DO_LOGIC", "7"},
        {"General/PRA_ACC", "7"},
        {"General/axes_neg_limit", "0.4 -41833 -10.7"},
        {"General/axes_pos_limit", "334200 358160 100.9"},
        {"axis_0/PRA_HOME_MODE", "3"},
        {"axis_0/PRA_SMEL_POS", "-50"},
        {"axis_1/PRA_SD_DEC", "123456"},
        {"axis_5/PRA_HOME_ACC", "5000"},
        {"axis_5/PRA_VM", "1500"},
        {"axis_5/PRA_ACC", "-0.25"},
        {"axis_6/PRA_SPEL_POS", "100.5"},
        {"axis_8/PRA_SMEL_EN", "1"},
        {"axis_9/PRA_EGEAR_MASTER", "-1"},
        {"axis_10/PRA_JG_DELAY", "2147483647"},
        {"axis_11/PRA_PLS_OPT_MODE", "0"},
    };
    // In this board order the axes in use are 0 to 9, so the entries for axis_10 and axis_11 must
    // have no effect. With the boards swapped they are U2 and U3 and do count.
    QTest::newRow("configured, b208 on board 0")
        << false << configured << QVector3D(0.4f, -41833, -10.7f) << QVector3D(334200, 358160, 100.9f);
    Configured swapped = configured;
    // With the 4-axis card on board 0 the group axis_6 is Z2's, whose soft-limit read
    // would refuse the fraction.
    swapped.remove(QStringLiteral("axis_6/PRA_SPEL_POS"));
    // axis_10 is U2 in this order. Its PRA_SPEL_POS is written in the common pass alone, as
    // floating point, so the fraction is accepted.
    swapped.insert(QStringLiteral("axis_10/PRA_SPEL_POS"), QStringLiteral("100.5"));
    QTest::newRow("configured, b204 on board 0")
        << true << swapped << QVector3D(0.4f, -41833, -10.7f) << QVector3D(334200, 358160, 100.9f);
}

void TstAdlinkParams::sequenceMatchesTheTables()
{
    QFETCH(bool, b204IsBoard0);
    QFETCH(Configured, configured);
    QFETCH(QVector3D, neg);
    QFETCH(QVector3D, pos);
    useConfig(configured);
    // Makes sure the limits came through the ini text unchanged before the soft limits are worked
    // out from them.
    QCOMPARE(m_cards->config->sysNegLimit(), neg);

    CardTap tap;
    // Set before setup(), which is where the driver learns which board is which.
    tap.swapBoards = b204IsBoard0;
    Adlink adlink;
    adlink.setup();
    QCOMPARE(adlink.b204Id(), b204IsBoard0 ? 0 : 1);
    // Drops the calls setup() made, so that the numbering starts with init().
    tap.calls.clear();
    QCOMPARE(adlink.init(), 0);

    const QStringList expected = expectedCalls(b204IsBoard0, configured, neg, pos);
    QCOMPARE(expected.size(), fullRun);
    // Runs before the sizes are compared, so a missing or extra call is reported at the first
    // place where the sequences part. The qMin keeps both indexes in range.
    for (int i = 0; i < qMin(expected.size(), tap.calls.size()); ++i)
        QVERIFY2(
            tap.calls[i] == expected[i],
            qPrintable(QStringLiteral("call %1: %2, expected %3").arg(i + 1).arg(tap.calls[i], expected[i])));
    QCOMPARE(tap.calls.size(), expected.size());

    // The soft limits of the untouched defaults, spelled out.
    if (configured.isEmpty()) {
        const QString z0 = QString::number(adlink.axisZ0());
        const QString x = QString::number(adlink.axisX());
        const QString y = QString::number(adlink.axisY());
        // The constants count from 1 and the list from 0, hence the -1. The 20 enables come first,
        // so the limits of Z0 are calls 863 and 864.
        QCOMPARE(tap.calls[firstSoftLimit + 20 - 1], "APS_set_axis_param(" + z0 + ", 11, -210)");
        QCOMPARE(tap.calls[firstSoftLimit + 20], "APS_set_axis_param(" + z0 + ", 10, 12733)");
        QVERIFY(tap.calls.contains("APS_set_axis_param(" + x + ", 11, -11533)"));
        QVERIFY(tap.calls.contains("APS_set_axis_param(" + x + ", 10, 334400)"));
        QVERIFY(tap.calls.contains("APS_set_axis_param(" + y + ", 11, -42033)"));
        QVERIFY(tap.calls.contains("APS_set_axis_param(" + y + ", 10, 358360)"));
    }

    // A second run writes and reads the same again.
    const QStringList first = tap.calls;
    tap.calls.clear();
    adlink.init();
    QCOMPARE(tap.calls, first);
}

void TstAdlinkParams::mirrorShowsWhatTheCardsHold()
{
    useConfig({{"axis_5/PRA_VM", "1500"}, {"axis_9/PRA_HOME_SHIFT", "-7.9"}});
    Adlink adlink;
    adlink.setup();
    QSignalSpy ints(&adlink, &Adlink::apsMotionPraStatus);
    QSignalSpy doubles(&adlink, &Adlink::apsMotionPrafStatus);
    adlink.init();
    // Ten axes with 27 integer reads and 4 floating-point reads: one signal per value read.
    QCOMPARE(ints.size(), 270);
    QCOMPARE(doubles.size(), 40);

    for (const qint32 axis : adlink.headAxes()) {
        for (const ReadRow &row : intReads) {
            const QByteArray name = "axis" + QByteArray::number(axis) + "PRA_" + row.name;
            // The simulated parameters are shared state under shimMutex, so they are read with it
            // held.
            QMutexLocker lock(&shimMutex);
            QVERIFY2(adlink.property(name).toInt() == shimAxisParam[axis][row.number], name.constData());
        }
        for (const ReadRow &row : doubleReads) {
            const QByteArray name = "axis" + QByteArray::number(axis) + "PRA_" + row.name;
            QMutexLocker lock(&shimMutex);
            QVERIFY2(adlink.property(name).toDouble() == shimAxisParam[axis][row.number], name.constData());
        }
    }
    // The group, soft-limit and configured values as the cards keep them: fractions
    // are lost on the simulated card.
    QCOMPARE(adlink.property("axis0PRA_EL_LOGIC").toInt(), 1);
    // Axis 4 is the first U axis, the one group whose PRA_ALM_LOGIC default is 1.
    QCOMPARE(adlink.property("axis4PRA_ALM_LOGIC").toInt(), 1);
    QCOMPARE(adlink.property("axis8PRA_ORG_LOGIC").toInt(), 1);
    QCOMPARE(adlink.property("axis0PRA_HOME_ACC").toInt(), 108000);
    QCOMPARE(adlink.property("axis0PRA_HOME_SHIFT").toDouble(), 600.0);
    QCOMPARE(adlink.property("axis9PRA_HOME_SHIFT").toDouble(), -7.0);
    // 0.5 was written, but the card keeps the whole part.
    QCOMPARE(adlink.property("axis0PRA_HOME_CURVE").toInt(), 0);
    QCOMPARE(adlink.property("axis3PRA_POS_UNIT_FACTOR").toDouble(), 1.0);
    QCOMPARE(adlink.property("axis0PRA_SMEL_POS").toInt(), -210);
    QCOMPARE(adlink.property("axis8PRA_SPEL_POS").toInt(), 334400);
    QCOMPARE(adlink.property("axis9PRA_SD_DEC").toInt(), 6000000);
    // A U axis keeps the common values, as its group has no row for PRA_SD_DEC or PRA_SPEL_POS.
    QCOMPARE(adlink.property("axis4PRA_SD_DEC").toInt(), 100000000);
    QCOMPARE(adlink.property("axis4PRA_SPEL_POS").toInt(), 100000);
    QCOMPARE(adlink.property("axis5PRA_VM").toInt(), 1500);
    QCOMPARE(adlink.property("axis0PRA_PLS_IPT_MODE").toInt(), 4);
    // Parameters that are not read back stay as they were.
    QCOMPARE(adlink.property("axis0PRA_JG_DELAY").toInt(), 0);
    // Axis 10 does not exist in this board order, so its property is never filled.
    QCOMPARE(adlink.property("axis10PRA_ACC").toInt(), 0);

    // Values that did not change are not announced again.
    QSignalSpy acc(&adlink, SIGNAL(axis8PRA_ACCChanged()));
    QSignalSpy shift(&adlink, SIGNAL(axis9PRA_HOME_SHIFTChanged()));
    adlink.init();
    QCOMPARE(acc.size(), 0);
    QCOMPARE(shift.size(), 0);
}

void TstAdlinkParams::failingCallEndsTheSequence_data()
{
    // The call to fail, counted from 1 at the start of init().
    QTest::addColumn<int>("n");
    QTest::addColumn<qint32>("code");
    // False for calls whose result must not stop the run: it then has to return 0 after all 1211
    // calls.
    QTest::addColumn<bool>("ends");

    QTest::newRow("first board parameter") << 1 << -1 << true;
    QTest::newRow("b204 row 4") << 4 << -2 << true;
    QTest::newRow("first b208 parameter") << 7 << -1 << true;
    QTest::newRow("first axis parameter") << firstCommonInt << -1 << true;
    // A positive code ends the sequence on a parameter write, unlike on a read below.
    QTest::newRow("first floating-point parameter") << firstCommonInt + 29 << 1 << true;
    // 12 board calls, six whole axes of 61, the 29 integer rows of the seventh axis and the 20th
    // floating-point row: call 427.
    QTest::newRow("U2 PRA_JG_ACC") << 12 + 6 * 61 + 29 + 20 << -1 << true;
    QTest::newRow("last common write") << firstGroupCall - 1 << -10000 << true;
    // Two Z axes of 22 rows, then 16 rows before PRA_HOME_ACC: call 683.
    QTest::newRow("Z2 PRA_HOME_ACC in its group") << firstGroupCall + 2 * 22 + 16 << -1 << true;
    QTest::newRow("first soft limit") << firstSoftLimit << 5 << true;
    // A failure to clear the outputs is passed over, on either board.
    QTest::newRow("first output clear") << firstOutputClear << -1 << false;
    QTest::newRow("second output clear") << firstOutputClear + 1 << -1 << false;
    QTest::newRow("first interrupt enable") << firstOutputClear + 2 << -1 << true;
    // The table is the tenth of the board calls that start with the output clears.
    QTest::newRow("trigger table") << firstOutputClear + 9 << -1 << true;
    QTest::newRow("last servo on") << firstIntRead - 1 << -1 << true;
    QTest::newRow("first read") << firstIntRead << -1 << true;
    // The same call as in the row above with a positive code: a read fails only when its status is
    // negative.
    QTest::newRow("positive read status") << firstIntRead << 1 << false;
    QTest::newRow("first floating-point read") << firstDoubleRead << -1 << true;
    QTest::newRow("last read") << fullRun << -2001 << true;
}

void TstAdlinkParams::failingCallEndsTheSequence()
{
    QFETCH(int, n);
    QFETCH(qint32, code);
    QFETCH(bool, ends);

    Adlink adlink;
    adlink.setup();
    // Created after setup(), so that n counts the calls of init() alone.
    CardTap tap;
    tap.failCall(n, code);
    QSignalSpy ints(&adlink, &Adlink::apsMotionPraStatus);
    QSignalSpy doubles(&adlink, &Adlink::apsMotionPrafStatus);
    if (!ends) {
        QCOMPARE(adlink.init(), 0);
        QCOMPARE(tap.calls.size(), fullRun);
        return;
    }
    const Ex ex = catchEx([&] { adlink.init(); });
    QCOMPARE(ex.error(), Exx::EX_ADLINK);
    QCOMPARE(ex.code(), QStringLiteral("ADLINK"));
    QCOMPARE(ex.brief(), QStringLiteral("ADLINK ERROR! CODE: %1").arg(code));
    QCOMPARE(ex.attachedObject().value(QStringLiteral("code")).toInt(), code);
    QCOMPARE(ex.attachedObject().value(QStringLiteral("string")).toString(), apsErrorText(code));
    // Nothing after the failing call.
    QCOMPARE(tap.calls.size(), n);
    // Only what was read before it is published.
    QCOMPARE(ints.size(), qBound(0, n - firstIntRead, 270));
    QCOMPARE(doubles.size(), qMax(0, n - firstDoubleRead));
}

void TstAdlinkParams::failedReadIsLoggedAndNotPublished()
{
    Adlink adlink;
    adlink.setup();
    CardTap tap;
    // PRA_ACC of X: the 21st integer read of the ninth axis.
    tap.failCall(firstIntRead + 8 * 27 + 20, -1);
    XLogCapture log;
    QSignalSpy ints(&adlink, &Adlink::apsMotionPraStatus);
    catchEx([&] { adlink.init(); });
    QCOMPARE(ints.size(), 8 * 27 + 20);
    QCOMPARE(ints.last().at(0).toInt(), adlink.axisX());
    // Parameter 32 comes just before 33 in the read order, so it is the last one published.
    QCOMPARE(ints.last().at(1).toInt(), 32);

    QStringList critical;
    for (const XLogCapture::Record &record : log.records())
        if (record.type == QtCriticalMsg)
            critical << record.text;
    // One failure gives two critical records: the call with its arguments and status, then the
    // error that is thrown.
    QCOMPARE(critical.size(), 2);
    QCOMPARE(critical[0], QStringLiteral("APS_get_axis_param 8 33 0 -1"));
    QVERIFY(critical[1].contains(QStringLiteral("ADLINK ERROR! CODE: -1")));
    QCOMPARE(log.count(QStringLiteral("adlink clear output"), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("Entered into: \"void Adlink::__init()\""), QtDebugMsg), 1);
    // The exit trace is logged even though an exception leaves the function.
    QCOMPARE(log.count(QStringLiteral("Exited from: \"void Adlink::__init()\""), QtDebugMsg), 1);
}

void TstAdlinkParams::badEntryStopsAfterTheWritesBeforeIt_data()
{
    QTest::addColumn<Configured>("configured");
    // The message names the group, the key and the default that would have been used.
    QTest::addColumn<QString>("brief");
    // The number of calls made before the refused entry is reached. Entries are read one at a time
    // just before their write, so the earlier writes have already gone to the card.
    QTest::addColumn<int>("writes");

    // Six b204 rows and the two b208 rows before PRB_DI_LOGIC.
    QTest::newRow("board, fraction") << Configured{{"b208/PRB_DI_LOGIC", "1.5"}}
                                     << "bad entry: b208, PRB_DI_LOGIC, 0." << 8;
    QTest::newRow("board, word") << Configured{{"b204/PRB_PWM1_MAP_DO", "all"}}
                                 << "bad entry: b204, PRB_PWM1_MAP_DO, -1." << 5;
    // The board calls, the whole of axis 0 and the 13 integer rows before PRA_JG_DELAY: 86.
    QTest::newRow("axis integer") << Configured{{"axis_1/PRA_JG_DELAY", "soon"}}
                                  << "bad entry: axis_1, PRA_JG_DELAY, 500000." << 12 + 61 + 13;
    QTest::newRow("axis floating point") << Configured{{"axis_0/PRA_ERR_POS_LEVEL", "high"}}
                                         << "bad entry: axis_0, PRA_ERR_POS_LEVEL, 90000." << 12 + 29 + 29;
    // The common pass accepts 100.5 as floating point; the soft-limit pass reads the same key as
    // an integer and refuses it. By then 842 calls, the 20 enables and the lower limit of Z0 are
    // done: 863.
    QTest::newRow("Z soft limit taken as a whole number")
        << Configured{{"axis_0/PRA_SPEL_POS", "100.5"}} << "bad entry: axis_0, PRA_SPEL_POS, 12733."
        << firstSoftLimit - 1 + 20 + 1;
}

void TstAdlinkParams::badEntryStopsAfterTheWritesBeforeIt()
{
    QFETCH(Configured, configured);
    QFETCH(QString, brief);
    QFETCH(int, writes);
    useConfig(configured);

    Adlink adlink;
    adlink.setup();
    CardTap tap;
    const Ex ex = catchEx([&] { adlink.init(); });
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), brief);
    QCOMPARE(tap.calls.size(), writes);
    const QStringList expected = expectedCalls(false, {}, defaultNeg, defaultPos).mid(0, writes);
    // The calls before it are the sequence's own (values aside from the refused key).
    for (int i = 0; i < writes; ++i)
        QCOMPARE(tap.calls[i].section(QLatin1Char(','), 0, 1), expected[i].section(QLatin1Char(','), 0, 1));
}

// Every entry a simulated start-up, a poll and a shut-down call is simulated: one that
// became an unsimulated stub would log its "No." record here.
void TstAdlinkParams::simulatedStartUpUsesOnlySimulatedEntries()
{
    XLogCapture log;
    QCOMPARE(APS_init(true), 0);
    qint32 mask = 0;
    QCOMPARE(aps().APS_initial(&mask, 0), 0);
    Adlink &adlink = *m_cards->adlink;
    adlink.setup();
    QCOMPARE(adlink.init(), 0);
    // A poll and the trigger calls are included because init() alone does not reach them.
    adlink.__update();
    adlink.beginTrigger(true, 1, 2, 3, 4);
    adlink.triggerCount();
    QCOMPARE(adlink.uninit(), 0);
    QCOMPARE(log.count(QStringLiteral("No."), QtCriticalMsg, true), 0);
    // Shows that the capture did receive records, so the count of 0 above does not come from an
    // empty log.
    QVERIFY(log.count(QStringLiteral("using"), QtInfoMsg) > 0);
}

QTEST_MAIN(TstAdlinkParams)
#include "tst_adlink_params.moc"
