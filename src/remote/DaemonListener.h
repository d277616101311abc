#pragma once

#include "LogThrottle.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <functional>

class DaemonSocket;
class QTimer;

// The listening socket of the HTTP server and the reader of every client connection.
// Each byte a client sends is inspected once: the listener frames requests, decides
// from each head whether the request may go on (framing, size, access) before any body
// byte is kept, and hands the server one whole request at a time, in order, through
// the connection's DaemonSocket, rebuilt from what was judged. It bounds what one client
// can hold: requests ahead of their answers, unsent answers, idle time, the time to send
// a request head or a body, the bytes of bodies being read, and the number of open
// connections; and what all clients together hold of unsent answers.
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
    // the connections with the most waiting are closed until it is kept again.
    static constexpr qint64 maxUnsentTotalBytes = 64 * 1024 * 1024;
    // Connections the system queues for accepting.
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
    // Time spent answering in one turn of the event loop before the connections left wait
    // in line for the next turns: a crowd connecting at once would otherwise keep a halt
    // unread behind thousands of answers.
    static constexpr int turnServeMs = 10;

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
        // A request with the token, while one is set: its connection is served and shed
        // ahead of those without.
        bool authorised = false;
        // A request answered in its own turn however busy the server is (a halt).
        bool urgent = false;
    };
    using Admit = std::function<Verdict(const Head &head)>;

    explicit DaemonListener(Admit admit, QObject *parent = nullptr);
    ~DaemonListener() override;

    // A connection with nothing in flight and no byte moved for this long is closed.
    void setIdleTimeout(int ms);
    int idleTimeout() const { return m_idleMs; }
    void setHeadTimeout(int ms);
    // Tests shrink the budget to fill it with a few bodies.
    void setBodyBudget(qint64 bytes) { m_bodyBudget = std::max<qint64>(1, bytes); }
    qint64 bodyBytes() const { return m_bodyBytes; }
    qint64 unsentBytes() const { return m_unsentBytes; }
    // Open connections are kept below the process's file limit by this many.
    int maxConnections() const { return m_maxConnections; }
    void setMaxConnections(int count) { m_maxConnections = std::max(1, count); }
    int connectionCount() const;

    // A request being answered on another thread: nothing more is served on the
    // connection until release, and a client that goes meanwhile is reported after it.
    void hold(QTcpSocket *socket);
    void release(QTcpSocket *socket);
    // Closes every connection and stops listening; a store written at shut-down then
    // still finds a free descriptor.
    void closeAll();

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Pending {
        QByteArray request;       // for the server; empty for a canned answer
        QByteArray authorization; // taken out of the request's head
        QByteArray answer;        // a canned answer written in the request's turn
        bool closeAfter = false;  // the connection ends with this answer
        qint64 budget = 0;        // body bytes counted against the budget
        bool urgent = false;
    };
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
        // A request of this client's was admitted with the token: it is never held back
        // for those without, and shed only after them.
        bool authorised = false;
        bool urgent = false; // the request being assembled
        bool inLine = false;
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
        bool pumpQueued = false;
        bool answeredRefusal = false;
        QElapsedTimer lastActivity;
        // Since the first byte of the head being read; invalid between requests.
        QElapsedTimer headStarted;
        // Since the last complete request (or the connection's start).
        QElapsedTimer waiting;
    };

    void pump(DaemonSocket *socket);
    void schedulePump(DaemonSocket *socket, Connection &c);
    // Frames inbox bytes until one request is complete or the inbox is used up.
    void frame(DaemonSocket *socket, Connection &c);
    void headComplete(DaemonSocket *socket, Connection &c);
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
    void makeRoom(const DaemonSocket *accepted);
    // Closes the bodies without the token that have waited longest until need more
    // bytes fit the budget; false when they would not.
    bool makeBodyRoom(const DaemonSocket *asking, qint64 need);
    // Takes note of what the connection's client has not taken yet; past the overall
    // bound, the connections with the most waiting are closed.
    void noteUnsent(DaemonSocket *socket, Connection &c);
    void shedUnsent();
    // True once this turn's time for answering is spent; the first call of a turn starts
    // it and asks for the line to be served in the next.
    bool turnSpent();
    bool turnOver() const { return m_turn.isValid() && m_turn.elapsed() >= turnServeMs; }
    void waitInLine(DaemonSocket *socket, Connection &c);
    void serveLine();
    void open(qintptr handle);
    // Takes up the connections accepted meanwhile, a halt among them first, until the
    // turn is spent.
    void openWaiting();

    Admit m_admit;
    QHash<DaemonSocket *, Connection> m_connections;
    QTimer *m_sweep;
    LogThrottle m_warnings;
    int m_idleMs = defaultIdleMs;
    int m_headMs = defaultHeadMs;
    qint64 m_bodyBytes = 0;
    qint64 m_bodyBudget = bodyBudgetBytes;
    qint64 m_unsentBytes = 0;
    // The most unsent since memory was last handed back to the system.
    qint64 m_unsentHigh = 0;
    int m_maxConnections;
    bool m_paused = false;
    QElapsedTimer m_turn;
    // Connections with requests waiting for a turn, first come first served.
    QList<DaemonSocket *> m_line;
    // Connections accepted once the turn was spent and not taken up yet: taking one up
    // costs more the more are open, and a crowd connecting at once would keep the
    // connection bringing a halt unread until the last of them was.
    QList<qintptr> m_unopened;
    int m_goneCount = 0;
};
