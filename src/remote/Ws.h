#pragma once

#include "RemoteAccess.h"
#include "WebSocketHub.h"
#include "core/PushChannel.h"

#include <QElapsedTimer>
#include <QHash>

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

    RemoteAccess m_access;
    int m_port = 0;
    QString m_host;
    QHash<QWebSocket *, Rate> m_rates;
};
