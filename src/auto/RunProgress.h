#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <functional>
#include <memory>

// The pace of a run's passes, shared by the production, clearing and conversion loops.
// A pass that moves nothing meets no wait a halt would end, so each pass begins by
// looking at the halt request. A pass that moved no part rests until a halt, a stop or a
// unit's change wakes it (or a short look has passed) rather than going round at once.
// And a run whose passes have moved no part for the stall limit while nothing of its own
// worked cannot get further by itself: it ends, with its mode's account of what holds it.
// A pass has moved a part when the move recorder recorded a pick or a place during it: a
// pass may pick and place the same part, and leave every nozzle and socket as it found
// them. What works for a run is what its own media and units do: a tray of one of its
// roles carried away by its exchanger, a reel of one of its roles stepping its tape on,
// a unit's job (and a unit's change of state) for a run that uses units. A medium without
// a role, a tube or reel waiting for the operator's exchange and a step refused (a held
// pocket at the station) are no work: none of them ever ends by itself.
class RunProgress {
public:
    static constexpr qint64 defaultStallLimitMs = 30000;

    // Whether the run programs parts: its units' jobs and changes are its work.
    enum class Units { Used, Unused };

    // where: the place a halt names, as the operator reads it.
    explicit RunProgress(QString where, Units units = Units::Used);
    ~RunProgress();
    RunProgress(const RunProgress &) = delete;
    RunProgress &operator=(const RunProgress &) = delete;

    // EX_USER_HALT while the machine halts; otherwise marks where the pass starts from.
    void beginPass();
    // After the pass: when it moved no part, EX_GENERIC naming why() once the run has got
    // nowhere for the stall limit, else a rest.
    void endPass(const std::function<QString()> &why);

    // Whether anything of the run's own is under way that may end by itself: a unit's job
    // on the pool (for a run that uses units), a tray of a role being exchanged.
    bool somethingWorks() const;

    // What one pass left, as the stall rule reads it.
    struct PassFacts {
        bool moved = false;          // a pick or a place was recorded
        bool woke = false;           // a unit changed its state
        bool stepped = false;        // a reel of a role stepped its tape on
        bool unitJobs = false;       // a unit's job runs, for a run that uses units
        bool trayExchanging = false; // a tray of a role is being carried away by its exchanger
        qint64 stillMs = 0;          // since the run last moved a part or anything of its own worked
        qint64 limitMs = defaultStallLimitMs;
    };
    enum class Verdict {
        Moved,   // the pass moved a part: the next goes at once
        Working, // nothing moved but something of the run's own works: the stall clock restarts
        Rest,    // nothing moved nor worked: rest, the clock runs on
        Stalled, // nothing for the limit: the run ends
    };
    // The stall rule, on what it is given alone. A tube or reel waiting for the operator's
    // exchange, a medium without a role and a refused step are not among the facts: none
    // ever ends by itself, so none holds a run past its limit.
    static Verdict judge(const PassFacts &facts);
    // Every nozzle (and socket, with sockets) that holds a part, as the screen names
    // them: "Nozzle1 holds part 12, meant for D2::Socket3", "D1::Socket2 holds a part
    // without a record".
    static QStringList partsHeld(bool sockets = true);
    // The units whose status says they program or check their sockets while no job of
    // theirs runs.
    static QStringList unitsWithoutJob();

    // Shortened by tests only.
    static void setStallLimitMs(qint64 ms);
    static qint64 stallLimitMs();

private:
    static bool trayExchanging();

    // What a pass may change: the wake-ups seen, the moves recorded and the tape steps made
    // by the run's media.
    struct Mark {
        quint64 wakes = 0;
        quint64 moves = 0;
        quint64 steps = 0;
    };
    Mark mark() const;

    // What the wakers (on any thread) count and wake: shared with them, so one that is
    // still being called as the run ends finds it there.
    struct Waker {
        QMutex lock;
        QWaitCondition wake;
        quint64 wakes = 0;
    };

    const QString m_where;
    const Units m_units;
    Mark m_before;
    QElapsedTimer m_sinceProgress;
    const std::shared_ptr<Waker> m_waker = std::make_shared<Waker>();
    QList<QMetaObject::Connection> m_wakers;
};
