// The questions the program asks the operator, under the window managers a station may run,
// each in turn taking the display over, with large windows open over the main window's
// middle: the language notice (Languages > English) and the hard-reset confirmation (Help >
// Default) come in front of every window, centred on the main window, whole in sight, and
// take the keys meant for them: Return answers the notice, Escape refuses the reset, and
// neither key reaches the main window (whose Escape would hide its windows). A choice's list
// in the main window's status bar (the reject tray's role) drops down in front of a window
// over the place it drops to, every entry in sight, and a click on an entry is the entry's.
#include "ManagedScreen.h"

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
        if (off.manhattanLength() > 8)
            return QStringLiteral("off the main window's middle by %1,%2").arg(off.x()).arg(off.y());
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

void TstUiX11Questions::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Questions)

#include "tst_ui_x11questions.moc"
