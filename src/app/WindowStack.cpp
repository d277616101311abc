#include "app/WindowStack.h"

#include "app/WindowOrder.h"

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QInputEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

xcb_connection_t *x11Connection()
{
    // The offscreen platform may speak to an X server too (for OpenGL), but shows nothing there.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
using TreeReply = std::unique_ptr<xcb_query_tree_reply_t, FreeReply>;

TreeReply queryTree(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr;
    TreeReply reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &error));
    std::free(error);
    return reply;
}

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The X window of a window the platform has made; none for anything else.
xcb_window_t windowOf(QObject *object)
{
    auto *window = qobject_cast<QWindow *>(object);
    // winId() would make the platform window of one not shown yet.
    return window && window->handle() ? xcb_window_t(window->winId()) : xcb_window_t(XCB_NONE);
}

// ICCCM's iconic state of WM_STATE.
constexpr quint32 iconicState = 3;

// Does something once to its window at the window's next exposure, then goes: the manager
// has taken the window on by then. One of a kind a window: the window carries the mark
// while one waits.
class AtExposure : public QObject {
public:
    AtExposure(QWindow *window, const char *mark, std::function<void(QWindow *)> action)
        : QObject(window), m_window(window), m_mark(mark), m_action(std::move(action))
    {
        window->setProperty(mark, true);
        window->installEventFilter(this);
    }
    static bool waiting(QWindow *window, const char *mark) { return window->property(mark).toBool(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            m_window->setProperty(m_mark, QVariant());
            m_action(m_window);
            deleteLater();
        }
        return false;
    }

private:
    QWindow *m_window;
    const char *m_mark;
    std::function<void(QWindow *)> m_action;
};

constexpr char groupMark[] = "_tovra_groupWhenExposed";

void writeTransientForRoot(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t id = windowOf(window);
    if (!connection || id == XCB_NONE || !window->isVisible())
        return;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                        1, &root);
    xcb_flush(connection);
}

} // namespace

namespace {

// What the program's windows were told of the operator's hands and of the keyboard: the X
// server's time of the last key or click in any of them (X11 stamps each event with it),
// and for each window the one that had the keyboard before it got it.
class KeyboardTrail : public QObject {
public:
    static KeyboardTrail &instance()
    {
        static KeyboardTrail *trail = [] {
            auto *made = new KeyboardTrail(qApp);
            qApp->installEventFilter(made);
            QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, made,
                             [made](QWindow *focus) { made->moved(focus); });
            return made;
        }();
        return *trail;
    }
    QWindow *cameFrom(QWindow *window) const { return m_cameFrom.value(window); }
    quint64 time = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (watched->isWindowType() && event->spontaneous() &&
                static_cast<QInputEvent *>(event)->timestamp() != 0)
                time = static_cast<QInputEvent *>(event)->timestamp();
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;
    void moved(QWindow *focus)
    {
        // Between two of its windows the keyboard may have been with another program.
        if (!focus || focus == m_last)
            return;
        if (!m_cameFrom.contains(focus))
            connect(focus, &QObject::destroyed, this, [this, focus] { m_cameFrom.remove(focus); });
        m_cameFrom.insert(focus, m_last);
        m_last = focus;
    }

    QPointer<QWindow> m_last;
    QHash<QWindow *, QPointer<QWindow>> m_cameFrom;
};

} // namespace

WindowStack::WindowStack(QObject *parent) : QObject(parent)
{
    if (qGuiApp)
        KeyboardTrail::instance();
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &WindowStack::keyboardWindowChanged);
}

QObject *WindowStack::keyboardWindow() const
{
    return qGuiApp ? QGuiApplication::focusWindow() : nullptr;
}

bool WindowStack::known() const
{
    return x11Connection() != nullptr;
}

xcb_connection_t *WindowStack::connection()
{
    return x11Connection();
}

std::optional<QPoint> WindowStack::onScreen(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || !window->handle())
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> reply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xcb_window_t(window->winId()), root, 0, 0),
        nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

QVariantList WindowStack::levels(const QVariantList &windows) const
{
    QVariantList result;
    for (qsizetype i = 0; i < windows.size(); ++i)
        result << -1;
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return result;

    // The top window of the screen each one lies in: itself, or the frame a window
    // manager put it into.
    xcb_window_t root = XCB_NONE;
    std::vector<xcb_window_t> tops(windows.size(), XCB_NONE);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        auto *window = qobject_cast<QWindow *>(windows[i].value<QObject *>());
        // winId() would make the platform window of one not shown yet.
        if (!window || !window->handle())
            continue;
        xcb_window_t current = xcb_window_t(window->winId());
        // A frame lies a few levels deep at most; the bound keeps a broken tree finite.
        for (int depth = 0; depth < 16; ++depth) {
            TreeReply tree = queryTree(connection, current);
            if (!tree)
                break;
            root = tree->root;
            if (tree->parent == tree->root || tree->parent == XCB_NONE) {
                tops[i] = current;
                break;
            }
            current = tree->parent;
        }
    }
    if (root == XCB_NONE)
        return result;

    // The root's children stand bottom first.
    TreeReply order = queryTree(connection, root);
    if (!order)
        return result;
    const xcb_window_t *children = xcb_query_tree_children(order.get());
    const int count = xcb_query_tree_children_length(order.get());
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (tops[i] == XCB_NONE)
            continue;
        const xcb_window_t *found = std::find(children, children + count, tops[i]);
        if (found != children + count)
            result[i] = int(found - children);
    }
    return result;
}

QVariantList WindowStack::settledLevels(const QVariantList &windows) const
{
    QVariantList result = levels(windows);
    const WindowOrder *keeper = x11Connection() ? WindowOrder::instance() : nullptr;
    if (!keeper || !keeper->keeps())
        return result;
    // The kept windows among those asked, in their order, over the windows they belong to;
    // they take the levels these stand at now, so that nothing else changes place.
    const QList<QWindow *> order = keeper->order();
    QList<qsizetype> parents;
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        auto *window = qobject_cast<QWindow *>(windows[i].value<QObject *>());
        if (!window || result[i].toInt() < 0)
            continue;
        if (order.contains(window))
            kept << i;
        else if (std::any_of(order.cbegin(), order.cend(),
                             [window](QWindow *one) { return one->transientParent() == window; }))
            parents << i;
    }
    const auto rank = [&](qsizetype i) {
        return order.indexOf(qobject_cast<QWindow *>(windows[i].value<QObject *>()));
    };
    std::sort(kept.begin(), kept.end(), [&](qsizetype a, qsizetype b) { return rank(a) < rank(b); });
    const QList<qsizetype> settled = parents + kept;
    QList<int> places;
    for (qsizetype i : settled)
        places << result[i].toInt();
    std::sort(places.begin(), places.end());
    for (qsizetype k = 0; k < settled.size(); ++k)
        result[settled[k]] = places[k];
    return result;
}

bool WindowStack::iconified(QObject *window) const
{
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t id = windowOf(window);
    if (!connection || id == XCB_NONE)
        return false;
    const xcb_atom_t wmState = atomNamed(connection, "WM_STATE");
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, wmState, wmState, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return false;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get())) == iconicState;
}

void WindowStack::deiconify(QObject *window) const
{
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t id = windowOf(window);
    if (!connection || id == XCB_NONE)
        return;
    xcb_map_window(connection, id);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t activate{};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = id;
    activate.type = atomNamed(connection, "_NET_ACTIVE_WINDOW");
    // The source of a pager or task bar: managers that doubt an application's own
    // requests follow it.
    activate.data.data32[0] = 2;
    activate.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&activate));
    xcb_flush(connection);
}

namespace {

// The name the running window manager gives itself on its check window (EWMH); empty
// without one (a manager that went leaves the root's property naming a window gone).
QByteArray managerName(xcb_connection_t *connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t check = atomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> named(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!named || xcb_get_property_value_length(named.get()) != 4)
        return {};
    const xcb_window_t manager = *static_cast<const xcb_window_t *>(xcb_get_property_value(named.get()));
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> name(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, manager, atomNamed(connection, "_NET_WM_NAME"),
                                                atomNamed(connection, "UTF8_STRING"), 0, 64),
                               nullptr));
    if (!name)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

} // namespace

bool WindowStack::iconifiesFamilies() const
{
    xcb_connection_t *connection = x11Connection();
    return connection && managerName(connection).compare("Openbox", Qt::CaseInsensitive) == 0;
}

bool WindowStack::managed() const
{
    xcb_connection_t *connection = x11Connection();
    return connection && !managerName(connection).isEmpty();
}

void WindowStack::belongToGroup(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window || !x11Connection())
        return;
    // A window tells of its showing before the platform maps it, and the platform writes
    // WM_TRANSIENT_FOR (the main window) as it maps: written then, the group's would be
    // overwritten. Written once the manager has taken the window on (it is exposed), it
    // holds, and the manager reads it whatever it made of the window's first one.
    if (window->isExposed())
        writeTransientForRoot(window);
    else if (!AtExposure::waiting(window, groupMark))
        new AtExposure(window, groupMark, writeTransientForRoot);
}

namespace {

// Whether the running manager names the atom among those it supports (_NET_SUPPORTED).
bool managerSupports(xcb_connection_t *connection, xcb_atom_t atom)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, root, atomNamed(connection, "_NET_SUPPORTED"),
                                                XCB_ATOM_ATOM, 0, 1024),
                               nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, atom) != atoms + count;
}

} // namespace

void WindowStack::lift(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    const xcb_atom_t restack =
        connection ? atomNamed(connection, "_NET_RESTACK_WINDOW") : xcb_atom_t(XCB_ATOM_NONE);
    // A popup (override-redirect) is no manager's: it stacks as it asks.
    if (!connection || !window->handle() || window->type() == Qt::Popup || !WindowStack().managed() ||
        !managerSupports(connection, restack)) {
        window->raise();
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = restack;
    // A pager's request, over every window (no sibling).
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_NONE;
    message.data.data32[2] = XCB_STACK_MODE_ABOVE;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

void WindowStack::raise(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window)
        return;
    lift(window);
    // A manager that takes the window on later stacks it as it likes: the keeper of the
    // order raises it again then.
    if (WindowOrder *order = WindowOrder::instance())
        order->raised(window);
}

namespace {

quint64 activationCount = 0;

} // namespace

void WindowStack::activate(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window)
        return;
    ++activationCount;
    window->requestActivate();
}

quint64 WindowStack::activations()
{
    return activationCount;
}

quint64 WindowStack::inputTime()
{
    return qGuiApp ? KeyboardTrail::instance().time : 0;
}

void WindowStack::handKeyboard(QWindow *from, QWindow *to, quint64 notBefore)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !from || !to || from == to || !from->handle() || !to->handle() || !to->isVisible() ||
        !to->isExposed())
        return;
    std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    const quint64 at = std::max(inputTime(), notBefore);
    if (!focus || focus->focus != xcb_window_t(from->winId()) || at == 0)
        return;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(to->winId()), xcb_timestamp_t(at));
    xcb_flush(connection);
}

namespace {

// A connection of the program's own to the X server, beside Qt's, and a window of it that
// nobody sees: what is asked there is answered in order, and a property changed on the
// window tells the X server's time after what was asked before (its event carries it),
// without reading Qt's events.
class ServerClock {
public:
    static ServerClock &instance()
    {
        static ServerClock clock;
        return clock;
    }
    xcb_connection_t *connection() const { return m_connection; }
    // The X server's time once what was asked on the connection before is done; 0 where it
    // does not tell within a second.
    quint64 now()
    {
        if (!m_connection || m_window == XCB_NONE)
            return 0;
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, 0, nullptr);
        xcb_flush(m_connection);
        QDeadlineTimer limit(1000);
        while (!limit.hasExpired()) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool told = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
                const quint64 time = told ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
                std::free(event);
                if (told)
                    return time;
            }
            if (xcb_connection_has_error(m_connection))
                return 0;
            pollfd ready{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            (void)poll(&ready, 1, int(std::max<qint64>(1, limit.remainingTime())));
        }
        return 0;
    }

private:
    ServerClock()
    {
        // The display Qt speaks to (QX11Application tells no name): the one DISPLAY names.
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
    }
    ~ServerClock()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
};

} // namespace

quint64 WindowStack::keyboardNow(QWindow *window)
{
    ServerClock &clock = ServerClock::instance();
    if (!x11Connection() || !clock.connection() || !window || !window->handle())
        return 0;
    // Now: a manager's answer to the click that opened the pop-up (focusing the window
    // clicked into, at the click's time) must not take the keyboard from it.
    xcb_set_input_focus(clock.connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()),
                        XCB_CURRENT_TIME);
    return clock.now();
}

void WindowStack::handBack(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window || !qGuiApp)
        return;
    QWindow *back = KeyboardTrail::instance().cameFrom(window);
    if (!back || !back->isVisible() || !back->isExposed())
        back = window->transientParent();
    handKeyboard(window, back);
}

namespace {

// The frame extents the manager wrote on the window (left, right, top, bottom); empty where
// it wrote none.
QList<quint32> frameExtents(xcb_connection_t *connection, QWindow *window)
{
    QList<quint32> extents;
    if (!window || !window->handle())
        return extents;
    const xcb_atom_t atom = atomNamed(connection, "_NET_FRAME_EXTENTS");
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), atom, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return extents;
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < 4; ++i)
        extents << values[i];
    return extents;
}
// Gives a window that refused the keyboard the keyboard at the operator's press into it, or
// on the frame the manager drew round it (its title bar: the manager, which takes that
// press, asks the window to take the keyboard, as it does at other times, the window's
// coming among them).
class KeyboardAtPress : public QObject, public QAbstractNativeEventFilter {
public:
    explicit KeyboardAtPress(QWindow *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
        if (xcb_connection_t *connection = x11Connection()) {
            m_protocols = atomNamed(connection, "WM_PROTOCOLS");
            m_takeFocus = atomNamed(connection, "WM_TAKE_FOCUS");
            qGuiApp->installNativeEventFilter(this);
        }
    }
    ~KeyboardAtPress() override
    {
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }
    static KeyboardAtPress *of(QWindow *window)
    {
        return window->findChild<KeyboardAtPress *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }
    // The window takes the keyboard again as any other: the filter goes.
    void release()
    {
        m_window->removeEventFilter(this);
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
        m_window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        deleteLater();
        setObjectName(QString());
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *asked = static_cast<const xcb_client_message_event_t *>(message);
        if (asked->type != m_protocols || asked->format != 32 || asked->data.data32[0] != m_takeFocus ||
            !m_window->handle() || asked->window != xcb_window_t(m_window->winId()) || !onFrame())
            return false;
        xcb_connection_t *connection = x11Connection();
        release();
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, asked->window, asked->data.data32[1]);
        xcb_flush(connection);
        WindowStack().activate(m_window);
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin ||
             event->type() == QEvent::TabletPress)) {
            release();
            WindowStack().activate(m_window);
        }
        return false;
    }

private:
    // The pointer on the frame round the window, not in the window: where the manager
    // takes a press (its title bar, a border).
    bool onFrame() const
    {
        xcb_connection_t *connection = x11Connection();
        const xcb_window_t id = xcb_window_t(m_window->winId());
        std::unique_ptr<xcb_query_pointer_reply_t, FreeReply> pointer(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, id), nullptr));
        const QList<quint32> extents = frameExtents(connection, m_window);
        if (!pointer || !pointer->same_screen || extents.size() != 4)
            return false;
        const QRect inside(0, 0, m_window->width(), m_window->height());
        const QRect frame =
            inside.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        const QPoint at(pointer->win_x, pointer->win_y);
        return frame.contains(at) && !inside.contains(at);
    }

    static constexpr char name[] = "_tovra_keyboardAtPress";
    QWindow *m_window;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_takeFocus = XCB_ATOM_NONE;
};

} // namespace

void WindowStack::withholdKeyboard(QObject *object, bool withheld) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window || !x11Connection())
        return;
    KeyboardAtPress *waiting = KeyboardAtPress::of(window);
    if (!withheld) {
        if (waiting)
            waiting->release();
        return;
    }
    // The window with the keyboard keeps it.
    if (waiting || QGuiApplication::focusWindow() == window)
        return;
    window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    new KeyboardAtPress(window);
}

void WindowStack::placeAt(QObject *object, int x, int y, int height) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window)
        return;
    const bool sized = height > 0 && height != window->height();
    if (sized)
        window->setGeometry(x, y, window->width(), height);
    else
        window->setPosition(x, y);
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t id = windowOf(window);
    // Once on the screen, Qt's own request reaches the manager, which answers it.
    if (!connection || id == XCB_NONE || window->isExposed())
        return;
    const uint32_t place[] = {uint32_t(x), uint32_t(y), uint32_t(height)};
    xcb_configure_window(connection, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | (sized ? XCB_CONFIG_WINDOW_HEIGHT : 0),
                         place);
    xcb_flush(connection);
}

QVariantMap WindowStack::frameMargins(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    xcb_connection_t *connection = x11Connection();
    QList<quint32> extents;
    // Read off windows on the screen only: a window a manager let go keeps what that
    // manager wrote, and another may have taken the screen over since.
    const auto told = [&](QWindow *framed) {
        return framed && framed->isExposed() ? frameExtents(connection, framed) : QList<quint32>();
    };
    if (window && connection) {
        extents = told(window);
        QWindow *parent = window->transientParent();
        for (QWindow *other : QGuiApplication::topLevelWindows()) {
            if (!extents.isEmpty())
                break;
            if (other != window && parent && other->transientParent() == parent &&
                other->type() == window->type())
                extents = told(other);
        }
        if (extents.isEmpty())
            extents = told(parent);
    }
    if (extents.isEmpty())
        return {{QStringLiteral("known"), false}};
    return {{QStringLiteral("known"), true},
            {QStringLiteral("left"), int(extents[0])},
            {QStringLiteral("right"), int(extents[1])},
            {QStringLiteral("top"), int(extents[2])},
            {QStringLiteral("bottom"), int(extents[3])}};
}

QRect WindowStack::screenRoom(QObject *object) const
{
    const QString platform = qGuiApp ? QGuiApplication::platformName() : QString();
    if (platform.isEmpty() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return {};
    auto *window = qobject_cast<QWindow *>(object);
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
