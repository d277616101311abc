#pragma once

#include "Io.h"

#include <QRecursiveMutex>
#include <QString>
#include <atomic>

class Cell;
class Option;
class Pin3Do;
class QThread;

// The 3D pin-inspection station: a medium with one taught position, and the front end
// through which a run asks for one measurement. The client (Pin3Do) talks to the service
// on a thread of its own; the station follows it and hands requests and replies across.
class Pin3D : public Io {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(Cell *cell0 READ cell0 CONSTANT)
    Q_PROPERTY(bool isOnline READ isOnline WRITE onOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(QString ack READ ack WRITE setAck NOTIFY ackChanged)
    Q_PROPERTY(bool isWorking READ isWorking WRITE setIsWorking NOTIFY isWorkingChanged)

public:
    explicit Pin3D(QObject *parent = nullptr);
    ~Pin3D() override;

    // Moves the client to its thread and connects it, the thread and the options to the
    // station. The thread is left stopped.
    void wire(Pin3Do *client, QThread *thread, const Option *option);

    // One measurement: "#OK" passes the part, anything else fails it. Blocks the caller
    // until the reply, at most the reply limit, and ends early on halt.
    QString do3d();
    // The same from the user interface: the wait runs on the global pool and the answer
    // arrives as ack; without a connection thread or service it is there on return.
    Q_INVOKABLE void do3dUi();
    static constexpr int checkWorker = 70;

    // Limits in milliseconds; tests shorten them.
    void setReplyLimitMs(int ms) { m_replyLimitMs = ms; }
    void setCloseLimits(int pollMs, int limitMs)
    {
        m_closePollMs = pollMs;
        m_closeLimitMs = limitMs;
    }

    void sessionBegin() override {}
    void sessionEnd() override {}
    int ioOpen() override;
    int ioClose() override;
    int hardReset() override { return 0; }
    int ioReset() override { return 0; }
    QList<Cell *> teachCells() override;
    int unoccupied() override { return 0; }
    int occupied() override { return 0; }
    int remnant() override { return 0; }
    int consumed() override { return 0; }

    Cell *cell0() const { return m_cell0; }
    bool isOnline() const { return m_isOnline.load(); }
    QString ack() const;
    void setAck(const QString &value);
    bool isWorking() const { return m_isWorking.load(); }
    void setIsWorking(bool value);

signals:
    void new3D();
    void startService();
    void stopService();
    // The wait for a reply was given up: the client forgets the request and drops the link.
    void abandon3D();
    void isOnlineChanged();
    void ackChanged();
    void isWorkingChanged();

public slots:
    void onStarted();
    void onFinished();
    void onOnline(bool bIsOn);
    void onNewAck(QString ack);
    // The client has forgotten an abandoned request.
    void onAbandoned();

private:
    // Ends the wait for a reply that did not come in time; false when it came meanwhile.
    bool giveUp(const QString &answer);

    Cell *m_cell0 = nullptr;
    // Guards ack together with the busy flag: a reply is taken only while it is awaited.
    // Held while ackChanged goes out, so the answer is announced before the waiter sees it.
    mutable QRecursiveMutex m_ackMutex;
    QString m_ack;
    std::atomic<bool> m_isOnline{false};
    std::atomic<bool> m_isWorking{false};
    // A given-up request the client has not yet forgotten: no new request goes out.
    std::atomic<bool> m_isAbandoning{false};
    int m_replyLimitMs = 10000;
    int m_closePollMs = 1000;
    int m_closeLimitMs = 5000;
};
