// The operator's screen as a shop-floor station shows it: an X display of the test's own
// with a window manager (jwm) that frames, iconifies and stacks the windows, and the
// accounts on. Before a log-in only the log-in form takes input, the windows the machine
// opens meanwhile come after it; a window iconified by the manager comes back from the
// Window menu; a looping script is ended from the screen; the reel's pockets are drawn
// with the numbers they are named by. The cases run in order: the first one's log-in
// stands for the others.
#include "UiWorld.h"
#include "VirtualDisplay.h"

#include "app/WindowStack.h"
#include "core/ActiveObject.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "head/Head.h"
#include "media/Cell.h"
#include "media/Holder.h"
#include "media/Io.h"
#include "records/DataParcelsModel.h"
#include "records/User.h"
#include "records/Users.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>

namespace {
// ICCCM's states of a top-level window (WM_STATE).
constexpr quint32 normalState = 1;
constexpr quint32 iconicState = 3;
} // namespace

class TstUiX11Managed : public QObject {
    Q_OBJECT

public:
    explicit TstUiX11Managed(const VirtualDisplay &display) : display(display) {}

private slots:
    void initTestCase();
    void onlyTheLogInBeforeALogIn();
    void iconifiedWindowComesBackFromTheMenu();
    void loopingScriptEndedFromTheScreen_data();
    void loopingScriptEndedFromTheScreen();
    void reelPocketsDrawnAsNamed();
    void cleanupTestCase();

private:
    ActiveObject *active() const { return objectRegistry.activeObject; }
    Users *users() const { return static_cast<Users *>(objectRegistry.users); }
    QQuickWindow *window(const QString &name) const { return qobject_cast<QQuickWindow *>(ui->find(name)); }
    int level(QQuickWindow *window) const
    {
        return stack.levels({QVariant::fromValue<QObject *>(window)}).value(0).toInt();
    }
    // Shown, not iconified, and standing over the main window on the screen.
    bool inFrontOfTheMain(QQuickWindow *shown) const
    {
        return shown->isVisible() && shown->isExposed() &&
               x11Property(shown, wmState).value(0) == normalState && level(shown) > level(ui->window);
    }
    // Whether the frame the manager put the window into is on the screen.
    static bool frameViewable(QWindow *window)
    {
        return VirtualDisplay::frameViewable(x11(), xcb_window_t(window->winId()));
    }
    // The whole screen as the X server shows it: frames and stacking included.
    void shootScreen(const QString &name) const
    {
        // X keeps no picture of what a window that went covered: what lies below is drawn
        // anew once the program hears of it.
        QTest::qWait(800);
        const QDir dir(QStringLiteral(HANDLER_SCREENSHOTS));
        dir.mkpath(QStringLiteral("."));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            dir.filePath(QStringLiteral("tst_ui_x11managed-screen-%1.png").arg(name)));
    }
    void typeInto(const QString &name, const QString &text);
    void logIn();
    void typeScript(const QString &area, const QString &script);

    const VirtualDisplay &display;
    WindowStack stack;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    QTemporaryDir config;
    std::unique_ptr<UiWorld> ui;
};

void TstUiX11Managed::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(stack.known());
    wmState = x11Atom("WM_STATE");
    // The tool windows' settings (scripts, counter) in a store of this test alone.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication::setOrganizationDomain(QStringLiteral("managed.example"));
    qputenv("tovra_is_account_module_enabled", "true");
    qputenv("tovra_user", "");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    QVERIFY(ui->waitFor([this] { return active()->activeId() == ActiveObject::ACT_IDLE; }, 30000));
}

void TstUiX11Managed::typeInto(const QString &name, const QString &text)
{
    QQuickItem *field = ui->item(name);
    QVERIFY2(field, qPrintable(name));
    QVERIFY(UiWorld::focus(field->window()));
    QVERIFY(UiWorld::retype(field, text));
}

void TstUiX11Managed::logIn()
{
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("popupLogin")); }));
    typeInto(QStringLiteral("login.userName"), QStringLiteral("admin"));
    typeInto(QStringLiteral("login.password"), AccountsBringUp::defaultAdminPassword);
    QVERIFY(ui->click(QStringLiteral("login.login")));
    QVERIFY(ui->waitFor([&] { return users()->user() != nullptr; }));
}

void TstUiX11Managed::typeScript(const QString &area, const QString &script)
{
    QQuickItem *item = ui->shown(area);
    QVERIFY2(item, qPrintable(area));
    QVERIFY(UiWorld::focus(item->window()));
    item->forceActiveFocus();
    QTest::keyClick(item->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(item->window(), Qt::Key_Backspace);
    for (const QChar c : script)
        QTest::sendKeyEvent(QTest::Click, static_cast<QWindow *>(item->window()), Qt::Key_unknown, c,
                            Qt::NoModifier);
    // The plain text, also of a rich-text area.
    QString typed;
    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, typed), Q_ARG(int, 0),
                              Q_ARG(int, item->property("length").toInt()));
    QCOMPARE(typed, script);
}

// A killed run leaves the machine in error, and its start-up opens the exception window:
// before anyone logs in, it waits (as does a window a remote client asks for), the log-in
// form keeps the keyboard and the machine stays in error. The log-in brings both forward;
// a log-out puts them away again until the next log-in.
void TstUiX11Managed::onlyTheLogInBeforeALogIn()
{
    QVERIFY(!users()->user());
    QQuickWindow *exception = window(QStringLiteral("windowException"));
    QQuickWindow *session = window(QStringLiteral("windowSession"));
    QVERIFY(exception && session);
    active()->setActiveId(ActiveObject::ACT_ERROR);
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_GENERIC, QStringLiteral("parts left at start-up"), {}, __FILE__, __LINE__));
    QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowSession")).status, 200);
    QVERIFY(ui->waitFor([&] { return ui->item(QStringLiteral("login.userName"))->hasActiveFocus(); }));
    // Long enough for a window that would show to be mapped and framed.
    QTest::qWait(1500);
    QVERIFY(!exception->isVisible());
    QVERIFY(!session->isVisible());
    QVERIFY(ui->visible(QStringLiteral("popupLogin")));
    QCOMPARE(QGuiApplication::focusWindow(), ui->window);
    QCOMPARE(active()->activeId(), ActiveObject::ACT_ERROR);
    shootScreen(QStringLiteral("before-log-in"));

    logIn();
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(exception) && inFrontOfTheMain(session); }));
    QVERIFY(!ui->visible(QStringLiteral("popupLogin")));
    QCOMPARE(active()->activeId(), ActiveObject::ACT_ERROR);
    QVERIFY(ui->shown(QStringLiteral("exception.btnClose")));
    shootScreen(QStringLiteral("after-log-in"));

    QVERIFY(ui->clickMenu(QStringLiteral("main.menuUsers"), QStringLiteral("main.actionLogout")));
    QVERIFY(ui->waitFor([&] { return !exception->isVisible() && !session->isVisible(); }));
    QVERIFY(ui->visible(QStringLiteral("popupLogin")));
    QCOMPARE(active()->activeId(), ActiveObject::ACT_ERROR);
    shootScreen(QStringLiteral("logged-out"));
    logIn();
    QCOMPARE(active()->activeId(), ActiveObject::ACT_ERROR);
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(exception) && inFrontOfTheMain(session); }));
    QCOMPARE(active()->activeId(), ActiveObject::ACT_ERROR);

    // Closed as the operator does: the machine is idle again.
    // The content is built anew at each showing: the button of this one.
    QVERIFY(ui->click(ui->shown(QStringLiteral("exception.btnClose"))));
    QVERIFY(ui->waitFor([&] { return active()->activeId() == ActiveObject::ACT_IDLE; }));
    emit active()->windowHide(QStringLiteral("windowSession"));
    QVERIFY(ui->waitFor([&] { return !exception->isVisible() && !session->isVisible(); }));
    objectRegistry.xray->clear();
}

// Iconified by the window manager (as its title-bar button does; a station has no task bar
// to bring it back from), the window comes back in front at the first choice in the Window
// menu; the next choice hides it.
void TstUiX11Managed::iconifiedWindowComesBackFromTheMenu()
{
    QQuickWindow *exception = window(QStringLiteral("windowException"));
    QVERIFY(exception);
    emit active()->windowShow(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(exception); }));

    // The request every pager and task bar sends; the manager iconifies the window as it
    // does for its own button.
    xcb_client_message_event_t iconify{};
    iconify.response_type = XCB_CLIENT_MESSAGE;
    iconify.format = 32;
    iconify.window = xcb_window_t(exception->winId());
    iconify.type = x11Atom("WM_CHANGE_STATE");
    iconify.data.data32[0] = iconicState;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
    xcb_send_event(x11(), 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&iconify));
    xcb_flush(x11());
    QVERIFY(ui->waitFor([&] { return x11Property(exception, wmState).value(0) == iconicState; }));
    QVERIFY(ui->waitFor([&] { return !exception->isExposed() && !frameViewable(exception); }));
    shootScreen(QStringLiteral("iconified"));

    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionException")));
    QVERIFY2(ui->waitFor([&] { return inFrontOfTheMain(exception); }),
             qPrintable(QStringLiteral("WM_STATE %1, exposed %2")
                            .arg(x11Property(exception, wmState).value(0))
                            .arg(exception->isExposed())));
    QCOMPARE(exception->visibility(), QWindow::Windowed);
    shootScreen(QStringLiteral("restored"));

    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionException")));
    QVERIFY(ui->waitFor([&] { return !exception->isVisible(); }));
}

void TstUiX11Managed::loopingScriptEndedFromTheScreen_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("mode");
    const QString moving = QStringLiteral("for (;;) { head.cameraTo(Qt.point(700, -50)); "
                                          "head.cameraTo(Qt.point(800, -50)); test.incr(); }");
    QTest::newRow("self-test, its window's Stop") << "windowAutoTest" << moving << "autoTest.test"
                                                  << "autoTest.stop" << int(ActiveObject::ACT_AUTOTEST);
    QTest::newRow("self-test, the header's Stop") << "windowAutoTest" << moving << "autoTest.test"
                                                  << "header.actionStop" << int(ActiveObject::ACT_AUTOTEST);
    QTest::newRow("self-check, the header's Stop") << "windowAutoAudit"
                                                   << "while (true) {}"
                                                   << "autoAudit.audit"
                                                   << "header.actionStop" << int(ActiveObject::ACT_AUTOAUDIT);
}

// A script that never asks for Stop (moving the gantry for ever, or looping without a
// call) ends at the operator's Stop from the screen within about a second: the counter
// and the gantry stand still after it, and the machine is idle, not halted.
void TstUiX11Managed::loopingScriptEndedFromTheScreen()
{
    QFETCH(QString, window);
    QFETCH(QString, script);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(int, mode);
    emit active()->windowShow(window);
    QQuickWindow *shown = this->window(window);
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(shown); }));
    const QString area = window == QLatin1String("windowAutoTest") ? QStringLiteral("autoTest.script")
                                                                   : QStringLiteral("autoAudit.script");
    typeScript(area, script);
    const bool counts = mode == ActiveObject::ACT_AUTOTEST;
    const QString counterName = QStringLiteral("autoTest.counter");
    const auto counter = [&] { return ui->text(counterName).toInt(); };
    if (counts)
        QVERIFY(ui->click(QStringLiteral("autoTest.reset")));
    QVERIFY(ui->click(start));
    QVERIFY(ui->waitFor([&] { return int(active()->activeId()) == mode; }));
    if (counts)
        QVERIFY(ui->waitFor([&] { return counter() >= 3; }, 30000));
    else
        QTest::qWait(500);
    QCOMPARE(int(active()->activeId()), mode);
    shootScreen(QStringLiteral("running-") + QTest::currentDataTag());

    Head *head = objectRegistry.head;
    QElapsedTimer sinceStop;
    sinceStop.start();
    QVERIFY(ui->click(stop));
    QVERIFY(ui->waitFor([&] { return active()->activeId() == ActiveObject::ACT_IDLE; }, 10000));
    const qint64 ended = sinceStop.elapsed();
    qInfo() << QTest::currentDataTag() << "ended" << ended << "ms after Stop";
    QVERIFY2(ended < 3000, qPrintable(QStringLiteral("%1 ms").arg(ended)));
    QVERIFY(!active()->isHalting());
    // The gantry's position as the card tells it, once it has settled (the report comes
    // late on a loaded machine); then nothing moves or counts any more.
    const auto position = [head] { return QPointF(head->posX(), head->posY()); };
    QPointF at = position();
    QElapsedTimer still;
    still.start();
    QVERIFY(ui->waitFor(
        [&] {
            if (position() != at) {
                at = position();
                still.restart();
            }
            return still.elapsed() > 1000;
        },
        20000));
    const int countAtEnd = counter();
    QTest::qWait(1500);
    QCOMPARE(counter(), countAtEnd);
    QCOMPARE(QPointF(head->posX(), head->posY()), at);
    const QString report =
        ui->text(window == QLatin1String("windowAutoTest") ? QStringLiteral("autoTest.messages")
                                                           : QStringLiteral("autoAudit.messages"));
    QVERIFY2(report.contains(QStringLiteral("Cancelled.")), qPrintable(report));
    shootScreen(QStringLiteral("stopped-") + QTest::currentDataTag());
    emit active()->windowHide(window);
    QVERIFY(ui->waitFor([&] { return !shown->isVisible() && !frameViewable(shown); }));
}

// The output reel's four pockets carry the numbers of their names ("Cell1" to "Cell4", the
// tag counting from 0): a held pocket is drawn red with the number its Release button says.
void TstUiX11Managed::reelPocketsDrawnAsNamed()
{
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(Io::IOREELOUT);
    ui->machine->initializer->newIoUi();
    emit active()->pageSw(QStringLiteral("AutoProg"));
    Io *reel = objectRegistry.reelOut;
    const QList<Cell *> cells = reel->ioCells();
    QCOMPARE(cells.size(), 4);
    // What a pocket's square shows: the number drawn on it.
    const auto drawn = [&](int index) {
        QQuickItem *square = ui->shown(QStringLiteral("autoProg.reelOut.cell%1").arg(index));
        const QList<QQuickItem *> children = square ? square->childItems() : QList<QQuickItem *>();
        return children.isEmpty() ? QString() : children.first()->property("text").toString();
    };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(drawn(i), QString::number(i + 1));
        QCOMPARE(cells.at(i)->property("cellLongName").toString(),
                 QStringLiteral("ReelOut::Cell%1").arg(i + 1));
    }

    Cell *held = cells.at(2);
    held->setPayloadId(Holder::Unavailable);
    reel->afterCellChange(held->cellIdx());
    objectRegistry.dataParcelsModel->setHeldPockets({held->cellLongTag()});
    const QString button = QStringLiteral("autoProg.btnRelease0");
    QVERIFY(ui->shown(button));
    QCOMPARE(ui->text(button), QStringLiteral("Release ReelOut::Cell3"));
    QCOMPARE(drawn(2), QStringLiteral("3"));
    shootScreen(QStringLiteral("reel-held-pocket"));
    held->setPayloadId(Holder::Free);
    reel->afterCellChange(held->cellIdx());
    objectRegistry.dataParcelsModel->setHeldPockets({});
}

void TstUiX11Managed::cleanupTestCase()
{
    ui.reset();
}

// The display comes before the application and goes after it: Qt's connection to the X
// server must close before the server does.
int main(int argc, char **argv)
{
    VirtualDisplay display(VirtualDisplay::Manager::Jwm);
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TstUiX11Managed test(display);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_x11managed.moc"
