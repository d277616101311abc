#include "DaemonListener.h"

#include "DaemonSocket.h"
#include "core/Ex.h"

#include <QMetaMethod>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <sys/resource.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A refused client gets this long to finish sending what it announced before the
// connection is closed; its bytes are read and dropped meanwhile.
constexpr int drainLimitMs = 5000;
// Bytes taken from a client at a time, and what its socket buffers meanwhile.
constexpr qint64 readChunkBytes = 64 * 1024;
// What the system may hold of a connection's answers. What it holds for a client that
// does not read is memory of the machine all the same, and TCP memory the programmer
// units' connections share; past this the answers wait in this process, where the bound
// for all connections applies.
constexpr int sendBufferBytes = 64 * 1024;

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

// A connection turned away at the door hears why before it is closed, so that its client
// can tell "busy, ask again" from an answer lost. What it sent is read away first: a close
// over unread bytes would reset the connection, and the answer with it. Neither call
// waits: what the system does not take at once is not sent.
void turnAway(int descriptor)
{
    static const QByteArray answer =
        answerText(503, "Service Unavailable", "Service Unavailable: too many connections\n",
                   {{"Retry-After", "1"}}, true);
    char sink[4096];
    for (int round = 0; round < 16 && ::recv(descriptor, sink, sizeof sink, MSG_DONTWAIT) > 0; ++round) {
    }
    [[maybe_unused]] const ssize_t sent =
        ::send(descriptor, answer.constData(), size_t(answer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(descriptor);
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
    case 503:
        return "Service Unavailable";
    default:
        return "Refused";
    }
}

bool isTokenChar(char ch)
{
    static constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return std::isalnum(static_cast<unsigned char>(ch)) || (ch != 0 && marks.find(ch) != marks.npos);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Printable, blanks and bytes past ASCII: no control character (NUL and a bare CR among
// them) that one parser could read differently from another.
bool isFieldText(QByteArrayView text, bool blanks)
{
    return std::all_of(text.begin(), text.end(), [blanks](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return (u > 0x20 && u != 0x7f) || (blanks && (u == ' ' || u == '\t'));
    });
}

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &item : list.split(','))
        if (item.trimmed().toLower() == token)
            return true;
    return false;
}

QByteArray connectionOptions(const QByteArray &list)
{
    QByteArrayList kept;
    for (const QByteArray &item : list.split(',')) {
        const QByteArray option = item.trimmed();
        const QByteArray lower = option.toLower();
        if (!option.isEmpty() && lower != "upgrade" && lower != "http2-settings")
            kept.append(option);
    }
    return kept.join(", ");
}

// Blank lines before a head are allowed and dropped.
void skipBlankLines(const char *data, qsizetype size, qsizetype &at)
{
    while (at < size && (data[at] == '\r' || data[at] == '\n'))
        ++at;
}

// Scans a head from at on, lineLength carrying the length of the line begun before; true
// with at past the blank line that ends it.
bool scanHead(const char *data, qsizetype size, qsizetype &at, int &lineLength)
{
    for (; at < size; ++at) {
        const char ch = data[at];
        if (ch == '\n') {
            if (lineLength == 0) {
                ++at;
                return true;
            }
            lineLength = 0;
        } else if (ch != '\r') {
            ++lineLength;
        }
    }
    return false;
}

} // namespace

// Everything the listener takes from a whole head: each line is judged as strictly as the
// strictest reader would, since a line one reader takes as a header and another as
// something else lets a request through that was never judged.
struct DaemonListener::ReadHead {
    Head head;
    // The head the server reads, rebuilt from what was judged, never the client's own.
    QByteArray request;
    QByteArray authorization;
    bool closeAfter = false;
    // A refusal: the status, its answer's body (empty for the reason's text).
    int status = 0;
    QByteArray body;
};

DaemonListener::ReadHead DaemonListener::readHead(const QByteArray &text)
{
    ReadHead read;
    const auto refused = [&read](int status, const QByteArray &body = {}) {
        read.status = status;
        read.body = body;
        return read;
    };
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QList<QByteArray> first = lines.value(0).split(' ');
    if (first.size() != 3 || !isToken(first[0]) || first[1].isEmpty() || !isFieldText(first[1], false) ||
        (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0"))
        return refused(400);
    Head &head = read.head;
    head.method = first[0];
    head.path = first[1];
    if (const qsizetype query = head.path.indexOf('?'); query >= 0)
        head.path.truncate(query);
    QByteArray request = first[0] + ' ' + first[1] + ' ' + first[2] + "\r\n";
    int lengths = 0;
    int hosts = 0;
    int authorizations = 0;
    QByteArray connection;
    bool webSocket = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return refused(400);
        if (!isFieldText(QByteArrayView(line).sliced(colon + 1), true))
            return refused(400);
        const QByteArray value = line.mid(colon + 1).trimmed();
        const QByteArray name = line.left(colon).toLower();
        if (name == "transfer-encoding") {
            if (value.toLower() != "identity")
                return refused(411);
        } else if (name == "content-length") {
            // Two lengths, even equal ones, leave the body's end to whoever reads it.
            bool ok = false;
            head.length = value.toLongLong(&ok);
            if (!ok || ++lengths > 1 ||
                !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                return refused(400);
        } else if (name == "upgrade") {
            // HTTP lets a server ignore an upgrade it does not take (h2c, say), and the
            // request is then answered as if it had none. Passed on, the server would
            // answer it and then the protocol it names as well.
            webSocket = webSocket || hasToken(value, "websocket");
        } else if (name == "http2-settings") {
            // Belongs to the h2c upgrade, which goes with it.
        } else if (name == "authorization") {
            // The credentials travel beside the request, never through the server. Two
            // leave the one the access check read and the one a route reads to chance.
            if (++authorizations > 1)
                return refused(400);
            read.authorization = value;
        } else if (name == "connection") {
            connection += value + ',';
        } else {
            // Two hosts leave the one the access check read to chance.
            if (name == "host" && ++hosts > 1)
                return refused(400);
            request += line.left(colon) + ": " + value + "\r\n";
        }
        head.headers.append({name, value});
    }
    // A WebSocket client asked for the push channel on the wrong port: told so once,
    // never handed to a WebSocket server that is not there.
    if (webSocket || first[0] == "CONNECT")
        return refused(400, "No protocol upgrade on this port\n");
    // The connection's options without the upgrade and the headers only it named.
    if (const QByteArray kept = connectionOptions(connection); !kept.isEmpty())
        request += "Connection: " + kept + "\r\n";
    if (head.length > 0)
        request += "Content-Length: " + QByteArray::number(head.length) + "\r\n";
    request += "\r\n";
    read.closeAfter =
        hasToken(connection, "close") || (first[2] == "HTTP/1.0" && !hasToken(connection, "keep-alive"));
    read.request = std::move(request);
    return read;
}

qint64 DaemonListener::bodyLimitMs(qint64 length)
{
    return bodyBaseMs + (std::max<qint64>(0, length) + bodyChunkBytes - 1) / bodyChunkBytes * bodyMsPerChunk;
}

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
    // The toolkit's own accepting takes every connection waiting at once, heeds no pause
    // (taking a connection up resumes it) and knows no bound: it never takes one, the
    // acceptor below does.
    setMaxPendingConnections(0);
}

DaemonListener::~DaemonListener()
{
    // The sockets report their end to this object; they go while it is whole.
    delete std::exchange(m_acceptor, nullptr);
    QTcpServer::close();
    delete std::exchange(m_unopenedNotifier, nullptr);
    if (m_unopenedWatch >= 0)
        ::close(std::exchange(m_unopenedWatch, -1));
    for (const int descriptor : std::exchange(m_accepted, {}))
        ::close(descriptor);
    for (const int descriptor : std::exchange(m_urgentTaken, {}))
        ::close(descriptor);
    for (const auto &young : std::exchange(m_young, {}))
        ::close(young.first);
    std::unordered_map<DaemonSocket *, Connection> connections;
    connections.swap(m_connections);
    for (auto &[socket, c] : connections) {
        socket->onDestroyed = nullptr;
        delete socket;
    }
}

bool DaemonListener::startListening(const QHostAddress &address, quint16 port)
{
    setListenBacklogSize(listenBacklog);
    if (!listen(address, port))
        return false;
    m_acceptor = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &DaemonListener::acceptWaiting);
    m_unopenedWatch = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_unopenedWatch >= 0) {
        m_unopenedNotifier = new QSocketNotifier(m_unopenedWatch, QSocketNotifier::Read, this);
        connect(m_unopenedNotifier, &QSocketNotifier::activated, this, &DaemonListener::lookAtUnopened);
    }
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

int DaemonListener::takeWaiting(bool &stop)
{
    for (;;) {
        const int descriptor =
            ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0)
            return descriptor;
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        stop = true;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        // No descriptor left (the rest of the program holds them): tried again a little
        // later rather than at once and without end.
        if (m_warnings.allow(QStringLiteral("accept failed"), QString()))
            qCWarning(lcX).noquote() << "accept failed:" << qt_error_string(errno) << "open connections"
                                     << connectionCount();
        m_acceptor->setEnabled(false);
        QTimer::singleShot(250, m_acceptor, [notifier = m_acceptor] { notifier->setEnabled(true); });
        return -1;
    }
}

int DaemonListener::waitingToBeAccepted() const
{
    // For a listening socket the system reports its queue of connections not yet accepted
    // as the segments not acknowledged.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    return int(info.tcpi_unacked);
}

bool DaemonListener::backlogDeep() const
{
    const int waiting = waitingToBeAccepted();
    return waiting > shedQueue || (waiting > 0 && int(m_accepted.size()) > openingQueue);
}

DaemonListener::Look DaemonListener::lookAt(int descriptor) const
{
    char bytes[peekBytes];
    const ssize_t got = ::recv(descriptor, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0)
        return Look::Plain; // the client has gone already
    if (got < 0)
        return Look::Unfinished;
    // Framed and read as the connection's reader will once it is opened: what this look
    // rates urgent is what that reader serves first.
    qsizetype start = 0;
    skipBlankLines(bytes, got, start);
    qsizetype at = start;
    int lineLength = 0;
    if (!scanHead(bytes, got, at, lineLength))
        return Look::Unfinished;
    const QByteArray text(bytes + start, at - start);
    // Only a halt or a request with credentials can be urgent; the rest are not judged
    // twice.
    if (!text.contains("/halt") && !text.toLower().contains("authorization"))
        return Look::Plain;
    const ReadHead read = readHead(text);
    if (read.status != 0)
        return Look::Plain;
    const Verdict verdict = m_admit ? m_admit(read.head) : Verdict{};
    return verdict.status == 0 && (verdict.urgent || verdict.authorised) ? Look::Urgent : Look::Plain;
}

bool DaemonListener::bringsUrgent(int descriptor) const
{
    return lookAt(descriptor) == Look::Urgent;
}

qint64 DaemonListener::waitedMs(int descriptor)
{
    // Since the last segment the client sent: for a connection it has sent nothing on,
    // since its connect completed.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    return info.tcpi_last_ack_recv;
}

void DaemonListener::acceptWaiting()
{
    m_openPosted = false;
    m_sinceTakingUp.start();
    const int listening = int(socketDescriptor());
    // A crowd connecting without pause would otherwise keep the event loop here, and the
    // connections taken up from being read.
    QElapsedTimer spent;
    spent.start();
    bool stop = false;
    // Taking a connection up costs a few microseconds, opening it a hundred and more: what
    // waits is taken up first, and a halt or a client with the token among a crowd that
    // connected just before it is opened, read and served at once, not after the crowd
    // was opened. The rest are opened in order of arrival, a step at a time.
    while (m_acceptor && !stop && spent.elapsed() < stepMs) {
        openUrgentTaken();
        bool full = false;
        if (connectionCount() >= m_maxConnections) {
            // Those taken up hold their room already and are opened first: room is made
            // among open connections. Room is made only for a connection that is there:
            // the bound is never passed, not even for the moment between accepting one
            // and closing another. But a line controller behind a crowd taken up in one
            // go would wait for all of it to be opened: while the crowd's backlog is deep,
            // what waits is taken up and looked at meanwhile.
            pollfd waiting{listening, POLLIN, 0};
            const bool more = ::poll(&waiting, 1, 0) == 1;
            const bool deep = more && backlogDeep();
            if (deep)
                takeUpDeepQueue(stepMs - spent.elapsed());
            if (!m_accepted.empty()) {
                openFirstAccepted();
                continue;
            }
            if (deep)
                continue;
            if (!more)
                break;
            full = !makeRoom();
        }
        const int descriptor = takeWaiting(stop);
        if (descriptor < 0)
            break;
        if (full) {
            // Every connection holds the token or a halt: the new one, unread, is none of
            // them as far as is known.
            if (m_warnings.allow(QStringLiteral("connection limit"), QString()))
                qCWarning(lcX) << "connection limit reached, a new connection turned away at once:"
                               << m_maxConnections;
            turnAway(descriptor);
            continue;
        }
        if (!bringsUrgent(descriptor)) {
            m_accepted.push_back(descriptor);
            watchUnopened(descriptor, Unopened::Accepted);
        } else if (DaemonSocket *socket = open(descriptor))
            readNow(socket);
    }
    QElapsedTimer opening;
    opening.start();
    while (!m_accepted.empty() && opening.elapsed() < stepMs)
        openFirstAccepted();
    announce();
    // Served after those opened in this turn: they came no later than the urgent request,
    // and are no less recently active when room is to be made.
    if (!m_urgentQueue.empty())
        step();
    if (!m_accepted.empty() && !std::exchange(m_openPosted, true))
        QMetaObject::invokeMethod(this, &DaemonListener::acceptWaiting, Qt::QueuedConnection);
}

void DaemonListener::takeUpDeepQueue(qint64 forMs)
{
    if (m_deepTaking)
        return;
    m_deepTaking = true;
    QElapsedTimer spent;
    spent.start();
    bool stop = false;
    while (m_acceptor && !stop && spent.elapsed() < forMs && connectionCount() >= m_maxConnections &&
           backlogDeep()) {
        const int descriptor = takeWaiting(stop);
        if (descriptor < 0)
            break;
        const Look look = lookAt(descriptor);
        if (look == Look::Unfinished && waitedMs(descriptor) < judgeAfterMs) {
            // Taken up at once after its connect, its client may not have sent yet what it
            // connected for: it is given room as the rule for making room says, and waits
            // unopened, where no room is made, until it has sent or is old enough to judge.
            if (!makeRoom()) {
                ::close(descriptor);
                continue;
            }
            QElapsedTimer taken;
            taken.start();
            m_young.push_back({descriptor, taken});
            watchUnopened(descriptor, Unopened::Young);
            continue;
        }
        if (look != Look::Urgent) {
            ++m_shed;
            if (m_warnings.allow(QStringLiteral("connections waiting"), QString()))
                qCWarning(lcX).noquote()
                    << "connection limit reached with more connections waiting than" << shedQueue
                    << "to be accepted: new ones without an urgent request turned away at once," << m_shed
                    << "so far";
            turnAway(descriptor);
            continue;
        }
        // Its room is made now, and it is opened, read and served as soon as nothing is
        // in the middle of serving another.
        if (!makeRoom()) {
            ::close(descriptor);
            continue;
        }
        m_urgentTaken.push_back(descriptor);
    }
    m_deepTaking = false;
    m_sinceTakingUp.start();
}

void DaemonListener::openUrgentTaken()
{
    while (!m_urgentTaken.empty()) {
        const int descriptor = m_urgentTaken.front();
        m_urgentTaken.pop_front();
        if (DaemonSocket *socket = open(descriptor))
            readNow(socket);
    }
    // Those waiting to be judged are opened once they have sent something, or once they
    // are old enough to be judged as any connection is; the newest wait longest.
    // Picked first: reading one opened may come back here.
    std::vector<std::pair<int, bool>> judged; // descriptor, urgent
    for (auto at = m_young.begin(); at != m_young.end();) {
        const auto [descriptor, taken] = *at;
        int waiting = 0;
        const bool sent = ::ioctl(descriptor, FIONREAD, &waiting) != 0 || waiting > 0;
        if (!sent && taken.elapsed() < judgeAfterMs) {
            ++at;
            continue;
        }
        at = m_young.erase(at);
        judged.push_back({descriptor, sent && bringsUrgent(descriptor)});
    }
    for (const auto &[descriptor, urgent] : judged)
        if (DaemonSocket *socket = open(descriptor); socket && urgent)
            readNow(socket);
    announce();
    // Nothing else may come round to them: the listener looks again when the oldest is
    // old enough.
    if (!m_young.empty() && !std::exchange(m_youngLookPosted, true))
        QTimer::singleShot(std::max<qint64>(1, judgeAfterMs - m_young.front().second.elapsed() + 1), this,
                           [this] {
                               m_youngLookPosted = false;
                               openUrgentTaken();
                           });
}

void DaemonListener::watchUnopened(int descriptor, Unopened kind)
{
    if (m_unopenedWatch < 0)
        return;
    // Edge-triggered: told once for each arrival, and a connection that has sent before
    // it is watched is told at once.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLET;
    event.data.u64 = (quint64(kind) << 32) | quint32(descriptor);
    ::epoll_ctl(m_unopenedWatch, EPOLL_CTL_ADD, descriptor, &event);
}

void DaemonListener::lookAtUnopened()
{
    if (m_unopenedWatch < 0)
        return;
    bool youngSent = false;
    epoll_event events[64];
    for (;;) {
        const int count = ::epoll_wait(m_unopenedWatch, events, 64, 0);
        if (count <= 0)
            break;
        for (int i = 0; i < count; ++i) {
            const auto kind = Unopened(events[i].data.u64 >> 32);
            const int descriptor = int(quint32(events[i].data.u64));
            if (kind == Unopened::Young) {
                youngSent = true;
                continue;
            }
            // Opened only while it is still waiting: serving the one before may have
            // opened or closed it, and its number may name another connection by now.
            if (!bringsUrgent(descriptor))
                continue;
            const auto at = std::find(m_accepted.begin(), m_accepted.end(), descriptor);
            if (at == m_accepted.end())
                continue;
            m_accepted.erase(at);
            if (DaemonSocket *socket = open(descriptor))
                readNow(socket);
        }
        if (count < 64)
            break;
    }
    if (youngSent)
        openUrgentTaken();
    else
        announce();
    if (!m_urgentQueue.empty())
        step();
}

void DaemonListener::keepQueueShort()
{
    // The event loop may take long to come round to the acceptor while thousands of
    // connections are read and served; meanwhile the system's queue fills, and a full one
    // drops new connections, a line controller's among them, for a second and more.
    if (m_deepTaking || !m_sinceTakingUp.isValid() || m_sinceTakingUp.elapsed() < takeUpEveryMs)
        return;
    m_sinceTakingUp.start();
    if (m_acceptor && connectionCount() >= m_maxConnections && backlogDeep())
        takeUpDeepQueue(stepMs / 5);
    if (!m_urgentTaken.empty() || !m_young.empty())
        openUrgentTaken();
}

void DaemonListener::openFirstAccepted()
{
    const int descriptor = m_accepted.front();
    m_accepted.pop_front();
    open(descriptor);
}

DaemonSocket *DaemonListener::open(int descriptor)
{
    if (m_unopenedWatch >= 0)
        ::epoll_ctl(m_unopenedWatch, EPOLL_CTL_DEL, descriptor, nullptr);
    auto *client = new QTcpSocket;
    if (!client->setSocketDescriptor(descriptor)) {
        delete client;
        ::close(descriptor);
        return nullptr;
    }
    // The client's bytes stay in the kernel until they are wanted.
    client->setReadBufferSize(readChunkBytes);
    client->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, sendBufferBytes);
    auto *socket = new DaemonSocket(client, this);
    socket->onDestroyed = [this](DaemonSocket *gone) { forget(gone); };
    Connection &c = m_connections[socket];
    c.lastActivity.start();
    c.place = m_activity[Silent].insert(m_activity[Silent].end(), socket);
    connect(client, &QTcpSocket::readyRead, this, [this, socket] { advance(socket); });
    connect(client, &QTcpSocket::bytesWritten, this, [this, socket] {
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->second.gone)
            return;
        noteUnsent(socket, it->second);
        // Reading and serving stopped while the answers waiting passed a bound; they go
        // on here, also when every answer has gone out: no new byte would wake them.
        advance(socket);
    });
    connect(client, &QTcpSocket::disconnected, this, [this, socket] { clientGone(socket); });
    {
        const QSignalBlocker quiet(this);
        addPendingConnection(socket);
    }
    m_unannounced.push_back(socket);
    return socket;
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

bool DaemonListener::hasUnread(DaemonSocket *socket)
{
    int waiting = 0;
    return socket->client()->bytesAvailable() > 0 ||
           (::ioctl(int(socket->client()->socketDescriptor()), FIONREAD, &waiting) == 0 && waiting > 0);
}

void DaemonListener::readNow(DaemonSocket *socket)
{
    announce();
    socket->client()->waitForReadyRead(0);
    advance(socket);
}

bool DaemonListener::makeRoom()
{
    for (int rank = Silent; rank < Kept; ++rank) {
        Activity &activity = m_activity[rank];
        int reads = 0;
        for (auto at = activity.begin(); at != activity.end();) {
            DaemonSocket *socket = *at;
            Connection &c = m_connections.at(socket);
            if (!c.announced)
                announce();
            // Bytes waiting unread begin a request (a halt or the token among them): such
            // a connection is read and judged by them, not closed as one that sent nothing.
            // A crowd's connections opened in one go all have them; a few are read here
            // and the rest are passed over (looking costs a microsecond, reading a hundred
            // and more), read as their turn comes, so that making room for one connection
            // does not read thousands.
            if (rank < Begun && hasUnread(socket)) {
                if (reads++ < roomReads) {
                    readNow(socket);
                    // Reading may have moved or closed any of them: looked at again from
                    // the front.
                    at = activity.begin();
                } else {
                    ++at;
                }
                continue;
            }
            close(socket, c,
                  rank == Begun ? "connection limit reached, a request begun closed"
                                : "connection limit reached, the least recently active connection closed");
            return true;
        }
    }
    // Last, those taken up young and not opened yet: the oldest that has still sent nothing.
    // One that has sent is opened instead, to be judged as any other.
    while (!m_young.empty()) {
        const int descriptor = m_young.front().first;
        m_young.pop_front();
        int waiting = 0;
        if (::ioctl(descriptor, FIONREAD, &waiting) == 0 && waiting == 0) {
            if (m_warnings.allow(QStringLiteral("connection limit"), QString()))
                qCWarning(lcX) << "connection limit reached, a connection that has sent nothing yet closed";
            ::close(descriptor);
            return true;
        }
        const bool urgent = bringsUrgent(descriptor);
        if (DaemonSocket *socket = open(descriptor)) {
            if (urgent)
                readNow(socket);
            // Opened, it can be judged as any other connection.
            return makeRoom();
        }
        return true;
    }
    return false;
}

void DaemonListener::forget(DaemonSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &c = it->second;
    // A socket made later can take the gone one's address: an entry left in the run queue
    // would serve it out of its turn, in the urgent queue even when it is not urgent.
    if (c.queued) {
        std::erase(m_urgentQueue, socket);
        std::erase(m_queue, socket);
    }
    dropQueued(c);
    m_bodyBytes -= std::exchange(c.heldBudget, 0);
    m_unsentBytes -= std::exchange(c.unsent, 0);
    if (c.gone)
        --m_goneCount;
    else
        m_activity[c.rank].erase(c.place);
    m_connections.erase(it);
}

bool DaemonListener::mayWarn(const QTcpSocket *client, const char *kind)
{
    return m_warnings.allow(QLatin1String(kind), client->peerAddress().toString());
}

void DaemonListener::touch(Connection &c)
{
    c.lastActivity.start();
    if (c.gone)
        return;
    const Rank rank = rankOf(c);
    m_activity[rank].splice(m_activity[rank].end(), m_activity[c.rank], c.place);
    c.rank = rank;
}

DaemonListener::Rank DaemonListener::rankOf(const Connection &c)
{
    // Kept: a client with the token, and one with a halt to serve (a halt that may halt).
    if (c.authorised || (!c.ready.isEmpty() && c.ready.first().urgent))
        return Kept;
    // A refused request's connection ends once its answer is out; until then its answer
    // is one being sent.
    const bool begun = c.held || !c.ready.isEmpty() || c.unsent > 0 || !c.request.isEmpty() ||
                       !c.head.isEmpty() || c.state == Connection::Body || c.inboxAt < c.inbox.size();
    if (begun)
        return Begun;
    return c.served ? Served : Silent;
}

void DaemonListener::sweep()
{
    m_warnings.sweep();
    QList<QPair<DaemonSocket *, const char *>> expired;
    for (auto &[socket, c] : m_connections) {
        if (c.gone)
            continue;
        // Also while an earlier request is answered: the body keeps its budget meanwhile.
        if (c.state == Connection::Body && c.bodyStarted.isValid() && c.bodyStarted.elapsed() > c.bodyMs)
            expired.append({socket, "request body not complete in time"});
        else if (c.held)
            continue;
        else if (c.state == Connection::Head && c.headStarted.isValid() && c.headStarted.elapsed() > m_headMs)
            expired.append({socket, "request head not complete in time"});
        else if (c.lastActivity.elapsed() > m_idleMs)
            expired.append({socket, nullptr});
    }
    for (const auto &[socket, why] : std::as_const(expired)) {
        auto it = m_connections.find(socket);
        if (it != m_connections.end() && !it->second.gone)
            close(socket, it->second, why);
    }
}

void DaemonListener::hold(QTcpSocket *socket)
{
    auto it = m_connections.find(static_cast<DaemonSocket *>(socket));
    if (it != m_connections.end())
        it->second.held = true;
}

void DaemonListener::release(QTcpSocket *socket)
{
    auto *own = static_cast<DaemonSocket *>(socket);
    auto it = m_connections.find(own);
    if (it == m_connections.end())
        return;
    Connection &c = it->second;
    c.held = false;
    m_bodyBytes -= std::exchange(c.heldBudget, 0);
    if (c.gone)
        return own->markDisconnected();
    touch(c);
    // The answer was written just before.
    noteUnsent(own, c);
    if (std::exchange(c.closeAfterHeld, false))
        return endAfterAnswer(own, c);
    advance(own);
}

void DaemonListener::closeAll()
{
    announce();
    delete std::exchange(m_acceptor, nullptr);
    QTcpServer::close();
    delete std::exchange(m_unopenedNotifier, nullptr);
    if (m_unopenedWatch >= 0)
        ::close(std::exchange(m_unopenedWatch, -1));
    for (const int descriptor : std::exchange(m_accepted, {}))
        ::close(descriptor);
    for (const int descriptor : std::exchange(m_urgentTaken, {}))
        ::close(descriptor);
    for (const auto &young : std::exchange(m_young, {}))
        ::close(young.first);
    QList<DaemonSocket *> sockets;
    for (const auto &[socket, c] : m_connections)
        if (!c.gone)
            sockets.append(socket);
    for (DaemonSocket *socket : std::as_const(sockets)) {
        socket->client()->abort();
        clientGone(socket);
    }
}

void DaemonListener::close(DaemonSocket *socket, Connection &c, const char *why)
{
    if (why && mayWarn(socket->client(), why))
        qCWarning(lcX).noquote() << "connection closed:" << why << socket->client()->peerAddress().toString();
    c.closing = true;
    dropQueued(c);
    // Closed at once: the descriptor is free again for the next client.
    socket->client()->abort();
    clientGone(socket);
}

void DaemonListener::clientGone(DaemonSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->second.gone)
        return;
    Connection &c = it->second;
    c.gone = true;
    ++m_goneCount;
    m_activity[c.rank].erase(c.place);
    dropQueued(c);
    // What it had not taken goes with its socket.
    m_unsentBytes -= std::exchange(c.unsent, 0);
    c.bodyStarted.invalidate();
    c.inbox.clear();
    c.inboxAt = 0;
    c.head.clear();
    // A request still answered on another thread keeps its connection until release.
    if (!c.held)
        socket->markDisconnected();
}

void DaemonListener::advance(DaemonSocket *socket)
{
    keepQueueShort();
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->second.gone)
        return;
    Connection &c = it->second;
    fill(socket, c);
    if (c.gone)
        return;
    touch(c);
    enqueue(socket, c);
}

bool DaemonListener::mayServe(const DaemonSocket *socket, const Connection &c) const
{
    if (c.held || c.gone || c.closing || c.ready.isEmpty())
        return false;
    const qint64 unsent = socket->client()->bytesToWrite();
    // Many clients that do not take their answers would hold them all in this process:
    // while they hold much, those with answers waiting are served nothing more, and the
    // one with nothing waiting (a halt) is served at once. A client with the token is
    // never kept waiting for those without it.
    const bool waitsForOthers = !c.authorised && m_unsentBytes > maxUnsentTotalBytes / 2 && unsent > 0;
    return unsent <= maxUnsentBytes && !waitsForOthers;
}

void DaemonListener::enqueue(DaemonSocket *socket, Connection &c)
{
    if (c.queued || !mayServe(socket, c))
        return;
    c.queued = true;
    (c.authorised || c.ready.first().urgent ? m_urgentQueue : m_queue).push_back(socket);
    if (!std::exchange(m_stepPosted, true))
        QMetaObject::invokeMethod(this, &DaemonListener::step, Qt::QueuedConnection);
}

void DaemonListener::step()
{
    m_stepPosted = false;
    keepQueueShort();
    announce();
    // While connections wait to be accepted, the rest of the queue gets a fifth of the
    // step: a halt among them is taken up and read all the sooner.
    pollfd waiting{int(socketDescriptor()), POLLIN, 0};
    const int plainMs =
        m_acceptor && (!m_accepted.empty() || ::poll(&waiting, 1, 0) == 1) ? stepMs / 5 : stepMs;
    QElapsedTimer spent;
    spent.start();
    while (!m_urgentQueue.empty() || (!m_queue.empty() && spent.elapsed() < plainMs)) {
        if (spent.elapsed() >= stepMs)
            break;
        const bool urgent = !m_urgentQueue.empty();
        std::deque<DaemonSocket *> &from = urgent ? m_urgentQueue : m_queue;
        DaemonSocket *socket = from.front();
        from.pop_front();
        // One closed meanwhile and not yet forgotten is passed over; one forgotten has left
        // the queue with its entries.
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || !it->second.queued)
            continue;
        it->second.queued = false;
        serveOne(socket, it->second);
        // An urgent answer leaves now, not once the event loop has gone round the
        // connections a crowd has just opened.
        if (urgent && !it->second.gone)
            socket->client()->flush();
    }
    if ((!m_urgentQueue.empty() || !m_queue.empty()) && !std::exchange(m_stepPosted, true))
        QMetaObject::invokeMethod(this, &DaemonListener::step, Qt::QueuedConnection);
}

void DaemonListener::serveOne(DaemonSocket *socket, Connection &c)
{
    if (!mayServe(socket, c))
        return;
    Pending pending = c.ready.takeFirst();
    c.readyBytes -= pending.request.size() + pending.answer.size();
    deliver(socket, c, std::move(pending));
    if (c.gone)
        return;
    noteUnsent(socket, c);
    advance(socket);
}

void DaemonListener::fill(DaemonSocket *socket, Connection &c)
{
    QTcpSocket *client = socket->client();
    while (!c.gone && !c.closing) {
        if (c.ready.size() > maxRequestsAhead)
            return close(socket, c, "too many requests ahead of their answers");
        // One request ready is served in its turn before the next is framed; while the
        // server holds one, those behind it are framed and counted.
        if (!c.ready.isEmpty() && !c.held)
            return;
        // A client that does not take its answers waits for them before anything more
        // is read from it; the idle limit ends a client that never does.
        if (client->bytesToWrite() > maxUnsentBytes)
            return;
        if (!c.ready.isEmpty() && c.readyBytes + c.request.size() >= maxUnsentBytes)
            return;
        if (c.inboxAt >= c.inbox.size()) {
            if (client->bytesAvailable() <= 0)
                return;
            // No more than there is: an array of the full chunk would stay with each of
            // thousands of connections that sent a line.
            c.inbox = client->read(std::min(readChunkBytes, client->bytesAvailable()));
            c.inboxAt = 0;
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
            c.bodyStarted.invalidate();
            if (!c.discardBody)
                queueRequest(c);
            c.discardBody = false;
            return;
        }
        case Connection::Head: {
            // The clock runs from the first byte, blank lines included: a client sending
            // one byte at a time never completes a head and never looks idle either.
            if (!c.headStarted.isValid())
                c.headStarted.start();
            if (c.head.isEmpty())
                skipBlankLines(data, size, at);
            const qsizetype start = at;
            const bool complete = scanHead(data, size, at, c.lineLength);
            c.head.append(data + start, at - start);
            if (c.head.size() > maxHeaderBytes)
                return refuse(socket, c, 431, "Request Header Fields Too Large");
            if (!complete)
                return;
            c.headStarted.invalidate();
            headComplete(socket, c);
            return;
        }
        }
    }
}

void DaemonListener::queueRequest(Connection &c)
{
    c.readyBytes += c.request.size();
    c.ready.append(Pending{std::exchange(c.request, {}),
                           std::exchange(c.authorization, {}),
                           {},
                           std::exchange(c.closeAfter, false),
                           std::exchange(c.budget, 0),
                           std::exchange(c.urgent, false)});
    // Nothing after a request that ends the connection is read as a request.
    if (c.ready.last().closeAfter) {
        c.state = Connection::Drain;
        c.remaining = std::numeric_limits<qint64>::max();
    }
}

void DaemonListener::headComplete(DaemonSocket *socket, Connection &c)
{
    c.lineLength = 0;
    ReadHead read = readHead(std::exchange(c.head, {}));
    if (read.status != 0)
        return refuse(socket, c, read.status, reasonOf(read.status), read.body);
    const Head &head = read.head;
    QByteArray request = std::move(read.request);
    c.authorization = std::move(read.authorization);
    c.closeAfter = read.closeAfter;
    const Verdict verdict = m_admit ? m_admit(head) : Verdict{0, 0, {}, {}};
    if (head.length > verdict.cap) {
        if (mayWarn(socket->client(), "body too large"))
            qCWarning(lcX).noquote() << "body too large:" << head.length << "bytes for"
                                     << outsideText(head.method + ' ' + head.path) << "limit" << verdict.cap;
        refuse(socket, c, 413, "Payload Too Large");
        c.remaining = head.length;
        return;
    }
    c.remaining = head.length;
    c.state = c.remaining > 0 ? Connection::Body : Connection::Head;
    if (c.state == Connection::Body) {
        c.bodyStarted.start();
        c.bodyMs = bodyLimitMs(head.length);
    }
    Verdict refusal = verdict;
    // A request with the token never waits for bodies without one.
    if (refusal.status == 0 && m_bodyBytes + head.length > m_bodyBudget &&
        (verdict.yields || !makeBodyRoom(socket, head.length))) {
        refusal.status = 503;
        refusal.body = "Service Unavailable\n";
        refusal.headers = {{"Retry-After", "1"}};
        refusal.why = QStringLiteral("body of %1 bytes over the budget, %2 of %3 in use")
                          .arg(head.length)
                          .arg(m_bodyBytes)
                          .arg(m_bodyBudget);
    }
    if (refusal.status != 0) {
        if (mayWarn(socket->client(), "request refused"))
            qCWarning(lcX).noquote() << "request refused:" << outsideText(head.method + ' ' + head.path)
                                     << refusal.why;
        // Answered in the request's turn; its body is read past without being kept.
        c.discardBody = true;
        c.authorization.clear();
        const QByteArray answer =
            answerText(refusal.status, reasonOf(refusal.status), refusal.body, refusal.headers, c.closeAfter);
        c.readyBytes += answer.size();
        c.ready.append(Pending{{}, {}, answer, std::exchange(c.closeAfter, false), 0});
        if (c.ready.last().closeAfter)
            c.state = Connection::Drain;
        return;
    }
    c.budget = head.length;
    c.yields = verdict.yields;
    c.urgent = verdict.urgent;
    c.authorised = c.authorised || verdict.authorised;
    m_bodyBytes += head.length;
    request.reserve(request.size() + head.length);
    c.request = std::move(request);
    if (c.state == Connection::Head)
        queueRequest(c);
}

bool DaemonListener::makeBodyRoom(const DaemonSocket *asking, qint64 need)
{
    QList<QPair<qint64, DaemonSocket *>> yielding; // waited ms, connection
    qint64 held = 0;
    for (auto &[socket, c] : m_connections) {
        if (socket == asking || c.gone || c.state != Connection::Body || !c.yields || c.discardBody ||
            c.budget <= 0)
            continue;
        yielding.append({c.bodyStarted.isValid() ? c.bodyStarted.elapsed() : 0, socket});
        held += c.budget;
    }
    if (m_bodyBytes - held + need > m_bodyBudget)
        return false;
    std::sort(yielding.begin(), yielding.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[waited, socket] : std::as_const(yielding)) {
        if (m_bodyBytes + need <= m_bodyBudget)
            break;
        auto it = m_connections.find(socket);
        if (it != m_connections.end() && !it->second.gone)
            close(socket, it->second, "body without the token closed for one with it");
    }
    return m_bodyBytes + need <= m_bodyBudget;
}

void DaemonListener::noteUnsent(DaemonSocket *socket, Connection &c)
{
    const qint64 now = c.gone ? 0 : socket->client()->bytesToWrite();
    m_unsentBytes += now - std::exchange(c.unsent, now);
    if (m_unsentBytes > maxUnsentTotalBytes)
        shedUnsent();
}

void DaemonListener::shedUnsent()
{
    // In the order connections make room: those without the token first, however little
    // they hold (an authorised answer, a whole snapshot, is larger than any open route's),
    // each least recently active first. One that reads what it asked for (a halt) moves
    // bytes and is last; one that reads nothing holds answers and moved none for longest.
    // Down to three quarters, so that the next answer does not start it over.
    for (Activity &activity : m_activity) {
        for (auto at = activity.begin();
             at != activity.end() && m_unsentBytes > maxUnsentTotalBytes / 4 * 3;) {
            DaemonSocket *socket = *at++;
            Connection &c = m_connections.at(socket);
            if (c.unsent > 0)
                close(socket, c, "answers not taken over the bound for all clients");
        }
    }
    // Only here, and spaced out: handing memory back stands the thread still for a tenth
    // of a second and more, and a crowd that never reads brings the answers it holds back
    // over the bound as fast as they are shed.
    FreedMemory::handBack();
}

void DaemonListener::refuse(DaemonSocket *socket, Connection &c, int status, const QByteArray &reason,
                            const QByteArray &body)
{
    if (mayWarn(socket->client(), "request refused"))
        qCWarning(lcX).noquote() << "request refused:" << status << reason
                                 << socket->client()->peerAddress().toString();
    // Whatever follows on the connection is never served; answers to requests before
    // this one still go out first.
    c.state = Connection::Drain;
    c.remaining = std::numeric_limits<qint64>::max();
    c.head.clear();
    c.headStarted.invalidate();
    m_bodyBytes -= std::exchange(c.budget, 0);
    c.request.clear();
    c.authorization.clear();
    c.closeAfter = false;
    c.bodyStarted.invalidate();
    const QByteArray answer = answerText(status, reason, body.isEmpty() ? reason + '\n' : body, {}, true);
    c.readyBytes += answer.size();
    c.ready.append(Pending{{}, {}, answer, true, 0});
}

void DaemonListener::dropQueued(Connection &c)
{
    for (const Pending &pending : std::as_const(c.ready))
        m_bodyBytes -= pending.budget;
    c.ready.clear();
    c.readyBytes = 0;
    m_bodyBytes -= std::exchange(c.budget, 0);
    c.request.clear();
}

void DaemonListener::endAfterAnswer(DaemonSocket *socket, Connection &c)
{
    c.closing = true;
    // Sends what is queued first.
    socket->client()->disconnectFromHost();
}

void DaemonListener::deliver(DaemonSocket *socket, Connection &c, Pending pending)
{
    QTcpSocket *client = socket->client();
    if (!pending.answer.isEmpty()) {
        client->write(pending.answer);
        if (!pending.closeAfter)
            return;
        c.answeredRefusal = true;
        dropQueued(c);
        if (c.remaining <= 0) {
            client->disconnectFromHost();
            return;
        }
        // Closing while the client still sends could reset the connection before it
        // reads the answer; the drain ends with the announced body or the time limit.
        // Meanwhile the client is told that nothing more comes.
        client->flush();
        if (client->bytesToWrite() == 0)
            ::shutdown(int(client->socketDescriptor()), SHUT_WR);
        QTimer::singleShot(drainLimitMs, client, [client] { client->disconnectFromHost(); });
        return;
    }
    c.served = true;
    socket->setAuthorization(pending.authorization);
    socket->feed(std::move(pending.request));
    socket->setAuthorization({});
    // A request the server could not parse leaves it deaf to this connection.
    if (!socket->isReading() && !c.gone) {
        m_bodyBytes -= pending.budget;
        return close(socket, c, "request not understood");
    }
    if (c.held) {
        // The server keeps the body until the answer is written.
        c.heldBudget = pending.budget;
        c.closeAfterHeld = pending.closeAfter;
        return;
    }
    m_bodyBytes -= pending.budget;
    if (pending.closeAfter && !c.gone)
        endAfterAnswer(socket, c);
}
