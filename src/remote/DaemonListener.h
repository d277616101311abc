#pragma once

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <functional>

// The listening socket of the HTTP server. It reads along with the server and
// answers, before the server buffers them, requests whose body would be too large
// (413), whose body has no declared length (411) or whose header is too large (431).
class DaemonListener : public QTcpServer {
    Q_OBJECT

public:
    // The largest body a request may carry, by method and path (query stripped).
    using BodyCap = std::function<qint64(const QByteArray &method, const QByteArray &path)>;
    static constexpr qint64 maxHeaderBytes = 64 * 1024;

    DaemonListener(BodyCap cap, QObject *parent = nullptr);
    // The server that reads the sockets; a refused socket is taken away from it.
    void setReader(QObject *reader) { m_reader = reader; }

    QTcpSocket *nextPendingConnection() override;

private:
    struct Guard {
        enum State { Head, Body, Drain } state = Head;
        QByteArray head;
        qint64 remaining = 0;
    };

    void inspect(QTcpSocket *socket);
    // Checks a complete request head; false when the request was refused.
    bool admitHead(QTcpSocket *socket, Guard &guard);
    void refuse(QTcpSocket *socket, Guard &guard, int status, const QByteArray &reason);

    BodyCap m_cap;
    QPointer<QObject> m_reader;
    QHash<QTcpSocket *, Guard> m_guards;
};
