// Where the keyboard goes under the window managers a station may run, each in turn taking
// the display over: a window an error opens leaves it where it is, the operator's press
// into a window gives it the keyboard (and its Escape), and keys typed stay where the
// operator typed them.
#include "ManagedScreen.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QApplication>

class TstUiX11Keyboard : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Keyboard(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void errorWindowLeavesTheKeyboard_data();
    void errorWindowLeavesTheKeyboard();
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
    QVERIFY(hideAll({exception->objectName()}));
    TAKE_OVER(*this, manager);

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

void TstUiX11Keyboard::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Keyboard)

#include "tst_ui_x11keyboard.moc"
