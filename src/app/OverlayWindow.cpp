/*
 * Keeps a window, the item it stands over and the PopupRule in step. Changes of the item's window
 * go through setOwner(), so the transient parent and the rule's origin are the same window.
 * Showing opens the rule after the window, hiding closes it before.
 */
#include "app/OverlayWindow.h"

#include "app/PopupRule.h"

#include <QMetaProperty>
#include <QQuickItem>

OverlayWindow::OverlayWindow(const QString &name, Qt::WindowFlags flags, bool holdsKeyboard, QObject *parent)
    : QObject(parent), m_window(std::make_unique<QQuickWindow>()), m_rule(new PopupRule(this))
{
    m_window->setObjectName(name);
    m_window->setFlags(flags);
    m_window->setColor(Qt::white);
    m_rule->setWindow(m_window.get());
    m_rule->setHoldsKeyboard(holdsKeyboard);
}

// As a child of this object the rule would otherwise be deleted in ~QObject, after m_window is
// gone.
OverlayWindow::~OverlayWindow()
{
    // The rule goes before the window it watches.
    delete m_rule;
}

void OverlayWindow::standOver(QQuickItem *item, const char *property, const QMetaMethod &told)
{
    if (m_item)
        disconnect(m_item, nullptr, this, nullptr);
    m_item = item;
    if (m_item) {
        connect(m_item, &QQuickItem::windowChanged, this, &OverlayWindow::setOwner);
        const QMetaMethod notify = notifierOf(m_item, property);
        if (notify.isValid())
            connect(m_item, notify, this, told);
    }
    // windowChanged tells only of later changes, so the present window is set here; a null item
    // clears the owner.
    setOwner(m_item ? m_item->window() : nullptr);
}

void OverlayWindow::setOwner(QQuickWindow *owner)
{
    m_owner = owner;
    m_window->setTransientParent(owner);
    // While the rule is open, a different origin makes it emit end().
    m_rule->setOrigin(owner);
}

void OverlayWindow::adopt(QObject *popup) const
{
    popup->setProperty("parent", QVariant::fromValue(m_window->contentItem()));
    popup->setProperty("enter", QVariant::fromValue<QObject *>(nullptr));
    popup->setProperty("exit", QVariant::fromValue<QObject *>(nullptr));
}

void OverlayWindow::showWindow()
{
    m_window->show();
    m_window->raise();
    // Last, as opening the rule may take the keyboard, which the X server refuses to an unmapped
    // window.
    m_rule->setOpen(true);
}

void OverlayWindow::hideWindow()
{
    // Given back while the window still has it: hidden, the X server would hand it to the
    // window's parent (the root), no window of the program.
    m_rule->setOpen(false);
    m_window->hide();
}

QMetaMethod OverlayWindow::notifierOf(const QObject *object, const char *property)
{
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(property);
    // Invalid too for a property without a notify signal, so callers test isValid().
    return index < 0 ? QMetaMethod() : meta->property(index).notifySignal();
}
