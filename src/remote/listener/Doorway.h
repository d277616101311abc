#pragma once

#include "ConnectionTable.h"
#include "HeadReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <map>
#include <vector>

class DaemonSocket;
class LogThrottle;
class QSocketNotifier;
class TokenAddresses;

// Where connections come in. The system holds each new connection until its first bytes
// come (or a few seconds pass); the doorway takes up what waits in the system's queue, looks
// at each connection's first bytes, and asks the connection table whether it is let in and
// for whom: the one it replaces is closed (with a 503 unless its client takes nothing), or
// the newcomer is turned away with a 503 at once. Those let in wait in one place, unopened:
// one that brings the token or a halt is opened and served at once; one that has sent part
// or all of a request is opened in order of arrival, a turn at a time; one that has sent
// nothing yet is watched and judged again when its first bytes come, before any newcomer;
// it is ranked expected, not silent, when it comes from an address the token's requests came
// from lately and that address holds fewer expected ones than it may. A halt that finds no
// place is served on its own connection past the bound, then closed. Opening costs a hundred times more than
// taking up, and a crowd that sends nothing is never opened at all.
class Doorway : public QObject {
    Q_OBJECT

public:
    using Id = ConnectionTable::Id;

    class Host {
    public:
        // Opens a connection let in; nullptr when it could not be.
        virtual DaemonSocket *open(int descriptor, Id id) = 0;
        // Closes an open connection for room, with a 503 first when answered.
        virtual void closeForRoom(Id id, bool answered) = 0;
        // After a turn: the server is told of those opened, and those that bring the token
        // or a halt are read and put first in the run queue.
        virtual void opened(const std::vector<DaemonSocket *> &urgent) = 0;
        // A halt let in past the bound: opened, served at once and ended with its answer,
        // before anything else is judged.
        virtual void serveOver(int descriptor, Id id) = 0;

    protected:
        ~Host() = default;
    };

    Doorway(ConnectionTable &table, Admit admit, LogThrottle &warnings, const TokenAddresses &tokenAddresses,
            Host &host, QObject *parent = nullptr);
    ~Doorway() override;

    // Takes connections up from the listening socket from now on.
    bool start(int listening);
    // Closes every connection not opened and takes none up any more.
    void stop();

    // Takes up what waits, judges it and opens those let in, for at most forMs.
    void turn(qint64 forMs);
    // A short turn, when the last began takeUpEveryMs ago: while thousands of connections are
    // read and served, the event loop may take long to come round to the acceptor, and a
    // full system queue drops new connections, a line controller's among them.
    void turnIfDue();
    // Connections wait to be taken up, judged or opened.
    bool busy() const;
    bool holds(Id id) const { return m_waiting.count(id) != 0; }
    // Closes those not opened that have sent nothing for idleMs.
    void sweep(qint64 idleMs);
    // The clock of the table's ranks.
    qint64 now() const { return m_clock.elapsed(); }

    // Tells the client of a connection closed for room, or turned away, that the server is
    // busy and when to ask again. What it sent is read away first: a close over unread bytes
    // would reset the connection, and the answer with it. Nothing here waits: what the
    // system does not take at once is not sent.
    static void sayBusy(int descriptor);
    // Tells the client answer, its own unread bytes read away first, on a connection about
    // to be closed; what the system does not take at once is not sent.
    static void say(int descriptor, const QByteArray &answer);

private:
    struct Waiting {
        int descriptor = -1;
        QElapsedTimer taken;
        bool watched = false;
        bool expected = false; // from an address the token's requests came from lately
    };
    using Newcomer = ConnectionTable::Newcomer;

    HeadReader::Look lookAt(int descriptor, bool &gone) const;
    void takeUp(int descriptor, std::vector<DaemonSocket *> &urgent);
    // Judges a connection waiting by the bytes it has sent: let in as it is, or turned away.
    void judge(Id id, std::vector<DaemonSocket *> &urgent);
    // The table's answer, with those it would close for sending nothing checked first: one
    // that has sent since it was last looked at is no silent one any more.
    ConnectionTable::Room decide(Newcomer newcomer, std::optional<Id> self);
    void evict(const ConnectionTable::Room &room);
    void admitted(Id id, HeadReader::Look look, std::vector<DaemonSocket *> &urgent);
    // Those waiting whose first bytes came are judged by them: at the start of every turn and
    // before every connection taken up, so that none waits behind newcomers that came after;
    // for as long as the step allows (spent reaching forMs). False when some are left to the
    // next step, and nothing may be taken up meanwhile.
    bool judgeArrived(std::vector<DaemonSocket *> &urgent, const QElapsedTimer &spent, qint64 forMs);
    // Another step posted while some wait to be judged or opened.
    void postTurnIfLeft();
    void lookAtWatched();
    void openQueued(qint64 forMs);
    void unwatch(Waiting &waiting);
    void drop(Id id);
    // A connection waiting whose bytes do not get it in: 503, and closed.
    void turnAwayAtTheDoor(std::map<Id, Waiting>::iterator it);
    // A halt with no place left: served past the bound on its own connection.
    void serveOver(int descriptor, Id id);
    // Closes one not opened, with a 503 first when busy.
    void release(std::map<Id, Waiting>::iterator it, bool busy);
    // A 503 and the close.
    static void turnAway(int descriptor);

    ConnectionTable &m_table;
    Admit m_admit;
    LogThrottle &m_warnings;
    const TokenAddresses &m_tokenAddresses;
    Host &m_host;
    int m_listening = -1;
    QSocketNotifier *m_acceptor = nullptr;
    int m_watch = -1;
    QSocketNotifier *m_watchNotifier = nullptr;
    // The one waiting place: every connection taken up and not opened yet, by id (in order
    // of arrival), and those of them to be opened, in the order their bytes came.
    std::map<Id, Waiting> m_waiting;
    std::deque<Id> m_toOpen;
    std::deque<Id> m_toLook;
    Id m_next = 0;
    bool m_turning = false;
    bool m_turnPosted = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceTurn;
    qint64 m_turnedAway = 0;
};
