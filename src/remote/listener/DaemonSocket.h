#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <atomic>
#include <functional>
#include <memory>

class ClientStream;

// The HTTP server's side of one client connection. The server reads from and writes
// to this socket; the listener owns the client's stream, frames its bytes into
// requests and hands them over one whole request at a time, so the server never sees
// a request the listener has refused, nor more than one request ahead of its answer.
// Answers go straight out through the client's stream.
class DaemonSocket : public QTcpSocket {
    Q_OBJECT

public:
    // Takes client over (as a child); the server sees its addresses.
    DaemonSocket(ClientStream *client, QObject *parent);
    ~DaemonSocket() override;

    ClientStream *client() const { return m_client; }
    // One whole request for the server; it is read in the readyRead emitted here.
    void feed(QByteArray request);
    // The credentials of the request being served. The server never sees them, so that
    // none of its logging can write them out.
    QByteArray authorization() const { return m_authorization; }
    void setAuthorization(const QByteArray &value) { m_authorization = value; }
    // False once the server stopped reading this connection (a request it could not parse).
    bool isReading() const;
    // The client went: the server learns it through disconnected().
    void markDisconnected();
    // Set on the server's thread the moment the client goes, held back or not; read on any
    // thread by the work a request of it waits for.
    std::shared_ptr<const std::atomic<bool>> clientGone() const { return m_clientGone; }
    void markClientGone() { m_clientGone->store(true); }

    // Called from the destructor, whatever signals the server has cut meanwhile.
    std::function<void(DaemonSocket *)> onDestroyed;

    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    void disconnectFromHost() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    ClientStream *m_client;
    QByteArray m_pending;
    QByteArray m_authorization;
    std::shared_ptr<std::atomic<bool>> m_clientGone = std::make_shared<std::atomic<bool>>(false);
};
