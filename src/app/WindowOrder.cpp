#include "app/WindowOrder.h"

#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QHash>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// Time for the manager to finish a restacking before the order is read: a click into the
// main window raises it and its transients one by one, and it answers the program's raises
// one by one too. Each restacking in a row that the screen did not keep doubles it (to
// settleLongestMs), so that a manager slowed by a loaded machine finishes before the order
// is read again, and one that insists is not fought at the speed of its answers.
constexpr int settleMs = 100;
constexpr int settleLongestMs = 1600;
// A manager that undoes the order this many times in a row, for this long, keeps its own:
// a count alone is reached by a slow manager's half-done answers on a loaded machine.
constexpr int restacksAtMost = 10;
constexpr int insistsAfterMs = 10000;

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// On the screen as the manager keeps it: shown, not iconified, mapped.
bool onScreen(const WindowStack &stack, QWindow *window)
{
    return window && window->isVisible() && window->isExposed() &&
           window->visibility() != QWindow::Minimized && !stack.iconified(window);
}

// A window of the program's own that no manager stacks (a menu): over every other.
bool popup(const QWindow *window)
{
    return window->type() == Qt::Popup || window->type() == Qt::ToolTip;
}

} // namespace

WindowOrder *WindowOrder::instance()
{
    static QPointer<WindowOrder> keeper;
    xcb_connection_t *connection = WindowStack::connection();
    if (!keeper && connection) {
        // Told of every change of the screen's top windows (the managers' frames): the
        // root's substructure. Qt's own choice of the root's events is kept.
        const xcb_window_t root = rootOf(connection);
        std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root),
                                            nullptr));
        const uint32_t mask = attributes ? attributes->your_event_mask : 0;
        const uint32_t wanted = mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &wanted);
        xcb_flush(connection);
        keeper = new WindowOrder(qGuiApp, attributes && !(mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY));
    }
    return keeper;
}

WindowOrder::WindowOrder(QObject *parent, bool consumeRootEvents)
    : QObject(parent), m_consumeRootEvents(consumeRootEvents)
{
    xcb_connection_t *connection = WindowStack::connection();
    const char name[] = "WM_STATE";
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(sizeof name - 1), name), nullptr));
    m_wmState = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The requests a client makes of the manager by the root window.
    for (const char *name : {"_NET_RESTACK_WINDOW", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "WM_CHANGE_STATE",
                             "_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW", "_NET_WM_MOVERESIZE",
                             "_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP", "_NET_REQUEST_FRAME_EXTENTS"}) {
        std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        if (atom)
            m_managerRequests << atom->atom;
    }
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &WindowOrder::check);
    // The operator's click into a window gives it the keyboard (the manager raises it with
    // that): it goes over the others as a raised one.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        if (focus && focus->transientParent() && !popup(focus) && m_order.contains(focus))
            raised(focus);
    });
    qGuiApp->installNativeEventFilter(this);
}

void WindowOrder::raised(QWindow *window)
{
    m_order.removeAll(window);
    m_order << window;
    m_restacks = 0;
    m_insists = false;
    m_raiseSeen = false;
    m_lastRaised = window;
    settleAgain();
}

void WindowOrder::settleAgain()
{
    if (!m_settle.isActive())
        m_settle.start(std::min(settleMs << std::min(m_restacks, 8), settleLongestMs));
}

bool WindowOrder::keeps() const
{
    return !m_insists && WindowStack().managed();
}

QList<QWindow *> WindowOrder::order() const
{
    QList<QWindow *> kept;
    for (const QPointer<QWindow> &window : m_order) {
        if (window && window->isVisible() && !popup(window))
            kept << window;
    }
    return kept;
}

bool WindowOrder::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // A client's requests of the manager (the program's own among them: a restacking, a
    // window's activation, its state), sent by the root window, come back by the root's
    // substructure: they are for no window of Qt's. Qt would take an activation naming one
    // of its windows for the window's having the keyboard, at once, before the manager
    // answered, and keep believing it where the window went before the manager could: it
    // then holds the keyboard for a window hidden (and one withheld would not refuse it).
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
        m_managerRequests.contains(static_cast<const xcb_client_message_event_t *>(message)->type))
        return true;
    // A window that comes on the screen (exposed, or set normal by the manager) is read
    // again: the restacking may have been told before it.
    if ((event->response_type & 0x7f) == XCB_EXPOSE ||
        ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
         static_cast<const xcb_property_notify_event_t *>(message)->atom == m_wmState)) {
        settleAgain();
        return false;
    }
    switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
        break;
    default:
        return false;
    }
    // Each of these events names the window told (event) and the one that changed (window)
    // in its first two fields.
    const auto *notify = static_cast<const xcb_map_notify_event_t *>(message);
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection || notify->event != rootOf(connection) || notify->window == notify->event)
        return false;
    settleAgain();
    return m_consumeRootEvents;
}

void WindowOrder::check()
{
    const WindowStack stack;
    m_order.removeIf([](const QPointer<QWindow> &window) { return !window || !window->isVisible(); });
    // Windows shown without the program's raise (Qt's own modal ones) join on top, as the
    // screen has them.
    QList<QWindow *> kept;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->transientParent() && onScreen(stack, window))
            kept << window;
    }
    QVariantList asked;
    for (QWindow *window : kept)
        asked << QVariant::fromValue<QObject *>(window)
              << QVariant::fromValue<QObject *>(window->transientParent());
    const QVariantList told = stack.levels(asked);
    QHash<QWindow *, int> level;
    for (qsizetype i = 0; i < asked.size(); ++i)
        level.insert(qobject_cast<QWindow *>(asked[i].value<QObject *>()), told[i].toInt());
    QList<QWindow *> newcomers;
    for (QWindow *window : kept) {
        if (!m_order.contains(window))
            newcomers << window;
    }
    std::sort(newcomers.begin(), newcomers.end(),
              [&](QWindow *a, QWindow *b) { return level[a] < level[b]; });
    for (QWindow *window : newcomers)
        m_order << window;

    QList<QWindow *> order;
    for (const QPointer<QWindow> &window : std::as_const(m_order)) {
        if (kept.contains(window.data()) && level[window] >= 0)
            order << window;
    }
    // The popups go over all, as they came.
    std::stable_partition(order.begin(), order.end(), [](QWindow *window) { return !popup(window); });
    if (order.isEmpty() || !stack.managed())
        return;
    // The operator's click into a window raises it (the manager gives it the keyboard):
    // standing over the others with the keyboard, it keeps its place on top. Not so while
    // the window the program raised last has not yet stood in its place: the manager
    // stacked that one below the window with the keyboard as it came, where it does not
    // belong (an error or a run's end comes in front of every window open before it).
    QWindow *focus = QGuiApplication::focusWindow();
    const auto top = std::max_element(order.cbegin(), order.cend(),
                                      [&](QWindow *a, QWindow *b) { return level[a] < level[b]; });
    if (m_raiseSeen && focus && focus == *top && !popup(focus) && focus != order.last()) {
        order.removeAll(focus);
        const auto firstPopup =
            std::find_if(order.begin(), order.end(), [](QWindow *window) { return popup(window); });
        order.insert(firstPopup, focus);
        m_order.removeAll(focus);
        m_order << focus;
    }

    // The first window out of place, and every one over it, are raised again in order.
    int below = -1;
    qsizetype outOfPlace = -1;
    for (qsizetype i = 0; i < order.size() && outOfPlace < 0; ++i) {
        QWindow *parent = order[i]->transientParent();
        const int floor = std::max(below, onScreen(stack, parent) ? level.value(parent, -1) : -1);
        if (level[order[i]] <= floor)
            outOfPlace = i;
        below = level[order[i]];
    }
    if (outOfPlace < 0) {
        m_restacks = 0;
        // Seen in its place once it is on the screen: read before the manager has taken it
        // on (a loaded machine), it has stood nowhere yet.
        if (!m_lastRaised || !m_lastRaised->isVisible() || order.contains(m_lastRaised.data()))
            m_raiseSeen = true;
        return;
    }
    if (m_insists)
        return;
    if (m_restacks == 0)
        m_undoing.start();
    else if (m_restacks >= restacksAtMost && m_undoing.elapsed() >= insistsAfterMs) {
        m_insists = true;
        return;
    }
    ++m_restacks;
    for (qsizetype i = outOfPlace; i < order.size(); ++i)
        WindowStack::lift(order[i]);
}
