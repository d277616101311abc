#include "driver/AdlinkInternal.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QCoreApplication>
#include <QHash>

using namespace adlink;

// ---- digital I/O ---------------------------------------------------------------------

bool Adlink::__getDi(qint32 board, qint32 group, qint32 channel)
{
    // The word has 32 bits; shifting by more is undefined and would read another channel.
    if (channel < 0 || channel >= 32)
        EX_THROW(Exx::EX_GENERIC, tr("No such input channel (%1).").arg(channel));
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
    static const NameTable inputNameTable =
        buildNameTable(m_b204Id, m_b208Id,
                       {
                           {false, 0, QT_TRANSLATE_NOOP("QObject", "TrayM Ready")},
                           {false, 1, QT_TRANSLATE_NOOP("QObject", "Tube Sensor")},
                           {false, 8, QT_TRANSLATE_NOOP("QObject", "Clamp 1 Limit")},
                           {false, 9, QT_TRANSLATE_NOOP("QObject", "Clamp 2 Limit")},
                           {false, 10, QT_TRANSLATE_NOOP("QObject", "Clamp 3 Limit")},
                           {false, 11, QT_TRANSLATE_NOOP("QObject", "Clamp 4 Limit")},
                           {false, 12, QT_TRANSLATE_NOOP("QObject", "Clamp 5 Limit")},
                           {false, 13, QT_TRANSLATE_NOOP("QObject", "Clamp 6 Limit")},
                           {false, 14, QT_TRANSLATE_NOOP("QObject", "Clamp 7 Limit")},
                           {false, 15, QT_TRANSLATE_NOOP("QObject", "Clamp 8 Limit")},
                           {true, 0, QT_TRANSLATE_NOOP("QObject", "TrayA Ready")},
                           {true, 1, QT_TRANSLATE_NOOP("QObject", "ReelOut Ready")},
                           {true, 2, QT_TRANSLATE_NOOP("QObject", "EMG Knob")},
                           {true, 3, QT_TRANSLATE_NOOP("QObject", "Screen Sensor")},
                           {true, 16, QT_TRANSLATE_NOOP("QObject", "Nozzle1 Vacuum")},
                           {true, 17, QT_TRANSLATE_NOOP("QObject", "Nozzle2 Vacuum")},
                           {true, 18, QT_TRANSLATE_NOOP("QObject", "Nozzle3 Vacuum")},
                           {true, 19, QT_TRANSLATE_NOOP("QObject", "Nozzle4 Vacuum")},
                       });
    return QStringLiteral("%01DI%02 - %03").arg(point.x()).arg(point.y()).arg(inputNameTable.value(point));
}

QString Adlink::oNames(QPoint point) const
{
    static const NameTable outputNameTable =
        buildNameTable(m_b204Id, m_b208Id,
                       {
                           {false, 0, QT_TRANSLATE_NOOP("QObject", "ReelOut Sig")},
                           {false, 1, QT_TRANSLATE_NOOP("QObject", "ReelOut Start")},
                           {false, 2, QT_TRANSLATE_NOOP("QObject", "ReelIn1 Step")},
                           {false, 3, QT_TRANSLATE_NOOP("QObject", "ReelIn2 Step")},
                           {false, 8, QT_TRANSLATE_NOOP("QObject", "Clamp1")},
                           {false, 9, QT_TRANSLATE_NOOP("QObject", "Clamp2")},
                           {false, 10, QT_TRANSLATE_NOOP("QObject", "Clamp3")},
                           {false, 11, QT_TRANSLATE_NOOP("QObject", "Clamp4")},
                           {false, 12, QT_TRANSLATE_NOOP("QObject", "Clamp5")},
                           {false, 13, QT_TRANSLATE_NOOP("QObject", "Clamp6")},
                           {false, 14, QT_TRANSLATE_NOOP("QObject", "Clamp7")},
                           {false, 15, QT_TRANSLATE_NOOP("QObject", "Clamp8")},
                           {true, 2, QT_TRANSLATE_NOOP("QObject", "TrayA Exchg")},
                           {true, 3, QT_TRANSLATE_NOOP("QObject", "TrayM Exchg")},
                           {true, 8, QT_TRANSLATE_NOOP("QObject", "Green lamp")},
                           {true, 9, QT_TRANSLATE_NOOP("QObject", "Yellow lamp")},
                           {true, 10, QT_TRANSLATE_NOOP("QObject", "Red lamp")},
                           {true, 11, QT_TRANSLATE_NOOP("QObject", "Buzzer")},
                           {true, 12, QT_TRANSLATE_NOOP("QObject", "Upper Cam Lighting")},
                           {true, 13, QT_TRANSLATE_NOOP("QObject", "Lower Cam Lighting")},
                           {true, 15, QT_TRANSLATE_NOOP("QObject", "Lock")},
                           {true, 16, QT_TRANSLATE_NOOP("QObject", "Nozzle1 Vacuum On")},
                           {true, 17, QT_TRANSLATE_NOOP("QObject", "Nozzle2 Vacuum On")},
                           {true, 18, QT_TRANSLATE_NOOP("QObject", "Nozzle3 Vacuum On")},
                           {true, 19, QT_TRANSLATE_NOOP("QObject", "Nozzle4 Vacuum On")},
                           {true, 20, QT_TRANSLATE_NOOP("QObject", "Nozzle1 Breaker On")},
                           {true, 21, QT_TRANSLATE_NOOP("QObject", "Nozzle2 Breaker On")},
                           {true, 22, QT_TRANSLATE_NOOP("QObject", "Nozzle3 Breaker On")},
                           {true, 23, QT_TRANSLATE_NOOP("QObject", "Nozzle4 Breaker On")},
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
