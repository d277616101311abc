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
#include <QQmlListReference>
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
    void keyboardBackWhereverTheMenuCloses_data();
    void keyboardBackWhereverTheMenuCloses();
    void menuBarKeys_data();
    void menuBarKeys();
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
    // The keyboard in the main window, as the X server and the program have it.
    bool keyboardInTheMain() const
    {
        return x11InputFocus() == xcb_window_t(ui->window->winId()) &&
               QGuiApplication::focusWindow() == ui->window;
    }
    static QString keyboardNamed()
    {
        QWindow *focus = QGuiApplication::focusWindow();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
        return QStringLiteral("the X server's keyboard in %1 (the root %2), the program's in %3")
            .arg(x11InputFocus())
            .arg(root)
            .arg(focus ? QStringLiteral("%1 (%2)").arg(focus->objectName()).arg(focus->winId())
                       : QStringLiteral("none of its windows"));
    }
    // The titles of the bar drawn highlighted.
    QStringList highlightedTitles() const
    {
        QStringList lit;
        const QQmlListReference titles(ui->find(QStringLiteral("main.menuBar")), "contentChildren");
        for (qsizetype i = 0; i < titles.count(); ++i) {
            if (titles.at(i)->property("highlighted").toBool())
                lit << titles.at(i)->objectName();
        }
        return lit;
    }
    // The pointer off the bar and every menu, over the main window's page, as a hand moves
    // away after its click: a title under the pointer is drawn as such.
    bool pointerAway() const
    {
        QQuickItem *page = ui->item(QStringLiteral("main.page"));
        return page &&
               x11FakeInput(XCB_MOTION_NOTIFY, 0,
                            page->mapToGlobal(QPointF(page->width() * 0.6, page->height() * 0.8)).toPoint());
    }
    void closeEveryMenu() const
    {
        const QQmlListReference menus(ui->find(QStringLiteral("main.menuBar")), "menus");
        for (qsizetype i = 0; i < menus.count(); ++i)
            menus.at(i)->setProperty("visible", false);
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
    // How the first menu is closed: Escape, a click on its title, or one on the bar beside.
    managerRows("closing", {{"closed by Escape", "escape"},
                            {"closed by a click on its title", "title"},
                            {"closed by a click on the bar beside", "bar"},
                            {"closed by an entry chosen with the keys", "entry"}});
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
    // What happens with the menu open: the main window minimised, another program clicked
    // into or activated as a pager or a script does, or another desktop shown.
    managerRows("how", {{"the main window minimised", "minimised"},
                        {"another program raised", "clicked"},
                        {"another program activated by a pager", "activated"},
                        {"another desktop shown by a pager", "desktop"}});
}

// The Reports menu open, the main window is minimised (its title-bar button), or another
// program comes in front with the keyboard (a click into it, or its activation by a pager,
// a task-switcher script or a panel through _NET_ACTIVE_WINDOW), or a pager shows another,
// empty desktop (_NET_CURRENT_DESKTOP, as its click or the manager's key asks): the menu goes
// too, and stays gone; the keys typed then are the other program's, every one of them.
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

    const bool desktop = how == QLatin1String("desktop");
    // The next row begins on the first desktop, whatever this one found.
    const auto back = qScopeGuard([&] {
        if (desktop) {
            (void)(showDesktop(0) && ui->waitFor([&] { return mainOnScreen(); }, 30000));
        }
    });
    if (minimised) {
        askToIconify(ui->window);
        QVERIFY(ui->waitFor([&] { return state(ui->window) == iconicState; }, 30000));
    } else if (desktop) {
        QCOMPARE(currentDesktop(), 0);
        QVERIFY2(showDesktop(1),
                 "the manager showed no other desktop");
        QVERIFY(ui->waitFor([&] { return !frameViewable(ui->window); }, 30000));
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

void TstUiX11Menus::keyboardBackWhereverTheMenuCloses_data()
{
    // How the menu is closed: Escape, a click on its title, one on the bar beside the
    // titles, an entry chosen with the keys, or one clicked.
    managerRows("closing", {{"Escape", "escape"},
                            {"a click on its title", "title"},
                            {"a click on the bar beside", "bar"},
                            {"an entry chosen with the keys", "keys"},
                            {"an entry clicked", "click"}});
}

// The Pages menu opened at a click on its title, from the main window with the keyboard, and
// closed by one of the ways a menu closes (its entries change the page, which opens no
// window): the keyboard is back in the main window, as the X server and the program have
// it, and keys reach it: Alt+R then drops the Reports menu down, and its Escape closes it.
void TstUiX11Menus::keyboardBackWhereverTheMenuCloses()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(QString, closing);
    TAKE_OVER(*this, manager);
    const auto closed = qScopeGuard([&] { closeEveryMenu(); });
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    const QString pages = QStringLiteral("main.menuPages");
    const QString entry = QStringLiteral("main.actionPositioning");
    QVERIFY(opensAtOneClick(pages, entry));
    if (closing == QLatin1String("escape")) {
        QVERIFY(x11Key(0xff1b));
    } else if (closing == QLatin1String("title")) {
        QVERIFY(x11ClickOn(ui->item(pages)));
    } else if (closing == QLatin1String("bar")) {
        QQuickItem *bar = ui->item(QStringLiteral("main.menuBar"));
        QVERIFY(bar && x11Click(bar->mapToGlobal(QPointF(bar->width() * 0.9, bar->height() / 2)).toPoint()));
    } else if (closing == QLatin1String("keys")) {
        for (const quint32 key : {0xff54u, 0xff0du}) // Down, Return
            QVERIFY(x11Key(key));
    } else {
        QVERIFY(x11ClickOn(ui->item(entry)));
    }
    QVERIFY(ui->waitFor([&] { return menuGone(entry); }, 10000));
    const bool back = holds([&] { return keyboardInTheMain(); }, 10000);
    shootScreen(QStringLiteral("keyboard-back-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    QVERIFY2(back, qPrintable(keyboardNamed()));

    const QString reportsEntry = QStringLiteral("main.actionParcelsReport");
    QVERIFY(x11Chord({0xffe9}, 'r')); // Alt+R
    QVERIFY2(ui->waitFor([&] { return ui->visible(reportsEntry) && seenAt(ui->item(reportsEntry)); }, 10000),
             "Alt+R opened no menu");
    QVERIFY(x11Key(0xff1b));
    QVERIFY(ui->waitFor([&] { return menuGone(reportsEntry); }, 10000));
    QVERIFY2(holds([&] { return keyboardInTheMain(); }, 10000), qPrintable(keyboardNamed()));
}

void TstUiX11Menus::menuBarKeys_data()
{
    managerRows("key", {{"Right", "Right"},
                        {"Left", "Left"},
                        {"Right from the last", "Right from the last"},
                        {"Left from the first", "Left from the first"},
                        {"Escape", "Escape"},
                        {"Return on an entry", "Return on an entry"},
                        {"Alt and a letter", "Alt and a letter"}});
}

// The keys of a menu bar, as on every desktop. With a menu open (dropped down at a click on
// its title, the hand moved away onto the page): Right opens the menu to the right of it
// (Reports: Languages), Left the one to its left (Reports: Windows), from the last menu
// Right opens the first and from the first Left the last; the menu opened so has the
// keyboard, and its Escape gives it back to the main window. Escape closes the menu, and
// Return on its entry chooses it: no title stays drawn highlighted, and the keyboard is back
// in the main window. Alt and a menu's letter (Alt+W) in the main window opens that menu.
void TstUiX11Menus::menuBarKeys()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(QString, key);
    TAKE_OVER(*this, manager);
    const auto closed = qScopeGuard([&] { closeEveryMenu(); });
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    const QHash<QString, QString> firstEntry{
        {QStringLiteral("main.menuFile"), QStringLiteral("main.actionIoConf")},
        {QStringLiteral("main.menuPages"), QStringLiteral("main.actionPositioning")},
        {QStringLiteral("main.menuWindows"), QStringLiteral("main.actionAdlink")},
        {QStringLiteral("main.menuReports"), QStringLiteral("main.actionJobReport")},
        {QStringLiteral("main.menuLanguages"), QStringLiteral("main.system")},
        {QStringLiteral("main.menuHelp"), QStringLiteral("main.actionStop")}};
    const auto shownAlone = [&](const QString &title) {
        return ui->waitFor(
            [&] {
                for (auto it = firstEntry.cbegin(); it != firstEntry.cend(); ++it) {
                    const bool shown = ui->visible(it.value()) && seenAt(ui->item(it.value()));
                    if (shown != (it.key() == title))
                        return false;
                }
                return true;
            },
            10000);
    };
    if (key == QLatin1String("Alt and a letter")) {
        QVERIFY(x11Chord({0xffe9}, 'w'));
        const bool opened = shownAlone(QStringLiteral("main.menuWindows"));
        if (!opened)
            shootScreen(QStringLiteral("bar-keys-alt-") + rowTag().section(QLatin1Char(','), 0, 0));
        QVERIFY2(opened, qPrintable(QStringLiteral("Alt+W opened no Windows menu; %1").arg(keyboardNamed())));
        return;
    }
    const QString from = key == QLatin1String("Right from the last")   ? QStringLiteral("main.menuHelp")
                         : key == QLatin1String("Left from the first") ? QStringLiteral("main.menuFile")
                         : key == QLatin1String("Return on an entry")  ? QStringLiteral("main.menuPages")
                                                                       : QStringLiteral("main.menuReports");
    QVERIFY(opensAtOneClick(from, firstEntry.value(from)));
    QVERIFY(pointerAway());
    QTest::qWait(300);
    if (key == QLatin1String("Escape") || key == QLatin1String("Return on an entry")) {
        if (key == QLatin1String("Escape")) {
            QVERIFY(x11Key(0xff1b));
        } else {
            for (const quint32 stroke : {0xff54u, 0xff0du}) // Down, Return
                QVERIFY(x11Key(stroke));
        }
        QVERIFY(ui->waitFor([&] { return menuGone(firstEntry.value(from)); }, 10000));
        QStringList lit;
        const bool plain = holds([&] { return (lit = highlightedTitles()).isEmpty(); }, 10000);
        shootScreen(QStringLiteral("bar-keys-") +
                    rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
        QVERIFY2(plain, qPrintable(QStringLiteral("highlighted: ") + lit.join(QStringLiteral(", "))));
        QVERIFY2(holds([&] { return keyboardInTheMain(); }, 10000), qPrintable(keyboardNamed()));
        return;
    }
    const QString to = key == QLatin1String("Right")                 ? QStringLiteral("main.menuLanguages")
                       : key == QLatin1String("Left")                ? QStringLiteral("main.menuWindows")
                       : key == QLatin1String("Right from the last") ? QStringLiteral("main.menuFile")
                                                                     : QStringLiteral("main.menuHelp");
    QVERIFY(x11Key(key.startsWith(QLatin1String("Right")) ? 0xff53 : 0xff51));
    const bool moved = shownAlone(to);
    shootScreen(QStringLiteral("bar-keys-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    QVERIFY2(moved, qPrintable(QStringLiteral("%1 did not open the menu %2").arg(key, to)));
    QVERIFY2(x11InputFocus() == xcb_window_t(ui->item(firstEntry.value(to))->window()->winId()),
             qPrintable(keyboardNamed()));
    // Its Escape is its own, and gives the keyboard back to the main window.
    QVERIFY(x11Key(0xff1b));
    QVERIFY(ui->waitFor([&] { return menuGone(firstEntry.value(to)); }, 10000));
    QVERIFY2(holds([&] { return keyboardInTheMain(); }, 10000), qPrintable(keyboardNamed()));
}

void TstUiX11Menus::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Menus)

#include "tst_ui_x11menus.moc"
