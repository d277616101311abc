// The main window's menus under the window managers a station may run, each in turn taking
// the display over, with large windows open over the main window: a menu drops down in
// front of every window, each entry in sight where it belongs (under its title, one after
// another), and a click on an entry is the entry's, not the covering window's. A menu closed
// leaves the next title to open at one click; a menu goes when the main window does, and whenever the
// keyboard leaves it: to another program (a click, a pager's activation) or to another of the program's
// windows (jwm's packaged focus follows the pointer). The program is run in parts, one for each behaviour
// (tests/app/CMakeLists.txt).
#include "ManagedScreen.h"
#include "OtherClient.h"

#include <QApplication>
#include <QScopeGuard>

class TstUiX11Menus : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Menus(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void menuOverLargeWindows_data();
    void menuOverLargeWindows();
    void nextTitleOpensAtOneClick_data();
    void nextTitleOpensAtOneClick();
    void menuGoesWithTheKeyboardOrTheMainWindow_data();
    void menuGoesWithTheKeyboardOrTheMainWindow();
    void menuGoesWhenThePointerTakesTheKeyboard_data();
    void menuGoesWhenThePointerTakesTheKeyboard();
    void cleanupTestCase();

private:
    // The menu of the title drops down at a click on it (through the X server), and stays.
    bool opensAtOneClick(const QString &title, const QString &entry)
    {
        if (!x11ClickOn(ui->item(title)))
            return false;
        const auto open = [&] {
            return ui->visible(entry) && ui->item(entry)->width() > 0 && seenAt(ui->item(entry));
        };
        return ui->waitFor(open, 10000) && !ui->waitFor([&] { return !open(); }, 1500);
    }
    bool menuGone(const QString &entry) const
    {
        auto *host = ui->item(entry) ? ui->item(entry)->window() : nullptr;
        return !ui->visible(entry) && (!host || !frameViewable(host));
    }
};

void TstUiX11Menus::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11Menus::menuOverLargeWindows_data()
{
    managerRows();
}

// The on-the-fly and the motion cards' windows (1600 by 900, below the tool bar) open; the
// Windows menu opened by a click on its title shows every entry in front, under the title,
// each below the one before; a click on its last entry opens the mapping window and
// leaves the large windows as they were.
void TstUiX11Menus::menuOverLargeWindows()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList large{QStringLiteral("windowAdlink"), QStringLiteral("windowOnTheFly")};
    const QString mapping = QStringLiteral("windowMapping");
    QVERIFY(hideAll(large + QStringList{mapping}));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll(large));

    QQuickItem *title = ui->item(QStringLiteral("main.menuWindows"));
    QVERIFY(title);
    QVERIFY(x11ClickOn(title));
    const QStringList entries{QStringLiteral("main.actionAdlink"),   QStringLiteral("main.actionException"),
                              QStringLiteral("main.actionOnTheFly"), QStringLiteral("main.actionParcels"),
                              QStringLiteral("main.actionCpk"),      QStringLiteral("main.actionMapping")};
    QVERIFY(ui->waitFor([&] { return ui->shown(entries.last(), 0) && ui->item(entries.last())->width() > 0; },
                        30000));
    const QPointF under = title->mapToGlobal(QPointF(0, title->height()));
    const auto placed = [&] {
        QStringList wrong;
        qreal below = under.y() - 1;
        for (const QString &name : entries) {
            QQuickItem *entry = ui->item(name);
            const QPointF at = entry ? entry->mapToGlobal(QPointF(0, 0)) : QPointF();
            if (!entry || !entry->isVisible() || !seenAt(entry) || at.y() <= below ||
                qAbs(at.x() - under.x()) > 20 || at.y() > under.y() + 40 * entries.size())
                wrong << QStringLiteral("%1 at %2,%3").arg(name).arg(at.x()).arg(at.y());
            below = at.y();
        }
        return wrong;
    };
    QStringList wrong;
    const bool shown = ui->waitFor([&] { return (wrong = placed()).isEmpty(); }, 10000);
    shootScreen(QStringLiteral("windows-menu-") + rowTag());
    QVERIFY2(shown, qPrintable(wrong.join(QStringLiteral("; "))));

    QVERIFY(x11ClickOn(ui->item(entries.last())));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(windowNamed(mapping)); }, 30000));
    QVERIFY(ui->waitFor([&] { return !ui->item(entries.last())->isVisible(); }));
    for (const QString &name : large)
        QVERIFY2(inFrontOfTheMain(windowNamed(name)), qPrintable(name));
    QVERIFY(hideAll(large + QStringList{mapping}));
}

void TstUiX11Menus::nextTitleOpensAtOneClick_data()
{
    QTest::addColumn<VirtualDisplay::Manager>("manager");
    // How the first menu is closed: Escape, a click on its title, or one on the bar beside.
    QTest::addColumn<QString>("closing");
    for (const auto &[name, manager] : {std::pair{"openbox", VirtualDisplay::Manager::Openbox},
                                        {"icewm", VirtualDisplay::Manager::Icewm},
                                        {"jwm", VirtualDisplay::Manager::Jwm}}) {
        QTest::addRow("%s, closed by Escape", name) << manager << QStringLiteral("escape");
        QTest::addRow("%s, closed by a click on its title", name) << manager << QStringLiteral("title");
        QTest::addRow("%s, closed by a click on the bar beside", name) << manager << QStringLiteral("bar");
        QTest::addRow("%s, closed by an entry chosen with the keys", name)
            << manager << QStringLiteral("entry");
    }
}

// The Windows menu opened at a click on its title and closed (by Escape, by a second click
// on the title, by a click on the bar beside the titles, or by its second entry chosen with Down, Down and
// Return, the pointer resting on the title), then a click on the Reports title: the Reports
// menu drops down and stays (a manager's click-to-focus must not take it away). The Escape that closes it
// then is the menu's: the Job window, open beside, stays.
void TstUiX11Menus::nextTitleOpensAtOneClick()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(QString, closing);
    const QString job = QStringLiteral("windowJob");
    const QString exception = QStringLiteral("windowException");
    QVERIFY(hideAll({job, exception}));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll({job}));
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    const QString windows = QStringLiteral("main.menuWindows");
    const QString windowsEntry = QStringLiteral("main.actionMapping");
    const QString reports = QStringLiteral("main.menuReports");
    const QString reportsEntry = QStringLiteral("main.actionParcelsReport");

    // The next row begins with no menu open, whatever this one found.
    const auto closed = qScopeGuard([&] {
        for (const char *menu : {"menuWindows", "menuReports"})
            ui->find(QLatin1String(menu))->setProperty("visible", false);
    });
    QVERIFY(opensAtOneClick(windows, windowsEntry));
    if (closing == QLatin1String("escape")) {
        QVERIFY(x11Key(0xff1b));
    } else if (closing == QLatin1String("entry")) {
        // The second entry opens the exception window.
        for (const quint32 key : {0xff54u, 0xff54u, 0xff0du})
            QVERIFY(x11Key(key));
        // Shown, and the manager's answer to it (the keyboard given to it) come.
        QVERIFY(ui->waitFor([&] { return QGuiApplication::focusWindow() == windowNamed(exception); }, 10000));
        QTest::qWait(500);
    } else if (closing == QLatin1String("title")) {
        QVERIFY(x11ClickOn(ui->item(windows)));
    } else {
        QQuickItem *bar = ui->item(QStringLiteral("main.menuBar"));
        QVERIFY(bar && x11Click(bar->mapToGlobal(QPointF(bar->width() * 0.9, bar->height() / 2)).toPoint()));
    }
    QVERIFY(ui->waitFor([&] { return menuGone(windowsEntry); }, 10000));
    const bool opened = opensAtOneClick(reports, reportsEntry);
    shootScreen(QStringLiteral("next-title-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    QVERIFY2(opened, "the Reports menu did not open at one click");

    QVERIFY(x11Key(0xff1b));
    QVERIFY(ui->waitFor([&] { return menuGone(reportsEntry); }, 10000));
    QTest::qWait(500);
    QVERIFY2(windowNamed(job)->isVisible(), "the Escape for the menu hid the Job window");
    QVERIFY(hideAll({job, exception}));
}

void TstUiX11Menus::menuGoesWithTheKeyboardOrTheMainWindow_data()
{
    QTest::addColumn<VirtualDisplay::Manager>("manager");
    // What happens with the menu open: the main window minimised, another program clicked
    // into, or another program activated as a pager or a script does.
    QTest::addColumn<QString>("how");
    for (const auto &[name, manager] : {std::pair{"openbox", VirtualDisplay::Manager::Openbox},
                                        {"icewm", VirtualDisplay::Manager::Icewm},
                                        {"jwm", VirtualDisplay::Manager::Jwm}}) {
        QTest::addRow("%s, the main window minimised", name) << manager << QStringLiteral("minimised");
        QTest::addRow("%s, another program raised", name) << manager << QStringLiteral("clicked");
        QTest::addRow("%s, another program activated by a pager", name)
            << manager << QStringLiteral("activated");
    }
}

// The Reports menu open, the main window is minimised (its title-bar button), or another
// program comes in front with the keyboard (a click into it, or its activation by a pager,
// a task-switcher script or a panel through _NET_ACTIVE_WINDOW): the menu goes too, and stays
// gone; the keys typed then are the other program's, every one of them.
void TstUiX11Menus::menuGoesWithTheKeyboardOrTheMainWindow()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(QString, how);
    const bool minimised = how == QLatin1String("minimised");
    TAKE_OVER(*this, manager);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    OtherClient other(display.display, QRect(screen.right() - 500, screen.bottom() - 300, 400, 160));
    QVERIFY(other.ok());
    QVERIFY(ui->waitFor([&] { return other.pump(), other.mapped; }, 30000));
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    const QString reportsEntry = QStringLiteral("main.actionParcelsReport");
    // The next row begins with no menu open, whatever this one found.
    const auto closed =
        qScopeGuard([&] { ui->find(QStringLiteral("menuReports"))->setProperty("visible", false); });
    QVERIFY(opensAtOneClick(QStringLiteral("main.menuReports"), reportsEntry));

    if (minimised) {
        askToIconify(ui->window);
        QVERIFY(ui->waitFor([&] { return state(ui->window) == iconicState; }, 30000));
    } else {
        if (how == QLatin1String("clicked"))
            QVERIFY(x11Click(other.middle()));
        else
            other.activate();
        QVERIFY2(ui->waitFor([&] { return other.hasKeyboard(); }, 30000),
                 qPrintable(QStringLiteral("the keyboard in %1, not in the other program's %2")
                                .arg(x11InputFocus())
                                .arg(other.window())));
        QVERIFY(x11Type(QStringLiteral("xyz")));
        QVERIFY2(ui->waitFor([&] { return other.pump(), other.keys.endsWith(QLatin1String("xyz")); }, 10000),
                 qPrintable(QStringLiteral("the other program got \"%1\"").arg(other.keys)));
    }
    const bool gone = holds([&] { return menuGone(reportsEntry); }, 10000);
    shootScreen(QStringLiteral("menu-gone-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    if (minimised) {
        ui->window->showNormal();
        stack.deiconify(ui->window);
        QVERIFY(ui->waitFor([&] { return mainOnScreen(); }, 30000));
    }
    QVERIFY2(gone, "the menu stayed");
}

void TstUiX11Menus::menuGoesWhenThePointerTakesTheKeyboard_data()
{
    managerRows();
}

// "keepme" typed into the Job window's Name field, the Reports menu opened at a click on its
// title, and the pointer moved (no click) onto the Job window: where the manager gives the
// keyboard to the window under the pointer (jwm's packaged configuration) the menu goes with
// it; where it does not, the menu keeps it. Never does a menu show while the keys go
// elsewhere. An Escape then closes the menu where it shows, and leaves the Job window and its
// typing as they were.
void TstUiX11Menus::menuGoesWhenThePointerTakesTheKeyboard()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QString jobName = QStringLiteral("windowJob");
    QVERIFY(hideAll({jobName}));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll({jobName}));
    QQuickWindow *job = windowNamed(jobName);
    QQuickItem *name = ui->shown(QStringLiteral("job.newName"));
    QVERIFY(name && ui->waitFor([&] { return seenAt(name); }, 30000));
    QVERIFY(x11ClickOn(name));
    QVERIFY(
        ui->waitFor([&] { return QGuiApplication::focusWindow() == job && name->hasActiveFocus(); }, 30000));
    name->setProperty("text", QString());
    QVERIFY(x11Type(QStringLiteral("keepme")));
    QVERIFY(ui->waitFor([&] { return name->property("text").toString() == QLatin1String("keepme"); }, 10000));

    const QString reportsEntry = QStringLiteral("main.actionParcelsReport");
    const auto closed =
        qScopeGuard([&] { ui->find(QStringLiteral("menuReports"))->setProperty("visible", false); });
    QVERIFY(opensAtOneClick(QStringLiteral("main.menuReports"), reportsEntry));
    QWindow *menus = ui->item(reportsEntry)->window();
    QVERIFY(x11FakeInput(XCB_MOTION_NOTIFY, 0,
                         name->mapToGlobal(QPointF(name->width() / 2, name->height() / 2)).toPoint()));
    xcb_flush(x11());
    // The menu shows exactly while its window has the keyboard.
    const auto told = [&] {
        const bool keyboardThere = QGuiApplication::focusWindow() == menus;
        return keyboardThere ? ui->visible(reportsEntry) : menuGone(reportsEntry);
    };
    QTest::qWait(500);
    const bool agreed = holds(told, 10000);
    const bool shown = ui->visible(reportsEntry);
    shootScreen(QStringLiteral("pointer-moved-") + rowTag());
    QVERIFY2(agreed,
             qPrintable(QStringLiteral("the menu %1 with the keyboard in %2")
                            .arg(shown ? QStringLiteral("shows") : QStringLiteral("is gone"))
                            .arg(QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName()
                                                                : QStringLiteral("another program"))));
    // jwm's packaged focus follows the pointer: the row tries what it means to.
    if (manager == VirtualDisplay::Manager::Jwm)
        QVERIFY2(QGuiApplication::focusWindow() == job, "jwm did not give the Job window the keyboard");
    if (!shown)
        return;
    QVERIFY(x11Key(0xff1b));
    QVERIFY(ui->waitFor([&] { return menuGone(reportsEntry); }, 10000));
    QTest::qWait(500);
    QVERIFY2(job->isVisible(), "the Escape for the menu hid the Job window");
    QCOMPARE(name->property("text").toString(), QStringLiteral("keepme"));
    QVERIFY(hideAll({jobName}));
}

void TstUiX11Menus::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Menus)

#include "tst_ui_x11menus.moc"
