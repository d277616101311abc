#include "RunQueue.h"

#include "ClientStream.h"
#include "DaemonSocket.h"
#include "ListenerLimits.h"
#include "RequestFramer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <sys/socket.h>

RunQueue::RunQueue(ListenerConnections &connections, RequestFramer &framer, Host &host, QObject *parent)
    : QObject(parent), m_connections(connections), m_framer(framer), m_host(host)
{
}

bool RunQueue::mayServe(const DaemonSocket *socket, const ListenerConnection &c) const
{
    if (c.held || c.gone || c.closing || c.ready.isEmpty())
        return false;
    const qint64 unsent = socket->client()->bytesToWrite();
    // Many clients that do not take their answers would hold them all in this process:
    // while they hold much, those with answers waiting are served nothing more, and the
    // one with nothing waiting (a halt) is served at once. A client with the token is
    // never kept waiting for those without it.
    const bool waitsForOthers =
        !c.authorised && m_unsentBytes > ListenerLimits::unsentAllBytes / 2 && unsent > 0;
    return unsent <= ListenerLimits::unsentPerClientBytes && !waitsForOthers;
}

void RunQueue::enqueue(DaemonSocket *socket, ListenerConnection &c)
{
    if (c.queued || !mayServe(socket, c))
        return;
    c.queued = true;
    (c.authorised || c.ready.first().urgent ? m_urgent : m_plain).push_back(socket);
    post();
}

void RunQueue::remove(DaemonSocket *socket)
{
    std::erase(m_urgent, socket);
    std::erase(m_plain, socket);
}

void RunQueue::post()
{
    if (!std::exchange(m_posted, true))
        QMetaObject::invokeMethod(this, &RunQueue::step, Qt::QueuedConnection);
}

void RunQueue::step()
{
    m_posted = false;
    m_host.doorTurnIfDue();
    // While connections wait at the door, the rest of the queue gets a share of the step: a
    // halt among them is taken up and read all the sooner.
    const int plainMs = m_host.doorBusy() ? ListenerLimits::plainShareMs : ListenerLimits::stepMs;
    qint64 unread = 0;
    QElapsedTimer spent;
    spent.start();
    while (!m_urgent.empty() ||
           (!m_plain.empty() && spent.elapsed() < plainMs && unread < ListenerLimits::unreadPerStepBytes)) {
        if (spent.elapsed() >= ListenerLimits::stepMs)
            break;
        m_host.doorTurnIfDue();
        const bool urgent = !m_urgent.empty();
        std::deque<DaemonSocket *> &from = urgent ? m_urgent : m_plain;
        if (from.empty())
            continue;
        DaemonSocket *socket = from.front();
        from.pop_front();
        // One closed meanwhile and not yet forgotten is passed over; one forgotten has left
        // the queue with its entries.
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || !it->second.queued)
            continue;
        it->second.queued = false;
        const qint64 notTaken = serveOne(socket, it->second);
        if (!urgent)
            unread += notTaken;
        // An urgent answer leaves now, not once the event loop has gone round the
        // connections a crowd has just opened.
        if (urgent && !it->second.gone)
            socket->client()->flush();
    }
    if (!isEmpty())
        post();
}

void RunQueue::serveNow(DaemonSocket *socket, ListenerConnection &c)
{
    if (std::exchange(c.queued, false))
        remove(socket);
    serveOne(socket, c);
    if (!c.gone)
        socket->client()->flush();
}

qint64 RunQueue::serveOne(DaemonSocket *socket, ListenerConnection &c)
{
    if (!mayServe(socket, c))
        return 0;
    const qint64 before = c.unsent;
    PendingRequest pending = c.ready.takeFirst();
    c.readyBytes -= pending.request.size() + pending.answer.size();
    deliver(socket, c, std::move(pending));
    if (c.gone)
        return 0;
    noteUnsent(socket, c);
    const qint64 notTaken = std::max<qint64>(0, c.unsent - before);
    m_host.advance(socket);
    return notTaken;
}

void RunQueue::noteUnsent(DaemonSocket *socket, ListenerConnection &c)
{
    const qint64 now = c.gone ? 0 : socket->client()->bytesToWrite();
    m_unsentBytes += now - std::exchange(c.unsent, now);
    if (m_unsentBytes > ListenerLimits::unsentAllBytes)
        m_host.shedUnsent();
}

void RunQueue::endAfterAnswer(DaemonSocket *socket, ListenerConnection &c)
{
    c.closing = true;
    // Sends what is queued first.
    socket->client()->disconnectFromHost();
}

void RunQueue::endDraining(DaemonSocket *socket, ListenerConnection &c)
{
    ClientStream *client = socket->client();
    if (c.remaining <= 0 || c.sendingEnded)
        return client->disconnectFromHost();
    // Closing while the client still sends could reset the connection before it reads the
    // answer; the drain ends with the announced body or the time limit. Meanwhile the client
    // is told that nothing more comes.
    client->flush();
    if (client->bytesToWrite() == 0)
        ::shutdown(client->descriptor(), SHUT_WR);
    QTimer::singleShot(ListenerLimits::drainMs, client, [client] { client->disconnectFromHost(); });
}

void RunQueue::deliver(DaemonSocket *socket, ListenerConnection &c, PendingRequest pending)
{
    ClientStream *client = socket->client();
    if (!pending.answer.isEmpty()) {
        client->write(pending.answer);
        if (!pending.closeAfter)
            return;
        c.answeredRefusal = true;
        m_framer.dropQueued(c);
        return endDraining(socket, c);
    }
    c.served = true;
    const qsizetype lineEnd = pending.request.indexOf("\r\n");
    c.servedHttp11 = lineEnd > 0 && QByteArrayView(pending.request).first(lineEnd).endsWith(" HTTP/1.1");
    socket->setAuthorization(pending.authorization);
    socket->feed(std::move(pending.request));
    socket->setAuthorization({});
    // A request the server could not parse leaves it deaf to this connection.
    if (!socket->isReading() && !c.gone) {
        m_framer.bodyDone(pending.budget);
        return m_host.close(socket, c, "request not understood");
    }
    if (c.held) {
        // The server keeps the body until the answer is written.
        c.heldBudget = pending.budget;
        c.closeAfterHeld = pending.closeAfter;
        return;
    }
    m_framer.bodyDone(pending.budget);
    if (pending.closeAfter && !c.gone)
        endAfterAnswer(socket, c);
}
