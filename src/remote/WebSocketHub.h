#pragma once

#include "FreedMemory.h"
#include "LogThrottle.h"

#include <QAbstractSocket>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QWebSocketProtocol>
#include <QtNetwork/qssl.h>

class QSslPreSharedKeyAuthenticator;
class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

// The WebSocket side that the HTTP server and the push server share: a server named
// "Websocket Server" without TLS, its client list, the binary echo, the broadcast of
// one JSON object to every client, the logged server events, and a timer that emits
// the time.
class WebSocketHub : public QObject {
    Q_OBJECT

public:
    // A client that leaves this much data unsent (it does not read) is dropped.
    static constexpr qint64 maxUnsentBytes = 1024 * 1024;

    explicit WebSocketHub(int timePeriodMs, QObject *parent = nullptr);
    ~WebSocketHub() override;

    // "Sat Dec 12 03:52:29 2026", whatever the locale.
    static QString timeText(const QDateTime &time);
    // The period of the time message; the default is the product's, tests shorten it.
    void setTimePeriod(int ms);
    int clientCount() const { return int(clients.size()); }

signals:
    void broadcast(QJsonObject obj);

public slots:
    virtual void onProcessTextMessage(QString message) = 0;
    void onProcessBinaryMessage(QByteArray message);
    void onSocketDisconnected();
    void onAcceptError(QAbstractSocket::SocketError socketError);
    void onAlertReceived(QSsl::AlertLevel level, QSsl::AlertType type, QString description);
    void onAlertSent(QSsl::AlertLevel level, QSsl::AlertType type, QString description);
    void onClosed();
    void onHandshakeInterruptedOnError(QSslError error);
    void onNewConnection();
    virtual void onOriginAuthenticationRequired(QWebSocketCorsAuthenticator *authenticator);
    void onPeerVerifyError(QSslError error);
    void onPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator *authenticator);
    void onServerError(QWebSocketProtocol::CloseCode closeCode);
    void onSslErrors(QList<QSslError> errors);
    void onBroadcast(QJsonObject obj);

protected:
    // Creates webSocketServer and connects its events to the slots above.
    void createServer();
    // A new connection may stay (true) or was closed by the subclass (false).
    virtual bool admit(QWebSocket *socket)
    {
        Q_UNUSED(socket);
        return true;
    }
    // Whether a client's message is handled (true) or dropped (a client over its rate).
    virtual bool withinRate(QWebSocket *socket)
    {
        Q_UNUSED(socket);
        return true;
    }
    // Drops a client whose unsent data passed maxUnsentBytes; true when it was dropped.
    bool dropIfBacklogged(QWebSocket *socket);
    void timerEvent(QTimerEvent *event) override;
    static QString indentedText(const QJsonObject &obj);
    // False once this client has caused enough warnings of this kind for now; the rest
    // are counted, and the count is logged.
    bool mayWarn(const char *kind, const QString &client) { return m_warnings.allow(QLatin1String(kind), client); }

    QWebSocketServer *webSocketServer = nullptr;
    QList<QWebSocket *> clients;
    // The address of the connection whose handshake the server is reading, for the
    // server's events that do not name it; empty where unknown.
    QString handshakePeer;

private:
    LogThrottle m_warnings;
    int m_timerId = 0;
    // Qt answers pings by itself: what a client leaves unread is checked on a timer too.
    int m_backlogTimerId = 0;
    // What the clients left unread, handed back once they are dropped.
    FreedMemory m_freed;
};
