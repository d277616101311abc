// Keys typed into the program's windows under the window managers a station may run, each in
// turn taking the display over: they go where the X server sends them, at once, as in every
// X11 program. Typed at a quick hand's pace after a click into a field, they land there; one
// typed while the pointer moves over the windows appears at once; and another program beside
// the machine's window (an X client of the test's own) receives none of the keys typed into
// the program, and keeps the keyboard once it has it, whatever the program had been typed
// into a moment before (its window minimised meanwhile, or the manager lagging at the click).
#include "ManagedScreen.h"
#include "OtherClient.h"

#include "core/ActiveObject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <optional>

class TstUiX11Typing : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Typing(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void keysTypedAfterStartAndAClickLandThere_data();
    void keysTypedAfterStartAndAClickLandThere();
    void keyTypedWhileThePointerMovesAppearsAtOnce_data();
    void keyTypedWhileThePointerMovesAppearsAtOnce();
    void noKeyReachesAnotherProgram_data();
    void noKeyReachesAnotherProgram();
    void cleanupTestCase();

private:
    // The Job window opened from the tool bar, its Name field clicked (through the X server)
    // and given the keyboard by the manager, empty; null when it did not come.
    // The Job window opened from the tool bar, where the manager settled it; false when it
    // did not come.
    bool jobOpened()
    {
        QQuickWindow *job = windowNamed(QStringLiteral("windowJob"));
        if (!x11ClickOn(ui->item(QStringLiteral("header.actionJob"))) ||
            !ui->waitFor([&] { return inFrontOfTheMain(job); }, 30000))
            return false;
        QRect settled;
        const auto still = [&] {
            const QRect now = frameOnScreen(job);
            const bool same = now == settled;
            settled = now;
            return same && now.isValid();
        };
        return ui->waitFor(still, 30000);
    }
    // The Job window's Name field clicked (through the X server) and given the keyboard by
    // the manager, empty; null when it did not come.
    QQuickItem *clickedIntoTheJobName()
    {
        QQuickWindow *job = windowNamed(QStringLiteral("windowJob"));
        if (!job->isVisible() && !jobOpened())
            return nullptr;
        QQuickItem *name = ui->shown(QStringLiteral("job.newName"));
        if (!name || !ui->waitFor([&] { return seenAt(name); }, 30000) || !x11ClickOn(name) ||
            !ui->waitFor([&] { return QGuiApplication::focusWindow() == job && name->hasActiveFocus(); },
                         30000))
            return nullptr;
        name->setProperty("text", QString());
        return name;
    }
    static QString tagged(const QString &what)
    {
        return what + rowTag().replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-');
    }
};

void TstUiX11Typing::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11Typing::keysTypedAfterStartAndAClickLandThere_data()
{
    managerRows();
}

// The operator starts production from the page (a start this machine refuses) and goes on
// to type a job's name into the Job window: a click into the field, and the keys at a quick
// hand's pace (the first 150 ms after the click, the others 60 ms apart), every key lands in
// the field, in order. The keys go where the X server sends them: a key typed before the
// manager has given the window the keyboard goes to the window that had it, as in every X11
// program, so the first waits for that too (a loaded station's manager may take longer).
void TstUiX11Typing::keysTypedAfterStartAndAClickLandThere()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QString keys = QStringLiteral("lot7");
    const QStringList names{QStringLiteral("windowJob"), QStringLiteral("windowException")};
    QVERIFY(hideAll(names));
    TAKE_OVER(*this, manager);
    emit objectRegistry.activeObject->pageSw(QStringLiteral("AutoProg"));
    QQuickWindow *job = windowNamed(names[0]);
    QVERIFY(x11ClickOn(ui->item(QStringLiteral("header.actionJob"))));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(job); }, 30000));
    QQuickItem *name = ui->shown(QStringLiteral("job.newName"));
    QVERIFY(name);
    QQuickItem *start = ui->shown(QStringLiteral("autoProg.btnStart"));
    QVERIFY(start && start->isEnabled());

    // Each click once what it aims at is in sight and stays there: a loaded machine may
    // hear late of a manager framing the main window, and the Job window placed over it
    // follows, away from under the pointer.
    const auto settled = [&](const std::function<bool()> &condition) {
        QElapsedTimer since;
        return ui->waitFor(
            [&] {
                if (!condition())
                    since.invalidate();
                else if (!since.isValid())
                    since.start();
                return since.isValid() && since.elapsed() >= 500;
            },
            30000);
    };
    QVERIFY(settled([&] { return inFrontOfTheMain(job) && seenAt(start) && seenAt(name); }));
    QVERIFY(x11ClickOn(start));
    QVERIFY(settled([&] { return inFrontOfTheMain(job) && seenAt(name); }));
    QVERIFY(x11ClickOn(name));
    QElapsedTimer sinceTheClick;
    sinceTheClick.start();
    const xcb_window_t jobId = xcb_window_t(job->winId());
    QVERIFY(ui->waitFor([&] { return sinceTheClick.elapsed() >= 150 && x11InputFocus() == jobId; }, 30000));
    for (const QChar key : keys) {
        QVERIFY(x11Key(key.unicode()));
        QTest::qWait(60);
    }
    const bool typed = ui->waitFor([&] { return name->property("text").toString() == keys; }, 30000);
    shootScreen(tagged(QStringLiteral("typed-after-start-")));
    QVERIFY2(typed,
             qPrintable(QStringLiteral("the field holds \"%1\"").arg(name->property("text").toString())));
    name->setProperty("text", QString());
    QVERIFY(ui->waitFor([&] { return objectRegistry.activeObject->activeId() < 800; }, 30000));
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    QVERIFY(hideAll(names));
    emit objectRegistry.activeObject->pageSw(QStringLiteral("Positioning"));
}

void TstUiX11Typing::keyTypedWhileThePointerMovesAppearsAtOnce_data()
{
    managerRows();
}

// Ten keys typed into the Job window's Name field, 120 ms apart, while the pointer sweeps to
// and fro over the window (a step every 10 ms; over the window itself, as jwm gives the
// keyboard to the window the pointer enters), begun a while after the click: each appears in
// the field at once, in order. Nothing in the program waits for the pointer.
void TstUiX11Typing::keyTypedWhileThePointerMovesAppearsAtOnce()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QString jobName = QStringLiteral("windowJob");
    QVERIFY(hideAll({jobName}));
    TAKE_OVER(*this, manager);
    QQuickItem *name = clickedIntoTheJobName();
    QVERIFY(name);
    QQuickWindow *job = windowNamed(jobName);
    const QPoint from = job->mapToGlobal(QPoint(job->width() / 5, job->height() / 2));
    const QPoint to = job->mapToGlobal(QPoint(job->width() * 4 / 5, job->height() / 2));

    const QString keys = QStringLiteral("abcdefghij");
    QList<qint64> typedAt;
    QList<qint64> shownAt;
    QElapsedTimer clock;
    QEventLoop loop;
    int step = 0;
    QTimer sweep;
    sweep.setInterval(10);
    connect(&sweep, &QTimer::timeout, [&] {
        const int phase = step++ % 80;
        x11FakeInput(XCB_MOTION_NOTIFY, 0, from + (to - from) * ((phase < 40 ? phase : 80 - phase) / 40.0));
        xcb_flush(x11());
    });
    QTimer typing;
    typing.setInterval(120);
    connect(&typing, &QTimer::timeout, [&] {
        if (typedAt.size() == keys.size())
            return typing.stop();
        typedAt << clock.elapsed();
        x11Key(keys[typedAt.size() - 1].unicode());
    });
    // The field read every millisecond, as the program changes it.
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, [&] {
        const qsizetype length = name->property("text").toString().size();
        while (shownAt.size() < length)
            shownAt << clock.elapsed();
        if (shownAt.size() >= keys.size() || clock.elapsed() > 30000)
            loop.quit();
    });
    clock.start();
    sweep.start();
    watch.start();
    // The hand moves a while before it types (the click that gave the field the keyboard is
    // long past).
    QTimer::singleShot(1600, &typing, qOverload<>(&QTimer::start));
    loop.exec();
    sweep.stop();
    typing.stop();
    watch.stop();
    shootScreen(tagged(QStringLiteral("typed-while-moving-")));
    QCOMPARE(name->property("text").toString(), keys);
    QList<qint64> delays;
    for (qsizetype i = 0; i < keys.size(); ++i)
        delays << shownAt[i] - typedAt[i];
    QList<qint64> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    qInfo("key to field, ms: median %lld, slowest %lld", sorted[sorted.size() / 2], sorted.last());
    // At once: a generous bound for a loaded machine, far below a key held for the pointer.
    QVERIFY2(sorted[sorted.size() / 2] <= 100 && sorted.last() <= 300,
             qPrintable(QStringLiteral("key to field, ms: %1").arg([&] {
                 QStringList each;
                 for (qint64 delay : delays)
                     each << QString::number(delay);
                 return each.join(QStringLiteral(", "));
             }())));
    name->setProperty("text", QString());
    QVERIFY(hideAll({jobName}));
}

void TstUiX11Typing::noKeyReachesAnotherProgram_data()
{
    QTest::addColumn<VirtualDisplay::Manager>("manager");
    // What follows the keys typed into the program: its window minimised before the click
    // into the other program, keys typed into the other program, the manager stopped for a
    // while around the click into it.
    QTest::addColumn<QString>("then");
    for (const auto &[name, manager] : {std::pair{"openbox", VirtualDisplay::Manager::Openbox},
                                        {"icewm", VirtualDisplay::Manager::Icewm},
                                        {"jwm", VirtualDisplay::Manager::Jwm}}) {
        QTest::addRow("%s, the window minimised", name) << manager << QStringLiteral("minimised");
        QTest::addRow("%s, typed into the other", name) << manager << QStringLiteral("typed");
        QTest::addRow("%s, the manager lagging at the click", name) << manager << QStringLiteral("lagging");
    }
}

// The operator clicks into the Job window's Name field, moves on over the main window at once
// and types "abc"; then minimises the Job window (or not) and clicks into another program,
// maybe typing "XYZUVWRS" there (150 ms a key), maybe with the manager stopped for 1.5 s around that click
// (a loaded station's). None of "abc" ever reaches the other program, which has the keyboard
// from the manager's answer to the click on, and keeps it; the keys typed into it reach it,
// all of them.
void TstUiX11Typing::noKeyReachesAnotherProgram()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QFETCH(QString, then);
    const QString jobName = QStringLiteral("windowJob");
    QVERIFY(hideAll({jobName}));
    TAKE_OVER(*this, manager);
    QVERIFY(jobOpened());
    QQuickWindow *job = windowNamed(jobName);
    // The other program beside the Job window, below it where the screen has room, else to
    // its side.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect beside = frameOnScreen(job);
    const QSize size(360, 120);
    const int top = std::min(beside.bottom() + 20, screen.bottom() - size.height() - 40);
    const QRect at = beside.bottom() + 20 + size.height() + 40 <= screen.bottom()
                         ? QRect(QPoint(beside.left(), top), size)
                         : QRect(QPoint(beside.right() + 20 + size.width() + 10 <= screen.right()
                                            ? beside.right() + 20
                                            : std::max(screen.left() + 10, beside.left() - size.width() - 30),
                                        screen.center().y()),
                                 size);
    OtherClient other(display.display, at);
    QVERIFY(other.ok());
    QVERIFY(ui->waitFor([&] { return other.pump(), other.mapped; }, 30000));
    QQuickItem *name = clickedIntoTheJobName();
    QVERIFY(name);
    bool paused = false;
    // The next row finds the manager going and the Job window normal, whatever this one found.
    const auto restore = qScopeGuard([&] {
        if (paused)
            display.pauseManager(false);
        if (state(job) == iconicState) {
            job->showNormal();
            stack.deiconify(job);
            ui->waitFor([&] { return state(job) == normalState; }, 30000);
        }
    });

    QQuickItem *label = ui->item(QStringLiteral("header.label"));
    QVERIFY(label);
    QVERIFY(x11FakeInput(XCB_MOTION_NOTIFY, 0,
                         label->mapToGlobal(QPointF(label->width() / 2, label->height() / 2)).toPoint()));
    QVERIFY(x11Type(QStringLiteral("abc")));
    if (then == QLatin1String("minimised")) {
        askToIconify(job);
        QVERIFY(ui->waitFor([&] { return state(job) == iconicState; }, 30000));
    }
    if (then == QLatin1String("lagging")) {
        QVERIFY(display.pauseManager(true));
        paused = true;
    }
    QVERIFY(x11Click(other.middle()));
    if (paused) {
        QTest::qWait(1500);
        QVERIFY(display.pauseManager(false));
        paused = false;
    }
    QVERIFY2(ui->waitFor([&] { return other.hasKeyboard(); }, 30000),
             qPrintable(QStringLiteral("the keyboard in %1, the other program's window %2")
                            .arg(x11InputFocus())
                            .arg(other.window())));
    // From here on (it had it at its coming, as a manager gives a new window the keyboard).
    const int lostBefore = other.focusLost;
    const QString typedThere = then == QLatin1String("minimised") ? QString() : QStringLiteral("XYZUVWRS");
    for (const QChar key : typedThere) {
        QVERIFY(x11Key(key.unicode()));
        QTest::qWait(150);
    }
    // Long enough for anything the program held to have gone somewhere.
    ui->waitFor([&] { return other.pump(), other.focusLost > lostBefore; }, 3500);
    shootScreen(tagged(QStringLiteral("other-program-")));
    other.pump();
    qInfo() << "the field holds" << name->property("text").toString();
    QVERIFY2(other.keys == typedThere,
             qPrintable(QStringLiteral("the other program received \"%1\"").arg(other.keys)));
    QVERIFY2(other.focusLost == lostBefore && other.hasKeyboard(), "the other program lost the keyboard");

    name->setProperty("text", QString());
}

void TstUiX11Typing::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Typing)

#include "tst_ui_x11typing.moc"
