#include "app/MenuHost.h"

#include "app/PopupRule.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QQmlListReference>
#include <QScreen>
#include <QtMath>

#include <algorithm>

MenuHost::MenuHost(QObject *parent)
    // A popup that no window manager frames, stacks or gives the keyboard: it opens over
    // every window, and takes the keyboard from the program itself.
    : OverlayWindow(QStringLiteral("menuHost"),
                    Qt::Popup | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint, true, parent)
{
    connect(rule(), &PopupRule::end, this, &MenuHost::closeMenu);
    // On a title the bar closes the menu or opens another itself.
    rule()->setOwnPress([this](QWindow *, QPointF at) { return onTitle(at); });
    rule()->setOwnKeyboard([this](QWindow *focus) { return keyboardToTheBar(focus); });
    connect(this, &MenuHost::menusChanged, this, &MenuHost::follow);
    m_closed.setSingleShot(true);
    m_closed.setInterval(0);
    connect(&m_closed, &QTimer::timeout, this, &MenuHost::goAway);
    window()->installEventFilter(this);
}

MenuHost::~MenuHost()
{
    // The menus' items go back to no window before this one goes: they are the bar's.
    for (const QPointer<QObject> &menu : std::as_const(m_menus)) {
        if (menu)
            menu->setProperty("parent", QVariant::fromValue<QQuickItem *>(nullptr));
    }
}

void MenuHost::setBar(QQuickItem *bar)
{
    if (m_bar == bar)
        return;
    m_bar = bar;
    // The window stands above the bar's window as the bar's other windows do; a menu is
    // added or removed (the configuration drops some at start-up).
    standOver(m_bar, "menus", QMetaMethod::fromSignal(&MenuHost::menusChanged));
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
        adopt(menu);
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
    const bool first = !m_open;
    const bool other = open != m_open;
    m_open = open;
    place();
    if (!other)
        return;
    // Its title is drawn as the open menu's, however it opened (a key, a click).
    if (QQuickItem *title = barItemOf(m_open))
        title->setProperty("highlighted", true);
    if (first) {
        m_retaken = false;
        m_focusWas = owner() ? owner()->activeFocusItem() : nullptr;
        showWindow();
        return;
    }
    // Another menu of the bar opened in its place (a click on the bar may have given the
    // keyboard to the bar's window meanwhile).
    window()->raise();
    rule()->takeKeyboard();
}

bool MenuHost::keyboardToTheBar(QWindow *focus)
{
    // Given to the bar's window with the pointer on the bar: the manager's answer to a
    // press there (a click into a window focuses it), which the bar takes itself: on a
    // title it closes the menu or opens another, beside the titles it closes it.
    if (focus != owner() || !m_bar || !m_bar->isVisible() ||
        !m_bar->contains(m_bar->mapFromGlobal(QCursor::pos())))
        return false;
    // The manager's late answer to the press that opened the menu: taken back, once. (A
    // manager may give the keyboard to the bar's window before it passes a later press on
    // to it, jwm: the menu that press closes gives the keyboard back at the later time.)
    if (!m_retaken) {
        m_retaken = true;
        rule()->takeKeyboard();
    }
    return true;
}

void MenuHost::goAway()
{
    if (!m_open || m_open->property("visible").toBool())
        return;
    m_open = nullptr;
    leaveTheBar();
    hideWindow();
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
    window()->setGeometry(QRect(at, size));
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

void MenuHost::openBeside(int step)
{
    const QList<QQuickItem *> shown = titles();
    const qsizetype at = shown.indexOf(barItemOf(m_open));
    if (at < 0 || shown.size() < 2)
        return;
    // As a click on that title while a menu is open: the bar closes this one and opens it.
    triggerTitle(shown[(at + step + shown.size()) % shown.size()]);
}

void MenuHost::triggerTitle(QQuickItem *title)
{
    const QMetaMethod triggered =
        title->metaObject()->method(title->metaObject()->indexOfSignal("triggered()"));
    if (triggered.isValid())
        triggered.invoke(title);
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

void MenuHost::leaveTheBar()
{
    for (QQuickItem *title : titles(false))
        title->setProperty("highlighted", false);
    // Qt's menu bar gives its title the keyboard in the bar's window as its menu closes,
    // where the next keys would move along the bar: what had it before the menu opened has
    // it again.
    QQuickWindow *bars = owner();
    QQuickItem *focus = bars ? bars->activeFocusItem() : nullptr;
    if (focus && m_bar && (focus == m_bar || m_bar->isAncestorOf(focus))) {
        if (m_focusWas && m_focusWas->window() == bars && m_focusWas->isVisible())
            m_focusWas->forceActiveFocus();
        else
            bars->contentItem()->forceActiveFocus();
    }
    m_focusWas = nullptr;
}

QList<QQuickItem *> MenuHost::titles(bool enabledOnly) const
{
    QList<QQuickItem *> shown;
    if (!m_bar)
        return shown;
    const QQmlListReference items(m_bar, "contentChildren");
    for (qsizetype i = 0; i < items.count(); ++i) {
        auto *item = qobject_cast<QQuickItem *>(items.at(i));
        if (item && item->isVisible() && (item->isEnabled() || !enabledOnly))
            shown << item;
    }
    return shown;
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
    const QList<QQuickItem *> shown = titles(false);
    return std::any_of(shown.cbegin(), shown.cend(),
                       [global](QQuickItem *item) { return item->contains(item->mapFromGlobal(global)); });
}

bool MenuHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window() || !m_open)
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    if (press)
        leaveTitle();
    if (!press && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The menu's Escape closes it through its title (closeMenu), not by itself.
    if (key->matches(QKeySequence::Cancel)) {
        event->accept();
        if (press)
            closeMenu();
        return true;
    }
    // Left and Right go along the bar (no menu of the bar holds a menu of its own, which
    // Right would open).
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && key->modifiers() == Qt::NoModifier) {
        event->accept();
        if (press)
            openBeside(key->key() == Qt::Key_Right ? 1 : -1);
        return true;
    }
    return false;
}
