#include "app/PopupRule.h"

#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QSinglePointEvent>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The first 32-bit value of a window's property, or fallback where it has none.
quint32 cardinalOf(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, quint32 fallback)
{
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return fallback;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

// The root window tells of its properties (the desktop shown among them) to the program.
void hearTheRoot(xcb_connection_t *connection)
{
    static bool heard = false;
    if (heard)
        return;
    heard = true;
    const xcb_window_t root = rootOf(connection);
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    const uint32_t mask = attributes ? attributes->your_event_mask : 0;
    if (mask & XCB_EVENT_MASK_PROPERTY_CHANGE)
        return;
    const uint32_t wanted = mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &wanted);
    xcb_flush(connection);
}

// A window no manager frames, stacks or gives the keyboard: the program gives it the
// keyboard itself.
bool unmanaged(const QWindow *window)
{
    return window->type() == Qt::Popup || window->type() == Qt::ToolTip ||
           (window->flags() & Qt::X11BypassWindowManagerHint);
}

} // namespace

PopupRule::PopupRule(QObject *parent) : QObject(parent)
{
    // The program's record of the operator's hands and of the keyboard runs from now on.
    (void)WindowStack::inputTime();
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &PopupRule::keyboardMoved);
    if (xcb_connection_t *connection = WindowStack::connection()) {
        m_clock = atomNamed(connection, "_TOVRA_POPUP_KEYBOARD");
        m_currentDesktop = atomNamed(connection, "_NET_CURRENT_DESKTOP");
        m_windowDesktop = atomNamed(connection, "_NET_WM_DESKTOP");
        m_wmState = atomNamed(connection, "WM_STATE");
    }
}

PopupRule::~PopupRule()
{
    listen(false);
}

void PopupRule::listen(bool listening)
{
    // The program's events are looked at only while the pop-up is open: a window holds
    // many choices, each with its rule.
    if (!qGuiApp || listening == m_listening)
        return;
    m_listening = listening;
    if (listening) {
        qApp->installEventFilter(this);
        qGuiApp->installNativeEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        qGuiApp->removeNativeEventFilter(this);
    }
}

void PopupRule::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    m_window = window;
    emit windowChanged();
}

void PopupRule::setOrigin(QWindow *origin)
{
    if (m_origin == origin)
        return;
    if (m_origin)
        disconnect(m_origin, nullptr, this, nullptr);
    m_origin = origin;
    // A pop-up stands over its origin only: one whose origin changed goes.
    if (m_open)
        ends();
    emit originChanged();
}

void PopupRule::setHoldsKeyboard(bool holds)
{
    if (m_holdsKeyboard == holds)
        return;
    m_holdsKeyboard = holds;
    emit holdsKeyboardChanged();
}

void PopupRule::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    if (open)
        opened();
    else
        closed();
    emit openChanged();
}

void PopupRule::opened()
{
    listen(true);
    m_keyboardWasIn = QGuiApplication::focusWindow();
    m_tookAt = 0;
    if (m_origin) {
        m_originAt = m_origin->geometry();
        for (const auto changed :
             {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            connect(m_origin, changed, this, &PopupRule::originMoved);
        connect(m_origin, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
            if (visibility == QWindow::Minimized || visibility == QWindow::Hidden)
                ends();
        });
    }
    if (xcb_connection_t *connection = WindowStack::connection())
        hearTheRoot(connection);
    if (m_holdsKeyboard)
        takeKeyboard();
    m_activations = WindowStack::activations();
}

void PopupRule::closed()
{
    if (m_origin)
        disconnect(m_origin, nullptr, this, nullptr);
    if (m_holdsKeyboard)
        giveKeyboardBack();
    m_keyboardWasIn = nullptr;
    listen(false);
}

void PopupRule::ends()
{
    if (m_open)
        emit end();
}

void PopupRule::takeKeyboard()
{
    if (!m_window || QGuiApplication::focusWindow() == m_window)
        return;
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection || !m_window->handle() || !unmanaged(m_window)) {
        // A window the manager keeps gets the keyboard from it, as the operator's choice.
        WindowStack().activate(m_window);
        return;
    }
    // The window is mapped at once (no manager stands between): asked on Qt's connection,
    // done once the X server has answered there.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    m_tookAt = std::max(m_tookAt, WindowStack::keyboardNow(m_window));
    touchClock();
}

void PopupRule::touchClock()
{
    // A manager gives the keyboard to the window it makes active (a pager's or a script's
    // choice) at the time of the last event it saw itself, which the X server refuses where
    // it is older than the pop-up's taking it: jwm's, when the program's windows were quiet
    // for it. A property of the origin touched (nothing written) tells every manager the X
    // server's time after the pop-up had the keyboard, and the rule its time (m_tookAt).
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection || m_clock == XCB_ATOM_NONE || !m_origin || !m_origin->handle())
        return;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(m_origin->winId()), m_clock,
                        XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(connection);
}

void PopupRule::keyboardMoved(QWindow *focus)
{
    if (!m_open)
        return;
    QWindow *home = m_holdsKeyboard ? m_window.data() : m_origin.data();
    if (focus && focus == home) {
        // Its time, for the keyboard's way back.
        if (m_holdsKeyboard && m_tookAt == 0)
            touchClock();
        return;
    }
    // Without a window server's keyboard (offscreen) the platform hands the program's
    // windows activations of its own, which no key follows.
    if (!WindowStack::connection())
        return;
    if (focus && m_ownKeyboard && m_ownKeyboard(focus))
        return;
    // A pop-up that asked for the keyboard and has not had it yet: the window that had it
    // hears of its going last.
    if (m_holdsKeyboard && m_tookAt == 0 && focus && focus == m_keyboardWasIn)
        return;
    // Keys typed now go elsewhere: an open pop-up would tell otherwise, and take an Escape
    // meant for it as that window's.
    ends();
}

void PopupRule::originMoved()
{
    if (m_open && m_origin && m_origin->geometry() != m_originAt)
        ends();
}

bool PopupRule::originOnItsDesktop() const
{
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection || !m_origin || !m_origin->handle())
        return true;
    const xcb_window_t origin = xcb_window_t(m_origin->winId());
    // ICCCM's iconic state: minimised by a manager that tells nothing else.
    if (cardinalOf(connection, origin, m_wmState, 1) == 3)
        return false;
    constexpr quint32 everyDesktop = 0xffffffff;
    const quint32 shown = cardinalOf(connection, rootOf(connection), m_currentDesktop, everyDesktop);
    const quint32 its = cardinalOf(connection, origin, m_windowDesktop, everyDesktop);
    return shown == everyDesktop || its == everyDesktop || its == shown;
}

void PopupRule::giveKeyboardBack()
{
    QWindow *back = m_keyboardWasIn;
    if (!back || back == m_window || !back->isVisible() || !back->isExposed())
        back = m_origin;
    // Asked for by what was chosen (an entry that showed its window), or nowhere to go.
    if (!back || !m_window || !back->isVisible() || WindowStack::activations() != m_activations)
        return;
    if (!WindowStack::connection()) {
        if (QGuiApplication::focusWindow() == m_window)
            back->requestActivate();
        return;
    }
    // At the time of the operator's last key or click, or of the pop-up's having the
    // keyboard where it is later (a pop-up the program closed, or the rule: its origin gone).
    WindowStack::handKeyboard(m_window, back, m_tookAt);
}

bool PopupRule::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_open || !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::Expose:
        // Unmapped: minimised by a manager that says so only thus.
        if (watched == m_origin && !m_origin->isExposed())
            ends();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: {
        auto *window = static_cast<QWindow *>(watched);
        if (window == m_window)
            return false;
        // Where the host answers the press itself; elsewhere it ends the pop-up and goes
        // where it was made.
        const QPointF at = static_cast<QSinglePointEvent *>(event)->globalPosition();
        if (!m_ownPress || !m_ownPress(window, at))
            ends();
        return false;
    }
    default:
        return false;
    }
}

bool PopupRule::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_open || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || !m_origin || !m_origin->handle())
        return false;
    const auto *notify = static_cast<const xcb_property_notify_event_t *>(message);
    const xcb_window_t origin = xcb_window_t(m_origin->winId());
    if (notify->window == origin && notify->atom == m_clock) {
        // A touch once the pop-up had the keyboard from a manager: it had it by then.
        if (m_holdsKeyboard && QGuiApplication::focusWindow() == m_window)
            m_tookAt = std::max<quint64>(m_tookAt, notify->time);
        return false;
    }
    xcb_connection_t *connection = WindowStack::connection();
    const bool desktopShown = notify->window == rootOf(connection) && notify->atom == m_currentDesktop;
    const bool originsDesktop =
        notify->window == origin && (notify->atom == m_windowDesktop || notify->atom == m_wmState);
    if ((desktopShown || originsDesktop) && !originOnItsDesktop())
        ends();
    return false;
}
