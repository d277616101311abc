// What the windows the program places leave of the production page's run buttons (Start,
// Stop, Clear and Reset) under the window managers a station may run, each in turn taking
// the display over: the buttons stay in sight where the screen has room below them.
#include "ManagedScreen.h"

#include "core/ActiveObject.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QtMath>

class TstUiX11RunButtons : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11RunButtons(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void runButtonsNeverCovered_data();
    void runButtonsNeverCovered();
    void cleanupTestCase();
};

void TstUiX11RunButtons::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11RunButtons::runButtonsNeverCovered_data()
{
    QTest::addColumn<VirtualDisplay::Manager>("manager");
    // The main window's title bar at the screen's top, as the manager frames it at a
    // station's start (the windows lie lower by its height), or the window itself there, as
    // a manager adopting it leaves it.
    QTest::addColumn<bool>("titleBarOnTop");
    // The rows that leave the least room first (jwm's frame and panel, the title bar on top):
    // the windows made shorter there must get their own height back in the rows after.
    for (const auto &[name, manager] : {std::pair{"jwm", VirtualDisplay::Manager::Jwm},
                                        {"icewm", VirtualDisplay::Manager::Icewm},
                                        {"openbox", VirtualDisplay::Manager::Openbox}}) {
        QTest::addRow("%s, title bar on top", name) << manager << true;
        QTest::addRow("%s", name) << manager << false;
    }
}

// The production page's Start, Stop, Clear and Reset stay in sight whatever window the
// program places, the large ones among them (the motion cards', the on-the-fly, the options
// and the self-check window) and several at once. Where the screen has no room below them
// for a window and its frame (900 px tall, with the title bar and the panel of icewm or jwm,
// once the main window's title bar has put them lower), the window is made as short as fits
// there, not below its least height, and has its own height wherever it fits. Where even
// its least height does not fit (the motion cards' and the options window keep 900 px), the
// window's frame stays on the screen, as low as the panel lets it: it covers the buttons by
// what the screen lacks only. A height the operator gave a window is kept.
void TstUiX11RunButtons::runButtonsNeverCovered()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(bool, titleBarOnTop);
    const QStringList names{QStringLiteral("windowAdlink"),  QStringLiteral("windowOnTheFly"),
                            QStringLiteral("windowOptions"), QStringLiteral("windowAutoAudit"),
                            QStringLiteral("windowMapping"), QStringLiteral("windowJob"),
                            QStringLiteral("windowSession"), QStringLiteral("windowException")};
    QVERIFY(hideAll(names));
    TAKE_OVER(*this, manager);
    // Read when needed: a manager tells its panel a while after it has come.
    const auto room = [] { return QGuiApplication::primaryScreen()->availableGeometry(); };
    // The main window shown again, as a manager takes on a window that opens (it reads where
    // the window asks to stand as it does): titleBarOnTop, with its frame at the top of the
    // room, else the window itself at the screen's corner at its first size (where a manager
    // adopting it leaves it).
    const auto mainAgain = [&](bool onTop) {
        const QPoint inFrame = ui->window->position() - frameOnScreen(ui->window).topLeft();
        ui->window->setPosition(onTop ? room().topLeft() + inFrame : QPoint(0, 0));
        if (!onTop)
            ui->window->resize(1920, 1080);
        ui->window->hide();
        if (!ui->waitFor([&] { return !frameViewable(ui->window); }, 30000))
            return false;
        ui->window->show();
        QRect settled;
        return ui->waitFor(
            [&] {
                const QRect now = frameOnScreen(ui->window);
                const bool still = now == settled;
                settled = now;
                return still && mainOnScreen() && framed(ui->window) && whereQtHasIt(ui->window) &&
                       (onTop || ui->window->position() == QPoint(0, 0));
            },
            30000);
    };
    const auto back = qScopeGuard([&] {
        if (titleBarOnTop)
            mainAgain(false);
    });
    if (titleBarOnTop)
        QVERIFY(mainAgain(true));
    emit objectRegistry.activeObject->pageSw(QStringLiteral("AutoProg"));
    const QStringList buttons{QStringLiteral("autoProg.btnStart"), QStringLiteral("autoProg.btnStop"),
                              QStringLiteral("autoProg.btnClear"), QStringLiteral("autoProg.btnReset")};
    QVERIFY(ui->waitFor([&] { return ui->shown(buttons.last(), 0); }));
    // The buttons a window stands over (at a corner of theirs).
    const auto coveredBy = [&](QWindow *window) {
        QStringList under;
        for (const QString &button : buttons) {
            QQuickItem *item = ui->item(button);
            const QRectF at(item->mapToGlobal(QPointF(0, 0)), item->size());
            for (const QPointF corner :
                 {at.topLeft() + QPointF(2, 2), at.topRight() + QPointF(-2, 2),
                  at.bottomLeft() + QPointF(2, -2), at.bottomRight() + QPointF(-2, -2)}) {
                if (frameAt(corner.toPoint()) == frameOf(window)) {
                    under << button;
                    break;
                }
            }
        }
        return under;
    };
    // Where the buttons end on the screen.
    int buttonsBottom = 0;
    for (const QString &button : buttons) {
        QQuickItem *item = ui->item(button);
        buttonsBottom = std::max(buttonsBottom, qCeil(item->mapToGlobal(QPointF(0, item->height())).y()));
    }
    QStringList tooTall;
    for (const QString &name : names) {
        QVERIFY(showAll({name}));
        QQuickWindow *window = windowNamed(name);
        const int own = window->property("ownHeight").toInt();
        const int least = window->property("shortest").toInt();
        // The frame's height with the window height tall.
        const auto fitsAt = [&](int height) {
            return buttonsBottom + frameOnScreen(window).height() - window->height() + height <=
                   room().bottom() + 1;
        };
        const auto fits = [&] { return fitsAt(window->height()); };
        // Its own height where that fits, else as tall as fits (a few pixels of the row
        // the buttons lie in aside), else its least.
        const auto sized = [&] {
            const int height = window->height();
            if (fitsAt(own))
                return height == own;
            if (fitsAt(least))
                return height >= least && height < own && fitsAt(height) && !fitsAt(height + 6);
            return height == std::min(own, least);
        };
        // As low as the panel lets it, its frame on the screen.
        const auto lowest = [&] {
            const QRect frame = frameOnScreen(window);
            return room().contains(frame) && frame.bottom() == room().bottom();
        };
        QStringList under;
        const bool clear = holds(
            [&] {
                under = coveredBy(window);
                return own > 0 && sized() && (fits() ? under.isEmpty() : lowest());
            },
            5000);
        // A window made shorter, to see that its controls stay inside it.
        if (window->height() < own)
            window->grabWindow().save(
                QDir(QStringLiteral(HANDLER_SCREENSHOTS))
                    .filePath(QStringLiteral("tst_ui_x11runbuttons-shorter-%1-%2.png")
                                  .arg(name, QString::fromLatin1(QTest::currentDataTag())
                                                 .replace(QStringLiteral(", "), QStringLiteral("-"))
                                                 .replace(' ', '-'))));
        if (!fits())
            tooTall << QStringLiteral("%1 (%2 px short)")
                           .arg(name)
                           .arg(buttonsBottom + frameOnScreen(window).height() - room().bottom() - 1);
        QVERIFY2(clear,
                 qPrintable(QStringLiteral("%1's frame at %2,%3 %4x%5 covers %6 (the buttons end at %7; "
                                           "its own height %8, least %9)")
                                .arg(name)
                                .arg(frameOnScreen(window).x())
                                .arg(frameOnScreen(window).y())
                                .arg(frameOnScreen(window).width())
                                .arg(frameOnScreen(window).height())
                                .arg(under.join(QStringLiteral(", ")))
                                .arg(buttonsBottom)
                                .arg(own)
                                .arg(least)));
    }
    // A window made shorter that the operator gives a height of his own keeps it when it
    // shows again, and goes back to the program's rule only when told (as a new start would).
    QQuickWindow *shortened = nullptr;
    for (const QString &name : names) {
        QQuickWindow *window = windowNamed(name);
        if (window->height() < window->property("ownHeight").toInt())
            shortened = window;
    }
    if (shortened) {
        const int given = shortened->property("shortest").toInt() + 20;
        shortened->resize(shortened->width(), given);
        // The window hears of its new height once the manager has answered.
        QVERIFY(ui->waitFor([&] { return shortened->property("heightByOperator").toBool(); }, 10000));
        QCOMPARE(shortened->height(), given);
        QVERIFY(hideAll({shortened->objectName()}));
        QVERIFY(showAll({shortened->objectName()}));
        QVERIFY(holds([&] { return shortened->height() == given; }, 1000));
        shortened->setProperty("heightByOperator", false);
    }
    if (!tooTall.isEmpty())
        qInfo() << "no room below the run buttons for" << tooTall.join(QStringLiteral(", "));
    shootScreen(QStringLiteral("run-buttons-") +
                rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-'));
    QVERIFY(hideAll(names));
    emit objectRegistry.activeObject->pageSw(QStringLiteral("Positioning"));
}

void TstUiX11RunButtons::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11RunButtons)

#include "tst_ui_x11runbuttons.moc"
