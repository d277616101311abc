#include "app/TypeAhead.h"

#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

// How recently the click or the keyboard's coming must have been for keys to be taken
// elsewhere, how long keys wait for the click the window manager holds back, and for the
// keyboard to reach the window they go to (a few times the manager's delay on a loaded
// station).
constexpr int recentMs = 1500;
constexpr int waitMs = 1000;
constexpr int focusWaitMs = 2000;

// The program's top-level window under the pointer, as the X server stacks the screen, and
// whether a button is down: a click the manager holds (it takes the press to raise and
// focus the window, and gives it on after) leaves the button down until it has.
std::pair<QWindow *, bool> windowUnderPointer(xcb_connection_t *connection)
{
    xcb_window_t current = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool pressed = false;
    constexpr uint16_t buttons =
        XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    // A frame holds the window a few levels deep at most; the bound keeps a broken tree finite.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, current), nullptr);
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_NONE);
        if (reply && depth == 0)
            pressed = (reply->mask & buttons) != 0;
        std::free(reply);
        if (child == XCB_NONE)
            break;
        current = child;
    }
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->handle() && xcb_window_t(window->winId()) == current)
            return {window, pressed};
    }
    return {nullptr, pressed};
}

// A window keys may be taken to: one of the program's, shown, and one the manager gives
// the keyboard (a popup, a menu, takes it from the program itself).
bool takesKeys(const QWindow *window)
{
    return window && window->isVisible() && window->type() != Qt::Popup && window->type() != Qt::ToolTip;
}

} // namespace

TypeAhead *TypeAhead::instance()
{
    static QPointer<TypeAhead> one;
    if (!one && WindowStack::fakesInput())
        one = new TypeAhead(qGuiApp);
    return one;
}

TypeAhead::TypeAhead(QObject *parent) : QObject(parent)
{
    m_waited.setSingleShot(true);
    m_waited.setInterval(waitMs);
    connect(&m_waited, &QTimer::timeout, this, [this] { giveTo(m_typedInto); });
    m_givenWait.setSingleShot(true);
    m_givenWait.setInterval(focusWaitMs);
    connect(&m_givenWait, &QTimer::timeout, this, &TypeAhead::typeAgain);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        m_keyboard = focus;
        m_keyboardSince.start();
        // The program's own request (a window the operator opened from a menu) is no click.
        m_keyboardAsked = WindowStack::activations() != m_activationsSeen;
        m_activationsSeen = WindowStack::activations();
        if (focus && focus == m_givenTo)
            typeAgain();
    });
    qGuiApp->installEventFilter(this);
}

QWindow *TypeAhead::clickedElsewhere(QWindow *typedInto) const
{
    // The keyboard still where it was at the click: the manager has not acted on it yet.
    if (!m_pressedInto || m_pressedInto == typedInto || m_keyboardAtPress != typedInto ||
        m_pressedSince.elapsed() > recentMs || !takesKeys(m_pressedInto))
        return nullptr;
    return m_pressedInto;
}

bool TypeAhead::clickAwaited(QWindow *typedInto) const
{
    const bool keyboardJustCame = m_keyboard && typedInto == m_keyboard && m_keyboardSince.isValid() &&
                                  m_keyboardSince.elapsed() <= recentMs;
    const bool clickCame =
        m_pressedInto == typedInto && m_pressedSince.isValid() && m_pressedSince.elapsed() <= recentMs;
    const auto [pointed, pressed] = windowUnderPointer(WindowStack::connection());
    if (!pointed || !takesKeys(pointed))
        return false;
    // Over another window, with the keyboard just come or a click there still held; or
    // over this one, which the manager has given the keyboard at a click that has not come
    // yet (the field it presses takes the keys).
    return pointed != typedInto ? keyboardJustCame || pressed
                                : keyboardJustCame && !m_keyboardAsked && !clickCame;
}

bool TypeAhead::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWindowType() || !event->spontaneous())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const std::pair key{event->type() == QEvent::KeyPress,
                            static_cast<QKeyEvent *>(event)->nativeScanCode()};
        // A key the X server did not send (made by the program, or a test's) cannot be
        // typed again elsewhere.
        if (key.second == 0)
            return false;
        if (m_held.isEmpty()) {
            // Typed again where they belong: they stay there.
            if (passes(event->type(), key))
                return false;
            if (!WindowStack().managed())
                return false;
            if (QWindow *clicked = clickedElsewhere(window)) {
                m_typedInto = window;
                QPointer<QWindow> target = clicked;
                QTimer::singleShot(0, this, [this, target] { giveTo(target); });
            } else if (clickAwaited(window)) {
                m_typedInto = window;
                m_waited.start();
            } else {
                return false;
            }
        }
        // Held keys act on no shortcut of the window they were typed into: where they go
        // is not known yet.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_held << key;
        return true;
    }
    case QEvent::MouseButtonPress:
        m_pressedInto = window;
        m_keyboardAtPress = QGuiApplication::focusWindow();
        m_pressedSince.start();
        // The click the manager held back: the keys go where it went, once it has acted
        // there (a field pressed takes the keyboard within its window).
        if (!m_held.isEmpty() && takesKeys(window) && m_waited.isActive()) {
            m_waited.stop();
            QPointer<QWindow> target = window;
            QTimer::singleShot(0, this, [this, target] { giveTo(target); });
        }
        return false;
    default:
        return false;
    }
}

bool TypeAhead::passes(QEvent::Type type, std::pair<bool, quint32> key)
{
    if (m_passing.isEmpty())
        return false;
    if (type == QEvent::ShortcutOverride)
        return m_passing.first() == std::pair{true, key.second};
    // A press a shortcut took never comes: its release does.
    if (!key.first && m_passing.size() > 1 && m_passing.first() == std::pair{true, key.second} &&
        m_passing[1] == key)
        m_passing.removeFirst();
    if (m_passing.first() != key)
        return false;
    m_passing.removeFirst();
    return true;
}

void TypeAhead::giveTo(QWindow *window)
{
    m_waited.stop();
    m_toType << std::exchange(m_held, {});
    m_typedInto = nullptr;
    xcb_connection_t *connection = WindowStack::connection();
    if (!window || !window->handle() || !connection || m_toType.isEmpty()) {
        m_toType.clear();
        return;
    }
    // Straight to the window (the manager gives it the keyboard at the click it holds, or
    // has): once Qt has heard of it, the window's content takes the keys typed again.
    m_givenTo = window;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(connection);
    if (QGuiApplication::focusWindow() == window)
        typeAgain();
    else
        m_givenWait.start();
}

void TypeAhead::typeAgain()
{
    m_givenWait.stop();
    m_givenTo = nullptr;
    xcb_connection_t *connection = WindowStack::connection();
    const QList<std::pair<bool, quint32>> keys = std::exchange(m_toType, {});
    if (!connection)
        return;
    // Typed again as the hand typed them, to the window that has the keyboard now.
    for (const auto &[press, code] : keys)
        WindowStack::fakeInput(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, quint8(code));
    m_passing << keys;
    xcb_flush(connection);
}
