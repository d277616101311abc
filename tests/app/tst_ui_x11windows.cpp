// The secondary windows on a real X server: an Xvfb display of the test's own, without a
// window manager, so the X server's stacking is the program's own doing. Each window
// names the main window as the one it belongs to (WM_TRANSIENT_FOR, what a window manager
// keeps it above by) and keeps a title bar with its buttons; a Window-menu choice raises a
// window the main window covers at once and hides it once it is in front.
#include "UiWorld.h"
#include "VirtualDisplay.h"

#include "app/WindowStack.h"
#include "core/ActiveObject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

class TstUiX11Windows : public QObject {
    Q_OBJECT

public:
    explicit TstUiX11Windows(const VirtualDisplay &display) : display(display) {}

private slots:
    void initTestCase();
    void windowsBelongToTheMainWindow();
    void menuRaisesACoveredWindow_data();
    void menuRaisesACoveredWindow();
    void cleanupTestCase();

private:
    QQuickWindow *window(const char *name) const
    {
        return qobject_cast<QQuickWindow *>(ui->find(QLatin1String(name)));
    }
    // Where the X server stacks the window among the screen's windows, bottom 0.
    int level(QQuickWindow *window) const
    {
        return stack.levels({QVariant::fromValue<QObject *>(window)}).value(0).toInt();
    }
    // The whole screen as the X server shows it: the stacking included.
    void shootScreen(const QString &name) const
    {
        const QDir dir(QStringLiteral(HANDLER_SCREENSHOTS));
        dir.mkpath(QStringLiteral("."));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            dir.filePath(QStringLiteral("tst_ui_x11windows-screen-%1.png").arg(name)));
    }

    const VirtualDisplay &display;
    WindowStack stack;
    std::unique_ptr<UiWorld> ui;
};

void TstUiX11Windows::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(stack.known());
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowAutoAudit"));
}

// Shown as the machine shows them (an error, a run's end): each names the main window as
// its transient parent, is a dialog to the window manager with a title bar and a minimise
// button, and opens where it placed itself, below the main window's bars.
void TstUiX11Windows::windowsBelongToTheMainWindow()
{
    const xcb_atom_t windowType = x11Atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = x11Atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t motif = x11Atom("_MOTIF_WM_HINTS");
    auto *header = ui->window->property("header").value<QQuickItem *>();
    QVERIFY(header);
    const int barsBottom = qRound(header->mapToGlobal(QPointF(0, header->height())).y());
    for (const char *name : {"windowException", "windowSession"}) {
        QQuickWindow *shown = window(name);
        QVERIFY2(shown, name);
        emit objectRegistry.activeObject->windowShow(QLatin1String(name));
        QVERIFY2(QTest::qWaitForWindowExposed(shown), name);
        QCOMPARE(x11Property(shown, XCB_ATOM_WM_TRANSIENT_FOR), QList<quint32>{quint32(ui->window->winId())});
        QVERIFY2(x11Property(shown, windowType).value(0) == dialog, name);
        // Flags, functions, decorations: the title (8) and the minimise button (32).
        const QList<quint32> hints = x11Property(shown, motif);
        QVERIFY2(hints.size() >= 3 && (hints[0] & 2) && (hints[2] & 8) && (hints[2] & 32), name);
        QVERIFY2(shown->y() > barsBottom, qPrintable(QStringLiteral("%1 at %2, the bars end at %3")
                                                         .arg(QLatin1String(name))
                                                         .arg(shown->y())
                                                         .arg(barsBottom)));
        // Its own Escape: hides it, and only it.
        QVERIFY(UiWorld::focus(shown));
        QTest::keyClick(shown, Qt::Key_Escape);
        QVERIFY2(ui->waitFor([&] { return !shown->isVisible(); }), name);
        QVERIFY(ui->window->isVisible());
    }
}

void TstUiX11Windows::menuRaisesACoveredWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::newRow("exception") << "windowException"
                               << "main.menuWindows"
                               << "main.actionException";
    QTest::newRow("session") << "windowSession"
                             << "main.menuTools"
                             << "main.actionSession";
}

// The main window raised over an open window, as a click into it does where no window
// manager keeps the window above: the first choice of the window in the menu brings it
// forward (it stays open); the next one, with the window in front, hides it.
void TstUiX11Windows::menuRaisesACoveredWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    auto *shown = qobject_cast<QQuickWindow *>(ui->find(name));
    QVERIFY(shown);
    emit objectRegistry.activeObject->windowShow(name);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QVERIFY(ui->waitFor([&] { return level(shown) > level(ui->window); }));

    ui->window->raise();
    ui->window->requestActivate();
    // The keyboard as well: a menu of a window that loses it closes.
    QVERIFY(ui->waitFor(
        [&] { return level(ui->window) > level(shown) && QGuiApplication::focusWindow() == ui->window; }));
    shootScreen(QStringLiteral("covered-") + QTest::currentDataTag());

    QVERIFY(ui->clickMenu(menu, entry));
    QVERIFY(ui->waitFor([&] { return level(shown) > level(ui->window); }));
    // The keyboard settled where the choice left it (the exception window takes it, a moment
    // later from the X server): a menu opened before it arrives would lose the keyboard to
    // it, and close, as the operator's hand is never that quick.
    QWindow *had = QGuiApplication::focusWindow();
    QElapsedTimer still;
    still.start();
    QVERIFY(ui->waitFor([&] {
        if (QGuiApplication::focusWindow() != had) {
            had = QGuiApplication::focusWindow();
            still.restart();
        }
        return still.elapsed() >= 400;
    }));
    QVERIFY(shown->isVisible());
    shootScreen(QStringLiteral("raised-") + QTest::currentDataTag());

    QVERIFY(ui->clickMenu(menu, entry));
    QVERIFY(ui->waitFor([&] { return !shown->isVisible(); }));
}

void TstUiX11Windows::cleanupTestCase()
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
    TstUiX11Windows test(display);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_x11windows.moc"
