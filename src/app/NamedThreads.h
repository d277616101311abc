#pragma once

#include <QList>
#include <QString>

class QThread;
class QThreadPool;

// The named worker threads, each with its own event loop. Created stopped; started and
// stopped together, in one fixed order, by main. threadRecords keeps the production
// records (the parcel store's changes and its sessions.db writes), so a run never waits
// for the interface to record a part.
class NamedThreads {
public:
    // Creation order.
    enum Id {
        Dev,
        Daemon,
        CameraLower,
        CameraUpper,
        Cv,
        AutoProg,
        AutoConv,
        AutoReload,
        AutoAudit,
        AutoTest,
        AutoClear,
        AutoVision,
        AutoAny,
        Records,
        Count
    };

    // The threads are never deleted: objects that live on them stay until the process
    // ends, and one that outlived its wait may still be running.
    NamedThreads();
    NamedThreads(const NamedThreads &) = delete;
    NamedThreads &operator=(const NamedThreads &) = delete;

    QThread *thread(Id id) const { return m_threads.at(id); }
    static QString name(Id id);
    // The order of start, stop and wait: threadDaemon first, threadRecords last.
    static QList<Id> runOrder();

    void startAll();
    // Asks every thread but threadRecords to leave its event loop, without waiting: a
    // run still ending may yet record on it.
    void quitAll();
    // Waits for each thread in turn, at most limitMs each, and logs "<name> timeout"
    // at critical level for one that has not ended; it is not forced. threadRecords is
    // asked to leave once the others have been waited for.
    void waitAll(int limitMs = 1000);

    // Drops the pool's queued tasks, asks the running ones to halt and waits for them at
    // most limitMs; logs "activeThreadCount", and "thread pool timeout" at critical level
    // when they have not ended by then. True when the pool is idle.
    static bool drainPool(QThreadPool *pool, int limitMs);

private:
    QList<QThread *> m_threads;
};
