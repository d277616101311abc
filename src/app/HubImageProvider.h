#pragma once

#include <QQuickImageProvider>

class XImage;

// The image provider "x" as the engine sees it. The engine deletes its providers when it
// goes; the vision hub behind this one must outlive it (late workers still reach the
// hub), so the engine owns only this thin forwarder.
class HubImageProvider : public QQuickImageProvider {
public:
    explicit HubImageProvider(XImage *hub);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    XImage *m_hub;
};
