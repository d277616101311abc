#include "CameraFake.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/VisionHub.h"
#include "head/Head.h"

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>

CameraFake::CameraFake(const QString &id, QPoint lightDo, QObject *parent)
    : Camera(lightDo, parent), m_id(id), m_timer(new QTimer(this))
{
    // No folder: the picture is looked up in the working directory. A missing or broken
    // file leaves grey frames, which is not worth a message.
    const QString name = QStringLiteral("%1.jpeg").arg(id);
    if (QFile::exists(name))
        m_picture.load(name, "JPEG");
    connect(m_timer, &QTimer::timeout, this, [this] { emit newFrame(_makeFrame(false)); });
}

void CameraFake::_startSoft()
{
    qCInfo(lcX) << m_id << "CameraFake::_startSoft";
    setIsHardTrigger(false);
    m_timer->start(500);
}

void CameraFake::_startHard()
{
    qCInfo(lcX) << m_id << "CameraFake::_startHard";
    setIsHardTrigger(true);
    m_timer->stop();
}

void CameraFake::_stop()
{
    qCInfo(lcX) << m_id << "CameraFake::_stop";
    if (m_timer->isActive())
        m_timer->stop();
}

void CameraFake::setIsHardTrigger(bool on)
{
    if (m_isHardTrigger == on)
        return;
    m_isHardTrigger = on;
    emit isHardTriggerChanged();
}

void CameraFake::triggerred()
{
    const qint32 count = cardTriggerCount();
    qCInfo(lcX) << m_id << "triggerId" << count << "nozzleid" << 4 - count;
    emit newFrameWithId(_triggeredFrame(4 - count), 4 - count);
}

QImage CameraFake::_triggeredFrame(qint32) const
{
    return _makeFrame(true);
}

QImage CameraFake::_makeFrame(bool hard) const
{
    const QPointF head = objectRegistry.head ? objectRegistry.head->xyPos() : QPointF();
    const double ppmm = objectRegistry.imageVision ? objectRegistry.imageVision->ppmm() : 0.0;
    return _makeFrameAt(head, ppmm, hard);
}

QImage CameraFake::_makeFrameAt(QPointF head, double ppmm, bool hard) const
{
    QImage frame;
    // A scale that is no number or a position far off the picture cuts nothing.
    const double cxf = std::round(std::round((xMax - xMin + 100) - (head.x() + 100)) * ppmm);
    const double cyf = std::round(std::round(head.y() + 100) * ppmm);
    constexpr double reach = 1 << 24;
    if (!m_picture.isNull() && std::isfinite(cxf) && std::isfinite(cyf) && std::abs(cxf) < reach &&
        std::abs(cyf) < reach) {
        // copy() fills what lies outside the picture with 0, which is black in every
        // format the decoder gives.
        frame = m_picture.copy(int(cxf) - 511, int(cyf) - 511, m_frameSize.width(), m_frameSize.height());
    }
    if (frame.isNull()) {
        frame = QImage(m_frameSize, QImage::Format_Grayscale8);
        frame.fill(QColor(222, 222, 222));
    }
    // Text needs the fonts of a graphical application; a process without one (the card
    // tools and tests) gets its hard frames unmarked rather than aborted.
    if (hard && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QPainter painter(&frame);
        QFont font = painter.font();
        font.setPointSize(72);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QString text = QStringLiteral("hard");
        QRect box = QFontMetrics(font).boundingRect(text);
        box.moveTo((frame.width() - box.width()) / 2, 0);
        painter.drawText(box, text);
    }
    return frame;
}
