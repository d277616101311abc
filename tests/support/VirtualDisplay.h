#pragma once

// An X display of the test's own for its whole run: Xvfb at 1920x1080 on a display number
// it chooses itself (-displayfd), and on request a window manager on it (jwm, openbox or
// icewm), so that windows get frames with title-bar buttons and the manager's own
// iconifying and stacking. The managers differ where it matters: jwm and icewm iconify a
// dialog alone, openbox takes the whole family of windows along. One manager can take the
// place of another while the program's windows stay (useManager), as a restarted manager
// adopts the windows it finds. The platform is set to X11 on it before the application is
// made; make it before the application and let it go after it (Qt's connection must close
// before the server does).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QPoint>
#include <QStandardPaths>
#include <QTest>
#include <QString>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>
#include <sys/uio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

class VirtualDisplay {
public:
    enum class Manager { None, Jwm, Openbox, Icewm };

    explicit VirtualDisplay(Manager manager = Manager::None)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            missing = QStringLiteral("Xvfb is not installed: no X display to test on");
            return;
        }
        // Xvfb takes the first display number whose socket it can make, and locks it after:
        // two starting at once in network namespaces of their own (whose sockets do not
        // meet) may take the same one, and the later gives up. It is started again then.
        int number = -1;
        for (int attempt = 0; attempt < 5 && number < 0 && error.isEmpty(); ++attempt)
            number = startServer(program);
        if (number < 0) {
            if (error.isEmpty())
                error = QStringLiteral("Xvfb ended five times without giving a display number");
            return;
        }
        display = ":" + QByteArray::number(number);
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        useManager(manager);
    }
    ~VirtualDisplay()
    {
        // The manager first: it would only complain of the display going.
        stopManager();
        if (serverPid > 0)
            endChild(serverPid);
    }

    static QString programOf(Manager manager)
    {
        switch (manager) {
        case Manager::Jwm:
            return QStringLiteral("jwm");
        case Manager::Openbox:
            return QStringLiteral("openbox");
        case Manager::Icewm:
            return QStringLiteral("icewm");
        case Manager::None:
            break;
        }
        return {};
    }

    // Ends the manager that runs (if any) and starts the one given, which adopts the
    // windows on the display; true once it manages the screen. Else missing or error says
    // why not (both are cleared first).
    bool useManager(Manager manager)
    {
        missing.clear();
        error.clear();
        if (display.isEmpty()) {
            error = QStringLiteral("no display to manage");
            return false;
        }
        stopManager();
        if (manager == Manager::None)
            return true;
        const QString program = QStandardPaths::findExecutable(programOf(manager));
        if (program.isEmpty()) {
            missing = QStringLiteral("%1 is not installed: no window manager to test under")
                          .arg(programOf(manager));
            return false;
        }
        startManager(program);
        return error.isEmpty();
    }

    // Stops the running manager where it stands, or lets it go on: a loaded station's
    // manager that lags behind the operator's hands. False where none runs.
    bool pauseManager(bool paused)
    {
        return managerPid > 0 && kill(managerPid, paused ? SIGSTOP : SIGCONT) == 0;
    }

    // Empty when the display (and the manager asked for) runs; else why not, for QSKIP
    // when a program is missing (missing) or for a failure (error).
    QString missing;
    QString error;
    QByteArray display;

    // The window a manager framed the window in (the window itself where none did): the
    // screen's top window it lies in.
    static xcb_window_t outermostFrame(xcb_connection_t *connection, xcb_window_t window)
    {
        xcb_window_t current = window;
        // A frame holds the window a few levels deep at most; the bound keeps a broken tree finite.
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t *tree =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
            const bool top = !tree || tree->parent == tree->root;
            if (tree && !top)
                current = tree->parent;
            std::free(tree);
            if (top)
                break;
        }
        return current;
    }
    // Whether window's outermost frame (the manager's, or the window itself when it has
    // none) is mapped: a minimised window keeps its own map state under some managers.
    static bool frameViewable(xcb_connection_t *connection, xcb_window_t window)
    {
        const xcb_window_t current = outermostFrame(connection, window);
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, current), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

private:
    // Starts Xvfb on a display number of its choosing: the number, or -1 when Xvfb ended
    // without one (error says why when it is not worth another try).
    int startServer(const QString &program)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            error = QStringLiteral("no pipe for Xvfb's display number");
            return -1;
        }
        const QByteArray fd = QByteArray::number(pipeFds[1]);
        serverPid =
            spawn(program,
                  {"Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                  pipeFds[0]);
        close(pipeFds[1]);
        if (serverPid < 0) {
            close(pipeFds[0]);
            error = QStringLiteral("Xvfb could not be started");
            return -1;
        }
        // The number comes once the display is ready, as one line.
        QByteArray answer;
        bool ended = false;
        QDeadlineTimer deadline(30000);
        while (!answer.contains('\n') && !deadline.hasExpired()) {
            pollfd ready{pipeFds[0], POLLIN, 0};
            if (poll(&ready, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[32];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0) {
                ended = true;
                break;
            }
            answer.append(buffer, got);
        }
        close(pipeFds[0]);
        bool ok = false;
        const int number = answer.trimmed().toInt(&ok);
        if (ok)
            return number;
        endChild(serverPid);
        serverPid = -1;
        if (!ended)
            error = QStringLiteral("Xvfb gave no display number within 30 s");
        return -1;
    }

    // Ends a child of the test's: asked first (a stopped one is let go on to hear it), killed
    // after 10 s. A wait without end would hold the test until its time limit.
    static void endChild(pid_t pid)
    {
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
        int status = 0;
        for (QDeadlineTimer deadline(10000); waitpid(pid, &status, WNOHANG) == 0; QThread::msleep(10)) {
            if (deadline.hasExpired()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return;
            }
        }
    }

    static pid_t spawn(const QString &program, std::initializer_list<const char *> arguments,
                       int closeInChild)
    {
        const QByteArray path = program.toLocal8Bit();
        std::vector<char *> argv;
        for (const char *argument : arguments)
            argv.push_back(const_cast<char *>(argument));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Gone with the test, also when the test crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (closeInChild >= 0)
                close(closeInChild);
            // Its talk (keyboard maps, fonts, themes) is no part of the test's output.
            if (FILE *null = freopen("/dev/null", "w", stderr))
                (void)null;
            if (FILE *null = freopen("/dev/null", "w", stdout))
                (void)null;
            execv(path.constData(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // The window a running manager names itself by on the root window
    // (_NET_SUPPORTING_WM_CHECK), once it manages the screen; XCB_NONE before. A manager
    // that went leaves the property behind, naming a window that is gone: the window must
    // exist and name itself the same way.
    static xcb_window_t managerCheck(xcb_connection_t *connection)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char *name = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const auto named = [&](xcb_window_t window) {
            xcb_window_t found = XCB_NONE;
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            if (reply && xcb_get_property_value_length(reply) == 4)
                found = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            std::free(reply);
            return found;
        };
        const xcb_window_t window = named(root);
        return window != XCB_NONE && named(window) == window ? window : xcb_window_t(XCB_NONE);
    }

    // Starts the manager with its packaged configuration and waits until it manages the
    // screen.
    void startManager(const QString &program)
    {
        const QByteArray name = QFileInfo(program).fileName().toLocal8Bit();
        managerPid = spawn(program, {name.constData()}, -1);
        if (managerPid < 0) {
            error = QStringLiteral("%1 could not be started").arg(program);
            return;
        }
        xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            error = QStringLiteral("no connection to the display to watch the window manager start");
            return;
        }
        bool managed = false;
        for (QDeadlineTimer deadline(30000); !managed && !deadline.hasExpired(); QThread::msleep(50))
            managed = managerCheck(connection) != XCB_NONE;
        xcb_disconnect(connection);
        if (!managed)
            error = QStringLiteral("%1 did not manage the display within 30 s").arg(program);
    }

    // Ends the running manager and waits until the X server has let its window go: the
    // next one must not be taken for it.
    void stopManager()
    {
        if (managerPid <= 0)
            return;
        endChild(managerPid);
        managerPid = -1;
        xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
        if (!xcb_connection_has_error(connection)) {
            for (QDeadlineTimer deadline(30000);
                 managerCheck(connection) != XCB_NONE && !deadline.hasExpired(); QThread::msleep(50)) {
            }
        }
        xcb_disconnect(connection);
    }

    pid_t serverPid = -1;
    pid_t managerPid = -1;
};

// The application's own connection to the X server (once the application is made).
inline xcb_connection_t *x11()
{
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

inline xcb_atom_t x11Atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(x11(), xcb_intern_atom(x11(), 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The 32-bit values of a window's property; empty when it has none.
inline QList<quint32> x11Property(QWindow *window, xcb_atom_t name)
{
    QList<quint32> values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        x11(),
        xcb_get_property(x11(), 0, xcb_window_t(window->winId()), name, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            values << data[i];
    }
    std::free(reply);
    return values;
}

// Input as the operator's hand gives it, by the X server's test extension (its FakeInput
// request): a key or a button pressed or released (detail: its code), or the pointer moved
// to at on the screen. Queued, not flushed. False where the server lacks the extension.
// The tests' hands alone: the program never makes input through the X server.
inline xcb_extension_t *x11TestExtension()
{
    static xcb_extension_t xtest = {"XTEST", 0};
    return &xtest;
}
inline bool x11FakesInput()
{
    const xcb_query_extension_reply_t *extension =
        x11() ? xcb_get_extension_data(x11(), x11TestExtension()) : nullptr;
    return extension && extension->present;
}
inline bool x11FakeInput(quint8 type, quint8 detail, QPoint at = {})
{
    if (!x11FakesInput())
        return false;
    // The request's body; xcb writes its first four bytes.
    struct FakeInput {
        uint8_t major, minor;
        uint16_t length;
        uint8_t type, detail, pad0[2];
        uint32_t time, root;
        uint8_t pad1[8];
        int16_t x, y;
        uint8_t pad2[7], device;
    };
    static const xcb_protocol_request_t request = {2, x11TestExtension(), 2, 1};
    FakeInput input{};
    input.type = type;
    input.detail = detail;
    input.root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
    input.x = int16_t(at.x());
    input.y = int16_t(at.y());
    iovec parts[4]{};
    parts[2].iov_base = &input;
    parts[2].iov_len = sizeof input;
    parts[3].iov_len = -parts[2].iov_len & 3;
    xcb_send_request(x11(), 0, parts + 2, &request);
    return true;
}

// A press and release of the first mouse button at a point of the screen, made by the X
// server's test extension as the operator's hand would: the window manager sees it (and
// raises and focuses the window there), where an event given to Qt reaches the program
// alone. False where the server lacks the extension.
inline bool x11Click(QPoint at)
{
    for (const auto [type, detail] : {std::pair<uint8_t, uint8_t>{XCB_MOTION_NOTIFY, 0},
                                      {XCB_BUTTON_PRESS, 1},
                                      {XCB_BUTTON_RELEASE, 1}}) {
        if (!x11FakeInput(type, detail, at))
            return false;
    }
    xcb_flush(x11());
    return true;
}

// The window that has the keyboard as the X server tells it.
inline xcb_window_t x11InputFocus()
{
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(x11(), xcb_get_input_focus(x11()), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
    std::free(reply);
    return focus;
}

// The deepest window at a point of the screen, as the X server stacks them: where a click
// there would land.
inline xcb_window_t x11WindowAt(QPoint at)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
    xcb_window_t found = root;
    // A frame holds the window a few levels deep at most; the bound keeps a broken tree finite.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            x11(), xcb_translate_coordinates(x11(), root, found, int16_t(at.x()), int16_t(at.y())), nullptr);
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_NONE);
        std::free(reply);
        if (child == XCB_NONE)
            break;
        found = child;
    }
    return found;
}

// The key code that types the keysym, and whether Shift is held for it (the keysym on the
// code's second level); code 0 where the keyboard map lacks it.
inline std::pair<uint8_t, bool> x11KeyCode(quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(x11());
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
        x11(), xcb_get_keyboard_mapping(x11(), first, uint8_t(count)), nullptr);
    if (!map)
        return {0, false};
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(map);
    const int perCode = map->keysyms_per_keycode;
    std::pair<uint8_t, bool> found{0, false};
    for (int i = 0; i < count && !found.first; ++i) {
        for (int level = 0; level < std::min(perCode, 2); ++level) {
            if (keysyms[i * perCode + level] == keysym) {
                found = {uint8_t(first + i), level == 1};
                break;
            }
        }
    }
    std::free(map);
    return found;
}

// A key pressed and released as the operator's hand would, by the X server's test
// extension, with the modifier keys held (their keysyms: 0xffe9 Alt_L, 0xffe3 Control_L):
// it goes to the window that has the keyboard as the server and the manager have it. The
// key is named by its keysym (X11/keysymdef.h: 0xff1b Escape, Latin-1 as itself); Shift
// is held where the keyboard map has the keysym on its second level. False where the
// server lacks the extension or the map lacks a keysym.
inline bool x11Chord(const QList<quint32> &held, quint32 keysym)
{
    if (!x11FakesInput())
        return false;
    const auto [code, shifted] = x11KeyCode(keysym);
    QList<quint32> modifiers = held;
    if (shifted)
        modifiers.prepend(0xffe1); // Shift_L
    std::vector<uint8_t> down;
    for (const quint32 modifier : std::as_const(modifiers)) {
        const uint8_t modifierCode = x11KeyCode(modifier).first;
        if (!modifierCode)
            return false;
        down.push_back(modifierCode);
    }
    if (!code)
        return false;
    for (const uint8_t modifierCode : down)
        x11FakeInput(XCB_KEY_PRESS, modifierCode);
    x11FakeInput(XCB_KEY_PRESS, code);
    x11FakeInput(XCB_KEY_RELEASE, code);
    for (auto it = down.rbegin(); it != down.rend(); ++it)
        x11FakeInput(XCB_KEY_RELEASE, *it);
    xcb_flush(x11());
    return true;
}
inline bool x11Key(quint32 keysym)
{
    return x11Chord({}, keysym);
}

// The first button pressed at from, the pointer carried to to in steps, and released
// there, as a hand drags (a window by its title bar), the program serving its events
// meanwhile. False where the server lacks the extension.
inline bool x11Drag(QPoint from, QPoint to, int steps = 10)
{
    if (!x11FakeInput(XCB_MOTION_NOTIFY, 0, from) || !x11FakeInput(XCB_BUTTON_PRESS, 1, from))
        return false;
    xcb_flush(x11());
    for (int step = 1; step <= steps; ++step) {
        QTest::qWait(20);
        x11FakeInput(XCB_MOTION_NOTIFY, 0, from + (to - from) * step / steps);
        xcb_flush(x11());
    }
    QTest::qWait(20);
    x11FakeInput(XCB_BUTTON_RELEASE, 1, to);
    xcb_flush(x11());
    return true;
}

// Latin-1 text typed key by key (x11Key).
inline bool x11Type(const QString &text)
{
    for (const QChar c : text) {
        if (!x11Key(c.unicode()))
            return false;
    }
    return true;
}
