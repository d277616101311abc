#include "driver/Adlink.h"
#include "driver/AdlinkParams.h"

#include "card/Aps.h"
#include "card/Shim.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/EnterLeaveGuard.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QTimer>
#include <QVector3D>
#include <QtConcurrent>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

std::atomic<qint32> huaFrameCount{0};

namespace {

// Held by each inner move from its first check to its last card command and by each
// homing run; always taken after the axis locks.
std::mutex moveMutex;

thread_local quint32 heldLocks = 0;
std::atomic<quint64> groupsTaken{0};
std::atomic<quint64> orderViolations{0};

// Trigger parameter 4 is the compare direction; 6 is switched on by the parameter
// initialisation and back off at shut-down.
constexpr qint32 TGR_DIR = 4;
constexpr qint32 TGR_ENABLE = 6;

constexpr qint32 chEmgKnob = 2;
constexpr qint32 chScreenSensor = 3;
constexpr qint32 chLock = 15;

// A nozzle lowered this far (or further) must not be carried across the machine.
constexpr qint32 zUpTolerance = 100;
// Gantry moves up to this distance may run with a nozzle down or the door open.
constexpr qint64 longMove = 1000;
// Stands for the moving X/Y pair in the briefs of the linear move.
constexpr qint32 xyPairAxis = 17;

// Between two status reads a wait gives its core away for a moment; the card's own
// cycle is far longer than this, so the end of a motion is still seen at once.
constexpr auto pollPause = std::chrono::microseconds(200);

void pausePoll()
{
    std::this_thread::sleep_for(pollPause);
}

QString limitText(float limit)
{
    return QString::number(double(limit), 'g', QLocale::FloatingPointShortest);
}

QString joinAxes(const QList<qint32> &axes)
{
    QStringList parts;
    for (const qint32 axis : axes)
        parts << QString::number(axis);
    return parts.join(QLatin1Char(','));
}

Config &config()
{
    return *objectRegistry.config;
}

} // namespace

// ---- locks ---------------------------------------------------------------------------

Adlink::Locks::Locks(Adlink &adlink, quint32 set) : m_adlink(adlink)
{
    for (int i = 0; i < lockCount; ++i) {
        const quint32 bit = 1u << i;
        if (!(set & bit))
            continue;
        // Anything held at this place or later in the order would make this request
        // wait against a thread that waits for us.
        if (heldLocks & ~(bit - 1)) {
            orderViolations.fetch_add(1);
            qCCritical(lcX) << "lock order violated: asked" << Qt::hex << bit << "holding" << heldLocks;
            for (int j = i - 1; j >= 0; --j) {
                if (m_set & (1u << j)) {
                    m_adlink.lockAt(j).unlock();
                    heldLocks &= ~(1u << j);
                }
            }
            m_set = 0;
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        m_adlink.lockAt(i).lock();
        heldLocks |= bit;
        m_set |= bit;
    }
    groupsTaken.fetch_add(1);
}

Adlink::Locks::~Locks()
{
    for (int i = lockCount - 1; i >= 0; --i) {
        const quint32 bit = 1u << i;
        if (m_set & bit) {
            m_adlink.lockAt(i).unlock();
            heldLocks &= ~bit;
        }
    }
}

quint64 Adlink::lockGroupsTaken()
{
    return groupsTaken.load();
}

quint64 Adlink::lockOrderViolations()
{
    return orderViolations.load();
}

quint32 Adlink::locksHeldByThisThread()
{
    return heldLocks;
}

std::mutex &Adlink::lockAt(int index)
{
    std::mutex *const table[lockCount] = {&xMutex,  &yMutex,  &z0Mutex, &z1Mutex, &z2Mutex,  &z3Mutex,
                                          &u0Mutex, &u1Mutex, &u2Mutex, &u3Mutex, &moveMutex};
    return *table[index];
}

// ---- object --------------------------------------------------------------------------

Adlink::Adlink(QObject *parent) : QObject(parent)
{
    // Inputs start as if every channel were on, so the first pass announces those
    // that are off.
    std::fill(&m_di[0][0], &m_di[0][0] + 2 * 24, true);

    connect(this, &Adlink::apsDiUpdated, this, &Adlink::onDiChanged);
    connect(this, &Adlink::apsDoUpdated, this, &Adlink::onDoChanged);
    connect(this, &Adlink::apsMotionStatus, this, &Adlink::onAxisStatusChanged);
    connect(this, &Adlink::apsMotionIoStatus, this, &Adlink::onAxisIoStatusChanged);
    connect(this, &Adlink::apsMotionPraStatus, this, &Adlink::onAxisPraChanged);
    connect(this, &Adlink::apsMotionPrafStatus, this, &Adlink::onAxisPrafChanged);
    connect(this, &Adlink::apsPositionUpdated, this, &Adlink::onApsPositionUpdated);
    connect(this, &Adlink::apsCommandUpdated, this, &Adlink::onApsCommandUpdated);
    connect(this, &Adlink::apsErrorPositionUpdated, this, &Adlink::onApsErrorPositionUpdated);
    connect(this, &Adlink::apsTargetPositionUpdated, this, &Adlink::onApsTargetPositionUpdated);

    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &Adlink::onPollTimeout);
    m_pollTimer->start(1000);
}

Adlink::~Adlink() = default;

QList<qint32> Adlink::headAxes() const
{
    return {axisZ0(), axisZ1(), axisZ2(), axisZ3(), axisU0(), axisU1(), axisU2(), axisU3(), axisX(), axisY()};
}

qint32 Adlink::headAxisIndex(qint32 axis) const
{
    return qint32(headAxes().indexOf(axis));
}

qint32 Adlink::axisConfigInt(qint32 axis, const QString &key, qint32 defaultValue)
{
    return config().board(QStringLiteral("axis_%1").arg(axis), key, defaultValue);
}

double Adlink::axisConfigDouble(qint32 axis, const QString &key, double defaultValue)
{
    return config().board_f(QStringLiteral("axis_%1").arg(axis), key, defaultValue);
}

qint32 Adlink::boardConfigInt(const QString &group, const QString &key, qint32 defaultValue)
{
    return config().board(group, key, defaultValue);
}

void Adlink::check(qint32 result)
{
    if (result != 0)
        throwCardError(result);
}

void Adlink::throwCardError(qint32 result)
{
    EX_THROW(Exx::EX_ADLINK, QStringLiteral("ADLINK ERROR! CODE: %1").arg(result),
             {{QStringLiteral("code"), result}, {QStringLiteral("string"), apsErrorText(result)}});
}

void Adlink::setup()
{
    qint32 cardName = 0;
    check(aps().APS_get_card_name(0, &cardName));
    qint32 firstAxis = 0;
    qint32 axisCount = 0;
    check(aps().APS_get_first_axisId(0, &firstAxis, &axisCount));
    if (axisCount == 8) {
        m_b204Id = 1;
        m_b208Id = 0;
    } else {
        m_b204Id = 0;
        m_b208Id = 1;
    }
    qCInfo(lcX) << "using"
                << "b204" << m_b204Id << "b208" << m_b208Id;
}

qint32 Adlink::init()
{
    __init();
    return 0;
}

void Adlink::__init()
{
    AdlinkParams(*this).run();
}

qint32 Adlink::uninit()
{
    __uninit();
    return 0;
}

void Adlink::__uninit()
{
    ENTRY_TRACE();
    aps().APS_write_d_output(m_b208Id, 0, 0);
    aps().APS_write_d_output(m_b204Id, 0, 0);
    aps().APS_set_trigger_param(m_b208Id, TGR_ENABLE, 0);
    aps().APS_set_trigger_param(m_b204Id, TGR_ENABLE, 0);
    check(aps().APS_int_enable(m_b208Id, 0));
    check(aps().APS_int_enable(m_b204Id, 0));
    for (const qint32 axis : headAxes())
        check(aps().APS_set_servo_on(axis, 0));
}

void Adlink::setProbed(bool on)
{
    if (m_probed.load() == on)
        return;
    m_probed.store(on);
    emit probedChanged();
}

bool Adlink::isHalting() const
{
    const ActiveObject *active = objectRegistry.activeObject;
    return active && active->isHalting();
}

void Adlink::storeMirror(qint32 &stored, qint32 value, void (Adlink::*changed)())
{
    if (stored == value)
        return;
    stored = value;
    emit(this->*changed)();
}

void Adlink::storeMirror(bool &stored, bool value, void (Adlink::*changed)())
{
    if (stored == value)
        return;
    stored = value;
    emit(this->*changed)();
}

// ---- mirror --------------------------------------------------------------------------

namespace {
using MirrorSetter = void (Adlink::*)(qint32);
const MirrorSetter posSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, Pos)};
const MirrorSetter errPosSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, ErrPos)};
const MirrorSetter tgtPosSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, TgtPos)};
const MirrorSetter cmdSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, Cmd)};

void setMirror(Adlink *adlink, const MirrorSetter (&setters)[12], qint32 ax, qint32 data)
{
    if (ax < 0 || ax >= 12)
        return;
    (adlink->*setters[ax])(data);
}

using MirrorSignal = void (Adlink::*)();

#define ADLINK_IO_SIGNAL_ROW_DI(b, c) &Adlink::diB##b##CH##c##Changed,
#define ADLINK_IO_SIGNAL_ROW_DO(b, c) &Adlink::doB##b##CH##c##Changed,
#define ADLINK_TABLE_SIGNAL_ROW_PRA(n, name, i, num) &Adlink::axis##n##PRA_##name##Changed,
#define ADLINK_TABLE_SIGNAL_ROW_MTS(n, name, i, bit) &Adlink::axis##n##MTS_##name##Changed,
#define ADLINK_TABLE_SIGNAL_ROW_MIO(n, name, i, bit) &Adlink::axis##n##MIO_##name##Changed,
#define ADLINK_TABLE_FOURTH(n, name, i, v) v,

// Change signals by board * 24 + channel, and by axis id * count + index.
const MirrorSignal diSignals[2 * 24] = {ADLINK_IO_MIRROR(ADLINK_IO_SIGNAL_ROW_DI)};
const MirrorSignal doSignals[2 * 24] = {ADLINK_IO_MIRROR(ADLINK_IO_SIGNAL_ROW_DO)};
const MirrorSignal praSignals[12 * ADLINK_PRA_COUNT] = {
    ADLINK_PRA_MIRROR(ADLINK_TABLE_SIGNAL_ROW_PRA, ADLINK_TABLE_SIGNAL_ROW_PRA)};
const MirrorSignal mtsSignals[12 * ADLINK_MTS_COUNT] = {ADLINK_MTS_MIRROR(ADLINK_TABLE_SIGNAL_ROW_MTS)};
const MirrorSignal mioSignals[12 * ADLINK_MIO_COUNT] = {ADLINK_MIO_MIRROR(ADLINK_TABLE_SIGNAL_ROW_MIO)};

// Card parameter numbers and status bit numbers by their index in the mirror.
constexpr qint32 praNumbers[ADLINK_PRA_COUNT] = {
    ADLINK_PRA_TABLE(0, ADLINK_TABLE_FOURTH, ADLINK_TABLE_FOURTH)};
constexpr qint32 mtsBits[ADLINK_MTS_COUNT] = {ADLINK_MTS_TABLE(0, ADLINK_TABLE_FOURTH)};
constexpr qint32 mioBits[ADLINK_MIO_COUNT] = {ADLINK_MIO_TABLE(0, ADLINK_TABLE_FOURTH)};

#undef ADLINK_IO_SIGNAL_ROW_DI
#undef ADLINK_IO_SIGNAL_ROW_DO
#undef ADLINK_TABLE_SIGNAL_ROW_PRA
#undef ADLINK_TABLE_SIGNAL_ROW_MTS
#undef ADLINK_TABLE_SIGNAL_ROW_MIO
#undef ADLINK_TABLE_FOURTH

int praIndex(qint32 pra)
{
    const auto *end = std::end(praNumbers);
    const auto *it = std::find(std::begin(praNumbers), end, pra);
    return it == end ? -1 : int(it - std::begin(praNumbers));
}

bool bitOf(qint32 word, qint32 bit)
{
    return (quint32(word) >> bit) & 1u;
}
} // namespace

void Adlink::onDiChanged(qint32 boardId, qint32, qint32 ios)
{
    if (boardId < 0 || boardId > 1)
        return;
    for (int channel = 0; channel < 24; ++channel)
        storeMirror(m_di[boardId][channel], bitOf(ios, channel), diSignals[boardId * 24 + channel]);
}

void Adlink::onDoChanged(qint32 boardId, qint32, qint32 ios)
{
    if (boardId < 0 || boardId > 1)
        return;
    for (int channel = 0; channel < 24; ++channel)
        storeMirror(m_do[boardId][channel], bitOf(ios, channel), doSignals[boardId * 24 + channel]);
}

// Unlike the other mirrors the status bits are announced on every pass, changed or not.
void Adlink::onAxisStatusChanged(qint32 axisId, qint32 status)
{
    if (axisId < 0 || axisId >= 12)
        return;
    for (int i = 0; i < ADLINK_MTS_COUNT; ++i) {
        m_mts[axisId][i] = bitOf(status, mtsBits[i]);
        emit(this->*mtsSignals[axisId * ADLINK_MTS_COUNT + i])();
    }
}

void Adlink::onAxisIoStatusChanged(qint32 axisId, qint32 ioStatus)
{
    if (axisId < 0 || axisId >= 12)
        return;
    for (int i = 0; i < ADLINK_MIO_COUNT; ++i) {
        m_mio[axisId][i] = bitOf(ioStatus, mioBits[i]);
        emit(this->*mioSignals[axisId * ADLINK_MIO_COUNT + i])();
    }
}

void Adlink::onAxisPraChanged(qint32 axisId, qint32 pra, qint32 data)
{
    const int index = praIndex(pra);
    if (axisId < 0 || axisId >= 12 || index < 0) {
        qCCritical(lcX) << "escaped" << axisId << pra << data;
        return;
    }
    storeMirror(m_pra[axisId][index], data, praSignals[axisId * ADLINK_PRA_COUNT + index]);
}

void Adlink::onAxisPrafChanged(qint32 axisId, qint32 pra, double data)
{
    const int index = praIndex(pra);
    if (axisId < 0 || axisId >= 12 || index < 0) {
        qCCritical(lcX) << "escaped" << axisId << pra << data;
        return;
    }
    // Compared as doubles before the integer part is kept, so a fraction is announced
    // on every read even when its integer part is already stored.
    qint32 &stored = m_pra[axisId][index];
    const double old = stored;
    if (qAbs(old - data) * 1e12 <= qMin(qAbs(old), qAbs(data)))
        return;
    stored = truncateToInt32(data);
    emit(this->*praSignals[axisId * ADLINK_PRA_COUNT + index])();
}

void Adlink::onApsPositionUpdated(qint32 ax, qint32 data)
{
    setMirror(this, posSetters, ax, data);
}

void Adlink::onApsCommandUpdated(qint32 ax, qint32 data)
{
    setMirror(this, cmdSetters, ax, data);
}

void Adlink::onApsErrorPositionUpdated(qint32 ax, qint32 data)
{
    setMirror(this, errPosSetters, ax, data);
}

void Adlink::onApsTargetPositionUpdated(qint32 ax, qint32 data)
{
    setMirror(this, tgtPosSetters, ax, data);
}

void Adlink::onPollTimeout()
{
    XRAY_CATCH(__update());
}

void Adlink::__update()
{
    qint32 b204Inputs = 0;
    for (const qint32 board : {m_b208Id, m_b204Id}) {
        qint32 word = 0;
        check(aps().APS_read_d_input(board, 0, &word));
        emit apsDiUpdated(board, 0, word);
        if (board == m_b204Id)
            b204Inputs = word;
    }
    for (const qint32 board : {m_b208Id, m_b204Id}) {
        qint32 word = 0;
        check(aps().APS_read_d_output(board, 0, &word));
        emit apsDoUpdated(board, 0, word);
    }
    const QList<qint32> axes = headAxes();
    for (const qint32 axis : axes) {
        const qint32 status = aps().APS_motion_status(axis);
        if (status < 0)
            throwCardError(status);
        emit apsMotionStatus(axis, status);
    }
    for (const qint32 axis : axes) {
        const qint32 ioStatus = aps().APS_motion_io_status(axis);
        if (ioStatus < 0)
            throwCardError(ioStatus);
        emit apsMotionIoStatus(axis, ioStatus);
        applyProbedRule(axis, ioStatus);
    }
    // The emergency knob counts like an axis's own emergency input: what was homed
    // before it was pressed is not trusted afterwards. The pass has just mirrored the
    // knob's input, so no further card call is needed.
    if (!bitOf(b204Inputs, chEmgKnob)) {
        m_uzProbed.store(false);
        setProbed(false);
    }
    __updatePositions();
}

void Adlink::applyProbedRule(qint32 axis, qint32 ioStatus)
{
    const bool fault = !(ioStatus & MIO_SVON) || (ioStatus & MIO_EMG) || (ioStatus & MIO_ALM);
    if (!fault)
        return;
    // A nozzle axis that faults after its homing has to be homed again before the gantry
    // may home on the strength of it.
    if (headAxisIndex(axis) < 8)
        m_uzProbed.store(false);
    if (probed())
        setProbed(false);
}

void Adlink::__updatePositions()
{
    for (const qint32 axis : headAxes()) {
        qint32 value = 0;
        check(aps().APS_get_command(axis, &value));
        emit apsCommandUpdated(axis, value);
        check(aps().APS_get_position(axis, &value));
        emit apsPositionUpdated(axis, value);
        check(aps().APS_get_error_position(axis, &value));
        emit apsErrorPositionUpdated(axis, value);
        check(aps().APS_get_target_position(axis, &value));
        emit apsTargetPositionUpdated(axis, value);
    }
}

// ---- axis reads, stops and waits -----------------------------------------------------

qint32 Adlink::__axisCmd(qint32 axis)
{
    qint32 value = 0;
    check(aps().APS_get_command(axis, &value));
    return value;
}

qint32 Adlink::__axisPos(qint32 axis)
{
    qint32 value = 0;
    check(aps().APS_get_position(axis, &value));
    return value;
}

qint32 Adlink::__axisTgt(qint32 axis)
{
    qint32 value = 0;
    check(aps().APS_get_target_position(axis, &value));
    return value;
}

bool Adlink::__axisIsDone(qint32 axis)
{
    const qint32 status = aps().APS_motion_status(axis);
    if (status < 0)
        throwCardError(status);
    return status & MTS_MDN;
}

QList<bool> Adlink::axesIsDone(const QList<qint32> &axes)
{
    QList<bool> result;
    result.reserve(axes.size());
    for (const qint32 axis : axes)
        result << __axisIsDone(axis);
    return result;
}

QList<qint32> Adlink::axesPos(const QList<qint32> &axes)
{
    QList<qint32> result;
    result.reserve(axes.size());
    for (const qint32 axis : axes)
        result << __axisPos(axis);
    return result;
}

QList<qint32> Adlink::axesCmd(const QList<qint32> &axes)
{
    QList<qint32> result;
    result.reserve(axes.size());
    for (const qint32 axis : axes)
        result << __axisCmd(axis);
    return result;
}

QList<qint32> Adlink::axesTgt(const QList<qint32> &axes)
{
    QList<qint32> result;
    result.reserve(axes.size());
    for (const qint32 axis : axes)
        result << __axisTgt(axis);
    return result;
}

qint32 Adlink::axisCmd(qint32 axis)
{
    return __axisCmd(axis);
}

qint32 Adlink::axisTgt(qint32 axis)
{
    return __axisTgt(axis);
}

void Adlink::axisWait(qint32 axis)
{
    ENTRY_TRACE();
    qCDebug(lcX) << "axisWait" << axis;
    __axisWait(axis);
}

qint32 Adlink::xCmd()
{
    return __axisCmd(axisX());
}

qint32 Adlink::yCmd()
{
    return __axisCmd(axisY());
}

void Adlink::__axisStop(qint32 axis)
{
    ENTRY_TRACE();
    qCInfo(lcX) << "halt: " << axis;
    check(aps().APS_stop_move(axis));
}

void Adlink::__axesStop(const QList<qint32> &axes)
{
    ENTRY_TRACE();
    qCInfo(lcX) << "halt: " << axes;
    for (const qint32 axis : axes)
        __axisStop(axis);
}

void Adlink::__axisWait(qint32 axis)
{
    ENTRY_TRACE();
    qCDebug(lcX) << "__axisWait" << axis;
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    for (;;) {
        const qint32 status = aps().APS_motion_status(axis);
        if (status < 0)
            throwCardError(status);
        if (status & MTS_MDN) {
            qCDebug(lcX) << "axis" << axis << "stopped.";
            return;
        }
        if (isHalting())
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(tr("waiting axis %01").arg(axis)));
        pausePoll();
    }
}

void Adlink::__axesWait(const QList<qint32> &axes)
{
    ENTRY_TRACE();
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    // A record thrown by a per-axis wait comes back out of the future as itself (Ex
    // is a QException); anything else arrives wrapped and is unwrapped here.
    try {
        QtConcurrent::blockingMappedReduced(
            QThreadPool::globalInstance(), axes,
            [this](qint32 axis) {
                __axisWait(axis);
                return 0;
            },
            [](int &sum, int value) { sum += value; });
    } catch (const QUnhandledException &e) {
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}

void Adlink::__axesSafeWait(const QList<qint32> &axes)
{
    ENTRY_TRACE();
    for (;;) {
        const QList<bool> done = axesIsDone(axes);
        if (!done.contains(false))
            return;
        if (!__getDi(m_b204Id, 0, chEmgKnob)) {
            __axesStop(axes);
            EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
        }
        if (isHalting()) {
            __axesStop(axes);
            EX_THROW(
                Exx::EX_USER_HALT,
                tr("User Halting, aborted at (%01)").arg(QStringLiteral("waiting axes ") + joinAxes(axes)));
        }
        pausePoll();
    }
}

// ---- move checks and inner moves -----------------------------------------------------

namespace {

// The tests shared by the move checks and the homing checks, in their one order.
// probing: the texts of a check made while the axis is meant to move.
qint32 checkedStatus(qint32 axis, bool probing)
{
    const qint32 status = aps().APS_motion_status(axis);
    if (status < 0)
        EX_THROW(Exx::EX_GENERIC,
                 (probing ? Adlink::tr("Try to probe axis (%1) while APS_motion_status (%2) == %3 < 0")
                          : Adlink::tr("Try to move axis (%1) while APS_motion_status (%2) == %3 < 0"))
                     .arg(axis)
                     .arg(axis)
                     .arg(status));
    return status;
}

void checkAtRest(qint32 axis, qint32 status)
{
    if (!(status & MTS_CSTP)) {
        qint32 command = 0;
        aps().APS_get_command(axis, &command);
        EX_THROW(Exx::EX_GENERIC,
                 Adlink::tr("Try to move axis (%1) while it is NOT in CSTP with command (%2).")
                     .arg(axis)
                     .arg(command));
    }
    if (!(status & MTS_MDN))
        EX_THROW(Exx::EX_GENERIC, Adlink::tr("Try to move axis (%1) while it is in motion.").arg(axis));
}

void checkIoStatus(qint32 axis, bool probing)
{
    const qint32 io = aps().APS_motion_io_status(axis);
    if (io < 0)
        EX_THROW(Exx::EX_GENERIC,
                 (probing ? Adlink::tr("Try to probe axis (%1) while APS_motion_io_status (%2) == %3 < 0")
                          : Adlink::tr("Try to move axis (%1) while APS_motion_io_status (%2) == %3 < 0"))
                     .arg(axis)
                     .arg(axis)
                     .arg(io));
    if (!(io & MIO_SVON))
        EX_THROW(Exx::EX_GENERIC, (probing ? Adlink::tr("Try to probe axis (%1) while it is not servo on.")
                                           : Adlink::tr("Try to move axis (%1) while it is not servo on."))
                                      .arg(axis));
    if (io & MIO_EMG)
        EX_THROW(Exx::EX_GENERIC, (probing ? Adlink::tr("Try to probe axis (%1) while it is emg on.")
                                           : Adlink::tr("Try to move axis (%1) while it is emg on."))
                                      .arg(axis));
    if (io & MIO_ALM)
        EX_THROW(Exx::EX_GENERIC, (probing ? Adlink::tr("Try to probe axis (%1) while it is alarm on.")
                                           : Adlink::tr("Try to move axis (%1) while it is alarm on."))
                                      .arg(axis));
}

} // namespace

void Adlink::__axisCheck(qint32 axis)
{
    const qint32 status = checkedStatus(axis, false);
    if (status & MTS_ASTP)
        EX_THROW(Exx::EX_GENERIC, tr("Try to move axis (%1) while it is in ASTP.").arg(axis));
    checkAtRest(axis, status);
    checkIoStatus(axis, false);
}

void Adlink::__axisCheckOther(qint32 axis, qint32 other)
{
    const qint32 status = aps().APS_motion_status(other);
    if (status < 0)
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) APS_motion_status (%3) == %4 < 0")
                     .arg(axis)
                     .arg(other)
                     .arg(other)
                     .arg(status));
    if (status & MTS_ASTP)
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) is in ASTP.").arg(axis).arg(other));
    if (!(status & MTS_CSTP)) {
        qint32 command = 0;
        aps().APS_get_command(other, &command);
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) is NOT in CSTP, with command (%3).")
                     .arg(axis)
                     .arg(other)
                     .arg(command));
    }
    if (!(status & MTS_MDN))
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) is in motion.").arg(axis).arg(other));
    const qint32 io = aps().APS_motion_io_status(other);
    if (io < 0)
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) APS_motion_io_status (%2) == %3 < 0")
                     .arg(axis)
                     .arg(other)
                     .arg(io));
    if (!(io & MIO_SVON))
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) is not servo on.").arg(axis).arg(other));
    if (io & MIO_EMG)
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) is emg on.").arg(axis).arg(other));
    if (io & MIO_ALM)
        EX_THROW(Exx::EX_GENERIC,
                 tr("Try to move axis (%1) while other axis (%2) is alarm on.").arg(axis).arg(other));
}

namespace {

void commandMove(qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Adlink::check(aps().APS_set_axis_param(axis, PRA_ACC, acc));
    Adlink::check(aps().APS_set_axis_param(axis, PRA_DEC, dec));
    Adlink::check(aps().APS_absolute_move(axis, pos, vel));
}

// The injected failure of gantry moves, for exercising the callers' error paths.
void maybeRandomThrow()
{
    const QString text = qEnvironmentVariable("xyto_random_throw");
    if (text.isEmpty())
        return;
    bool ok = false;
    double value = text.toDouble(&ok);
    if (!ok)
        value = 0;
    if (value > QRandomGenerator::global()->generateDouble())
        EX_THROW(Exx::EX_RANDOM, QStringLiteral("Random error"),
                 {{QStringLiteral("xyto_random_throw"), text}, {QStringLiteral("value"), value}});
}

} // namespace

void Adlink::__zTo(qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    if (axis != axisZ0() && axis != axisZ1() && axis != axisZ2() && axis != axisZ3())
        EX_THROW(Exx::EX_GENERIC, tr("axis (%0) is not belong to Z axies {%1, %2, %3, %4}.")
                                      .arg(axis)
                                      .arg(axisZ0())
                                      .arg(axisZ1())
                                      .arg(axisZ2())
                                      .arg(axisZ3()));
    __axisCheck(axis);
    const float posLimit = config().sysPosLimit().z();
    const float negLimit = config().sysNegLimit().z();
    if (float(pos) > posLimit)
        EX_THROW(Exx::EX_GENERIC, tr("z (%1) > (%2)").arg(pos).arg(limitText(posLimit)));
    if (float(pos) < negLimit)
        EX_THROW(Exx::EX_GENERIC, tr("z (%1) < (%2)").arg(pos).arg(limitText(negLimit)));
    __axisCheckOther(axis, axisX());
    __axisCheckOther(axis, axisY());
    commandMove(axis, pos, acc, vel, dec);
}

void Adlink::__uTo(qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    if (axis != axisU0() && axis != axisU1() && axis != axisU2() && axis != axisU3())
        EX_THROW(Exx::EX_GENERIC, tr("axis (%0) is not belong to U axies {%1, %2, %3, %4}.")
                                      .arg(axis)
                                      .arg(axisU0())
                                      .arg(axisU1())
                                      .arg(axisU2())
                                      .arg(axisU3()));
    __axisCheck(axis);
    commandMove(axis, pos, acc, vel, dec);
}

void Adlink::__checkTravel(Exx::EX_ERROR code, QChar name, qint32 pos, float posLimit, float negLimit)
{
    // Each brief is its own translatable text, so the translations find it.
    const bool isX = name == QLatin1Char('x');
    if (float(pos) > posLimit)
        EX_THROW(code, (isX ? tr("Axis x raw position (%1) > Limit (%2)")
                            : tr("Axis y raw position (%1) > Limit (%2)"))
                           .arg(pos)
                           .arg(limitText(posLimit)));
    if (float(pos) < negLimit)
        EX_THROW(code, (isX ? tr("Axis x raw position (%1) < Limit (%2)")
                            : tr("Axis y raw position (%1) < Limit (%2)"))
                           .arg(pos)
                           .arg(limitText(negLimit)));
}

void Adlink::__checkNozzlesUp()
{
    for (int n = 0; n < 4; ++n) {
        const qint32 z = axisZ(n);
        const qint32 zPos = __axisPos(z);
        if (zPos >= zUpTolerance)
            EX_THROW(Exx::EX_GENERIC,
                     tr("abnormal z (%1) position (%2) > (%3)").arg(z).arg(zPos).arg(zUpTolerance));
        const qint32 zCmd = __axisCmd(z);
        if (zCmd >= zUpTolerance)
            EX_THROW(Exx::EX_GENERIC,
                     tr("abnormal z (%1) command (%2) > (%3)").arg(z).arg(zCmd).arg(zUpTolerance));
    }
}

// The single-axis gantry move: X and Y differ only in their axis and travel limits.
void Adlink::__gantryAxisTo(qint32 axis, QChar name, float posLimit, float negLimit, qint32 pos, qint32 acc,
                            qint32 vel, qint32 dec)
{
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    __axisCheck(axis);
    __checkTravel(Exx::EX_GENERIC, name, pos, posLimit, negLimit);
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emergency signal is ON!"));
    for (int n = 0; n < 4; ++n)
        __axisCheckOther(axis, axisZ(n));
    const qint64 distance = qAbs(qint64(__axisPos(axis)) - pos);
    if (distance > longMove)
        __checkNozzlesUp();
    maybeRandomThrow();
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    if (distance > longMove && __getDi(m_b204Id, 0, chScreenSensor))
        EX_THROW(Exx::EX_GENERIC, tr("Try to move axis (%1) while safety door is left open.").arg(axis));
    commandMove(axis, pos, acc, vel, dec);
}

void Adlink::__xTo(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    __gantryAxisTo(axisX(), QLatin1Char('x'), config().sysPosLimit().x(), config().sysNegLimit().x(), pos,
                   acc, vel, dec);
}

void Adlink::__yTo(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    Locks lock(*this, LockMove);
    qCInfo(lcX) << Q_FUNC_INFO << axisY() << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    __gantryAxisTo(axisY(), QLatin1Char('y'), config().sysPosLimit().y(), config().sysNegLimit().y(), pos,
                   acc, vel, dec);
}

void Adlink::__xyTo(QPoint pos, QPoint acc, QPoint vel, QPoint dec)
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    const qint32 x = axisX();
    const qint32 y = axisY();
    __axisCheck(x);
    __axisCheck(y);
    const QVector3D posLimit = config().sysPosLimit();
    const QVector3D negLimit = config().sysNegLimit();
    __checkTravel(Exx::EX_ADLINK_LIMIT_X, QLatin1Char('x'), pos.x(), posLimit.x(), negLimit.x());
    __checkTravel(Exx::EX_ADLINK_LIMIT_Y, QLatin1Char('y'), pos.y(), posLimit.y(), negLimit.y());
    for (int n = 0; n < 4; ++n)
        __axisCheckOther(xyPairAxis, axisZ(n));
    __checkNozzlesUp();
    maybeRandomThrow();
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    if (__getDi(m_b204Id, 0, chScreenSensor)) {
        if (qAbs(qint64(pos.x()) - __axisPos(x)) > longMove)
            EX_THROW(Exx::EX_GENERIC, tr("Try to move axis (%1) while safety door is left open.").arg(x));
        if (qAbs(qint64(pos.y()) - __axisPos(y)) > longMove)
            EX_THROW(Exx::EX_GENERIC, tr("Try to move axis (%1) while safety door is left open.").arg(y));
    }
    check(aps().APS_set_axis_param(x, PRA_ACC, acc.x()));
    check(aps().APS_set_axis_param(x, PRA_DEC, dec.x()));
    check(aps().APS_set_axis_param(y, PRA_ACC, acc.y()));
    check(aps().APS_set_axis_param(y, PRA_DEC, dec.y()));
    const qint32 axes[2] = {x, y};
    const qint32 positions[2] = {pos.x(), pos.y()};
    check(aps().APS_absolute_linear_move(2, axes, positions, qAbs(vel.x()) + qAbs(vel.y())));
}

// ---- public head moves ---------------------------------------------------------------

void Adlink::lockOutputOn()
{
    __setDo(m_b204Id, 0, chLock, true);
}

void Adlink::lockOutputRelease()
{
    // Runs while an exception may be unwinding: a card failure here goes to the error
    // sink instead of ending the program.
    XRAY_CATCH({
        const ActiveObject *active = objectRegistry.activeObject;
        const qint32 id = active ? qint32(active->activeId()) : qint32(ActiveObject::ACT_IDLE);
        if (id >= ActiveObject::ACT_IDLE && id <= ActiveObject::ACT_ERROR)
            __setDo(m_b204Id, 0, chLock, false);
    });
}

void Adlink::xToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    ENTRY_TRACE();
    qCInfo(lcX) << Q_FUNC_INFO << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    EnterLeaveGuard doorLock([this] { lockOutputOn(); }, [this] { lockOutputRelease(); });
    Locks locks(*this, LockX | LockZ0 | LockZ1 | LockZ2 | LockZ3);
    __xTo(pos, acc, vel, dec);
    __axesSafeWait({axisX()});
}

void Adlink::yToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    ENTRY_TRACE();
    qCInfo(lcX) << "yToW"
                << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    EnterLeaveGuard doorLock([this] { lockOutputOn(); }, [this] { lockOutputRelease(); });
    Locks locks(*this, LockY | LockZ0 | LockZ1 | LockZ2 | LockZ3);
    __yTo(pos, acc, vel, dec);
    __axesSafeWait({axisY()});
}

qint32 Adlink::xyToW(QPoint pos, QPoint acc, QPoint vel, QPoint dec)
{
    ENTRY_TRACE();
    qCDebug(lcX) << "xyToW"
                 << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    EnterLeaveGuard doorLock([this] { lockOutputOn(); }, [this] { lockOutputRelease(); });
    Locks locks(*this, LockX | LockY | LockZ0 | LockZ1 | LockZ2 | LockZ3);
    __xyTo(pos, acc, vel, dec);
    __axesSafeWait({axisX(), axisY()});
    return 0;
}

void Adlink::zTo(int nozzle, bool wait, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    const QString name = QStringLiteral("z%1To%2").arg(nozzle).arg(wait ? QStringLiteral("W") : QString());
    EntryRaiiObject_dyn trace(name);
    qCDebug(lcX) << name << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    Locks locks(*this, LockX | LockY | (LockZ0 << nozzle));
    const qint32 axis = axisZ(nozzle);
    __zTo(axis, pos, acc, vel, dec);
    if (wait)
        __axesWait({axis});
}

void Adlink::uTo(int nozzle, bool wait, qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    const QString name = QStringLiteral("u%1To%2").arg(nozzle).arg(wait ? QStringLiteral("W") : QString());
    EntryRaiiObject_dyn trace(name);
    qCDebug(lcX) << name << "abs" << pos << "acc" << acc << "vel" << vel << "dec" << dec;
    Locks locks(*this, LockU0 << nozzle);
    const qint32 axis = axisU(nozzle);
    __uTo(axis, pos, acc, vel, dec);
    if (wait)
        __axesWait({axis});
}

void Adlink::z0To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(0, false, pos, acc, vel, dec);
}
void Adlink::z1To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(1, false, pos, acc, vel, dec);
}
void Adlink::z2To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(2, false, pos, acc, vel, dec);
}
void Adlink::z3To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(3, false, pos, acc, vel, dec);
}
void Adlink::z0ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(0, true, pos, acc, vel, dec);
}
void Adlink::z1ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(1, true, pos, acc, vel, dec);
}
void Adlink::z2ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(2, true, pos, acc, vel, dec);
}
void Adlink::z3ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    zTo(3, true, pos, acc, vel, dec);
}
void Adlink::u0To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(0, false, pos, acc, vel, dec);
}
void Adlink::u1To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(1, false, pos, acc, vel, dec);
}
void Adlink::u2To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(2, false, pos, acc, vel, dec);
}
void Adlink::u3To(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(3, false, pos, acc, vel, dec);
}
void Adlink::u0ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(0, true, pos, acc, vel, dec);
}
void Adlink::u1ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(1, true, pos, acc, vel, dec);
}
void Adlink::u2ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(2, true, pos, acc, vel, dec);
}
void Adlink::u3ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec)
{
    uTo(3, true, pos, acc, vel, dec);
}

// ---- digital I/O ---------------------------------------------------------------------

bool Adlink::__getDi(qint32 board, qint32 group, qint32 channel)
{
    qint32 word = 0;
    check(aps().APS_read_d_input(board, group, &word));
    return (quint32(word) >> channel) & 1u;
}

bool Adlink::getDi(QPoint point)
{
    return __getDi(point.x(), 0, point.y());
}

void Adlink::__setDo(qint32 board, qint32 group, qint32 channel, bool on)
{
    check(aps().APS_write_d_channel_output(board, group, channel, on ? 1 : 0));
}

void Adlink::setDoUi(QPoint point, bool on)
{
    __setDo(point.x(), 0, point.y(), on);
}

void Adlink::setNozzleVacuum(int nozzle, bool on)
{
    __setDo(m_b204Id, 0, 16 + nozzle, on);
}

void Adlink::setNozzleBreaker(int nozzle, bool on)
{
    __setDo(m_b204Id, 0, 20 + nozzle, on);
}

namespace {

using NameTable = QHash<QPoint, QString>;

struct NamedChannel {
    bool onB204;
    int channel;
    const char *name;
};

NameTable buildNameTable(qint32 b204, qint32 b208, std::initializer_list<NamedChannel> named)
{
    NameTable table;
    for (const qint32 board : {b208, b204})
        for (int channel = 0; channel < 24; ++channel)
            table.insert(QPoint(board, channel), QCoreApplication::translate("QObject", "N/A"));
    for (const NamedChannel &entry : named)
        table.insert(QPoint(entry.onB204 ? b204 : b208, entry.channel),
                     QCoreApplication::translate("QObject", entry.name));
    return table;
}

} // namespace

QString Adlink::iNames(QPoint point) const
{
    static const NameTable inputNameTable = buildNameTable(m_b204Id, m_b208Id,
                                                           {
                                                               {false, 0, QT_TR_NOOP("TrayM Ready")},
                                                               {false, 1, QT_TR_NOOP("Tube Sensor")},
                                                               {false, 8, QT_TR_NOOP("Clamp 1 Limit")},
                                                               {false, 9, QT_TR_NOOP("Clamp 2 Limit")},
                                                               {false, 10, QT_TR_NOOP("Clamp 3 Limit")},
                                                               {false, 11, QT_TR_NOOP("Clamp 4 Limit")},
                                                               {false, 12, QT_TR_NOOP("Clamp 5 Limit")},
                                                               {false, 13, QT_TR_NOOP("Clamp 6 Limit")},
                                                               {false, 14, QT_TR_NOOP("Clamp 7 Limit")},
                                                               {false, 15, QT_TR_NOOP("Clamp 8 Limit")},
                                                               {true, 0, QT_TR_NOOP("TrayA Ready")},
                                                               {true, 1, QT_TR_NOOP("ReelOut Ready")},
                                                               {true, 2, QT_TR_NOOP("EMG Knob")},
                                                               {true, 3, QT_TR_NOOP("Screen Sensor")},
                                                               {true, 16, QT_TR_NOOP("Nozzle1 Vacuum")},
                                                               {true, 17, QT_TR_NOOP("Nozzle2 Vacuum")},
                                                               {true, 18, QT_TR_NOOP("Nozzle3 Vacuum")},
                                                               {true, 19, QT_TR_NOOP("Nozzle4 Vacuum")},
                                                           });
    return QStringLiteral("%01DI%02 - %03").arg(point.x()).arg(point.y()).arg(inputNameTable.value(point));
}

QString Adlink::oNames(QPoint point) const
{
    static const NameTable outputNameTable = buildNameTable(m_b204Id, m_b208Id,
                                                            {
                                                                {false, 0, QT_TR_NOOP("ReelOut Sig")},
                                                                {false, 1, QT_TR_NOOP("ReelOut Start")},
                                                                {false, 2, QT_TR_NOOP("ReelIn1 Step")},
                                                                {false, 3, QT_TR_NOOP("ReelIn2 Step")},
                                                                {false, 8, QT_TR_NOOP("Clamp1")},
                                                                {false, 9, QT_TR_NOOP("Clamp2")},
                                                                {false, 10, QT_TR_NOOP("Clamp3")},
                                                                {false, 11, QT_TR_NOOP("Clamp4")},
                                                                {false, 12, QT_TR_NOOP("Clamp5")},
                                                                {false, 13, QT_TR_NOOP("Clamp6")},
                                                                {false, 14, QT_TR_NOOP("Clamp7")},
                                                                {false, 15, QT_TR_NOOP("Clamp8")},
                                                                {true, 2, QT_TR_NOOP("TrayA Exchg")},
                                                                {true, 3, QT_TR_NOOP("TrayM Exchg")},
                                                                {true, 8, QT_TR_NOOP("Green lamp")},
                                                                {true, 9, QT_TR_NOOP("Yellow lamp")},
                                                                {true, 10, QT_TR_NOOP("Red lamp")},
                                                                {true, 11, QT_TR_NOOP("Buzzer")},
                                                                {true, 12, QT_TR_NOOP("Upper Cam Lighting")},
                                                                {true, 13, QT_TR_NOOP("Lower Cam Lighting")},
                                                                {true, 15, QT_TR_NOOP("Lock")},
                                                                {true, 16, QT_TR_NOOP("Nozzle1 Vacuum On")},
                                                                {true, 17, QT_TR_NOOP("Nozzle2 Vacuum On")},
                                                                {true, 18, QT_TR_NOOP("Nozzle3 Vacuum On")},
                                                                {true, 19, QT_TR_NOOP("Nozzle4 Vacuum On")},
                                                                {true, 20, QT_TR_NOOP("Nozzle1 Breaker On")},
                                                                {true, 21, QT_TR_NOOP("Nozzle2 Breaker On")},
                                                                {true, 22, QT_TR_NOOP("Nozzle3 Breaker On")},
                                                                {true, 23, QT_TR_NOOP("Nozzle4 Breaker On")},
                                                            });
    return QStringLiteral("%01DO%02 - %03").arg(point.x()).arg(point.y()).arg(outputNameTable.value(point));
}

// ---- position-compare trigger --------------------------------------------------------

void Adlink::beginTrigger(bool dir, qint32 p0, qint32 p1, qint32 p2, qint32 p3)
{
    qCInfo(lcX) << "table: " << p0 << p1 << p2 << p3;
    huaFrameCount.exchange(1);
    aps().APS_reset_trigger_count(m_b204Id, 0);
    __getTriggerTableStatus(m_b204Id, 0);
    aps().APS_reset_trigger_table(m_b204Id, 0);
    __setTriggerDir(dir);
    __setTriggerTableData(m_b204Id, 0, {p0, p1, p2, p3});
    __getTriggerTableStatus(m_b204Id, 0);
    __enableTriggerTable(m_b204Id, 0, true);
}

qint32 Adlink::triggerCount()
{
    return __getTriggerCount(m_b204Id, 0);
}

void Adlink::__setTriggerDir(bool dir)
{
    check(aps().APS_set_trigger_param(m_b204Id, TGR_DIR, dir ? 1 : 0));
}

void Adlink::__setTriggerTableData(qint32 board, qint32 channel, const QList<qint32> &positions)
{
    const qint32 table[4] = {positions.value(0), positions.value(1), positions.value(2), positions.value(3)};
    check(aps().APS_set_trigger_table_data(board, channel, table, 4));
}

qint32 Adlink::__getTriggerTableStatus(qint32 board, qint32 channel)
{
    qint32 first = 0;
    qint32 second = 0;
    check(aps().APS_get_trigger_table_status(board, channel, &first, &second));
    qCInfo(lcX) << "fifo" << first << second;
    return first;
}

void Adlink::__enableTriggerTable(qint32 board, qint32 channel, bool on)
{
    check(aps().APS_enable_trigger_table(board, channel, on ? 1 : 0));
}

qint32 Adlink::__getTriggerCount(qint32 board, qint32 channel)
{
    qint32 count = 0;
    check(aps().APS_get_trigger_count(board, channel, &count));
    return count;
}

// ---- homing --------------------------------------------------------------------------

namespace {

constexpr qint32 softLimitsOff = 0;
constexpr qint32 softLimitsOn = 2;

constexpr qint64 probeTimeoutMs = 1000000;
constexpr qint32 uExercisePos = 1000;
constexpr qint32 uExerciseSpeed = 10000;
// How far from 0 a homed axis may stand before its travel is measured.
constexpr qint32 zeroTolerance = 10;
constexpr qint32 zDetectSpeed = 1000;
constexpr qint32 zReturnSpeed = 10000;
constexpr qint32 xyDetectSpeed = 10000;
constexpr qint32 xyReturnSpeed = 100000;

// Only this exact value skips the servo-on pauses.
bool readUnsafeProbe()
{
    return qgetenv("UNSAFE_PROBE") == "TRUE";
}

} // namespace

qint32 Adlink::stopHeadAxes()
{
    qint32 firstFailure = 0;
    // Every axis is stopped even when an earlier stop failed: a failed stop must not
    // leave the axes after it running.
    for (const qint32 axis : headAxes()) {
        const qint32 result = aps().APS_stop_move(axis);
        if (result != 0) {
            qCCritical(lcX) << "stop failed" << axis << result;
            if (firstFailure == 0)
                firstFailure = result;
        }
    }
    return firstFailure;
}

qint32 Adlink::guardedHoming(bool logRethrow, const std::function<void()> &homing)
{
    try {
        homing();
    } catch (const Ex &ex) {
        if (const qint32 failure = stopHeadAxes())
            throwCardError(failure);
        if (logRethrow)
            qCInfo(lcX) << "re-throw" << ex.error();
        throw;
    }
    return 0;
}

qint32 Adlink::probeAll()
{
    return guardedHoming(true, [this] { __safeProbeAll(false); });
}

qint32 Adlink::safeProbeAll()
{
    return guardedHoming(true, [this] { __safeProbeAll(true); });
}

qint32 Adlink::probeUZ()
{
    return guardedHoming(false, [this] { __probeUZ(); });
}

qint32 Adlink::probeXY()
{
    return guardedHoming(true, [this] { __probeXY(); });
}

QList<qint32> Adlink::safeDetectPos()
{
    return __safeDetectPos();
}

void Adlink::fakeProbed()
{
    if (objectRegistry.activeObject)
        objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    setProbed(true);
}

void Adlink::__axisProbeBeginCheck(qint32 axis)
{
    const qint32 status = checkedStatus(axis, false);
    checkAtRest(axis, status);
    checkIoStatus(axis, false);
}

void Adlink::__axisProbeCheck(qint32 axis)
{
    const qint32 status = checkedStatus(axis, true);
    if (status & MTS_ASTP)
        EX_THROW(Exx::EX_GENERIC, tr("Try to probe axis (%1) while it is in ASTP.").arg(axis));
    checkIoStatus(axis, true);
}

void Adlink::__axesProbe(const QList<qint32> &axes)
{
    qCInfo(lcX) << "__axesProbe" << axes;
    for (const qint32 axis : axes)
        __axisProbeBeginCheck(axis);
    for (const qint32 axis : axes)
        check(aps().APS_home_move(axis));

    QList<qint32> pending = axes;
    QElapsedTimer clock;
    clock.start();
    const qint32 x = axisX();
    const qint32 y = axisY();
    for (;;) {
        if (pending.isEmpty()) {
            qCInfo(lcX) << "__axesProbe done" << axes;
            return;
        }
        for (qsizetype i = 0; i < pending.size();) {
            const qint32 axis = pending.at(i);
            __axisProbeCheck(axis);
            const qint32 status = aps().APS_motion_status(axis);
            if (status < 0)
                throwCardError(status);
            if ((status & MTS_MDN) && !(status & MTS_ASTP)) {
                pending.removeAt(i);
                emit probeDone(headAxisIndex(axis));
                qCInfo(lcX) << "__axesProbe done" << axis;
            } else {
                ++i;
            }
            if (!__getDi(m_b204Id, 0, chEmgKnob))
                EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
            if ((axis == x || axis == y) && __getDi(m_b204Id, 0, chScreenSensor)) {
                aps().APS_stop_move(axis);
                EX_THROW(Exx::EX_GENERIC, tr("Door is open while axis (%1) is moving.").arg(axis));
            }
            if (isHalting())
                EX_THROW(Exx::EX_USER_HALT,
                         tr("User Halting, aborted at (%01)").arg(tr("waiting axis %01").arg(axis)));
        }
        if (clock.elapsed() > probeTimeoutMs) {
            QStringList ids;
            for (const qint32 axis : pending)
                ids << QString::number(axis);
            for (const qint32 axis : pending)
                check(aps().APS_stop_move(axis));
            EX_THROW(Exx::EX_GENERIC,
                     tr("Timed out while probing home (%1).").arg(ids.join(QStringLiteral(", "))));
        }
        pausePoll();
    }
}

void Adlink::setSoftLimits(const QList<qint32> &axes, qint32 enable)
{
    for (const qint32 axis : axes) {
        check(aps().APS_set_axis_param(axis, PRA_SMEL_EN, enable));
        check(aps().APS_set_axis_param(axis, PRA_SPEL_EN, enable));
    }
}

void Adlink::zeroCounters(const QList<qint32> &axes, bool servoOn)
{
    for (const qint32 axis : axes) {
        if (servoOn)
            check(aps().APS_set_servo_on(axis, 1));
        check(aps().APS_set_command(axis, 0));
        check(aps().APS_set_position(axis, 0));
    }
}

void Adlink::servoOnPause(qint32 ms, bool unsafeProbe)
{
    if (unsafeProbe || ms <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Adlink::probeGroup(const QList<qint32> &group, bool servoOn, bool pause, bool unsafeProbe)
{
    qCInfo(lcX) << "Probing" << group;
    zeroCounters(group, servoOn);
    if (pause)
        servoOnPause(config().adlinkServoOnTime(), unsafeProbe);
    __axesProbe(group);
}

void Adlink::waitUntilDone(const QList<qint32> &axes)
{
    for (const qint32 axis : axes) {
        for (;;) {
            const qint32 status = aps().APS_motion_status(axis);
            // A card that cannot answer would keep this wait going for ever.
            if (status < 0)
                throwCardError(status);
            if (status & MTS_MDN)
                break;
            if (isHalting())
                EX_THROW(Exx::EX_USER_HALT,
                         tr("User Halting, aborted at (%01)").arg(tr("checking axis %01").arg(axis)));
            pausePoll();
        }
    }
}

void Adlink::exerciseU()
{
    const QList<qint32> uAxes = {axisU0(), axisU1(), axisU2(), axisU3()};
    for (const qint32 target : {uExercisePos, 0}) {
        for (const qint32 axis : uAxes)
            check(aps().APS_absolute_move(axis, target, uExerciseSpeed));
        waitUntilDone(uAxes);
    }
}

void Adlink::__safeProbeAll(bool powerOn)
{
    Locks lock(*this, LockMove);
    const bool unsafeProbe = readUnsafeProbe();
    ENTRY_TRACE();
    const QList<qint32> axes = headAxes();
    setSoftLimits(axes, softLimitsOff);
    if (powerOn == probed())
        qCWarning(lcX).noquote()
            << QStringLiteral("powerOn(%1) ==  probed(%2) probing.").arg(int(powerOn)).arg(int(probed()));
    setProbed(false);
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    if (__getDi(m_b204Id, 0, chScreenSensor))
        EX_THROW(Exx::EX_GENERIC, tr("Door is open while probing home."));
    zeroCounters({axisU0(), axisU1(), axisU2(), axisU3()}, powerOn);
    probeGroup({axisZ0(), axisZ1(), axisZ2(), axisZ3()}, powerOn, powerOn, unsafeProbe);
    probeGroup({axisX(), axisY()}, powerOn, powerOn, unsafeProbe);
    if (powerOn)
        servoOnPause(config().adlinkServoOnTime() / 10, unsafeProbe);
    exerciseU();
    setSoftLimits(axes, softLimitsOn);
    setProbed(true);
}

void Adlink::__probeUZ()
{
    Locks lock(*this, LockMove);
    const bool unsafeProbe = readUnsafeProbe();
    m_uzProbed.store(false);
    ENTRY_TRACE();
    const QList<qint32> zAxes = {axisZ0(), axisZ1(), axisZ2(), axisZ3()};
    const QList<qint32> uAxes = {axisU0(), axisU1(), axisU2(), axisU3()};
    setSoftLimits(zAxes + uAxes, softLimitsOff);
    try {
        zeroCounters(uAxes, true);
        probeGroup(zAxes, true, true, unsafeProbe);
        servoOnPause(config().adlinkServoOnTime(), unsafeProbe);
        exerciseU();
    } catch (...) {
        // The nozzle axes' counters were reset somewhere short of home: whatever was
        // homed before no longer holds.
        setProbed(false);
        throw;
    }
    setSoftLimits(zAxes + uAxes, softLimitsOn);
    m_uzProbed.store(true);
}

void Adlink::__probeXY()
{
    Locks lock(*this, LockMove);
    const bool unsafeProbe = readUnsafeProbe();
    ENTRY_TRACE();
    const QList<qint32> xy = {axisX(), axisY()};
    setSoftLimits(xy, softLimitsOff);
    if (!__getDi(m_b204Id, 0, chEmgKnob))
        EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
    if (__getDi(m_b204Id, 0, chScreenSensor))
        EX_THROW(Exx::EX_GENERIC, tr("Door is open while probing home."));
    if (!uzProbed())
        EX_THROW(Exx::EX_GENERIC, tr("U/Z axes are not probed yet."));
    try {
        probeGroup(xy, true, true, unsafeProbe);
    } catch (...) {
        // The gantry's counters were reset somewhere short of home.
        setProbed(false);
        throw;
    }
    setSoftLimits(xy, softLimitsOn);
}

QList<qint32> Adlink::__safeDetectPos()
{
    Locks lock(*this, LockMove);
    if (!probed())
        EX_THROW(Exx::EX_ADLINK_NO_PROBED, tr("Not Probed properly."));
    for (const qint32 pos : axesPos(headAxes())) {
        if (qAbs(pos) > zeroTolerance)
            EX_THROW(Exx::EX_GENERIC, tr("Not all Axes in zero position."));
    }
    const QList<qint32> zAxes = {axisZ0(), axisZ1(), axisZ2(), axisZ3()};
    const QList<qint32> xy = {axisX(), axisY()};
    auto travel = [this](const QList<qint32> &axes, qint32 speed, qint32 returnSpeed, bool safeWait) {
        for (const qint32 axis : axes)
            check(aps().APS_velocity_move(axis, speed));
        safeWait ? __axesSafeWait(axes) : __axesWait(axes);
        const QList<qint32> end = axesPos(axes);
        for (const qint32 axis : axes)
            check(aps().APS_absolute_move(axis, 0, returnSpeed));
        safeWait ? __axesSafeWait(axes) : __axesWait(axes);
        return end;
    };
    try {
        const QList<qint32> zPlus = travel(zAxes, zDetectSpeed, zReturnSpeed, false);
        const QList<qint32> zMinus = travel(zAxes, -zDetectSpeed, zReturnSpeed, false);
        const QList<qint32> xyMinus = travel(xy, -xyDetectSpeed, xyReturnSpeed, true);
        const QList<qint32> xyPlus = travel(xy, xyDetectSpeed, xyReturnSpeed, true);
        return zMinus + zPlus + xyMinus + xyPlus;
    } catch (const Ex &) {
        // A velocity move runs until something stops it; none may be left running.
        if (const qint32 failure = stopHeadAxes())
            throwCardError(failure);
        throw;
    }
}

// ---- height measurement --------------------------------------------------------------

namespace {

constexpr qint32 heightingTimeoutMs = 15000;
constexpr qint32 vacuumSettleMs = 1000;
constexpr qint32 releasePauseMs = 100;
constexpr qint32 fastProfile = 40000;
constexpr qint32 searchProfile = 1000;
constexpr double randomFailureRate = 0.5;

// With the simulator the machine's time runs at its scale, so the settle pauses of a
// measurement keep pace with the simulated vacuum.
void heightingPause(qint32 ms)
{
    if (config().shimmedCard())
        shimedMsleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

qint32 Adlink::autoHeighting(qint32 nozzleId)
{
    return _heighting(nozzleId, 0, qint32(config().sysPosLimit().z()), heightingTimeoutMs);
}

qint32 Adlink::fastHeighting(qint32 nozzleId, qint32 start, qint32 finish)
{
    return _heighting(nozzleId, start, finish, heightingTimeoutMs);
}

void Adlink::heightingRelease(qint32 nozzleId, qint32 axis)
{
    aps().APS_stop_move(axis);
    setNozzleBreaker(nozzleId, true);
    setNozzleVacuum(nozzleId, false);
    heightingPause(releasePauseMs);
    setNozzleBreaker(nozzleId, false);
    setNozzleVacuum(nozzleId, false);
    heightingPause(releasePauseMs);
    __zTo(axis, 0, fastProfile, fastProfile, fastProfile);
    __axisWait(axis);
}

qint32 Adlink::_heighting(qint32 nozzleId, qint32 start, qint32 finish, qint32 timeout)
{
    ENTRY_TRACE();
    Locks locks(*this, LockAllAxes);
    const float limit = config().sysPosLimit().z();
    qCInfo(lcX).noquote() << QStringLiteral("nozzleId: %1, start: %2, finish: %3, limit: %4, timeout: %5.")
                                 .arg(nozzleId)
                                 .arg(start)
                                 .arg(finish)
                                 .arg(limitText(limit))
                                 .arg(timeout);
    // The driver has no axis, vacuum or breaker for any other nozzle.
    if (nozzleId < 0 || nozzleId > 3)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad nozzleId"));
    if (float(start) > limit)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad start"));
    if (float(finish) > limit)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad finish"));
    if (start < 0)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad start"));
    if (finish < 0)
        EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, bad finish"));

    const qint32 z = axisZ(nozzleId);
    try {
        setNozzleBreaker(nozzleId, false);
        setNozzleVacuum(nozzleId, true);
        heightingPause(vacuumSettleMs);
        setNozzleBreaker(nozzleId, true);
        setNozzleVacuum(nozzleId, false);
        heightingPause(vacuumSettleMs);
        setNozzleBreaker(nozzleId, false);
        setNozzleVacuum(nozzleId, true);

        for (const qint32 axis : {axisX(), axisY(), axisZ0(), axisZ1(), axisZ2(), axisZ3(), axisU0(),
                                  axisU1(), axisU2(), axisU3()})
            __axisCheck(axis);
        __zTo(z, start, fastProfile, fastProfile, fastProfile);
        __axisWait(z);

        __zTo(z, finish, searchProfile, searchProfile, searchProfile);
        QElapsedTimer clock;
        clock.start();
        qCInfo(lcX) << "heighting" << z;
        const qint32 vacuumChannel = 16 + nozzleId;
        qint32 measured = 0;
        for (;;) {
            const qint64 elapsed = clock.elapsed();
            if (elapsed > timeout)
                EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, TimeOut"),
                         {{QStringLiteral("axis"), z},
                          {QStringLiteral("start"), start},
                          {QStringLiteral("finish"), finish},
                          {QStringLiteral("limit"), qint32(limit)},
                          {QStringLiteral("nozzleId"), nozzleId},
                          {QStringLiteral("timeout"), timeout},
                          {QStringLiteral("elapsed"), elapsed}});
            if (!__getDi(m_b204Id, 0, chEmgKnob))
                EX_THROW(Exx::EX_GENERIC, tr("Emg On"));
            if (__getDi(m_b204Id, 0, chScreenSensor))
                EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, Door is open."),
                         {{QStringLiteral("axis"), z},
                          {QStringLiteral("start"), start},
                          {QStringLiteral("finish"), finish},
                          {QStringLiteral("nozzleId"), nozzleId},
                          {QStringLiteral("timeout"), timeout},
                          {QStringLiteral("elapsed"), elapsed}});
            __axisProbeCheck(z);
            const qint32 status = aps().APS_motion_status(z);
            if (status < 0)
                throwCardError(status);
            if (status & MTS_MDN)
                EX_THROW(Exx::EX_HEIGHT, tr("AutoHeight Failed, Z REACHES LIMIT"),
                         {{QStringLiteral("axis"), z},
                          {QStringLiteral("start"), start},
                          {QStringLiteral("finish"), finish},
                          {QStringLiteral("nozzleId"), nozzleId},
                          {QStringLiteral("timeout"), timeout},
                          {QStringLiteral("pos"), __axisPos(z)},
                          {QStringLiteral("tgt"), __axisTgt(z)},
                          {QStringLiteral("cmd"), __axisCmd(z)},
                          {QStringLiteral("elapsed"), elapsed}});
            if (__getDi(m_b204Id, 0, vacuumChannel)) {
                measured = __axisPos(z);
                heightingRelease(nozzleId, z);
                break;
            }
            if (isHalting())
                EX_THROW(Exx::EX_USER_HALT,
                         tr("User Halting, aborted at (%01)").arg(tr("Probing nozzle %01").arg(nozzleId)));
            pausePoll();
        }
        if (config().shimmedCard()) {
            if (QRandomGenerator::global()->generateDouble() > randomFailureRate)
                EX_THROW(Exx::EX_GENERIC, tr("Random failure."));
            // An empty range yields its start.
            return finish > start ? start + qint32(QRandomGenerator::global()->bounded(finish - start))
                                  : start;
        }
        qCInfo(lcX) << "heighting took" << clock.elapsed() << "ms";
        return measured;
    } catch (const Ex &ex) {
        heightingRelease(nozzleId, z);
        qCInfo(lcX) << "re-throw" << ex.error();
        throw;
    } catch (...) {
        heightingRelease(nozzleId, z);
        return -1;
    }
}
