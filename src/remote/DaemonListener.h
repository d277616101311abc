#pragma once

#include "FreedMemory.h"
#include "LogThrottle.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <deque>
#include <functional>
#include <list>
#include <unordered_map>

class DaemonSocket;
class QSocketNotifier;
class QTimer;

// The listening socket of the HTTP server and the reader of every client connection.
// Each byte a client sends is inspected once: the listener frames requests, decides
// from each head whether the request may go on (framing, size, access) before any body
// byte is kept, and hands the server one whole request at a time, in order, through
// the connection's DaemonSocket, rebuilt from what was judged. It bounds what one client
// can hold: requests ahead of their answers, unsent answers, idle time, the time to send
// a request head or a body, the bytes of bodies being read, and the descriptors of all
// connections; and what all clients together hold of unsent answers.
//
// Who is served next is decided in one place, a run queue. Reading a connection, its
// client taking answers and a request being released only put the connection in the
// queue; urgent ones (a client with the token, a halt that may halt) go ahead of the
// rest. One step serves the queue, one request a connection at a time, until its time is
// spent, and leaves the rest to the next step, after the event loop has read what came
// meanwhile. Connections are taken up as far as the descriptor bound allows, those whose
// first bytes already hold an urgent request opened and served at once, the rest opened
// in order of arrival a step at a time. At the bound a connection that has sent nothing
// makes room, then one idle between requests, and one with a request begun only when
// neither is left; one with the token or a halt never does, and a new connection no room
// can be made for is closed at once. While the system holds many connections waiting at
// the bound, those that bring no urgent request are closed as they are taken up.
class DaemonListener : public QTcpServer {
    Q_OBJECT

public:
    static constexpr qint64 maxHeaderBytes = 64 * 1024;
    // Requests one connection may send ahead of their answers; more close it.
    static constexpr int maxRequestsAhead = 64;
    // Answers not yet taken by a client; past this no further request is served to it.
    static constexpr qint64 maxUnsentBytes = 1024 * 1024;
    // Answers not yet taken, over all connections. Past half of it, a connection that
    // has answers waiting is served nothing more until it takes them; past all of it,
    // the least recently active connections holding answers are closed until it is kept
    // again.
    static constexpr qint64 maxUnsentTotalBytes = 64 * 1024 * 1024;
    // Connections the system queues for accepting: a crowd connecting at once would
    // otherwise make it drop a line controller's halt, and its client tries again only a
    // second later. Every one is taken up, opened or closed at once.
    static constexpr int listenBacklog = 4096;
    static constexpr int defaultIdleMs = 30000;
    // A request head has this long from its first byte, however its bytes trickle in.
    static constexpr int defaultHeadMs = 10000;
    // Bytes of bodies being read or served, over all connections; a body that would
    // pass this is refused before it is kept. The server copies a body as it parses it,
    // so one body of the largest size a route allows is served at a time.
    static constexpr qint64 bodyBudgetBytes = 48 * 1024 * 1024;
    // A body must be complete this long after its head, plus bodyMsPerChunk for every
    // bodyChunkBytes it announced begun: each byte a trickling client sends would
    // otherwise keep its share of the budget for ever.
    static constexpr int bodyBaseMs = 10000;
    static constexpr int bodyMsPerChunk = 1000;
    static constexpr qint64 bodyChunkBytes = 64 * 1024;
    static qint64 bodyLimitMs(qint64 length);
    // Time one step serves the run queue, or takes up connections waiting to be
    // accepted, before the event loop reads what came meanwhile (a halt among it).
    static constexpr int stepMs = 10;
    // Bytes of a new connection looked at for an urgent request before it is opened.
    static constexpr int peekBytes = 2048;
    // Connections the system may hold waiting to be accepted while the listener, at its
    // bound, makes room for each one it takes up. Past it, room costs more than a crowd
    // takes to connect again, and a line controller behind the crowd would wait for all of
    // it: while more wait, a new connection whose first bytes hold a whole head of no
    // urgent request, or that has sent nothing for judgeAfterMs, is closed at once, so the
    // queue empties at the pace of taking up alone.
    static constexpr int shedQueue = 64;
    // Connections taken up and not opened yet past which one still in the system's queue
    // behind them, a line controller's, would wait a tenth of a second and more for them to
    // be opened before it is even looked at: the queue is then taken up as a deep one.
    static constexpr int openingQueue = 512;
    // A connection taken up from a deep queue without a whole head is closed only once
    // its client has sent nothing for this long: a line controller sends its request as
    // soon as its connect completes, and a queue taken up fast reaches it before that.
    static constexpr int judgeAfterMs = 100;
    // How often a deep queue is looked at besides the acceptor's own turns.
    static constexpr int takeUpEveryMs = 2;
    // Making room for one connection reads at most this many of the connections with bytes
    // unread that it passes on its way to one that sent nothing.
    static constexpr int roomReads = 4;

    // A request's head as the listener read it; header names in lower case.
    struct Head {
        QByteArray method;
        QByteArray path; // query stripped
        qint64 length = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray value(const QByteArray &name) const;
    };
    // What to do with a request: status 0 lets it go on with bodies up to cap bytes;
    // any other status answers it with body (and the extra headers) in its place.
    struct Verdict {
        int status = 0;
        qint64 cap = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString why; // logged with a refusal
        // A request without the token (on a route open to all while a token is set): its
        // body is closed first when an authorised one needs the room.
        bool yields = false;
        // A request with the token, while one is set: its connection is served ahead of
        // those without, and closed to make room only after them.
        bool authorised = false;
        // A request served ahead of everything not urgent (a halt that may halt).
        bool urgent = false;
    };
    using Admit = std::function<Verdict(const Head &head)>;

    explicit DaemonListener(Admit admit, QObject *parent = nullptr);
    ~DaemonListener() override;

    // Listens and takes connections up from then on; false as listen() gives it.
    bool startListening(const QHostAddress &address, quint16 port);

    // A connection with nothing in flight and no byte moved for this long is closed.
    void setIdleTimeout(int ms);
    int idleTimeout() const { return m_idleMs; }
    void setHeadTimeout(int ms);
    // Tests shrink the budget to fill it with a few bodies.
    void setBodyBudget(qint64 bytes) { m_bodyBudget = std::max<qint64>(1, bytes); }
    qint64 bodyBytes() const { return m_bodyBytes; }
    qint64 unsentBytes() const { return m_unsentBytes; }
    // Descriptors of client connections held at once: a quarter of the process's file
    // limit (at least 128) below it, and at most 4,000.
    int maxConnections() const { return m_maxConnections; }
    void setMaxConnections(int count) { m_maxConnections = std::max(1, count); }
    // Connections held: those opened and those taken up to be opened next.
    int connectionCount() const
    {
        return int(m_connections.size() + m_accepted.size() + m_urgentTaken.size() + m_young.size()) -
               m_goneCount;
    }

    // A request being answered on another thread: nothing more is served on the
    // connection until release, and a client that goes meanwhile is reported after it.
    void hold(QTcpSocket *socket);
    void release(QTcpSocket *socket);
    // Closes every connection and stops listening; a store written at shut-down then
    // still finds a free descriptor.
    void closeAll();

private:
    struct Pending {
        QByteArray request;       // for the server; empty for a canned answer
        QByteArray authorization; // taken out of the request's head
        QByteArray answer;        // a canned answer written in the request's turn
        bool closeAfter = false;  // the connection ends with this answer
        qint64 budget = 0;        // body bytes counted against the budget
        bool urgent = false;
    };
    using Activity = std::list<DaemonSocket *>;
    // In the order connections make room for a new one: one that has sent nothing (or
    // nothing since its last answer, never served), one served before and idle between
    // requests, one with a request begun (head or body partly read, held, ready or its
    // answer being sent), and, never closed for room, one with the token or a halt.
    enum Rank { Silent, Served, Begun, Kept, ranks };
    struct Connection {
        enum State { Head, Body, Drain } state = Head;
        // Bytes read from the client and not framed yet, from inboxAt on.
        QByteArray inbox;
        qsizetype inboxAt = 0;
        QByteArray head;
        int lineLength = 0;
        QByteArray request; // the head and body being assembled
        QByteArray authorization;
        qint64 remaining = 0;
        qint64 budget = 0;     // of the request being assembled
        qint64 heldBudget = 0; // of the request the server holds meanwhile
        bool closeAfter = false;
        bool closeAfterHeld = false;
        bool discardBody = false;
        bool yields = false; // the body being assembled gives way to authorised ones
        // A request of this client's was admitted with the token: it is served ahead of
        // those without, and closed to make room only after them.
        bool authorised = false;
        bool urgent = false; // the request being assembled
        // Since the head of the body being read; invalid outside one.
        QElapsedTimer bodyStarted;
        qint64 bodyMs = 0;
        // Of the answers written to the client, those it has not taken yet, as last seen.
        qint64 unsent = 0;
        QList<Pending> ready;
        qint64 readyBytes = 0;
        bool held = false;
        bool gone = false;
        bool closing = false;
        bool answeredRefusal = false;
        bool queued = false;
        // The server has it: a connection it does not have yet is neither read nor
        // closed before it is told.
        bool announced = false;
        QElapsedTimer lastActivity;
        // Since the first byte of the head being read; invalid between requests.
        QElapsedTimer headStarted;
        // A request of its was handed to the server: a client that keeps its connection
        // between requests (a line controller polling) is no stranger that sent nothing.
        bool served = false;
        // The activity list it is in, and its place there.
        Rank rank = Silent;
        Activity::iterator place;
    };

    void acceptWaiting();
    // Accepts one connection waiting; -1 with stop set when there is none or no
    // descriptor is left for it.
    int takeWaiting(bool &stop);
    // Connections the system holds waiting to be accepted.
    int waitingToBeAccepted() const;
    // More than shedQueue wait in the system's queue, or any wait there behind more than
    // openingQueue taken up and not opened yet.
    bool backlogDeep() const;
    // At the bound, while more than shedQueue wait: takes them up for forMs, closing at
    // once those that bring no urgent request and making room for those that do.
    void takeUpDeepQueue(qint64 forMs);
    // Opens those taken up with an urgent request, and those taken up young that have
    // sent or are old enough to judge.
    void openUrgentTaken();
    // What a read or a step does first: a deep queue not looked at for takeUpEveryMs is
    // taken up now.
    void keepQueueShort();
    enum class Unopened : quint64 { Accepted, Young };
    void watchUnopened(int descriptor, Unopened kind);
    // Looks at the unopened connections that sent since the last look.
    void lookAtUnopened();
    // Whether the bytes a new connection's client sent hold a whole request head the run
    // queue would serve first, as far as a look at them without reading tells.
    bool bringsUrgent(int descriptor) const;
    // What a new connection's first bytes hold: an urgent request, a whole head of one
    // that is not (or the client gone), or no whole head yet.
    enum class Look { Urgent, Plain, Unfinished };
    Look lookAt(int descriptor) const;
    // How long the client of a connection not read yet has sent nothing.
    static qint64 waitedMs(int descriptor);
    // Opens the connection taken up longest ago.
    void openFirstAccepted();
    DaemonSocket *open(int descriptor);
    // Hands the server the connections opened since the last time, in one go. The
    // server finds the listener that told it through the list of every connection it
    // holds, so telling it of each connection alone costs as much as the connections
    // held: thousands of times that, a crowd taken up at the bound.
    void announce();
    // Whether the client sent bytes not read yet (held by the socket or the system).
    static bool hasUnread(DaemonSocket *socket);
    // Reads what the client sent before the event loop would report it.
    void readNow(DaemonSocket *socket);
    // Closes the least recently active connection of the lowest rank below Kept that has
    // nothing unread (those with bytes unread are read instead, at most roomReads of them,
    // or passed over); then the oldest young one that has sent nothing; false when there is none.
    bool makeRoom();
    // Reads on and puts the connection in the run queue where it has a request to serve:
    // what a read, an answer taken and a request released do.
    void advance(DaemonSocket *socket);
    // Reads and frames until one request is ready to be served (or, while the server
    // holds one, until the inbox is used up), and no more.
    void fill(DaemonSocket *socket, Connection &c);
    // Frames inbox bytes until one request is complete or the inbox is used up.
    void frame(DaemonSocket *socket, Connection &c);
    void headComplete(DaemonSocket *socket, Connection &c);
    struct ReadHead;
    // Reads a whole head as framed; the one reader of heads, for the look at a new
    // connection's first bytes as for the connection's own reading.
    static ReadHead readHead(const QByteArray &text);
    bool mayServe(const DaemonSocket *socket, const Connection &c) const;
    // Puts the connection in the run queue when it has something to serve.
    void enqueue(DaemonSocket *socket, Connection &c);
    // Serves the run queue for stepMs; urgent connections first.
    void step();
    // Serves one request of the connection and reads on to the next.
    void serveOne(DaemonSocket *socket, Connection &c);
    // Bytes moved: the connection goes to the end of its activity list, and to the list
    // its rank says.
    void touch(Connection &c);
    static Rank rankOf(const Connection &c);
    // Warnings of one kind about one client are limited to a few per window, with a
    // count of the rest.
    bool mayWarn(const QTcpSocket *client, const char *kind);
    void deliver(DaemonSocket *socket, Connection &c, Pending pending);
    void queueRequest(Connection &c);
    // Drops what is queued or being assembled and returns its bytes to the budget.
    void dropQueued(Connection &c);
    void endAfterAnswer(DaemonSocket *socket, Connection &c);
    void refuse(DaemonSocket *socket, Connection &c, int status, const QByteArray &reason,
                const QByteArray &body = {});
    void close(DaemonSocket *socket, Connection &c, const char *why);
    void clientGone(DaemonSocket *socket);
    void forget(DaemonSocket *socket);
    void sweep();
    // Closes the bodies without the token that have waited longest until need more
    // bytes fit the budget; false when they would not.
    bool makeBodyRoom(const DaemonSocket *asking, qint64 need);
    // Takes note of what the connection's client has not taken yet; past the overall
    // bound, the least recently active connections holding answers are closed, those
    // without the token first.
    void noteUnsent(DaemonSocket *socket, Connection &c);
    void shedUnsent();

    Admit m_admit;
    // Node-based: a reference to a connection stays valid while others come and go.
    std::unordered_map<DaemonSocket *, Connection> m_connections;
    QTimer *m_sweep;
    QSocketNotifier *m_acceptor = nullptr;
    LogThrottle m_warnings;
    int m_idleMs = defaultIdleMs;
    int m_headMs = defaultHeadMs;
    qint64 m_bodyBytes = 0;
    qint64 m_bodyBudget = bodyBudgetBytes;
    qint64 m_unsentBytes = 0;
    int m_maxConnections;
    int m_goneCount = 0;
    // The run queue: urgent connections ahead of the rest, each in order of arrival.
    std::deque<DaemonSocket *> m_urgentQueue;
    std::deque<DaemonSocket *> m_queue;
    bool m_stepPosted = false;
    // Connections taken up and not opened yet, in order of arrival; they count against
    // the bound.
    std::deque<int> m_accepted;
    bool m_openPosted = false;
    // New connections closed at once while the system's queue was deep.
    qint64 m_shed = 0;
    // Taken up from a deep queue with an urgent request, their room made, to be opened.
    std::deque<int> m_urgentTaken;
    // Taken up from a deep queue before their clients could send, their room made, in
    // order of arrival; opened once they have sent or are old enough to judge.
    std::deque<std::pair<int, QElapsedTimer>> m_young;
    bool m_youngLookPosted = false;
    // The connections taken up and not opened (in m_accepted or m_young), watched for
    // what their clients send: one that brings an urgent request is opened at once, not
    // after the thousands of a crowd taken up before it.
    int m_unopenedWatch = -1;
    QSocketNotifier *m_unopenedNotifier = nullptr;
    bool m_deepTaking = false;
    QElapsedTimer m_sinceTakingUp;
    // Opened and not handed to the server yet.
    std::vector<DaemonSocket *> m_unannounced;
    // Open connections by rank, each least recently active first.
    Activity m_activity[ranks];
};
