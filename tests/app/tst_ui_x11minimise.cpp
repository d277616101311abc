// Minimising under the window managers a station may run, each in turn taking the display
// over: whatever the manager makes of a secondary window's minimising (one iconifies the
// window alone, another would take its whole family along), the main window stays on the
// screen, the window stays above it, and the Window menu brings it back in front; the main
// window minimised and restored comes back with its windows over it in their order.
#include "ManagedScreen.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QApplication>

class TstUiX11Minimise : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Minimise(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void minimisingAWindowLeavesTheMainWindow_data();
    void minimisingAWindowLeavesTheMainWindow();
    void minimisingTheMainWindow_data();
    void minimisingTheMainWindow();
    void mainWindowComesBackWithItsWindowsInOrder_data();
    void mainWindowComesBackWithItsWindowsInOrder();
    void cleanupTestCase();
};

void TstUiX11Minimise::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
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
    TAKE_OVER(*this, manager);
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
    QQuickWindow *shown = windowNamed(QStringLiteral("windowException"));
    QQuickWindow *put = windowNamed(QStringLiteral("windowSession"));
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowHide(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return !shown->isVisible() && !put->isVisible(); }));
    TAKE_OVER(*this, manager);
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
    TAKE_OVER(*this, manager);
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

void TstUiX11Minimise::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Minimise)

#include "tst_ui_x11minimise.moc"
