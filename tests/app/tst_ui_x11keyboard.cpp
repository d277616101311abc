// Where the keyboard goes under the window managers a station may run, each in turn taking
// the display over: a window an error opens leaves it where it is, and the operator's press
// into a window gives it the keyboard (and its Escape). Keys typed: tst_ui_x11typing.
#include "ManagedScreen.h"

#include "core/XRay.h"
#include "records/Session.h"

#include <QApplication>
#include <QScopeGuard>
#include <QThread>

class TstUiX11Keyboard : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Keyboard(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void errorWindowLeavesTheKeyboard_data();
    void errorWindowLeavesTheKeyboard();
    void escapeAfterAClickIntoTheWindow_data();
    void escapeAfterAClickIntoTheWindow();
    void runEndAfterTheExceptionWindowsClose_data();
    void runEndAfterTheExceptionWindowsClose();
    void cleanupTestCase();
};

void TstUiX11Keyboard::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11Keyboard::errorWindowLeavesTheKeyboard_data()
{
    managerRows();
}

// An error opens the exception window in front while the main window has the keyboard: the
// keyboard stays there (icewm and jwm would give it to a new window). The operator's click
// into the window gives it the keyboard.
void TstUiX11Keyboard::errorWindowLeavesTheKeyboard()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QQuickWindow *exception = windowNamed(QStringLiteral("windowException"));
    QQuickWindow *job = windowNamed(QStringLiteral("windowJob"));
    QVERIFY(hideAll({exception->objectName(), job->objectName()}));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll({job->objectName()}));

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

void TstUiX11Keyboard::escapeAfterAClickIntoTheWindow_data()
{
    QTest::addColumn<VirtualDisplay::Manager>("manager");
    QTest::addColumn<bool>("titleBar");
    QTest::addColumn<bool>("byTheMachine");
    for (const auto &[name, manager] : {std::pair{"openbox", VirtualDisplay::Manager::Openbox},
                                        std::pair{"icewm", VirtualDisplay::Manager::Icewm},
                                        std::pair{"jwm", VirtualDisplay::Manager::Jwm}}) {
        QTest::addRow("%s, title bar, opened by an error", name) << manager << true << true;
        QTest::addRow("%s, blank part, opened by an error", name) << manager << false << true;
        QTest::addRow("%s, title bar, opened from the menu", name) << manager << true << false;
    }
}

// A click on a window's title bar or on a blank part of it, then Escape: the window goes,
// whoever opened it (an error, which leaves the keyboard where it was, or the operator from
// the Window menu) and whatever had the keyboard before (here the main window). It is the
// window's own Escape: the Job window, open beside it, stays (the main window's would hide
// both).
void TstUiX11Keyboard::escapeAfterAClickIntoTheWindow()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(bool, titleBar);
    QFETCH(bool, byTheMachine);
    QQuickWindow *exception = windowNamed(QStringLiteral("windowException"));
    QQuickWindow *job = windowNamed(QStringLiteral("windowJob"));
    QVERIFY(hideAll({exception->objectName(), job->objectName()}));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll({job->objectName()}));

    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    if (byTheMachine) {
        objectRegistry.xray->onErrorFound(
            exMake(Exx::EX_GENERIC, QStringLiteral("No such folder to export to"), {}, __FILE__, __LINE__));
    } else {
        QVERIFY(x11ClickOn(ui->item(QStringLiteral("main.menuWindows"))));
        QVERIFY(ui->waitFor([&] { return ui->shown(QStringLiteral("main.actionException"), 0); }, 30000));
        QVERIFY(x11ClickOn(ui->item(QStringLiteral("main.actionException"))));
    }
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(exception); }, 30000));
    // In sight (a manager may have raised the main window over it at the click into it).
    QQuickItem *list = ui->item(QStringLiteral("exception.list"));
    QVERIFY(list && ui->waitFor([&] { return seenAt(list); }, 30000));
    // Where the manager put it, settled.
    QRect settled;
    QVERIFY(ui->waitFor(
        [&] {
            const QRect now = frameOnScreen(exception);
            const bool still = now == settled;
            settled = now;
            return still && now.isValid();
        },
        30000));
    // The middle of the title bar (between the window's top and its frame's), or the list's
    // empty lower half.
    const QPoint at =
        titleBar ? QPoint(settled.center().x(), (settled.top() + exception->y()) / 2)
                 : exception->mapToGlobal(QPoint(exception->width() / 2, exception->height() * 2 / 3));
    QVERIFY(x11Click(at));
    // Escape once the click has given the window the keyboard, as a hand would a moment
    // later (whatever in it has the keyboard: nothing, or a message's text clicked).
    QVERIFY(ui->waitFor([&] { return QGuiApplication::focusWindow() == exception; }, 30000));
    QVERIFY(x11Key(0xff1b)); // Escape
    const bool gone = ui->waitFor([&] { return !exception->isVisible(); }, 10000);
    shootScreen(QStringLiteral("escape-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    QVERIFY2(gone,
             qPrintable(QStringLiteral("keyboard in %1, the X server's in %2, the window %3")
                            .arg(QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName()
                                                                : QStringLiteral("none"))
                            .arg(x11InputFocus())
                            .arg(exception->winId())));
    QVERIFY(ui->window->isVisible());
    QVERIFY(job->isVisible());
    QVERIFY(hideAll({exception->objectName(), job->objectName()}));
}

void TstUiX11Keyboard::runEndAfterTheExceptionWindowsClose_data()
{
    managerRows();
}

// A shift's three cycles: the operator starts a run (a click into the main window), the run
// fails and ends (a unit lost: the exception window, then its Session window, the activity
// 4); the operator clicks the exception window's Close, the Session window left open; then starts the next
// run, which fails and ends the same way, and presses Escape. The keyboard stays in the main window at each
// run's end, as the README says; the Close gives it back to the main window, which had it before the click;
// and the main window's Escape hides every window it lists, the Session window among them, which returns the
// activity to 0.
void TstUiX11Keyboard::runEndAfterTheExceptionWindowsClose()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QQuickWindow *exception = windowNamed(QStringLiteral("windowException"));
    QQuickWindow *session = windowNamed(QStringLiteral("windowSession"));
    QVERIFY(hideAll({exception->objectName(), session->objectName()}));
    TAKE_OVER(*this, manager);
    ActiveObject &active = *objectRegistry.activeObject;
    const auto idle = qScopeGuard([&] { active.setActiveId(ActiveObject::ACT_IDLE); });
    const xcb_window_t main = xcb_window_t(ui->window->winId());
    QString step;
    const auto keyboardNamed = [&] {
        QWindow *focus = QGuiApplication::focusWindow();
        return QStringLiteral("%1: the X server's keyboard in %2 (main %3, exception %4, session %5), the "
                              "program's in %6")
            .arg(step)
            .arg(x11InputFocus())
            .arg(main)
            .arg(exception->winId())
            .arg(session->winId())
            .arg(focus ? focus->objectName() : QStringLiteral("none of its windows"));
    };
    const auto inTheMain = [&] {
        return x11InputFocus() == main && QGuiApplication::focusWindow() == ui->window;
    };
    // A run started from the main window fails and ends.
    const auto runFails = [&] {
        if (!clickIntoTheMain(QStringLiteral("header.label"), 0.5))
            return false;
        active.setActiveId(ActiveObject::ACT_AUTOPROG);
        objectRegistry.xray->onErrorFound(
            exMake(Exx::EX_NETWORK, QStringLiteral("The unit D3 does not answer"), {}, __FILE__, __LINE__));
        active.setActiveId(ActiveObject::ACT_ERROR);
        std::unique_ptr<QThread> run(QThread::create([] { objectRegistry.session->sessionEnd(); }));
        run->start();
        return ui->waitFor([&] { return run->isFinished(); }, 30000) &&
               ui->waitFor([&] { return inFrontOfTheMain(exception) && inFrontOfTheMain(session); }, 30000);
    };
    for (int cycle = 1; cycle <= 3; ++cycle) {
        step = QStringLiteral("cycle %1, the first run's end").arg(cycle);
        QVERIFY2(runFails(), qPrintable(step));
        QVERIFY2(holds(inTheMain, 5000), qPrintable(keyboardNamed()));
        // The Close in sight (the Session window opened over the exception window's place
        // stands elsewhere), clicked: the press gives the window the keyboard, the click
        // closes it.
        QQuickItem *close = ui->shown(QStringLiteral("exception.btnClose"));
        QVERIFY(close && ui->waitFor([&] { return seenAt(close); }, 30000));
        QVERIFY(x11ClickOn(close));
        QVERIFY(ui->waitFor([&] { return !exception->isVisible(); }, 10000));
        QVERIFY(ui->waitFor([&] { return active.activeId() == ActiveObject::ACT_IDLE; }, 10000));
        step = QStringLiteral("cycle %1, the exception window's Close").arg(cycle);
        QVERIFY2(holds(inTheMain, 5000), qPrintable(keyboardNamed()));

        step = QStringLiteral("cycle %1, the second run's end").arg(cycle);
        QVERIFY2(runFails(), qPrintable(step));
        const bool kept = holds(inTheMain, 5000);
        if (!kept || cycle == 3)
            shootScreen(QStringLiteral("run-end-after-close-") + rowTag());
        QVERIFY2(kept, qPrintable(keyboardNamed()));
        QVERIFY(x11Key(0xff1b)); // Escape
        step = QStringLiteral("cycle %1, Escape").arg(cycle);
        QVERIFY2(ui->waitFor([&] { return !exception->isVisible() && !session->isVisible(); }, 10000),
                 qPrintable(keyboardNamed()));
        QVERIFY(ui->waitFor([&] { return active.activeId() == ActiveObject::ACT_IDLE; }, 10000));
    }
}

void TstUiX11Keyboard::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Keyboard)

#include "tst_ui_x11keyboard.moc"
