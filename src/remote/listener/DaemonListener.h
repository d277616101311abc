#pragma once

#include "ConnectionTable.h"
#include "Doorway.h"
#include "HeadReader.h"
#include "ListenerConnection.h"
#include "ListenerLimits.h"
#include "remote/FreedMemory.h"
#include "remote/LogThrottle.h"
#include "RequestFramer.h"
#include "RunQueue.h"
#include "TokenAddresses.h"

#include <QTcpServer>
#include <vector>

class DaemonSocket;
class QTimer;
class StreamWatch;

// The listening socket of the HTTP server and the reader of every client connection. Each
// byte a client sends is inspected once, and the server is handed one whole request at a
// time, in order, through the connection's DaemonSocket, rebuilt from what was judged.
//
// It is built of stages, each readable whole: the head reader (HeadReader) judges heads
// without sockets; the doorway (Doorway) takes connections up and lets them in or turns
// them away; the connection table (ConnectionTable) ranks what each connection holds and is
// the one place that decides who gives up room; the framer (RequestFramer) frames requests
// and keeps the body budget; the run queue (RunQueue) decides who is served next and
// delivers. This class wires them to the server: it opens the connections the doorway lets
// in, tells the table what each holds after every change, and closes connections for room,
// for time, and for answers their clients do not take.
class DaemonListener : public QTcpServer,
                       private Doorway::Host,
                       private RequestFramer::Host,
                       private RunQueue::Host {
    Q_OBJECT

public:
    explicit DaemonListener(Admit admit, QObject *parent = nullptr);
    ~DaemonListener() override;

    // Listens and takes connections up from then on; false as listen() gives it.
    bool startListening(const QHostAddress &address, quint16 port);

    void setIdleTimeout(int ms);
    int idleTimeout() const { return m_idleMs; }
    void setHeadTimeout(int ms);
    // Tests shrink the budget to fill it with a few bodies.
    void setBodyBudget(qint64 bytes) { m_framer.setBodyBudget(bytes); }
    qint64 bodyBytes() const { return m_framer.bodyBytes(); }
    qint64 unsentBytes() const { return m_queue->unsentBytes(); }
    // Descriptors of client connections held at once, taken up or open.
    int maxConnections() const { return m_table.bound(); }
    void setMaxConnections(int count) { m_table.setBound(count); }
    int connectionCount() const { return m_table.held(); }

    // A request being answered on another thread: nothing more is served on the
    // connection until release, and a client that goes meanwhile is reported after it.
    // read: a read, which nobody needs once its client went; a client that ends its sending
    // while it waits is asked whether it still listens (below).
    void hold(QTcpSocket *socket, bool read = false);
    void release(QTcpSocket *socket);
    // Closes every connection and stops listening; a store written at shut-down then
    // still finds a free descriptor.
    void closeAll();

private:
    // Doorway::Host
    DaemonSocket *open(int descriptor, ConnectionTable::Id id) override;
    void closeForRoom(ConnectionTable::Id id, bool answered) override;
    void opened(const std::vector<DaemonSocket *> &urgent) override;
    void serveOver(int descriptor, ConnectionTable::Id id) override;
    // RequestFramer::Host and RunQueue::Host
    void close(DaemonSocket *socket, ListenerConnection &c, const char *why) override;
    void overrun(DaemonSocket *socket, ListenerConnection &c) override;
    bool mayWarn(const DaemonSocket *socket, const char *kind) override;
    void advance(DaemonSocket *socket) override;
    bool doorBusy() override { return m_doorway->busy(); }
    void doorTurnIfDue() override { m_doorway->turnIfDue(); }
    // Closes the connections holding answers, in the table's order (those without the token
    // first, those whose clients took nothing for longest first), down to three quarters of
    // the bound for all.
    void shedUnsent() override;

    // Tells the table what the connection holds now.
    void rank(ListenerConnection &c);
    // Hands the server the connections opened since the last time, in one go. The server
    // finds the listener that told it through the list of every connection it holds, so
    // telling it of each connection alone costs as much as the connections held: thousands
    // of times that, a crowd let in at the bound.
    void announce();
    void answersTaken(DaemonSocket *socket);
    // The client sends no more: nothing it may still be answered for is lost.
    void sendingEnded(DaemonSocket *socket);
    // A client that ended its sending may only have half-closed, or have gone (a client that
    // gave up closes so): the two look alike until something is written to it. While a read
    // of its HTTP/1.1 waits, it is written an interim answer, "100 Continue", once: a client
    // still there reads past it to the answer, one that went resets the connection, and the
    // read is dropped.
    void askWhetherListening(DaemonSocket *socket, ListenerConnection &c);
    // Once a client that sends no more has its last answer written, its connection ends
    // (after the answers go out); a request it left unfinished is dropped.
    void endIfNothingOwed(DaemonSocket *socket, ListenerConnection &c);
    // The client went, or the connection ended after its last answer.
    void clientGone(DaemonSocket *socket);
    // The one way a connection ends, whichever side ends it and however (closed for room,
    // for time or for answers not taken, after its last answer, by its client, at shut-down,
    // or its socket destroyed): it leaves the table and every count at once. tellServer:
    // the server hears of it, once no request of it is held.
    void end(DaemonSocket *socket, ListenerConnection &c, bool tellServer);
    // The server's socket is destroyed.
    void forget(DaemonSocket *socket);
    void sweep();
    // A request's head or body not whole within its time limit: the client hears 408 where
    // nothing else is owed to it first, and the connection is closed.
    void timedOut(DaemonSocket *socket, ListenerConnection &c, const char *why);

    ConnectionTable m_table;
    TokenAddresses m_tokenAddresses;
    ListenerConnections m_connections;
    std::unordered_map<ConnectionTable::Id, DaemonSocket *> m_byId;
    LogThrottle m_warnings;
    RequestFramer m_framer;
    RunQueue *m_queue;
    Doorway *m_doorway;
    // Every open connection's descriptor, watched as one by the event loop.
    StreamWatch *m_streams;
    QTimer *m_sweep;
    int m_idleMs = ListenerLimits::idleMs;
    int m_headMs = ListenerLimits::headMs;
    // Opened and not handed to the server yet.
    std::vector<DaemonSocket *> m_unannounced;
    // What the port's clients make the program hold, followed at every sweep.
    FreedMemory m_freed;
};
