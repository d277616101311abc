#pragma once

#include "Ex.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QVariantMap>
#include <atomic>
#include <functional>

class Auto;

// What the machine is doing (activeId), the cooperative stop and halt requests, and
// the registry of busy worker threads.
class ActiveObject : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(ACTIVE activeId READ activeId WRITE setActiveId NOTIFY activeIdChanged)
    Q_PROPERTY(QVariantMap vMap READ vMap WRITE setVMap NOTIFY vMapChanged)
    Q_PROPERTY(bool isHalting READ isHalting WRITE setIsHalting NOTIFY isHaltingChanged)
    Q_PROPERTY(bool isStopping READ isStopping WRITE setIsStopping NOTIFY isStoppingChanged)
    // Programmer-unit jobs on the pool now: they go on after a run has ended, until the
    // parts in the sockets are programmed.
    Q_PROPERTY(int unitJobs READ unitJobs NOTIFY unitJobsChanged)

public:
    enum ACTIVE : qint32 {
        ACT_INIT = -3,
        ACT_BOOT = -2,
        ACT_PROBE = -1,
        ACT_IDLE = 0,
        ACT_READY = 1,
        ACT_STOP = 2,
        ACT_WARN = 3,
        ACT_ERROR = 4,
        ACT_AUTOVISION = 800,
        ACT_AUTOPROG = 900,
        ACT_AUTOCONV = 901,
        ACT_AUTORELOAD = 902,
        ACT_AUTOAUDIT = 903,
        ACT_AUTOTEST = 904,
        ACT_AUTOANY = 905,
    };
    Q_ENUM(ACTIVE)

    enum Roles { UniqueRole = 257, ThreadsRole };

    using Registry = QMap<qint32, QMap<qint32, QDateTime>>;

    explicit ActiveObject(QObject *parent = nullptr);

    // How the run framework starts a mode: startUi, or startAll when all is set. The
    // automatic modes register it, so core reaches them without depending on them.
    using ModeStarter = qint32 (*)(Auto *mode, bool all);
    static void setModeStarter(ModeStarter starter);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    ACTIVE activeId() const { return ACTIVE(m_activeId.load()); }
    void setActiveId(ACTIVE id);
    void setActiveId(int id) { setActiveId(ACTIVE(id)); }
    QVariantMap vMap() const;
    void setVMap(const QVariantMap &map);
    bool isHalting() const { return m_isHalting.load(); }
    void setIsHalting(bool on);
    bool isStopping() const { return m_isStopping.load(); }
    void setIsStopping(bool on);
    int unitJobs() const;

    // The operating system's id of the calling thread, as the registry keys it.
    static qint32 currentThreadId();

    void registerCurrentThread(int unique);
    void unregisterCurrentThread(int unique);
    Registry registrySnapshot() const;

    // The same as wait(), with the limit in milliseconds; ends as well once givenUp says so
    // (asked every few tens of milliseconds).
    void waitFor(int limitMs, const std::function<bool()> &givenUp = {});

signals:
    void windowShow(QString window);
    void windowHide(QString window);
    void pageSw(QString page);
    void activeIdChanged();
    // The same change with the value it set: a listener on another thread that reads
    // activeId later may already see the next value. Emitted under a lock that keeps
    // the order of changes: connect it queued.
    void activeIdSet(int id);
    void vMapChanged();
    void isHaltingChanged();
    void isStoppingChanged();
    // From the pool thread whose unit job began or ended.
    void unitJobsChanged();
    void updateReg();
    void waitS();
    void reset();
    void regS(int unique, qlonglong tid);
    void unregS(int unique, qlonglong tid);

public slots:
    void _reg(int unique, qlonglong tid);
    void _unreg(int unique, qlonglong tid);
    void onStarted(int id, qlonglong tid);
    void onFinished(int id, qlonglong tid);
    void onUpdateReg();
    void wait();
    void msleep(int ms);

    // An accepted start withdraws the halt and stop requests; a refused one
    // changes neither, so a repeated start cannot cancel an operator's halt.
    void startAutoProgUi();
    void startAutoConvUi();
    void startAutoReloadUi();
    void startAutoClearUi();
    void startAutoAuditUi();
    void startAutoTestUi();
    void stopUi();
    void haltUi();
    // 0 when the measuring of every unit was started, -1 when refused.
    qint32 saveOrdXYWithCvUi();

private:
    mutable QReadWriteLock registryLock;
    QMutex activeIdMutex;
    QReadWriteLock jobLock;
    Registry m_registry;
    QMap<qint32, QString> m_rows;
    QVariantMap m_vMap;
    std::atomic<qint32> m_activeId{ACT_INIT};
    std::atomic<bool> m_isHalting{false};
    std::atomic<bool> m_isStopping{false};
};

// Finds the buzzer request ("buz+") in a tower-light status pattern.
extern const QRegularExpression buzzPattern;
// Every automatic mode is started under this mutex.
extern QMutex startMutex;
