// Minimising a secondary window under the window managers a station may run, on an Xvfb
// display of the test's own: each manager in turn takes the display over and adopts the
// program's windows. Whatever the manager makes of the request (one iconifies the window
// alone, another would take its whole family along), the main window stays on the
// screen, the secondary window stays above it, and the Window menu brings the window back
// in front. A window the machine opens while many are open and some minimised opens with
// its frame wholly on the screen.
#include "UiWorld.h"
#include "VirtualDisplay.h"

#include "app/WindowStack.h"
#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QApplication>
#include <QScreen>

#include <functional>

Q_DECLARE_METATYPE(VirtualDisplay::Manager)

namespace {
// Each manager in turn takes the display over.
void managerRows()
{
    QTest::addColumn<VirtualDisplay::Manager>("manager");
    QTest::newRow("openbox") << VirtualDisplay::Manager::Openbox;
    QTest::newRow("icewm") << VirtualDisplay::Manager::Icewm;
    QTest::newRow("jwm") << VirtualDisplay::Manager::Jwm;
}

// ICCCM's states of a top-level window (WM_STATE).
constexpr quint32 normalState = 1;
constexpr quint32 iconicState = 3;
} // namespace

class TstUiX11Minimise : public QObject {
    Q_OBJECT

public:
    explicit TstUiX11Minimise(VirtualDisplay &display) : display(display) {}

private slots:
    void initTestCase();
    void minimisingAWindowLeavesTheMainWindow_data();
    void minimisingAWindowLeavesTheMainWindow();
    void windowOpensWhollyOnTheScreen_data();
    void windowOpensWhollyOnTheScreen();
    void windowMovedOffTheScreenComesBackOnIt_data();
    void windowMovedOffTheScreenComesBackOnIt();
    void windowsOpenedTogetherStackInOrder_data();
    void windowsOpenedTogetherStackInOrder();
    void minimisingTheMainWindow_data();
    void minimisingTheMainWindow();
    void clicksIntoTheMainWindowKeepWindowsAbove_data();
    void clicksIntoTheMainWindowKeepWindowsAbove();
    void mainWindowComesBackWithItsWindowsInOrder_data();
    void mainWindowComesBackWithItsWindowsInOrder();
    void errorWindowLeavesTheKeyboard_data();
    void errorWindowLeavesTheKeyboard();
    void windowsPutBackKeepClearOfTheBarsAndEachOther_data();
    void windowsPutBackKeepClearOfTheBarsAndEachOther();
    void cleanupTestCase();

private:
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
        xcb_window_t current = xcb_window_t(window->winId());
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t *tree =
                xcb_query_tree_reply(x11(), xcb_query_tree(x11(), current), nullptr);
            const bool top = !tree || tree->parent == tree->root;
            if (tree && !top)
                current = tree->parent;
            std::free(tree);
            if (top)
                break;
        }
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
    // The manager takes the display over and the main window on, normal and on the screen
    // whatever a row before left: empty, or what failed (display.missing: not installed).
    QString takeOver(VirtualDisplay::Manager manager)
    {
        if (!display.useManager(manager))
            return display.error;
        if (stack.iconified(ui->window))
            stack.deiconify(ui->window);
        if (!ui->waitFor([&] { return mainOnScreen(); }, 30000))
            return QStringLiteral("the manager did not take the main window on");
        return {};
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
    QQuickWindow *windowNamed(const QString &name) const { return qobject_cast<QQuickWindow *>(ui->find(name)); }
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
                return windowNamed(name)->isVisible() || frameViewable(windowNamed(name));
            });
        });
    }
    // The operator's click (through the X server, so that the manager raises and focuses
    // the window) on a part of the main window that does nothing, named by an item there;
    // true once the manager gave the main window the keyboard.
    bool clickIntoTheMain(const QString &name, qreal across) const
    {
        QQuickItem *item = ui->item(name);
        if (!item || !x11Click(item->mapToGlobal(QPointF(item->width() * across, item->height() / 2)).toPoint()))
            return false;
        return ui->waitFor([&] { return QGuiApplication::focusWindow() == ui->window; }, 30000);
    }
    void shootScreen(const QString &name) const
    {
        // X keeps no picture of what a window covered: what lies below is drawn anew
        // once the program hears of it.
        QTest::qWait(800);
        const QDir dir(QStringLiteral(HANDLER_SCREENSHOTS));
        dir.mkpath(QStringLiteral("."));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            dir.filePath(QStringLiteral("tst_ui_x11minimise-screen-%1.png").arg(name)));
    }

    VirtualDisplay &display;
    WindowStack stack;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    std::unique_ptr<UiWorld> ui;
};

void TstUiX11Minimise::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(stack.known());
    wmState = x11Atom("WM_STATE");
    qputenv("tovra_is_cpk_enabled", "true");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    QVERIFY(ui->waitFor([this] { return objectRegistry.activeObject->activeId() == ActiveObject::ACT_IDLE; },
                        30000));
}

void TstUiX11Minimise::minimisingAWindowLeavesTheMainWindow_data()
{
    managerRows();
}

// The exception window (as the self-test window, whose script may be running) is asked to
// iconify as its title-bar button would. The main window keeps its normal state and its
// frame on the screen; the window is iconified alone, and the Window menu brings it back
// in front.
// A click into the main window never buries it.
void TstUiX11Minimise::minimisingAWindowLeavesTheMainWindow()
{
    QFETCH(VirtualDisplay::Manager, manager);
    auto *shown = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowException")));
    QVERIFY(shown);
    // What a row before left (a failed one: both iconified) is not the next manager's start.
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return !shown->isVisible(); }));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    emit objectRegistry.activeObject->windowShow(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(shown); }, 30000));
    shootScreen(QStringLiteral("shown-") + tag);

    askToIconify(shown);
    // Each manager here honours the request, and its answer is the window's own state: a
    // fixed watch would let a manager slowed by a loaded machine act after it (the main
    // window's going unseen, the secondary window iconified under the later checks).
    // Openbox writes the states of a family from the main window down, so the main
    // window's state is final once the secondary window's is.
    const bool acted = ui->waitFor([&] { return state(shown) == iconicState || !mainOnScreen(); }, 30000);
    shootScreen(QStringLiteral("minimised-") + tag);
    QVERIFY2(acted && mainOnScreen(),
             qPrintable(QStringLiteral("the main window went with the secondary one: WM_STATE %1 and %2, "
                                       "frame %3, its WM_TRANSIENT_FOR %4, the main window %5")
                            .arg(state(ui->window))
                            .arg(state(shown))
                            .arg(frameViewable(ui->window) ? "viewable" : "unmapped")
                            .arg(x11Property(shown, XCB_ATOM_WM_TRANSIENT_FOR).value(0))
                            .arg(ui->window->winId())));
    QCOMPARE(state(shown), iconicState);
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionException")));
    QVERIFY2(ui->waitFor([&] { return inFrontOfTheMain(shown); }, 30000),
             qPrintable(QStringLiteral("WM_STATE %1, exposed %2").arg(state(shown)).arg(shown->isExposed())));
    shootScreen(QStringLiteral("restored-") + tag);
    QVERIFY(mainOnScreen());

    // The click into the main window raises it: the manager keeps the secondary window
    // above it (without a manager the main window would stand in front at once).
    ui->window->raise();
    ui->window->requestActivate();
    const bool buried = ui->waitFor([&] { return level(ui->window) > level(shown); }, 2000);
    shootScreen(QStringLiteral("main-raised-") + tag);
    QVERIFY2(
        !buried && inFrontOfTheMain(shown),
        qPrintable(QStringLiteral("levels: main %1, window %2").arg(level(ui->window)).arg(level(shown))));

    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return !shown->isVisible() && !frameViewable(shown); }));
}

void TstUiX11Minimise::windowOpensWhollyOnTheScreen_data()
{
    managerRows();
}

// The CPK window and six more open, two of them minimised, and the machine reports an
// error: the exception window comes in front of them all with its frame, its Clear and
// its Close on the screen. Each window opened meanwhile did so too.
void TstUiX11Minimise::windowOpensWhollyOnTheScreen()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowCpk"),     QStringLiteral("windowJob"),
                            QStringLiteral("windowSession"), QStringLiteral("windowProject"),
                            QStringLiteral("windowOptions"), QStringLiteral("windowIoConf"),
                            QStringLiteral("windowParcels")};
    const QStringList minimised{QStringLiteral("windowJob"), QStringLiteral("windowOptions")};
    const QString exceptionName = QStringLiteral("windowException");
    const auto windowNamed = [&](const QString &name) {
        return qobject_cast<QQuickWindow *>(ui->find(name));
    };
    for (const QString &name : names + QStringList{exceptionName}) {
        QVERIFY2(windowNamed(name), qPrintable(name));
        emit objectRegistry.activeObject->windowHide(name);
    }
    QVERIFY(ui->waitFor([&] {
        return std::none_of(names.cbegin(), names.cend(), [&](const QString &name) {
            return windowNamed(name)->isVisible() || frameViewable(windowNamed(name));
        });
    }));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto onScreen = [&](QQuickWindow *window) {
        const QRect frame = frameOnScreen(window);
        return frame.isValid() && screen.contains(frame);
    };
    for (const QString &name : names) {
        QQuickWindow *window = windowNamed(name);
        emit objectRegistry.activeObject->windowShow(name);
        QVERIFY2(ui->waitFor([&] { return inFrontOfTheMain(window); }, 30000), qPrintable(name));
        // The manager may move the frame a while after taking the window on.
        QVERIFY2(ui->waitFor([&] { return onScreen(window); }, 5000),
                 qPrintable(QStringLiteral("%1's frame at %2, %3 %4x%5 (the window at %6, %7)")
                                .arg(name)
                                .arg(frameOnScreen(window).x())
                                .arg(frameOnScreen(window).y())
                                .arg(frameOnScreen(window).width())
                                .arg(frameOnScreen(window).height())
                                .arg(window->x())
                                .arg(window->y())));
    }
    for (const QString &name : minimised) {
        askToIconify(windowNamed(name));
        QVERIFY2(ui->waitFor([&] { return state(windowNamed(name)) == iconicState; }, 30000),
                 qPrintable(name));
    }
    QVERIFY(mainOnScreen());

    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_GENERIC, QStringLiteral("No such folder to export to"), {}, __FILE__, __LINE__));
    QQuickWindow *exception = windowNamed(exceptionName);
    // In front of every window open before it too: a manager that takes a window on after
    // it was raised would have stacked it below them.
    const auto inFrontOfAll = [&] {
        return inFrontOfTheMain(exception) &&
               std::all_of(names.cbegin(), names.cend(), [&](const QString &name) {
                   return minimised.contains(name) || level(windowNamed(name)) < level(exception);
               });
    };
    QVERIFY2(ui->waitFor(inFrontOfAll, 30000), qPrintable([&] {
                 QStringList levels;
                 for (const QString &name : names + QStringList{exceptionName})
                     levels << QStringLiteral("%1 %2").arg(name).arg(level(windowNamed(name)));
                 return levels.join(QStringLiteral(", "));
             }()));
    shootScreen(QStringLiteral("exception-") + tag);
    // The manager may move the frame a while after taking the window on.
    ui->waitFor([&] { return screen.contains(frameOnScreen(exception)); }, 5000);
    const QRect frame = frameOnScreen(exception);
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("the exception window's frame at %1, %2 %3x%4")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
    for (const char *button : {"exception.btnClear", "exception.btnClose"}) {
        QQuickItem *item = ui->item(QLatin1String(button));
        QVERIFY2(item, button);
        const QRectF at(item->mapToGlobal(QPointF(0, 0)), item->size());
        QVERIFY2(QRectF(screen).contains(at), button);
    }

    // The next row's windows open as normal ones.
    for (const QString &name : minimised) {
        windowNamed(name)->showNormal();
        stack.deiconify(windowNamed(name));
        QVERIFY2(ui->waitFor([&] { return state(windowNamed(name)) == normalState; }, 30000),
                 qPrintable(name));
    }
    for (const QString &name : names + QStringList{exceptionName})
        emit objectRegistry.activeObject->windowHide(name);
    QVERIFY(ui->waitFor([&] { return !exception->isVisible() && !frameViewable(exception); }));
}

void TstUiX11Minimise::windowMovedOffTheScreenComesBackOnIt_data()
{
    managerRows();
}

// The operator drags a window mostly off the screen (or the manager moves it there) and
// closes it: at its next showing its frame is wholly on the screen. (Where it comes back
// depends on the manager too: one that lets a window go may give it its first place.)
void TstUiX11Minimise::windowMovedOffTheScreenComesBackOnIt()
{
    QFETCH(VirtualDisplay::Manager, manager);
    auto *window = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowProject")));
    QVERIFY(window);
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowProject"));
    QVERIFY(ui->waitFor([&] { return !window->isVisible() && !frameViewable(window); }));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    emit objectRegistry.activeObject->windowShow(QStringLiteral("windowProject"));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(window); }, 30000));
    // The manager done with taking the window on (a frame that keeps its place a while).
    QRect settled;
    QVERIFY(ui->waitFor(
        [&] {
            const QRect now = frameOnScreen(window);
            const bool still = now == settled;
            settled = now;
            return still && now.isValid();
        },
        30000));
    window->setPosition(-700, -400);
    // Moved as the manager has it, not only as Qt asked. Under load a manager may answer
    // late, or not at all: then the window never left the screen.
    ui->waitFor([&] { return frameOnScreen(window).x() < 0 && window->x() < 0; }, 10000);
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowProject"));
    QVERIFY(ui->waitFor([&] { return !window->isVisible() && !frameViewable(window); }));

    emit objectRegistry.activeObject->windowShow(QStringLiteral("windowProject"));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(window); }, 30000));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY2(
        ui->waitFor([&] { return screen.contains(frameOnScreen(window)); }, 5000),
        qPrintable(
            QStringLiteral("frame at %1, %2").arg(frameOnScreen(window).x()).arg(frameOnScreen(window).y())));
    shootScreen(QStringLiteral("moved-back-") + QString::fromLatin1(QTest::currentDataTag()));
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowProject"));
    QVERIFY(ui->waitFor([&] { return !window->isVisible() && !frameViewable(window); }));
}

void TstUiX11Minimise::windowsOpenedTogetherStackInOrder_data()
{
    managerRows();
}

// A job's end opens the session window and, right after, the exception window with
// "Job done.": the one opened last stands in front, under every manager.
void TstUiX11Minimise::windowsOpenedTogetherStackInOrder()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const auto windowNamed = [&](const QString &name) {
        return qobject_cast<QQuickWindow *>(ui->find(name));
    };
    QQuickWindow *session = windowNamed(QStringLiteral("windowSession"));
    QQuickWindow *exception = windowNamed(QStringLiteral("windowException"));
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowHide(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return !frameViewable(session) && !frameViewable(exception); }));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    emit objectRegistry.activeObject->windowShow(QStringLiteral("windowSession"));
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_AUTO_JOB_DONE, QStringLiteral("Job done."), {}, __FILE__, __LINE__));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(session) && inFrontOfTheMain(exception); }, 30000));
    // The manager may restack for a while after taking the windows on.
    QVERIFY2(
        ui->waitFor([&] { return level(exception) > level(session); }, 30000),
        qPrintable(QStringLiteral("session %1, exception %2").arg(level(session)).arg(level(exception))));
    shootScreen(QStringLiteral("job-done-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(
        level(exception) > level(session),
        qPrintable(QStringLiteral("session %1, exception %2").arg(level(session)).arg(level(exception))));
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowHide(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return !frameViewable(session) && !frameViewable(exception); }));
}

void TstUiX11Minimise::minimisingTheMainWindow_data()
{
    QTest::addColumn<VirtualDisplay::Manager>("manager");
    QTest::addColumn<bool>("windowsStay");
    QTest::addColumn<bool>("minimisedComesBack");
    QTest::newRow("openbox") << VirtualDisplay::Manager::Openbox << true << true;
    QTest::newRow("icewm") << VirtualDisplay::Manager::Icewm << false << false;
    QTest::newRow("jwm") << VirtualDisplay::Manager::Jwm << false << true;
}

// What the development page says of minimising the main window, manager by manager: its
// windows go with it, or (openbox, where they belong to the group) stay on the screen
// meanwhile; the manager's own way back (a task bar, openbox's window list: the request
// both make) brings the main window back with its windows, and on some managers a window
// the operator had minimised as well.
void TstUiX11Minimise::minimisingTheMainWindow()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(bool, windowsStay);
    QFETCH(bool, minimisedComesBack);
    const auto windowNamed = [&](const QString &name) {
        return qobject_cast<QQuickWindow *>(ui->find(name));
    };
    QQuickWindow *shown = windowNamed(QStringLiteral("windowException"));
    QQuickWindow *put = windowNamed(QStringLiteral("windowSession"));
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowHide(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return !shown->isVisible() && !put->isVisible(); }));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowShow(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(shown) && inFrontOfTheMain(put); }, 30000));
    askToIconify(put);
    QVERIFY(ui->waitFor([&] { return state(put) == iconicState; }, 30000));

    askToIconify(ui->window);
    // The manager writes the main window's state before its windows'.
    QVERIFY(
        ui->waitFor([&] { return state(ui->window) == iconicState && !frameViewable(ui->window); }, 30000));
    const bool stayed = !ui->waitFor([&] { return !frameViewable(shown); }, windowsStay ? 2000 : 30000);
    shootScreen(QStringLiteral("main-minimised-") + tag);
    QCOMPARE(stayed, windowsStay);
    QCOMPARE(state(shown), windowsStay ? normalState : iconicState);

    stack.deiconify(ui->window);
    QVERIFY(ui->waitFor([&] { return mainOnScreen() && inFrontOfTheMain(shown); }, 30000));
    const bool cameBack =
        ui->waitFor([&] { return state(put) == normalState; }, minimisedComesBack ? 30000 : 2000);
    shootScreen(QStringLiteral("main-restored-") + tag);
    QCOMPARE(cameBack, minimisedComesBack);

    if (!cameBack) {
        put->showNormal();
        stack.deiconify(put);
        QVERIFY(ui->waitFor([&] { return state(put) == normalState; }, 30000));
    }
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowHide(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return !frameViewable(shown) && !frameViewable(put); }));
}

void TstUiX11Minimise::clicksIntoTheMainWindowKeepWindowsAbove_data()
{
    managerRows();
}

// Eight windows opened as from the menus, with a click on the main window's menu bar before
// each, and one on its tool bar at the end: each manager raises the main window at the
// click (jwm lifting its transients in a mixed order, some not at all), and the windows
// stand over it in the order they were opened.
void TstUiX11Minimise::clicksIntoTheMainWindowKeepWindowsAbove()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowAdlink"),        QStringLiteral("windowOnTheFly"),
                            QStringLiteral("windowJobReport"),     QStringLiteral("windowParcels"),
                            QStringLiteral("windowProjectReport"), QStringLiteral("windowCpk"),
                            QStringLiteral("windowSessionReport"), QStringLiteral("windowException")};
    for (const QString &name : names)
        QVERIFY2(windowNamed(name), qPrintable(name));
    QVERIFY(hideAll(names));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    QList<QQuickWindow *> shown;
    for (const QString &name : names) {
        QVERIFY2(clickIntoTheMain(QStringLiteral("main.menuBar"), 0.9), qPrintable(name));
        // What the window's entry in the menus does.
        QVERIFY(QMetaObject::invokeMethod(ui->window, "toggle",
                                          Q_ARG(QVariant, QVariant::fromValue<QObject *>(windowNamed(name)))));
        shown << windowNamed(name);
        QVERIFY2(ui->waitFor([&] { return stackedInOrder(shown); }, 30000), qPrintable(levelsOf(shown)));
    }
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    QVERIFY2(holds([&] { return stackedInOrder(shown); }), qPrintable(levelsOf(shown)));
    shootScreen(QStringLiteral("clicked-") + tag);
    QVERIFY(hideAll(names));
}

void TstUiX11Minimise::mainWindowComesBackWithItsWindowsInOrder_data()
{
    managerRows();
}

// A job's end leaves the session window open and "Job done." in front of it; the operator
// minimises the main window from the manager and restores it (icewm gives the family back
// upside down, jwm behind the main window): the windows stand over the main window again in
// the order they were, the exception window in front.
void TstUiX11Minimise::mainWindowComesBackWithItsWindowsInOrder()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowProject"), QStringLiteral("windowSession"),
                            QStringLiteral("windowException")};
    QVERIFY(hideAll(names));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QList<QQuickWindow *> windows;
    for (const QString &name : names)
        windows << windowNamed(name);

    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    emit objectRegistry.activeObject->windowShow(names[0]);
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(windows[0]); }, 30000));
    emit objectRegistry.activeObject->windowShow(names[1]);
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_AUTO_JOB_DONE, QStringLiteral("Job done."), {}, __FILE__, __LINE__));
    QVERIFY2(holds([&] { return stackedInOrder(windows); }), qPrintable(levelsOf(windows)));

    askToIconify(ui->window);
    QVERIFY(
        ui->waitFor([&] { return state(ui->window) == iconicState && !frameViewable(ui->window); }, 30000));
    stack.deiconify(ui->window);
    QVERIFY2(holds([&] { return mainOnScreen() && stackedInOrder(windows); }), qPrintable(levelsOf(windows)));
    shootScreen(QStringLiteral("main-back-in-order-") + tag);
    QVERIFY(hideAll(names));
}

void TstUiX11Minimise::errorWindowLeavesTheKeyboard_data()
{
    managerRows();
}

// An error opens the exception window in front while the main window has the keyboard: the
// keyboard stays there (icewm and jwm would give it to a new window). The operator's click
// into the window gives it the keyboard.
void TstUiX11Minimise::errorWindowLeavesTheKeyboard()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QQuickWindow *exception = windowNamed(QStringLiteral("windowException"));
    QVERIFY(hideAll({exception->objectName()}));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_GENERIC, QStringLiteral("No such folder to export to"), {}, __FILE__, __LINE__));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(exception); }, 30000));
    const xcb_window_t exceptionId = xcb_window_t(exception->winId());
    const bool taken = ui->waitFor(
        [&] { return QGuiApplication::focusWindow() == exception || x11InputFocus() == exceptionId; }, 2000);
    shootScreen(QStringLiteral("error-keyboard-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!taken, "the exception window took the keyboard");

    QVERIFY(x11Click(exception->mapToGlobal(QPoint(exception->width() / 2, exception->height() / 3))));
    QVERIFY(ui->waitFor([&] { return QGuiApplication::focusWindow() == exception; }, 30000));
    QVERIFY(hideAll({exception->objectName()}));
}

void TstUiX11Minimise::windowsPutBackKeepClearOfTheBarsAndEachOther_data()
{
    managerRows();
}

// Two windows dragged off the screen's top-left corner and closed come back clear of the
// main window's menu and tool bars (Stop among them) and not on each other's place.
void TstUiX11Minimise::windowsPutBackKeepClearOfTheBarsAndEachOther()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowProject"), QStringLiteral("windowJob")};
    QVERIFY(hideAll(names));
    const QString failed = takeOver(manager);
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    for (const QString &name : names) {
        QQuickWindow *window = windowNamed(name);
        emit objectRegistry.activeObject->windowShow(name);
        QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(window); }, 30000));
        // The manager done with taking the window on (a frame that keeps its place a while).
        QRect settled;
        QVERIFY(ui->waitFor(
            [&] {
                const QRect now = frameOnScreen(window);
                const bool still = now == settled;
                settled = now;
                return still && now.isValid();
            },
            30000));
        window->setPosition(-700, -400);
        // Moved as the manager has it. Under load a manager may answer late, or not at all:
        // then the window never left the screen.
        ui->waitFor([&] { return frameOnScreen(window).x() < 0 && window->x() < 0; }, 10000);
    }
    QVERIFY(hideAll(names));

    for (const QString &name : names)
        emit objectRegistry.activeObject->windowShow(name);
    QQuickWindow *first = windowNamed(names[0]);
    QQuickWindow *second = windowNamed(names[1]);
    // The main window's bars end with its tool bar (the header, under the menu bar).
    auto *header = ui->window->property("header").value<QQuickItem *>();
    QVERIFY(header);
    const auto clear = [&] {
        const QRect a = frameOnScreen(first);
        const QRect b = frameOnScreen(second);
        const int bars = int(header->mapToGlobal(QPointF(0, header->height())).y());
        return inFrontOfTheMain(first) && inFrontOfTheMain(second) && a.top() >= bars && b.top() >= bars &&
               (std::abs(a.x() - b.x()) >= 20 || std::abs(a.y() - b.y()) >= 20);
    };
    QVERIFY2(ui->waitFor(clear, 30000),
             qPrintable(QStringLiteral("frames at %1, %2 and %3, %4")
                            .arg(frameOnScreen(first).x())
                            .arg(frameOnScreen(first).y())
                            .arg(frameOnScreen(second).x())
                            .arg(frameOnScreen(second).y())));
    shootScreen(QStringLiteral("put-back-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(hideAll(names));
}

void TstUiX11Minimise::cleanupTestCase()
{
    ui.reset();
}

// The display comes before the application and goes after it: Qt's connection to the X
// server must close before the server does.
int main(int argc, char **argv)
{
    VirtualDisplay display;
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TstUiX11Minimise test(display);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_x11minimise.moc"
