#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class StreamWatch;

// One client connection's bytes, read and written straight on its descriptor: what a
// socket of the toolkit does for the listener, without a watch of its own in the event loop
// (StreamWatch watches them all). Reading takes from the system only what is asked for; what
// the system does not take of the answers waits here, in order, until it does.
class ClientStream : public QObject {
    Q_OBJECT

public:
    // Takes the descriptor over; sendBuffer: what the system may hold of its answers.
    ClientStream(int descriptor, int sendBuffer, StreamWatch &watch, QObject *parent = nullptr);
    ~ClientStream() override;

    int descriptor() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0 && !m_closing; }
    QHostAddress peerAddress() const { return m_peer; }
    quint16 peerPort() const { return m_peerPort; }
    QHostAddress localAddress() const { return m_local; }
    quint16 localPort() const { return m_localPort; }

    // What the client sent that was not read yet.
    qint64 bytesAvailable() const;
    QByteArray read(qint64 most);

    // Queued behind what waits already; sent once the event loop comes round, or by flush.
    qint64 write(const char *data, qint64 size);
    qint64 write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Answers written that the system has not taken yet.
    qint64 bytesToWrite() const { return m_out.size() - m_outAt; }
    // Sends what the system takes now; whether it took anything.
    bool flush();
    // Ends the connection once what is queued has gone out.
    void disconnectFromHost();
    // Ends it now; what is queued is dropped. No signal follows.
    void abort();
    // What this client sends is read before what others send.
    void putFirst();

signals:
    void readyRead();
    // The system took answers queued here.
    void bytesWritten(qint64 bytes);
    // The client shut its side (a half-close): it sends nothing more, and may still read.
    void sendingEnded();
    // The client went, or the connection ended after its last answer.
    void disconnected();

private:
    friend class StreamWatch;
    // What the watch saw: bytes came, room to send came back, the client went.
    void events(quint32 events);
    // Signals due from inside a call, sent when the event loop comes round.
    void runLater();
    qint64 send();
    void finish();
    // Out of the watch and closed, unsent bytes dropped.
    void closeDescriptor();

    int m_descriptor;
    StreamWatch &m_watch;
    quint64 m_key = 0;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    QHostAddress m_local;
    quint16 m_localPort = 0;
    QByteArray m_out;
    qsizetype m_outAt = 0;
    qint64 m_sentUnreported = 0;
    bool m_closing = false;
    bool m_gone = false;
    bool m_goneReported = false;
    bool m_sendingEnded = false;
    bool m_sendingEndReported = false;
    bool m_laterAsked = false;
};
