// The main window in a configuration that opens more of it: quick media roles for input
// and output, the debug menu, the simulator's menu item, and unsafe homing.
#include "UiWorld.h"

#include "XLogCapture.h"
#include "core/ActiveObject.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "media/Io.h"
#include "records/Project.h"

#include <QQmlListReference>
#include <QSignalSpy>

class TstMainWindowRoles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void menusOfTheConfiguration();
    void roleChoiceWritesOnce();
    void roleFollowsRemoteChanges();
    void trayXPairMovesTogether();
    void roleListGoesWithTheKeyboard();
    void defaultsAndSpeed();
    void statusTexts();
    void unsafeHomingSkipsTheCoolDown();

private:
    int currentIndex(const QString &name) const { return ui->find(name)->property("currentIndex").toInt(); }
    QString currentText(const QString &name) const
    {
        return ui->find(name)->property("currentText").toString();
    }
    bool choose(const QString &combo, const QString &entry) { return ui->choose(combo, entry); }
    Option *option() const { return objectRegistry.option; }

    std::unique_ptr<UiWorld> ui;
};

void TstMainWindowRoles::initTestCase()
{
    qputenv("tovra_quick_io", "input,output");
    qputenv("tovra_is_debug_enabled", "true");
    qputenv("TOVRA_NYMRA", "ON");
    qputenv("TOVRA_IMAGE_PROC", "on");
    qputenv("UNSAFE_PROBE", "TRUE");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

void TstMainWindowRoles::menusOfTheConfiguration()
{
    QStringList titles;
    const QQmlListReference menus(ui->find(QStringLiteral("main.menuBar")), "menus");
    for (qsizetype i = 0; i < menus.count(); ++i)
        titles << menus.at(i)->property("title").toString();
    QCOMPARE(titles, QStringList({"&File", "&Pages", "&Tools", "&Windows", "&Reports", "&Languages", "&Debug",
                                  "&Help"}));
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionNymra")));
    QVERIFY(
        ui->waitFor([&] { return ui->find(QStringLiteral("windowNymra"))->property("visible").toBool(); }));
    // Not a registered window: Escape leaves it, its menu item hides it.
    UiWorld::escape(ui->window);
    QVERIFY(ui->find(QStringLiteral("windowNymra"))->property("visible").toBool());
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionNymra")));
    QVERIFY(
        ui->waitFor([&] { return !ui->find(QStringLiteral("windowNymra"))->property("visible").toBool(); }));
    // "on" is not "ON".
    QCOMPARE(ui->find(QStringLiteral("menuWindows"))->property("count").toInt(), 5);

    // Debug > Halt follows the halt flag and writes it.
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuDebug"), QStringLiteral("main.halt")));
    QVERIFY(objectRegistry.activeObject->isHalting());
    objectRegistry.activeObject->setIsHalting(false);
    QVERIFY(!ui->find(QStringLiteral("main.halt"))->property("checked").toBool());
}

void TstMainWindowRoles::roleChoiceWritesOnce()
{
    QVERIFY(ui->item(QStringLiteral("footer.input"))->isEnabled());
    QVERIFY(ui->item(QStringLiteral("footer.output"))->isEnabled());
    QVERIFY(!ui->item(QStringLiteral("footer.aux"))->isEnabled());
    QVERIFY(!ui->item(QStringLiteral("footer.ng"))->isEnabled());
    QCOMPARE(currentText(QStringLiteral("footer.input")), QStringLiteral("TrayM"));

    // TrayA is the aux tray: no run works one tray as input and aux. Refused with the
    // reason in the error list, nothing written, and the choice shows TrayM again.
    XLogCapture log;
    QSignalSpy reported(objectRegistry.xray, &XRay::errorFound);
    QVERIFY(choose(QStringLiteral("footer.input"), QStringLiteral("TrayA")));
    QCOMPARE(option()->ioInput(), int(Io::IOTRAYM));
    QCOMPARE(currentText(QStringLiteral("footer.input")), QStringLiteral("TrayM"));
    QCOMPARE(log.count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
    QCOMPARE(reported.size(), 1);
    QCOMPARE(
        reported.first().first().value<Ex>().brief(),
        QStringLiteral("TrayA cannot be both the input and the auxiliary medium: no run works one medium in "
                       "these two roles. Choose another medium for one of them."));
    ui->screenshots(QStringLiteral("roles-refused"));

    option()->setIoAux(Io::IONONE);
    QVERIFY(choose(QStringLiteral("footer.input"), QStringLiteral("TrayA")));
    QCOMPARE(option()->ioInput(), int(Io::IOTRAYA));
    QCOMPARE(log.count(QStringLiteral("newIo - ui"), QtInfoMsg), 1);
    QCOMPARE(
        ui->http("GET", QStringLiteral("/io")).json().value("ids").toObject().value("input_type").toInt(), 1);
    ui->screenshots(QStringLiteral("roles"));
    option()->setIoInput(Io::IOTRAYM);
    option()->setIoAux(Io::IOTRAYA);
}

void TstMainWindowRoles::roleFollowsRemoteChanges()
{
    XLogCapture log;
    QCOMPARE(ui->http("POST", QStringLiteral("/io"),
                      R"({"input_type":2,"output_type":2,"aux_type":1,"ng_type":7})")
                 .status,
             200);
    QVERIFY(
        ui->waitFor([&] { return currentText(QStringLiteral("footer.input")) == QStringLiteral("TrayM"); }));
    QCOMPARE(log.count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
    QCOMPARE(option()->ioInput(), int(Io::IOTRAYM));

    // A reject tray is no input: no entry selected, nothing written back.
    option()->setIoInput(Io::IOTRAYNG);
    QCOMPARE(currentIndex(QStringLiteral("footer.input")), -1);
    QCOMPARE(option()->ioInput(), int(Io::IOTRAYNG));
    option()->setIoAux(Io::IONONE);
    QCOMPARE(currentText(QStringLiteral("footer.aux")), QStringLiteral("None"));
    QCOMPARE(log.count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
    option()->setIoInput(Io::IOTRAYM);
}

// TrayX is input and output at once: the status bar takes the other side of the pair
// with a tray chosen on one side, and never leaves TrayX on one side only.
void TstMainWindowRoles::trayXPairMovesTogether()
{
    option()->setIoAux(Io::IONONE);
    QVERIFY(choose(QStringLiteral("footer.input"), QStringLiteral("TrayX")));
    QCOMPARE(option()->ioInput(), int(Io::IOTRAYX));
    QCOMPARE(option()->ioOutput(), int(Io::IOTRAYX));
    QVERIFY(
        ui->waitFor([&] { return currentText(QStringLiteral("footer.output")) == QStringLiteral("TrayX"); }));
    ui->screenshots(QStringLiteral("trayx"));
    // A feeder on one side leaves the other on TrayX: refused, with production's words.
    QSignalSpy reported(objectRegistry.xray, &XRay::errorFound);
    QVERIFY(choose(QStringLiteral("footer.input"), QStringLiteral("TubeIn")));
    QCOMPARE(option()->ioInput(), int(Io::IOTRAYX));
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.first().first().value<Ex>().brief(),
             QStringLiteral("Input and output must both be assigned to TrayX simultaneously."));
    QVERIFY(choose(QStringLiteral("footer.output"), QStringLiteral("TrayA")));
    QCOMPARE(option()->ioInput(), int(Io::IOTRAYA));
    QCOMPARE(option()->ioOutput(), int(Io::IOTRAYA));
    option()->setIoInput(Io::IOTRAYM);
    option()->setIoOutput(Io::IOTRAYM);
    option()->setIoAux(Io::IOTRAYA);
}

// A role's list, drawn in a window of its own in front of the others, leaves the keyboard
// with the status bar's window, and closes when that window loses it (to another window of
// the program here) choosing nothing.
void TstMainWindowRoles::roleListGoesWithTheKeyboard()
{
    QQuickItem *combo = ui->item(QStringLiteral("footer.output"));
    QVERIFY(UiWorld::focus(ui->window));
    const QString was = currentText(QStringLiteral("footer.output"));
    QVERIFY(ui->click(combo));
    QObject *popup = combo->property("popup").value<QObject *>();
    QVERIFY(ui->waitFor([&] { return popup->property("visible").toBool(); }));
    QQuickWindow *host = popup->property("contentItem").value<QQuickItem *>()->window();
    QVERIFY(host && host != ui->window && host->isVisible());
    QCOMPARE(QGuiApplication::focusWindow(), ui->window);

    auto *other = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowSession")));
    other->show();
    QVERIFY(UiWorld::focus(other));
    QVERIFY(ui->waitFor([&] { return !popup->property("visible").toBool() && !host->isVisible(); }));
    QCOMPARE(currentText(QStringLiteral("footer.output")), was);
    other->hide();
}

void TstMainWindowRoles::defaultsAndSpeed()
{
    QVERIFY(choose(QStringLiteral("footer.nozzle"), QStringLiteral("N3")));
    QCOMPARE(option()->defaultNozzle(), 2);
    QVERIFY(choose(QStringLiteral("footer.speed"), QStringLiteral("High")));
    QCOMPARE(option()->speed(), 3);
    // Bound both ways: the option moves the selection after the operator's choice.
    option()->setSpeed(1);
    QCOMPARE(currentText(QStringLiteral("footer.speed")), QStringLiteral("Low"));
    option()->setDefaultNozzle(0);
    QCOMPARE(currentText(QStringLiteral("footer.nozzle")), QStringLiteral("N1"));
    // They stay open during a run.
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_AUTOPROG);
    QVERIFY(ui->item(QStringLiteral("footer.device"))->isEnabled());
    QVERIFY(!ui->item(QStringLiteral("footer.input"))->isEnabled());
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
}

void TstMainWindowRoles::statusTexts()
{
    ActiveObject *active = objectRegistry.activeObject;
    // The run's flags show only while a mode runs.
    active->setIsStopping(true);
    QCOMPARE(ui->text(QStringLiteral("footer.stopping")), QString());
    active->setActiveId(ActiveObject::ACT_AUTOCONV);
    QCOMPARE(ui->text(QStringLiteral("footer.stopping")), QStringLiteral("Stopping"));
    QCOMPARE(ui->text(QStringLiteral("footer.halting")), QString());
    active->setIsStopping(false);
    active->setActiveId(ActiveObject::ACT_IDLE);

    // The programmer units' host shows unless it is exactly "localhost".
    const QString host = option()->progHost();
    option()->setProgHost(QStringLiteral("localhost"));
    QVERIFY(!ui->visible(QStringLiteral("footer.nymra")));
    option()->setProgHost(QStringLiteral("LOCALHOST"));
    QVERIFY(ui->visible(QStringLiteral("footer.nymra")));
    QCOMPARE(ui->text(QStringLiteral("footer.nymra")), QStringLiteral("nymra: [LOCALHOST]"));
    option()->setProgHost(host);

    // The socket choice offers the project's sockets per unit.
    Project *project = objectRegistry.project;
    const int size = project->size();
    project->setSize(2);
    QCOMPARE(ui->find(QStringLiteral("footer.socket"))->property("count").toInt(), 2);
    project->setSize(size);
    QCOMPARE(ui->find(QStringLiteral("footer.socket"))->property("count").toInt(), qBound(0, size, 4));
}

void TstMainWindowRoles::unsafeHomingSkipsTheCoolDown()
{
    ui->find(QStringLiteral("popupProbeInit"))->setProperty("visible", true);
    QVERIFY(ui->waitFor([&] { return ui->find(QStringLiteral("probeInit.safety")); }));
    QCOMPARE(ui->find(QStringLiteral("probeInit.safety"))->property("text").toString(),
             QStringLiteral("UNSAFE PROBING"));
    QCOMPARE(ui->find(QStringLiteral("probeInit.countDown"))->property("text").toString(),
             QStringLiteral("Probing Home will be enabled in 0 s"));
    QVERIFY(
        ui->waitFor([&] { return ui->item(QStringLiteral("probeInit.buttonStart"))->isVisible(); }, 3000));
    ui->screenshots(QStringLiteral("unsafe"));
    QVERIFY(ui->click(QStringLiteral("probeInit.buttonStart")));
    QVERIFY(ui->waitFor(
        [&] { return !ui->find(QStringLiteral("popupProbeInit"))->property("visible").toBool(); }, 60000));
    QCOMPARE(objectRegistry.activeObject->activeId(), qint32(ActiveObject::ACT_IDLE));
}

QTEST_MAIN(TstMainWindowRoles)
#include "tst_mainwindow_roles.moc"
