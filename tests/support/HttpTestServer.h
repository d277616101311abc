/*
 * Bytes from each accepted socket gather in a buffer of its own until a whole request, head and
 * body, is there. It is then recorded and handed to the handler, and the reply goes out on the
 * same socket, which stays open for further requests. Signals drive all of this, so the owning
 * thread has to serve its events: a test that blocks it while a client waits gets no answer, which
 * settle() avoids. Only the request record is behind the lock; the handler and the sockets belong
 * to the owning thread.
 */
#pragma once

// A small HTTP/1.1 server for client tests: it listens on 127.0.0.1 (a free port),
// records every request line and answers through a handler the test chooses, or not
// at all. Header-only; lives on the thread that creates it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

struct HttpTestRequest {
    QByteArray method;
    QByteArray target;                    // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
};

struct HttpTestReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool silent = false; // accept the request and never answer
    int trickleMs = 0;   // > 0: the body goes out one byte at a time, this far apart
};

class HttpTestServer : public QObject {
public:
    using Handler = std::function<HttpTestReply(const HttpTestRequest &)>;

    explicit HttpTestServer(Handler handler = {}, QObject *parent = nullptr)
        : QObject(parent), m_handler(std::move(handler))
    {
        // Port 0 lets the system pick a free port, which port() then tells.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }
    // Ends listening only: connections already accepted stay open and are still answered.
    void close() { m_server.close(); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setReply(int status, const QByteArray &body)
    {
        m_handler = [status, body](const HttpTestRequest &) {
            return HttpTestReply{status, body, {}, false};
        };
    }

    QList<HttpTestRequest> requests() const
    {
        QMutexLocker lock(&m_lock);
        return m_requests;
    }
    int requestCount() const
    {
        QMutexLocker lock(&m_lock);
        return m_requests.size();
    }
    void clearRequests()
    {
        QMutexLocker lock(&m_lock);
        m_requests.clear();
    }
    // Drops every open connection (also those left waiting by a silent reply).
    void dropConnections()
    {
        // A pointer here is null once its socket has been deleted after disconnecting. abort()
        // discards unsent bytes.
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets))
            if (socket)
                socket->abort();
        m_sockets.clear();
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // One read may bring several requests or only part of one, so the loop runs until the
        // buffer holds no whole request; the rest waits for the next readyRead.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
            // takes off.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            HttpTestRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // With the blank line found at 60 and a content-length of 5, the request is whole at
            // 60 + 4 + 5 = 69 bytes.
            if (buffer.size() < end + 4 + length)
                return;
            // The request's body is dropped here; the record keeps only the method, target and
            // headers.
            buffer.remove(0, end + 4 + length);
            {
                // Recorded before the handler runs, so a handler asking requestCount() counts its
                // own request; the lock must be released by then, as QMutex is not recursive.
                QMutexLocker lock(&m_lock);
                m_requests.append(request);
            }
            const HttpTestReply reply = m_handler ? m_handler(request) : HttpTestReply{};
            if (reply.silent)
                continue;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Test\r\n";
            out += "Content-Type: application/json\r\n";
            // The full size is announced even for a trickled body, so the client keeps waiting for
            // the bytes still to come.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            for (const auto &header : reply.headers)
                out += header.first + ": " + header.second + "\r\n";
            out += "\r\n";
            if (reply.trickleMs <= 0) {
                socket->write(out + reply.body);
                continue;
            }
            socket->write(out);
            // As a child of the socket, the timer ends with it when the client leaves midway.
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, rest = reply.body]() mutable {
                socket->write(rest.left(1));
                rest.remove(0, 1);
                if (rest.isEmpty())
                    timer->deleteLater();
            });
            // The first byte too waits one interval: 5 bytes at 100 ms end 500 ms after the head.
            timer->start(reply.trickleMs);
        }
    }

    QTcpServer m_server;
    Handler m_handler;
    mutable QMutex m_lock;
    QList<HttpTestRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_sockets;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Waits for work running on another thread while this thread keeps serving its
// events (the servers of the test live here). False when the limit passed.
template <typename T> bool settle(const QFuture<T> &future, int limitMs = 30000)
{
    QDeadlineTimer deadline(limitMs);
    // Checked before the limit, so a finished future gives true even with a limit of 0.
    while (!future.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
