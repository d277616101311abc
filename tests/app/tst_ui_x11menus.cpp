// The main window's menus under the window managers a station may run, each in turn taking
// the display over, with large windows open over the main window: a menu drops down in
// front of every window, each entry in sight where it belongs (under its title, one after
// another), and a click on an entry is the entry's, not the covering window's.
#include "ManagedScreen.h"

#include <QApplication>

class TstUiX11Menus : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Menus(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void menuOverLargeWindows_data();
    void menuOverLargeWindows();
    void cleanupTestCase();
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

void TstUiX11Menus::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Menus)

#include "tst_ui_x11menus.moc"
