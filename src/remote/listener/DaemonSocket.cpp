#include "DaemonSocket.h"

#include "ClientStream.h"

#include <QMetaMethod>
#include <cstring>

DaemonSocket::DaemonSocket(ClientStream *client, QObject *parent) : QTcpSocket(parent), m_client(client)
{
    client->setParent(this);
    setPeerAddress(client->peerAddress());
    setPeerPort(client->peerPort());
    setLocalAddress(client->localAddress());
    setLocalPort(client->localPort());
    setSocketState(QAbstractSocket::ConnectedState);
    QIODevice::open(QIODevice::ReadWrite);
}

DaemonSocket::~DaemonSocket()
{
    if (onDestroyed)
        onDestroyed(this);
    m_client->disconnect();
    // Nothing of the base's own connection teardown applies: there is no socket engine.
    setSocketState(QAbstractSocket::UnconnectedState);
}

void DaemonSocket::feed(QByteArray request)
{
    // Taken over, not copied: a large body is held once until the server reads it.
    if (m_pending.isEmpty())
        m_pending = std::move(request);
    else
        m_pending += request;
    emit readyRead();
}

bool DaemonSocket::isReading() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&QIODevice::readyRead));
}

void DaemonSocket::markDisconnected()
{
    if (state() == QAbstractSocket::UnconnectedState)
        return;
    setSocketState(QAbstractSocket::UnconnectedState);
    emit disconnected();
    // Also when the server gave up on the connection or was busy with it just now.
    deleteLater();
}

qint64 DaemonSocket::bytesAvailable() const
{
    return QIODevice::bytesAvailable() + m_pending.size();
}

qint64 DaemonSocket::bytesToWrite() const
{
    return m_client->bytesToWrite();
}

void DaemonSocket::disconnectFromHost()
{
    // The client's stream sends what is still queued before it closes; the server hears
    // of the end through markDisconnected.
    m_client->disconnectFromHost();
}

qint64 DaemonSocket::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_pending.size());
    if (n <= 0)
        return 0;
    std::memcpy(data, m_pending.constData(), size_t(n));
    if (n == m_pending.size())
        m_pending.clear(); // and its memory, at once
    else
        m_pending.remove(0, n);
    return n;
}

qint64 DaemonSocket::writeData(const char *data, qint64 size)
{
    if (!m_client->isOpen())
        return -1;
    return m_client->write(data, size);
}
