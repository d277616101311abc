// The main window as the operator meets it, over the simulated machine, in the default
// configuration (the axes declared homed at start).
#include "UiWorld.h"

#include "card/Aps.h"
#include "core/About.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/XRay.h"
#include "driver/Adlink.h"
#include "head/Alarm.h"
#include "app/Initializer.h"
#include "records/Project.h"
#include "vision/XImage.h"

#include <QJsonDocument>
#include <QThreadPool>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QScopeGuard>
#include <QSettings>

class TstMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsIdleAndHomed();
    void menusOfTheDefaultConfiguration();
    void pagesSwitchOnlyWhileIdle();
    void windowsByName();
    void windowsOpenBelowTheToolBar();
    void reportWindowsStandOffEachOther();
    void projectWindowOnANewConfiguration();
    void menusFollowTheActivity();
    void towerLightFollowsTheActivity();
    void lampsAreSwitches();
    void exceptionWindow();
    void windowsComeForward();
    void threadsWindow();
    void languageChoice();
    void questionsOpenOnTheirSafeChoice_data();
    void questionsOpenOnTheirSafeChoice();
    void aboutPopup();
    void colourAndDateHelpers();
    void sharedColoursAndFonts();
    void exitClosesTheMachineOnce();

private:
    QString text(const QString &name) const { return ui->text(name); }
    bool enabled(const QString &name) const { return ui->enabled(name); }
    ActiveObject *active() const { return objectRegistry.activeObject; }
    void setActiveId(int id)
    {
        active()->setActiveId(id);
        QCoreApplication::processEvents();
    }
    QString title() const { return ui->window->title(); }
    static QStringList menuTitles(QObject *menuBar)
    {
        QStringList titles;
        const QQmlListReference menus(menuBar, "menus");
        for (qsizetype i = 0; i < menus.count(); ++i)
            titles << menus.at(i)->property("title").toString();
        return titles;
    }

    std::unique_ptr<UiWorld> ui;
    // The menus the bar had when the machine began to come up.
    QStringList menusAtStart;
};

void TstMainWindow::initTestCase()
{
    // Only "ON" opens the simulator window's menu item.
    qputenv("TOVRA_NYMRA", "on");
    qunsetenv("TOVRA_IMAGE_PROC");
    ui = std::make_unique<UiWorld>([this](UiWorld &world) {
        // The start-up serves events while the machine comes up: the bar is drawn then.
        QObject::connect(world.machine->initializer, &Initializer::initBegin, this, [this] {
            for (QWindow *w : QGuiApplication::allWindows())
                if (QObject *bar = w->findChild<QObject *>(QStringLiteral("main.menuBar")))
                    menusAtStart = menuTitles(bar);
        });
    });
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

void TstMainWindow::startsIdleAndHomed()
{
    QCOMPARE(ui->find(QStringLiteral("mainWindow")), ui->window);
    QVERIFY(!ui->find(QStringLiteral("main.noSuchControl")));
    // fast_forward: the axes count as homed without a move, the machine is idle, and no
    // homing popup is offered.
    QVERIFY(objectRegistry.adlink->probed());
    QCOMPARE(active()->activeId(), qint32(ActiveObject::ACT_IDLE));
    QVERIFY(!ui->find(QStringLiteral("popupProbeInit"))->property("visible").toBool());
    QVERIFY(!ui->find(QStringLiteral("popupInit"))->property("visible").toBool());
    QCOMPARE(title(), QStringLiteral("Orvane %1 - Positioning").arg(objectRegistry.about->version()));
    QCOMPARE(text(QStringLiteral("footer.activity")), QStringLiteral("idle [0]"));
    ui->screenshots();
    QVERIFY(QFile::exists(QStringLiteral(HANDLER_SCREENSHOTS "/tst_mainwindow-main.png")));
}

void TstMainWindow::menusOfTheDefaultConfiguration()
{
    const QStringList titles{"&File", "&Pages", "&Tools", "&Windows", "&Reports", "&Languages", "&Help"};
    QCOMPARE(menuTitles(ui->find(QStringLiteral("main.menuBar"))), titles);
    // No Debug nor Users menu while the machine comes up either.
    QCOMPARE(menusAtStart, titles);

    // The Windows menu holds what the configuration enables; "on" is not "ON".
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionException")));
    QVERIFY(ui->waitFor(
        [&] { return ui->find(QStringLiteral("windowException"))->property("visible").toBool(); }));
    QObject *windows = ui->find(QStringLiteral("menuWindows"));
    QCOMPARE(windows->property("count").toInt(), 4);
    UiWorld::escape(ui->window);
    QVERIFY(ui->waitFor(
        [&] { return !ui->find(QStringLiteral("windowException"))->property("visible").toBool(); }));
}

void TstMainWindow::pagesSwitchOnlyWhileIdle()
{
    const QString version = objectRegistry.about->version();
    QCOMPARE(ui->http("POST", QStringLiteral("/page/switch/AutoProg")).status, 200);
    QVERIFY(ui->waitFor([&] { return title() == QStringLiteral("Orvane %1 - Programming").arg(version); }));
    QVERIFY(ui->find(QStringLiteral("main.page"))->property("source").toString().endsWith("AutoProg.qml"));

    // A run holds the page where it is.
    setActiveId(ActiveObject::ACT_AUTOPROG);
    // The route asks on the server's thread before it answers; the window hears of it in
    // an event posted to its own thread then, served here at the latest.
    QSignalSpy asked(active(), &ActiveObject::pageSw);
    QCOMPARE(ui->http("POST", QStringLiteral("/page/switch/AutoConv")).status, 200);
    QCOMPARE(asked.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(title(), QStringLiteral("Orvane %1 - Programming").arg(version));
    setActiveId(ActiveObject::ACT_IDLE);

    // The menu does what the route does.
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuPages"), QStringLiteral("main.actionAutoConv")));
    QVERIFY(ui->waitFor([&] { return title() == QStringLiteral("Orvane %1 - Converting").arg(version); }));

    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("Nowhere is not in .*Positioning.*AutoProg.*AutoConv"));
    emit active()->pageSw(QStringLiteral("Nowhere"));
    QCOMPARE(title(), QStringLiteral("Orvane %1 - Converting").arg(version));
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuPages"), QStringLiteral("main.actionPositioning")));
    QVERIFY(ui->waitFor([&] { return title().endsWith(QStringLiteral(" - Positioning")); }));
}

void TstMainWindow::windowsByName()
{
    QObject *threads = ui->find(QStringLiteral("windowThreads"));
    QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowThreads")).status, 200);
    QVERIFY(ui->waitFor([&] { return threads->property("visible").toBool(); }));
    QCOMPARE(ui->http("POST", QStringLiteral("/window/hide/windowThreads")).status, 200);
    QVERIFY(ui->waitFor([&] { return !threads->property("visible").toBool(); }));

    // Outside the registry: logged with the names it accepts, nothing shown.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("windowImageProc is not in .*windowIoConf.*windowAccountsMgr"));
    emit active()->windowShow(QStringLiteral("windowImageProc"));
    QVERIFY(!ui->find(QStringLiteral("windowImageProc"))->property("visible").toBool());

    // Escape in the main window hides the registered windows but the tool windows.
    for (const char *name : {"windowOptions", "windowMapping", "windowAutoAudit"})
        emit active()->windowShow(QString::fromLatin1(name));
    UiWorld::escape(ui->window);
    QVERIFY(!ui->find(QStringLiteral("windowOptions"))->property("visible").toBool());
    QVERIFY(!ui->find(QStringLiteral("windowMapping"))->property("visible").toBool());
    QVERIFY(ui->find(QStringLiteral("windowAutoAudit"))->property("visible").toBool());
    emit active()->windowHide(QStringLiteral("windowAutoAudit"));
}

// A window opened at its first showing keeps the menu bar and the tool bar with their
// captions in sight, its title bar included: the tall motion-card and options windows too,
// alone and beside each other.
void TstMainWindow::windowsOpenBelowTheToolBar()
{
    auto *header = ui->window->property("header").value<QQuickItem *>();
    QVERIFY(header);
    const int barsBottom = qRound(header->mapToGlobal(QPointF(0, header->height())).y());
    QVERIFY(barsBottom > ui->window->y() + 40);
    // The room a title bar of the platform takes above a window.
    constexpr int titleBar = 30;
    const QRect main = ui->window->geometry();
    for (const QStringList &together : {QStringList{"windowAdlink"}, QStringList{"windowOptions"},
                                        QStringList{"windowIoConf", "windowJob", "windowParcels"}}) {
        for (const QString &name : together)
            emit active()->windowShow(name);
        for (const QString &name : together) {
            auto *window = qobject_cast<QQuickWindow *>(ui->find(name));
            QVERIFY(window);
            // The window is placed once it shows, by its own handler.
            const bool below = ui->waitFor([&] {
                return window->isVisible() && window->frameGeometry().top() >= barsBottom &&
                       window->y() - titleBar >= barsBottom;
            });
            QVERIFY2(below, qPrintable(QStringLiteral("%1 at %2, the bars end at %3")
                                           .arg(name)
                                           .arg(window->y())
                                           .arg(barsBottom)));
            const QRect frame = window->frameGeometry();
            QVERIFY2(frame.left() >= main.left() && frame.right() <= main.right(), qPrintable(name));
        }
        ui->screenshots(QStringLiteral("placed-") + together.first());
        for (const QString &name : together)
            emit active()->windowHide(name);
    }
}

// Two report windows opened from the menu never stand on each other, the second's title
// bar over the first one's: also on a main window too small for steps off the centre.
void TstMainWindow::reportWindowsStandOffEachOther()
{
    const QSize full = ui->window->size();
    const auto restore = qScopeGuard([&] { ui->window->resize(full); });
    for (const QSize host : {full, QSize(1200, 760)}) {
        ui->window->resize(host);
        QVERIFY(ui->waitFor([&] { return ui->window->size() == host; }));
        QVERIFY(ui->clickMenu(QStringLiteral("main.menuReports"), QStringLiteral("main.actionJobReport")));
        QVERIFY(
            ui->clickMenu(QStringLiteral("main.menuReports"), QStringLiteral("main.actionProjectReport")));
        auto *job = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowJobReport")));
        auto *project = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowProjectReport")));
        QVERIFY(ui->waitFor([&] { return job->isVisible() && project->isVisible(); }));
        const QPoint a = job->position();
        const QPoint b = project->position();
        QVERIFY2(qAbs(a.x() - b.x()) >= 40 || qAbs(a.y() - b.y()) >= 40,
                 qPrintable(QStringLiteral("%1,%2 and %3,%4 on a main window of %5 x %6")
                                .arg(a.x())
                                .arg(a.y())
                                .arg(b.x())
                                .arg(b.y())
                                .arg(host.width())
                                .arg(host.height())));
        if (host != full)
            ui->screenshots(QStringLiteral("reports"));
        emit active()->windowHide(QStringLiteral("windowJobReport"));
        emit active()->windowHide(QStringLiteral("windowProjectReport"));
        QVERIFY(ui->waitFor([&] { return !job->isVisible() && !project->isVisible(); }));
    }
}

void TstMainWindow::projectWindowOnANewConfiguration()
{
    // A project configuration arriving during start-up opens nothing.
    setActiveId(ActiveObject::ACT_PROBE);
    emit objectRegistry.project->confRepChanged();
    QVERIFY(!ui->visible(QStringLiteral("windowProject")));
    setActiveId(ActiveObject::ACT_IDLE);
    emit objectRegistry.project->confRepChanged();
    QVERIFY(ui->visible(QStringLiteral("windowProject")));
    UiWorld::escape(ui->window);
    QVERIFY(!ui->visible(QStringLiteral("windowProject")));
}

void TstMainWindow::menusFollowTheActivity()
{
    // A run: the menu bar is closed; the header's Stop is the way to stop.
    setActiveId(ActiveObject::ACT_AUTOPROG);
    QVERIFY(!enabled(QStringLiteral("main.menuTools")));
    QVERIFY(!enabled(QStringLiteral("header.actionOptions")));
    QVERIFY(!enabled(QStringLiteral("footer.input")));
    QCOMPARE(text(QStringLiteral("footer.activity")), QStringLiteral("busy [900]"));
    QVERIFY(!active()->isStopping());
    QVERIFY(ui->click(QStringLiteral("header.actionStop")));
    QVERIFY(active()->isStopping());
    QCOMPARE(text(QStringLiteral("footer.stopping")), QStringLiteral("Stopping"));
    ui->screenshots(QStringLiteral("busy"));
    active()->setIsStopping(false);

    // Teaching selections count as idle.
    setActiveId(600);
    QVERIFY(enabled(QStringLiteral("main.menuTools")));
    QVERIFY(enabled(QStringLiteral("header.actionOptions")));
    QVERIFY(!enabled(QStringLiteral("header.actionStop")));
    QCOMPARE(text(QStringLiteral("footer.activity")), QStringLiteral("setup [600]"));

    setActiveId(ActiveObject::ACT_AUTORELOAD);
    QCOMPARE(text(QStringLiteral("footer.activity")), QStringLiteral("busy [902]"));
    setActiveId(ActiveObject::ACT_IDLE);
    QVERIFY(enabled(QStringLiteral("main.menuTools")));
}

void TstMainWindow::towerLightFollowsTheActivity()
{
    Alarm *alarm = objectRegistry.alarm;
    Config *config = objectRegistry.config;
    const auto shows = [&](const QString &pattern) {
        return alarm->red() == pattern.contains(QLatin1String("red")) &&
               alarm->yellow() == pattern.contains(QLatin1String("yellow")) &&
               alarm->green() == pattern.contains(QLatin1String("green"));
    };
    // Patterns that tell each other apart in the default configuration.
    QVERIFY(config->alarmStatusSetup() != config->alarmStatusIdle());
    QVERIFY(config->alarmStatusError() != config->alarmStatusIdle());

    setActiveId(600);
    QVERIFY(ui->waitFor([&] { return shows(config->alarmStatusSetup()); }, 5000));
    setActiveId(ActiveObject::ACT_AUTOPROG);
    QVERIFY(ui->waitFor([&] { return shows(config->alarmStatusBusy()); }, 5000));
    // An error left by a run: the error pattern, unless the run was a clearing run that
    // ended normally.
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_GENERIC, QStringLiteral("tray missing"), {}, __FILE__, __LINE__));
    setActiveId(ActiveObject::ACT_ERROR);
    QVERIFY(ui->waitFor([&] { return shows(config->alarmStatusError()); }, 5000));
    setActiveId(ActiveObject::ACT_AUTOPROG);
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_AUTO_CLEARING_DONE, QStringLiteral("Clearing done."), {}, __FILE__, __LINE__));
    setActiveId(ActiveObject::ACT_ERROR);
    QVERIFY(ui->waitFor([&] { return shows(config->alarmStatusIdle()); }, 5000));
    setActiveId(ActiveObject::ACT_IDLE);
    QVERIFY(ui->waitFor([&] { return shows(config->alarmStatusIdle()); }, 5000));
    objectRegistry.xray->clear();
    emit active()->windowHide(QStringLiteral("windowException"));
}

void TstMainWindow::lampsAreSwitches()
{
    Alarm *alarm = objectRegistry.alarm;
    const QPoint red = objectRegistry.adlink->ioRedLamp();
    const auto redOutput = [&] {
        qint32 word = 0;
        aps().APS_read_d_output(red.x(), 0, &word);
        return bool(word & (1 << red.y()));
    };
    const bool before = alarm->red();
    QVERIFY(ui->click(QStringLiteral("header.red")));
    QVERIFY(ui->waitFor([&] { return redOutput() == !before && alarm->red() == !before; }));
    QVERIFY(ui->click(QStringLiteral("header.red")));
    QVERIFY(ui->waitFor([&] { return redOutput() == before && alarm->red() == before; }));
}

void TstMainWindow::exceptionWindow()
{
    QObject *window = ui->find(QStringLiteral("windowException"));
    XRay *xray = objectRegistry.xray;
    xray->clear();

    // A vision step without a template: the window opens on its own, newest in red.
    dynamic_cast<XImage *>(objectRegistry.imageVision)->calcUi();
    QVERIFY(ui->waitFor([&] { return window->property("visible").toBool(); }));
    QVERIFY(ui->shown(QStringLiteral("exception.row0.brief")));
    QCOMPARE(text(QStringLiteral("exception.row0.brief")), QStringLiteral("No Template found."));
    QCOMPARE(ui->find(QStringLiteral("exception.row0.brief"))->property("color").value<QColor>(),
             QColor("red"));

    // A clearing run's normal end on top: green, the older one grey.
    xray->onErrorFound(
        exMake(Exx::EX_AUTO_CLEARING_DONE, QStringLiteral("Clearing done."), {}, __FILE__, __LINE__));
    QVERIFY(ui->waitFor(
        [&] { return text(QStringLiteral("exception.row0.brief")) == QStringLiteral("Clearing done."); }));
    QCOMPARE(ui->find(QStringLiteral("exception.row0.brief"))->property("color").value<QColor>(),
             QColor("green"));
    QCOMPARE(ui->find(QStringLiteral("exception.row1.brief"))->property("color").value<QColor>(),
             QColor("lightgrey"));
    QVERIFY(ui->click(QStringLiteral("exception.row1.details")));
    QVERIFY(ui->waitFor([&] { return ui->item(QStringLiteral("exception.row1.attached"))->isVisible(); }));
    QCOMPARE(QJsonDocument::fromJson(text(QStringLiteral("exception.row1.attached")).toUtf8()).isObject(),
             true);
    ui->screenshots(QStringLiteral("errors"));

    // Close leaves only the error, stop and warning states; Escape leaves every state.
    const struct {
        int id;
        bool escape;
        int after;
    } cases[] = {
        {ActiveObject::ACT_AUTOPROG, false, ActiveObject::ACT_AUTOPROG},
        {ActiveObject::ACT_READY, false, ActiveObject::ACT_READY},
        {ActiveObject::ACT_ERROR, true, ActiveObject::ACT_ERROR},
        {ActiveObject::ACT_STOP, false, ActiveObject::ACT_IDLE},
        {ActiveObject::ACT_ERROR, false, ActiveObject::ACT_IDLE},
    };
    for (const auto &c : cases) {
        setActiveId(c.id);
        window->setProperty("visible", true);
        QVERIFY(ui->shown(QStringLiteral("exception.btnClose")));
        if (c.escape)
            UiWorld::escape(qobject_cast<QQuickWindow *>(window));
        else
            QVERIFY(ui->click(QStringLiteral("exception.btnClose")));
        QVERIFY(ui->waitFor([&] { return !window->property("visible").toBool(); }));
        QCOMPARE(int(active()->activeId()), c.after);
    }
    QCOMPARE(text(QStringLiteral("footer.activity")), QStringLiteral("idle [0]"));
    QCOMPARE(xray->rowCount(), 2);

    // A run's end shows the session window as well: Escape while the main window has the
    // keyboard hides both, and the session window's hiding returns the activity to 0, as
    // its Close does (README, a first job).
    setActiveId(ActiveObject::ACT_ERROR);
    emit active()->windowShow(QStringLiteral("windowSession"));
    window->setProperty("visible", true);
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowSession")); }));
    UiWorld::escape(ui->window);
    QVERIFY(ui->waitFor([&] {
        return !window->property("visible").toBool() && !ui->visible(QStringLiteral("windowSession"));
    }));
    QCOMPARE(int(active()->activeId()), int(ActiveObject::ACT_IDLE));

    // Rows stand in the order of the reports: a worker's report reaches the list only
    // when this thread serves it, after a report this thread made meanwhile.
    window->setProperty("visible", true);
    QThreadPool::globalInstance()->start([xray] {
        xray->onErrorFound(
            exMake(Exx::EX_SQLITE_SESSION, QStringLiteral("from a worker"), {}, __FILE__, __LINE__));
    });
    QThreadPool::globalInstance()->waitForDone();
    xray->onErrorFound(exMake(Exx::EX_GENERIC, QStringLiteral("from the interface"), {}, __FILE__, __LINE__));
    QVERIFY(ui->waitFor([&] { return xray->rowCount() == 4; }));
    QVERIFY(ui->waitFor(
        [&] { return text(QStringLiteral("exception.row1.brief")) == QStringLiteral("from a worker"); }));
    QCOMPARE(text(QStringLiteral("exception.row0.brief")), QStringLiteral("from the interface"));
    QCOMPARE(ui->find(QStringLiteral("exception.row0.brief"))->property("color").value<QColor>(),
             QColor("red"));

    // Clear empties the list.
    QVERIFY(ui->shown(QStringLiteral("exception.btnClear")));
    QVERIFY(ui->click(QStringLiteral("exception.btnClear")));
    QCOMPARE(xray->rowCount(), 0);
    QVERIFY(ui->click(QStringLiteral("exception.btnClose")));
    QVERIFY(ui->waitFor([&] { return !window->property("visible").toBool(); }));
}

// The windows stand over the main window (they are its transients). A menu item brings a
// covered window forward and hides only one in front; a window the machine opens comes
// forward without taking the keyboard; each window keeps its own Escape. The platform
// tells no stacking order: the windows' own record of the last raised is the front.
void TstMainWindow::windowsComeForward()
{
    auto *exception = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowException")));
    auto *session = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowSession")));
    for (const char *name :
         {"windowException", "windowSession", "windowOptions", "windowAutoAudit", "windowNymra"})
        QVERIFY2(qobject_cast<QWindow *>(ui->find(QString::fromLatin1(name)))->transientParent() ==
                     ui->window,
                 name);
    const auto raisedAt = [](QQuickWindow *window) { return window->property("raisedAt").toInt(); };
    const auto chooseException = [&] {
        return ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionException"));
    };

    QVERIFY(chooseException());
    QVERIFY(ui->waitFor([&] { return exception->isVisible(); }));
    // The session window opens over it (as at a run's end, here by a remote client).
    emit active()->windowShow(QStringLiteral("windowSession"));
    QVERIFY(ui->waitFor([&] { return session->isVisible(); }));
    session->setPosition(exception->position() + QPoint(40, 40));
    QVERIFY(raisedAt(session) > raisedAt(exception));
    // Covered: the menu raises it and leaves it open.
    QVERIFY(chooseException());
    QVERIFY(ui->waitFor([&] { return raisedAt(exception) > raisedAt(session); }));
    QVERIFY(exception->isVisible());
    QVERIFY(session->isVisible());
    ui->screenshots(QStringLiteral("raised"));
    // In front: the same choice hides it.
    QVERIFY(chooseException());
    QVERIFY(ui->waitFor([&] { return !exception->isVisible(); }));
    QVERIFY(session->isVisible());

    // An error while the operator edits a field of the main window: the exception window
    // comes forward over the session window, the field keeps the keyboard.
    emit active()->windowShow(QStringLiteral("windowException"));
    QVERIFY(ui->waitFor([&] { return exception->isVisible(); }));
    emit active()->windowShow(QStringLiteral("windowSession"));
    QVERIFY(ui->waitFor([&] { return raisedAt(session) > raisedAt(exception); }));
    UiWorld::focus(ui->window);
    QCOMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(ui->window));
    QQuickItem *field = ui->item(QStringLiteral("positioning.camera.outerW"));
    QVERIFY(field);
    field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());
    objectRegistry.xray->onErrorFound(
        exMake(Exx::EX_GENERIC, QStringLiteral("while editing"), {}, __FILE__, __LINE__));
    QVERIFY(ui->waitFor([&] { return raisedAt(exception) > raisedAt(session); }));
    QCoreApplication::processEvents();
    QVERIFY(field->hasActiveFocus());
    QCOMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(ui->window));

    // Escape in the session window hides that one only; in the main window, the rest.
    UiWorld::escape(session);
    QVERIFY(ui->waitFor([&] { return !session->isVisible(); }));
    QVERIFY(exception->isVisible());
    UiWorld::escape(ui->window);
    QVERIFY(ui->waitFor([&] { return !exception->isVisible(); }));
    objectRegistry.xray->clear();
}

void TstMainWindow::threadsWindow()
{
    QObject *window = ui->find(QStringLiteral("windowThreads"));
    emit active()->windowShow(QStringLiteral("windowThreads"));
    QVERIFY(ui->waitFor([&] { return ui->find(QStringLiteral("threads.list")); }));
    QObject *list = ui->find(QStringLiteral("threads.list"));
    QCOMPARE(list->property("count").toInt(), 0);

    active()->_reg(ActiveObject::ACT_AUTOPROG, 4101);
    active()->_reg(ActiveObject::ACT_AUTOPROG, 4102);
    QVERIFY(ui->waitFor([&] { return list->property("count").toInt() == 1; }));
    QVERIFY(ui->waitFor([&] {
        const QString row = active()->data(active()->index(0), ActiveObject::UniqueRole).toString();
        return row.contains(QStringLiteral("900")) && row.contains(QStringLiteral("4101,4102"));
    }));
    QTest::qWait(100);
    ui->screenshots(QStringLiteral("threads"));
    active()->_unreg(ActiveObject::ACT_AUTOPROG, 4101);
    active()->_unreg(ActiveObject::ACT_AUTOPROG, 4102);
    QVERIFY(ui->waitFor([&] { return list->property("count").toInt() == 0; }));
    window->setProperty("visible", false);
}

void TstMainWindow::languageChoice()
{
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuLanguages"), QStringLiteral("main.english")));
    QCOMPARE(objectRegistry.config->lang(), QStringLiteral("en_US"));
    QSettings ini(ui->machine->dir.filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("ui/lang")).toString(), QStringLiteral("en_US"));
    QVERIFY(ui->find(QStringLiteral("main.english"))->property("checked").toBool());
    QVERIFY(!ui->find(QStringLiteral("main.system"))->property("checked").toBool());

    // The restart notice, dismissed with its button.
    QQuickItem *ok = nullptr;
    QVERIFY(ui->waitFor([&] { return (ok = ui->buttonWithText(QStringLiteral("OK"))); }));
    ui->screenshots(QStringLiteral("language"));
    QVERIFY(UiWorld::click(ok));
    QVERIFY(ui->waitFor([&] { return !ui->buttonWithText(QStringLiteral("OK")); }));
}

void TstMainWindow::questionsOpenOnTheirSafeChoice_data()
{
    QTest::addColumn<QString>("question");
    // The button the keyboard is on at the opening (its name, or a standard button's
    // text); empty: none.
    QTest::addColumn<QString>("safe");
    QTest::newRow("close during a run") << "closeQuestion"
                                        << "closeQuestion.cancel";
    QTest::newRow("reset to defaults") << "mdDefault"
                                       << "Cancel";
    QTest::newRow("language notice") << "messageDialogLanguage"
                                     << "OK";
    QTest::newRow("closing after the run") << "closeWaiting"
                                           << "";
}

// Each question the program asks, shown twice with the keyboard moved on (Tab) before it
// closed: at each showing the keyboard is on its safe choice, drawn as focused, whatever had
// it when it last closed; the notice that the window closes after the run has it on no
// button ("Halt and close" is pressed only when the operator means it).
void TstMainWindow::questionsOpenOnTheirSafeChoice()
{
    QFETCH(QString, question);
    QFETCH(QString, safe);
    QObject *popup = ui->find(question);
    QVERIFY(popup);
    const bool duringARun = question.startsWith(QLatin1String("close"));
    const auto after = qScopeGuard([&] {
        popup->setProperty("visible", false);
        setActiveId(ActiveObject::ACT_IDLE);
    });
    for (int showing = 1; showing <= 2; ++showing) {
        if (question == QLatin1String("closeQuestion")) {
            setActiveId(ActiveObject::ACT_AUTOPROG);
            ui->window->close();
        } else if (duringARun) {
            setActiveId(ActiveObject::ACT_AUTOPROG);
            QVERIFY(
                QMetaObject::invokeMethod(ui->window, "ask", Q_ARG(QVariant, QVariant::fromValue(popup))));
        } else {
            QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        }
        QVERIFY(ui->waitFor([&] { return popup->property("opened").toBool(); }));
        auto *host = qobject_cast<QQuickWindow *>(popup->property("parent").value<QQuickItem *>()->window());
        QVERIFY(host && UiWorld::focus(host));
        QQuickItem *focus = nullptr;
        const auto onSafe = [&] {
            focus = host->activeFocusItem();
            if (safe.isEmpty())
                return focus && focus->metaObject()->indexOfSignal("clicked()") < 0;
            return focus && (focus->objectName() == safe || focus->property("text").toString() == safe) &&
                   focus->property("visualFocus").toBool();
        };
        QVERIFY2(ui->waitFor(onSafe),
                 qPrintable(QStringLiteral("showing %1: the keyboard on %2 \"%3\"")
                                .arg(showing)
                                .arg(focus ? focus->objectName() : QStringLiteral("nothing"))
                                .arg(focus ? focus->property("text").toString() : QString())));
        if (showing == 1)
            ui->screenshots(question);
        QTest::keyClick(host, Qt::Key_Tab);
        QVERIFY(QMetaObject::invokeMethod(popup, "close"));
        QVERIFY(ui->waitFor([&] { return !popup->property("visible").toBool() && !host->isVisible(); }));
    }
}

void TstMainWindow::aboutPopup()
{
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuHelp"), QStringLiteral("main.actionAbout")));
    QVERIFY(ui->shown(QStringLiteral("about.turnOff")));
    // The build beside the version: two builds of one version are told apart.
    QCOMPARE(ui->text(QStringLiteral("about.build")),
             QStringLiteral("Build: <b>%1</b>").arg(About::buildMark()));
    ui->screenshots(QStringLiteral("about"));
    QVERIFY(ui->click(QStringLiteral("about.turnOff")));
    QVERIFY(ui->waitFor([&] { return !ui->visible(QStringLiteral("popupAbout")); }));
}

void TstMainWindow::colourAndDateHelpers()
{
    QJSValue utils = ui->engine().importModule(QStringLiteral(":/qt/qml/tovra/content/utils.mjs"));
    QVERIFY(!utils.isError());
    QJSValue invert = utils.property(QStringLiteral("invertColor"));
    const struct {
        const char *in;
        const char *out;
    } colours[] = {
        {"#AF7830", "#5087cf"}, {"#fff", "#000000"}, {"000000", "#ffffff"}, {"#0a0b0c", "#f5f4f3"}};
    for (const auto &c : colours)
        QCOMPARE(invert.call({QString::fromLatin1(c.in)}).toString(), QString::fromLatin1(c.out));
    for (const char *bad : {"#AF783080", "#12345", ""}) {
        const QJSValue thrown = invert.call({QString::fromLatin1(bad)});
        QVERIFY2(thrown.isError(), bad);
        QCOMPARE(thrown.property(QStringLiteral("message")).toString(), QStringLiteral("Invalid HEX color."));
    }
    const QJSValue date = ui->engine().toScriptValue(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    QCOMPARE(utils.property(QStringLiteral("formatDate")).call({date}).toString(),
             QStringLiteral("2026-3-04 05:06:07"));
}

void TstMainWindow::sharedColoursAndFonts()
{
    QQmlComponent component(&ui->engine());
    component.setData("import QtQuick\nimport tovra\nQtObject {\n"
                      "    property color active: Constants.active\n"
                      "    property int fontStatus: Constants.fa.status\n"
                      "    property string fontName: Constants.fa.name\n"
                      "    property string fancy: Constants.fancy.family\n}\n",
                      QUrl(QStringLiteral("qrc:/qt/qml/tovra/content/ConstantsProbe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    QCOMPARE(probe->property("active").value<QColor>(), QColor("#AF7830"));
    QVERIFY(ui->waitFor([&] { return probe->property("fontStatus").toInt() != 2; }));
    // The icon font is compiled in under the name the interface loads.
    QCOMPARE(probe->property("fontStatus").toInt(), 1);
    QVERIFY(!probe->property("fontName").toString().isEmpty());
    QCOMPARE(probe->property("fancy").toString(), QStringLiteral("Consolas"));
}

void TstMainWindow::exitClosesTheMachineOnce()
{
    QSignalSpy quit(&ui->engine(), &QQmlEngine::quit);
    QSignalSpy begin(ui->machine->initializer, &Initializer::uninitBegin);
    QSignalSpy end(ui->machine->initializer, &Initializer::uninitEnd);
    bool quitingShown = false;
    QObject listening;
    // A second close while closing (uninitUi serves events) is ignored.
    connect(ui->machine->initializer, &Initializer::uninitBegin, &listening, [&] {
        QCoreApplication::processEvents();
        quitingShown = ui->find(QStringLiteral("popupQuit"))->property("visible").toBool();
        ui->window->close();
    });
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuFile"), QStringLiteral("main.quitAction")));
    QVERIFY(ui->waitFor([&] { return quit.count() == 1; }, 30000));
    QCOMPARE(begin.count(), 1);
    QCOMPARE(end.count(), 1);
    QVERIFY(quitingShown);
    QVERIFY(active()->isHalting());
    QFile snapshot(ui->machine->snapshotPath());
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(snapshot.readAll()).isObject());
    // Once the machine is closed the window may go.
    ui->window->close();
    QVERIFY(!ui->window->isVisible());
    QCOMPARE(begin.count(), 1);
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
