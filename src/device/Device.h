#pragma once

#include "core/Ex.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <atomic>
#include <functional>
#include <optional>

class Adapter;
class Clamp;
class Socket;
Q_MOC_INCLUDE("device/Socket.h")
Q_MOC_INCLUDE("device/Adapter.h")

// One programmer unit: one programming site with eight sockets, one socket clamp and
// its own row of REST clients. Only the first N sockets are worked, N being the
// current project's socket count.
class Device : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("No No No.")
    // clang-format off
    Q_PROPERTY(Socket*        socket0        READ socket0        CONSTANT)
    Q_PROPERTY(Socket*        socket1        READ socket1        CONSTANT)
    Q_PROPERTY(Socket*        socket2        READ socket2        CONSTANT)
    Q_PROPERTY(Socket*        socket3        READ socket3        CONSTANT)
    Q_PROPERTY(Socket*        socket4        READ socket4        CONSTANT)
    Q_PROPERTY(Socket*        socket5        READ socket5        CONSTANT)
    Q_PROPERTY(Socket*        socket6        READ socket6        CONSTANT)
    Q_PROPERTY(Socket*        socket7        READ socket7        CONSTANT)
    Q_PROPERTY(int            redoCount      READ redoCount      WRITE setRedoCount      NOTIFY redoCountChanged)
    Q_PROPERTY(int            doCount        READ doCount        WRITE setDoCount        NOTIFY doCountChanged)
    Q_PROPERTY(int            deviceIndex    READ deviceIndex    CONSTANT)
    Q_PROPERTY(DEVICE_STATUS  deviceStatus   READ deviceStatus   WRITE setDeviceStatus   NOTIFY deviceStatusChanged)
    Q_PROPERTY(QString        ioName         READ ioName         WRITE setIoName         NOTIFY ioNameChanged)
    Q_PROPERTY(QString        ioTag          READ ioTag          WRITE setIoTag          NOTIFY ioTagChanged)
    Q_PROPERTY(bool           isUsed         READ isUsed         WRITE setIsUsed         NOTIFY isUsedChanged)
    Q_PROPERTY(bool           isUsedCached   READ isUsedCached   WRITE setIsUsedCached   NOTIFY isUsedCachedChanged)
    Q_PROPERTY(QColor         deviceColor    READ deviceColor                            NOTIFY deviceColorChanged)
    Q_PROPERTY(Ex             lastError      READ lastError      WRITE setLastError      NOTIFY lastErrorChanged)
    Q_PROPERTY(DEVICE_ACTION  deviceAction   READ deviceAction   WRITE setDeviceAction   NOTIFY deviceActionChanged)
    Q_PROPERTY(int            failInRowCount READ failInRowCount WRITE setFailInRowCount NOTIFY failInRowCountChanged)
    Q_PROPERTY(QQmlListProperty<Socket> sockets READ sockets                             NOTIFY socketsChanged)
    Q_PROPERTY(Ex             emptyError     READ emptyError     WRITE setEmptyError     NOTIFY emptyErrorChanged)
    Q_PROPERTY(QStringList    rejected       READ rejected       WRITE setRejected       NOTIFY rejectedChanged)
    Q_PROPERTY(QStringList    accepted       READ accepted       WRITE setAccepted       NOTIFY acceptedChanged)
    Q_PROPERTY(Adapter*       adapter        READ adapter        WRITE setAdapter        NOTIFY adapterChanged)
    // clang-format on

public:
    enum DEVICE_STATUS {
        DEVICE_BAD = 0,
        DEVICE_READY = 1,
        DEVICE_EMPTYCHECKING = 2,
        DEVICE_RUNNING = 3,
        DEVICE_DONE = 4
    };
    Q_ENUM(DEVICE_STATUS)
    enum DEVICE_ACTION {
        DEVICE_ACTION_IDLE = 0,
        DEVICE_ACTION_CLOSING = 1,
        DEVICE_ACTION_OPENING = 2,
        DEVICE_ACTION_RUNNING = 3,
        DEVICE_ACTION_EMPTYCHECKING = 4,
        DEVICE_ACTION_PINCHECKING = 5
    };
    Q_ENUM(DEVICE_ACTION)

    static constexpr int SocketCount = 8;

    explicit Device(int index, QObject *parent = nullptr);
    ~Device() override;

    // Where every unit reads the current project's socket count, on every call. The
    // project sits above the units, so main hands them this reader at start-up,
    // before any worker runs. Without one, all eight sockets are worked.
    static void setProjectSizeReader(std::function<int()> reader);

    Socket *socket0() const { return m_sockets[0]; }
    Socket *socket1() const { return m_sockets[1]; }
    Socket *socket2() const { return m_sockets[2]; }
    Socket *socket3() const { return m_sockets[3]; }
    Socket *socket4() const { return m_sockets[4]; }
    Socket *socket5() const { return m_sockets[5]; }
    Socket *socket6() const { return m_sockets[6]; }
    Socket *socket7() const { return m_sockets[7]; }

    int redoCount() const { return m_redoCount.load(); }
    int doCount() const { return m_doCount.load(); }
    int deviceIndex() const { return m_deviceIndex; }
    DEVICE_STATUS deviceStatus() const { return static_cast<DEVICE_STATUS>(m_deviceStatus.load()); }
    QString ioName() const;
    QString ioTag() const;
    bool isUsed() const { return m_isUsed.load(); }
    bool isUsedCached() const { return m_isUsedCached.load(); }
    QColor deviceColor() const;
    Ex lastError() const;
    DEVICE_ACTION deviceAction() const { return static_cast<DEVICE_ACTION>(m_deviceAction.load()); }
    int failInRowCount() const { return m_failInRowCount.load(); }
    QQmlListProperty<Socket> sockets();
    Ex emptyError() const;
    QStringList rejected() const;
    QStringList accepted() const;
    Adapter *adapter() const;
    // Whether the adapter the unit last reported matches the project: none when it has
    // reported none since its last run began. Safe from any thread.
    std::optional<bool> reportedAdapterMatch() const;

    void setRedoCount(int v);
    void setDoCount(int v);
    void setDeviceStatus(DEVICE_STATUS v);
    void setIoName(const QString &v);
    void setIoTag(const QString &v);
    void setIsUsed(bool v);
    void setIsUsedCached(bool v);
    // Stores and announces every time: the same failure twice is two failures.
    void setLastError(const Ex &v);
    void setDeviceAction(DEVICE_ACTION v);
    void setFailInRowCount(int v);
    // A finding already held (same time stamp) is not announced again.
    void setEmptyError(const Ex &v);
    void setRejected(const QStringList &v);
    void setAccepted(const QStringList &v);
    void setAdapter(Adapter *v);

    QList<Socket *> socketList() const;
    // The working sockets: the first N, N the project's socket count read now.
    virtual QList<Socket *> teachCells();
    virtual QList<Socket *> ioCells();
    QMap<QString, Socket *> cellsByName();
    // Bit k set when working socket k holds a part with a record.
    int usedMask();
    Clamp *clamp() const;
    void cacheIsUsed();

    // The adapter record of a hardware-information reply, parented to this unit; the
    // caller decides whether it becomes the unit's adapter.
    Adapter *fromUsage(const QJsonObject &hwinfo);

    Q_INVOKABLE void calc(QPointF pt);
    Q_INVOKABLE bool isRunnable();
    Q_INVOKABLE bool IsAllSocketsGood();
    Q_INVOKABLE bool IsAnySocketBad();
    // The site jobs' launchers: each returns at once and runs its job on the pool. A
    // unit runs one job at a time; a launch while its job still runs is refused.
    Q_INVOKABLE int siteIsEmpty();
    Q_INVOKABLE int siteRun();
    Q_INVOKABLE int siteResume();
    // Blocks until the unit's job has ended; on a halt it gives up after 2 s.
    int ioWait();
    // A job of this unit is on the pool (from its launch until its last step).
    bool isJobActive() const { return m_jobActive.load(); }

    // The production run's phase hooks, named as the media's.
    virtual void beginInPick() {}
    virtual void endInPick() {}
    virtual void beginInPlace();
    virtual void endInPlace();
    virtual void beginOutPick();
    virtual void endOutPick();
    virtual void beginOutPlace() {}
    virtual void endOutPlace() {}
    virtual void beginSocketPick(int nozzleId, int socketIdx);
    virtual void endSocketPick(int nozzleId, int socketIdx);
    virtual void afterSocketPick(int nozzleId, int socketIdx);
    virtual void beginSocketPlace(int nozzleId, int socketIdx);
    virtual void endSocketPlace(int nozzleId, int socketIdx);
    virtual void afterSocketPlace(int nozzleId, int socketIdx);
    virtual void sessionBegin();
    virtual void sessionEnd();
    // Nozzle id to socket index of the current pick-out and place-in phases.
    QMap<int, int> pickWait() const;
    QMap<int, int> placeWait() const;

    // The unit's section of the machine snapshot and of the label files. The loads are
    // refused (-1) while a job still writes into the sockets, as the resets are.
    int ioStore(QJsonObject &json);
    int ioSnapshotStore(QJsonObject &json);
    int ioLoad(const QJsonObject &json);
    int ioSnapshotLoad(const QJsonObject &json);
    // The resets and the close free the sockets, so they are refused (-1) while a job
    // still writes into them.
    int ioReset();
    int hardReset();
    int ioClose();
    Adapter *fetchAdapter();
    Q_INVOKABLE bool adpaterMatched();
    // The unit is asked for its adapter again before the next check reads it.
    void forgetAdapter();
    Q_INVOKABLE void audit();
    Q_INVOKABLE void saveOrdXYWithCvUi();

    // The site steps the jobs are made of; each throws Ex.
    void __clamp_off__();
    void __clamp_off_and_wait__();
    void __clamp_on_and_wait__();
    void __correct__();
    void __is_empty__();
    void __readyToRun__();
    void __run__();
    QList<int> __wait__();
    void __update__(const QList<int> &info);

    Q_INVOKABLE int devOpen() { return 0; }
    Q_INVOKABLE int devClose() { return 0; }
    Q_INVOKABLE int siteHwInfo() { return 0; }

    // The unit's REST calls, each bound to this unit's client of its kind; they block
    // until the reply is parsed and throw the client's failure.
    const std::function<QMap<QString, QVariant>()> callQuantity;
    const std::function<QMap<QString, QVariant>()> callConf;
    const std::function<QList<bool>(int mask)> callIsEmpty;
    const std::function<QList<bool>(int mask)> callReadyToRun;
    const std::function<bool(int mask)> callRun;
    const std::function<int()> callStatus;
    const std::function<QMap<QString, QVariant>()> callTerm;
    const std::function<QList<int>()> callInfo;
    const std::function<QJsonObject()> callHwInfo;

signals:
    void redoCountChanged();
    void doCountChanged();
    void deviceStatusChanged();
    void ioNameChanged();
    void ioTagChanged();
    void isUsedChanged();
    void isUsedCachedChanged();
    void deviceColorChanged();
    void lastErrorChanged();
    void deviceActionChanged();
    void failInRowCountChanged();
    void socketsChanged();
    void emptyErrorChanged();
    void rejectedChanged();
    void acceptedChanged();
    void adapterChanged();
    void placeWaitChanged();
    void pickWaitChanged();
    // The unit's switch or a socket's switch or taught place changed: what the prompt
    // store of the snapshot watches (the parts held and the counts are the records').
    void snapshotChanged();

private:
    // The jobs, run on a pool thread by the launchers.
    int _siteIsEmpty();
    int _siteRun();
    int _siteResume();
    // The frame of a job: closes the clamp, runs clamped, opens the clamp and hands
    // clamped's codes to opened; on a failure failed(kind of failure) runs before the
    // unit records it and ends bad. function names a failure that is not an Ex.
    void siteJob(const char *function, const char *logWord, const std::function<QList<int>()> &clamped,
                 const std::function<void(const QList<int> &)> &opened,
                 const std::function<void(int kind)> &failed);
    // Starts job on the pool under worker id unless a job still runs; the caller
    // holds the unit lock and has set the status the job begins in.
    bool launch(int workerId, DEVICE_STATUS status, int (Device::*job)());
    // The status and action changes of the jobs, logged.
    void toStatus(DEVICE_STATUS v);
    void toAction(DEVICE_ACTION v);
    // A job ended by failure: the held parts get code, their sockets a failure.
    void failHeldParts(int code);
    // Whether the unit's clamp is open, after its settle time.
    bool clampIsOn();
    void openClampIfClosed();
    void resetSockets();
    // The caller holds the unit lock.
    bool loadRefused(const char *what) const;
    void loadSettings(const QJsonObject &json);

    QMutex m_unitLock;
    QMutex m_clampLock;
    std::atomic<bool> m_jobActive{false};
    mutable QMutex m_lock; // guards the non-atomic members below
    QMap<int, int> m_pickWait;
    QMap<int, int> m_placeWait;
    Ex m_lastError;
    Ex m_emptyError;
    Adapter *m_adapter = nullptr;
    QString m_ioName;
    QString m_ioTag;
    std::atomic<bool> m_isUsed{true};
    std::atomic<bool> m_isUsedCached{true};
    std::atomic<int> m_deviceStatus{DEVICE_BAD};
    std::atomic<int> m_deviceAction{DEVICE_ACTION_IDLE};
    std::atomic<int> m_failInRowCount{0};
    std::atomic<int> m_redoCount{0};
    std::atomic<int> m_doCount{0};
    const int m_deviceIndex;
    std::array<Socket *, SocketCount> m_sockets{};
    QStringList m_rejected;
    QStringList m_accepted;
};

// The eight units in index order, appended once at start-up before any worker runs.
extern QList<Device *> deviceList;
