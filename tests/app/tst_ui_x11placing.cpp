// Where the program places its windows under the window managers a station may run, each in
// turn taking the display over: every frame wholly on the screen, clear of the main
// window's bars, and no window placed where it hides another; a window dragged off the
// screen comes back on it. The production page's run buttons: tst_ui_x11runbuttons.
#include "ManagedScreen.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QApplication>

class TstUiX11Placing : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Placing(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void windowOpensWhollyOnTheScreen_data();
    void windowOpensWhollyOnTheScreen();
    void windowMovedOffTheScreenComesBackOnIt_data();
    void windowMovedOffTheScreenComesBackOnIt();
    void windowsPutBackKeepClearOfTheBarsAndEachOther_data();
    void windowsPutBackKeepClearOfTheBarsAndEachOther();
    void nineWindowsNoneWhollyCovered_data();
    void nineWindowsNoneWhollyCovered();
    void cleanupTestCase();
};

void TstUiX11Placing::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11Placing::windowOpensWhollyOnTheScreen_data()
{
    managerRows();
}

// The CPK window and six more open, two of them minimised, and the machine reports an
// error: the exception window comes in front of them all with its frame, its Clear and
// its Close on the screen. Each window opened meanwhile did so too.
void TstUiX11Placing::windowOpensWhollyOnTheScreen()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowCpk"),     QStringLiteral("windowJob"),
                            QStringLiteral("windowSession"), QStringLiteral("windowProject"),
                            QStringLiteral("windowOptions"), QStringLiteral("windowIoConf"),
                            QStringLiteral("windowParcels")};
    const QStringList minimised{QStringLiteral("windowJob"), QStringLiteral("windowOptions")};
    const QString exceptionName = QStringLiteral("windowException");
    for (const QString &name : names + QStringList{exceptionName}) {
        QVERIFY2(windowNamed(name), qPrintable(name));
        emit objectRegistry.activeObject->windowHide(name);
    }
    QVERIFY(ui->waitFor([&] {
        return std::none_of(names.cbegin(), names.cend(), [&](const QString &name) {
            return windowNamed(name)->isVisible() || frameViewable(windowNamed(name));
        });
    }));
    TAKE_OVER(*this, manager);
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

void TstUiX11Placing::windowMovedOffTheScreenComesBackOnIt_data()
{
    managerRows();
}

// The operator drags a window mostly off the screen (or the manager moves it there) and
// closes it: at its next showing its frame is wholly on the screen. (Where it comes back
// depends on the manager too: one that lets a window go may give it its first place.)
void TstUiX11Placing::windowMovedOffTheScreenComesBackOnIt()
{
    QFETCH(VirtualDisplay::Manager, manager);
    auto *window = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowProject")));
    QVERIFY(window);
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowProject"));
    QVERIFY(ui->waitFor([&] { return !window->isVisible() && !frameViewable(window); }));
    TAKE_OVER(*this, manager);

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

void TstUiX11Placing::windowsPutBackKeepClearOfTheBarsAndEachOther_data()
{
    managerRows();
}

// Two windows dragged off the screen's top-left corner and closed come back clear of the
// main window's menu and tool bars (Stop among them) and not on each other's place.
void TstUiX11Placing::windowsPutBackKeepClearOfTheBarsAndEachOther()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowProject"), QStringLiteral("windowJob")};
    QVERIFY(hideAll(names));
    TAKE_OVER(*this, manager);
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
    QVERIFY2(ui->waitFor(clear, 30000), qPrintable(QStringLiteral("frames at %1, %2 and %3, %4")
                                                       .arg(frameOnScreen(first).x())
                                                       .arg(frameOnScreen(first).y())
                                                       .arg(frameOnScreen(second).x())
                                                       .arg(frameOnScreen(second).y())));
    shootScreen(QStringLiteral("put-back-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(hideAll(names));
}

void TstUiX11Placing::nineWindowsNoneWhollyCovered_data()
{
    managerRows();
}

// Nine windows opened from the tool bar and the menus, with a click into the main window
// before each: wherever the program places one, every window open before it stays partly in
// sight (a title bar's height of it at least, square), and so does the main window's tool bar.
void TstUiX11Placing::nineWindowsNoneWhollyCovered()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowJob"),           QStringLiteral("windowSession"),
                            QStringLiteral("windowProject"),       QStringLiteral("windowParcels"),
                            QStringLiteral("windowJobReport"),     QStringLiteral("windowProjectReport"),
                            QStringLiteral("windowSessionReport"), QStringLiteral("windowParcelsReport"),
                            QStringLiteral("windowMapping")};
    QVERIFY(hideAll(names));
    TAKE_OVER(*this, manager);
    QList<QQuickWindow *> shown;
    for (const QString &name : names) {
        QVERIFY2(clickIntoTheMain(QStringLiteral("header.label"), 0.5), qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(
            ui->window, "toggle", Q_ARG(QVariant, QVariant::fromValue<QObject *>(windowNamed(name)))));
        shown << windowNamed(name);
        QVERIFY2(ui->waitFor([&] { return stackedInOrder(shown); }, 30000), qPrintable(levelsOf(shown)));
    }
    const auto hidden = [&] {
        QStringList covered;
        for (QQuickWindow *window : std::as_const(shown)) {
            if (!partlySeen(window))
                covered << QStringLiteral("%1 at %2,%3")
                               .arg(window->objectName())
                               .arg(window->x())
                               .arg(window->y());
        }
        return covered;
    };
    // The manager done with placing and stacking them.
    QStringList covered;
    ui->waitFor([&] { return (covered = hidden()).isEmpty(); }, 5000);
    shootScreen(QStringLiteral("nine-") + rowTag());
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral("; "))));
    QVERIFY(hideAll(names));
}

void TstUiX11Placing::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Placing)

#include "tst_ui_x11placing.moc"
