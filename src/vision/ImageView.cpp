/*
 * Shows the newest camera frame of one nozzle and takes over the figures of its matches. Frames
 * and acks arrive as queued signals and are dropped unless their nozzle is m_triggerIndex. A frame
 * is kept raw in m_image and scaled to the item's size on the thread pool; the result lands in
 * m_view, tagged with the serial of its frame. paint draws m_view only while that serial and the
 * size still fit, and otherwise scales the raw frame itself.
 */
#include "ImageView.h"

#include "Camera.h"
#include "XImage.h"

#include "core/ObjectRegistry.h"
#include "core/PropertyRule.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

ImageView::ImageView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Same 1024 x 1024 as the default m_imageSize, so paint's source rectangle covers the whole
    // placeholder.
    m_image = QImage(1024, 1024, QImage::Format_RGB888);
    m_image.fill(Qt::cyan);
    // Frames come from the camera's thread and results from the pool.
    if (auto *camera = qobject_cast<Camera *>(objectRegistry.cameraLower))
        connect(camera, &Camera::newFrameWithId, this, &ImageView::onNewFrameWithId, Qt::QueuedConnection);
    if (auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision))
        connect(hub, &XImage::newAckWithId, this, &ImageView::onNewAckWithId, Qt::QueuedConnection);
}

void ImageView::onNewFrameWithId(QImage image, qint32 nozzleId)
{
    qCDebug(lcX) << "onNewFrameWithId"
                 << "nozzleId" << nozzleId;
    if (nozzleId != m_triggerIndex)
        return;
    qCInfo(lcX) << "onNewFrameWithId" << nozzleId;
    m_image = image;
    // Counted before the size check: this outdates m_view at once, so a repaint before the scaling
    // ends draws the new frame and not the old view.
    const int serial = ++m_imageSerial;
    const QSize target{int(width()), int(height())};
    if (target.isEmpty()) {
        update();
        return;
    }
    // A newer frame replaces the scaling of an older one rather than waiting for it.
    disconnect(&m_scaling, nullptr, this, nullptr);
    const QRect part(QPoint(0, 0), m_imageSize);
    m_scaling.setFuture(QtConcurrent::run([image, part, target] {
        return image.copy(part)
            .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    }));
    connect(&m_scaling, &QFutureWatcher<QImage>::finished, this, [this, serial] {
        // If frame 6 arrives while the item has no area, it returns before the disconnect and the
        // handler of frame 5 still runs; 5 != 6, so that result is dropped. A future without a
        // result has nothing for result() to return.
        if (serial != m_imageSerial || !m_scaling.future().isValid() || m_scaling.future().resultCount() == 0)
            return;
        m_view = m_scaling.result();
        m_viewSerial = serial;
        update();
    });
}

void ImageView::onNewAckWithId(Ack ack, qint32 nozzleId)
{
    qCDebug(lcX) << "onNewAckWithId"
                 << "nozzleId" << nozzleId;
    if (nozzleId != m_triggerIndex)
        return;
    qCInfo(lcX) << "onNewAckWithId" << nozzleId;
    setCvId(ack.cvId());
    setDiffA(ack.a());
    setDiffQ(ack.q());
    setDiffR(ack.r());
    setDiffX(ack.x());
    setDiffY(ack.y());
    setNozzleId(ack.nozzleId());
    setParcelId(ack.parcelId());
    setTs(ack.ts());
    setUsed(ack.used());
    setAck(ack);
}

void ImageView::paint(QPainter *painter)
{
    const QColor colour(0, 116, 48, 255);
    painter->setBrush(colour);
    painter->setPen(QPen(colour, 3));
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect target(0, 0, int(width()), int(height()));
    // After a resize from 400 x 400 to 500 x 500 the view no longer fits, and the raw frame is
    // stretched here until another one is scaled.
    if (m_viewSerial == m_imageSerial && m_view.size() == target.size())
        painter->drawImage(QPoint(0, 0), m_view);
    else
        painter->drawImage(target, m_image, QRect(QPoint(0, 0), m_imageSize));
    painter->drawText(QPoint(int(width() * 0.5), int(height() * 0.5)), QString::number(m_triggerIndex));
}

// Type must repeat the parameter type declared in ImageView.h, or the definition matches no
// member.
#define IMAGEVIEW_SETTER(Type, Name, name, member) PROPERTY_RULE_SETTER(ImageView, Type, Name, name, member)
IMAGEVIEW_SETTER(int, TriggerIndex, triggerIndex, m_triggerIndex)
IMAGEVIEW_SETTER(QSize, ImageSize, imageSize, m_imageSize)
IMAGEVIEW_SETTER(const Ack &, Ack, ack, m_ack)
IMAGEVIEW_SETTER(double, DiffX, diffX, m_diffX)
IMAGEVIEW_SETTER(double, DiffY, diffY, m_diffY)
IMAGEVIEW_SETTER(double, DiffA, diffA, m_diffA)
IMAGEVIEW_SETTER(double, DiffQ, diffQ, m_diffQ)
IMAGEVIEW_SETTER(bool, DiffR, diffR, m_diffR)
IMAGEVIEW_SETTER(int, Used, used, m_used)
IMAGEVIEW_SETTER(const QDateTime &, Ts, ts, m_ts)
IMAGEVIEW_SETTER(int, NozzleId, nozzleId, m_nozzleId)
IMAGEVIEW_SETTER(int, ParcelId, parcelId, m_parcelId)
IMAGEVIEW_SETTER(const QString &, CvId, cvId, m_cvId)
#undef IMAGEVIEW_SETTER
