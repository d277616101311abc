#include "app/MenuHost.h"

#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlListReference>
#include <QScreen>
#include <QSinglePointEvent>
#include <QtMath>

#include <xcb/xcb.h>

namespace {

// The notify signal of an object's property, to connect by the property's name.
QMetaMethod notifierOf(const QObject *object, const char *property)
{
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(property);
    return index < 0 ? QMetaMethod() : meta->property(index).notifySignal();
}

} // namespace

MenuHost::MenuHost(QObject *parent) : QObject(parent), m_window(std::make_unique<QQuickWindow>())
{
    m_window->setObjectName(QStringLiteral("menuHost"));
    // A popup that no window manager frames, stacks or gives the keyboard: it opens over
    // every window, and takes the keyboard from the program itself.
    m_window->setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    m_window->setColor(Qt::white);
    connect(this, &MenuHost::menusChanged, this, &MenuHost::follow);
    m_closed.setSingleShot(true);
    m_closed.setInterval(0);
    connect(&m_closed, &QTimer::timeout, this, &MenuHost::goAway);
}

MenuHost::~MenuHost()
{
    qApp->removeEventFilter(this);
    // The menus' items go back to no window before this one goes: they are the bar's.
    for (const QPointer<QObject> &menu : std::as_const(m_menus)) {
        if (menu)
            menu->setProperty("parent", QVariant::fromValue<QQuickItem *>(nullptr));
    }
}

QQuickWindow *MenuHost::window() const
{
    return m_window.get();
}

void MenuHost::setBar(QQuickItem *bar)
{
    if (m_bar == bar)
        return;
    if (m_bar)
        disconnect(m_bar, nullptr, this, nullptr);
    m_bar = bar;
    if (m_bar) {
        // A menu added or removed (the configuration drops some at start-up).
        const QMetaMethod menus = notifierOf(m_bar, "menus");
        if (menus.isValid())
            connect(m_bar, menus, this, QMetaMethod::fromSignal(&MenuHost::menusChanged));
        // The window stands above the bar's window as the bar's other windows do.
        connect(m_bar, &QQuickItem::windowChanged, this,
                [this](QQuickWindow *window) { m_window->setTransientParent(window); });
        m_window->setTransientParent(m_bar->window());
    }
    adoptMenus();
    emit barChanged();
}

void MenuHost::adoptMenus()
{
    if (!m_bar)
        return;
    const QQmlListReference menus(m_bar, "menus");
    for (qsizetype i = 0; i < menus.count(); ++i) {
        QObject *menu = menus.at(i);
        if (!menu || m_menus.contains(menu))
            continue;
        m_menus << menu;
        menu->setProperty("parent", QVariant::fromValue(m_window->contentItem()));
        // Shown and gone at once, as the window comes and goes with the menu.
        menu->setProperty("enter", QVariant::fromValue<QObject *>(nullptr));
        menu->setProperty("exit", QVariant::fromValue<QObject *>(nullptr));
        const QMetaMethod told = QMetaMethod::fromSignal(&MenuHost::menusChanged);
        for (const char *property : {"visible", "implicitWidth", "implicitHeight"}) {
            const QMetaMethod notify = notifierOf(menu, property);
            if (notify.isValid())
                connect(menu, notify, this, told);
        }
    }
}

void MenuHost::follow()
{
    adoptMenus();
    QObject *open = nullptr;
    for (const QPointer<QObject> &menu : std::as_const(m_menus)) {
        if (menu && menu->property("visible").toBool())
            open = menu;
    }
    if (!open) {
        // The bar may be closing one menu to open another: the window goes once the bar
        // is done.
        if (m_open) {
            m_closed.start();
        }
        return;
    }
    m_closed.stop();
    if (!m_open) {
        m_keyboardWasIn = QGuiApplication::focusWindow();
        m_activations = WindowStack::activations();
        qApp->installEventFilter(this);
    }
    const bool other = open != m_open;
    m_open = open;
    place();
    if (!other)
        return;
    // Opened, or another menu of the bar opened in its place (a click on the bar may have
    // given the keyboard to the bar's window meanwhile).
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MenuHost::goAway()
{
    if (!m_open || m_open->property("visible").toBool())
        return;
    m_open = nullptr;
    qApp->removeEventFilter(this);
    giveKeyboardBack();
    m_window->hide();
}

void MenuHost::place()
{
    QQuickItem *item = barItemOf(m_open);
    if (!item || !item->window())
        return;
    const QSize size(qMax(1, qCeil(m_open->property("implicitWidth").toReal())),
                     qMax(1, qCeil(m_open->property("implicitHeight").toReal())));
    QPoint at = item->mapToGlobal(QPointF(0, item->height())).toPoint();
    // Within the screen, as a menu inside the window kept within the window.
    if (const QScreen *screen = item->window()->screen()) {
        const QRect room = screen->geometry();
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - size.width())));
        at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() + 1 - size.height())));
    }
    m_open->setProperty("x", 0);
    m_open->setProperty("y", 0);
    m_window->setGeometry(QRect(at, size));
}

void MenuHost::closeMenu()
{
    if (m_open)
        m_open->setProperty("visible", false);
}

void MenuHost::giveKeyboardBack()
{
    QWindow *back = m_keyboardWasIn;
    m_keyboardWasIn = nullptr;
    // Gone elsewhere already (a click outside), or asked for by the entry chosen (which
    // showed its window), or its window gone.
    if (!back || !back->isVisible() || QGuiApplication::focusWindow() != m_window.get() ||
        WindowStack::activations() != m_activations)
        return;
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection || !back->handle()) {
        back->requestActivate();
        return;
    }
    // Straight to the window, not through the window manager, which would raise it over
    // its windows.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(back->winId()), XCB_CURRENT_TIME);
    xcb_flush(connection);
}

QQuickItem *MenuHost::barItemOf(QObject *menu) const
{
    if (!m_bar || !menu)
        return nullptr;
    const QQmlListReference items(m_bar, "contentChildren");
    for (qsizetype i = 0; i < items.count(); ++i) {
        auto *item = qobject_cast<QQuickItem *>(items.at(i));
        if (item && item->property("menu").value<QObject *>() == menu)
            return item;
    }
    return nullptr;
}

bool MenuHost::onBar(QPointF global) const
{
    if (!m_bar || !m_bar->window() || !m_bar->isVisible())
        return false;
    return m_bar->contains(m_bar->mapFromGlobal(global));
}

bool MenuHost::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_open || !watched->isWindowType())
        return false;
    if (watched == m_window.get())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        // Where no window manager moves the keyboard at a click: on the bar, the bar
        // closes the menu or opens another; elsewhere the press closes it and goes where it
        // was made.
        if (!onBar(static_cast<QSinglePointEvent *>(event)->globalPosition()))
            closeMenu();
        return false;
    default:
        return false;
    }
}
