#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <atomic>

class Adlink;

// The pneumatic hold-down of one programmer unit's sockets: one output (on = open) and
// one ready input. It keeps the commanded state, a display status that follows each
// switch after its settle time, and the sensed level of the input. The settle waits,
// not the status, are what callers wait on.
class Clamp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    // clang-format off
    Q_PROPERTY(QPoint       ioDoClampOn    READ ioDoClampOn    CONSTANT)
    Q_PROPERTY(QPoint       ioDiClampReady READ ioDiClampReady CONSTANT)
    Q_PROPERTY(int          clampIndex     READ clampIndex     CONSTANT)
    Q_PROPERTY(QString      clampName      READ clampName      CONSTANT)
    Q_PROPERTY(bool         lastSW         READ lastSW         WRITE setLastSW      NOTIFY lastSWChanged)
    Q_PROPERTY(QString      clampTag       READ clampTag       CONSTANT)
    Q_PROPERTY(CLAMP_STATUS clampStatus    READ clampStatus    WRITE setClampStatus NOTIFY clampStatusChanged)
    Q_PROPERTY(bool         realOn         READ realOn         WRITE setRealOn      NOTIFY realOnChanged)
    // clang-format on

public:
    enum CLAMP_STATUS { CLAMP_OPENING = 0, CLAMP_OPENED = 1, CLAMP_CLOSING = 2, CLAMP_CLOSED = 3 };
    Q_ENUM(CLAMP_STATUS)

    Clamp(int index, QPoint ioDoClampOn, QPoint ioDiClampReady, QObject *parent = nullptr);

    QPoint ioDoClampOn() const { return m_ioDoClampOn; }
    QPoint ioDiClampReady() const { return m_ioDiClampReady; }
    int clampIndex() const { return m_index; }
    QString clampName() const { return m_name; }
    QString clampTag() const { return m_tag; }
    bool lastSW() const { return m_lastSW.load(); }
    CLAMP_STATUS clampStatus() const { return m_status.load(); }
    bool realOn() const { return m_realOn.load(); }

    void setLastSW(bool on);
    void setClampStatus(CLAMP_STATUS status);
    void setRealOn(bool on);

    // The switches return 0; a refused output write reaches the caller as the driver's
    // record, and the clamp then still holds its previous state.
    Q_INVOKABLE int switchOn();
    Q_INVOKABLE int switchOff();
    // The same, then block until the switch has settled.
    Q_INVOKABLE int switchOnW();
    Q_INVOKABLE int switchOffW();
    // Block for what is left of the open / close settle time since the last switch.
    Q_INVOKABLE int waitOn();
    Q_INVOKABLE int waitOff();
    // The commanded state, answered once the last switch has settled.
    Q_INVOKABLE bool isOn();
    Q_INVOKABLE bool isOff();
    // The ready input as the card reads it now.
    Q_INVOKABLE bool isActualOn();

signals:
    void lastSWChanged();
    void clampStatusChanged();
    void realOnChanged();

public slots:
    void onDiChanged(qint32 boardId, qint32 groupId, qint32 ios);

private:
    // Callers hold m_mutex.
    void switchTo(bool on);
    void settleWait(bool on);

    const int m_index;
    const QPoint m_ioDoClampOn;
    const QPoint m_ioDiClampReady;
    const QString m_name;
    const QString m_tag;
    std::atomic<bool> m_lastSW{false};
    std::atomic<CLAMP_STATUS> m_status{CLAMP_CLOSED};
    std::atomic<bool> m_realOn{false};
    // Monotonic, so a change of the wall clock never stretches a settle wait.
    QElapsedTimer m_switchTime;
    QMutex m_mutex;
};

// The eight clamps in index order; clamp n belongs to programmer unit n. Filled once by
// the start-up before any worker runs.
extern QList<Clamp *> clampList;

// Creates the eight clamps on the clamp channels of the driver's 8-axis card and fills
// clampList.
void clampListCreate(Adlink *adlink);
