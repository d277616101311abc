// Closing the window while a run or the programmer units work, over the simulated
// machine set up for production: the question goes with the run it asked about, and
// "Stop and close" waits for the parts in the sockets.
#include "ProductionUiWorld.h"

#include "app/Initializer.h"
#include "core/ActiveObject.h"
#include "core/LifeCycle.h"
#include "device/Device.h"
#include "device/Socket.h"

#include <QQmlApplicationEngine>

#include <algorithm>

class TstUiCloseRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void questionEndsWithItsRun();
    // Closes the machine: the last case.
    void stopAndCloseWaitsForTheUnits();

private:
    UiWorld &ui() const { return *world->ui; }
    QQuickWindow *quickWindow(const QString &name) const { return qobject_cast<QQuickWindow *>(ui().find(name)); }
    static bool unitProgramming()
    {
        return std::any_of(deviceList.cbegin(), deviceList.cend(),
                           [](const Device *device) { return device->deviceStatus() == Device::DEVICE_RUNNING; });
    }

    std::unique_ptr<ProductionUiWorld> world;
};

void TstUiCloseRun::initTestCase()
{
    // The configuration forces the input pick's correction on; no pin station.
    qputenv("tovra_is_forced_cv", "true");
    qputenv("tovra_is_pin3d_enabled", "false");
    world = std::make_unique<ProductionUiWorld>(0.1);
    QVERIFY(ui().window);
    QVERIFY(QTest::qWaitForWindowExposed(ui().window));
    QCOMPARE(ui().http("POST", QStringLiteral("/page/switch/AutoProg")).status, 200);
    QVERIFY(ui().shown(QStringLiteral("autoProg.btnStart")));
}

// The run ends on its own while the question is open: the question closes, the window
// stays open and takes clicks again, and the windows the end opened come forward only
// after the question is gone.
void TstUiCloseRun::questionEndsWithItsRun()
{
    ActiveObject &active = *objectRegistry.activeObject;
    QSignalSpy begin(ui().machine->initializer, &Initializer::uninitBegin);
    QQuickWindow *host = quickWindow(QStringLiteral("closeHost"));
    QQuickWindow *exception = quickWindow(QStringLiteral("windowException"));
    QQuickWindow *session = quickWindow(QStringLiteral("windowSession"));
    QVERIFY(host && exception && session);
    bool shownOverTheQuestion = false;
    // Heard only while this function's locals live, not when the windows go with the world.
    QObject listening;
    for (QQuickWindow *window : {exception, session}) {
        window->setVisible(false);
        connect(window, &QWindow::visibleChanged, &listening, [&](bool visible) {
            shownOverTheQuestion = shownOverTheQuestion || (visible && host->isVisible());
        });
    }

    world->production.prepare(QStringLiteral("question-run"), 3);
    QVERIFY(ui().click(QStringLiteral("autoProg.btnStart")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_AUTOPROG; }));
    ui().window->close();
    QVERIFY(ui().shown(QStringLiteral("closeQuestion.cancel")));
    // A window of its own over the main window's windows, blocking them while it asks.
    QVERIFY(host->isVisible());
    QCOMPARE(host->transientParent(), static_cast<QWindow *>(ui().window));
    QCOMPARE(host->modality(), Qt::ApplicationModal);
    // Drawn once laid out: the buttons under the text.
    QVERIFY(QTest::qWaitForWindowExposed(host));
    QQuickItem *stop = ui().item(QStringLiteral("closeQuestion.stop"));
    QVERIFY(ui().waitFor([&] { return stop->mapToScene(QPointF()).y() > host->height() / 2; }));
    ui().screenshots(QStringLiteral("question"));

    QVERIFY(ui().waitFor([&] { return active.activeId() < ActiveObject::ACT_AUTOVISION; }, 240000));
    QVERIFY(ui().waitFor([&] { return !ui().visible(QStringLiteral("closeQuestion")) && !host->isVisible(); }));
    QVERIFY(ui().waitFor([&] { return exception->isVisible() && session->isVisible(); }));
    QVERIFY(!shownOverTheQuestion);
    QVERIFY(ui().window->isVisible());
    QCOMPARE(begin.count(), 0);
    QVERIFY(ui().shown(QStringLiteral("exception.row0.brief")));
    QVERIFY(ui().shown(QStringLiteral("session.pass")));
    ui().screenshots(QStringLiteral("question-gone"));

    // The main window takes the operator's clicks: a unit's switch.
    Device *unit = deviceList.at(2);
    QVERIFY(unit->isUsed());
    QVERIFY(ui().waitFor([&] { return ui().enabled(QStringLiteral("autoProg.device2.isUsed")); }));
    QVERIFY(ui().click(QStringLiteral("autoProg.device2.isUsed")));
    QVERIFY(ui().waitFor([&] { return !unit->isUsed(); }));
    unit->setIsUsed(true);
    QVERIFY(ui().click(QStringLiteral("exception.btnClose")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_IDLE; }));
    session->setVisible(false);
}

// "Stop and close" while the units program: the window says it waits, with "Halt and
// close" at hand, and closes once the units have finished the parts in their sockets,
// none of them given up.
void TstUiCloseRun::stopAndCloseWaitsForTheUnits()
{
    ActiveObject &active = *objectRegistry.activeObject;
    QSignalSpy quit(&ui().engine(), &QQmlEngine::quit);
    // What still worked when the close began.
    int jobsAtClose = -1;
    int idAtClose = -1;
    QObject listening;
    connect(ui().machine->initializer, &Initializer::uninitBegin, &listening, [&] {
        jobsAtClose = unitJobsRunning.load();
        idAtClose = active.activeId();
    });
    // Units slow enough that parts are surely in sockets when the choice is made.
    world->production.startUnits(3000);
    world->production.prepare(QStringLiteral("stop-close"), 40);
    QVERIFY(ui().click(QStringLiteral("autoProg.btnStart")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_AUTOPROG; }));
    QVERIFY(ui().waitFor(&TstUiCloseRun::unitProgramming, 120000));

    ui().window->close();
    QVERIFY(ui().shown(QStringLiteral("closeQuestion.stop")));
    QVERIFY(ui().click(QStringLiteral("closeQuestion.stop")));
    QVERIFY(ui().shown(QStringLiteral("closeWaiting.halt")));
    QList<int> programmed;
    for (const Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->socketList())
            if (socket->isRegistered())
                programmed << socket->payloadId();
    QVERIFY(!programmed.isEmpty());
    QVERIFY(unitProgramming());
    QVERIFY(ui().enabled(QStringLiteral("closeWaiting.halt")));
    QVERIFY(!ui().visible(QStringLiteral("closeQuestion")));
    QVERIFY(ui().text(QStringLiteral("closeWaiting.text")).contains(QLatin1String("finish the parts")));
    ui().screenshots(QStringLiteral("waiting"));

    QVERIFY(ui().waitFor([&] { return quit.count() == 1; }, 240000));
    QCOMPARE(jobsAtClose, 0);
    QVERIFY(idAtClose < ActiveObject::ACT_AUTOVISION);
    // Every part that was in a socket got its unit's result (the simulator passes every
    // part), and no part at all got the code of a job given up.
    QStringList ids;
    for (const int id : std::as_const(programmed))
        ids << QString::number(id);
    const QStringList codes = ui().machine->sessions.column(
        QStringLiteral("SELECT code FROM parcel WHERE parcel_id IN (%1)").arg(ids.join(QLatin1Char(','))));
    QCOMPARE(codes.size(), programmed.size());
    for (const QString &code : codes)
        QCOMPARE(code, QStringLiteral("0"));
    QCOMPARE(ui().machine->sessions.column(QStringLiteral("SELECT count(*) FROM parcel WHERE code NOT IN (-1, 0)")),
             QStringList{QStringLiteral("0")});
}

QTEST_MAIN(TstUiCloseRun)
#include "tst_ui_closerun.moc"
