#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The current scene's template, kept in proportion and centred in the item.
class TemplView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    // Follows the vision hub's template; without a hub it stays blank.
    explicit TemplView(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    QImage image() const { return m_image; }
    // Where paint puts an image of that size in a bounding rectangle.
    static QRect placement(QSize image, QRect bounds);

public slots:
    void onNewTempl(QImage image);

private:
    QImage m_image;
};
