/*
 * Hands each image or pixmap request unchanged to the hub, which must exist at construction
 * because its type and flags are read there.
 */
#include "HubImageProvider.h"

#include "vision/XImage.h"

HubImageProvider::HubImageProvider(XImage *hub)
    : QQuickImageProvider(hub->imageType(), hub->flags()), m_hub(hub)
{
}

QImage HubImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    return m_hub->requestImage(id, size, requestedSize);
}

QPixmap HubImageProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    return m_hub->requestPixmap(id, size, requestedSize);
}
