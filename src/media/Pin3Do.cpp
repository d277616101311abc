/*
 * Talks to the 3D service over one TCP socket: it sends "3D" and hands the next bytes received
 * back as newAck. The socket work runs on the client's own thread, where m_pending marks the one
 * request still open; a reply, a lost link or an abandonment closes it. onStartService creates the
 * socket and comes first. From then on each fall to the unconnected state starts a timer that
 * calls doConnect, so the link is rebuilt while the thread's event loop runs.
 */
#include "Pin3Do.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

// The port from the options, or 0 when it is not a TCP port.
quint16 optionPort(int port)
{
    // Without this test 70000 would wrap to 4464 in the cast.
    if (port < 1 || port > 65535) {
        qCCritical(lcX) << "pin3d port out of range:" << port;
        return 0;
    }
    return quint16(port);
}

} // namespace

Pin3Do::Pin3Do(QObject *parent) : QObject(parent) {}

void Pin3Do::onStartService()
{
    qCInfo(lcX) << "starting socket";
    if (m_socket)
        return;
    // Created here rather than in the constructor, so that the socket belongs to the thread this
    // slot runs on.
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &Pin3Do::connected);
    connect(m_socket, &QTcpSocket::disconnected, this, &Pin3Do::disconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Pin3Do::bytesWritten);
    connect(m_socket, &QTcpSocket::readyRead, this, &Pin3Do::readyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Pin3Do::errorOccurred);
    connect(m_socket, &QTcpSocket::hostFound, this, &Pin3Do::hostFound);
    connect(m_socket, &QTcpSocket::stateChanged, this, &Pin3Do::stateChanged);
    connect(this, &Pin3Do::new3D, this, &Pin3Do::onNew3D, Qt::QueuedConnection);
    doConnect();
}

void Pin3Do::doConnect()
{
    // More than one timer may lead here; a socket already connecting or connected is left alone.
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    emit online(false);
    const Option *option = objectRegistry.option;
    const QString host = option ? option->pin3dHost() : Option::localHost();
    const int rawPort = option ? option->pin3dPort() : 8000;
    qCInfo(lcX) << "pin3d on" << host << rawPort;
    // Kept as read, even when the port is out of range, because onCfgUpdated compares them with
    // the options.
    m_host = host;
    m_port = rawPort;
    const quint16 port = optionPort(rawPort);
    // Without an attempt the socket's state does not change, so stateChanged would start no timer.
    if (port == 0) {
        // No attempt; try again later, the operator may correct the option.
        QTimer::singleShot(m_reconnectMs, this, &Pin3Do::doConnect);
        return;
    }
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // Blocks this thread up to the limit; queued requests and a stop wait until it returns.
    if (!m_socket->waitForConnected(m_connectLimitMs))
        qCDebug(lcX) << "Error: " << m_socket->errorString();
}

void Pin3Do::onNew3D()
{
    if (QThread::currentThread() != thread()) {
        emit new3D();
        return;
    }
    if (m_socket && m_socket->isValid() && m_socket->state() == QAbstractSocket::ConnectedState) {
        // Set before the write, so an error raised while writing finds the open request and
        // answers it.
        m_pending = true;
        m_socket->write("3D");
        m_socket->flush();
        qCInfo(lcX) << "written"
                    << "3D";
    } else {
        qCInfo(lcX) << "not a valid socket.";
        // No reply can come for a request that was not sent: answer at once.
        emit newAck(QStringLiteral("#DEAD"));
    }
}

void Pin3Do::connected()
{
    qCDebug(lcX) << "pin3d connected";
    emit online(true);
}

// A broken link can raise both errorOccurred and disconnected; the flag is cleared before the
// answer goes out, so the request gets only one.
void Pin3Do::failPending()
{
    if (!m_pending)
        return;
    m_pending = false;
    // The connection that carried the request is gone: its reply can never come.
    emit newAck(QStringLiteral("#DEAD"));
}

void Pin3Do::disconnected()
{
    failPending();
    emit online(false);
    qCDebug(lcX) << "pin3d disconnected";
}

void Pin3Do::bytesWritten(qint64 bytes)
{
    qCDebug(lcX) << bytes << " bytes written...";
}

void Pin3Do::readyRead()
{
    // Read before the test, so unexpected bytes leave the buffer and cannot pass for the next
    // request's reply.
    const QByteArray bytes = m_socket->readAll();
    qCDebug(lcX) << "read" << bytes.left(512);
    if (!m_pending) {
        // No framing and no request id: only the one outstanding request is answered.
        qCWarning(lcX) << "pin3d unsolicited reply dropped:" << bytes.left(512);
        return;
    }
    m_pending = false;
    emit newAck(QString::fromUtf8(bytes));
}

void Pin3Do::stateChanged(QAbstractSocket::SocketState socketState)
{
    qCInfo(lcX) << "socketState" << socketState;
    if (socketState == QAbstractSocket::UnconnectedState)
        QTimer::singleShot(m_reconnectMs, this, &Pin3Do::doConnect);
}

void Pin3Do::errorOccurred(QAbstractSocket::SocketError socketError)
{
    failPending();
    emit online(false);
    qCInfo(lcX) << "socketError" << socketError;
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        qCDebug(lcX) << "SOCKET ERROR: Connection refused";
        break;
    case QAbstractSocket::RemoteHostClosedError:
        qCDebug(lcX) << "SOCKET ERROR: Remote host closed";
        break;
    case QAbstractSocket::HostNotFoundError:
        qCDebug(lcX) << "SOCKET ERROR: Host not found";
        break;
    case QAbstractSocket::AddressInUseError:
        qCDebug(lcX) << "SOCKET ERROR: Address is already in use";
        break;
    default:
        break;
    }
    m_socket->disconnectFromHost();
}

void Pin3Do::onCfgUpdated()
{
    qCInfo(lcX) << "config updated";
    const Option *option = objectRegistry.option;
    if (!option)
        return;
    qCInfo(lcX) << option->pin3dHost() << option->pin3dPort() << option->pin3dStabilizationTime();
    // Any option change announces itself here: only a new station address moves the
    // link, or every check in the reconnect gap would answer "#DEAD".
    if (option->pin3dHost() == m_host && option->pin3dPort() == m_port)
        return;
    // doConnect reads the new address once the reconnect timer fires.
    if (m_socket)
        m_socket->disconnectFromHost();
}

void Pin3Do::onStopService()
{
    qCInfo(lcX) << "stopping socket";
    if (m_socket)
        m_socket->disconnectFromHost();
    // The thread then finishes, which Pin3D::ioClose waits for.
    thread()->quit();
}

void Pin3Do::onAbandon3D()
{
    if (m_pending) {
        // Cleared before abort, whose disconnected signal would otherwise make failPending answer
        // a request that is no longer awaited.
        m_pending = false;
        qCWarning(lcX) << "pin3d request abandoned, connection dropped";
        // Dropping the link keeps a late reply from being taken as the answer to the next request.
        if (m_socket)
            m_socket->abort();
    }
    // Sent even with nothing open, because Pin3D holds back new requests until it arrives.
    emit abandoned();
}
