// What the windows the program places leave of the production page's run buttons (Start,
// Stop, Clear and Reset) under the window managers a station may run, each in turn taking
// the display over: the buttons stay in sight where the screen has room below them.
#include "ManagedScreen.h"

#include "core/ActiveObject.h"

#include <QApplication>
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
    for (const auto &[name, manager] : {std::pair{"openbox", VirtualDisplay::Manager::Openbox},
                                        {"icewm", VirtualDisplay::Manager::Icewm},
                                        {"jwm", VirtualDisplay::Manager::Jwm}}) {
        QTest::addRow("%s", name) << manager << false;
        QTest::addRow("%s, title bar on top", name) << manager << true;
    }
}

// The production page's Start, Stop, Clear and Reset stay in sight whatever window the
// program places, the large ones among them (the motion cards', the on-the-fly, the options
// and the self-check window) and several at once. Where the screen has no room below them
// for a window and its frame (900 px tall, with the title bar and the panel of icewm or jwm,
// once the main window's title bar has put them lower), the window's frame stays on the
// screen, as low as the panel lets it: it covers the buttons by what the screen lacks only.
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
        const auto fits = [&] {
            return buttonsBottom + frameOnScreen(window).height() <= room().bottom() + 1;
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
                return fits() ? under.isEmpty() : lowest();
            },
            5000);
        if (!fits())
            tooTall << QStringLiteral("%1 (%2 px short)")
                           .arg(name)
                           .arg(buttonsBottom + frameOnScreen(window).height() - room().bottom() - 1);
        QVERIFY2(clear,
                 qPrintable(QStringLiteral("%1's frame at %2,%3 %4x%5 covers %6 (the buttons end at %7)")
                                .arg(name)
                                .arg(frameOnScreen(window).x())
                                .arg(frameOnScreen(window).y())
                                .arg(frameOnScreen(window).width())
                                .arg(frameOnScreen(window).height())
                                .arg(under.join(QStringLiteral(", ")))
                                .arg(buttonsBottom)));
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
