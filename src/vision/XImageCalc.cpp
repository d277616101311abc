// The hub's frames and matches: frame intake, the synchronous and the snapshot match,
// the on-the-fly measurement of carried parcels, its kept error and its wait.
#include "Camera.h"
#include "Cv.h"
#include "XImage.h"

#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/PoolTask.h"
#include "core/XRay.h"
#include "head/Nozzle.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <cmath>
#include <mutex>

QMutex calcMutex;

namespace {

void reportError(const Ex &ex)
{
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
    else
        qCCritical(lcX) << ex;
}

QString sizeText(const QImage &image)
{
    return QStringLiteral("(%1, %2)").arg(image.width()).arg(image.height());
}

Ex nullImageError(Exx::EX_ERROR error)
{
    return exMake(error, QObject::tr("NULL IMAGE"), {}, __FILE__, __LINE__);
}

} // namespace

void XImage::_reportRtError(const Ack &ack, bool clearRealTime)
{
    if (!ack.ex())
        return;
    qCWarning(lcX).noquote() << QStringLiteral("Rt Error %1").arg(ack.ex()->brief());
    reportError(*ack.ex());
    if (clearRealTime)
        setRealTime(false);
}

void XImage::onNewFrame(QImage image)
{
    QMutexLocker lock(&m_cameraMutex);
    if (sender() != currentSnr()->camera())
        qCWarning(lcX) << "not same camera";
    qCDebug(lcX).noquote()
        << QStringLiteral("newFrame size=%1 depth=%2").arg(sizeText(image)).arg(image.depth());
    if (image.isNull())
        reportError(nullImageError(Exx::EX_GENERIC));
    else
        _takeFrame(image);
    if (!realTime())
        return;
    startPoolTask(90, [this] {
        // A busy matcher drops this frame rather than queueing it.
        if (!calcMutex.tryLock())
            return;
        std::unique_lock<QMutex> held(calcMutex, std::adopt_lock);
        _reportRtError(calc(-1, -1), true);
    });
}

Ack XImage::calc(qint64 parcelId, qint64 nozzleId)
{
    ENTRY_TRACE();
    return _calcNow(currentFrame(), currentSnr()->shot(), parcelId, nozzleId);
}

Ack XImage::_calcNow(const QImage &target, const SceneShot &scene, qint64 parcelId, qint64 nozzleId,
                     int reach)
{
    if (!scene.cv) {
        {
            QWriteLocker lock(&m_resultLock);
            m_result = QImage();
        }
        if (realTime())
            _markLive();
        return Ack();
    }
    const auto [image, ack] = scene.cv->calcW(target, scene.templ, parcelId, nozzleId, reach);
    _record(scene.templ, target, image, ack);
    return ack;
}

int XImage::measurementReach(double ppmm)
{
    // A part just at the limit must not lie on the window's edge, which would send the
    // match to the whole frame.
    constexpr int margin = 8;
    const double reach = std::ceil(correctionLimitMm * ppmm);
    if (!std::isfinite(reach) || reach < 1 || reach > 1 << 16)
        return -1;
    return int(reach) + margin;
}

void XImage::_record(const QImage &templ, const QImage &target, const QImage &result, const Ack &ack)
{
    // Before anything is recorded: a log that cannot be written fails the match.
    if (objectRegistry.option && objectRegistry.option->isLoggingCv())
        logCv(templ, target, result);
    QMutexLocker lock(&m_recordMutex);
    if (!result.isNull()) {
        {
            QWriteLocker lock(&m_resultLock);
            m_result = result.copy();
        }
        if (realTime())
            _markLive();
    }
    setDiffX(ack.x());
    setDiffY(ack.y());
    setDiffA(ack.a());
    setDiffQ(ack.q());
    setDiffR(ack.r());
}

void XImage::calcUi()
{
    qCInfo(lcX).noquote() << QString::fromUtf8(Q_FUNC_INFO) << *currentSnr();
    if (currentSnr()->templ().isNull()) {
        const Ex ex = exMake(Exx::EX_VISION, tr("No Template found."), {}, __FILE__, __LINE__);
        qCCritical(lcX) << ex;
        reportError(ex);
        return;
    }
    startPoolTask(92, [this] { _reportRtError(calc(-1, -1), false); });
}

CvJob XImage::_calcS_(qint64 parcelId, qint64 nozzleId)
{
    const SceneShot scene = currentSnr()->shot();
    CvJob job;
    job.cv = scene.cv;
    job.target = currentFrame();
    job.templ = scene.templ;
    job.parcelId = parcelId;
    job.nozzleId = nozzleId;
    qCInfo(lcX).noquote() << QStringLiteral("_calcS_ target=%1 templ=%2 parcelId=%3 nozzleId=%4")
                                 .arg(sizeText(job.target), sizeText(job.templ))
                                 .arg(parcelId)
                                 .arg(nozzleId);
    return job;
}

Ack XImage::_calcW_(CvJob &job)
{
    job.status->exchange(-1);
    qCInfo(lcX).noquote() << QStringLiteral("_calcW_ target=%1 templ=%2 parcelId=%3 nozzleId=%4")
                                 .arg(sizeText(job.target), sizeText(job.templ))
                                 .arg(job.parcelId)
                                 .arg(job.nozzleId);
    // A snapshot of a scene without matcher has nothing to match: the default result.
    if (job.cv) {
        const auto [image, ack] = job.cv->calcW(job.target, job.templ, job.parcelId, job.nozzleId);
        job.ack = ack;
        _record(job.templ, job.target, image, ack);
    }
    job.status->exchange(0);
    return job.ack;
}

void XImage::setNozzleParcels(int n0, int n1, int n2, int n3)
{
    m_nozzleParcels[0].store(n0);
    m_nozzleParcels[1].store(n1);
    m_nozzleParcels[2].store(n2);
    m_nozzleParcels[3].store(n3);
}

void XImage::onNewFrameWithId(QImage image, qint32 nozzleId)
{
    QMutexLocker lock(&m_cameraMutex);
    qCInfo(lcX).noquote() << QStringLiteral("newFrameWithId nozzleId=%1 size=%2 depth=%3")
                                 .arg(nozzleId)
                                 .arg(sizeText(image))
                                 .arg(image.depth());
    if (image.isNull())
        reportError(nullImageError(Exx::EX_GENERIC));
    else
        _takeFrame(image);
    const int id = (nozzleId >= 0 && nozzleId < 4) ? m_nozzleParcels[size_t(nozzleId)].load() : 0;
    // The frame was taken in the pass's scene, whatever switch came after the trigger: its
    // template and matcher go with the frame, never those current when the pool gets to it.
    const SceneShot scene = snr(passSnr())->shot();
    if (id > 0) {
        qCInfo(lcX).noquote() << QStringLiteral("calc parcel id %1, on nozzle %2").arg(id).arg(nozzleId);
        // The measurement matches the frame of its own trigger: the next triggers of the
        // pass replace the hub's frame long before the pool gets to this one.
        startMeasurement(id, nozzleId, image, scene);
    } else if (realTime()) {
        const QImage target = image.isNull() ? currentFrame() : image;
        startPoolTask(93, [this, nozzleId, target, scene] {
            const Ack ack = _calcNow(target, scene, -1, nozzleId);
            emit newAckWithId(ack, nozzleId);
            _reportRtError(ack, true);
        });
    }
}

void XImage::startMeasurement(qint64 parcelId, qint64 nozzleId, const QImage &frame)
{
    startMeasurement(parcelId, nozzleId, frame, snr(passSnr())->shot());
}

void XImage::startMeasurement(qint64 parcelId, qint64 nozzleId, const QImage &frame, const SceneShot &scene)
{
    // Counted from here, so a wait cannot slip in before the task has its permit.
    m_measuring.fetch_add(1);
    startPoolTask(91, [this, parcelId, nozzleId, frame, scene] {
        EnterLeaveGuard counted([] {}, [this] { m_measuring.fetch_sub(1); });
        _realtimeCalcWithId(parcelId, nozzleId, frame, scene);
    });
}

void XImage::_realtimeCalcWithId(qint64 parcelId, qint64 nozzleId, const QImage &frame)
{
    _realtimeCalcWithId(parcelId, nozzleId, frame, snr(passSnr())->shot());
}

void XImage::_realtimeCalcWithId(qint64 parcelId, qint64 nozzleId, const QImage &frame,
                                 const SceneShot &scene)
{
    EnterLeaveGuard
        permit(
            [&] {
                qCDebug(lcX).noquote()
                    << QStringLiteral("parcel id %1 sema %2").arg(parcelId).arg(m_sema.available());
                m_sema.acquire();
                qCDebug(lcX).noquote()
                    << QStringLiteral("parcel id %1 <sema> %2").arg(parcelId).arg(m_sema.available());
            },
            [&] {
                qCDebug(lcX).noquote()
                    << QStringLiteral("parcel id %1 <<sema>> %2").arg(parcelId).arg(m_sema.available());
                m_sema.release();
                qCDebug(lcX).noquote()
                    << QStringLiteral("parcel id %1 <<<sema>>> %2").arg(parcelId).arg(m_sema.available());
            });
    ParcelLookup *store = objectRegistry.parcelLookup;
    if (!store || !store->retCodeOf(int(parcelId))) {
        qCCritical(lcX).noquote() << QStringLiteral("parcel id %1 not exist").arg(parcelId);
        return;
    }
    // No lock around the match: the measurements of a pass run at once, each on its own
    // frame and scene, and only their recording is one at a time.
    qCInfo(lcX).noquote() << QStringLiteral("nozzle %1 payload %2 Begin").arg(nozzleId).arg(parcelId);
    Parcel *parcel = store->parcel(int(parcelId));
    if (!parcel) {
        qCCritical(lcX).noquote() << QStringLiteral("parcel id %1 not exist").arg(parcelId);
        return;
    }
    if (parcel->cvSocketStatus() != 1) {
        for (const Nozzle *nozzle : std::as_const(nozzleList)) {
            if (!nozzle->isRegistered())
                continue;
            const Parcel *held = nozzle->payload();
            qCCritical(lcX).noquote() << QStringLiteral("%1 payload %2 socket status: %3")
                                             .arg(nozzle->nozzleTag())
                                             .arg(nozzle->payloadId())
                                             .arg(held ? held->cvSocketStatus() : -1);
        }
        qCCritical(lcX).noquote()
            << QStringLiteral("nozzle %1 payload %2 NOT CVing").arg(nozzleId).arg(parcelId);
    }
    parcel->setCvSocketStatus(1);
    try {
        Ack ack;
        if (frame.isNull()) {
            // Never the previous frame's part: a failed result that says why.
            ack.setParcelId(qint32(parcelId));
            ack.setNozzleId(qint32(nozzleId));
            ack.setTs(QDateTime::currentDateTime());
            ack.exOpt = nullImageError(Exx::EX_VISION);
        } else {
            // Only a result within the correction limit is of use to the placing; one
            // beyond it is still found, by the whole search, and ignored there.
            ack = _calcNow(frame, scene, parcelId, nozzleId, measurementReach(scene.ppmm));
        }
        emit newAckWithId(ack, qint32(nozzleId));
        if (ack.ex()) {
            qCWarning(lcX).noquote() << QStringLiteral("%1 %2").arg(parcelId).arg(ack.ex()->brief());
            reportError(*ack.ex());
        }
        qCInfo(lcX).noquote() << QStringLiteral("parcel %1, ack: r %2, x %3, y %4, a %5, q %6.")
                                     .arg(parcelId)
                                     .arg(ack.r() ? 1 : 0)
                                     .arg(ack.x())
                                     .arg(ack.y())
                                     .arg(ack.a())
                                     .arg(ack.q());
        parcel->setOffsetSocket(ack);
    } catch (...) {
        const Ex ex = exFromCurrentException(Q_FUNC_INFO, __FILE__, __LINE__);
        QMutexLocker pending(&m_pendingErrorMutex);
        m_pendingError = ex;
    }
    parcel->setCvSocketStatus(2);
    qCInfo(lcX).noquote() << QStringLiteral("nozzle %1 payload %2 End").arg(nozzleId).arg(parcelId);
}

void XImage::throwPendingError()
{
    std::optional<Ex> error;
    {
        QMutexLocker lock(&m_pendingErrorMutex);
        error.swap(m_pendingError);
    }
    if (error)
        throw *error;
}

bool XImage::hasPendingError() const
{
    QMutexLocker lock(&m_pendingErrorMutex);
    return m_pendingError.has_value();
}

int XImage::ioWait()
{
    QElapsedTimer timer;
    timer.start();
    // Free permits alone would not do: a measurement waiting for its permit holds none,
    // and one whose task has not started yet is not even waiting.
    while (m_measuring.load() > 0 || m_sema.available() < 4) {
        if (timer.elapsed() > m_ioWaitLimitMs) {
            qCCritical(lcX).noquote() << QStringLiteral("sema %1, timed out").arg(m_sema.available());
            return -1;
        }
        QThread::msleep(5);
    }
    qCDebug(lcX) << "image ready.";
    return 0;
}
