#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>

class QTcpSocket;

// The client of the 3D pin-inspection service. Lives on a thread of its own: every slot
// and every socket operation runs there. One connection, kept open and re-opened after a
// loss; one "3D" request per measurement, and the bytes that answer it handed on as text.
class Pin3Do : public QObject {
    Q_OBJECT

public:
    explicit Pin3Do(QObject *parent = nullptr);

    // Waits and delays, in milliseconds; tests shorten them.
    void setConnectLimitMs(int ms) { m_connectLimitMs = ms; }
    void setReconnectMs(int ms) { m_reconnectMs = ms; }

    void doConnect();

signals:
    void new3D();
    void newAck(QString ack);
    void online(bool isOn);
    // The request given up by the station was forgotten and its connection dropped.
    void abandoned();

public slots:
    void connected();
    void disconnected();
    void bytesWritten(qint64 bytes);
    void readyRead();
    void errorOccurred(QAbstractSocket::SocketError socketError);
    void hostFound() {}
    void stateChanged(QAbstractSocket::SocketState socketState);
    void onCfgUpdated();
    void onNew3D();
    void onStartService();
    void onStopService();
    // The station stopped waiting: a reply still on its way must not answer a later request.
    void onAbandon3D();

private:
    // Answers an outstanding request whose connection failed.
    void failPending();

    QTcpSocket *m_socket = nullptr;
    // A request was written and its reply has not arrived.
    bool m_pending = false;
    // The address the link was last opened to.
    QString m_host;
    int m_port = 0;
    int m_connectLimitMs = 5000;
    int m_reconnectMs = 4000;
};
