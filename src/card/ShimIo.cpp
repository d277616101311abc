#include "ShimInternal.h"

#include "core/Ex.h"

#include <QDeadlineTimer>
#include <QThreadPool>

namespace {
void checkGroup(qint32 group)
{
    if (group != 0)
        qCCritical(lcX) << "No such group." << group;
}

// The input changes of the reactions started and not yet made, in the order of the
// writes that caused them; under shimMutex. A busy machine may start a reaction's task
// late, but every read after its delay sees its change all the same.
struct PendingReaction {
    quint64 number;
    QDeadlineTimer due;
    std::function<void()> changeLocked;
};
QList<PendingReaction> pendingReactions;
quint64 lastReaction = 0;

// Makes the change of reaction number now, unless it was made already.
void applyReactionLocked(quint64 number)
{
    for (qsizetype i = 0; i < pendingReactions.size(); ++i)
        if (pendingReactions.at(i).number == number) {
            const std::function<void()> change = pendingReactions.takeAt(i).changeLocked;
            change();
            return;
        }
}

// One delayed input change: a pool task registered as worker id.
void react(int id, qint32 delayMs, std::function<void()> changeLocked, const char *done = nullptr)
{
    quint64 number = 0;
    {
        QMutexLocker lock(&shimMutex);
        number = ++lastReaction;
        const QDeadlineTimer due(shimedPauseMs(delayMs), Qt::PreciseTimer);
        pendingReactions.append(PendingReaction{number, due, std::move(changeLocked)});
    }
    shimStart(id, [delayMs, number, done] {
        shimedMsleep(delayMs);
        {
            QMutexLocker lock(&shimMutex);
            applyReactionLocked(number);
        }
        if (done)
            qCInfo(lcX) << done;
    });
}

void setInputLocked(qint32 board, qint32 channel, bool on)
{
    if (shimDiHeld.value(board) & shimBit(channel))
        return;
    if (on)
        shimDi[board] |= shimBit(channel);
    else
        shimDi[board] &= ~shimBit(channel);
}

// Vacuum is sensed while the nozzle's vacuum output is on and its blow-off is off,
// as the outputs stand when the delay ends.
void senseVacuumLocked(qint32 vacuumChannel)
{
    const qint32 outputs = shimDo[1];
    setInputLocked(1, vacuumChannel,
                   (outputs & shimBit(vacuumChannel)) && !(outputs & shimBit(vacuumChannel + 4)));
}

QString listText(const qint32 *positions, qint32 count)
{
    QStringList values;
    for (qint32 i = 0; i < count; ++i)
        values << QString::number(positions[i]);
    return QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']');
}
} // namespace

void shimApplyDueReactionsLocked()
{
    for (qsizetype i = 0; i < pendingReactions.size();) {
        if (pendingReactions.at(i).due.hasExpired())
            pendingReactions.takeAt(i).changeLocked();
        else
            ++i;
    }
}

qint32 APS_read_d_input_shim(qint32 board, qint32 group, qint32 *word)
{
    checkGroup(group);
    QMutexLocker lock(&shimMutex);
    shimApplyDueReactionsLocked();
    *word = shimDi[board];
    return 0;
}

qint32 APS_read_d_output_shim(qint32 board, qint32 group, qint32 *word)
{
    checkGroup(group);
    QMutexLocker lock(&shimMutex);
    *word = shimDo[board];
    return 0;
}

qint32 APS_write_d_output_shim(qint32 board, qint32 group, qint32 word)
{
    checkGroup(group);
    QMutexLocker lock(&shimMutex);
    shimDo[board] = word;
    return 0;
}

qint32 APS_write_d_channel_output_shim(qint32 board, qint32, qint32 channel, qint32 value)
{
    const bool on = value == 1;
    const char *immediateLog = nullptr;
    std::function<void()> start;
    {
        QMutexLocker lock(&shimMutex);
        // What was due before this write is seen as it stood before it.
        shimApplyDueReactionsLocked();
        qint32 &outputs = shimDo[board];
        if (bool(outputs & shimBit(channel)) == on)
            return 0;
        if (on)
            outputs |= shimBit(channel);
        else
            outputs &= ~shimBit(channel);

        if (board == 0 && (channel == 0 || channel == 1) && on) {
            // ReelOut Sig / ReelOut Start: ReelOut Ready drops for a moment.
            setInputLocked(1, 1, false);
            const int id = channel == 0 ? shimReelOutSigWorker : shimReelOutStartWorker;
            start = [id] { react(id, 200, [] { setInputLocked(1, 1, true); }); };
        } else if (board == 0 && channel >= 8 && channel <= 15) {
            // A clamp's limit switch follows the clamp as the output stands when the
            // delay ends, so a quick off-on never leaves the switch at the older state.
            start = [channel] {
                react(shimClampWorker, 500,
                      [channel] { setInputLocked(0, channel, shimDo[0] & shimBit(channel)); });
            };
        } else if (board == 1 && channel == 2 && on) {
            setInputLocked(1, 0, false);
            immediateLog = "trayM no ready";
            start = [] {
                react(
                    shimTrayAWorker, 10000, [] { setInputLocked(1, 0, true); }, "trayM ready");
            };
        } else if (board == 1 && channel == 3 && on) {
            setInputLocked(0, 0, false);
            immediateLog = "trayA no ready";
            start = [] {
                react(
                    shimTrayMWorker, 10000, [] { setInputLocked(0, 0, true); }, "trayA ready");
            };
        } else if (board == 1 && channel >= 16 && channel <= 19) {
            start = [channel] { react(shimVacuumWorker, 10, [channel] { senseVacuumLocked(channel); }); };
        } else if (board == 1 && channel >= 20 && channel <= 23) {
            start = [channel] {
                react(shimBreakerWorker, 10, [channel] { senseVacuumLocked(channel - 4); });
            };
        }
    }
    if (immediateLog)
        qCInfo(lcX) << immediateLog;
    if (start)
        start();
    return 0;
}

qint32 APS_read_d_channel_input_shim(qint32 board, qint32, qint32 channel)
{
    QMutexLocker lock(&shimMutex);
    shimApplyDueReactionsLocked();
    return (shimDi[board] & shimBit(channel)) ? 1 : 0;
}

qint32 APS_read_d_channel_output_shim(qint32 board, qint32, qint32 channel)
{
    QMutexLocker lock(&shimMutex);
    return (shimDo[board] & shimBit(channel)) ? 1 : 0;
}

qint32 APS_set_trigger_param_shim(qint32 board, qint32 param, qint32 value)
{
    qCDebug(lcX).noquote() << Q_FUNC_INFO << board << param << value;
    return 0;
}

qint32 APS_set_trigger_table_shim(qint32 board, qint32 trigger, const qint32 *positions, qint32 count)
{
    qCDebug(lcX).noquote() << Q_FUNC_INFO << board << trigger << count << listText(positions, count);
    return 0;
}

qint32 APS_set_trigger_table_data_shim(qint32 board, qint32 trigger, const qint32 *positions, qint32 count)
{
    qCDebug(lcX).noquote() << Q_FUNC_INFO << board << trigger << count << listText(positions, count);
    QMutexLocker lock(&shimMutex);
    auto &list = shimTriggerTable[board][trigger];
    for (qint32 i = 0; i < count; ++i)
        list.append(positions[i]);
    return 0;
}

qint32 APS_get_trigger_table_status_shim(qint32 board, qint32 trigger, qint32 *capacity, qint32 *length)
{
    QMutexLocker lock(&shimMutex);
    *capacity = 100;
    *length = qint32(shimTriggerTable[board][trigger].size());
    return 0;
}

// Whatever is passed, the one list the on-the-fly pass arms is emptied.
qint32 APS_reset_trigger_table_shim(qint32, qint32)
{
    QMutexLocker lock(&shimMutex);
    shimTriggerTable[1][0].clear();
    return 0;
}

qint32 APS_get_trigger_count_shim(qint32 board, qint32 trigger, qint32 *count)
{
    QMutexLocker lock(&shimMutex);
    *count = shimTriggerCount[board][trigger];
    return 0;
}

qint32 APS_reset_trigger_count_shim(qint32 board, qint32 trigger)
{
    QMutexLocker lock(&shimMutex);
    shimTriggerCount[board][trigger] = 0;
    return 0;
}
