#include "app/PopupHost.h"

#include "app/PopupRule.h"
#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QScreen>
#include <QtMath>

PopupHost::PopupHost(QObject *parent)
    // A tool tip's kind of window: unmanaged, over every window, never handed the keyboard
    // (by the X server or by a platform that activates what it shows), so the control keeps
    // it and its window stays the active one.
    : OverlayWindow(QStringLiteral("popupHost"),
                    Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus, false, parent)
{
    connect(rule(), &PopupRule::end, this, &PopupHost::closeList);
    // On the control, the control answers (its press closes the list).
    rule()->setOwnPress([this](QWindow *window, QPointF at) {
        return m_control && window == m_control->window() &&
               m_control->contains(m_control->mapFromGlobal(at));
    });
}

PopupHost::~PopupHost()
{
    if (m_control && m_control->window())
        m_control->window()->removeEventFilter(this);
    // The popup goes back to the control before this window goes: it is the control's.
    if (m_popup && m_control)
        m_popup->setProperty("parent", QVariant::fromValue<QQuickItem *>(m_control));
}

void PopupHost::setControl(QQuickItem *control)
{
    if (m_control == control)
        return;
    m_control = control;
    standOver(m_control, "popup", metaObject()->method(metaObject()->indexOfSlot("follow()")));
    adoptPopup();
    emit controlChanged();
}

void PopupHost::adoptPopup()
{
    QObject *popup = m_control ? m_control->property("popup").value<QObject *>() : nullptr;
    if (popup == m_popup)
        return;
    if (m_popup)
        disconnect(m_popup, nullptr, this, nullptr);
    m_popup = popup;
    if (!m_popup)
        return;
    adopt(m_popup);
    // Placed by the window, which stands where the popup drops: nothing kept from the edges
    // of a window that is exactly its size.
    for (const char *margin : {"topMargin", "bottomMargin", "leftMargin", "rightMargin"})
        m_popup->setProperty(margin, 0);
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("follow()"));
    for (const char *property : {"visible", "implicitHeight"}) {
        const QMetaMethod notify = notifierOf(m_popup, property);
        if (notify.isValid())
            connect(m_popup, notify, this, slot);
    }
    // A list's height is its content's: the popup of a style may state none of its own.
    if (QObject *content = m_popup->property("contentItem").value<QObject *>(); content) {
        const QMetaMethod notify = notifierOf(content, "implicitHeight");
        if (notify.isValid())
            connect(content, notify, this, slot);
    }
}

bool PopupHost::listShown() const
{
    return m_popup && m_popup->property("visible").toBool();
}

void PopupHost::follow()
{
    adoptPopup();
    QQuickWindow *controls = m_control ? m_control->window() : nullptr;
    if (!listShown()) {
        if (controls)
            controls->removeEventFilter(this);
        hideWindow();
        return;
    }
    const QRect at = placeFor();
    if (at.isValid()) {
        m_popup->setProperty("x", 0);
        m_popup->setProperty("y", 0);
        m_popup->setProperty("width", at.width());
        m_popup->setProperty("height", at.height());
        window()->setGeometry(at);
    }
    if (!window()->isVisible()) {
        // The control's keys are looked at before it answers them (eventFilter).
        if (controls)
            controls->installEventFilter(this);
        showWindow();
    }
}

QRect PopupHost::placeFor() const
{
    if (!m_control || !m_control->window() || !m_popup)
        return {};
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
    return QRect(at, QSize(width, height));
}

void PopupHost::closeList()
{
    if (listShown())
        m_popup->setProperty("visible", false);
}

bool PopupHost::eventFilter(QObject *watched, QEvent *event)
{
    // A key for the list while it does not stand under its control (the control's window
    // moved, and the platform has not told yet): it is closed, and the key chooses nothing.
    if (event->type() != QEvent::KeyPress || !listShown() || !m_control || watched != m_control->window())
        return false;
    QWindow *controls = m_control->window();
    const std::optional<QPoint> there = WindowStack::onScreen(controls);
    if (window()->isVisible() && window()->geometry() == placeFor() &&
        (!there || *there == controls->mapToGlobal(QPoint(0, 0))))
        return false;
    closeList();
    event->accept();
    return true;
}
