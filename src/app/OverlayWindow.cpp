#include "app/OverlayWindow.h"

#include <QMetaProperty>
#include <QQuickItem>

OverlayWindow::OverlayWindow(const QString &name, Qt::WindowFlags flags, QObject *parent)
    : QObject(parent), m_window(std::make_unique<QQuickWindow>())
{
    m_window->setObjectName(name);
    m_window->setFlags(flags);
    m_window->setColor(Qt::white);
}

void OverlayWindow::setOwner(QQuickWindow *owner)
{
    if (m_owner)
        disconnect(m_owner, nullptr, this, nullptr);
    m_owner = owner;
    m_window->setTransientParent(owner);
    if (owner) {
        connect(owner, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
            if (visibility == QWindow::Minimized || visibility == QWindow::Hidden)
                emit ownerGone();
        });
    }
}

void OverlayWindow::adopt(QObject *popup) const
{
    popup->setProperty("parent", QVariant::fromValue(m_window->contentItem()));
    popup->setProperty("enter", QVariant::fromValue<QObject *>(nullptr));
    popup->setProperty("exit", QVariant::fromValue<QObject *>(nullptr));
}

QMetaMethod OverlayWindow::notifierOf(const QObject *object, const char *property)
{
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(property);
    return index < 0 ? QMetaMethod() : meta->property(index).notifySignal();
}
