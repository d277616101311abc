// The questions the program asks the operator, under the window managers a station may run,
// each in turn taking the display over, with large windows open over the main window's
// middle: the language notice (Languages > English) and the hard-reset confirmation (Help >
// Default) come in front of every window, centred on the main window, whole in sight, and
// take the keys meant for them: Return answers the notice, Escape refuses the reset, and
// neither key reaches the main window (whose Escape would hide its windows). A choice's list
// in the main window's status bar (the reject tray's role) drops down in front of a window
// over the place it drops to, every entry in sight, and a click on an entry is the entry's.
#include "ManagedScreen.h"

#include "app/Initializer.h"
#include "core/Option.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>

class TstUiX11Questions : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Questions(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void questionsInFrontOfTheWindows_data();
    void questionsInFrontOfTheWindows();
    void roleListInFrontOfTheWindows_data();
    void roleListInFrontOfTheWindows();
    void closeQuestionOpensOnGoingOn_data();
    void closeQuestionOpensOnGoingOn();
    void questionRefusedWhenItsWindowGoes_data();
    void questionRefusedWhenItsWindowGoes();
    void roleListGoesWithItsWindow_data();
    void roleListGoesWithItsWindow();
    void cleanupTestCase();

private:
    // In sight once the screen has settled: a manager may restack for a moment after the
    // click on the menu (jwm raises the main window's family in an order of its own, which
    // the program puts back).
    bool settledInSight(const QString &dialog, const QStringList &buttons, QString &wrong) const
    {
        const auto seen = [&] { return (wrong = inSight(dialog, buttons)).isEmpty(); };
        if (!ui->waitFor(seen, 30000))
            return false;
        QTest::qWait(1500);
        return ui->waitFor(seen, 10000);
    }
    // The menu's entry chosen by the operator's clicks on its title and on it.
    bool chosen(const QString &title, const QString &entry)
    {
        if (!x11ClickOn(ui->item(title)) ||
            !ui->waitFor(
                [&] { return ui->visible(entry) && ui->item(entry)->width() > 0 && seenAt(ui->item(entry)); },
                10000))
            return false;
        return x11ClickOn(ui->item(entry));
    }
    // The question open, whole in sight in front of every window (its text, its buttons),
    // and centred on the main window; empty, or what is wrong.
    QString inSight(const QString &dialog, const QStringList &buttons) const
    {
        QObject *popup = ui->find(dialog);
        QQuickWindow *host = windowNamed(QStringLiteral("questionHost"));
        if (!popup || !popup->property("visible").toBool() || !host->isExposed())
            return QStringLiteral("%1 is not open").arg(dialog);
        QStringList hidden;
        const QString text = dialog + QStringLiteral(".text");
        if (!ui->item(text) || ui->item(text)->window() != host || !seenAt(ui->item(text)))
            hidden << text;
        for (const QString &button : buttons) {
            QQuickItem *part = ui->buttonWithText(button);
            if (!part || part->window() != host || !seenAt(part))
                hidden << button;
        }
        if (!hidden.isEmpty())
            return QStringLiteral("hidden: %1").arg(hidden.join(QStringLiteral(", ")));
        const QPoint off = host->geometry().center() - ui->window->geometry().center();
        if (off.manhattanLength() > 8) {
            const QRect there = frameOnScreen(host);
            return QStringLiteral(
                       "off the main window's middle by %1,%2 (the question's window at %3,%4 %5x%6, "
                       "on the screen %7,%8 %9x%10, the question %11 wide; the main window %12,%13 "
                       "%14x%15)")
                .arg(off.x())
                .arg(off.y())
                .arg(host->x())
                .arg(host->y())
                .arg(host->width())
                .arg(host->height())
                .arg(there.x())
                .arg(there.y())
                .arg(there.width())
                .arg(there.height())
                .arg(popup->property("implicitWidth").toReal())
                .arg(ui->window->x())
                .arg(ui->window->y())
                .arg(ui->window->width())
                .arg(ui->window->height());
        }
        return {};
    }
};

void TstUiX11Questions::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    // The status bar's role choices, the reject tray's among them, open to the operator.
    qputenv("tovra_quick_io", "input,output,auxiliary,no-good");
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11Questions::questionsInFrontOfTheWindows_data()
{
    managerRows();
}

void TstUiX11Questions::questionsInFrontOfTheWindows()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList large{QStringLiteral("windowAdlink"), QStringLiteral("windowOnTheFly")};
    QVERIFY(hideAll(large));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll(large));
    // The next row begins with no question open, whatever this one found.
    const auto closed = qScopeGuard([&] {
        for (const char *dialog : {"messageDialogLanguage", "mdDefault"})
            ui->find(QLatin1String(dialog))->setProperty("visible", false);
    });
    QQuickWindow *host = windowNamed(QStringLiteral("questionHost"));
    const QPoint middle = ui->window->geometry().center();
    QVERIFY2(x11WindowAt(middle) != xcb_window_t(ui->window->winId()),
             "no window over the main window's middle");

    QVERIFY(chosen(QStringLiteral("main.menuLanguages"), QStringLiteral("main.english")));
    QString wrong;
    const QString language = QStringLiteral("messageDialogLanguage");
    const bool notice = settledInSight(language, {QStringLiteral("OK")}, wrong);
    shootScreen(QStringLiteral("language-notice-") + rowTag());
    QVERIFY2(notice, qPrintable(wrong));
    QVERIFY(ui->waitFor([&] { return x11InputFocus() == xcb_window_t(host->winId()); }, 10000));
    QVERIFY(x11Key(0xff0d)); // Return
    QVERIFY(ui->waitFor([&] { return !ui->find(language)->property("visible").toBool(); }, 10000));
    QVERIFY(ui->waitFor([&] { return !host->isVisible(); }, 10000));

    // Refused by Escape: nothing is reset, and the windows stay.
    const QString reset = QStringLiteral("mdDefault");
    QSignalSpy accepted(ui->find(reset), SIGNAL(accepted()));
    QSignalSpy rejected(ui->find(reset), SIGNAL(rejected()));
    QVERIFY(chosen(QStringLiteral("main.menuHelp"), QStringLiteral("main.actionHelpDefault")));
    const bool confirmation = settledInSight(reset, {QStringLiteral("OK"), QStringLiteral("Cancel")}, wrong);
    shootScreen(QStringLiteral("hard-reset-") + rowTag());
    QVERIFY2(confirmation, qPrintable(wrong));
    QVERIFY(ui->waitFor([&] { return x11InputFocus() == xcb_window_t(host->winId()); }, 10000));
    QVERIFY(x11Key(0xff1b)); // Escape
    QVERIFY(ui->waitFor([&] { return !ui->find(reset)->property("visible").toBool(); }, 10000));
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
    QTest::qWait(500);
    for (const QString &name : large)
        QVERIFY2(windowNamed(name)->isVisible(), qPrintable(name + QStringLiteral(" hidden by the Escape")));
    QVERIFY(hideAll(large));
}

void TstUiX11Questions::roleListInFrontOfTheWindows_data()
{
    managerRows();
}

void TstUiX11Questions::roleListInFrontOfTheWindows()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QString session = QStringLiteral("windowSession");
    QVERIFY(hideAll({session}));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll({session}));
    const auto closed = qScopeGuard([&] {
        if (QObject *combo = ui->find(QStringLiteral("footer.ng")))
            combo->property("popup").value<QObject *>()->setProperty("visible", false);
    });
    QQuickItem *combo = ui->item(QStringLiteral("footer.ng"));
    QVERIFY(combo && combo->isEnabled());
    // Clear of a manager's task bar at the screen's bottom (the main window was maximised
    // before any manager ran), its status bar in sight, with too little room below it for
    // the list, which drops above then.
    ui->window->showNormal();
    ui->window->setGeometry(QRect(0, 40, 1800, 970));
    const bool inSightOfTheOperator =
        ui->waitFor([&] { return seenAt(combo) && whereQtHasIt(ui->window); }, 30000);
    if (!inSightOfTheOperator)
        shootScreen(QStringLiteral("reject-role-main-") + rowTag());
    QVERIFY(inSightOfTheOperator);
    // The Session window over the place the list drops to (above the choice, at the screen's
    // bottom), the choice itself left in sight.
    const QRect choice(combo->mapToGlobal(QPointF(0, 0)).toPoint(), combo->size().toSize());
    QQuickWindow *cover = windowNamed(session);
    const QSize size = QSize(420, 300).expandedTo(cover->minimumSize());
    cover->setGeometry(QRect(QPoint(choice.left() - 60, choice.top() - size.height() - 16), size));
    const bool covered = ui->waitFor(
        [&] {
            return frameAt(choice.topLeft() + QPoint(40, -60)) == frameOf(cover) &&
                   x11WindowAt(choice.center()) == xcb_window_t(ui->window->winId());
        },
        10000);
    if (!covered)
        shootScreen(QStringLiteral("reject-role-uncovered-") + rowTag());
    QVERIFY2(
        covered,
        qPrintable(QStringLiteral("choice at %1,%2 %3x%4; the Session window at %5,%6 %7x%8 (%9 %10 %11 %12)")
                       .arg(choice.x())
                       .arg(choice.y())
                       .arg(choice.width())
                       .arg(choice.height())
                       .arg(cover->x())
                       .arg(cover->y())
                       .arg(cover->width())
                       .arg(cover->height())
                       .arg(frameAt(choice.topLeft() + QPoint(40, -60)))
                       .arg(frameOf(cover))
                       .arg(x11WindowAt(choice.center()))
                       .arg(ui->window->winId())));

    const QStringList entries{QStringLiteral("TrayM"), QStringLiteral("TrayA"), QStringLiteral("TrayNG"),
                              QStringLiteral("ReelOut"), QStringLiteral("TubeOut")};
    const QString was = combo->property("currentText").toString();
    const QString wanted =
        was == QLatin1String("TrayNG") ? QStringLiteral("ReelOut") : QStringLiteral("TrayNG");
    QVERIFY(x11ClickOn(combo));
    QObject *popup = combo->property("popup").value<QObject *>();
    QQuickItem *list = popup->property("contentItem").value<QQuickItem *>();
    QStringList hidden;
    const auto inSight = [&] {
        hidden.clear();
        for (const QString &text : entries) {
            QQuickItem *entry = ui->entryWithText(list, text);
            if (!entry || entry->width() <= 0 || !seenAt(entry))
                hidden << text;
        }
        return popup->property("visible").toBool() && hidden.isEmpty();
    };
    const bool shown = ui->waitFor(inSight, 10000);
    shootScreen(QStringLiteral("reject-role-list-") + rowTag());
    QVERIFY2(shown, qPrintable(QStringLiteral("hidden: ") + hidden.join(QStringLiteral(", "))));
    const QRect listOnScreen(list->mapToGlobal(QPointF(0, 0)).toPoint(), list->size().toSize());
    QVERIFY2(listOnScreen.bottom() < choice.top(), "the list did not drop above the choice");
    // The keyboard stays with the main window, whose choice answers the list's keys.
    QCOMPARE(QGuiApplication::focusWindow(), ui->window);

    QVERIFY(x11ClickOn(ui->entryWithText(list, wanted)));
    QVERIFY(ui->waitFor([&] { return !popup->property("visible").toBool(); }, 10000));
    QVERIFY(ui->waitFor([&] { return combo->property("currentText").toString() == wanted; }, 10000));

    // Open again and closed by a click into the main window elsewhere: nothing chosen.
    QVERIFY(x11ClickOn(combo));
    QVERIFY(ui->waitFor(inSight, 10000));
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    QVERIFY(ui->waitFor([&] { return !popup->property("visible").toBool(); }, 10000));
    QCOMPARE(combo->property("currentText").toString(), wanted);
    QVERIFY(hideAll({session}));
}

void TstUiX11Questions::closeQuestionOpensOnGoingOn_data()
{
    managerRows();
}

// With a production run going and the keyboard in the main window, the operator asks to
// close it (its title bar's close button), then Tab, Tab, Escape (the question goes), asks
// again and presses Space. At each showing the keyboard is on "Go on with the run", drawn as
// focused, so Space goes on with the run: nothing is stopped or halted, the program stays
// open, and the keyboard is back in the main window.
void TstUiX11Questions::closeQuestionOpensOnGoingOn()
{
    QFETCH(VirtualDisplay::Manager, manager);
    TAKE_OVER(*this, manager);
    ActiveObject &active = *objectRegistry.activeObject;
    QSignalSpy machineClosing(ui->machine->initializer, &Initializer::uninitBegin);
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    // The machine as the window sees it while a production run goes (the window asks its
    // question of any run).
    active.setActiveId(ActiveObject::ACT_AUTOPROG);
    const auto ended = qScopeGuard([&] {
        ui->find(QStringLiteral("closeQuestion"))->setProperty("visible", false);
        active.setActiveId(ActiveObject::ACT_IDLE);
    });
    QQuickWindow *host = windowNamed(QStringLiteral("closeHost"));
    QQuickItem *goOn = ui->item(QStringLiteral("closeQuestion.cancel"));
    QVERIFY(host && goOn);
    const auto focused = [&] {
        QQuickItem *item = host->activeFocusItem();
        return QStringLiteral("the keyboard on %1 (drawn focused: %2), the X server's in %3")
            .arg(item ? item->objectName() : QStringLiteral("nothing"))
            .arg(item && item->property("visualFocus").toBool())
            .arg(x11InputFocus());
    };
    const auto asked = [&] {
        askToClose(ui->window);
        return ui->waitFor(
            [&] {
                return ui->visible(QStringLiteral("closeQuestion")) && host->isExposed() &&
                       x11InputFocus() == xcb_window_t(host->winId());
            },
            30000);
    };
    const auto onGoingOn = [&] { return goOn->hasActiveFocus() && goOn->property("visualFocus").toBool(); };

    QVERIFY2(asked(), "the close question did not open with the keyboard");
    QVERIFY2(ui->waitFor(onGoingOn, 5000), qPrintable(focused()));
    for (const quint32 key : {0xff09u, 0xff09u}) // Tab, Tab
        QVERIFY(x11Key(key));
    QVERIFY(ui->waitFor([&] { return !goOn->hasActiveFocus(); }, 5000));
    QVERIFY(x11Key(0xff1b)); // Escape
    QVERIFY(ui->waitFor([&] { return !ui->visible(QStringLiteral("closeQuestion")) && !host->isVisible(); },
                        10000));

    QVERIFY2(asked(), "the close question did not open again with the keyboard");
    const bool again = ui->waitFor(onGoingOn, 5000);
    shootScreen(QStringLiteral("close-question-") + rowTag());
    QVERIFY2(again, qPrintable(focused()));
    QVERIFY(x11Key(' '));
    QVERIFY(ui->waitFor([&] { return !ui->visible(QStringLiteral("closeQuestion")) && !host->isVisible(); },
                        10000));
    QTest::qWait(1000);
    QCOMPARE(int(active.activeId()), int(ActiveObject::ACT_AUTOPROG));
    QVERIFY(!active.isHalting());
    QVERIFY(!active.isStopping());
    QCOMPARE(machineClosing.count(), 0);
    QVERIFY(ui->window->isVisible());
    QVERIFY(!ui->window->property("closing").toBool());
    QVERIFY(!ui->window->property("closeAfterRun").toBool());
    QVERIFY2(holds(
                 [&] {
                     return x11InputFocus() == xcb_window_t(ui->window->winId()) &&
                            QGuiApplication::focusWindow() == ui->window;
                 },
                 10000),
             qPrintable(focused()));
}

void TstUiX11Questions::questionRefusedWhenItsWindowGoes_data()
{
    // What happens with the question open: another desktop shown, or the main window
    // dragged by its title bar.
    managerRows("how", {{"another desktop", "desktop"}, {"the main window dragged", "dragged"}});
}

// The hard-reset confirmation open (Help > Default), the main window it stands over leaves
// the desktop shown or is dragged away: the question goes, refused as Escape refuses it
// (nothing is reset), and stays gone; after the drag the keyboard is in the main window.
// (A click into another program does not take the keyboard from the question: every
// manager tried gives it back to the modal question at once.)
void TstUiX11Questions::questionRefusedWhenItsWindowGoes()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(QString, how);
    TAKE_OVER(*this, manager);
    QObject *reset = ui->find(QStringLiteral("mdDefault"));
    QQuickWindow *host = windowNamed(QStringLiteral("questionHost"));
    const auto closed = qScopeGuard([&] { reset->setProperty("visible", false); });
    const auto back = qScopeGuard([&] {
        (void)(showDesktop(0) && ui->waitFor([&] { return mainOnScreen(); }, 30000));
    });
    if (how == QLatin1String("dragged")) {
        ui->window->showNormal();
        QVERIFY(settledAt(ui->window, QRect(100, 80, 1600, 900)));
    }
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    QSignalSpy accepted(reset, SIGNAL(accepted()));
    QVERIFY(chosen(QStringLiteral("main.menuHelp"), QStringLiteral("main.actionHelpDefault")));
    QVERIFY(ui->waitFor(
        [&] { return reset->property("opened").toBool() && x11InputFocus() == xcb_window_t(host->winId()); },
        30000));

    if (how == QLatin1String("desktop")) {
        QVERIFY2(showDesktop(1),
                 "the manager showed no other desktop");
    } else {
        const QPoint from = titleBarOf(ui->window);
        QVERIFY(x11Drag(from, from + QPoint(120, 60)));
        QVERIFY2(ui->waitFor([&] { return ui->window->position() != QPoint(100, 80); }, 30000),
                 "the manager did not move the window");
    }
    const bool gone =
        holds([&] { return !reset->property("visible").toBool() && !host->isVisible(); }, 10000);
    shootScreen(QStringLiteral("question-refused-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    QVERIFY2(gone,
             qPrintable(QStringLiteral("the question stayed, the program's keyboard in %1")
                            .arg(QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName()
                                                                : QStringLiteral("none of its windows"))));
    QCOMPARE(accepted.count(), 0);
    if (how == QLatin1String("dragged"))
        QVERIFY2(holds([&] { return x11InputFocus() == xcb_window_t(ui->window->winId()); }, 10000),
                 qPrintable(QStringLiteral("the keyboard in %1").arg(x11InputFocus())));
}

void TstUiX11Questions::roleListGoesWithItsWindow_data()
{
    // What happens to the main window with the list open: dragged by its title bar, resized
    // (as a pager asks), minimised, or left on its desktop for another one.
    managerRows("how", {{"dragged", "dragged"},
                        {"resized", "resized"},
                        {"minimised", "minimised"},
                        {"another desktop", "desktop"}});
}

// The status bar's reject-role list open (a click on its choice), the main window is dragged
// by its title bar, resized, minimised or left on its desktop: the list goes with it, at
// once, and stays gone; back on the screen, Down and Return choose nothing the operator did
// not see: Down opens the list under its choice, Return keeps what it showed.
void TstUiX11Questions::roleListGoesWithItsWindow()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(QString, how);
    TAKE_OVER(*this, manager);
    QQuickItem *combo = ui->item(QStringLiteral("footer.ng"));
    QVERIFY(combo && combo->isEnabled());
    QObject *popup = combo->property("popup").value<QObject *>();
    QQuickItem *list = popup->property("contentItem").value<QQuickItem *>();
    const auto closed = qScopeGuard([&] { popup->setProperty("visible", false); });
    // A window the operator can drag, its title bar and status bar on the screen.
    ui->window->showNormal();
    QVERIFY(settledAt(ui->window, QRect(100, 80, 1600, 900)));
    QVERIFY(ui->waitFor([&] { return seenAt(combo); }, 30000));
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    const int role = objectRegistry.option->ioNg();
    const QString shown = combo->property("currentText").toString();

    QVERIFY(x11ClickOn(combo));
    QVERIFY(ui->waitFor([&] { return popup->property("visible").toBool() && seenAt(list); }, 10000));
    QWindow *listWindow = list->window();
    const auto back = qScopeGuard([&] {
        askForDesktop(0);
        if (stack.iconified(ui->window) || ui->window->visibility() == QWindow::Minimized) {
            ui->window->showNormal();
            stack.deiconify(ui->window);
        }
        (void)(showDesktop(0) && ui->waitFor([&] { return mainOnScreen(); }, 30000));
    });
    if (how == QLatin1String("dragged")) {
        const QPoint from = titleBarOf(ui->window);
        QVERIFY(x11Drag(from, from + QPoint(120, 60)));
        QVERIFY2(ui->waitFor([&] { return ui->window->position() != QPoint(100, 80); }, 30000),
                 "the manager did not move the window");
    } else if (how == QLatin1String("resized")) {
        // _NET_MOVERESIZE_WINDOW: the window's own gravity, width and height given.
        askTheManager(xcb_window_t(ui->window->winId()), "_NET_MOVERESIZE_WINDOW",
                      {(1u << 10) | (1u << 11) | (2u << 12), 0, 0, 1500, 850});
        QVERIFY2(ui->waitFor([&] { return ui->window->width() == 1500; }, 30000),
                 "the manager did not resize the window");
    } else if (how == QLatin1String("minimised")) {
        askToIconify(ui->window);
        QVERIFY(ui->waitFor([&] { return state(ui->window) == iconicState; }, 30000));
    } else {
        QVERIFY2(showDesktop(1),
                 "the manager showed no other desktop");
    }
    const bool gone = holds(
        [&] {
            return !popup->property("visible").toBool() &&
                   (!listWindow->handle() || !frameViewable(listWindow));
        },
        10000);
    shootScreen(QStringLiteral("role-list-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    QVERIFY2(gone, "the list stayed");

    // Back where the operator sees it, the keyboard in the main window.
    if (how == QLatin1String("minimised") || how == QLatin1String("desktop")) {
        askForDesktop(0);
        if (how == QLatin1String("minimised")) {
            ui->window->showNormal();
            stack.deiconify(ui->window);
        }
        QVERIFY(showDesktop(0) && ui->waitFor([&] { return mainOnScreen(); }, 30000));
        QVERIFY(ui->waitFor([&] { return seenAt(combo); }, 30000));
        QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
        QVERIFY(x11ClickOn(combo));
        QVERIFY(ui->waitFor([&] { return popup->property("visible").toBool() && seenAt(list); }, 10000));
        QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
        QVERIFY(ui->waitFor([&] { return !popup->property("visible").toBool(); }, 10000));
        // The choice keeps the keyboard within the window, as a click left it.
        combo->forceActiveFocus();
    }
    QVERIFY(ui->waitFor([&] { return QGuiApplication::focusWindow() == ui->window; }, 30000));
    QVERIFY(x11Key(0xff54)); // Down
    QVERIFY2(ui->waitFor([&] { return popup->property("visible").toBool() && seenAt(list); }, 10000),
             "Down did not open the list under its choice");
    QVERIFY(x11Key(0xff0d)); // Return
    QVERIFY(ui->waitFor([&] { return !popup->property("visible").toBool(); }, 10000));
    QTest::qWait(500);
    QCOMPARE(objectRegistry.option->ioNg(), role);
    QCOMPARE(combo->property("currentText").toString(), shown);
}

void TstUiX11Questions::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Questions)

#include "tst_ui_x11questions.moc"
