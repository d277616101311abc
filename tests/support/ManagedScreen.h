#pragma once

// The operator's screen as a station shows it, for the tests of the program's windows under
// the window managers a station may run: an Xvfb display of the test's own (VirtualDisplay),
// the machine's main window on it (UiWorld), and each manager in turn taking the display
// over and adopting the program's windows (openbox, icewm, jwm: a row each). What the X
// server tells is what the operator sees: the stacking of the managers' frames, the ICCCM
// states, the keyboard's window; the operator's hands are the X server's test extension, so
// that the manager sees every click and key.
#include "UiWorld.h"
#include "VirtualDisplay.h"

#include "app/WindowStack.h"
#include "core/ActiveObject.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScreen>

#include <algorithm>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(VirtualDisplay::Manager)

class ManagedScreen {
public:
    // ICCCM's states of a top-level window (WM_STATE).
    static constexpr quint32 normalState = 1;
    static constexpr quint32 iconicState = 3;

    explicit ManagedScreen(VirtualDisplay &display) : display(display) {}

    // The rows of a case: each manager in turn takes the display over.
    static void managerRows()
    {
        QTest::addColumn<VirtualDisplay::Manager>("manager");
        QTest::newRow("openbox") << VirtualDisplay::Manager::Openbox;
        QTest::newRow("icewm") << VirtualDisplay::Manager::Icewm;
        QTest::newRow("jwm") << VirtualDisplay::Manager::Jwm;
    }
    // The rows of a case done in several ways under each manager in turn: a row "<manager>,
    // <way>" for each way ({its name in the row, the value of the column}).
    static void managerRows(const char *column,
                            std::initializer_list<std::pair<const char *, const char *>> ways)
    {
        QTest::addColumn<VirtualDisplay::Manager>("manager");
        QTest::addColumn<QString>(column);
        for (const auto &[name, manager] : {std::pair{"openbox", VirtualDisplay::Manager::Openbox},
                                            {"icewm", VirtualDisplay::Manager::Icewm},
                                            {"jwm", VirtualDisplay::Manager::Jwm}}) {
            for (const auto &[way, value] : ways)
                QTest::addRow("%s, %s", name, way) << manager << QString::fromLatin1(value);
        }
    }

    // The machine's main window on the display, idle; empty, or what failed.
    QString start()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !stack.known())
            return QStringLiteral("not on the X display");
        wmState = x11Atom("WM_STATE");
        // The windows of the optional modules among those opened.
        qputenv("tovra_is_cpk_enabled", "true");
        qputenv("tovra_is_mapper_enabled", "true");
        ui = std::make_unique<UiWorld>();
        if (!ui->window || !QTest::qWaitForWindowExposed(ui->window))
            return QStringLiteral("no main window");
        if (!ui->waitFor([] { return objectRegistry.activeObject->activeId() == ActiveObject::ACT_IDLE; },
                         30000))
            return QStringLiteral("the machine did not come up idle");
        return {};
    }

    int level(QWindow *window) const
    {
        return stack.levels({QVariant::fromValue<QObject *>(window)}).value(0).toInt();
    }
    quint32 state(QWindow *window) const { return x11Property(window, wmState).value(0); }
    // Whether the frame the manager put the window into is on the screen.
    static bool frameViewable(QWindow *window)
    {
        return VirtualDisplay::frameViewable(x11(), xcb_window_t(window->winId()));
    }
    // The outermost frame of the window (the manager's, title bar and all) on the screen.
    static QRect frameOnScreen(QWindow *window)
    {
        const xcb_window_t current = frameOf(window);
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(x11(), xcb_get_geometry(x11(), current), nullptr);
        QRect frame;
        if (geometry) {
            const int border = geometry->border_width;
            frame =
                QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        }
        std::free(geometry);
        return frame;
    }
    bool mainOnScreen() const
    {
        return state(ui->window) == normalState && frameViewable(ui->window) && ui->window->isExposed();
    }
    // Under a manager that iconifies a transient's family, a window shown belongs to the
    // group (is transient for the root window) before anyone could minimise it.
    bool grouped(QWindow *window) const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        return !stack.iconifiesFamilies() || x11Property(window, XCB_ATOM_WM_TRANSIENT_FOR).value(0) == root;
    }
    // The manager takes the display over and the main window on, normal and on the screen,
    // and no other window open, whatever a row before left: empty, or what failed
    // (display.missing: not installed).
    QString takeOver(VirtualDisplay::Manager manager)
    {
        if (!hideEverything())
            return QStringLiteral("windows a case before left open did not go");
        if (!display.useManager(manager))
            return display.error;
        if (stack.iconified(ui->window))
            stack.deiconify(ui->window);
        // The manager that went left the main window mapped and normal as it was: the new
        // one frames it (unmapped meanwhile: a click then goes to no window), and only then
        // has it taken it on, where Qt has heard it stands.
        if (!ui->waitFor([&] { return mainOnScreen() && framed(ui->window) && whereQtHasIt(ui->window); },
                         30000))
            return QStringLiteral("the manager did not take the main window on");
        return {};
    }
    static bool framed(QWindow *window) { return frameOf(window) != xcb_window_t(window->winId()); }
    // Whether the window's place on the screen, as the X server has it, is the one Qt reads.
    static bool whereQtHasIt(QWindow *window)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            x11(), xcb_translate_coordinates(x11(), xcb_window_t(window->winId()), root, 0, 0), nullptr);
        const bool there = reply && QPoint(reply->dst_x, reply->dst_y) == window->position();
        std::free(reply);
        return there;
    }
    // Put at the place and size given, and standing there as the X server and Qt have it.
    bool settledAt(QWindow *window, QRect at) const
    {
        window->setGeometry(at);
        return holds(
            [&] {
                xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(
                    x11(), xcb_get_geometry(x11(), xcb_window_t(window->winId())), nullptr);
                const bool sized = geometry && QSize(geometry->width, geometry->height) == at.size();
                std::free(geometry);
                return sized && window->geometry() == at && whereQtHasIt(window);
            },
            30000);
    }
    bool inFrontOfTheMain(QQuickWindow *shown) const
    {
        return shown->isVisible() && shown->isExposed() && state(shown) == normalState &&
               level(shown) > level(ui->window) && grouped(shown);
    }
    // The request a title-bar button, a pager or a task bar makes of the manager
    // (ICCCM's WM_CHANGE_STATE to iconic).
    static void askToIconify(QWindow *window)
    {
        xcb_client_message_event_t iconify{};
        iconify.response_type = XCB_CLIENT_MESSAGE;
        iconify.format = 32;
        iconify.window = xcb_window_t(window->winId());
        iconify.type = x11Atom("WM_CHANGE_STATE");
        iconify.data.data32[0] = iconicState;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        xcb_send_event(x11(), 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&iconify));
        xcb_flush(x11());
    }
    // A request to the manager as a pager, a task bar or a title-bar button makes it
    // (EWMH's client messages to the root window, source 2: a pager's).
    static void askTheManager(xcb_window_t window, const char *request, std::initializer_list<quint32> data)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = x11Atom(request);
        int i = 0;
        for (const quint32 value : data)
            message.data.data32[i++] = value;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        xcb_send_event(x11(), 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(x11());
    }
    // The desktop a pager's click (or the manager's key) shows, counted from 0.
    static void askForDesktop(quint32 desktop)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        askTheManager(root, "_NET_CURRENT_DESKTOP", {desktop, XCB_CURRENT_TIME});
    }
    // Shows the desktop as an operator does at a pager, clicking again while the manager
    // has not shown it (icewm once left an ask unanswered for the whole 30 s): true once
    // it is shown.
    static bool showDesktop(quint32 desktop, int limitMs = 30000)
    {
        QDeadlineTimer limit(limitMs);
        do {
            askForDesktop(desktop);
            if (QTest::qWaitFor([&] { return currentDesktop() == int(desktop); }, 2000))
                return true;
        } while (!limit.hasExpired());
        return false;
    }
    // The desktop shown, as the manager tells it; -1 where it tells none.
    static int currentDesktop()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            x11(), xcb_get_property(x11(), 0, root, x11Atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        const int desktop = reply && xcb_get_property_value_length(reply) == 4
                                ? int(*static_cast<const quint32 *>(xcb_get_property_value(reply)))
                                : -1;
        std::free(reply);
        return desktop;
    }
    // The window's close asked as its title bar's close button asks it (EWMH's
    // _NET_CLOSE_WINDOW, which the manager passes on as WM_DELETE_WINDOW).
    static void askToClose(QWindow *window)
    {
        askTheManager(xcb_window_t(window->winId()), "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2});
    }
    // The middle of the title bar the manager drew over the window.
    static QPoint titleBarOf(QWindow *window)
    {
        const QRect frame = frameOnScreen(window);
        const QPoint inside = window->mapToGlobal(QPoint(0, 0));
        return QPoint(frame.center().x(), (frame.top() + inside.y()) / 2);
    }
    QQuickWindow *windowNamed(const QString &name) const
    {
        return qobject_cast<QQuickWindow *>(ui->find(name));
    }
    QList<QQuickWindow *> windowsNamed(const QStringList &names) const
    {
        QList<QQuickWindow *> windows;
        for (const QString &name : names)
            windows << windowNamed(name);
        return windows;
    }
    // Every window shown over the main window, each over the one before it.
    bool stackedInOrder(const QList<QQuickWindow *> &windows) const
    {
        int below = level(ui->window);
        for (QQuickWindow *window : windows) {
            if (!inFrontOfTheMain(window) || level(window) <= below)
                return false;
            below = level(window);
        }
        return true;
    }
    QString levelsOf(const QList<QQuickWindow *> &windows) const
    {
        QStringList levels{QStringLiteral("main %1").arg(level(ui->window))};
        for (QQuickWindow *window : windows)
            levels << QStringLiteral("%1 %2%3")
                          .arg(window->objectName())
                          .arg(level(window))
                          .arg(state(window) == iconicState ? QStringLiteral(" (iconic)") : QString());
        return levels.join(QStringLiteral(", "));
    }
    // Whether the condition holds and goes on holding a while: a manager may restack late.
    bool holds(const std::function<bool()> &condition, int limitMs = 30000) const
    {
        return ui->waitFor(condition, limitMs) && !ui->waitFor([&] { return !condition(); }, 1500);
    }
    // Hides the windows and waits until the manager has let them go.
    bool hideAll(const QStringList &names) const
    {
        for (const QString &name : names)
            emit objectRegistry.activeObject->windowHide(name);
        return ui->waitFor([&] {
            return std::none_of(names.cbegin(), names.cend(), [&](const QString &name) {
                QQuickWindow *window = windowNamed(name);
                // One never shown has nothing on the X server to let go.
                return window->isVisible() || (window->handle() && frameViewable(window));
            });
        });
    }
    // Every window the remote routes reach hidden, whatever a case before left open.
    bool hideEverything() const
    {
        return hideAll(
            {QStringLiteral("windowIoConf"), QStringLiteral("windowOptions"), QStringLiteral("windowAdlink"),
             QStringLiteral("windowOnTheFly"), QStringLiteral("windowSession"), QStringLiteral("windowJob"),
             QStringLiteral("windowProject"), QStringLiteral("windowSessionReport"),
             QStringLiteral("windowProjectReport"), QStringLiteral("windowJobReport"),
             QStringLiteral("windowParcelsReport"), QStringLiteral("windowThreads"),
             QStringLiteral("windowParcels"), QStringLiteral("windowCpk"), QStringLiteral("windowMapping"),
             QStringLiteral("windowAutoAudit"), QStringLiteral("windowAutoTest"),
             QStringLiteral("windowException"), QStringLiteral("windowAccountsMgr")});
    }
    // Shown as the machine shows them, each in front of the main window.
    bool showAll(const QStringList &names) const
    {
        for (const QString &name : names)
            emit objectRegistry.activeObject->windowShow(name);
        return ui->waitFor(
            [&] {
                return std::all_of(names.cbegin(), names.cend(),
                                   [&](const QString &name) { return inFrontOfTheMain(windowNamed(name)); });
            },
            30000);
    }
    // The operator's click (through the X server, so that the manager raises and focuses
    // the window) on a part of the main window that does nothing, named by an item there;
    // true once the program has had the click and the manager gave the main window the
    // keyboard. A manager that grabs the button answers the press (focusing, raising)
    // before it lets the window have it: a key sent only when the window had the click
    // comes after that answer, as an operator's does, however loaded the machine.
    bool clickIntoTheMain(const QString &name, qreal across) const
    {
        QQuickItem *item = ui->item(name);
        if (!item)
            return false;
        struct ReleaseSeen : QObject {
            bool seen = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                seen = seen || event->type() == QEvent::MouseButtonRelease;
                return false;
            }
        } release;
        ui->window->installEventFilter(&release);
        const auto removed = qScopeGuard([&] { ui->window->removeEventFilter(&release); });
        if (!x11Click(item->mapToGlobal(QPointF(item->width() * across, item->height() / 2)).toPoint()))
            return false;
        return ui->waitFor([&] { return release.seen && QGuiApplication::focusWindow() == ui->window; },
                           30000);
    }
    // The operator's click in the middle of an item, through the X server.
    static bool x11ClickOn(QQuickItem *item)
    {
        return item && x11Click(item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Whether the item's middle is what the screen shows there: no window stands over it.
    static bool seenAt(QQuickItem *item)
    {
        const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        return x11WindowAt(at) == xcb_window_t(item->window()->winId());
    }
    // The window a manager framed the window in (the window itself where none did): the
    // screen's top window it lies in.
    static xcb_window_t frameOf(QWindow *window)
    {
        return VirtualDisplay::outermostFrame(x11(), xcb_window_t(window->winId()));
    }
    // The screen's top window at a point (a frame, a popup), as the X server stacks them.
    static xcb_window_t frameAt(QPoint at)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            x11(), xcb_translate_coordinates(x11(), root, root, int16_t(at.x()), int16_t(at.y())), nullptr);
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_NONE);
        std::free(reply);
        return child;
    }
    // Whether some square of side by side pixels of the window's frame (its title bar
    // included) is in sight: no window stands over it, so the operator can see it and click
    // it. Read at points side / 2 apart.
    static bool partlySeen(QWindow *window, int side = 40)
    {
        const QRect frame = frameOnScreen(window);
        const xcb_window_t mine = frameOf(window);
        const int step = side / 2;
        const int columns = frame.width() / step + 1;
        const int rows = frame.height() / step + 1;
        QList<bool> seen(columns * rows);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                seen[row * columns + column] =
                    frameAt(frame.topLeft() + QPoint(std::min(column * step, frame.width() - 1),
                                                     std::min(row * step, frame.height() - 1))) == mine;
        for (int row = 0; row + 2 < rows; ++row)
            for (int column = 0; column + 2 < columns; ++column) {
                bool all = true;
                for (int dy = 0; dy < 3 && all; ++dy)
                    for (int dx = 0; dx < 3 && all; ++dx)
                        all = seen[(row + dy) * columns + column + dx];
                if (all)
                    return true;
            }
        return false;
    }
    // The whole screen as the X server shows it, as build/screenshots/<test>-screen-<name>.png.
    void shootScreen(const QString &name) const
    {
        // X keeps no picture of what a window covered: what lies below is drawn anew once
        // the program hears of it.
        QTest::qWait(800);
        const QDir dir(QStringLiteral(HANDLER_SCREENSHOTS));
        dir.mkpath(QStringLiteral("."));
        const QString test = QFileInfo(QString::fromLocal8Bit(QTest::currentAppName())).fileName();
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            dir.filePath(QStringLiteral("%1-screen-%2.png").arg(test, name)));
    }
    static QString rowTag() { return QString::fromLatin1(QTest::currentDataTag()); }

    VirtualDisplay &display;
    WindowStack stack;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    std::unique_ptr<UiWorld> ui;
};

// The row's manager takes the display over, or the row is skipped where it is not installed.
#define TAKE_OVER(screen, manager)                                                                           \
    do {                                                                                                     \
        const QString failed = (screen).takeOver(manager);                                                   \
        if (!(screen).display.missing.isEmpty())                                                             \
            QSKIP(qPrintable((screen).display.missing));                                                     \
        QVERIFY2(failed.isEmpty(), qPrintable(failed));                                                      \
    } while (false)

// The display comes before the application and goes after it: Qt's connection to the X
// server must close before the server does.
#define MANAGED_SCREEN_MAIN(TestClass)                                                                       \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        VirtualDisplay display;                                                                              \
        QApplication app(argc, argv);                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        TestClass test(display);                                                                             \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
