// How the program's windows stack under the window managers a station may run, each in
// turn taking the display over: above the main window in the order they were opened,
// whatever the manager makes of a click into the main window, and a window an error or a
// run's end opens in front of every window open before it, whichever holds the keyboard.
#include "ManagedScreen.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"
#include "records/Session.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

class TstUiX11Stacking : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Stacking(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void windowsOpenedTogetherStackInOrder_data();
    void windowsOpenedTogetherStackInOrder();
    void clicksIntoTheMainWindowKeepWindowsAbove_data();
    void clicksIntoTheMainWindowKeepWindowsAbove();
    void runEndInFrontOfTheWindowWithTheKeyboard_data();
    void runEndInFrontOfTheWindowWithTheKeyboard();
    void runEndsWhileTypingFast_data();
    void runEndsWhileTypingFast();
    void cleanupTestCase();
};

void TstUiX11Stacking::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11Stacking::windowsOpenedTogetherStackInOrder_data()
{
    managerRows();
}

// A job's end opens the session window and, right after, the exception window with
// "Job done.": the one opened last stands in front, under every manager.
void TstUiX11Stacking::windowsOpenedTogetherStackInOrder()
{
    QFETCH(VirtualDisplay::Manager, manager);
    QQuickWindow *session = windowNamed(QStringLiteral("windowSession"));
    QQuickWindow *exception = windowNamed(QStringLiteral("windowException"));
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowHide(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return !frameViewable(session) && !frameViewable(exception); }));
    TAKE_OVER(*this, manager);

    emit objectRegistry.activeObject->windowShow(QStringLiteral("windowSession"));
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_AUTO_JOB_DONE, QStringLiteral("Job done."), {}, __FILE__, __LINE__));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(session) && inFrontOfTheMain(exception); }, 30000));
    // The manager may restack for a while after taking the windows on.
    QVERIFY2(
        ui->waitFor([&] { return level(exception) > level(session); }, 30000),
        qPrintable(QStringLiteral("session %1, exception %2").arg(level(session)).arg(level(exception))));
    shootScreen(QStringLiteral("job-done-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(
        level(exception) > level(session),
        qPrintable(QStringLiteral("session %1, exception %2").arg(level(session)).arg(level(exception))));
    for (const char *name : {"windowException", "windowSession"})
        emit objectRegistry.activeObject->windowHide(QLatin1String(name));
    QVERIFY(ui->waitFor([&] { return !frameViewable(session) && !frameViewable(exception); }));
}

void TstUiX11Stacking::clicksIntoTheMainWindowKeepWindowsAbove_data()
{
    managerRows();
}

// Eight windows opened as from the menus, with a click on the main window's menu bar before
// each, and one on its tool bar at the end: each manager raises the main window at the
// click (jwm lifting its transients in a mixed order, some not at all), and the windows
// stand over it in the order they were opened.
void TstUiX11Stacking::clicksIntoTheMainWindowKeepWindowsAbove()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowAdlink"),        QStringLiteral("windowOnTheFly"),
                            QStringLiteral("windowJobReport"),     QStringLiteral("windowParcels"),
                            QStringLiteral("windowProjectReport"), QStringLiteral("windowCpk"),
                            QStringLiteral("windowSessionReport"), QStringLiteral("windowException")};
    for (const QString &name : names)
        QVERIFY2(windowNamed(name), qPrintable(name));
    QVERIFY(hideAll(names));
    TAKE_OVER(*this, manager);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    QList<QQuickWindow *> shown;
    for (const QString &name : names) {
        QVERIFY2(clickIntoTheMain(QStringLiteral("main.menuBar"), 0.9), qPrintable(name));
        // What the window's entry in the menus does.
        QVERIFY(QMetaObject::invokeMethod(
            ui->window, "toggle", Q_ARG(QVariant, QVariant::fromValue<QObject *>(windowNamed(name)))));
        shown << windowNamed(name);
        QVERIFY2(ui->waitFor([&] { return stackedInOrder(shown); }, 30000), qPrintable(levelsOf(shown)));
    }
    QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
    QVERIFY2(holds([&] { return stackedInOrder(shown); }), qPrintable(levelsOf(shown)));
    shootScreen(QStringLiteral("clicked-") + tag);
    QVERIFY(hideAll(names));
}

void TstUiX11Stacking::runEndInFrontOfTheWindowWithTheKeyboard_data()
{
    managerRows();
}

// The operator types into the Job window's name (opened from the tool bar, the field
// clicked) when a job ends: the session window and "Job done." come in front of it, the
// exception window on top with its text in sight, and the keys typed go on into the field.
// The tool bar's Job then brings the covered Job window in front instead of hiding it.
void TstUiX11Stacking::runEndInFrontOfTheWindowWithTheKeyboard()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowJob"), QStringLiteral("windowSession"),
                            QStringLiteral("windowException")};
    QVERIFY(hideAll(names));
    TAKE_OVER(*this, manager);
    const QList<QQuickWindow *> windows = windowsNamed(names);
    QQuickWindow *job = windows[0];

    QVERIFY(x11ClickOn(ui->item(QStringLiteral("header.actionJob"))));
    QVERIFY2(ui->waitFor([&] { return inFrontOfTheMain(job); }, 30000),
             qPrintable(QStringLiteral("%1; job %2, exposed %3")
                            .arg(levelsOf({job}), job->isVisible() ? "shown" : "hidden")
                            .arg(job->isExposed())));
    QQuickItem *name = ui->shown(QStringLiteral("job.newName"));
    QVERIFY(name);
    QVERIFY(x11ClickOn(name));
    QVERIFY(
        ui->waitFor([&] { return QGuiApplication::focusWindow() == job && name->hasActiveFocus(); }, 30000));
    QVERIFY(x11Type(QStringLiteral("lot")));
    QVERIFY(ui->waitFor([&] { return name->property("text").toString() == QLatin1String("lot"); }, 30000));

    // The run's end, from the run's thread as the production cycle ends its session.
    std::unique_ptr<QThread> run(QThread::create([] { objectRegistry.session->sessionEnd(); }));
    run->start();
    QVERIFY(ui->waitFor([&] { return run->isFinished(); }, 30000));
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_AUTO_JOB_DONE, QStringLiteral("Job done."), {}, __FILE__, __LINE__));
    QVERIFY2(holds([&] { return stackedInOrder(windows); }), qPrintable(levelsOf(windows)));
    shootScreen(QStringLiteral("job-done-over-typing-") + rowTag());
    // The exception window's text is what the screen shows at its middle.
    QVERIFY(seenAt(ui->shown(QStringLiteral("exception.row0.brief"))));
    QCOMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(job));
    QVERIFY(x11Type(QStringLiteral("42")));
    QVERIFY2(ui->waitFor([&] { return name->property("text").toString() == QLatin1String("lot42"); }, 30000),
             qPrintable(name->property("text").toString()));
    name->setProperty("text", QString());

    // The tool bar's Job, with the Job window covered: it comes in front, open (a manager
    // raises the main window and its windows at the click, in an order of its own, before
    // the program has put them back).
    QVERIFY(x11ClickOn(ui->item(QStringLiteral("header.actionJob"))));
    const QList<QQuickWindow *> raised{windows[1], windows[2], job};
    QVERIFY2(holds([&] { return stackedInOrder(raised); }), qPrintable(levelsOf(raised)));
    shootScreen(QStringLiteral("job-raised-by-tool-bar-") + rowTag());
    QVERIFY(hideAll(names));
}

void TstUiX11Stacking::runEndsWhileTypingFast_data()
{
    managerRows();
}

// The operator types fast (a key every 25 ms) into the Job window's name while runs end one
// after another: each end opens the session window and "Job done." in front, and the
// operator's Close takes them away again, with new content built at every showing. Every
// key lands in the field, in order, and the program goes on (TOVRA_RUN_ENDS sets how many
// ends, for a longer stress).
void TstUiX11Stacking::runEndsWhileTypingFast()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QStringList names{QStringLiteral("windowJob"), QStringLiteral("windowSession"),
                            QStringLiteral("windowException")};
    QVERIFY(hideAll(names));
    TAKE_OVER(*this, manager);
    QQuickWindow *job = windowNamed(names[0]);
    QVERIFY(x11ClickOn(ui->item(QStringLiteral("header.actionJob"))));
    QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(job); }, 30000));
    QQuickItem *name = ui->shown(QStringLiteral("job.newName"));
    QVERIFY(name);
    QVERIFY(ui->waitFor([&] { return seenAt(name); }, 30000));
    QVERIFY(x11ClickOn(name));
    QVERIFY(
        ui->waitFor([&] { return QGuiApplication::focusWindow() == job && name->hasActiveFocus(); }, 30000));
    name->setProperty("text", QString());

    const int ends =
        qEnvironmentVariableIsSet("TOVRA_RUN_ENDS") ? qEnvironmentVariableIntValue("TOVRA_RUN_ENDS") : 3;
    QString typed;
    QTimer typing;
    typing.setInterval(25);
    connect(&typing, &QTimer::timeout, [&] {
        const QChar key(char16_t(u'a' + typed.size() % 26));
        if (x11Key(key.unicode()))
            typed += key;
    });
    typing.start();
    for (int end = 0; end < ends; ++end) {
        std::unique_ptr<QThread> run(QThread::create([] { objectRegistry.session->sessionEnd(); }));
        run->start();
        QVERIFY(ui->waitFor([&] { return run->isFinished(); }, 30000));
        objectRegistry.xray->onErrorFound(
            exMake(Exx::EX_AUTO_JOB_DONE, QStringLiteral("Job done."), {}, __FILE__, __LINE__));
        QVERIFY2(ui->waitFor(
                     [&] {
                         return inFrontOfTheMain(windowNamed(names[1])) &&
                                inFrontOfTheMain(windowNamed(names[2]));
                     },
                     30000),
                 qPrintable(QStringLiteral("end %1").arg(end)));
        QTest::qWait(300);
        QVERIFY(hideAll({names[1], names[2]}));
    }
    typing.stop();
    const bool landed = ui->waitFor([&] { return name->property("text").toString() == typed; }, 30000);
    shootScreen(QStringLiteral("run-ends-while-typing-") + rowTag());
    QVERIFY2(landed, qPrintable(QStringLiteral("typed %1 keys, the field holds %2")
                                    .arg(typed.size())
                                    .arg(name->property("text").toString().size())));
    QCOMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(job));
    name->setProperty("text", QString());
    objectRegistry.xray->clear();
    QVERIFY(hideAll(names));
}

void TstUiX11Stacking::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Stacking)

#include "tst_ui_x11stacking.moc"
