#pragma once

#include "HeadReader.h"
#include "ListenerConnection.h"
#include "ListenerLimits.h"

// Frames what a client sends into requests: each head is judged (framing, size, access)
// before any body byte is kept, each body is counted against the budget all connections
// share, and a request is queued on its connection whole, rebuilt from what was judged, or
// with its refusal in its place.
class RequestFramer {
public:
    class Host {
    public:
        virtual void close(DaemonSocket *socket, ListenerConnection &c, const char *why) = 0;
        // Too many requests ahead of their answers: the connection ends, after the answer to
        // the request the server holds where it holds one.
        virtual void overrun(DaemonSocket *socket, ListenerConnection &c) = 0;
        // Warnings of one kind about one client are limited to a few per window.
        virtual bool mayWarn(const DaemonSocket *socket, const char *kind) = 0;

    protected:
        ~Host() = default;
    };

    RequestFramer(Admit admit, ListenerConnections &connections, Host &host);

    // Reads and frames until one request is ready to be served (or, while the server holds
    // one, until what was read is framed), and no more.
    void fill(DaemonSocket *socket, ListenerConnection &c);

    qint64 bodyBytes() const { return m_bodyBytes; }
    void setBodyBudget(qint64 bytes) { m_bodyBudget = std::max<qint64>(1, bytes); }
    // A body handed to the server, or one it held, leaves the budget.
    void bodyDone(qint64 budget) { m_bodyBytes -= budget; }
    // Drops what is queued or being assembled and returns its bytes to the budget.
    void dropQueued(ListenerConnection &c);
    // What a connection whose client went no longer needs.
    void forgetInbox(ListenerConnection &c);
    // Drops every request framed or being framed; what the client sends from here on is
    // read and dropped.
    void dropTheRest(ListenerConnection &c);

private:
    // Frames inbox bytes until one request is complete or the inbox is used up.
    void frame(DaemonSocket *socket, ListenerConnection &c);
    void headComplete(DaemonSocket *socket, ListenerConnection &c);
    void queueRequest(ListenerConnection &c);
    void refuse(DaemonSocket *socket, ListenerConnection &c, int status, const QByteArray &body = {});
    // Nothing more of what the client sends is framed: the request being assembled is
    // dropped, and the rest is read and dropped.
    void drain(ListenerConnection &c);
    // Closes the bodies without the token that have waited longest until need more bytes fit
    // the budget; false when they would not.
    bool makeBodyRoom(const DaemonSocket *asking, qint64 need);

    Admit m_admit;
    ListenerConnections &m_connections;
    Host &m_host;
    qint64 m_bodyBytes = 0;
    qint64 m_bodyBudget = ListenerLimits::bodyBudgetBytes;
};
