#pragma once

#include "core/Ex.h"
#include "core/Int32.h"
#include "driver/AdlinkMirror.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

class QTimer;

// The frame number (from 1) the lower camera expects next during an on-the-fly pass;
// arming the trigger restarts it, the camera's frame handler advances it.
extern std::atomic<qint32> huaFrameCount;

// The one object through which the program drives the two motion cards: the 4-axis
// card "b204" (gantry X/Y, most machine I/O, the position-compare trigger) and the
// 8-axis card "b208" (the nozzles' Z and U axes, clamp and reel I/O).
//
// Operations whose names begin with two underscores take no axis lock: their callers
// hold the locks of the axes they move or must keep still.
class Adlink : public QObject {
    Q_OBJECT

    ADLINK_POSITION_MIRROR_HEAD(ADLINK_MIRROR_PROPERTY)
    Q_PROPERTY(bool probed READ probed WRITE setProbed NOTIFY probedChanged FINAL)
    ADLINK_POSITION_MIRROR_TAIL(ADLINK_MIRROR_PROPERTY)
    ADLINK_IO_MIRROR(ADLINK_IO_PROPERTY)
    ADLINK_PRA_MIRROR(ADLINK_PRA_INT_PROPERTY, ADLINK_PRA_DOUBLE_PROPERTY)
    ADLINK_MTS_MIRROR(ADLINK_MTS_PROPERTY)
    ADLINK_MIO_MIRROR(ADLINK_MIO_PROPERTY)

public:
    // The ten axis locks and moveMutex, by their place in the one taking order.
    enum LockBit : quint32 {
        LockX = 1u << 0,
        LockY = 1u << 1,
        LockZ0 = 1u << 2,
        LockZ1 = 1u << 3,
        LockZ2 = 1u << 4,
        LockZ3 = 1u << 5,
        LockU0 = 1u << 6,
        LockU1 = 1u << 7,
        LockU2 = 1u << 8,
        LockU3 = 1u << 9,
        LockMove = 1u << 10,
        LockAllAxes = (1u << 10) - 1,
    };
    static constexpr int lockCount = 11;

    // Takes a set of the driver's locks as one group, one after another in the taking
    // order, and releases them in reverse. A thread that asks for a lock it holds, or
    // for one earlier in the order than one it holds, gets std::system_error
    // (resource_deadlock_would_occur) at once instead of a deadlock.
    class Locks {
    public:
        Locks(Adlink &adlink, quint32 set);
        ~Locks();
        Locks(const Locks &) = delete;
        Locks &operator=(const Locks &) = delete;

    private:
        Adlink &m_adlink;
        quint32 m_set = 0;
    };

    // Counters of the lock helper, for the soak tests: groups taken, and requests
    // refused because they broke the taking order.
    static quint64 lockGroupsTaken();
    static quint64 lockOrderViolations();
    // The locks the calling thread holds.
    static quint32 locksHeldByThisThread();

    explicit Adlink(QObject *parent = nullptr);
    ~Adlink() override;

    // Board assignment, decided by setup.
    qint32 b204Id() const { return m_b204Id; }
    qint32 b208Id() const { return m_b208Id; }

    // Card-library axis ids of the ten head axes.
    qint32 axisZ0() const { return m_b204Id ? 0 : 4; }
    qint32 axisZ1() const { return m_b204Id ? 1 : 5; }
    qint32 axisZ2() const { return m_b204Id ? 2 : 6; }
    qint32 axisZ3() const { return m_b204Id ? 3 : 7; }
    qint32 axisU0() const { return m_b204Id ? 4 : 8; }
    qint32 axisU1() const { return m_b204Id ? 5 : 9; }
    qint32 axisU2() const { return m_b204Id ? 6 : 10; }
    qint32 axisU3() const { return m_b204Id ? 7 : 11; }
    qint32 axisX() const { return m_b204Id ? 8 : 0; }
    qint32 axisY() const { return m_b204Id ? 9 : 1; }
    qint32 axisZ(int nozzle) const { return axisZ0() + nozzle; }
    qint32 axisU(int nozzle) const { return axisU0() + nozzle; }
    // Z0..Z3, U0..U3, X, Y.
    QList<qint32> headAxes() const;
    // Index 0..9 in the head-axis list, -1 for any other id.
    qint32 headAxisIndex(qint32 axis) const;

    // Card parameter lookups for the parameter initialisation.
    static qint32 axisConfigInt(qint32 axis, const QString &key, qint32 defaultValue);
    static double axisConfigDouble(qint32 axis, const QString &key, double defaultValue);
    static qint32 boardConfigInt(const QString &group, const QString &key, qint32 defaultValue);

    // Start-up and shut-down.
    void setup();
    qint32 init();
    qint32 uninit();
    void __uninit();

    // While the machine halts, raises EX_USER_HALT naming the axes about to be moved:
    // no move is commanded once a halt has been asked for, until the next start clears it.
    void refuseWhileHalting(const QList<qint32> &axes) const;
    // Commands the moves of axes unless the machine halts. A halt raised while the
    // command was on its way past the first look is seen right after it: the axes are
    // stopped and the halt raised, so no move is left running that no wait follows.
    void commandUnlessHalting(const QList<qint32> &axes, const std::function<void()> &command);

    // The card-call check: 0 passes, anything else raises EX_ADLINK with the code's text.
    static void check(qint32 result);
    [[noreturn]] static void throwCardError(qint32 result);

    bool probed() const { return m_probed.load(); }
    void setProbed(bool on);
    bool uzProbed() const { return m_uzProbed.load(); }

    ADLINK_POSITION_MIRROR(ADLINK_MIRROR_ACCESSORS)
    ADLINK_IO_MIRROR(ADLINK_IO_ACCESSORS)
    ADLINK_PRA_MIRROR(ADLINK_PRA_INT_ACCESSORS, ADLINK_PRA_DOUBLE_ACCESSORS)
    ADLINK_MTS_MIRROR(ADLINK_MTS_ACCESSORS)
    ADLINK_MIO_MIRROR(ADLINK_MIO_ACCESSORS)

    // Homing. The public forms stop every head axis when the homing fails.
    qint32 probeAll();
    qint32 safeProbeAll();
    qint32 probeUZ();
    qint32 probeXY();
    QList<qint32> safeDetectPos();
    Q_INVOKABLE void fakeProbed();
    void __safeProbeAll(bool powerOn);
    void __probeUZ();
    void __probeXY();
    QList<qint32> __safeDetectPos();
    void __axesProbe(const QList<qint32> &axes);
    void __axisProbeBeginCheck(qint32 axis);
    void __axisProbeCheck(qint32 axis);

    // A pause of the machine's own time: with the simulator it runs at the simulator's
    // scale (ending early on a halt), so settle times keep pace with simulated inputs.
    static void machineSleep(qint32 ms);
    // Nozzle height by vacuum contact, in Z pulses.
    qint32 autoHeighting(qint32 nozzleId);
    qint32 fastHeighting(qint32 nozzleId, qint32 start, qint32 finish);
    qint32 _heighting(qint32 nozzleId, qint32 start, qint32 finish, qint32 timeout);

    // Axis reads, stops and waits.
    qint32 __axisCmd(qint32 axis);
    qint32 __axisPos(qint32 axis);
    qint32 __axisTgt(qint32 axis);
    bool __axisIsDone(qint32 axis);
    QList<bool> axesIsDone(const QList<qint32> &axes);
    QList<qint32> axesPos(const QList<qint32> &axes);
    QList<qint32> axesCmd(const QList<qint32> &axes);
    QList<qint32> axesTgt(const QList<qint32> &axes);
    qint32 axisCmd(qint32 axis);
    qint32 axisTgt(qint32 axis);
    void axisWait(qint32 axis);
    qint32 xCmd();
    qint32 yCmd();
    void __axisStop(qint32 axis);
    void __axesStop(const QList<qint32> &axes);
    void __axisWait(qint32 axis);
    void __axesWait(const QList<qint32> &axes);
    void __axesSafeWait(const QList<qint32> &axes);

    // Head moves. The W variants return once the axes have stopped.
    void xToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void yToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    qint32 xyToW(QPoint pos, QPoint acc, QPoint vel, QPoint dec);
    void z0To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void z1To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void z2To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void z3To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void z0ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void z1ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void z2ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void z3ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u0To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u1To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u2To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u3To(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u0ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u1ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u2ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void u3ToW(qint32 pos, qint32 acc, qint32 vel, qint32 dec);

    // Digital I/O. A point is (board id, channel), group 0.
    bool __getDi(qint32 board, qint32 group, qint32 channel);
    bool getDi(QPoint point);
    void __setDo(qint32 board, qint32 group, qint32 channel, bool on);
    Q_INVOKABLE void setDoUi(QPoint point, bool on);
    void setNozzleVacuum(int nozzle, bool on);
    void setNozzleBreaker(int nozzle, bool on);
    Q_INVOKABLE QString iNames(QPoint point) const;
    Q_INVOKABLE QString oNames(QPoint point) const;

    QPoint ioClamp1() const { return {m_b208Id, 8}; }
    QPoint ioClamp2() const { return {m_b208Id, 9}; }
    QPoint ioClamp3() const { return {m_b208Id, 10}; }
    QPoint ioClamp4() const { return {m_b208Id, 11}; }
    QPoint ioClamp5() const { return {m_b208Id, 12}; }
    QPoint ioClamp6() const { return {m_b208Id, 13}; }
    QPoint ioClamp7() const { return {m_b208Id, 14}; }
    QPoint ioClamp8() const { return {m_b208Id, 15}; }
    QPoint ioTrayMReady() const { return {m_b208Id, 0}; }
    QPoint ioReelOutStart() const { return {m_b208Id, 1}; }
    QPoint ioReelIn1Step() const { return {m_b208Id, 2}; }
    QPoint ioReelIn2Step() const { return {m_b208Id, 3}; }
    QPoint ioTrayAReady() const { return {m_b204Id, 0}; }
    QPoint ioReelOutReady() const { return {m_b204Id, 1}; }
    QPoint ioTrayAExchg() const { return {m_b204Id, 2}; }
    QPoint ioScreenSensor() const { return {m_b204Id, 3}; }
    QPoint ioGreenLamp() const { return {m_b204Id, 8}; }
    QPoint ioYellowLamp() const { return {m_b204Id, 9}; }
    QPoint ioRedLamp() const { return {m_b204Id, 10}; }
    QPoint ioBuzzer() const { return {m_b204Id, 11}; }
    QPoint ioUpperCamLighting() const { return {m_b204Id, 12}; }
    QPoint ioLowerCamLighting() const { return {m_b204Id, 13}; }
    QPoint ioLock() const { return {m_b204Id, 15}; }
    QPoint ioNozzle1Vacuum() const { return {m_b204Id, 16}; }
    QPoint ioNozzle2Vacuum() const { return {m_b204Id, 17}; }
    QPoint ioNozzle3Vacuum() const { return {m_b204Id, 18}; }
    QPoint ioNozzle4Vacuum() const { return {m_b204Id, 19}; }
    QPoint ioNozzle1Breaker() const { return {m_b204Id, 20}; }
    QPoint ioNozzle2Breaker() const { return {m_b204Id, 21}; }
    QPoint ioNozzle3Breaker() const { return {m_b204Id, 22}; }
    QPoint ioNozzle4Breaker() const { return {m_b204Id, 23}; }

    // Position-compare trigger of the 4-axis card, compare channel 0.
    void beginTrigger(bool dir, qint32 p0, qint32 p1, qint32 p2, qint32 p3);
    qint32 triggerCount();
    void __setTriggerDir(bool dir);
    void __setTriggerTableData(qint32 board, qint32 channel, const QList<qint32> &positions);
    qint32 __getTriggerTableStatus(qint32 board, qint32 channel);
    void __enableTriggerTable(qint32 board, qint32 channel, bool on);
    qint32 __getTriggerCount(qint32 board, qint32 channel);

    // One mirror pass over the cards.
    void __update();

signals:
    void probedChanged();
    ADLINK_POSITION_MIRROR(ADLINK_MIRROR_SIGNAL)
    ADLINK_IO_MIRROR(ADLINK_IO_SIGNALS)
    ADLINK_PRA_MIRROR(ADLINK_PRA_SIGNAL, ADLINK_PRA_SIGNAL)
    ADLINK_MTS_MIRROR(ADLINK_MTS_SIGNAL)
    ADLINK_MIO_MIRROR(ADLINK_MIO_SIGNAL)
    // Declared beside the target mirrors of the spare axes; nothing emits them.
    void axis10TgtChanged();
    void axis11TgtChanged();

    // Raw card words and values on their way into the mirrors.
    void apsMotionStatus(qint32 axis, qint32 status);
    void apsMotionIoStatus(qint32 axis, qint32 ioStatus);
    void apsMotionPraStatus(qint32 axis, qint32 pra, qint32 data);
    void apsMotionPrafStatus(qint32 axis, qint32 pra, double data);
    void apsDiUpdated(qint32 boardId, qint32 groupId, qint32 data);
    void apsDoUpdated(qint32 boardId, qint32 groupId, qint32 data);
    void apsPositionUpdated(qint32 ax, qint32 data);
    void apsCommandUpdated(qint32 ax, qint32 data);
    void apsErrorPositionUpdated(qint32 ax, qint32 data);
    void apsTargetPositionUpdated(qint32 ax, qint32 data);

    // ax is the place in the head-axis list (0..9), not the card axis id.
    void probeDone(qint32 ax);
    // For the homing windows; the driver never emits it.
    void probeError(qint32 ax);

public slots:
    void onDiChanged(qint32 boardId, qint32 groupId, qint32 ios);
    void onDoChanged(qint32 boardId, qint32 groupId, qint32 ios);
    void onAxisStatusChanged(qint32 axisId, qint32 status);
    void onAxisIoStatusChanged(qint32 axisId, qint32 ioStatus);
    void onAxisPraChanged(qint32 axisId, qint32 pra, qint32 data);
    void onAxisPrafChanged(qint32 axisId, qint32 pra, double data);
    void onApsPositionUpdated(qint32 ax, qint32 data);
    void onApsCommandUpdated(qint32 ax, qint32 data);
    void onApsErrorPositionUpdated(qint32 ax, qint32 data);
    void onApsTargetPositionUpdated(qint32 ax, qint32 data);

private slots:
    void onPollTimeout();

private:
    // Tests reach the inner moves through this seam; nothing else outside the driver
    // moves an axis without its locks.
    friend struct AdlinkInnerMoves;

    // The card parameter initialisation run by init.
    void __init();

    // Move checks and inner moves; the callers hold the axis locks.
    void __axisCheck(qint32 axis);
    void __axisCheckOther(qint32 axis, qint32 other);
    void __zTo(qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void __uTo(qint32 axis, qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void __xTo(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void __yTo(qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void __xyTo(QPoint pos, QPoint acc, QPoint vel, QPoint dec);
    void __gantryAxisTo(qint32 axis, QChar name, float posLimit, float negLimit, qint32 pos, qint32 acc,
                        qint32 vel, qint32 dec);
    void __checkTravel(Exx::EX_ERROR code, QChar name, qint32 pos, float posLimit, float negLimit);
    void __checkNozzlesUp();

    // Polls until done holds (done may throw). While the machine halts, throws the
    // halt record naming haltPlace, after beforeHaltThrow; without a haltPlace a halt
    // does not end the wait.
    void pollUntil(const std::function<bool()> &done, const std::function<QString()> &haltPlace,
                   const std::function<void()> &beforeHaltThrow = {});
    [[noreturn]] static void throwHalt(const QString &place);

    void zTo(int nozzle, bool wait, qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    void uTo(int nozzle, bool wait, qint32 pos, qint32 acc, qint32 vel, qint32 dec);
    // The step of the mirror pass that reads the four positions of every head axis.
    void __updatePositions();
    // Switches "Lock" on for the life of a gantry move; when the last gantry move that
    // holds or waits for its axes ends, off again unless an automatic run, homing or
    // start-up keeps the door locked.
    void lockOutputOn();
    void lockOutputRelease();
    bool isHalting() const;
    std::mutex &lockAt(int index);

    void storeMirror(qint32 &stored, qint32 value, void (Adlink::*changed)());
    void storeMirror(bool &stored, bool value, void (Adlink::*changed)());

    // Homing steps.
    qint32 guardedHoming(bool logRethrow, const std::function<void()> &homing);
    // Stops every head axis in head-axis order; every stop is tried. The first failing
    // stop's code, or 0.
    qint32 stopHeadAxes();
    void setSoftLimits(const QList<qint32> &axes, qint32 enable);
    void zeroCounters(const QList<qint32> &axes, bool servoOn);
    void probeGroup(const QList<qint32> &group, bool servoOn, bool pause, bool unsafeProbe);
    void exerciseU();
    void waitUntilDone(const QList<qint32> &axes);
    void servoOnPause(qint32 ms, bool unsafeProbe);
    // The probed rule of the mirror pass for one head axis's motion I/O word.
    void applyProbedRule(qint32 axis, qint32 ioStatus);

    // Stops the search and retracts the nozzle. throughHalt: the halt has been reported
    // already; while it stands the nozzle is not retracted, and a retract that runs is
    // awaited without ending on a halt.
    void heightingRelease(qint32 nozzleId, qint32 axis, bool throughHalt);

    // Board 0 then board 1, channels 0..23.
    bool m_di[2][24];
    bool m_do[2][24] = {};
    qint32 m_pra[12][ADLINK_PRA_COUNT] = {};
    bool m_mts[12][ADLINK_MTS_COUNT] = {};
    bool m_mio[12][ADLINK_MIO_COUNT] = {};
    qint32 m_axisPos[12] = {};
    qint32 m_axisErrPos[12] = {};
    qint32 m_axisTgtPos[12] = {};
    qint32 m_axisCmd[12] = {};

    std::atomic<bool> m_probed{false};
    std::atomic<bool> m_uzProbed{false};
    QTimer *m_pollTimer = nullptr;
    qint32 m_b204Id = 1;
    qint32 m_b208Id = 0;

    // Gantry moves between their door-lock enter and leave actions; the count and the
    // "Lock" output change together under lockOutputMutex, a leaf lock outside the
    // axis-lock order.
    int m_gantryMovers = 0;
    std::mutex lockOutputMutex;

    std::mutex xMutex;
    std::mutex yMutex;
    std::mutex z0Mutex;
    std::mutex z1Mutex;
    std::mutex z2Mutex;
    std::mutex z3Mutex;
    std::mutex u0Mutex;
    std::mutex u1Mutex;
    std::mutex u2Mutex;
    std::mutex u3Mutex;
};
