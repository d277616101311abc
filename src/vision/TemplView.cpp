#include "TemplView.h"

#include "XImage.h"

#include "core/ObjectRegistry.h"

#include <QPainter>

TemplView::TemplView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision);
    if (!hub)
        return;
    m_image = hub->templ();
    // Teaching may run on a worker.
    connect(hub, &XImage::newTempl, this, &TemplView::onNewTempl, Qt::QueuedConnection);
}

void TemplView::onNewTempl(QImage image)
{
    m_image = image;
    update();
}

QRect TemplView::placement(QSize image, QRect bounds)
{
    if (image.isEmpty() || bounds.isEmpty())
        return QRect();
    // A square item keeps the proportions: the item's height scales a wide image's
    // height and its width a tall one's width.
    QSize drawn;
    if (image.width() > image.height())
        drawn = QSize(bounds.width(), int(double(image.height()) * bounds.height() / image.width()));
    else
        drawn = QSize(int(double(image.width()) * bounds.width() / image.height()), bounds.height());
    return QRect(bounds.x() + (bounds.width() - drawn.width()) / 2,
                 bounds.y() + (bounds.height() - drawn.height()) / 2, drawn.width(), drawn.height());
}

void TemplView::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->drawImage(placement(m_image.size(), boundingRect().toRect()), m_image);
}
