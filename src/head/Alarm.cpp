/*
 * Turns activity ids, status slots and property writes into the states of five card outputs. A
 * status slot hands its lock state and pattern to showStatus; from there, as from the property
 * setters, the change goes through setOutput, which compares it with m_on before it signals and
 * writes. In the other direction onDoChanged takes the card's output words into m_on. A
 * single-shot timer ends the buzzer.
 */
#include "Alarm.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "driver/Adlink.h"

#include <climits>

namespace {

// Ties an output to its notify signal and to its place on the card: x of the point is the board
// id, y the bit in that board's output word.
struct OutputRow {
    void (Alarm::*changed)();
    QPoint (Adlink::*point)() const;
};

// In the order of Alarm::Output.
constexpr OutputRow outputRows[] = {
    {&Alarm::redChanged, &Adlink::ioRedLamp},     {&Alarm::yellowChanged, &Adlink::ioYellowLamp},
    {&Alarm::greenChanged, &Adlink::ioGreenLamp}, {&Alarm::buzzChanged, &Adlink::ioBuzzer},
    {&Alarm::lockChanged, &Adlink::ioLock},
};

} // namespace

Alarm::Alarm(QObject *parent)
    : QObject(parent), m_patternReady(objectRegistry.config->alarmStatusReady()),
      m_patternIdle(objectRegistry.config->alarmStatusIdle()),
      m_patternBusy(objectRegistry.config->alarmStatusBusy()),
      m_patternError(objectRegistry.config->alarmStatusError()),
      m_patternSetup(objectRegistry.config->alarmStatusSetup()),
      m_patternProbe(objectRegistry.config->alarmStatusProbe())
{
    // As a child the timer moves along if the alarm changes threads; as a member it is destroyed
    // before the QObject base deletes its children.
    m_buzzerTimer.setParent(this);
    m_buzzerTimer.setSingleShot(true);
    connect(&m_buzzerTimer, &QTimer::timeout, this, [this] { setOutputUi(Buzz, false); });
    if (objectRegistry.adlink)
        connect(objectRegistry.adlink, &Adlink::apsDoUpdated, this, &Alarm::onDoChanged,
                Qt::QueuedConnection);
}

int Alarm::buzzSeconds(const QString &pattern)
{
    return int(buzzPattern.match(pattern).capturedLength());
}

// The first two tests are ranges, so an id numbered inside one takes that status; an id that
// matches no test shows set-up. For ACT_ERROR a stop request or a finished clearing, either one
// alone, shows idle.
void Alarm::showActivity(int activeId, bool isStopping, int shownError)
{
    if (activeId >= ActiveObject::ACT_INIT && activeId <= ActiveObject::ACT_PROBE)
        onAlarmProbe();
    else if (activeId >= ActiveObject::ACT_IDLE && activeId <= ActiveObject::ACT_WARN)
        onAlarmIdle();
    else if (activeId == ActiveObject::ACT_ERROR)
        isStopping || shownError == Exx::EX_AUTO_CLEARING_DONE ? onAlarmIdle() : onAlarmError();
    else if (activeId == ActiveObject::ACT_AUTOVISION || activeId == ActiveObject::ACT_AUTOPROG ||
             activeId == ActiveObject::ACT_AUTOCONV || activeId == ActiveObject::ACT_AUTOAUDIT ||
             activeId == ActiveObject::ACT_AUTOTEST)
        onAlarmBusy();
    else
        onAlarmSetup();
}

void Alarm::setOutput(Output output, bool on)
{
    if (m_on[output] == on)
        return;
    // Stored before the signal, so a handler that reads the property sees the new state.
    m_on[output] = on;
    const OutputRow &row = outputRows[output];
    emit(this->*row.changed)();
    Adlink *adlink = objectRegistry.adlink;
    adlink->setDoUi((adlink->*row.point)(), on);
}

void Alarm::setOutputUi(Output output, bool on)
{
    XRAY_CATCH(setOutput(output, on));
}

void Alarm::applyStatus(const QString &pattern)
{
    setOutput(Red, pattern.contains(QLatin1String("red")));
    setOutput(Green, pattern.contains(QLatin1String("green")));
    setOutput(Yellow, pattern.contains(QLatin1String("yellow")));
    // Off first, so a status without a buzzer part silences the previous one.
    setOutput(Buzz, false);
    const int seconds = buzzSeconds(pattern);
    if (objectRegistry.option->alarmBuzz() && seconds > 0) {
        setOutput(Buzz, true);
        // Starting a running timer restarts it, so the newest pattern sets the full time. A match
        // of 5 characters gives 5 * 1000 = 5000 ms at the default second; the product is formed in
        // 64 bits and capped because the timer takes an int.
        m_buzzerTimer.start(int(qMin<qint64>(qint64(seconds) * m_buzzSecondMs, INT_MAX)));
    }
}

void Alarm::showStatus(const char *record, bool lockOn, const QString &pattern)
{
    qCInfo(lcX) << record;
    // One catch spans the whole sequence: a refused lock write leaves the lamps and buzzer as they
    // were.
    XRAY_CATCH({
        setOutput(Lock, lockOn);
        applyStatus(pattern);
    });
}

void Alarm::switchAllOff(std::initializer_list<Output> order)
{
    // Stopped first, so an old timeout cannot cut short a buzzer switched on later.
    m_buzzerTimer.stop();
    XRAY_CATCH({
        for (const Output output : order)
            setOutput(output, false);
    });
}

void Alarm::onDoChanged(qint32 boardId, qint32 groupId, qint32 data)
{
    Q_UNUSED(groupId)
    Adlink *adlink = objectRegistry.adlink;
    for (const Output output : {Red, Yellow, Green, Lock, Buzz}) {
        const OutputRow &row = outputRows[output];
        const QPoint point = (adlink->*row.point)();
        if (boardId != point.x())
            continue;
        // With y = 2, a word of 4 gives (4 >> 2) & 1 = 1, on; a word of 3 gives 0, off.
        const bool on = (quint32(data) >> point.y()) & 1u;
        // Only the property follows: the state came from the card, so nothing is written back.
        if (m_on[output] != on) {
            m_on[output] = on;
            emit(this->*row.changed)();
        }
    }
}

void Alarm::onAlarmReady()
{
    showStatus("alarm ready", false, m_patternReady);
}

void Alarm::onAlarmBusy()
{
    showStatus("alarm busy", true, m_patternBusy);
}

void Alarm::onAlarmIdle()
{
    showStatus("alarm idle", false, m_patternIdle);
}

void Alarm::onAlarmSetup()
{
    showStatus("alarm setup", false, m_patternSetup);
}

void Alarm::onAlarmError()
{
    showStatus("alarm error", false, m_patternError);
}

void Alarm::onAlarmNone()
{
    qCInfo(lcX) << "alarm none";
    switchAllOff({Lock, Buzz, Red, Green, Yellow});
}

void Alarm::onAlarmProbe()
{
    showStatus("alarm probe", true, m_patternProbe);
}

void Alarm::onIoSetLock(bool b)
{
    setOutputUi(Lock, b);
}

void Alarm::onIoSetRed(bool b)
{
    setOutputUi(Red, b);
}

void Alarm::onIoSetYellow(bool b)
{
    setOutputUi(Yellow, b);
}

void Alarm::onIoSetGreen(bool b)
{
    setOutputUi(Green, b);
}

void Alarm::onIoSetBuzz(bool b)
{
    setOutputUi(Buzz, b);
}

void Alarm::onUiSync()
{
    // Unlike onAlarmNone, this writes the lock last and logs nothing.
    switchAllOff({Buzz, Green, Yellow, Red, Lock});
}
