#pragma once

#include "RunStart.h"
#include "core/ActiveObject.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <optional>

// The common frame of the automatic modes: one mode at a time, each on its own
// thread, started only while no other mode runs.
class Auto : public QObject {
    Q_OBJECT

public:
    explicit Auto(ActiveObject::ACTIVE id, QObject *parent = nullptr);

    ActiveObject::ACTIVE id() const { return m_id; }

    // 0 when the mode was started, -1 when another mode is running, -2 when the mode
    // itself refused (startRefusal). Callable from any thread; the body begins later, on
    // the mode's own thread. The halt and stop requests stay as they are; a run that
    // begins with one in force says so in the error list and the day log, as it ends at
    // its first look at them.
    qint32 tryStart();
    // The operator's or the line controller's start: as tryStart, and an accepted
    // start withdraws the halt and stop requests; a refused one changes no flag.
    qint32 startUi();
    // The position-measuring run prepares its job first; other modes just start.
    virtual qint32 startAll() { return startUi(); }
    // Why the last start this thread asked for was refused by the mode itself; empty
    // after an accepted start or one refused because another mode runs.
    static QString lastRefusal();
    // The same in a client's words: untranslated, the places named by their tags.
    static QString lastRefusalTagged();

    // A reason in the operator's words and in a client's.
    using Said = RunStart::Said;

    // The column of the one start refusal (RunStart) the mode takes; none for a mode that
    // builds on nothing.
    virtual std::optional<RunStart::Mode> startMode() const { return std::nullopt; }

signals:
    void start(int id);
    void started(int id, qlonglong tid);
    void finished(int id, qlonglong tid);

public slots:
    void onStart(int id);

protected:
    // Why the mode may not start now, in the operator's words; empty when it may. Asked
    // before a start is acknowledged (on the caller's thread under startMutex) and again
    // as the run begins.
    QString startRefusal() const;
    // Why a run that records may not start on the records as they are at this moment
    // (a lock of another connection, a file that cannot be written, a disk too full for a
    // row: a trial row is committed to the disk and taken out again); empty when they
    // can be written or no records are installed.
    static Said recordsRefusal();
    // Why the snapshot a run stores as it goes could not be written now (no room beside
    // it for one as large); empty when it can, or no machine life cycle is installed.
    static Said storeRefusal();

    // The mode's body, run on the mode's thread inside the catching convention.
    virtual void _start() = 0;
    // After the body has ended however it ended and its error is in the sink, still on
    // the mode's thread and before the mode is left: what the end left behind is told here.
    virtual void _afterRun() {}

    // The start rule; accepted runs once the start is certain, still under
    // startMutex, so a refused start leaves the mode exactly as it was. With
    // withdrawRequests an accepted start clears the halt and stop requests there too.
    qint32 tryStartWith(const std::function<void()> &accepted, bool withdrawRequests);

private:
    // Says that a stop or a halt asked before this run's start is still in force.
    void noteRequestsKept();

    const ActiveObject::ACTIVE m_id;
    // What the accepted start left in force, read as the run begins on its own thread: a
    // stop asked between the two is the run's own, not one the start kept.
    enum class Kept { Nothing, Stop, Halt };
    std::atomic<Kept> m_keptByStart{Kept::Nothing};
};
