#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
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
