#include "app/WindowStack.h"

#include "app/WindowOrder.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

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

WindowStack::WindowStack(QObject *parent) : QObject(parent)
{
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
