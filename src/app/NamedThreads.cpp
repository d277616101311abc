/*
 * Builds the threads once, stopped, then starts, quits and waits for them by walking one list,
 * runOrder(). An Id is the index into both m_threads and the name table, so both follow the enum's
 * order. quitAll() comes before waitAll(), which itself asks only Records to leave and would spend
 * limitMs on each other thread still in its loop.
 */
#include "NamedThreads.h"

#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"

#include <QThread>
#include <QThreadPool>

NamedThreads::NamedThreads()
{
    for (int i = 0; i < Count; ++i) {
        auto *thread = new QThread;
        thread->setObjectName(name(Id(i)));
        m_threads.append(thread);
    }
}

QString NamedThreads::name(Id id)
{
    // Sized by Count: an Id added without a name here still compiles and gives a null string.
    static const char *const names[Count] = {
        "threadDev",       "threadDaemon",     "threadCameraLower", "threadCameraUpper", "threadCv",
        "threadAutoProg",  "threadAutoConv",   "threadAutoReload",  "threadAutoAudit",   "threadAutoTest",
        "threadAutoClear", "threadAutoVision", "threadAutoAny",     "threadRecords",
    };
    return QString::fromLatin1(names[id]);
}

QList<NamedThreads::Id> NamedThreads::runOrder()
{
    return {Daemon,     CameraLower, CameraUpper, Cv,        Dev,        AutoProg, AutoConv,
            AutoReload, AutoAudit,   AutoTest,    AutoClear, AutoVision, AutoAny,  Records};
}

void NamedThreads::startAll()
{
    for (Id id : runOrder())
        m_threads.at(id)->start();
}

void NamedThreads::quitAll()
{
    for (Id id : runOrder())
        if (id != Records)
            m_threads.at(id)->quit();
}

// With 14 threads and 1000 ms each, the call can last about 14 s.
void NamedThreads::waitAll(int limitMs)
{
    for (Id id : runOrder()) {
        if (id == Records)
            m_threads.at(id)->quit();
        if (!m_threads.at(id)->wait(QDeadlineTimer(limitMs)))
            qCCritical(lcX).noquote() << name(id) + QStringLiteral(" timeout");
    }
}

bool NamedThreads::drainPool(QThreadPool *pool, int limitMs)
{
    pool->clear();
    qCWarning(lcX) << "activeThreadCount" << pool->activeThreadCount();
    // An idle pool returns here, before the halting flag is touched.
    if (pool->activeThreadCount() == 0)
        return true;
    // Running tasks end at a halt; they may still log, so the log stays open until then.
    if (objectRegistry.activeObject)
        objectRegistry.activeObject->setIsHalting(true);
    if (pool->waitForDone(limitMs))
        return true;
    qCCritical(lcX) << "thread pool timeout";
    return false;
}
