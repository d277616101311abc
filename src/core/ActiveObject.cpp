/*
 * Keeps a registry of running worker threads by id, shows it as a list model, and carries the stop
 * and halt requests and the starting of the automatic modes. Workers register and unregister on
 * their own threads under registryLock; a queued updateReg then rebuilds the rows the views read.
 * waitFor watches the same registry until it is empty. A stop or halt sets its flag, signals, and
 * then wakes the pauses in msleep.
 */
#include "ActiveObject.h"

#include "LifeCycle.h"
#include "ObjectRegistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

const QRegularExpression buzzPattern(QStringLiteral("buz+"));
QMutex startMutex;

ActiveObject::ActiveObject(QObject *parent) : QAbstractListModel(parent)
{
    // Queued, so the model is reset on this object's thread. A direct call from _unreg would also
    // ask for registryLock while it is still held for writing.
    connect(this, &ActiveObject::updateReg, this, &ActiveObject::onUpdateReg, Qt::QueuedConnection);
    // The emitter blocks until wait returns, so waitS must come from another thread than this
    // object's; from its own it would deadlock.
    connect(this, &ActiveObject::waitS, this, &ActiveObject::wait, Qt::BlockingQueuedConnection);
}

int ActiveObject::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The role is ignored: each valid row gives the same text, whichever role is asked for. The row
// number is a position in m_rows, reached by stepping from its start.
QVariant ActiveObject::data(const QModelIndex &index, int) const
{
    const int row = index.row();
    if (row < 0 || row >= m_rows.size())
        return {};
    return std::next(m_rows.cbegin(), row).value();
}

QHash<int, QByteArray> ActiveObject::roleNames() const
{
    QHash<int, QByteArray> roles = QAbstractListModel::roleNames();
    roles.insert(UniqueRole, "unique");
    roles.insert(ThreadsRole, "threads");
    return roles;
}

void ActiveObject::setActiveId(ACTIVE id)
{
    bool changed = false;
    {
        // Changes from two threads reach the queued listeners of activeIdSet in the
        // order they were made.
        QMutexLocker lock(&activeIdMutex);
        changed = m_activeId.exchange(id) != id;
        if (changed)
            emit activeIdSet(id);
    }
    // Emitted after the mutex is released, so a directly connected listener may set the id again
    // without meeting the lock.
    if (changed)
        emit activeIdChanged();
}

QVariantMap ActiveObject::vMap() const
{
    return m_vMap;
}

void ActiveObject::setVMap(const QVariantMap &map)
{
    if (m_vMap == map)
        return;
    m_vMap = map;
    emit vMapChanged();
}

namespace {

// Pauses wait here; a request wakes every one, and each looks at its own object's
// requests.
QMutex pauseMutex;
QWaitCondition pauseEnd;

// Called after the request's signal: a script's engine is interrupted by then, so the
// script ends where its pause ends and runs none of what follows.
void endPauses()
{
    // Taken before the wake: a pause that saw no request yet is then already waiting.
    QMutexLocker lock(&pauseMutex);
    pauseEnd.wakeAll();
}

} // namespace

void ActiveObject::setIsHalting(bool on)
{
    // The exchange lets just one of several simultaneous callers signal the change. Clearing the
    // flag signals too, but wakes no pause.
    if (m_isHalting.exchange(on) != on) {
        emit isHaltingChanged();
        if (on)
            endPauses();
    }
}

void ActiveObject::setIsStopping(bool on)
{
    if (m_isStopping.exchange(on) != on) {
        emit isStoppingChanged();
        if (on)
            endPauses();
    }
}

int ActiveObject::unitJobs() const
{
    return unitJobsRunning.load();
}

// The kernel's thread id, which keys the registry; it is not the handle Qt gives for a thread.
qint32 ActiveObject::currentThreadId()
{
    return qint32(::syscall(SYS_gettid));
}

// One id may hold several threads, but registering the same thread twice under one id ends the
// program.
void ActiveObject::_reg(int unique, qlonglong tid)
{
    ENTRY_TRACE();
    {
        QWriteLocker lock(&registryLock);
        auto &threads = m_registry[unique];
        if (threads.contains(qint32(tid)))
            qFatal("%s", qPrintable(QStringLiteral("include %1, assigned id: %2.").arg(tid).arg(unique)));
        const QDateTime now = QDateTime::currentDateTime();
        qCDebug(lcX) << "reg" << unique << tid << now.toString(QStringLiteral("hh:mm:ss"));
        threads.insert(qint32(tid), now);
    }
    emit updateReg();
}

// Must match an earlier _reg with the same id and thread; an unknown pair ends the program.
void ActiveObject::_unreg(int unique, qlonglong tid)
{
    ENTRY_TRACE();
    QWriteLocker lock(&registryLock);
    auto it = m_registry.find(unique);
    if (it == m_registry.end())
        qFatal("%s", qPrintable(QStringLiteral("not includes %1.").arg(unique)));
    auto thread = it->find(qint32(tid));
    if (thread == it->end())
        qFatal("%s", qPrintable(QStringLiteral("not includes %1.").arg(tid)));
    qCDebug(lcX) << "unreg" << unique << tid << thread->toString(QStringLiteral("hh:mm:ss"))
                 << thread->msecsTo(QDateTime::currentDateTime()) << "ms";
    it->erase(thread);
    // The empty entry has to go: waitFor takes an empty registry, not empty entries, as the sign
    // that the workers are done.
    if (it->isEmpty())
        m_registry.erase(it);
    emit updateReg();
}

void ActiveObject::registerCurrentThread(int unique)
{
    _reg(unique, currentThreadId());
}

void ActiveObject::unregisterCurrentThread(int unique)
{
    _unreg(unique, currentThreadId());
}

// Returns a copy, so the caller can go through it without holding registryLock.
ActiveObject::Registry ActiveObject::registrySnapshot() const
{
    QReadLocker lock(&registryLock);
    return m_registry;
}

// The thread registered is the one running this call, not the one passed in, so this and
// onFinished must both run on the worker's own thread.
void ActiveObject::onStarted(int id, qlonglong)
{
    qCInfo(lcX) << "ActiveObject::onStarted" << id;
    registerCurrentThread(id);
}

void ActiveObject::onFinished(int id, qlonglong)
{
    qCInfo(lcX) << "ActiveObject::onFinished" << id;
    unregisterCurrentThread(id);
}

// Rebuilds all rows from the registry as it stands now, so several queued updates may show the
// same state. Id 7 with the one thread 101 gives "[ 7: 101 ]".
void ActiveObject::onUpdateReg()
{
    beginResetModel();
    m_rows.clear();
    QReadLocker lock(&registryLock);
    for (auto it = m_registry.cbegin(); it != m_registry.cend(); ++it) {
        QStringList tids;
        for (auto t = it->cbegin(); t != it->cend(); ++t)
            tids << QString::number(t.key());
        m_rows.insert(it.key(), QStringLiteral("[ %1: %2 ]").arg(it.key()).arg(tids.join(QLatin1Char(','))));
    }
    endResetModel();
}

void ActiveObject::wait()
{
    waitFor(20000);
}

// Returns when the registry is empty, the limit has passed or givenUp says so, without telling the
// caller which. The registry and the limit are looked at about once a second, so a wait of 20000
// ms can run roughly a second over.
void ActiveObject::waitFor(int limitMs, const std::function<bool()> &givenUp)
{
    ENTRY_TRACE();
    QElapsedTimer timer;
    timer.start();
    // On the user-interface thread the workers may still need its event loop
    // (queued hops, blocking-queued calls) to finish, so keep it turning.
    const bool onUiThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    for (;;) {
        {
            QReadLocker lock(&registryLock);
            if (m_registry.isEmpty())
                return;
            if (timer.elapsed() > limitMs) {
                qCCritical(lcX) << "active object wait timeout";
                for (auto it = m_registry.cbegin(); it != m_registry.cend(); ++it) {
                    QString pairs;
                    for (auto t = it->cbegin(); t != it->cend(); ++t)
                        pairs += QStringLiteral("[threadId:%1, datetime:%2]")
                                     .arg(t.key())
                                     .arg(t.value().toString(Qt::TextDate));
                    qCCritical(lcX).noquote() << "wait unique" << it.key() << "pair\n" << pairs;
                }
                return;
            }
            qCInfo(lcX) << "waiting active threads";
            for (auto it = m_registry.cbegin(); it != m_registry.cend(); ++it)
                qCInfo(lcX) << it.key() << it.value();
        }
        // registryLock is free from here on; workers need it for writing to unregister, and
        // holding it would keep the registry from ever emptying.
        if (onUiThread) {
            QElapsedTimer slice;
            slice.start();
            while (slice.elapsed() < 1000) {
                if (givenUp && givenUp())
                    return;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(5);
            }
        } else {
            QElapsedTimer slice;
            slice.start();
            while (slice.elapsed() < 1000) {
                if (givenUp && givenUp())
                    return;
                // With givenUp the slice is cut into 20 ms sleeps to ask it often; without it, one
                // sleep fills the slice.
                QThread::msleep(givenUp ? 20 : 1000);
            }
        }
    }
}

// A script's pause lasts as long as asked, but a stop or a halt ends it at once: the
// operator's Stop must not wait for a pause of minutes to run out, with the menus held.
void ActiveObject::msleep(int ms)
{
    // A negative time becomes no pause; -1 would otherwise mean a deadline that never expires.
    QDeadlineTimer until(std::max(ms, 0));
    QMutexLocker lock(&pauseMutex);
    // The flags are tested under pauseMutex, so a request cannot slip in between test and wait
    // unnoticed. A wake meant for another object loops back to the same fixed deadline, so it does
    // not lengthen the pause.
    while (!m_isHalting.load() && !m_isStopping.load())
        if (!pauseEnd.wait(&pauseMutex, until))
            return;
}

namespace {
// Null until setModeStarter is called; until then startMode refuses each mode.
std::atomic<ActiveObject::ModeStarter> modeStarter{nullptr};

// Gives the starter's own result, or -1 with a warning when the mode or the starter is not set.
qint32 startMode(Auto *mode, bool all = false)
{
    const ActiveObject::ModeStarter starter = modeStarter.load();
    if (mode && starter)
        return starter(mode, all);
    qCWarning(lcX) << "no such automatic mode";
    return -1;
}
} // namespace

void ActiveObject::setModeStarter(ModeStarter starter)
{
    modeStarter.store(starter);
}

// Does nothing, without a warning, once the active id has reached ACT_AUTOVISION.
void ActiveObject::startAutoProgUi()
{
    if (activeId() < ACT_AUTOVISION)
        startMode(objectRegistry.autoProg);
}

void ActiveObject::startAutoConvUi()
{
    startMode(objectRegistry.autoConv);
}

void ActiveObject::startAutoReloadUi()
{
    startMode(objectRegistry.autoReload);
}

void ActiveObject::startAutoClearUi()
{
    // Waits for holders of jobLock to let go, and keeps it just while the starter runs, not for
    // whatever the mode does after the starter returns.
    QWriteLocker lock(&jobLock);
    startMode(objectRegistry.autoClear);
}

void ActiveObject::startAutoAuditUi()
{
    QWriteLocker lock(&jobLock);
    startMode(objectRegistry.autoAudit);
}

void ActiveObject::startAutoTestUi()
{
    QWriteLocker lock(&jobLock);
    startMode(objectRegistry.autoTest);
}

void ActiveObject::stopUi()
{
    // Repeating the request while the flag is still set has no effect: no signal and no wake.
    setIsStopping(true);
}

void ActiveObject::haltUi()
{
    ENTRY_TRACE();
    setIsHalting(true);
}

// Unlike the other starters here, passes true for all and hands the result back, so the caller can
// see the -1 of a refused start.
qint32 ActiveObject::saveOrdXYWithCvUi()
{
    return startMode(objectRegistry.autoVision, true);
}
