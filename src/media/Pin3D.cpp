/*
 * Blocks a caller until one 3D measurement is answered by a client on another thread. wire comes
 * first; ioOpen then asks the client to connect. do3d raises the busy flag, emits new3D and polls,
 * while onNewAck stores the reply on the client's thread and clears the flag. giveUp ends the wait
 * on halt or timeout under the same mutex, so either the reply or the give-up wins, not both.
 * After a give-up, new requests are held back until onAbandoned runs.
 */
#include "Pin3D.h"

#include "Cell.h"
#include "Pin3Do.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/RunUi.h"
#include "core/Option.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

namespace {

bool halting()
{
    return objectRegistry.activeObject && objectRegistry.activeObject->isHalting();
}

} // namespace

Pin3D::Pin3D(QObject *parent)
    : Io(QStringLiteral("Pin3D"), tr("Pin3D"), parent),
      m_cell0(new Cell(this, 0, QStringLiteral("Pin3D"), QStringLiteral("Pin3D"), nullptr))
{
}

Pin3D::~Pin3D()
{
    delete m_cell0;
}

void Pin3D::wire(Pin3Do *client, QThread *thread, const Option *option)
{
    client->moveToThread(thread);
    // The thread's state and the replies are taken on the client thread itself, so a
    // waiter that sleeps on its own thread sees them without an event loop.
    connect(thread, &QThread::started, this, &Pin3D::onStarted, Qt::DirectConnection);
    connect(thread, &QThread::finished, this, &Pin3D::onFinished, Qt::DirectConnection);
    // Goes through the station's event loop when the client runs on another thread, so isOnline
    // can lag behind the link.
    connect(client, &Pin3Do::online, this, &Pin3D::onOnline);
    connect(this, &Pin3D::new3D, client, &Pin3Do::onNew3D);
    connect(client, &Pin3Do::newAck, this, &Pin3D::onNewAck, Qt::DirectConnection);
    // Queued behind new3D, so the client sees a request before its abandonment.
    connect(this, &Pin3D::abandon3D, client, &Pin3Do::onAbandon3D, Qt::QueuedConnection);
    connect(client, &Pin3Do::abandoned, this, &Pin3D::onAbandoned, Qt::DirectConnection);
    connect(this, &Pin3D::startService, client, &Pin3Do::onStartService, Qt::QueuedConnection);
    connect(this, &Pin3D::stopService, client, &Pin3Do::onStopService, Qt::QueuedConnection);
    // Queued only to a running client thread: a thread never started would keep every
    // change's event for good.
    if (option)
        connect(
            option, &Option::updated, this,
            [client, thread] {
                if (thread->isRunning())
                    QMetaObject::invokeMethod(client, &Pin3Do::onCfgUpdated, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
}

QList<Cell *> Pin3D::teachCells()
{
    return {m_cell0};
}

QString Pin3D::ack() const
{
    QMutexLocker lock(&m_ackMutex);
    return m_ack;
}

void Pin3D::setAck(const QString &value)
{
    // The mutex is recursive because onNewAck and giveUp call this while holding it, and a slot
    // run by ackChanged may read ack.
    QMutexLocker lock(&m_ackMutex);
    if (m_ack == value)
        return;
    m_ack = value;
    emit ackChanged();
}

void Pin3D::setIsWorking(bool value)
{
    if (m_isWorking.exchange(value) != value)
        emit isWorkingChanged();
}

QString Pin3D::do3d()
{
    if (!isWorking()) {
        qCCritical(lcX) << "Pin3D Thread is dead.";
        setAck(QStringLiteral("#NOTHREAD"));
        return ack();
    }
    if (!isOnline()) {
        qCCritical(lcX) << "Pin3D is dead.";
        setAck(QStringLiteral("#DEAD"));
        return ack();
    }
    // One deadline covers both waits: with 10000 ms, 3000 spent on an old abandonment leave 7000
    // for the reply.
    QDeadlineTimer deadline(m_replyLimitMs);
    // The previous request is still being forgotten by the client.
    while (m_isAbandoning.load() && !deadline.hasExpired() && !halting())
        QThread::msleep(10);
    if (m_isAbandoning.load()) {
        qCCritical(lcX) << "Pin3D is dead.";
        setAck(QStringLiteral("#DEAD"));
        return ack();
    }
    // Busy and "#BUSY" have to be set before new3D goes out: onNewAck drops a reply while not
    // busy, and a later setAck would overwrite it.
    setIsBusy(true);
    setAck(QStringLiteral("#BUSY"));
    emit new3D();
    while (isBusy()) {
        // When giveUp returns false the reply came first, and the loop ends by its own condition.
        if (halting() && giveUp(QStringLiteral("#HALT")))
            break;
        if (deadline.hasExpired() && giveUp(QStringLiteral("#TIMEOUT")))
            break;
        qCDebug(lcX) << "wait 10ms";
        QThread::msleep(10);
    }
    const QString answer = ack();
    qCInfo(lcX) << "pin3d" << answer;
    return answer;
}

void Pin3D::do3dUi()
{
    if (!isWorking() || !isOnline()) {
        do3d();
        return;
    }
    runUi(checkWorker, [this] { do3d(); });
}

bool Pin3D::giveUp(const QString &answer)
{
    {
        QMutexLocker lock(&m_ackMutex);
        if (!isBusy())
            return false;
        // Set before abandon3D goes out, since onAbandoned may clear it at once from the client's
        // thread; set later, it could stay true and block the next requests.
        m_isAbandoning = true;
        setAck(answer);
        setIsBusy(false);
    }
    qCCritical(lcX) << "pin3d no reply:" << answer;
    emit abandon3D();
    return true;
}

int Pin3D::ioOpen()
{
    emit startService();
    return Io::ioOpen();
}

int Pin3D::ioClose()
{
    emit stopService();
    QElapsedTimer clock;
    clock.start();
    // onFinished clears the flag directly on the ending thread, so this blocked loop can see it.
    // With 1000 ms polls and a 5000 ms limit it gives up after five or six sleeps.
    while (isWorking()) {
        qCInfo(lcX) << "wait for pin3d thread to end.";
        QThread::msleep(m_closePollMs);
        if (clock.elapsed() > m_closeLimitMs) {
            qCCritical(lcX) << "pin3d ending timed out.";
            break;
        }
    }
    qCInfo(lcX) << "Background pin3d thread ended, pin3d Done!";
    return Io::ioClose();
}

void Pin3D::onStarted()
{
    qCInfo(lcX) << "Pin3D started.";
    setIsWorking(true);
}

void Pin3D::onFinished()
{
    qCInfo(lcX) << "Pin3D finished.";
    setIsWorking(false);
}

void Pin3D::onOnline(bool bIsOn)
{
    if (m_isOnline.exchange(bIsOn) != bIsOn)
        emit isOnlineChanged();
}

void Pin3D::onNewAck(QString ack)
{
    QMutexLocker lock(&m_ackMutex);
    if (!isBusy()) {
        qCWarning(lcX) << "pin3d reply without a request dropped:" << ack.left(512);
        return;
    }
    // The reply is stored before the flag clears, so the waiter returns it.
    setAck(ack);
    setIsBusy(false);
}

void Pin3D::onAbandoned()
{
    // Releases a do3d that waits for the old request to be forgotten.
    m_isAbandoning = false;
}
