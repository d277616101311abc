#include "Ws.h"

#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>
#include <sys/resource.h>

namespace {

// What one read takes from a client: a whole largest message, and a bound on the pongs
// Qt answers to it by itself before the backlog is looked at again.
constexpr qint64 readBufferBytes = 2 * Ws::maxMessageBytes;
constexpr int quietWindowMs = 10000;

} // namespace

int Ws::defaultMaxConnections()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 256;
    return int(std::clamp<qint64>(qint64(limit.rlim_cur) / 8, 8, 256));
}

Ws::Ws(QObject *parent)
    : WebSocketHub(5000, parent), m_access(objectRegistry.config), m_maxConnections(defaultMaxConnections())
{
    setHost(m_access.listenAddress().toString());
    setPort(m_access.wsPort());
    createServer();
    // The server only does the handshakes: the connections are accepted here, so that
    // their number and the time a handshake takes are bounded.
    m_listener = new QTcpServer(this);
    m_listener->setProxy(QNetworkProxy::NoProxy);
    connect(m_listener, &QTcpServer::newConnection, this, &Ws::onTcpConnection);
    connect(m_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        warnQuietly(m_acceptWarning,
                    QStringLiteral("ws accept failed (%1), retried in a second").arg(int(error)));
        // Qt stops accepting after an error such as a full descriptor table.
        QTimer::singleShot(1000, m_listener, [this] { m_listener->resumeAccepting(); });
    });
    if (!m_access.isValid()) {
        qCCritical(lcX).noquote() << "failed to listen on port" << m_port << m_access.problem();
    } else if (!m_listener->listen(m_access.listenAddress(), quint16(m_port))) {
        qCCritical(lcX).noquote() << "failed to listen on port" << m_port << m_listener->errorString();
    } else {
        m_access.warnIfOpen();
        qCInfo(lcX) << "ws started." << m_host << m_listener->serverPort();
    }
    connect(this, &Ws::broadcast, this, &Ws::onBroadcast);
    if (ActiveObject *active = objectRegistry.activeObject)
        // Queued even from this thread: a change made here right after one made on a mode
        // thread must not overtake the other's push.
        connect(active, &ActiveObject::activeIdSet, this, &Ws::broadcastActiveId, Qt::QueuedConnection);
}

Ws::~Ws()
{
    m_listener->close();
    // The clients go while the tables they clean up after still exist.
    qDeleteAll(std::exchange(clients, {}));
    qDeleteAll(std::exchange(m_handshaking, {}));
}

void Ws::onTcpConnection()
{
    while (QTcpSocket *tcp = m_listener->nextPendingConnection()) {
        m_sockets.insert(tcp);
        connect(tcp, &QObject::destroyed, this, [this, tcp] {
            m_sockets.remove(tcp);
            m_handshaking.removeAll(tcp);
        });
        if (int(m_sockets.size()) > m_maxConnections && !closeOldestHandshake()) {
            warnQuietly(m_fullWarning,
                        QStringLiteral("ws connection refused, %1 clients connected").arg(m_maxConnections));
            forgetHandshake(tcp);
            continue;
        }
        m_handshaking.append(tcp);
        tcp->setReadBufferSize(readBufferBytes);
        connect(tcp, &QTcpSocket::disconnected, this, [this, tcp] {
            if (m_handshaking.contains(tcp))
                forgetHandshake(tcp);
        });
        // The server's origin event does not say whose handshake it is about: the address
        // is noted as each read reaches the server, whether it reads at once or queued.
        const auto note = [this, tcp] { handshakePeer = tcp->peerAddress().toString(); };
        connect(tcp, &QIODevice::readyRead, this, note);
        connect(tcp, &QIODevice::readyRead, this, note, Qt::QueuedConnection);
        QTimer::singleShot(handshakeLimitMs, tcp, [this, tcp] {
            if (!m_handshaking.contains(tcp))
                return;
            warnQuietly(m_handshakeWarning,
                        QStringLiteral("ws connection closed, no handshake within %1 ms from %2")
                            .arg(handshakeLimitMs)
                            .arg(tcp->peerAddress().toString()));
            forgetHandshake(tcp);
        });
        webSocketServer->handleConnection(tcp);
    }
}

bool Ws::closeOldestHandshake()
{
    if (m_handshaking.isEmpty())
        return false;
    QTcpSocket *oldest = m_handshaking.first();
    warnQuietly(m_fullWarning, QStringLiteral("ws connection limit (%1) reached, the oldest handshake closed")
                                   .arg(m_maxConnections));
    forgetHandshake(oldest);
    return true;
}

void Ws::forgetHandshake(QTcpSocket *tcp)
{
    // Its descriptor is closed here and now, well before the object goes.
    m_sockets.remove(tcp);
    m_handshaking.removeAll(tcp);
    tcp->abort();
    tcp->deleteLater();
}

void Ws::warnQuietly(Quiet &quiet, const QString &text)
{
    if (quiet.window.isValid() && quiet.window.elapsed() < quietWindowMs) {
        ++quiet.held;
        return;
    }
    if (quiet.held > 0)
        qCWarning(lcX).noquote() << text << QStringLiteral("(and %1 more like it)").arg(quiet.held);
    else
        qCWarning(lcX).noquote() << text;
    quiet.window.start();
    quiet.held = 0;
}

void Ws::setPort(int port)
{
    if (m_port == port)
        return;
    m_port = port;
    emit portChanged();
}

void Ws::setHost(const QString &host)
{
    if (m_host == host)
        return;
    m_host = host;
    emit hostChanged();
}

bool Ws::isListening() const
{
    return m_listener->isListening();
}

quint16 Ws::serverPort() const
{
    return m_listener->serverPort();
}

void Ws::push(const QJsonObject &notice)
{
    QMetaObject::invokeMethod(this, [this, notice] { emit broadcast(notice); });
}

void Ws::onOriginAuthenticationRequired(QWebSocketCorsAuthenticator *authenticator)
{
    WebSocketHub::onOriginAuthenticationRequired(authenticator);
    // The Host header is checked once the socket exists; here only a foreign page.
    m_access.setBoundPorts(0, serverPort());
    const QString why = m_access.refusal(authenticator->origin().toUtf8(), QByteArray());
    if (!why.isEmpty()) {
        if (mayWarn("ws refused", handshakePeer))
            qCWarning(lcX).noquote() << "ws refused:" << outsideText(why);
        authenticator->setAllowed(false);
    }
}

bool Ws::admit(QWebSocket *socket)
{
    // The handshake is done: the connection's socket now belongs to the client.
    QTcpSocket *tcp = nullptr;
    for (QTcpSocket *candidate : std::as_const(m_handshaking))
        if (candidate->peerPort() == socket->peerPort() &&
            candidate->peerAddress() == socket->peerAddress()) {
            tcp = candidate;
            break;
        }
    m_handshaking.removeAll(tcp);
    // Its handshake is over: its reads no longer name it.
    if (tcp)
        disconnect(tcp, &QIODevice::readyRead, this, nullptr);
    // The client does not take the socket with it when it goes: its place is freed then.
    connect(socket, &QObject::destroyed, this, [this, tcp = QPointer<QTcpSocket>(tcp)] {
        if (!tcp)
            return;
        m_sockets.remove(tcp);
        tcp->deleteLater();
    });
    const QNetworkRequest request = socket->request();
    const QString token =
        QUrlQuery(request.url()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // The handshake's Host header; the URL is made from it when the headers are not kept.
    QByteArray host = request.rawHeader("Host");
    if (host.isEmpty())
        host = request.url().authority().toLatin1();
    QString why = m_access.refusal(QByteArray(), host);
    if (why.isEmpty() && !m_access.tokenMatches(token))
        why = QStringLiteral("Authentication required");
    if (why.isEmpty()) {
        socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_rates.remove(socket); });
        // Qt answers pings by itself: the backlog is looked at as each read comes in, not
        // only on the timer, so a client that pings without reading is dropped in time.
        if (tcp)
            connect(tcp, &QIODevice::readyRead, this, [this, socket] {
                if (clients.contains(socket))
                    dropIfBacklogged(socket);
            });
        return true;
    }
    if (mayWarn("ws refused", socket->peerAddress().toString()))
        qCWarning(lcX).noquote() << "ws refused:" << outsideText(why) << socket->peerAddress().toString();
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
    // A peer that never answers the close does not keep its descriptor.
    QTimer::singleShot(handshakeLimitMs, socket, [socket] { socket->abort(); });
    return false;
}

bool Ws::withinRate(QWebSocket *socket)
{
    Rate &rate = m_rates[socket];
    if (!rate.window.isValid() || rate.window.elapsed() >= 1000) {
        rate.window.start();
        rate.count = 0;
        rate.warned = false;
    }
    if (++rate.count <= maxMessagesPerSecond)
        return true;
    if (!rate.warned && mayWarn("ws too fast", socket->peerAddress().toString()))
        qCWarning(lcX) << "ws client sends too fast, messages dropped:" << socket->peerAddress().toString();
    rate.warned = true;
    return false;
}

void Ws::broadcastActiveId(int id)
{
    emit broadcast(QJsonObject{{QStringLiteral("type"), QStringLiteral("idChanged")},
                               {QStringLiteral("payload"), QJsonObject{{QStringLiteral("id"), id}}}});
}

void Ws::broadcastNewConf()
{
    emit broadcast(QJsonObject{
        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("type"), QStringLiteral("newConf")}}}});
}

void Ws::onProcessTextMessage(QString message)
{
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!socket || !clients.contains(socket) || !withinRate(socket))
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
    QJsonObject relay;
    if (error.error == QJsonParseError::NoError)
        relay.insert(QStringLiteral("ack"), false);
    relay.insert(QStringLiteral("if"), socket->localAddress().toString());
    relay.insert(QStringLiteral("peer"), socket->peerAddress().toString());
    relay.insert(QStringLiteral("payload"), doc.object());
    onBroadcast(relay);
}
