// The hub's visual socket-empty check: the operator's start, the fresh-frame snapshots
// that the production run's checks share, the decision and the wait.
#include "SocketJob.h"
#include "XImage.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/PoolTask.h"
#include "device/Socket.h"
#include "head/Head.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace {

// Checks by camera whether a socket is empty, in two stages: the calling thread moves the camera
// and takes two snapshots of one fresh frame, then a pool task matches both and judges them. A
// shared job carries the snapshots, and its atomic status links the pool task to the waiting
// thread, negative while matching runs. The frame intake feeds a counter that tells the snapshots
// when a new frame has come. Operator starts go through the process-wide starter kept here, which
// must be set before a start can succeed.
std::atomic<XImage::JobStarter> jobStarter{nullptr};

// The settle time from the configuration, kept to a sane range.
int cameraSettleMs()
{
    // Without a configuration 200 ms applies; a configured 60000 becomes 10000 and a negative
    // value 0.
    const int ms = objectRegistry.config ? objectRegistry.config->cameraStableTime() : 200;
    return std::clamp(ms, 0, 10000);
}

} // namespace

void XImage::setJobStarter(JobStarter starter)
{
    jobStarter.store(starter);
}

// Returns -1 without a starter, otherwise the starter's own code, where 0 means accepted. The job
// is copied into the closure, so the caller's function object need not outlive this call.
qint32 XImage::startJob(const char *what, const std::function<void()> &job)
{
    const JobStarter start = jobStarter.load();
    if (!start) {
        qCWarning(lcX) << "no job runner:" << what;
        return -1;
    }
    const qint32 started = start([job] {
        ActiveObject *active = objectRegistry.activeObject;
        // A halt left over from an earlier run would make vCheckSocketWait throw on its first
        // pass.
        active->setIsHalting(false);
        active->setIsStopping(false);
        job();
    });
    if (started != 0)
        qCInfo(lcX) << "refused, another mode is running:" << what;
    return started;
}

void XImage::_takeFrame(const QImage &image)
{
    _setFrame(image);
    // Counted after the frame is stored, so a waiter that sees the new count also finds the new
    // frame. Both intake slots keep null images out, so these never pass as fresh.
    m_frameCount.fetch_add(1);
}

void XImage::awaitFreshFrame()
{
    awaitFreshFrame(cameraSettleMs());
}

// Returns false only on cancel, which is not looked at during the settle time, and throws once the
// frame limit has passed.
bool XImage::awaitFreshFrame(int settleMs, const std::atomic<bool> *cancel)
{
    if (QThread::currentThread() == thread())
        EX_THROW(Exx::EX_AUTO_LOGIC, tr("A fresh frame cannot be awaited on the hub's own thread."));
    QThread::msleep(ulong(std::max(settleMs, 0)));
    // Read after settling, so a frame from the moving camera does not count: if one raises the
    // count from 40 to 41 during the sleep, the loop waits for 42.
    const quint64 seen = m_frameCount.load();
    QElapsedTimer timer;
    timer.start();
    while (m_frameCount.load() == seen) {
        if (cancel && cancel->load())
            return false;
        if (timer.elapsed() > m_freshFrameLimitMs)
            EX_THROW(Exx::EX_VISION, tr("No fresh frame within %1 ms.").arg(m_freshFrameLimitMs));
        QThread::msleep(5);
    }
    return true;
}

std::shared_ptr<socket_job> XImage::_snapSocket(Socket *socket, bool showSteps)
{
    Head *head = objectRegistry.head;
    if (!socket || !head)
        EX_THROW(Exx::EX_AUTO_LOGIC, tr("No socket or no head for a visual check."));
    head->cameraTo(socket->ordXY(), 1.0);
    if (showSteps)
        setEmptiness(tr("#Capture-Id"));
    setSnrName(Snrr::SNR_IDENTITY);
    awaitFreshFrame();
    auto job = std::make_shared<socket_job>();
    job->socket = socket;
    // The snapshot keeps its own template, matcher and frame, so the scene switch below leaves it
    // unchanged.
    job->idJob = _calcS_(socket->payloadId(), -1);
    if (showSteps)
        setEmptiness(tr("#Capture-Skt"));
    // Same camera: the switch keeps the frame, so both snapshots are of after the move.
    setSnrName(Snrr::SNR_SOCKETCELL);
    job->sktJob = _calcS_(socket->payloadId(), -1);
    return job;
}

void XImage::vCheckSocketUi(Socket *socket)
{
    if (!socket) {
        qCWarning(lcX) << "vCheckSocketUi: no socket";
        return;
    }
    // Start and wait both run inside the job, because awaiting a fresh frame throws on the hub's
    // own thread.
    startJob("visual socket check", [this, socket] { vCheckSocketWait(vCheckSocketStart(socket)); });
}

std::shared_ptr<socket_job> XImage::vCheckSocketStart(Socket *socket)
{
    qCInfo(lcX) << "vCheckSocketStart" << (socket ? socket->cellLongTag() : QString());
    setEmptiness(tr("#Running"));
    std::shared_ptr<socket_job> job = _snapSocket(socket, true);
    startPoolTask(94, [this, job] {
        try {
            _vSocketCheck(job);
        } catch (...) {
            qCCritical(lcX) << "wtf" << exFromCurrentException(Q_FUNC_INFO, __FILE__, __LINE__);
            // Without a non-negative status here, a failed match would keep vCheckSocketWait
            // looping until a halt.
            job->status->exchange(10);
        }
    });
    return job;
}

// Final statuses: 1 and 2 for an error in the identity or socket cell match, 3 and 4 for a bad
// socket cell or identity result, 5 for a verdict. Each is set last, since it releases the waiter.
void XImage::_vSocketCheck(std::shared_ptr<socket_job> job)
{
    job->status->exchange(-1);
    setEmptiness(tr("#Calc-Id"));
    const Ack idAck = _calcW_(job->idJob);
    setEmptiness(tr("#Calc-Skt"));
    const Ack sktAck = _calcW_(job->sktJob);
    if (idAck.ex()) {
        qCWarning(lcX).noquote() << QStringLiteral("id_ack last error %1").arg(idAck.ex()->brief());
        setEmptiness(QStringLiteral("#ID - EX%1").arg(int(idAck.ex()->error())));
        job->status->exchange(1);
        return;
    }
    if (sktAck.ex()) {
        qCWarning(lcX).noquote() << QStringLiteral("skt_ack last error %1").arg(sktAck.ex()->brief());
        setEmptiness(QStringLiteral("#SKT - EX%1").arg(int(sktAck.ex()->error())));
        job->status->exchange(2);
        return;
    }
    qCDebug(lcX) << idAck << sktAck;
    if (!sktAck.r()) {
        setEmptiness(tr("#Skt-Badack"));
        job->status->exchange(3);
        return;
    }
    if (!idAck.r()) {
        setEmptiness(tr("#Id-Badack"));
        job->status->exchange(4);
        return;
    }
    const double t = sktAck.q();
    const double u = idAck.q();
    setEmptiness(socketcheck::verdictText(socketcheck::judge(t, u), t, u));
    job->socket->setRisk(0);
    job->status->exchange(5);
}

// Returns on any final status, failures included, so the caller must read the outcome from the
// job. A halt is noticed between the 100 ms sleeps and ends only the wait: the pool task holds its
// own share of the job and runs on.
void XImage::vCheckSocketWait(std::shared_ptr<socket_job> job)
{
    const QString tag = job->socket ? job->socket->cellLongTag() : QString();
    while (job->status->load() < 0) {
        if (objectRegistry.activeObject->isHalting())
            EX_THROW(Exx::EX_USER_HALT, tr("User Halting, aborted at (%01)").arg(QStringLiteral("Halting")));
        QThread::msleep(100);
        qCDebug(lcX).noquote() << QStringLiteral("wait 100 ms for job %1").arg(tag);
    }
    qCInfo(lcX).noquote() << QStringLiteral("vsocket %1 identity: %2 socketcell %3")
                                 .arg(tag)
                                 .arg(quintptr(&job->idJob), 0, 16)
                                 .arg(quintptr(&job->sktJob), 0, 16);
}
