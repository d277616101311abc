#include "app/TypeAhead.h"

#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

// How recently the window must have taken the keyboard for its keys to wait, and how long
// they wait for the click the window manager holds (a few times its delay on a loaded
// station).
constexpr int recentMs = 1500;
constexpr int waitMs = 600;

// The program's top-level window under the pointer, as the X server stacks the screen.
QWindow *windowUnderPointer()
{
    xcb_connection_t *connection = WindowStack::connection();
    if (!connection)
        return nullptr;
    xcb_window_t current = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // A frame holds the window a few levels deep at most; the bound keeps a broken tree finite.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, current), nullptr);
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_NONE);
        std::free(reply);
        if (child == XCB_NONE)
            break;
        current = child;
    }
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->handle() && xcb_window_t(window->winId()) == current)
            return window;
    }
    return nullptr;
}

} // namespace

TypeAhead *TypeAhead::instance()
{
    static QPointer<TypeAhead> one;
    if (!one && WindowStack::connection())
        one = new TypeAhead(qGuiApp);
    return one;
}

TypeAhead::TypeAhead(QObject *parent) : QObject(parent)
{
    m_waited.setSingleShot(true);
    m_waited.setInterval(waitMs);
    connect(&m_waited, &QTimer::timeout, this, [this] { giveTo(m_typedInto); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        m_keyboard = focus;
        m_keyboardSince.start();
    });
    qGuiApp->installEventFilter(this);
}

bool TypeAhead::shouldHold(QWindow *typedInto) const
{
    if (!m_keyboard || typedInto != m_keyboard || !m_keyboardSince.isValid() ||
        m_keyboardSince.elapsed() > recentMs || !WindowStack().managed())
        return false;
    QWindow *pointed = windowUnderPointer();
    return pointed && pointed != typedInto && pointed->isVisible() && pointed->type() != Qt::Popup;
}

bool TypeAhead::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWindowType() || !event->spontaneous())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (m_held.isEmpty()) {
            if (!shouldHold(window))
                return false;
            m_typedInto = window;
            m_waited.start();
        }
        // Held keys act on no shortcut of the window they were typed into: where they go
        // is not known yet.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_held << std::shared_ptr<QEvent>(event->clone());
        return true;
    case QEvent::MouseButtonPress:
        // The click the manager held: the keys go where it went, once it has acted there
        // (a field pressed takes the keyboard within its window).
        if (!m_held.isEmpty() && window != m_typedInto) {
            m_waited.stop();
            QPointer<QWindow> target = window;
            QTimer::singleShot(0, this, [this, target] { giveTo(target); });
        }
        return false;
    default:
        return false;
    }
}

void TypeAhead::giveTo(QWindow *window)
{
    m_waited.stop();
    const QList<std::shared_ptr<QEvent>> held = std::exchange(m_held, {});
    m_typedInto = nullptr;
    if (!window)
        return;
    for (const std::shared_ptr<QEvent> &key : held)
        QCoreApplication::sendEvent(window, key.get());
}
