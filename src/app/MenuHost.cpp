#include "app/MenuHost.h"

#include "app/OverlayWindow.h"
#include "app/WindowStack.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QQmlListReference>
#include <QScreen>
#include <QSinglePointEvent>
#include <QtMath>

#include <cstdlib>

#include <xcb/xcb.h>

MenuHost::MenuHost(QObject *parent)
    // A popup that no window manager frames, stacks or gives the keyboard: it opens over
    // every window, and takes the keyboard from the program itself.
    : QObject(parent),
      m_host(new OverlayWindow(QStringLiteral("menuHost"),
                               Qt::Popup | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint, this))
{
    connect(m_host, &OverlayWindow::ownerGone, this, &MenuHost::closeMenu);
    connect(this, &MenuHost::menusChanged, this, &MenuHost::follow);
    m_closed.setSingleShot(true);
    m_closed.setInterval(0);
    connect(&m_closed, &QTimer::timeout, this, &MenuHost::goAway);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &MenuHost::keyboardMoved);
    qApp->installEventFilter(this);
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
    return m_host->window();
}

void MenuHost::setBar(QQuickItem *bar)
{
    if (m_bar == bar)
        return;
    if (m_bar) {
        disconnect(m_bar, nullptr, this, nullptr);
        disconnect(m_bar, nullptr, m_host, nullptr);
    }
    m_bar = bar;
    if (m_bar) {
        // A menu added or removed (the configuration drops some at start-up).
        const QMetaMethod menus = OverlayWindow::notifierOf(m_bar, "menus");
        if (menus.isValid())
            connect(m_bar, menus, this, QMetaMethod::fromSignal(&MenuHost::menusChanged));
        // The window stands above the bar's window as the bar's other windows do.
        connect(m_bar, &QQuickItem::windowChanged, m_host, &OverlayWindow::setOwner);
        m_host->setOwner(m_bar->window());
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
        m_host->adopt(menu);
        const QMetaMethod told = QMetaMethod::fromSignal(&MenuHost::menusChanged);
        for (const char *property : {"visible", "implicitWidth", "implicitHeight"}) {
            const QMetaMethod notify = OverlayWindow::notifierOf(menu, property);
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
        m_retaken = false;
    }
    const bool other = open != m_open;
    m_open = open;
    place();
    if (!other)
        return;
    // Opened, or another menu of the bar opened in its place (a click on the bar may have
    // given the keyboard to the bar's window meanwhile).
    m_host->window()->show();
    m_host->window()->raise();
    takeKeyboard();
}

void MenuHost::takeKeyboard()
{
    if (QGuiApplication::focusWindow() == m_host->window())
        return;
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection || !m_host->window()->handle() || !m_host->owner() || !m_host->owner()->handle()) {
        m_host->window()->requestActivate();
        return;
    }
    // Now: a manager's answer to the click that opened the menu (focusing the window
    // clicked into, at the click's time) must not take the keyboard from it. The popup is
    // mapped at once (no manager stands between), before this request.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(m_host->window()->winId()),
                        XCB_CURRENT_TIME);
    // A manager gives the keyboard to the window it makes active (a pager's or a script's
    // choice) at the time of the last event it saw itself, which the X server refuses
    // where it is older than this change: jwm's, when the program's windows were quiet for
    // it. A property of the bar's window touched (nothing written) tells every manager the
    // X server's time after this change.
    if (m_clock == XCB_ATOM_NONE) {
        const char name[] = "_TOVRA_MENU_KEYBOARD";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        m_clock = atom ? atom->atom : XCB_ATOM_NONE;
        std::free(atom);
    }
    if (m_clock != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(m_host->owner()->winId()), m_clock,
                            XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(connection);
}

void MenuHost::keyboardMoved(QWindow *focus)
{
    if (!m_open || !m_open->property("visible").toBool())
        return;
    if (focus == m_host->window())
        return;
    // Without a window server's keyboard (offscreen) the platform hands the program's
    // windows activations of its own, which no key follows.
    if (focus && !WindowStack::connection())
        return;
    // Given to the bar's window with the pointer on the bar: the manager's answer to a
    // press there (a click into a window focuses it), which the bar takes itself: on a
    // title it closes the menu or opens another, beside the titles it closes it.
    if (focus && focus == m_host->owner() && m_bar && m_bar->isVisible() &&
        m_bar->contains(m_bar->mapFromGlobal(QCursor::pos()))) {
        // The manager's late answer to the press that opened the menu: taken back, once.
        if (!m_retaken) {
            m_retaken = true;
            takeKeyboard();
        }
        return;
    }
    // Elsewhere, to another window of the program (a manager's focus that follows the
    // pointer) or to another program: keys typed now go there, and an open menu would
    // tell otherwise, and take an Escape meant for it as that window's.
    closeMenu();
}

void MenuHost::goAway()
{
    if (!m_open || m_open->property("visible").toBool())
        return;
    m_open = nullptr;
    giveKeyboardBack();
    m_host->window()->hide();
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
    m_host->window()->setGeometry(QRect(at, size));
}

void MenuHost::closeMenu()
{
    if (!m_open || !m_open->property("visible").toBool())
        return;
    // As a click on its title closes it: closed otherwise (Escape, a click elsewhere) with
    // the pointer still over its title, the bar would stay open, drop the next menu down as
    // the pointer passes over that one's title, and take the click there for one closing it.
    if (QQuickItem *title = barItemOf(m_open); title && title->property("highlighted").toBool())
        triggerTitle(title);
    if (m_open && m_open->property("visible").toBool())
        m_open->setProperty("visible", false);
}

void MenuHost::leaveTitle()
{
    QQuickItem *title = barItemOf(m_open);
    if (!title || !title->property("hovered").toBool() || !title->window())
        return;
    // The pointer's next move over the title makes it hovered again.
    const QPointF away(-1, -1);
    QHoverEvent leave(QEvent::HoverLeave, away, title->mapToGlobal(away), away);
    QCoreApplication::sendEvent(title, &leave);
}

void MenuHost::triggerTitle(QQuickItem *title)
{
    const QMetaMethod triggered =
        title->metaObject()->method(title->metaObject()->indexOfSignal("triggered()"));
    if (triggered.isValid())
        triggered.invoke(title);
}

void MenuHost::giveKeyboardBack()
{
    QWindow *back = m_keyboardWasIn;
    m_keyboardWasIn = nullptr;
    // Gone elsewhere already (a click outside), or asked for by the entry chosen (which
    // showed its window), or its window gone.
    if (!back || !back->isVisible() || QGuiApplication::focusWindow() != m_host->window() ||
        WindowStack::activations() != m_activations)
        return;
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection || !back->handle()) {
        back->requestActivate();
        return;
    }
    // Not at once: the X server's now would outrank a change of the keyboard's window made
    // since the operator's hand closed the menu (another program clicked into).
    if (m_inputTime == 0 || !back->isExposed())
        return;
    // Straight to the window, not through the window manager, which would raise it over
    // its windows.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(back->winId()),
                        xcb_timestamp_t(m_inputTime));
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

bool MenuHost::onTitle(QPointF global) const
{
    if (!m_bar || !m_bar->window() || !m_bar->isVisible())
        return false;
    const QQmlListReference items(m_bar, "contentChildren");
    for (qsizetype i = 0; i < items.count(); ++i) {
        auto *item = qobject_cast<QQuickItem *>(items.at(i));
        if (item && item->isVisible() && item->contains(item->mapFromGlobal(global)))
            return true;
    }
    return false;
}

bool MenuHost::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // On X11 the X server's time of the event.
        if (event->spontaneous() && static_cast<QInputEvent *>(event)->timestamp() != 0)
            m_inputTime = static_cast<QInputEvent *>(event)->timestamp();
        break;
    default:
        break;
    }
    if (!m_open)
        return false;
    if (watched == m_host->window()) {
        if (event->type() == QEvent::KeyPress)
            leaveTitle();
        // The menu's Escape closes it through its title (closeMenu), not by itself.
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (key && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                closeMenu();
            return true;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::Expose:
        // Unmapped: minimised by a manager that says so only thus.
        if (watched == m_host->owner() && !m_host->owner()->isExposed())
            closeMenu();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        // On a title the bar closes the menu or opens another; elsewhere (the bar beside
        // the titles included) the press closes it and goes where it was made.
        if (!onTitle(static_cast<QSinglePointEvent *>(event)->globalPosition()))
            closeMenu();
        return false;
    default:
        return false;
    }
}
