#pragma once

// A loopback 3D pin-inspection service for client tests. It listens on 127.0.0.1 on a
// free port from a thread of its own (so a test may block its own thread in a request),
// records every byte received and answers each "3D" as the test chooses. Header-only.

#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

class Pin3dTestService : public QObject {
public:
    enum class Mode {
        Answer, // the answer text, after delayMs
        Stall,  // accept the request and never answer
        Close,  // close the connection on the request
        Split,  // the answer in two writes, delayMs apart
    };

    Pin3dTestService()
    {
        moveToThread(&m_thread);
        m_thread.start();
        call([this] { listen(0); });
    }
    ~Pin3dTestService() override
    {
        call([this] {
            m_server.reset();
            release();
            for (QTcpSocket *s : findChildren<QTcpSocket *>())
                delete s;
        });
        m_thread.quit();
        m_thread.wait(5000);
    }

    quint16 port() const { return m_port; }
    void setMode(Mode mode, const QByteArray &answer = "#OK", int delayMs = 0)
    {
        QMutexLocker lock(&m_mutex);
        m_mode = mode;
        m_answer = answer;
        m_delayMs = delayMs;
    }
    QByteArray received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }
    int connections() const
    {
        QMutexLocker lock(&m_mutex);
        return m_connections;
    }
    // Stops listening and drops every connection: connections are refused from now on.
    // The port stays bound, not listening: a port let go could be taken by another
    // program's listener, or by the client's own reconnect as its local port (a
    // connection to itself), and the client would find a peer where none is meant to be.
    void stop()
    {
        call([this] {
            m_server.reset();
            for (QTcpSocket *s : findChildren<QTcpSocket *>())
                s->abort();
            m_held = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_held, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        });
    }
    // Listens again on the same port.
    void restart()
    {
        call([this] {
            release();
            listen(m_port);
        });
    }
    // Bytes sent to every open connection with no request.
    void push(const QByteArray &bytes)
    {
        call([this, bytes] {
            for (QTcpSocket *s : findChildren<QTcpSocket *>())
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write(bytes);
        });
    }

private:
    void release()
    {
        if (m_held >= 0)
            ::close(std::exchange(m_held, -1));
    }
    void call(std::function<void()> f)
    {
        QMetaObject::invokeMethod(this, std::move(f), Qt::BlockingQueuedConnection);
    }
    void listen(quint16 port)
    {
        m_server = std::make_unique<QTcpServer>();
        m_server->listen(QHostAddress::LocalHost, port);
        m_port = m_server->serverPort();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                s->setParent(this);
                {
                    QMutexLocker lock(&m_mutex);
                    ++m_connections;
                }
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
    }
    void onRead(QTcpSocket *s)
    {
        const QByteArray bytes = s->readAll();
        QMutexLocker lock(&m_mutex);
        m_received += bytes;
        const QByteArray answer = m_answer;
        const int delay = m_delayMs;
        QPointer<QTcpSocket> socket(s);
        switch (m_mode) {
        case Mode::Answer:
            QTimer::singleShot(delay, this, [socket, answer] {
                if (socket)
                    socket->write(answer);
            });
            break;
        case Mode::Stall:
            break;
        case Mode::Close:
            s->disconnectFromHost();
            break;
        case Mode::Split:
            s->write(answer.left(1));
            s->flush();
            QTimer::singleShot(delay, this, [socket, answer] {
                if (socket)
                    socket->write(answer.mid(1));
            });
            break;
        }
    }

    QThread m_thread;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    int m_held = -1; // the port's socket while stopped
    mutable QMutex m_mutex;
    Mode m_mode = Mode::Answer;
    QByteArray m_answer = "#OK";
    int m_delayMs = 0;
    QByteArray m_received;
    int m_connections = 0;
};
