/*
 * Reads and writes the digital channels of the two cards, builds their display names, and runs the
 * position-compare trigger on channel 0 of the b204 card. Points from outside carry the board in x
 * and the channel in y, always in group 0. Reads and writes end in __getDi and __setDo, which pass
 * each card result to check. For the trigger, beginTrigger prepares and enables the table, after
 * which triggerCount tells how many pulses have come.
 */
#include "driver/AdlinkInternal.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QCoreApplication>
#include <array>

using namespace adlink;

// ---- digital I/O ---------------------------------------------------------------------

bool Adlink::__getDi(qint32 board, qint32 group, qint32 channel)
{
    // The word has 32 bits; shifting by more is undefined and would read another channel.
    if (channel < 0 || channel >= 32)
        EX_THROW(Exx::EX_GENERIC, tr("No such input channel (%1).").arg(channel));
    qint32 word = 0;
    // The card delivers the whole group as one word, from which a single bit is picked: a word of
    // 8 gives 1 for channel 3 and 0 for channel 2. The cast to unsigned keeps the shift free of
    // sign bits when channel 31 is set.
    check(aps().APS_read_d_input(board, group, &word));
    return (quint32(word) >> channel) & 1u;
}

bool Adlink::getDi(QPoint point)
{
    return __getDi(point.x(), 0, point.y());
}

// Unlike __getDi this has no range check of its own; the channel goes to the card as given.
void Adlink::__setDo(qint32 board, qint32 group, qint32 channel, bool on)
{
    check(aps().APS_write_d_channel_output(board, group, channel, on ? 1 : 0));
}

void Adlink::setDoUi(QPoint point, bool on)
{
    __setDo(point.x(), 0, point.y(), on);
}

// Nozzles 0 to 3 use outputs 16 to 19. The number must stay in that range: 4 would address output
// 20, the breaker of nozzle 0.
void Adlink::setNozzleVacuum(int nozzle, bool on)
{
    __setDo(m_b204Id, 0, 16 + nozzle, on);
}

// Outputs 20 to 23, directly after the vacuum outputs. Breaker and vacuum are independent here;
// callers that want only one of them on must switch the other off themselves.
void Adlink::setNozzleBreaker(int nozzle, bool on)
{
    __setDo(m_b204Id, 0, 20 + nozzle, on);
}

namespace {

// The names of one card's 24 channels of its first group; nullptr marks an unused one.
using ChannelNames = std::array<const char *, 24>;

// The index in each of these tables is the channel number, so an unused channel needs its nullptr:
// leaving one out would shift every name after it.
const ChannelNames b208InputNames = {
    QT_TRANSLATE_NOOP("QObject", "TrayM Ready"),
    QT_TRANSLATE_NOOP("QObject", "Tube Sensor"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("QObject", "Clamp 1 Limit"),
    QT_TRANSLATE_NOOP("QObject", "Clamp 2 Limit"),
    QT_TRANSLATE_NOOP("QObject", "Clamp 3 Limit"),
    QT_TRANSLATE_NOOP("QObject", "Clamp 4 Limit"),
    QT_TRANSLATE_NOOP("QObject", "Clamp 5 Limit"),
    QT_TRANSLATE_NOOP("QObject", "Clamp 6 Limit"),
    QT_TRANSLATE_NOOP("QObject", "Clamp 7 Limit"),
    QT_TRANSLATE_NOOP("QObject", "Clamp 8 Limit"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Entries 2 and 3 have to agree with chEmgKnob and chScreenSensor, and 16 to 19 with the vacuum
// inputs polled by the height search.
const ChannelNames b204InputNames = {
    QT_TRANSLATE_NOOP("QObject", "TrayA Ready"),
    QT_TRANSLATE_NOOP("QObject", "ReelOut Ready"),
    QT_TRANSLATE_NOOP("QObject", "EMG Knob"),
    QT_TRANSLATE_NOOP("QObject", "Screen Sensor"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("QObject", "Nozzle1 Vacuum"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle2 Vacuum"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle3 Vacuum"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle4 Vacuum"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ChannelNames b208OutputNames = {
    QT_TRANSLATE_NOOP("QObject", "ReelOut Sig"),
    QT_TRANSLATE_NOOP("QObject", "ReelOut Start"),
    QT_TRANSLATE_NOOP("QObject", "ReelIn1 Step"),
    QT_TRANSLATE_NOOP("QObject", "ReelIn2 Step"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("QObject", "Clamp1"),
    QT_TRANSLATE_NOOP("QObject", "Clamp2"),
    QT_TRANSLATE_NOOP("QObject", "Clamp3"),
    QT_TRANSLATE_NOOP("QObject", "Clamp4"),
    QT_TRANSLATE_NOOP("QObject", "Clamp5"),
    QT_TRANSLATE_NOOP("QObject", "Clamp6"),
    QT_TRANSLATE_NOOP("QObject", "Clamp7"),
    QT_TRANSLATE_NOOP("QObject", "Clamp8"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Entry 15 corresponds to chLock, and 16 to 23 to the channels computed in setNozzleVacuum and
// setNozzleBreaker. A change in wiring has to be made in both places.
const ChannelNames b204OutputNames = {
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("QObject", "TrayA Exchg"),
    QT_TRANSLATE_NOOP("QObject", "TrayM Exchg"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("QObject", "Green lamp"),
    QT_TRANSLATE_NOOP("QObject", "Yellow lamp"),
    QT_TRANSLATE_NOOP("QObject", "Red lamp"),
    QT_TRANSLATE_NOOP("QObject", "Buzzer"),
    QT_TRANSLATE_NOOP("QObject", "Upper Cam Lighting"),
    QT_TRANSLATE_NOOP("QObject", "Lower Cam Lighting"),
    nullptr,
    QT_TRANSLATE_NOOP("QObject", "Lock"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle1 Vacuum On"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle2 Vacuum On"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle3 Vacuum On"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle4 Vacuum On"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle1 Breaker On"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle2 Breaker On"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle3 Breaker On"),
    QT_TRANSLATE_NOOP("QObject", "Nozzle4 Breaker On"),
};

// The macro only marks the text for translation. The lookup happens in channelName on each call,
// so names follow a change of language at run time.
const char *const unusedName = QT_TRANSLATE_NOOP("QObject", "N/A");

// Looked up by the board ids of this driver at the time of the call, so the names follow
// the cards' arrangement (swapped or not) and every driver in the process reads its own.
// A point on neither board has no name.
QString channelName(QPoint point, qint32 b204, qint32 b208, const ChannelNames &on204,
                    const ChannelNames &on208)
{
    // Channel 24 or an unknown board gives an empty string, while an unused channel on a known
    // board gives the translated N/A.
    if (point.y() < 0 || point.y() >= 24 || (point.x() != b204 && point.x() != b208))
        return {};
    const char *name = (point.x() == b204 ? on204 : on208)[point.y()];
    return QCoreApplication::translate("QObject", name ? name : unusedName);
}

} // namespace

// With the b204 card as board 0, point (0, 3) becomes "0DI3 - Screen Sensor". For a point on
// neither board the text ends after the dash.
QString Adlink::iNames(QPoint point) const
{
    return QStringLiteral("%01DI%02 - %03")
        .arg(point.x())
        .arg(point.y())
        .arg(channelName(point, m_b204Id, m_b208Id, b204InputNames, b208InputNames));
}

// Same form as iNames with DO for DI: channel 15 of the b204 card as board 0 gives "0DO15 - Lock".
QString Adlink::oNames(QPoint point) const
{
    return QStringLiteral("%01DO%02 - %03")
        .arg(point.x())
        .arg(point.y())
        .arg(channelName(point, m_b204Id, m_b208Id, b204OutputNames, b208OutputNames));
}

// ---- position-compare trigger --------------------------------------------------------

void Adlink::beginTrigger(bool dir, qint32 p0, qint32 p1, qint32 p2, qint32 p3)
{
    qCInfo(lcX) << "table: " << p0 << p1 << p2 << p3;
    huaFrameCount.exchange(1);
    // The count restarts with each run, so triggerCount speaks only of pulses since the latest
    // beginTrigger.
    aps().APS_reset_trigger_count(m_b204Id, 0);
    // The status is read here and again after loading only for its log line; the returned value is
    // not used.
    __getTriggerTableStatus(m_b204Id, 0);
    // Old entries are cleared before new ones are loaded, so no position of an earlier run remains
    // in the table.
    aps().APS_reset_trigger_table(m_b204Id, 0);
    __setTriggerDir(dir);
    __setTriggerTableData(m_b204Id, 0, {p0, p1, p2, p3});
    __getTriggerTableStatus(m_b204Id, 0);
    // Enabled last: direction and positions must be in place before the card starts to compare.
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
    // The card is handed exactly four entries. Missing ones become 0 and further ones are dropped:
    // {100, 200} is sent as 100, 200, 0, 0.
    const qint32 table[4] = {positions.value(0), positions.value(1), positions.value(2), positions.value(3)};
    check(aps().APS_set_trigger_table_data(board, channel, table, 4));
}

// Logs both status values but returns only the first.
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
