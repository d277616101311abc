/*
 * Polls the motion cards and keeps the driver's per-axis and per-channel mirrors in step with
 * them. One pass reads digital inputs, digital outputs, motion status, motion I/O status and
 * positions, in that order, and emits the raw values as signals. The slots take a raw value, split
 * it into bits or look up its place, then store it and announce it. Static tables of member
 * pointers, built from the header's lists, turn a runtime axis, channel or index into the matching
 * setter or change signal. The same pass drops the homed state when a head axis faults or the
 * emergency knob is pressed.
 */
#include "driver/AdlinkInternal.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

using namespace adlink;

// ---- mirror --------------------------------------------------------------------------

namespace {
using MirrorSetter = void (Adlink::*)(qint32);
// The axis id is the position in the table, so entry 3 is setAxis3Pos. A list out of id order
// would write another axis's mirror.
const MirrorSetter posSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, Pos)};
const MirrorSetter errPosSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, ErrPos)};
const MirrorSetter tgtPosSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, TgtPos)};
const MirrorSetter cmdSetters[12] = {ADLINK_AXIS_IDS(ADLINK_MIRROR_SETTER_ROW, Cmd)};

// Taking the table by reference to an array of 12 ties its length to the bound tested below. Ids
// outside 0..11 are dropped without a log entry.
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
// One row macro serves integer and double rows alike, because a change signal carries no value.
// Axis 2, index 5 is entry 2 * 60 + 5 = 125.
const MirrorSignal praSignals[12 * ADLINK_PRA_COUNT] = {
    ADLINK_PRA_MIRROR(ADLINK_TABLE_SIGNAL_ROW_PRA, ADLINK_TABLE_SIGNAL_ROW_PRA)};
const MirrorSignal mtsSignals[12 * ADLINK_MTS_COUNT] = {ADLINK_MTS_MIRROR(ADLINK_TABLE_SIGNAL_ROW_MTS)};
const MirrorSignal mioSignals[12 * ADLINK_MIO_COUNT] = {ADLINK_MIO_MIRROR(ADLINK_TABLE_SIGNAL_ROW_MIO)};

// Card parameter numbers and status bit numbers by their index in the mirror.
constexpr qint32 praNumbers[ADLINK_PRA_COUNT] = {
    ADLINK_PRA_TABLE(0, ADLINK_TABLE_FOURTH, ADLINK_TABLE_FOURTH)};
// Axis 0's rows stand for all axes, since bit numbers do not depend on the axis. Index 7 gives bit
// 10.
constexpr qint32 mtsBits[ADLINK_MTS_COUNT] = {ADLINK_MTS_TABLE(0, ADLINK_TABLE_FOURTH)};
constexpr qint32 mioBits[ADLINK_MIO_COUNT] = {ADLINK_MIO_TABLE(0, ADLINK_TABLE_FOURTH)};

#undef ADLINK_IO_SIGNAL_ROW_DI
#undef ADLINK_IO_SIGNAL_ROW_DO
#undef ADLINK_TABLE_SIGNAL_ROW_PRA
#undef ADLINK_TABLE_SIGNAL_ROW_MTS
#undef ADLINK_TABLE_SIGNAL_ROW_MIO
#undef ADLINK_TABLE_FOURTH

// Parameter numbers have gaps, so they are searched: 6 is found at index 5, while 5 is absent and
// gives -1. Callers must test for -1 before indexing.
int praIndex(qint32 pra)
{
    const auto *end = std::end(praNumbers);
    const auto *it = std::find(std::begin(praNumbers), end, pra);
    return it == end ? -1 : int(it - std::begin(praNumbers));
}

// The unsigned cast keeps a set top bit from being extended by the shift. The bit number must lie
// in 0..31.
bool bitOf(qint32 word, qint32 bit)
{
    return (quint32(word) >> bit) & 1u;
}
} // namespace

void Adlink::onDiChanged(qint32 boardId, qint32, qint32 ios)
{
    if (boardId < 0 || boardId > 1)
        return;
    // Only bits 0..23 are used. Board 1, channel 3 announces through entry 27.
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
    // Both indexes are tested before the table is touched; a bad one is logged and the mirror
    // stays as it was.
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
    // The tolerance is relative, about one part in 10^12. With 3 stored and 3.5 read, 5e11 is
    // compared with 3, so the change is announced; 0 against 0 counts as equal.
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
    // Kept from the input loop for the knob test at the end of the pass.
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
        // A negative return is an error code, not a status word, so it must not be emitted as
        // bits.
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
    // A healthy axis has its servo on and neither the emergency nor the alarm bit set; failing one
    // condition is enough.
    const bool fault = !(ioStatus & MIO_SVON) || (ioStatus & MIO_EMG) || (ioStatus & MIO_ALM);
    if (!fault)
        return;
    // A nozzle axis that faults after its homing has to be homed again before the gantry
    // may home on the strength of it.
    if (headAxisIndex(axis) < 8)
        m_uzProbed.store(false);
    // The guard spares repeated calls while a fault lasts over many passes.
    if (probed())
        setProbed(false);
}

void Adlink::__updatePositions()
{
    // One variable serves all four reads, so each value has to be emitted before the next read
    // overwrites it.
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
