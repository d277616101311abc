/*
 * Runs a plain WebSocket server and holds the admitted sockets in clients, the list that both
 * broadcasts and echoes go by. A new connection is wired up, put to admit and then listed; it
 * leaves the list when it disconnects or lets too many unsent bytes pile up. One timer emits the
 * time for broadcasting, a faster one looks for such backlogs. Log lines that clients can cause
 * pass through mayWarn, which bounds them.
 */
#include "WebSocketHub.h"

#include "core/Ex.h"

#include <QJsonDocument>
#include <QLocale>
#include <QNetworkProxy>
#include <QSslPreSharedKeyAuthenticator>
#include <QTimerEvent>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

// A handshake refused can cause one of these each time: one line each would let a
// client fill the log.
#define HUB_EVENT(name)                                                                                      \
    EntryRaiiObject_dyn trace(QString::fromLatin1(Q_FUNC_INFO));                                             \
    if (!mayWarn(name, handshakePeer)) {                                                                     \
    } else                                                                                                   \
        qCWarning(lcX) << name

WebSocketHub::WebSocketHub(int timePeriodMs, QObject *parent) : QObject(parent)
{
    // Both timers end in timerEvent, which tells them apart by these ids.
    m_timerId = startTimer(timePeriodMs, Qt::CoarseTimer);
    m_backlogTimerId = startTimer(200, Qt::CoarseTimer);
}

WebSocketHub::~WebSocketHub()
{
    // Closed before the sockets go, so that no new client comes in meanwhile. The server object is
    // a child of the hub and is freed after this body.
    if (webSocketServer)
        webSocketServer->close();
    qDeleteAll(clients);
    clients.clear();
}

QString WebSocketHub::timeText(const QDateTime &time)
{
    // The C locale keeps day and month names English whatever the system's language. The day has
    // no leading zero, the hour has: 5 and 09.
    return QLocale::c().toString(time, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
}

void WebSocketHub::setTimePeriod(int ms)
{
    // A running timer's period can't be changed, so a new one replaces it. Its id must be stored,
    // or timerEvent would no longer know the tick; the wait starts over.
    killTimer(m_timerId);
    m_timerId = startTimer(ms, Qt::CoarseTimer);
}

QString WebSocketHub::indentedText(const QJsonObject &obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

void WebSocketHub::createServer()
{
    webSocketServer =
        new QWebSocketServer(QStringLiteral("Websocket Server"), QWebSocketServer::NonSecureMode, this);
    connect(webSocketServer, &QWebSocketServer::acceptError, this, &WebSocketHub::onAcceptError);
    connect(webSocketServer, &QWebSocketServer::alertReceived, this, &WebSocketHub::onAlertReceived);
    connect(webSocketServer, &QWebSocketServer::alertSent, this, &WebSocketHub::onAlertSent);
    connect(webSocketServer, &QWebSocketServer::closed, this, &WebSocketHub::onClosed);
    connect(webSocketServer, &QWebSocketServer::handshakeInterruptedOnError, this,
            &WebSocketHub::onHandshakeInterruptedOnError);
    connect(webSocketServer, &QWebSocketServer::newConnection, this, &WebSocketHub::onNewConnection);
    connect(webSocketServer, &QWebSocketServer::originAuthenticationRequired, this,
            &WebSocketHub::onOriginAuthenticationRequired);
    connect(webSocketServer, &QWebSocketServer::peerVerifyError, this, &WebSocketHub::onPeerVerifyError);
    connect(webSocketServer, &QWebSocketServer::preSharedKeyAuthenticationRequired, this,
            &WebSocketHub::onPreSharedKeyAuthenticationRequired);
    connect(webSocketServer, &QWebSocketServer::serverError, this, &WebSocketHub::onServerError);
    connect(webSocketServer, &QWebSocketServer::sslErrors, this, &WebSocketHub::onSslErrors);
    // Without this the server would take the application's proxy, if one is set, instead of
    // listening directly.
    webSocketServer->setProxy(QNetworkProxy::NoProxy);
}

void WebSocketHub::onNewConnection()
{
    QWebSocket *socket = webSocketServer ? webSocketServer->nextPendingConnection() : nullptr;
    if (!socket) {
        qCWarning(lcX) << "no pending socket";
        return;
    }
    // Connected before admit is asked, so that a socket which disconnects without ever being
    // listed is still freed by onSocketDisconnected.
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketHub::onProcessTextMessage);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &WebSocketHub::onProcessBinaryMessage);
    connect(socket, &QWebSocket::disconnected, this, &WebSocketHub::onSocketDisconnected);
    // Only a client that stays is logged: one refused client after another would write
    // a line each. Clients that come and go as fast as they can share the bound of lines
    // about clients.
    if (admit(socket)) {
        if (mayWarn("ws client", socket->peerAddress().toString()))
            qCInfo(lcX) << socket;
        clients.append(socket);
    }
}

void WebSocketHub::onProcessBinaryMessage(QByteArray message)
{
    // A socket dropped for its backlog lives on until the event loop deletes it; the test against
    // clients ignores what it still delivers. The rate is asked last, for listed clients only.
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!socket || !clients.contains(socket) || !withinRate(socket))
        return;
    // The size only: a line per message of the message itself would flood the log.
    if (mayWarn("ws message", socket->peerAddress().toString()))
        qCInfo(lcX).noquote() << "Binary Message received:" << message.size() << "bytes";
    socket->sendBinaryMessage(message);
    // The echo adds to the unsent bytes, so a client that sends without reading is caught here and
    // not only at the next timer tick.
    dropIfBacklogged(socket);
}

// True means the socket is out of the list, aborted and due for deletion: the caller must not send
// to it any more. A backlog of exactly maxUnsentBytes still passes.
bool WebSocketHub::dropIfBacklogged(QWebSocket *socket)
{
    if (socket->bytesToWrite() <= maxUnsentBytes)
        return false;
    if (mayWarn("ws client dropped", socket->peerAddress().toString()))
        qCWarning(lcX).noquote() << "ws client dropped, it reads nothing:" << socket->bytesToWrite()
                                 << "bytes unsent to" << socket->peerAddress().toString();
    // Unlisted before abort, which can emit disconnected at once: onSocketDisconnected then finds
    // nothing to remove and logs no second line.
    clients.removeAll(socket);
    socket->abort();
    // Not deleted directly, since a handler of this socket's own signal may be the caller.
    socket->deleteLater();
    return true;
}

void WebSocketHub::onSocketDisconnected()
{
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!socket)
        return;
    // The count removed is 0 for a socket refused or already dropped, so only the leaving of a
    // listed client is logged or uses up the bound.
    if (clients.removeAll(socket) > 0 && mayWarn("ws client", socket->peerAddress().toString()))
        qCInfo(lcX) << "socketDisconnected:" << socket;
    socket->deleteLater();
}

void WebSocketHub::onBroadcast(QJsonObject obj)
{
    if (clients.isEmpty())
        return;
    const QString text = indentedText(obj);
    // The loop runs over a copy because dropIfBacklogged takes sockets out of clients.
    const QList<QWebSocket *> all = clients;
    for (QWebSocket *client : all)
        if (!dropIfBacklogged(client))
            client->sendTextMessage(text);
}

void WebSocketHub::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_backlogTimerId) {
        // Five times a second, so a client that stops reading is dropped even when nothing is
        // being sent. Only clients that stay count towards the sum: 300 and 500 bytes waiting give
        // 800.
        const QList<QWebSocket *> all = clients;
        qint64 unsent = 0;
        for (QWebSocket *client : all)
            if (!dropIfBacklogged(client))
                unsent += client->bytesToWrite();
        m_freed.note(unsent);
        // Here and not at the time's tick, which may be seconds apart: what a window held
        // back is told as the window ends.
        m_warnings.sweep();
        return;
    }
    if (event->timerId() != m_timerId)
        return QObject::timerEvent(event);
    // Emitted as a signal, not sent to the clients here.
    emit broadcast(QJsonObject{{QStringLiteral("time"), timeText(QDateTime::currentDateTime())}});
}

void WebSocketHub::onAcceptError(QAbstractSocket::SocketError socketError)
{
    // HUB_EVENT declares a variable and ends in an open else that takes the rest of the line. It
    // therefore needs a function body to itself, and what follows << is not evaluated when mayWarn
    // holds the line back.
    HUB_EVENT("onAcceptError") << socketError;
}

void WebSocketHub::onAlertReceived(QSsl::AlertLevel, QSsl::AlertType, QString description)
{
    HUB_EVENT("onAlertReceived") << description;
}

void WebSocketHub::onAlertSent(QSsl::AlertLevel, QSsl::AlertType, QString description)
{
    HUB_EVENT("onAlertSent") << description;
}

void WebSocketHub::onClosed()
{
    HUB_EVENT("onClosed");
}

void WebSocketHub::onHandshakeInterruptedOnError(QSslError error)
{
    HUB_EVENT("onHandshakeInterruptedOnError") << error;
}

void WebSocketHub::onOriginAuthenticationRequired(QWebSocketCorsAuthenticator *authenticator)
{
    // Every handshake comes here, refused ones included.
    HUB_EVENT("onOriginAuthenticationRequired") << outsideText(authenticator->origin());
}

void WebSocketHub::onPeerVerifyError(QSslError error)
{
    HUB_EVENT("onPeerVerifyError") << error;
}

void WebSocketHub::onPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator *)
{
    HUB_EVENT("onPreSharedKeyAuthenticationRequired");
}

void WebSocketHub::onServerError(QWebSocketProtocol::CloseCode closeCode)
{
    // The cast logs the bare close code, such as 1002 for a protocol error.
    HUB_EVENT("onServerError") << int(closeCode);
}

void WebSocketHub::onSslErrors(QList<QSslError> errors)
{
    HUB_EVENT("onSslErrors") << errors;
}
