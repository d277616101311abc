#pragma once

#include "ListenerConnection.h"

#include <QObject>
#include <deque>

class RequestFramer;

// Who is served next, decided in one place. A read, an answer taken and a request released
// put a connection in the queue; a client with the token and a halt go ahead of the rest.
// One step serves the queue, one request a connection at a time, until its time is spent,
// and leaves the rest to the next step, after the event loop has read what came meanwhile.
// It counts the answers the clients have not taken: over half the bound for all clients,
// one with answers waiting is served nothing more until it takes them, and within a step
// those without the token get a bounded share of answers they do not take at once.
class RunQueue : public QObject {
    Q_OBJECT

public:
    class Host {
    public:
        // Reads on after a request was served and puts the connection back in the queue.
        virtual void advance(DaemonSocket *socket) = 0;
        virtual void close(DaemonSocket *socket, ListenerConnection &c, const char *why) = 0;
        // What waits at the door: taken up while the queue is served, and given the time.
        virtual bool doorBusy() = 0;
        virtual void doorTurnIfDue() = 0;
        // Answers not taken passed the bound for all clients.
        virtual void shedUnsent() = 0;

    protected:
        ~Host() = default;
    };

    RunQueue(ListenerConnections &connections, RequestFramer &framer, Host &host, QObject *parent = nullptr);

    // Puts the connection in the queue when it has something to serve.
    void enqueue(DaemonSocket *socket, ListenerConnection &c);
    // A connection forgotten leaves the queue: a socket made later can take its address.
    void remove(DaemonSocket *socket);
    // Serves the queue for a step: urgent connections first.
    void step();
    // Serves the connection's next request now, out of the queue, and sends its answer.
    void serveNow(DaemonSocket *socket, ListenerConnection &c);
    bool isEmpty() const { return m_urgent.empty() && m_plain.empty(); }

    qint64 unsentBytes() const { return m_unsentBytes; }
    // Takes note of what the connection's client has not taken yet.
    void noteUnsent(DaemonSocket *socket, ListenerConnection &c);
    // Those a connection that went still counted.
    void forgetUnsent(ListenerConnection &c) { m_unsentBytes -= std::exchange(c.unsent, 0); }
    // The connection ends once its answers are out.
    void endAfterAnswer(DaemonSocket *socket, ListenerConnection &c);
    // The same for a connection whose client may still be sending (what it sends is read
    // and dropped): the client is told nothing more comes, and the connection ends with what
    // it announced or after the drain's time limit.
    void endDraining(DaemonSocket *socket, ListenerConnection &c);

private:
    bool mayServe(const DaemonSocket *socket, const ListenerConnection &c) const;
    // Serves one request of the connection and reads on to the next; the answer bytes its
    // client did not take at once.
    qint64 serveOne(DaemonSocket *socket, ListenerConnection &c);
    void deliver(DaemonSocket *socket, ListenerConnection &c, PendingRequest pending);
    void post();

    ListenerConnections &m_connections;
    RequestFramer &m_framer;
    Host &m_host;
    std::deque<DaemonSocket *> m_urgent;
    std::deque<DaemonSocket *> m_plain;
    bool m_posted = false;
    qint64 m_unsentBytes = 0;
};
