#include "DaemonListener.h"

#include "core/Ex.h"

#include <QTcpSocket>
#include <QTimer>
#include <limits>

namespace {
// A refused client gets this long to finish sending what it announced before the
// connection is closed; its bytes are read and dropped meanwhile.
constexpr int drainLimitMs = 5000;
} // namespace

DaemonListener::DaemonListener(BodyCap cap, QObject *parent) : QTcpServer(parent), m_cap(std::move(cap)) {}

QTcpSocket *DaemonListener::nextPendingConnection()
{
    QTcpSocket *socket = QTcpServer::nextPendingConnection();
    if (!socket)
        return nullptr;
    // Connected before the server's own reader, so every byte is seen here first.
    m_guards.insert(socket, Guard());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_guards.remove(socket); });
    return socket;
}

void DaemonListener::inspect(QTcpSocket *socket)
{
    auto it = m_guards.find(socket);
    if (it == m_guards.end())
        return;
    Guard &guard = *it;
    if (guard.state == Guard::Drain) {
        guard.remaining -= socket->readAll().size();
        if (guard.remaining <= 0)
            socket->disconnectFromHost();
        return;
    }
    const QByteArray data = socket->peek(socket->bytesAvailable());
    qsizetype at = 0;
    while (at < data.size()) {
        if (guard.state == Guard::Body) {
            const qint64 take = std::min<qint64>(guard.remaining, data.size() - at);
            guard.remaining -= take;
            at += take;
            if (guard.remaining == 0)
                guard.state = Guard::Head;
            continue;
        }
        // A head may arrive in pieces; the end marker may straddle two of them.
        const qsizetype before = guard.head.size();
        guard.head += data.mid(at);
        const qsizetype end = guard.head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (guard.head.size() > maxHeaderBytes)
                refuse(socket, guard, 431, "Request Header Fields Too Large");
            return;
        }
        at += end + 4 - before;
        guard.head.truncate(end);
        if (!admitHead(socket, guard))
            return;
        guard.head.clear();
        guard.state = guard.remaining > 0 ? Guard::Body : Guard::Head;
    }
}

bool DaemonListener::admitHead(QTcpSocket *socket, Guard &guard)
{
    if (guard.head.size() > maxHeaderBytes) {
        refuse(socket, guard, 431, "Request Header Fields Too Large");
        return false;
    }
    const QList<QByteArray> lines = guard.head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray method = first.value(0);
    QByteArray path = first.value(1);
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "transfer-encoding" && value.toLower() != "identity") {
            refuse(socket, guard, 411, "Length Required");
            return false;
        }
        if (name == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                refuse(socket, guard, 400, "Bad Request");
                return false;
            }
        }
    }
    const qint64 cap = m_cap ? m_cap(method, path) : 0;
    if (length > cap) {
        qCWarning(lcX).noquote() << "body too large:" << length << "bytes for" << outsideText(method)
                                 << outsideText(path) << "limit" << cap;
        guard.remaining = length;
        refuse(socket, guard, 413, "Payload Too Large");
        return false;
    }
    guard.remaining = length;
    return true;
}

void DaemonListener::refuse(QTcpSocket *socket, Guard &guard, int status, const QByteArray &reason)
{
    qCWarning(lcX).noquote() << "request refused:" << status << reason << socket->peerAddress().toString();
    // The server never sees this request, nor anything after it on this connection.
    if (m_reader)
        disconnect(socket, SIGNAL(readyRead()), m_reader, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->readAll();
    if (status != 413)
        guard.remaining = std::numeric_limits<qint64>::max();
    guard.state = Guard::Drain;
    guard.head.clear();
    const QByteArray body = reason + '\n';
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closing while the client still sends could reset the connection before it reads
    // the answer; the drain ends with the announced body or the time limit.
    QTimer::singleShot(drainLimitMs, socket, [socket] { socket->disconnectFromHost(); });
}
