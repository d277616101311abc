#include "DaemonListener.h"

#include "DaemonSocket.h"
#include "core/Ex.h"

#include <QTimer>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A refused client gets this long to finish sending what it announced before the
// connection is closed; its bytes are read and dropped meanwhile.
constexpr int drainLimitMs = 5000;
// Bytes taken from a client at a time, and what its socket buffers meanwhile.
constexpr qint64 readChunkBytes = 64 * 1024;
// Requests served or chunks read in one turn of the event loop for one connection, so
// that a client sending without pause never keeps another (a halt) waiting.
constexpr int turnBudget = 32;

// Descriptors the rest of the program keeps for itself (databases, logs, the push
// channel, threads' wake-ups, the store written at shut-down).
int connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1000;
    const qint64 files = qint64(limit.rlim_cur);
    const qint64 reserve = std::max<qint64>(128, files / 4);
    return int(std::clamp<qint64>(files - reserve, 8, 4000));
}

QByteArray answerText(int status, const QByteArray &reason, const QByteArray &body,
                      const QList<QPair<QByteArray, QByteArray>> &headers, bool close)
{
    QByteArray text =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: text/plain\r\n";
    for (const auto &header : headers)
        text += header.first + ": " + header.second + "\r\n";
    if (close)
        text += "Connection: close\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return text;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Refused";
    }
}

} // namespace

QByteArray DaemonListener::Head::value(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first == name)
            return header.second;
    return {};
}

DaemonListener::DaemonListener(Admit admit, QObject *parent)
    : QTcpServer(parent), m_admit(std::move(admit)), m_sweep(new QTimer(this)),
      m_maxConnections(connectionLimit())
{
    connect(m_sweep, &QTimer::timeout, this, &DaemonListener::sweep);
    m_sweep->start(1000);
    // A failing accept (no descriptor left) would be retried at once, without end.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        qCWarning(lcX) << "accept failed:" << error << errorString() << "open connections"
                       << connectionCount();
        pauseAccepting();
        QTimer::singleShot(250, this, [this] {
            if (!m_paused)
                resumeAccepting();
        });
    });
}

DaemonListener::~DaemonListener()
{
    // The sockets report their end to this object; they go while it is whole.
    QTcpServer::close();
    const QList<DaemonSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (DaemonSocket *socket : sockets) {
        socket->onDestroyed = nullptr;
        delete socket;
    }
}

void DaemonListener::setIdleTimeout(int ms)
{
    m_idleMs = std::max(1, ms);
    m_sweep->setInterval(std::clamp(m_idleMs / 4, 10, 1000));
}

int DaemonListener::connectionCount() const
{
    int count = 0;
    for (const Connection &c : m_connections)
        count += c.gone ? 0 : 1;
    return count;
}

void DaemonListener::incomingConnection(qintptr handle)
{
    auto *client = new QTcpSocket;
    if (!client->setSocketDescriptor(handle)) {
        delete client;
        ::close(int(handle));
        return;
    }
    // The client's bytes stay in the kernel until they are wanted.
    client->setReadBufferSize(readChunkBytes);
    auto *socket = new DaemonSocket(client, this);
    socket->onDestroyed = [this](DaemonSocket *gone) { forget(gone); };
    Connection &c = m_connections[socket];
    c.lastActivity.start();
    connect(client, &QTcpSocket::readyRead, this, [this, socket] { pump(socket); });
    connect(client, &QTcpSocket::bytesWritten, this, [this, socket] {
        auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        it->lastActivity.start();
        if (!it->ready.isEmpty())
            pump(socket);
    });
    connect(client, &QTcpSocket::disconnected, this, [this, socket] { clientGone(socket); });
    addPendingConnection(socket);
    makeRoom();
}

void DaemonListener::makeRoom()
{
    if (connectionCount() < m_maxConnections)
        return;
    DaemonSocket *oldest = nullptr;
    qint64 oldestIdle = -1;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!isIdle(*it) || it.key()->client()->bytesToWrite() > 0)
            continue;
        if (const qint64 idle = it->lastActivity.elapsed(); idle > oldestIdle) {
            oldestIdle = idle;
            oldest = it.key();
        }
    }
    if (oldest) {
        close(oldest, m_connections[oldest], "connection limit reached, oldest idle connection closed");
        return;
    }
    if (!m_paused) {
        qCWarning(lcX) << "connection limit reached, accepting paused:" << m_maxConnections;
        m_paused = true;
        pauseAccepting();
    }
}

bool DaemonListener::isIdle(const Connection &c) const
{
    return !c.held && !c.gone && c.ready.isEmpty() && c.state != Connection::Body && c.head.isEmpty() &&
           c.inboxAt >= c.inbox.size();
}

void DaemonListener::forget(DaemonSocket *socket)
{
    m_connections.remove(socket);
    if (m_paused && connectionCount() < m_maxConnections) {
        m_paused = false;
        resumeAccepting();
    }
}

bool DaemonListener::mayWarn(const QTcpSocket *client)
{
    constexpr int warningsPerWindow = 10;
    constexpr int windowMs = 10000;
    const QString peer = client->peerAddress().toString();
    Throttle &throttle = m_throttles[peer];
    if (!throttle.window.isValid() || throttle.window.elapsed() > windowMs) {
        if (throttle.suppressed > 0)
            qCWarning(lcX).noquote() << throttle.suppressed << "more warnings about" << peer << "not logged";
        throttle = Throttle();
        throttle.window.start();
    }
    if (++throttle.count <= warningsPerWindow)
        return true;
    ++throttle.suppressed;
    return false;
}

void DaemonListener::sweep()
{
    for (auto it = m_throttles.begin(); it != m_throttles.end();) {
        if (it->window.elapsed() > 60000) {
            if (it->suppressed > 0)
                qCWarning(lcX).noquote()
                    << it->suppressed << "more warnings about" << it.key() << "not logged";
            it = m_throttles.erase(it);
        } else {
            ++it;
        }
    }
    QList<DaemonSocket *> expired;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
        if (!it->held && !it->gone && it->lastActivity.elapsed() > m_idleMs)
            expired.append(it.key());
    for (DaemonSocket *socket : std::as_const(expired)) {
        auto it = m_connections.find(socket);
        if (it != m_connections.end())
            close(socket, *it, nullptr);
    }
}

void DaemonListener::hold(QTcpSocket *socket)
{
    auto it = m_connections.find(static_cast<DaemonSocket *>(socket));
    if (it != m_connections.end())
        it->held = true;
}

void DaemonListener::release(QTcpSocket *socket)
{
    auto *own = static_cast<DaemonSocket *>(socket);
    auto it = m_connections.find(own);
    if (it == m_connections.end())
        return;
    it->held = false;
    it->lastActivity.start();
    if (it->gone)
        own->markDisconnected();
    else
        schedulePump(own, *it);
}

void DaemonListener::closeAll()
{
    QTcpServer::close();
    const QList<DaemonSocket *> sockets = m_connections.keys();
    for (DaemonSocket *socket : sockets) {
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->gone)
            continue;
        socket->client()->abort();
        clientGone(socket);
    }
}

void DaemonListener::close(DaemonSocket *socket, Connection &c, const char *why)
{
    if (why && mayWarn(socket->client()))
        qCWarning(lcX).noquote() << "connection closed:" << why << socket->client()->peerAddress().toString();
    c.closing = true;
    c.ready.clear();
    c.readyBytes = 0;
    // Closed at once: the descriptor is free again for the next client.
    socket->client()->abort();
    clientGone(socket);
}

void DaemonListener::clientGone(DaemonSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->gone)
        return;
    it->gone = true;
    it->ready.clear();
    it->readyBytes = 0;
    it->inbox.clear();
    it->inboxAt = 0;
    it->request.clear();
    it->head.clear();
    // A request still answered on another thread keeps its connection until release.
    if (!it->held)
        socket->markDisconnected();
}

void DaemonListener::schedulePump(DaemonSocket *socket, Connection &c)
{
    if (c.pumpQueued)
        return;
    c.pumpQueued = true;
    QMetaObject::invokeMethod(
        this, [this, socket] { pump(socket); }, Qt::QueuedConnection);
}

void DaemonListener::pump(DaemonSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &c = *it;
    c.pumpQueued = false;
    QTcpSocket *client = socket->client();
    int budget = turnBudget;
    for (;;) {
        while (!c.held && !c.gone && !c.ready.isEmpty() && client->bytesToWrite() <= maxUnsentBytes) {
            if (budget-- <= 0)
                return schedulePump(socket, c);
            Pending pending = c.ready.takeFirst();
            c.readyBytes -= pending.request.size() + pending.answer.size();
            deliver(socket, c, std::move(pending));
        }
        if (c.gone || c.closing)
            return;
        if (c.ready.size() > maxRequestsAhead)
            return close(socket, c, "too many requests ahead of their answers");
        // A client that does not take its answers waits for them before anything more
        // is read from it; the idle limit ends a client that never does.
        if (client->bytesToWrite() > maxUnsentBytes)
            return;
        if (!c.ready.isEmpty() && c.readyBytes + c.request.size() >= maxUnsentBytes)
            return;
        if (c.inboxAt >= c.inbox.size()) {
            if (client->bytesAvailable() <= 0)
                return;
            if (budget-- <= 0)
                return schedulePump(socket, c);
            c.inbox = client->read(readChunkBytes);
            c.inboxAt = 0;
            c.lastActivity.start();
        }
        frame(socket, c);
        if (c.state == Connection::Drain && c.remaining <= 0 && c.answeredRefusal && c.ready.isEmpty()) {
            client->disconnectFromHost();
            return;
        }
    }
}

void DaemonListener::frame(DaemonSocket *socket, Connection &c)
{
    const char *data = c.inbox.constData();
    const qsizetype size = c.inbox.size();
    qsizetype &at = c.inboxAt;
    while (at < size) {
        switch (c.state) {
        case Connection::Drain:
            c.remaining -= size - at;
            at = size;
            return;
        case Connection::Body: {
            const qsizetype take = qsizetype(std::min<qint64>(c.remaining, size - at));
            if (!c.discardBody)
                c.request.append(data + at, take);
            at += take;
            c.remaining -= take;
            if (c.remaining > 0)
                return;
            c.state = Connection::Head;
            if (!c.discardBody) {
                c.readyBytes += c.request.size();
                c.ready.append(
                    Pending{std::exchange(c.request, {}), std::exchange(c.authorization, {}), {}, false});
            }
            c.discardBody = false;
            return;
        }
        case Connection::Head: {
            // Empty lines between requests are allowed and dropped.
            if (c.head.isEmpty())
                while (at < size && (data[at] == '\r' || data[at] == '\n'))
                    ++at;
            const qsizetype start = at;
            bool complete = false;
            for (; at < size; ++at) {
                const char ch = data[at];
                if (ch == '\n') {
                    if (c.lineLength == 0) {
                        complete = true;
                        ++at;
                        break;
                    }
                    c.lineLength = 0;
                } else if (ch != '\r') {
                    ++c.lineLength;
                }
            }
            c.head.append(data + start, at - start);
            if (c.head.size() > maxHeaderBytes)
                return refuse(c, 431, "Request Header Fields Too Large");
            if (!complete)
                return;
            headComplete(socket, c);
            return;
        }
        }
    }
}

void DaemonListener::headComplete(DaemonSocket *socket, Connection &c)
{
    const QByteArray text = std::exchange(c.head, {});
    c.lineLength = 0;
    const QList<QByteArray> lines = text.split('\n');
    Head head;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    head.method = first.value(0);
    head.path = first.value(1);
    if (const qsizetype query = head.path.indexOf('?'); query >= 0)
        head.path.truncate(query);
    int lengths = 0;
    bool hasAuthorization = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "transfer-encoding" && value.toLower() != "identity")
            return refuse(c, 411, "Length Required");
        if (name == "content-length") {
            // Two lengths, even equal ones, leave the body's end to whoever reads it.
            bool ok = false;
            head.length = value.toLongLong(&ok);
            if (!ok || head.length < 0 || ++lengths > 1 || value.startsWith('+'))
                return refuse(c, 400, "Bad Request");
        }
        if (name == "authorization") {
            hasAuthorization = true;
            c.authorization = value;
        }
        head.headers.append({name, value});
    }
    const Verdict verdict = m_admit ? m_admit(head) : Verdict{0, 0, {}, {}};
    if (head.length > verdict.cap) {
        if (mayWarn(socket->client()))
            qCWarning(lcX).noquote() << "body too large:" << head.length << "bytes for"
                                     << outsideText(head.method) << outsideText(head.path) << "limit"
                                     << verdict.cap;
        refuse(c, 413, "Payload Too Large");
        c.remaining = head.length;
        return;
    }
    c.remaining = head.length;
    c.state = c.remaining > 0 ? Connection::Body : Connection::Head;
    if (verdict.status != 0) {
        if (mayWarn(socket->client()))
            qCWarning(lcX).noquote() << "request refused:" << outsideText(head.method)
                                     << outsideText(head.path) << verdict.why;
        // Answered in the request's turn; its body is read past without being kept.
        c.discardBody = true;
        c.authorization.clear();
        const QByteArray answer =
            answerText(verdict.status, reasonOf(verdict.status), verdict.body, verdict.headers, false);
        c.readyBytes += answer.size();
        c.ready.append(Pending{{}, {}, answer, false});
        return;
    }
    QByteArray request;
    if (!hasAuthorization) {
        request = text;
    } else {
        // The credentials travel beside the request, never through the server.
        request.reserve(text.size());
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "authorization")
                continue;
            request += line + '\n';
        }
        request.chop(1);
    }
    c.request = request;
    if (c.state == Connection::Head) {
        c.readyBytes += c.request.size();
        c.ready.append(Pending{std::exchange(c.request, {}), std::exchange(c.authorization, {}), {}, false});
    }
}

void DaemonListener::refuse(Connection &c, int status, const QByteArray &reason)
{
    // Whatever follows on the connection is never served; answers to requests before
    // this one still go out first.
    c.state = Connection::Drain;
    c.remaining = std::numeric_limits<qint64>::max();
    c.head.clear();
    c.request.clear();
    c.authorization.clear();
    const QByteArray answer = answerText(status, reason, reason + '\n', {}, true);
    c.readyBytes += answer.size();
    c.ready.append(Pending{{}, {}, answer, true});
}

void DaemonListener::deliver(DaemonSocket *socket, Connection &c, Pending pending)
{
    c.lastActivity.start();
    QTcpSocket *client = socket->client();
    if (!pending.answer.isEmpty()) {
        if (pending.closeAfter && mayWarn(client))
            qCWarning(lcX).noquote() << "request refused:"
                                     << pending.answer.mid(9, pending.answer.indexOf('\r') - 9)
                                     << client->peerAddress().toString();
        client->write(pending.answer);
        if (!pending.closeAfter)
            return;
        c.answeredRefusal = true;
        c.ready.clear();
        c.readyBytes = 0;
        if (c.remaining <= 0) {
            client->disconnectFromHost();
            return;
        }
        // Closing while the client still sends could reset the connection before it
        // reads the answer; the drain ends with the announced body or the time limit.
        QTimer::singleShot(drainLimitMs, client, [client] { client->disconnectFromHost(); });
        return;
    }
    socket->setAuthorization(pending.authorization);
    socket->feed(pending.request);
    socket->setAuthorization({});
    // A request the server could not parse leaves it deaf to this connection.
    if (!socket->isReading() && !c.gone)
        close(socket, c, "request not understood");
}
