#include "app/TypeAhead.h"

#include "app/WindowStack.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

// Where typed keys went, for a station where they went astray ("x.typeahead.debug=true").
Q_LOGGING_CATEGORY(lcTypeAhead, "x.typeahead", QtInfoMsg)

namespace {

// How recently the click or the keyboard's coming must have been for keys to be taken
// elsewhere, how long keys wait for the click the window manager holds back, and for the
// keyboard to reach the window they go to (a few times the manager's delay on a loaded
// station).
constexpr int recentMs = 1500;
constexpr int waitMs = 1000;
constexpr int focusWaitMs = 2000;

// The program's top-level window under the pointer, as the X server stacks the screen,
// whether a button is down (a click the manager holds, taking the press to raise and focus
// the window and giving it on after, may leave it down until it has), and where the
// pointer stands on the screen.
struct Pointer {
    QWindow *window = nullptr;
    bool pressed = false;
    QPoint at;
};

Pointer windowUnderPointer(xcb_connection_t *connection)
{
    xcb_window_t current = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool pressed = false;
    QPoint at;
    constexpr uint16_t buttons =
        XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    // A frame holds the window a few levels deep at most; the bound keeps a broken tree finite.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, current), nullptr);
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_NONE);
        if (reply && depth == 0) {
            pressed = (reply->mask & buttons) != 0;
            at = QPoint(reply->root_x, reply->root_y);
        }
        std::free(reply);
        if (child == XCB_NONE)
            break;
        current = child;
    }
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->handle() && xcb_window_t(window->winId()) == current)
            return {window, pressed, at};
    }
    return {nullptr, pressed, at};
}

// A window keys may be taken to: one of the program's, shown, and one the manager gives
// the keyboard (a popup, a menu, takes it from the program itself).
bool takesKeys(const QWindow *window)
{
    return window && window->isVisible() && window->type() != Qt::Popup && window->type() != Qt::ToolTip;
}

// Where a pointer event happened, in the X server's pixels.
QPoint onScreen(const QWindow *window, const QEvent *event)
{
    return (static_cast<const QSinglePointEvent *>(event)->globalPosition() * window->devicePixelRatio()).toPoint();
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
    connect(&m_waited, &QTimer::timeout, this,
            [this] { giveTo(m_clickedBefore ? m_clickedBefore.get() : m_typedInto.get()); });
    m_givenWait.setSingleShot(true);
    m_givenWait.setInterval(focusWaitMs);
    connect(&m_givenWait, &QTimer::timeout, this, &TypeAhead::typeAgain);
    // Keys typed again that never come back (the keyboard taken by another client) would
    // hold every later key: after a while they are given up.
    m_passingWait.setSingleShot(true);
    m_passingWait.setInterval(focusWaitMs);
    connect(&m_passingWait, &QTimer::timeout, this, [this] {
        qCDebug(lcTypeAhead) << "given up waiting for" << m_passing.size();
        m_passing.clear();
        typeBehind();
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        qCDebug(lcTypeAhead) << "keyboard in" << (focus ? focus->objectName() : QStringLiteral("none"));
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
    const auto [pointed, pressed, at] = windowUnderPointer(WindowStack::connection());
    // The X server has the pointer where none of its events to the program has put it yet:
    // the manager holds them (a click on one window, one into another's field, then typing
    // at once, on a loaded station); the keys were typed after them.
    const bool pointerAhead = m_pointerSeen && (at - *m_pointerSeen).manhattanLength() > 2;
    qCDebug(lcTypeAhead) << "the pointer over" << (pointed ? pointed->objectName() : QStringLiteral("none"))
                         << "a button down" << pressed << "ahead" << pointerAhead << "the keyboard just came"
                         << keyboardJustCame << "asked" << m_keyboardAsked << "a click came" << clickCame;
    if (!pointed || !takesKeys(pointed))
        return false;
    if (pointerAhead && !clickCame)
        return true;
    // Over another window, with the keyboard just come or a click there still held; or
    // over this one, with a click into it the manager holds, or which the manager has given
    // the keyboard at a click that has not come yet (the field it presses takes the keys).
    return pointed != typedInto ? keyboardJustCame || pressed
                                : !clickCame && (pressed || (keyboardJustCame && !m_keyboardAsked));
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
        qCDebug(lcTypeAhead) << event->type() << key.second << "into" << window->objectName() << "held"
                             << m_held.size() << "to type" << m_toType.size() << "passing" << m_passing.size();
        if (m_held.isEmpty()) {
            // Typed again where they belong: they stay there.
            if (passes(event->type(), key))
                return false;
            // A release goes where its press went: behind it where the press is still to be
            // typed again (else the key would stay down), as it comes otherwise. A release
            // alone holds nothing.
            if (event->type() == QEvent::KeyRelease) {
                if (!pressPending(key.second))
                    return false;
                m_toType << key;
                typeBehind();
                return true;
            }
            // Typed after keys still on their way to be typed again (the window not given
            // the keyboard yet, or the keys not back from the X server): they go behind
            // them, else the later key lands first ("7lot" for "lot7").
            if (!m_toType.isEmpty() || !m_passing.isEmpty()) {
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                m_toType << key;
                return true;
            }
            if (!WindowStack().managed())
                return false;
            if (QWindow *clicked = clickedElsewhere(window)) {
                qCDebug(lcTypeAhead) << "held for the click into" << clicked->objectName();
                m_typedInto = window;
                QPointer<QWindow> target = clicked;
                QTimer::singleShot(0, this, [this, target] { giveTo(target); });
            } else if (clickAwaited(window)) {
                qCDebug(lcTypeAhead) << "held for a click awaited";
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
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Enter:
        m_pointerSeen = onScreen(window, event);
        return false;
    case QEvent::MouseButtonPress:
        m_pointerSeen = onScreen(window, event);
        qCDebug(lcTypeAhead) << "press into" << window->objectName();
        m_pressedInto = window;
        m_keyboardAtPress = QGuiApplication::focusWindow();
        m_pressedSince.start();
        // The click the manager held back: the keys go where it went, once it has acted
        // there (a field pressed takes the keyboard within its window).
        if (!m_held.isEmpty() && takesKeys(window) && m_waited.isActive()) {
            // Unless the pointer has gone on to another window meanwhile: the manager holds
            // a click there too, and the keys were typed after it (a click on Start, one into
            // the Job window's field, then typing): they wait for it, else go where this
            // click went.
            const QWindow *pointed = windowUnderPointer(WindowStack::connection()).window;
            qCDebug(lcTypeAhead) << "the pointer over" << (pointed ? pointed->objectName() : QStringLiteral("none"));
            if (pointed && pointed != window && takesKeys(pointed)) {
                m_clickedBefore = window;
                m_waited.start();
                return false;
            }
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
    m_passingWait.start();
    typeBehind();
    return true;
}

bool TypeAhead::pressPending(quint32 code) const
{
    bool down = m_fakedDown.contains(code);
    for (const auto &[press, keyCode] : m_toType) {
        if (keyCode == code)
            down = press;
    }
    return down;
}

void TypeAhead::typeBehind()
{
    // Those waiting for a window to get the keyboard are typed when it has it.
    if (m_passing.isEmpty())
        m_passingWait.stop();
    if (m_passing.isEmpty() && !m_givenTo && !m_toType.isEmpty())
        typeAgain();
}

void TypeAhead::giveTo(QWindow *window)
{
    qCDebug(lcTypeAhead) << "given to" << (window ? window->objectName() : QStringLiteral("none"));
    m_waited.stop();
    m_toType << std::exchange(m_held, {});
    m_typedInto = nullptr;
    m_clickedBefore = nullptr;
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
    if (!connection) {
        m_toType.clear();
        return;
    }
    QList<std::pair<bool, quint32>> keys;
    // A release whose press went as it came (before the keys were held) is not typed again:
    // the key is up already, and the X server would send nothing back for it.
    for (const auto &key : std::exchange(m_toType, {})) {
        if (!key.first && !m_fakedDown.contains(key.second))
            continue;
        if (key.first)
            m_fakedDown.insert(key.second);
        else
            m_fakedDown.remove(key.second);
        keys << key;
    }
    qCDebug(lcTypeAhead) << "typed again" << keys.size();
    // Typed again as the hand typed them, to the window that has the keyboard now.
    for (const auto &[press, code] : keys)
        WindowStack::fakeInput(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, quint8(code));
    m_passing << keys;
    if (!keys.isEmpty())
        m_passingWait.start();
    xcb_flush(connection);
}
