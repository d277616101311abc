/*
 * Brings both motion cards from power-up to a usable state, using built-in tables of parameters
 * and the machine's configuration. Board parameters go out first, then every axis parameter with
 * its common default, then the grouped ones again with defaults for Z, U, X and Y, and then the
 * soft limits. Only after that are outputs cleared, interrupts enabled, the compare channel set up
 * and the Z and U servos switched on. The last step reads a selection back from the card and
 * publishes it through signals. Later writes replace earlier ones, so the order of the steps
 * decides the final values.
 */
#include "driver/AdlinkParams.h"

#include "card/Aps.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "driver/Adlink.h"

#include <QVector3D>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

using Kind = AdlinkParams::Kind;
// One-letter names keep the rows of axisTable on one line each.
constexpr Kind I = Kind::Int;
constexpr Kind D = Kind::Double;
// Names for the flag column of axisTable: a common row is written once per axis, a grouped row a
// second time with its group's default.
constexpr bool common = false;
constexpr bool grouped = true;

// Both cards take the same six, with the same defaults.
constexpr AdlinkParams::BoardParam boardTable[] = {
    {"PRB_EMG_LOGIC", 0x000, 0}, {"PRB_DO_LOGIC", 0x014, 0},     {"PRB_DI_LOGIC", 0x015, 0},
    {"PRB_EMG_MODE", 0x101, 0},  {"PRB_PWM0_MAP_DO", 0x110, -1}, {"PRB_PWM1_MAP_DO", 0x111, -1},
};

// The integer parameters first, then the floating-point ones, each in ascending number:
// the order every axis receives them in. The group loops walk the same order over the
// grouped rows only.
// clang-format off
constexpr AdlinkParams::AxisParam axisTable[] = {
    //  key                     number kind default        group   Z         U        X         Y
    {"PRA_EL_LOGIC",            0x000, I, 0,             grouped, {1,        0,       1,        1}},
    {"PRA_ORG_LOGIC",           0x001, I, 0,             grouped, {0,        0,       1,        1}},
    {"PRA_EL_MODE",             0x002, I, 0,             grouped, {0,        0,       0,        0}},
    {"PRA_MDM_CONDI",           0x003, I, 0,             grouped, {0,        0,       0,        0}},
    {"PRA_ALM_LOGIC",           0x004, I, 0,             grouped, {0,        1,       0,        0}},
    {"PRA_EZ_LOGIC",            0x006, I, 0,             grouped, {0,        0,       0,        0}},
    {"PRA_SPEL_EN",             0x008, I, 0,             grouped, {0,        0,       0,        0}},
    {"PRA_SMEL_EN",             0x009, I, 0,             grouped, {0,        0,       0,        0}},
    {"PRA_HOME_MODE",           0x010, I, 0,             grouped, {1,        1,       0,        0}},
    {"PRA_HOME_DIR",            0x011, I, 0,             grouped, {1,        1,       1,        1}},
    {"PRA_HOME_EZA",            0x018, I, 0,             grouped, {0,        0,       0,        0}},
    {"PRA_JG_MODE",             0x040, I, 0,             common,  {}},
    {"PRA_JG_DIR",              0x041, I, 0,             common,  {}},
    {"PRA_JG_DELAY",            0x047, I, 500000,        common,  {}},
    {"PRA_JG_MAP_DI_EN",        0x048, I, 0,             common,  {}},
    {"PRA_JG_P_JOG_DI",         0x049, I, 0,             common,  {}},
    {"PRA_JG_N_JOG_DI",         0x04A, I, 1,             common,  {}},
    {"PRA_JG_JOG_DI",           0x04B, I, 2,             common,  {}},
    {"PRA_SINP_WDW",            0x051, I, 0,             common,  {}},
    {"PRA_SINP_STBT",           0x052, I, 0,             common,  {}},
    {"PRA_SERVO_LOGIC",         0x053, I, 0,             grouped, {0,        0,       0,        0}},
    {"PRA_EGEAR_MASTER",        0x065, I, 2147483647,    common,  {}},
    {"PRA_EGEAR_SOURCE",        0x066, I, 0,             common,  {}},
    {"PRA_PLS_IPT_MODE",        0x080, I, 0,             grouped, {4,        4,       4,        4}},
    {"PRA_PLS_OPT_MODE",        0x081, I, 0,             grouped, {1,        1,       1,        1}},
    {"PRA_ENCODER_FILTER",      0x083, I, 0,             common,  {}},
    {"PRA_ENCODER_DIR",         0x085, I, 0,             common,  {}},
    {"PRA_PLS_IPT_PIN_DIR",     0x087, I, 900,           common,  {}},
    {"PRA_INP_LOGIC",           0x211, I, 0,             grouped, {0,        0,       0,        0}},

    {"PRA_SD_DEC",              0x007, D, 100000000.0,   common,  {}},
    {"PRA_SPEL_POS",            0x00A, D, 100000.0,      common,  {}},
    {"PRA_SMEL_POS",            0x00B, D, -100000.0,     common,  {}},
    {"PRA_HOME_CURVE",          0x012, D, 0.5,           grouped, {0.5,      0.5,     0.5,      0.5}},
    {"PRA_HOME_ACC",            0x013, D, 10000.0,       grouped, {108000.0, 10000.0, 600000.0, 600000.0}},
    {"PRA_HOME_VS",             0x014, D, 0.0,           grouped, {0.0,      0.0,     0.0,      0.0}},
    {"PRA_HOME_VM",             0x015, D, 1000.0,        grouped, {10800.0,  1000.0,  60000.0,  60000.0}},
    {"PRA_HOME_SHIFT",          0x017, D, 0.0,           grouped, {600.0,    0.0,     0.0,      0.0}},
    {"PRA_HOME_VO",             0x019, D, 3000.0,        grouped, {1000.0,   3000.0,  3000.0,   3000.0}},
    {"PRA_HOME_POS",            0x01B, D, 0.0,           grouped, {0.0,      0.0,     0.0,      0.0}},
    {"PRA_SF",                  0x020, D, 0.0,           common,  {}},
    {"PRA_ACC",                 0x021, D, 1000000.0,     common,  {}},
    {"PRA_DEC",                 0x022, D, 1000000.0,     common,  {}},
    {"PRA_VS",                  0x023, D, 0.0,           common,  {}},
    {"PRA_VM",                  0x024, D, 1000.0,        common,  {}},
    {"PRA_VE",                  0x025, D, 0.0,           common,  {}},
    {"PRA_PRE_EVENT_DIST",      0x02A, D, 0.0,           common,  {}},
    {"PRA_POST_EVENT_DIST",     0x02B, D, 0.0,           common,  {}},
    {"PRA_JG_SF",               0x042, D, 0.0,           common,  {}},
    {"PRA_JG_ACC",              0x043, D, 2000.0,        common,  {}},
    {"PRA_JG_DEC",              0x044, D, 2000.0,        common,  {}},
    {"PRA_JG_VM",               0x045, D, 1000.0,        common,  {}},
    {"PRA_JG_OFFSET",           0x046, D, 1000.0,        common,  {}},
    {"PRA_GEAR_ENGAGE_RATE",    0x061, D, 1000.0,        common,  {}},
    {"PRA_GEAR_RATIO",          0x062, D, 1.0,           common,  {}},
    {"PRA_GANTRY_PROTECT_1",    0x063, D, 0.0,           common,  {}},
    {"PRA_GANTRY_PROTECT_2",    0x064, D, 0.0,           common,  {}},
    {"PRA_POS_UNIT_FACTOR",     0x086, D, 1.0,           common,  {}},
    {"PRA_MOVE_RATIO",          0x088, D, 1.0,           common,  {}},
    {"PRA_ERR_POS_LEVEL",       0x124, D, 90000.0,       common,  {}},
    {"PRA_BKL_DIST",            0x129, D, 0.0,           common,  {}},
    {"PRA_BKL_CNSP",            0x12A, D, 0.0,           common,  {}},
};
// clang-format on
static_assert(std::size(axisTable) == 61);

// What the read-back publishes, in reading order: the parameters the operator checks
// on the motion-card pages.
constexpr qint32 intReadBack[] = {0,    1,    2,    3,    4,    6,    7,    8,    9,
                                  10,   11,   0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x18,
                                  0x19, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x80, 0x81};
// Read through the floating-point call and published by a signal of its own, so a number belongs
// in this list or in the integer one according to its type.
constexpr qint32 doubleReadBack[] = {0x17, 0x1B, 0x86, 0x88};
// Catches a number dropped from or added to the list by accident; a deliberate change must adjust
// the count as well.
static_assert(std::size(intReadBack) == 27);

// Beyond each end of the travel, so the soft limit never stops a move the machine allows.
constexpr float softLimitMargin = 200.0f;
// Default for X and Y only. It replaces the 100000000 that axisTable gives to all axes.
constexpr qint32 gantrySdDec = 6000000;

// Looks the configuration up on each call and dereferences it unchecked, so the registry must hold
// one before run() starts.
Config &config()
{
    return *objectRegistry.config;
}

// A read counts as failed only when negative; the failed value is not published.
template <typename T, std::size_t N>
void readBackEach(Adlink &adlink, const qint32 (&numbers)[N], qint32 (*read)(qint32, qint32, T *),
                  const char *readName, void (Adlink::*publish)(qint32, qint32, T))
{
    // T ties the three arguments together: the card function must fill the same type that the
    // signal carries. Values go out one at a time, so on a failure those read earlier have already
    // been published.
    for (const qint32 axis : adlink.headAxes()) {
        for (const qint32 number : numbers) {
            // Initialised so that the failure log prints a defined value even if the card wrote
            // nothing.
            T value{};
            const qint32 status = read(axis, number, &value);
            if (status < 0) {
                qCCritical(lcX).noquote() << readName << axis << number << value << status;
                Adlink::throwCardError(status);
            }
            emit(adlink.*publish)(axis, number, value);
        }
    }
}

} // namespace

// Hands out the static table itself, which stays valid for the whole program. count must point to
// an int, as it is written without a test.
const AdlinkParams::AxisParam *AdlinkParams::axisParams(int *count)
{
    *count = int(std::size(axisTable));
    return axisTable;
}

// Same contract as axisParams(), for the six board rows.
const AdlinkParams::BoardParam *AdlinkParams::boardParams(int *count)
{
    *count = int(std::size(boardTable));
    return boardTable;
}

// Fixed sequence in which an exception from one step skips those after it. Servos are switched on
// in startCards(), by which time logic levels, rates and limits are already on the cards.
void AdlinkParams::run()
{
    EntryRaiiObject_dyn trace(QStringLiteral("void Adlink::__init()"));
    qCInfo(lcX) << "adlink clear output";
    writeBoards();
    // Must come before writeGroups(): a grouped row is sent in both passes and the later one has
    // to win. On a Z axis PRA_EL_LOGIC goes out with default 0 here and with default 1 in the next
    // step.
    writeCommonAxes();
    writeGroups();
    writeSoftLimits();
    startCards();
    // Comes last so that the published values are those the card holds after all writes, not the
    // ones that were asked for.
    readBack();
}

void AdlinkParams::writeBoards()
{
    // Pairs each card's configuration group with its board id, so both cards run through the same
    // table while their settings are looked up separately.
    const struct {
        const char *group;
        qint32 board;
    } cards[] = {{"b204", m_adlink.b204Id()}, {"b208", m_adlink.b208Id()}};
    for (const auto &card : cards) {
        for (const BoardParam &param : boardTable) {
            const qint32 value =
                Adlink::boardConfigInt(QLatin1String(card.group), QLatin1String(param.key), param.common);
            Adlink::check(aps().APS_set_board_param(card.board, param.number, value));
        }
    }
}

// The row's kind decides both how the configuration is read and which card call is used. The key
// names the setting in the configuration, the number names it on the card.
void AdlinkParams::writeAxisParam(qint32 axis, const AxisParam &param, double defaultValue)
{
    const QString key = QLatin1String(param.key);
    if (param.kind == Kind::Int) {
        // Integer defaults travel through a double parameter without loss: a double holds every
        // 32-bit integer exactly, including the 2147483647 of PRA_EGEAR_MASTER.
        const qint32 value = Adlink::axisConfigInt(axis, key, qint32(defaultValue));
        Adlink::check(aps().APS_set_axis_param(axis, param.number, value));
    } else {
        const double value = Adlink::axisConfigDouble(axis, key, defaultValue);
        Adlink::check(aps().APS_set_axis_param_f(axis, param.number, value));
    }
}

// Sends all 61 rows to every head axis, grouped ones included, so no parameter of the table is
// left at whatever the card held before.
void AdlinkParams::writeCommonAxes()
{
    for (const qint32 axis : m_adlink.headAxes())
        for (const AxisParam &param : axisTable)
            writeAxisParam(axis, param, param.common);
}

void AdlinkParams::writeGroups()
{
    // The group value is the index into the row's last column, so the AxisGroup order must match
    // the table heading Z, U, X, Y. For PRA_HOME_ACC that gives 108000 on Z, 10000 on U and 600000
    // on X and Y.
    const auto writeGroup = [this](AxisGroup group, const QList<qint32> &axes) {
        for (const qint32 axis : axes)
            for (const AxisParam &param : axisTable)
                if (param.grouped)
                    writeAxisParam(axis, param, param.group[group]);
    };
    writeGroup(GroupZ, {m_adlink.axisZ0(), m_adlink.axisZ1(), m_adlink.axisZ2(), m_adlink.axisZ3()});
    writeGroup(GroupU, {m_adlink.axisU0(), m_adlink.axisU1(), m_adlink.axisU2(), m_adlink.axisU3()});
    writeGroup(GroupX, {m_adlink.axisX()});
    writeGroup(GroupY, {m_adlink.axisY()});
}

// Writes the limit switches and positions a second time, now with defaults taken from the
// machine's travel. It has to follow writeCommonAxes(), which sends plus and minus 100000 as
// default positions.
void AdlinkParams::writeSoftLimits()
{
    // Uses the integer calls throughout, even for positions that axisTable sends as floating
    // point. The travel only supplies the default; the axis's own configuration is still asked
    // under the key.
    const auto write = [](qint32 axis, const char *key, qint32 number, qint32 defaultValue) {
        const qint32 value = Adlink::axisConfigInt(axis, QLatin1String(key), defaultValue);
        Adlink::check(aps().APS_set_axis_param(axis, number, value));
    };
    for (const qint32 axis : m_adlink.headAxes()) {
        // Both enable switches default to 0 for every head axis, U axes included.
        write(axis, "PRA_SMEL_EN", PRA_SMEL_EN, 0);
        write(axis, "PRA_SPEL_EN", PRA_SPEL_EN, 0);
    }

    // The travel limits are read afresh for every write, as the operator's configuration
    // is; z serves all four Z axes.
    const auto negative = [](int component) {
        // The margin moves the limit outwards: a travel end of -50 gives -250 here, and one of
        // 300000 gives 300200 in the positive counterpart.
        return truncateToInt32(config().sysNegLimit()[component] - softLimitMargin);
    };
    const auto positive = [](int component) {
        return truncateToInt32(config().sysPosLimit()[component] + softLimitMargin);
    };
    // component indexes the QVector3D of the travel limits: 0 is x, 1 is y, 2 is z. U axes are
    // absent because the limits have no component for them, so they keep the positions from
    // axisTable.
    const struct {
        QList<qint32> axes;
        int component;
    } travels[] = {
        {{m_adlink.axisZ0(), m_adlink.axisZ1(), m_adlink.axisZ2(), m_adlink.axisZ3()}, 2},
        {{m_adlink.axisX()}, 0},
        {{m_adlink.axisY()}, 1},
    };
    for (const auto &travel : travels) {
        for (const qint32 axis : travel.axes) {
            write(axis, "PRA_SMEL_POS", PRA_SMEL_POS, negative(travel.component));
            write(axis, "PRA_SPEL_POS", PRA_SPEL_POS, positive(travel.component));
        }
    }
    // Has to stay after writeCommonAxes(), which sends the same parameter with the table's much
    // larger default to these two axes.
    write(m_adlink.axisX(), "PRA_SD_DEC", PRA_SD_DEC, gantrySdDec);
    write(m_adlink.axisY(), "PRA_SD_DEC", PRA_SD_DEC, gantrySdDec);
}

void AdlinkParams::startCards()
{
    const qint32 b204 = m_adlink.b204Id();
    const qint32 b208 = m_adlink.b208Id();
    const Aps &card = aps();

    // A card that refuses the clear keeps its outputs; start-up goes on regardless.
    card.APS_write_d_output(b208, 0, 0);
    // The results of the two clears are dropped on purpose; from the interrupt enables onwards
    // each call goes through check().
    card.APS_write_d_output(b204, 0, 0);
    Adlink::check(card.APS_int_enable(b208, 1));
    Adlink::check(card.APS_int_enable(b204, 1));

    // Compare channel 0 of the 4-axis card, ready for the on-the-fly passes, which load
    // their own positions and direction into table 0.
    Adlink::check(card.APS_set_timer_counter(b204, 0, 0));
    Adlink::check(card.APS_set_trigger_param(b204, 0x21, 0));
    Adlink::check(card.APS_set_trigger_param(b204, 0x20, 10000));
    Adlink::check(card.APS_set_trigger_param(b204, 2, 0));
    Adlink::check(card.APS_set_trigger_param(b204, 4, 1));
    const qint32 table[4] = {1000, 2000, 3000, 4000};
    // The last argument is the number of entries and must match the length of the array.
    Adlink::check(card.APS_set_trigger_table(b204, 0, table, 4));
    Adlink::check(card.APS_set_trigger_param(b204, 0, 0));
    Adlink::check(card.APS_set_trigger_linear(b204, 0, 1000, 1000, 1000));
    Adlink::check(card.APS_set_trigger_param(b204, 0x18, 0));
    Adlink::check(card.APS_set_trigger_param(b204, 0x1C, 0));
    Adlink::check(card.APS_set_trigger_param(b204, 0x14, 50000));
    Adlink::check(card.APS_set_trigger_param(b204, 0x10, 5));
    Adlink::check(card.APS_set_trigger_param(b204, 6, 1));

    // X and Y stay off until homing switches them on.
    for (const qint32 axis : {m_adlink.axisZ0(), m_adlink.axisZ1(), m_adlink.axisZ2(), m_adlink.axisZ3(),
                              m_adlink.axisU0(), m_adlink.axisU1(), m_adlink.axisU2(), m_adlink.axisU3()})
        Adlink::check(card.APS_set_servo_on(axis, 1));
}

// Runs the integer list over all head axes first, then the four floating-point numbers, so the
// signals for one axis do not arrive as a single block.
void AdlinkParams::readBack()
{
    // Passes the card function itself, not its result; readBackEach() calls it once per axis and
    // number. The text beside it is used only in the failure log.
    readBackEach(m_adlink, intReadBack, aps().APS_get_axis_param, "APS_get_axis_param",
                 &Adlink::apsMotionPraStatus);
    readBackEach(m_adlink, doubleReadBack, aps().APS_get_axis_param_f, "APS_get_axis_param_f",
                 &Adlink::apsMotionPrafStatus);
}
