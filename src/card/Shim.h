#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QtGlobal>
#include <functional>

// The card simulator: the simulated state of both cards. Every access, from any
// thread, is made under shimMutex, in short critical sections: the mutex is never held
// across a sleep, a pool start, a log line or a call into the simulated camera.
// Reading an absent key with operator[] creates it holding 0, which is what an axis,
// board or parameter nobody wrote reads as.
using ShimWords = QMap<qint32, qint32>;
using ShimNested = QMap<qint32, QMap<qint32, qint32>>;
using ShimTables = QMap<qint32, QMap<qint32, QList<qint32>>>;

extern ShimWords shimCommand;        // axis -> command position
extern ShimWords shimPosition;       // axis -> feedback position
extern ShimWords shimErrorPosition;  // axis -> following error
extern ShimWords shimTarget;         // axis -> target of the running move
extern ShimWords shimMotionStatus;   // axis -> motion status word (MTS_*)
extern ShimWords shimMotionIoStatus; // axis -> motion I/O status word (MIO_*)
extern ShimWords shimDi;             // board -> input word, bit n = channel n
extern ShimWords shimDo;             // board -> output word, bit n = channel n
extern ShimWords shimDiHeld;         // board -> inputs a test holds against the reactions
extern ShimNested shimAxisParam;     // axis -> parameter number -> value
extern ShimNested shimBoardParam;    // board -> parameter number -> value
extern ShimNested shimTriggerCount;  // board -> trigger channel -> count
extern ShimTables shimTriggerTable;  // board -> trigger channel -> armed compare positions
extern QMutex shimMutex;

// Fills every slot of the entry table with a simulator function; touches no state.
qint32 populate_shims();

// Sleeps ms scaled by the configured shimmedRatio, in slices that end early when the
// machine is halting.
void shimedMsleep(qint32 ms);
// The whole milliseconds that sleep lasts, without waiting: 0 for a ratio that is no
// usable number.
qint64 shimedPauseMs(qint32 ms);

// The pool the simulator's moves, homings and input reactions run on: its own, so a
// global pool busy with long waits cannot starve the motions those waits wait for.
class QThreadPool;
QThreadPool &shimPool();

// Worker ids under which the simulator's pool tasks register with ActiveObject.
constexpr int shimMoveWorker = 21;
constexpr int shimReelOutSigWorker = 23;
constexpr int shimReelOutStartWorker = 24;
constexpr int shimClampWorker = 25;
constexpr int shimTrayAWorker = 26;
constexpr int shimTrayMWorker = 27;
constexpr int shimVacuumWorker = 28;
constexpr int shimBreakerWorker = 29;

// For tests only: steer the simulated cards where no output write can, e.g. to drive
// the driver's refusal paths. Production code never calls these.
namespace shimTest {
// From now on the named entry returns code without doing anything (for the two status
// queries the code is the result). False when no entry has that name.
bool failEntry(const char *name, qint32 code);
void clearFailures();
// Sets or clears one input bit of a board.
void setInput(qint32 board, qint32 channel, bool on);
// Sets one input bit and keeps it at that level whatever the simulated reactions to the
// outputs would make of it (a sensor that has failed), until releaseInputs.
void holdInput(qint32 board, qint32 channel, bool on);
void releaseInputs();
// Sets, then clears, bits of an axis's motion status / motion I/O status word.
void setMotionStatusBits(qint32 axis, qint32 set, qint32 clear = 0);
void setMotionIoStatusBits(qint32 axis, qint32 set, qint32 clear = 0);
// Whether the cards answer the identity query as if the 4-axis card were board 0 (the
// swapped arrangement a driver set up afterwards finds). Only the identity changes: the
// simulated machine behind the boards stays as it is.
void swapBoards(bool on);

// A call made through the entry table while recording: the entry's name, its integer
// arguments in order (pointers left out) and the calling thread.
struct Call {
    const char *name;
    QList<qint32> args;
    Qt::HANDLE thread;
};
// Called on the simulator's moving thread once per fired compare position, after it has
// been counted and with no lock held: a stand-in for the camera's trigger input wire.
// An empty function removes the hook.
void setTriggerHook(std::function<void()> hook);

// Called before every call of an entry, after it is recorded, with the entry's name, on
// the calling thread and with no lock held: a stand-in for whatever happens elsewhere at
// the moment of a command. An empty function removes the hook.
void setEntryHook(std::function<void(const char *name)> hook);

// Starts recording every call of every entry, from any thread, afresh.
void startRecording();
// Stops recording and hands over what was recorded.
QList<Call> stopRecording();
} // namespace shimTest
