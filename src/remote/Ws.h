#pragma once

#include "RemoteAccess.h"
#include "WebSocketHub.h"
#include "core/PushChannel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <algorithm>

class QTcpServer;
class QTcpSocket;

// The push channel of the remote interface: the time every 5 s, each change of the
// activity id, the notice of a new configuration, and the relay of what clients say.
class Ws : public WebSocketHub, public PushChannel {
    Q_OBJECT
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)

public:
    // A frame larger than this, or a text message larger than this, closes the client.
    static constexpr qint64 maxMessageBytes = 64 * 1024;
    // Messages (text or binary) a client may send per second; more are dropped, since
    // each text goes to every client and each binary one comes back.
    static constexpr int maxMessagesPerSecond = 50;
    // A connection that has not completed its handshake by then is closed; one that has
    // may stay silent for ever (a line controller only listens).
    static constexpr int handshakeLimitMs = 5000;
    // Connections (clients and handshakes) held at once by default: a share of the file
    // limit that leaves the HTTP port its own bound and the rest of the program room to
    // open its databases and store its state at shut-down.
    static int defaultMaxConnections();

    // Listens at once on the configured address and port (objectRegistry's Config).
    explicit Ws(QObject *parent = nullptr);
    ~Ws() override;

    int port() const { return m_port; }
    void setPort(int port);
    QString host() const { return m_host; }
    void setHost(const QString &host);
    bool isListening() const;
    // The port actually bound (the configured one, or the free one chosen for 0).
    quint16 serverPort() const;
    // Open connections, those still in their handshake included.
    int connectionCount() const { return int(m_sockets.size()); }
    int maxConnections() const { return m_maxConnections; }
    void setMaxConnections(int count) { m_maxConnections = std::max(1, count); }

    void push(const QJsonObject &notice) override;

signals:
    void wsStarted();
    void wsFinished();
    void portChanged();
    void hostChanged();

public slots:
    void onProcessTextMessage(QString message) override;
    void onOriginAuthenticationRequired(QWebSocketCorsAuthenticator *authenticator) override;
    void broadcastActiveId(int id);
    // A job, project or session took a new configuration.
    void broadcastNewConf();

protected:
    bool admit(QWebSocket *socket) override;
    bool withinRate(QWebSocket *socket) override;

private:
    struct Rate {
        QElapsedTimer window;
        int count = 0;
        bool warned = false;
    };
    // One line for the first of a kind, then at most one a window with the count held back:
    // a thousand silent connections must not write a thousand lines.
    struct Quiet {
        QElapsedTimer window;
        int held = 0;
    };

    void onTcpConnection();
    // Closes the connection that has waited longest for its handshake; false when every
    // connection is a client.
    bool closeOldestHandshake();
    void forgetHandshake(QTcpSocket *tcp);
    void warnQuietly(Quiet &quiet, const QString &text);

    RemoteAccess m_access;
    int m_port = 0;
    QString m_host;
    QHash<QWebSocket *, Rate> m_rates;
    QTcpServer *m_listener = nullptr;
    // Every connection's socket until it is gone; those still in their handshake,
    // oldest first.
    QSet<QTcpSocket *> m_sockets;
    QList<QTcpSocket *> m_handshaking;
    int m_maxConnections;
    Quiet m_fullWarning;
    Quiet m_handshakeWarning;
    Quiet m_acceptWarning;
};
