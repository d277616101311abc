#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

constexpr char raiseMark[] = "_tovra_raiseWhenExposed";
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

// The order the program raised its windows in, and when: a window the manager exposes late
// is raised then, and the windows raised about the same time keep their order over it. The
// manager may expose windows shown together in either order, or restack them once it has
// taken them on, and the one shown last must stay in front.
qint64 raisedOrder = 0;
constexpr char raisedOrderName[] = "_tovra_raisedOrder";
constexpr char raisedAtName[] = "_tovra_raisedAt";
// Windows raised this close together count as shown together.
constexpr qint64 togetherMs = 2000;
// How often, and how far apart, the order is checked after an exposure.
constexpr int orderChecks = 4;
constexpr int orderCheckMs = 250;

QList<QWindow *> shownTogether(QWindow *exposed)
{
    const qint64 at = exposed->property(raisedAtName).toLongLong();
    QList<QWindow *> together;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->property(raisedOrderName).isValid() &&
            std::abs(window->property(raisedAtName).toLongLong() - at) <= togetherMs)
            together << window;
    }
    std::sort(together.begin(), together.end(), [](QWindow *a, QWindow *b) {
        return a->property(raisedOrderName).toLongLong() < b->property(raisedOrderName).toLongLong();
    });
    return together;
}

// Raises the window and, over it, those shown together with it after it.
void raiseInOrder(QWindow *exposed)
{
    const qint64 from = exposed->property(raisedOrderName).toLongLong();
    for (QWindow *window : shownTogether(exposed)) {
        if (window == exposed || window->property(raisedOrderName).toLongLong() > from)
            window->raise();
    }
}

// Checks a while that the windows shown together stand in the order they were shown in,
// and raises them in it again where the manager restacked them.
void keepInOrder(QWindow *exposed, int checksLeft)
{
    if (checksLeft <= 0)
        return;
    QTimer::singleShot(orderCheckMs, exposed, [exposed, checksLeft] {
        const QList<QWindow *> together = shownTogether(exposed);
        QVariantList windows;
        for (QWindow *window : together)
            windows << QVariant::fromValue<QObject *>(window);
        int below = -1;
        bool inOrder = true;
        for (const QVariant &level : WindowStack().levels(windows)) {
            if (level.toInt() < 0)
                continue;
            inOrder = inOrder && level.toInt() > below;
            below = level.toInt();
        }
        if (!inOrder)
            raiseInOrder(together.first());
        keepInOrder(exposed, checksLeft - 1);
    });
}

} // namespace

bool WindowStack::known() const
{
    return x11Connection() != nullptr;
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

void WindowStack::raise(QObject *object) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window)
        return;
    window->setProperty(raisedOrderName, ++raisedOrder);
    window->setProperty(raisedAtName, qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count()));
    window->raise();
    // Without a window manager the X server stacks the window as asked, at once. A second
    // showing before the first exposure needs no other watcher.
    xcb_connection_t *connection = x11Connection();
    if (connection && !window->isExposed() && !AtExposure::waiting(window, raiseMark) &&
        !managerName(connection).isEmpty()) {
        // Once the platform is done with the exposure: a raise from within it reaches
        // openbox before the window is settled there, and another window shown just
        // before would stay over it.
        new AtExposure(window, raiseMark, [](QWindow *exposed) {
            QTimer::singleShot(0, exposed, [exposed] {
                raiseInOrder(exposed);
                keepInOrder(exposed, orderChecks);
            });
        });
    }
}

void WindowStack::placeAt(QObject *object, int x, int y) const
{
    auto *window = qobject_cast<QWindow *>(object);
    if (!window)
        return;
    window->setPosition(x, y);
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t id = windowOf(window);
    // Once on the screen, Qt's own request reaches the manager, which answers it.
    if (!connection || id == XCB_NONE || window->isExposed())
        return;
    const uint32_t place[] = {uint32_t(x), uint32_t(y)};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(connection);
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
