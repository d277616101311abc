#include "DaemonListener.h"

#include "ClientStream.h"
#include "DaemonSocket.h"
#include "StreamWatch.h"
#include "core/Ex.h"

#include <QMetaMethod>
#include <QSignalBlocker>
#include <QTimer>
#include <sys/resource.h>

namespace {

// What the rest of the program keeps of the file limit for itself.
int connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ListenerLimits::boundMost;
    const qint64 files = qint64(limit.rlim_cur);
    const qint64 reserve = std::max<qint64>(ListenerLimits::reserveFilesLeast, files / 4);
    return int(std::clamp<qint64>(files - reserve, 1, ListenerLimits::boundMost));
}

} // namespace

DaemonListener::DaemonListener(Admit admit, QObject *parent)
    : QTcpServer(parent), m_table(connectionLimit()), m_framer(admit, m_connections, *this),
      m_queue(new RunQueue(m_connections, m_framer, *this, this)),
      m_doorway(new Doorway(m_table, std::move(admit), m_warnings, m_tokenAddresses, *this, this)),
      m_streams(new StreamWatch(this)), m_sweep(new QTimer(this))
{
    connect(m_sweep, &QTimer::timeout, this, &DaemonListener::sweep);
    // While connections wait at the door, reading those let in gets the share serving them
    // gets: a line controller behind a crowd in the system's queue is taken up all the sooner.
    m_streams->setShare(
        [this] { return m_doorway->busy() ? ListenerLimits::plainShareMs : ListenerLimits::stepMs; });
    m_sweep->start(1000);
    // The toolkit's own accepting takes every connection waiting at once and knows no
    // bound: it never takes one, the doorway does.
    setMaxPendingConnections(0);
}

DaemonListener::~DaemonListener()
{
    // The sockets report their end to this object; they go while it is whole.
    m_doorway->stop();
    QTcpServer::close();
    ListenerConnections connections;
    connections.swap(m_connections);
    for (auto &[socket, c] : connections) {
        socket->onDestroyed = nullptr;
        delete socket;
    }
}

bool DaemonListener::startListening(const QHostAddress &address, quint16 port)
{
    setListenBacklogSize(ListenerLimits::listenBacklog);
    if (!listen(address, port))
        return false;
    if (!m_streams->isValid() || !m_doorway->start(int(socketDescriptor())))
        qCWarning(lcX) << "connections not opened yet cannot be watched:" << qt_error_string(errno);
    return true;
}

void DaemonListener::setIdleTimeout(int ms)
{
    m_idleMs = std::max(1, ms);
    m_sweep->setInterval(std::clamp(std::min(m_idleMs, m_headMs) / 4, 10, 1000));
}

void DaemonListener::setHeadTimeout(int ms)
{
    m_headMs = std::max(1, ms);
    m_sweep->setInterval(std::clamp(std::min(m_idleMs, m_headMs) / 4, 10, 1000));
}

DaemonSocket *DaemonListener::open(int descriptor, ConnectionTable::Id id)
{
    auto *client = new ClientStream(descriptor, ListenerLimits::sendBufferBytes, *m_streams);
    auto *socket = new DaemonSocket(client, this);
    socket->onDestroyed = [this](DaemonSocket *gone) { forget(gone); };
    ListenerConnection &c = m_connections[socket];
    c.id = id;
    c.lastActivity.start();
    m_byId[id] = socket;
    connect(client, &ClientStream::readyRead, this, [this, socket] { advance(socket); });
    connect(client, &ClientStream::bytesWritten, this, [this, socket] { answersTaken(socket); });
    connect(client, &ClientStream::sendingEnded, this, [this, socket] { sendingEnded(socket); });
    connect(client, &ClientStream::disconnected, this, [this, socket] { clientGone(socket); });
    {
        const QSignalBlocker quiet(this);
        addPendingConnection(socket);
    }
    m_unannounced.push_back(socket);
    return socket;
}

void DaemonListener::opened(const std::vector<DaemonSocket *> &urgent)
{
    announce();
    // Read now, not once the event loop has gone round what a crowd has sent.
    for (DaemonSocket *socket : urgent)
        advance(socket);
}

void DaemonListener::serveOver(int descriptor, ConnectionTable::Id id)
{
    DaemonSocket *socket = open(descriptor, id);
    announce();
    ListenerConnection &c = m_connections.at(socket);
    m_framer.fill(socket, c);
    rank(c);
    if (!c.gone && !c.ready.isEmpty())
        m_queue->serveNow(socket, c);
    if (c.gone)
        return;
    // Ended with its answer, now: the port holds one past its bound no longer than this.
    // What else its client sent is read away first, so that the close does not reset the
    // connection over the answer.
    ClientStream *client = socket->client();
    if (c.held || client->bytesToWrite() > 0)
        return m_queue->endAfterAnswer(socket, c);
    Doorway::say(client->descriptor(), {});
    close(socket, c, nullptr);
}

void DaemonListener::closeForRoom(ConnectionTable::Id id, bool answered)
{
    const auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        m_table.leave(id);
        return;
    }
    DaemonSocket *socket = it->second;
    ListenerConnection &c = m_connections.at(socket);
    if (!c.announced)
        announce();
    // Its own answers all went out already: the 503 follows them, never cuts into one.
    ClientStream *client = socket->client();
    if (answered && client->bytesToWrite() == 0 && client->descriptor() >= 0)
        Doorway::sayBusy(client->descriptor());
    close(socket, c, nullptr);
}

void DaemonListener::announce()
{
    if (m_unannounced.empty())
        return;
    for (DaemonSocket *socket : std::exchange(m_unannounced, {}))
        if (auto it = m_connections.find(socket); it != m_connections.end())
            it->second.announced = true;
    // The server listens to this signal, which only the server class may emit itself.
    static const QMetaMethod available = QMetaMethod::fromSignal(&QTcpServer::pendingConnectionAvailable);
    available.invoke(this, Qt::DirectConnection);
    emit newConnection();
}

void DaemonListener::advance(DaemonSocket *socket)
{
    m_doorway->turnIfDue();
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->second.gone)
        return;
    ListenerConnection &c = it->second;
    m_framer.fill(socket, c);
    if (c.gone)
        return;
    c.lastActivity.start();
    rank(c);
    m_queue->enqueue(socket, c);
    if (c.sendingEnded)
        endIfNothingOwed(socket, c);
}

void DaemonListener::sendingEnded(DaemonSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->second.gone)
        return;
    it->second.sendingEnded = true;
    askWhetherListening(socket, it->second);
    // What it sent before the end may not have been read yet.
    advance(socket);
}

void DaemonListener::endIfNothingOwed(DaemonSocket *socket, ListenerConnection &c)
{
    if (c.gone || c.closing || c.held || !c.ready.isEmpty() || c.inboxAt < c.inbox.size() ||
        socket->client()->bytesAvailable() > 0)
        return;
    // Part of a head or a body, which nothing will finish now.
    m_framer.dropQueued(c);
    m_queue->endAfterAnswer(socket, c);
}

void DaemonListener::rank(ListenerConnection &c)
{
    if (c.gone || !m_table.holds(c.id))
        return;
    m_table.setRank(c.id, ConnectionTable::rankOf(c.holding()), m_doorway->now());
    if (!c.authorised)
        return;
    ClientStream *client = m_byId.at(c.id)->client();
    // Its next connection, taken up before its bytes, is expected.
    m_tokenAddresses.note(client->peerAddress(), m_doorway->now());
    // The token's is read ahead of the rest, as it is served ahead of them.
    if (!std::exchange(c.readFirst, true)) {
        client->putFirst();
        m_tokenAddresses.opened(client->peerAddress(), m_doorway->now());
    }
}

void DaemonListener::answersTaken(DaemonSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->second.gone)
        return;
    ListenerConnection &c = it->second;
    m_queue->noteUnsent(socket, c);
    if (!c.gone)
        m_table.taken(c.id, m_doorway->now());
    // Reading and serving stopped while the answers waiting passed a bound; they go on
    // here, also when every answer has gone out: no new byte would wake them.
    advance(socket);
}

void DaemonListener::hold(QTcpSocket *socket, bool read)
{
    auto *own = static_cast<DaemonSocket *>(socket);
    auto it = m_connections.find(own);
    if (it == m_connections.end())
        return;
    ListenerConnection &c = it->second;
    c.held = true;
    c.heldRead = read;
    rank(c);
    askWhetherListening(own, c);
}

void DaemonListener::askWhetherListening(DaemonSocket *socket, ListenerConnection &c)
{
    if (c.gone || !c.held || !c.heldRead || !c.sendingEnded || !c.servedHttp11 ||
        std::exchange(c.askedListening, true))
        return;
    ClientStream *client = socket->client();
    client->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    client->flush();
    m_queue->noteUnsent(socket, c);
}

void DaemonListener::release(QTcpSocket *socket)
{
    auto *own = static_cast<DaemonSocket *>(socket);
    auto it = m_connections.find(own);
    if (it == m_connections.end())
        return;
    ListenerConnection &c = it->second;
    c.held = false;
    c.heldRead = false;
    c.askedListening = false;
    m_framer.bodyDone(std::exchange(c.heldBudget, 0));
    if (c.gone)
        return own->markDisconnected();
    c.lastActivity.start();
    // The answer was written just before.
    m_queue->noteUnsent(own, c);
    if (std::exchange(c.overrun, false)) {
        c.closeAfterHeld = false;
        rank(c);
        return m_queue->endDraining(own, c);
    }
    if (std::exchange(c.closeAfterHeld, false)) {
        rank(c);
        return m_queue->endAfterAnswer(own, c);
    }
    advance(own);
}

void DaemonListener::closeAll()
{
    announce();
    m_doorway->stop();
    QTcpServer::close();
    std::vector<DaemonSocket *> sockets;
    for (const auto &[socket, c] : m_connections)
        if (!c.gone)
            sockets.push_back(socket);
    for (DaemonSocket *socket : sockets)
        clientGone(socket);
}

bool DaemonListener::mayWarn(const DaemonSocket *socket, const char *kind)
{
    // Lines about the token's own connections are limited for each client, and no crowd's
    // lines hold them back.
    const auto it = m_connections.find(const_cast<DaemonSocket *>(socket));
    if (it != m_connections.end() && it->second.authorised)
        return m_warnings.allowUnshared(QLatin1String(kind), socket->peerAddress().toString());
    return m_warnings.allow(QLatin1String(kind), socket->peerAddress().toString());
}

void DaemonListener::close(DaemonSocket *socket, ListenerConnection &c, const char *why)
{
    if (why && mayWarn(socket, why))
        qCWarning(lcX).noquote() << "connection closed:" << why << socket->peerAddress().toString();
    c.closing = true;
    // Closed at once: the descriptor is free again for the next client.
    end(socket, c, true);
}

void DaemonListener::overrun(DaemonSocket *socket, ListenerConnection &c)
{
    static constexpr const char *why = "too many requests ahead of their answers";
    // Only a held request lets requests pile up; without one the connection just ends.
    if (!c.held)
        return close(socket, c, why);
    if (mayWarn(socket, why))
        qCWarning(lcX).noquote() << "connection closed:" << why << socket->peerAddress().toString();
    // The held request may be applied already, or be being applied: its client hears its
    // answer, and none of those behind it is served.
    c.overrun = true;
    m_framer.dropTheRest(c);
    rank(c);
}

void DaemonListener::clientGone(DaemonSocket *socket)
{
    if (auto it = m_connections.find(socket); it != m_connections.end())
        end(socket, it->second, true);
}

void DaemonListener::end(DaemonSocket *socket, ListenerConnection &c, bool tellServer)
{
    if (std::exchange(c.gone, true))
        return;
    // A read of its still waiting is dropped, or stops waiting.
    socket->markClientGone();
    // Its descriptor is closed in the moment its place is given back, never after: the port
    // holds no more descriptors than the table counts.
    socket->client()->abort();
    m_table.leave(c.id);
    m_byId.erase(c.id);
    if (c.readFirst)
        m_tokenAddresses.closed(socket->peerAddress(), m_doorway->now());
    m_framer.dropQueued(c);
    // What it had not taken goes with its socket.
    m_queue->forgetUnsent(c);
    m_framer.forgetInbox(c);
    // A request still answered on another thread keeps the server's socket until release.
    if (tellServer && !c.held)
        socket->markDisconnected();
}

void DaemonListener::forget(DaemonSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    ListenerConnection &c = it->second;
    // A socket made later can take the gone one's address: an entry left in the run queue
    // would serve it out of its turn.
    if (c.queued)
        m_queue->remove(socket);
    m_framer.dropQueued(c);
    m_framer.bodyDone(std::exchange(c.heldBudget, 0));
    // The server's socket is being destroyed: it hears of nothing more.
    end(socket, c, false);
    std::erase(m_unannounced, socket);
    m_connections.erase(it);
}

void DaemonListener::shedUnsent()
{
    // Those without the token first, however little they hold (an authorised answer, a whole
    // snapshot, is larger than any open route's), each whose client took nothing for longest
    // first. Down to three quarters, so that the next answer does not start it over.
    constexpr qint64 target = ListenerLimits::unsentAllBytes / 4 * 3;
    for (const auto rank :
         {ConnectionTable::Rank::Answering, ConnectionTable::Rank::Whole, ConnectionTable::Rank::Kept}) {
        const std::list<ConnectionTable::Id> ids = m_table.members(rank);
        for (const ConnectionTable::Id id : ids) {
            if (m_queue->unsentBytes() <= target)
                break;
            const auto it = m_byId.find(id);
            if (it == m_byId.end())
                continue;
            ListenerConnection &c = m_connections.at(it->second);
            if (c.unsent > 0)
                close(it->second, c, "answers not taken over the bound for all clients");
        }
    }
    // Only here, and spaced out: handing memory back stands the thread still for a tenth of
    // a second and more, and a crowd that never reads brings the answers it holds back over
    // the bound as fast as they are shed.
    FreedMemory::handBack();
}

void DaemonListener::sweep()
{
    m_warnings.sweep();
    m_doorway->sweep(m_idleMs);
    // The most held since the last sweep as well: a crowd that came and went between two
    // sweeps leaves what it cost.
    for (const int held : {m_table.takeMostHeld(), m_table.held()})
        m_freed.note(m_queue->unsentBytes() + held * ListenerLimits::heapPerConnectionBytes);
    std::vector<std::pair<DaemonSocket *, const char *>> expired;
    for (auto &[socket, c] : m_connections) {
        if (c.gone)
            continue;
        // Also while an earlier request is answered: the body keeps its budget meanwhile.
        if (c.state == ListenerConnection::Body && c.bodyStarted.isValid() &&
            c.bodyStarted.elapsed() > c.bodyMs)
            expired.push_back({socket, "request body not complete in time"});
        else if (c.held)
            continue;
        else if (c.state == ListenerConnection::Head && c.headStarted.isValid() &&
                 c.headStarted.elapsed() > m_headMs)
            expired.push_back({socket, "request head not complete in time"});
        else if (c.lastActivity.elapsed() > m_idleMs)
            expired.push_back({socket, nullptr});
    }
    for (const auto &[socket, why] : expired) {
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->second.gone)
            continue;
        if (why)
            timedOut(socket, it->second, why);
        else
            close(socket, it->second, why);
    }
}

void DaemonListener::timedOut(DaemonSocket *socket, ListenerConnection &c, const char *why)
{
    // Answers still owed to the client (one held for the machine, one waiting, one it has
    // not taken) come first, and a word after them could not be read in its place.
    ClientStream *client = socket->client();
    if (!c.held && c.ready.isEmpty() && client->bytesToWrite() == 0 && client->descriptor() >= 0)
        Doorway::say(client->descriptor(), HeadReader::timeoutAnswer());
    close(socket, c, why);
}
