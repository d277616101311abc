#include "Ws.h"

#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

Ws::Ws(QObject *parent) : WebSocketHub(5000, parent), m_access(objectRegistry.config)
{
    setHost(m_access.listenAddress().toString());
    setPort(m_access.wsPort());
    createServer();
    if (!m_access.isValid()) {
        qCCritical(lcX).noquote() << "failed to listen on port" << m_port << m_access.problem();
    } else if (!webSocketServer->listen(m_access.listenAddress(), quint16(m_port))) {
        qCCritical(lcX).noquote() << "failed to listen on port" << m_port << webSocketServer->errorString();
    } else {
        m_access.warnIfOpen();
        qCInfo(lcX) << "ws started." << m_host << webSocketServer->serverPort();
    }
    connect(this, &Ws::broadcast, this, &Ws::onBroadcast);
    if (ActiveObject *active = objectRegistry.activeObject)
        // Queued even from this thread: a change made here right after one made on a mode
        // thread must not overtake the other's push.
        connect(active, &ActiveObject::activeIdSet, this, &Ws::broadcastActiveId, Qt::QueuedConnection);
}

Ws::~Ws()
{
    // The clients go while the rate table they clean up after still exists.
    qDeleteAll(std::exchange(clients, {}));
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
    return webSocketServer->isListening();
}

quint16 Ws::serverPort() const
{
    return webSocketServer->serverPort();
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
        qCWarning(lcX).noquote() << "ws refused:" << why;
        authenticator->setAllowed(false);
    }
}

bool Ws::admit(QWebSocket *socket)
{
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
        return true;
    }
    qCWarning(lcX).noquote() << "ws refused:" << why;
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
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
    if (!rate.warned)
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
