#include "app/PopupHost.h"

#include "app/OverlayWindow.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>
#include <QSinglePointEvent>
#include <QtMath>

PopupHost::PopupHost(QObject *parent)
    // A tool tip's kind of window: unmanaged, over every window, never handed the keyboard
    // (by the X server or by a platform that activates what it shows), so the control keeps
    // it and its window stays the active one.
    : QObject(parent),
      m_host(new OverlayWindow(QStringLiteral("popupHost"),
                               Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus, this))
{
    connect(m_host, &OverlayWindow::ownerGone, this, &PopupHost::close);
    qApp->installEventFilter(this);
}

PopupHost::~PopupHost()
{
    qApp->removeEventFilter(this);
    // The popup goes back to the control before this window goes: it is the control's.
    if (m_popup && m_control)
        m_popup->setProperty("parent", QVariant::fromValue<QQuickItem *>(m_control));
}

QQuickWindow *PopupHost::window() const
{
    return m_host->window();
}

void PopupHost::setControl(QQuickItem *control)
{
    if (m_control == control)
        return;
    if (m_control) {
        disconnect(m_control, nullptr, this, nullptr);
        disconnect(m_control, nullptr, m_host, nullptr);
    }
    m_control = control;
    if (m_control) {
        connect(m_control, &QQuickItem::windowChanged, m_host, &OverlayWindow::setOwner);
        const QMetaMethod popup = OverlayWindow::notifierOf(m_control, "popup");
        if (popup.isValid())
            connect(m_control, popup, this, metaObject()->method(metaObject()->indexOfSlot("follow()")));
        m_host->setOwner(m_control->window());
    }
    adopt();
    emit controlChanged();
}

void PopupHost::adopt()
{
    QObject *popup = m_control ? m_control->property("popup").value<QObject *>() : nullptr;
    if (popup == m_popup)
        return;
    if (m_popup)
        disconnect(m_popup, nullptr, this, nullptr);
    m_popup = popup;
    if (!m_popup)
        return;
    m_host->adopt(m_popup);
    // Placed by the window, which stands where the popup drops: nothing kept from the edges
    // of a window that is exactly its size.
    for (const char *margin : {"topMargin", "bottomMargin", "leftMargin", "rightMargin"})
        m_popup->setProperty(margin, 0);
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("follow()"));
    for (const char *property : {"visible", "implicitHeight"}) {
        const QMetaMethod notify = OverlayWindow::notifierOf(m_popup, property);
        if (notify.isValid())
            connect(m_popup, notify, this, slot);
    }
    // A list's height is its content's: the popup of a style may state none of its own.
    if (QObject *content = m_popup->property("contentItem").value<QObject *>(); content) {
        const QMetaMethod notify = OverlayWindow::notifierOf(content, "implicitHeight");
        if (notify.isValid())
            connect(content, notify, this, slot);
    }
}

bool PopupHost::open() const
{
    return m_popup && m_popup->property("visible").toBool();
}

void PopupHost::follow()
{
    adopt();
    if (!open()) {
        m_host->window()->hide();
        return;
    }
    place();
    if (!m_host->window()->isVisible()) {
        m_host->window()->show();
        m_host->window()->raise();
    }
}

void PopupHost::place()
{
    if (!m_control || !m_control->window())
        return;
    const QPoint below = m_control->mapToGlobal(QPointF(0, m_control->height())).toPoint();
    const int top = m_control->mapToGlobal(QPointF(0, 0)).toPoint().y();
    const int width = qMax(1, qCeil(m_control->width()));
    const QObject *content = m_popup->property("contentItem").value<QObject *>();
    const qreal fitted = content ? content->property("implicitHeight").toReal() +
                                       m_popup->property("topPadding").toReal() +
                                       m_popup->property("bottomPadding").toReal()
                                 : 0;
    int height = qMax(1, qCeil(qMax(m_popup->property("implicitHeight").toReal(), fitted)));
    QPoint at = below;
    if (const QScreen *screen = m_control->window()->screen()) {
        const QRect room = screen->geometry();
        const int under = room.bottom() + 1 - below.y();
        const int over = top - room.top();
        // Below where it fits, else on the side with the more room, cut to that room (the
        // list scrolls).
        if (height > under) {
            if (over > under) {
                height = qMin(height, over);
                at.setY(top - height);
            } else {
                height = qMax(1, qMin(height, under));
            }
        }
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - width)));
    }
    m_popup->setProperty("x", 0);
    m_popup->setProperty("y", 0);
    m_popup->setProperty("width", width);
    m_popup->setProperty("height", height);
    m_host->window()->setGeometry(QRect(at, QSize(width, height)));
}

void PopupHost::close()
{
    if (open())
        m_popup->setProperty("visible", false);
}

bool PopupHost::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin && type != QEvent::TabletPress)
        return false;
    if (!watched->isWindowType() || watched == m_host->window() || !open())
        return false;
    // On the control, the control answers (its press closes the list); elsewhere the press
    // closes it and goes where it was made.
    const QPointF at = static_cast<QSinglePointEvent *>(event)->globalPosition();
    const bool onControl =
        m_control && watched == m_control->window() && m_control->contains(m_control->mapFromGlobal(at));
    if (!onControl)
        close();
    return false;
}
