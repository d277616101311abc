#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What a production run needs of the production scopes and the parcel store. Those sit
// above the automatic modes, so the records subsystem implements this and the shell
// installs it; a run without it fails with EX_AUTO_LOGIC.
class RunRecords {
public:
    // In the order the run visits them.
    enum Scope { JobScope = 0, ProjectScope = 1, SessionScope = 2 };
    static constexpr Scope scopes[] = {JobScope, ProjectScope, SessionScope};

    virtual ~RunRecords() = default;

    // Each hops to the scope's own thread where it must and waits there.
    virtual void sessionBegin(Scope scope) = 0;
    virtual void sessionEnd(Scope scope) = 0;
    // Called on the run's thread.
    virtual void setCounter(Scope scope, const QJsonObject &counters) = 0;
    virtual int remaining(Scope scope) const = 0;
    virtual bool isQtyReached(Scope scope) const = 0;
    // Stores every changed parcel and releases those no place holds any more.
    virtual void vacuum() = 0;
    // A new parcel record's id, on the store's own thread.
    virtual int newParcel() = 0;
    // What a part's place counts: nothing (a conversion's, or a part counted before), or one
    // more passed or failed part.
    enum class Counted { No, Pass, Fail };
    // The part was put into a medium's pocket: its record (where it lies; naming the session
    // that counts it), the three scopes' rows with one more passed (or failed) when it counts,
    // and the holders written in one transaction, then the counts raised in Job, Session and
    // Project, in that order. Whatever the output: a reel steps on and a tube's part slides in,
    // and no checkpoint holds the record of a part in no pocket. A failed write throws
    // EX_SQLITE_PARCEL with the database's words and the counts stay those stored; the run
    // ends on it. The part, in its place, is counted when its row is written at last (the
    // store's next write of it).
    virtual void placed(int parcelId, Counted counted) = 0;
    // Writes where every part is now, after a completed pick or place; a failure throws
    // EX_SQLITE_PARCEL, which ends the run.
    virtual void checkpoint() = 0;
    // A part about to move from one holder to another, by the holders' tags.
    // fails: a place into the reject medium, which counts the part a fail whatever its
    // result, also when the operator says it lies there after the place was cut short.
    struct Move {
        int part;
        QString from;
        QString to;
        bool fails = false;
    };
    // Writes where every part is with these moves under way, just before the head makes
    // them: a restart after a crash in between names both places of each. A failure goes
    // where a checkpoint's goes.
    virtual void underWay(const QList<Move> &moves) = 0;
    // The parts an interrupted run left in sockets or on nozzles, which a production
    // run waits for a clearing to deal with; a clearing that ends done forgets them.
    virtual QList<int> leftBehind() const = 0;
    virtual void clearLeftBehind() = 0;
    // Whether the records can be written at this moment: a row is written and taken
    // back, waiting only a moment for another connection's lock. Asked at each run
    // start, so a lock that has passed leaves nothing behind; the file and the
    // database's words come with a refusal.
    struct Writability {
        enum State { Writable, Locked, Unwritable };
        State state = Writable;
        QString file;
        QString cause;
    };
    virtual Writability writability() const { return {}; }
    // The media's pockets, by tag, that a move cut short may have reached: out of use
    // until the operator has checked and released them.
    virtual QStringList heldPockets() const { return {}; }
    // From a run's start until its session has begun, and from its session's end to the
    // run's end: the rows written meanwhile (scopes, holders, asks, the trial write) are
    // synced together by the settle that ends it, before anything moves and before the
    // run counts as ended. A route's write meanwhile waits for it too.
    virtual void deferSyncs() {}
    // At a run's end: what its last moves wrote (each move's record is synced with the
    // next move's under-way row) reaches the disk now. A failure is only logged.
    virtual void settle() {}
    // The media whose exchange the operator was asked for and that no start has taken as
    // exchanged since, by tag: on the disk when each call returns, so that neither a kill
    // nor a power cut loses an ask. A failure throws EX_SQLITE_PARCEL.
    virtual QStringList exchangesAsked() const { return {}; }
    virtual void askExchange(const QString &tag) { Q_UNUSED(tag); }
    virtual void clearExchangesAsked() {}
    // One medium's ask answered outside a run (its counts posted, a pocket of it held).
    virtual void answerExchange(const QString &tag) { Q_UNUSED(tag); }

    static void install(RunRecords *records);
    // The installed records; throws EX_AUTO_LOGIC when none is.
    static RunRecords &get();
};
