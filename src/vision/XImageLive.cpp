// The hub's live image for the user interface and its vision log on disk.
#include "XImage.h"

#include "core/ObjectRegistry.h"
#include "core/Sys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// What the live image shows before the first match of a real-time run.
QImage noAckPlaceholder()
{
    QImage image(1024, 1024, QImage::Format_RGB888);
    image.fill(Qt::cyan);
    QPainter painter(&image);
    // Missing on Linux; the font matching falls back to an installed family.
    const QFont font(QStringLiteral("Microsoft YaHei"), 72);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString text = QStringLiteral("NO ACK");
    QRect box = QFontMetrics(font, &image).boundingRect(text);
    box.moveCenter(image.rect().center());
    painter.drawText(box, Qt::AlignCenter, text);
    return image;
}

QPen dashedPen(const QColor &colour)
{
    return QPen(QBrush(colour), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
}

// The crop of the source at a zoom, never below a pixel nor beyond what an int holds.
int cropExtent(int extent, double zoom)
{
    const double v = std::round(extent * zoom);
    return int(std::clamp(v, 1.0, double(1 << 16)));
}

// The millimetre scale over the live image: a crosshair with a gap of half a
// millimetre around the centre, ticks at that gap and every 5 mm, and the teaching
// window. g is output pixels per millimetre.
void drawOverlay(QImage &image, double g, QSizeF outer)
{
    // A scale that is no number, or none a camera could have, has nothing to show.
    if (!std::isfinite(g) || std::abs(g) > 1e6)
        return;
    const int h = int(g * 0.5);
    const int s = int(g * 5);
    const int c = image.width() / 2;
    const int m = image.height() / 2;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(dashedPen(Qt::red));
    // Laid out for the square size the interface asks for: the vertical arms reach c.
    painter.drawLine(c + h, m, 2 * c, m);
    painter.drawLine(c - h, m, 0, m);
    painter.drawLine(c, m + h, c, m + c);
    painter.drawLine(c, m - h, c, m - c);
    const auto ticksAt = [&](int d) {
        painter.drawLine(c + d, c + h, c + d, c - h);
        painter.drawLine(c - d, c + h, c - d, c - h);
        painter.drawLine(c + h, c + d, c - h, c + d);
        painter.drawLine(c + h, c - d, c - h, c - d);
    };
    ticksAt(h);
    // A scale below a pixel per 5 mm has no ticks to draw (and would never end).
    if (s >= 1) {
        for (int k = 1; k * s < c; ++k)
            ticksAt(k * s);
    }
    const double w = std::round(outer.width() * g);
    const double ht = std::round(outer.height() * g);
    if (std::isfinite(w) && std::isfinite(ht) && std::abs(w) < 1e6 && std::abs(ht) < 1e6) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(dashedPen(QColor::fromHsvF(0.5f, 1.0f, 1.0f, 1.0f)));
        painter.drawRect(QRectF(c - w / 2, c - ht / 2, w, ht));
    }
}

} // namespace

QImage XImage::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    Q_UNUSED(id);
    // Read first: a change from here on comes with a serial of its own and a new request.
    const int serial = m_liveSerial.load();
    QMutexLocker cached(&m_liveMutex);
    if (serial == m_liveImageSerial && requestedSize == m_liveImageSize && !m_liveImage.isNull()) {
        if (size)
            *size = m_liveImage.size();
        return m_liveImage;
    }
    const double ppmm = currentSnr()->ppmm();
    const QSizeF outer = currentSnr()->outer();
    QImage source;
    if (realTime()) {
        QReadLocker lock(&m_resultLock);
        source = m_result;
    } else {
        QReadLocker lock(&m_frameLock);
        source = m_frame;
    }
    if (source.isNull()) {
        // Drawn once: the live image may show it for hours.
        static const QImage placeholder = noAckPlaceholder();
        source = placeholder;
    }

    // A zoom that is no number is as good as none.
    double zoom = m_zoom.load();
    if (!std::isfinite(zoom) || (zoom < 0.1 && !qFuzzyCompare(zoom, 0.1))) {
        zoom = 0.1;
        // Put right where the zoom is kept, so its view follows.
        if (QThread::currentThread() == thread())
            setZoom(zoom);
        else
            QMetaObject::invokeMethod(
                this, [this] { setZoom(0.1); }, Qt::QueuedConnection);
    }
    const QSize cropSize(cropExtent(source.width(), zoom), cropExtent(source.height(), zoom));
    const QRect crop(
        QPoint(source.width() / 2 - cropSize.width() / 2, source.height() / 2 - cropSize.height() / 2),
        cropSize);
    // An image element without a source size asks for none: it gets the crop as it is.
    const QSize out = requestedSize.width() > 0 && requestedSize.height() > 0 ? requestedSize : cropSize;
    QImage image = source.copy(crop)
                       .scaled(out, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    drawOverlay(image, out.width() * ppmm / cropSize.width(), outer);
    m_liveConversions.fetch_add(1);
    m_liveImage = image;
    m_liveImageSerial = serial;
    m_liveImageSize = requestedSize;
    if (size)
        *size = image.size();
    return image;
}

QPixmap XImage::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    return QPixmap::fromImage(requestImage(id, size, requestedSize));
}

void XImage::logCv(const QImage &templ, const QImage &target, const QImage &result)
{
    const Sys *sys = objectRegistry.sys;
    if (!sys) {
        qCWarning(lcX) << "cv sess without a library folder";
        return;
    }
    const QString folder =
        QDir(sys->pathLib()).filePath(QStringLiteral("cv/%1").arg(QDateTime::currentMSecsSinceEpoch()));
    qCInfo(lcX).noquote() << "cv sess to" << folder;
    // A second match in the same millisecond finds its folder made and keeps nothing.
    if (!std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString())))
        return;
    const QDir dir(folder);
    result.save(dir.filePath(QStringLiteral("result.jpg")));
    target.save(dir.filePath(QStringLiteral("target.jpg")));
    templ.save(dir.filePath(QStringLiteral("templ.jpg")));
}
