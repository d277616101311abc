// The teaching pages of the positioning page over the simulated machine, with the Cpk
// tab and the 3D pin station: trays, tube and reel cells, the units' sockets with their
// re-calculation, the height probe, the lower-camera part, the 3D pin check and the Cpk
// mark.
#include "UiWorld.h"

#include "Pin3dTestService.h"
#include "card/Shim.h"
#include "core/ActiveObject.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Clamp.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Pin3D.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/TubeIn.h"
#include "records/Project.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include <QJsonArray>
#include <QTimer>

#include <cmath>

// Clicks through the teaching pages in a live window and checks the results in the machine's
// objects, on the page itself and, where it matters, in the calls recorded at the motion card's
// shim. One UiWorld serves the whole run, so taught positions, options and the head's place carry
// over from one test to the next, in the order of the slots. The small helpers return bool, so a
// failed click or wait ends the test at its caller's QVERIFY. The 3D pin service is destroyed
// inside pin3dStation, so a test that runs after it finds the station offline.
class TstUiPosTeach : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tabsWithCpk();
    void trayPages();
    void tubeAndReelPages();
    void outputReelCellGap();
    void heightProbeWindow();
    void socketSaveAndRecalculation();
    void unitPagesFollowTheProjectSize();
    void socketAutoSaveSelectsThePaneAgain();
    void lowerCameraPartFromTheDefaultSocket();
    void pin3dStation();
    void cpkMark();

private:
    QString text(const QString &name) const { return ui->text(name); }
    bool visible(const QString &name) const { return ui->visible(name); }
    bool click(const QString &name) const { return ui->click(name); }
    Head *head() const { return objectRegistry.head; }
    ActiveObject *active() const { return objectRegistry.activeObject; }
    // Compares by straight distance, not per axis: an error of 0.003 on both axes is 0.0042 and
    // passes, while 0.004 on both is 0.0057 and fails.
    static bool near(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) < 0.005; }
    // Starts the move and then polls the position for up to 20 s. True means the head is within
    // near()'s tolerance of p; it does not mean that the action has let go of the motion mutex,
    // which is what headIdle() waits for.
    bool headAt(QPointF p)
    {
        head()->cameraToUi(p);
        return ui->waitFor([&] { return near(QPointF(head()->posX(), head()->posY()), p); }, 20000);
    }
    int snr() const { return dynamic_cast<XImage *>(objectRegistry.imageVision)->snrName(); }
    bool chooseTab(const QString &name)
    {
        if (!click(QStringLiteral("positioning.tabs.") + name))
            return false;
        // Lets the events posted by the tab change run before the caller looks for items. Callers
        // still wait with shown() for an item of the new page, since one pass of the event loop
        // does not promise that the page is ready.
        QCoreApplication::processEvents();
        return true;
    }
    Device *device(int d) const { return deviceList.at(d); }
    Socket *socket(int d, int s) const { return device(d)->socketList().at(s); }
    // Lists the places unit by unit and, within a unit, socket by socket. Index 0 is therefore
    // socket(0, 0), which socketSaveAndRecalculation relies on when it replaces all[0].
    QList<QPointF> allSockets() const
    {
        QList<QPointF> list;
        for (Device *unit : std::as_const(deviceList))
            for (Socket *s : unit->socketList())
                list << s->ordXY();
        return list;
    }
    // The pane's window of this name that is shown.
    QQuickWindow *shownWindow(const QString &name) const
    {
        // Several windows can share one object name, such as the height probe of two panes, and
        // hidden ones stay in the application's list. Visibility therefore has to be part of the
        // match, and with two shown the first in the list is returned.
        for (QWindow *w : QGuiApplication::allWindows())
            if (w->objectName() == name && w->isVisible())
                return qobject_cast<QQuickWindow *>(w);
        return nullptr;
    }
    int shownWindows(const QString &name) const
    {
        int n = 0;
        // The comparison binds tighter than the assignment, so each match adds 1 and any other
        // window adds 0.
        for (QWindow *w : QGuiApplication::allWindows())
            n += w->objectName() == name && w->isVisible();
        return n;
    }

    // Every head action the interface started has ended.
    bool headIdle() const
    {
        return ui->waitFor(
            [] {
                // A lock that can be taken shows that no action holds it, and it is given back at
                // once so the next action can start. Trying and polling, instead of a blocking
                // lock, keeps a stuck action from hanging the test: the wait gives up after 60 s.
                if (!motionMutex.try_lock())
                    return false;
                motionMutex.unlock();
                return true;
            },
            60000);
    }
    // An editable box: what it holds, replaced by text and entered.
    bool typeOver(const QString &name, const QString &text) const
    {
        // Goes through the keyboard as an operator would, so the box's own input handling takes
        // part. The text must be Latin-1, because each character is sent as a single char, and the
        // final comparison fails if the box refused or rewrote what was typed.
        QQuickItem *box = ui->item(name);
        if (!box || !ui->click(box))
            return false;
        QQuickWindow *window = box->window();
        // Selects the old content so that the first key replaces it; without this the new text
        // would be added to what the box already held.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        // Return enters the value; the handlers that use it, such as the step count or the cell
        // gap, are triggered by a later click.
        QTest::keyClick(window, Qt::Key_Return);
        return box->property("editText").toString() == text;
    }

    // Declared before ui on purpose of order: members are destroyed in reverse, so a service that
    // still exists at the end outlives the interface that is connected to it.
    std::unique_ptr<Pin3dTestService> service;
    std::unique_ptr<UiWorld> ui;
};

void TstUiPosTeach::initTestCase()
{
    // Both switches are in the environment before UiWorld is constructed, so they are there for
    // whatever reads them while the interface is built. The check for the Cpk tab at the end of
    // this method confirms that the first one took effect.
    qputenv("tovra_is_cpk_enabled", "true");
    qputenv("tovra_is_pin3d_enabled", "true");
    service = std::make_unique<Pin3dTestService>();
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // The port is asked of the running service, so the service has to exist before the option is
    // set. The station may connect some time later; pin3dStation waits for that itself.
    objectRegistry.option->setPin3dHost(QStringLiteral("127.0.0.1"));
    objectRegistry.option->setPin3dPort(service->port());
    QVERIFY(ui->shown(QStringLiteral("positioning.tabs.cpk")));
}

// Runs before each test. A failing QVERIFY leaves a test in the middle, possibly with an injected
// card failure still armed or a mode still active, and both would spoil the next test if they were
// not reset here.
void TstUiPosTeach::init()
{
    shimTest::clearFailures();
    active()->setActiveId(ActiveObject::ACT_IDLE);
}

void TstUiPosTeach::tabsWithCpk()
{
    QCOMPARE(ui->item(QStringLiteral("positioning.tabs"))->property("count").toInt(), 12);
    QCOMPARE(text(QStringLiteral("positioning.tabs.cpk")), QStringLiteral("Cpk"));
}

// Teaches tray M by code, copies it to tray A by click, runs an exchange, and then teaches one
// corner of tray M through the camera and save buttons. The reject tray comes last, for the
// controls it must not have.
void TstUiPosTeach::trayPages()
{
    // Tray A copies tray M's corners, one tray pitch over.
    QVERIFY(chooseTab(QStringLiteral("trayA")));
    QVERIFY(ui->shown(QStringLiteral("positioning.trayA.copy")));
    QCOMPARE(text(QStringLiteral("positioning.trayA.copy")), QStringLiteral("Copy from Tray.M"));
    Tray *trayM = qobject_cast<Tray *>(objectRegistry.trayM);
    Tray *trayA = qobject_cast<Tray *>(objectRegistry.trayA);
    // X falls from the upper left to the upper right corner, so the tray is 100 mm wide and 150 mm
    // deep. Three known corners make a copied shift visible on every one of them.
    trayM->cellUL()->setOrdXY(QPointF(400, 100));
    trayM->cellUR()->setOrdXY(QPointF(300, 100));
    trayM->cellLR()->setOrdXY(QPointF(300, 250));
    QVERIFY(click(QStringLiteral("positioning.trayA.copy")));
    // The two nested abs calls accept a pitch of 161.6 mm in either direction: 238.4 and 561.6
    // both pass for a source at 400.
    QVERIFY(
        ui->waitFor([&] { return std::abs(std::abs(trayA->cellUL()->ordXY().x() - 400) - 161.6) < 0.001; }));
    // Takes the signed shift from the first corner, so that the next checks demand the same shift
    // of the other two. With -161.6 the upper right corner has to be at 138.4, and Y has to stay
    // as it was.
    const double dx = trayA->cellUL()->ordXY().x() - 400;
    QVERIFY(near(trayA->cellUR()->ordXY(), QPointF(300 + dx, 100)));
    QVERIFY(near(trayA->cellLR()->ordXY(), QPointF(300 + dx, 250)));
    // The page shows one decimal, so the expected text is rounded the same way.
    QCOMPARE(text(QStringLiteral("positioning.trayA.cellUL.x")), QString::number(400 + dx, 'f', 1));

    // "Exchange" starts the tray's exchange; its mark shows while it runs.
    QVERIFY(!visible(QStringLiteral("positioning.trayA.exchanging")));
    QVERIFY(click(QStringLiteral("positioning.trayA.exchange")));
    // Waits for the mark as soon as the click returns, since it is visible only during the
    // exchange. The end gets a much longer limit because the simulated tray has to run through its
    // motion.
    QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("positioning.trayA.exchanging")); }));
    ui->screenshots(QStringLiteral("trayA"));
    QVERIFY(ui->waitFor([&] { return !trayA->isExchanging(); }, 60000));
    QVERIFY(!visible(QStringLiteral("positioning.trayA.exchanging")));

    // A corner: the camera goes there and selects the pane; "Save" takes the head's place.
    QVERIFY(chooseTab(QStringLiteral("trayM")));
    QVERIFY(ui->shown(QStringLiteral("positioning.trayM.cellUR.mCamera")));
    QCOMPARE(text(QStringLiteral("positioning.trayM.copy")), QStringLiteral("Copy from Tray.A"));
    QVERIFY(click(QStringLiteral("positioning.trayM.cellUR.mCamera")));
    QCOMPARE(active()->activeId(), qint32(301));
    QCOMPARE(snr(), int(Snrr::SNR_IDENTITY));
    // The target is the corner set by code above, so arriving there shows that the button used the
    // stored place of this corner and not that of a neighbour.
    QVERIFY(
        ui->waitFor([&] { return near(QPointF(head()->posX(), head()->posY()), QPointF(300, 100)); }, 20000));
    // Moves off the stored corner by 2.5 and 1 mm. Saving without this step would write the value
    // that is already there, and the check below could not tell a working button from a dead one.
    QVERIFY(headAt(QPointF(302.5, 101)));
    QVERIFY(click(QStringLiteral("positioning.trayM.cellUR.save")));
    QVERIFY(near(trayM->cellUR()->ordXY(), QPointF(302.5, 101)));
    // The neighbouring corner must keep its place: a save concerns one corner, not the tray.
    QVERIFY(near(trayM->cellUL()->ordXY(), QPointF(400, 100)));

    // The reject tray has neither the copy nor the exchange, nor the presence mark.
    QVERIFY(chooseTab(QStringLiteral("trayNg")));
    QVERIFY(ui->shown(QStringLiteral("positioning.trayNg.cellUL.save")));
    QVERIFY(!visible(QStringLiteral("positioning.trayNg.copy")));
    QVERIFY(!visible(QStringLiteral("positioning.trayNg.exchange")));
    QVERIFY(!visible(QStringLiteral("positioning.trayNg.presence")));
    QVERIFY(click(QStringLiteral("positioning.trayNg.cellLR.mCamera")));
    QCOMPARE(active()->activeId(), qint32(322));
}

void TstUiPosTeach::tubeAndReelPages()
{
    // Fixes the number of tubes before the page is opened, so the limits are known: panes 0 and 1
    // are shown and pane 2 is hidden.
    qobject_cast<TubeIn *>(objectRegistry.tubeIn)->setCellNo(2);
    QVERIFY(chooseTab(QStringLiteral("tubeIn")));
    QVERIFY(ui->shown(QStringLiteral("positioning.tubeIn.cell1.save")));
    QVERIFY(visible(QStringLiteral("positioning.tubeIn.cell0.save")));
    QVERIFY(!visible(QStringLiteral("positioning.tubeIn.cell2.save")));
    QVERIFY(click(QStringLiteral("positioning.tubeIn.cell1.mCamera")));
    QCOMPARE(active()->activeId(), qint32(401));

    // "Steps" 8 and "Step": eight tape steps.
    QVERIFY(chooseTab(QStringLiteral("reelOut")));
    QVERIFY(ui->shown(QStringLiteral("positioning.reelOut.step")));
    QVERIFY(typeOver(QStringLiteral("positioning.reelOut.steps"), QStringLiteral("8")));
    ReelOut *reel = qobject_cast<ReelOut *>(objectRegistry.reelOut);
    // Recording starts right before the click and stops after the reel reports that it is no
    // longer stepping, so the log holds the whole run and none of the typing before it.
    shimTest::startRecording();
    QVERIFY(click(QStringLiteral("positioning.reelOut.step")));
    QVERIFY(ui->waitFor([&] { return !reel->isStepping(); }, 20000));
    int pulses = 0;
    for (const shimTest::Call &call : shimTest::stopRecording())
        if (qstrcmp(call.name, "APS_write_d_channel_output") == 0 &&
            call.args.at(0) == reel->ioDoReelOutStep().x() &&
            call.args.at(2) == reel->ioDoReelOutStep().y() && call.args.at(3) == 1)
            ++pulses;
    QCOMPARE(pulses, 8);
}

void TstUiPosTeach::outputReelCellGap()
{
    QVERIFY(chooseTab(QStringLiteral("reelOut")));
    QVERIFY(ui->shown(QStringLiteral("positioning.reelOut.cell0.save")));
    ReelOut *reel = qobject_cast<ReelOut *>(objectRegistry.reelOut);
    // Cell 0 is left out of the list because the save itself moves it before the gap is asked for;
    // cancelling spares cells 1 to 3 but does not take the save back.
    const QList<QPointF> before{reel->cell1()->ordXY(), reel->cell2()->ordXY(), reel->cell3()->ordXY()};

    // Cancel: nothing.
    QVERIFY(headAt(QPointF(110, 60)));
    QVERIFY(click(QStringLiteral("positioning.reelOut.cell0.save")));
    QVERIFY(ui->shown(QStringLiteral("cellGap.cancel")));
    QVERIFY(click(QStringLiteral("cellGap.cancel")));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("cellGap")); }));
    QCOMPARE((QList<QPointF>{reel->cell1()->ordXY(), reel->cell2()->ordXY(), reel->cell3()->ordXY()}),
             before);

    // OK with 8: the cells follow cell 0 towards the front, 8 mm apart.
    QVERIFY(headAt(QPointF(100, 50)));
    QVERIFY(click(QStringLiteral("positioning.reelOut.cell0.save")));
    QVERIFY(ui->shown(QStringLiteral("cellGap.ok")));
    // Checked while the gap window is still open: cell 0 has its new place before the answer is
    // given.
    QVERIFY(near(reel->cell0()->ordXY(), QPointF(100, 50)));
    QVERIFY(typeOver(QStringLiteral("cellGap.gap"), QStringLiteral("8")));
    ui->screenshots(QStringLiteral("cellGap"));
    QVERIFY(click(QStringLiteral("cellGap.ok")));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("cellGap")); }));
    // X stays that of cell 0 and Y falls by the gap per cell: 50 - 8 = 42, then 34, then 26.
    QVERIFY(near(reel->cell1()->ordXY(), QPointF(100, 42)));
    QVERIFY(near(reel->cell2()->ordXY(), QPointF(100, 34)));
    QVERIFY(near(reel->cell3()->ordXY(), QPointF(100, 26)));
}

// Covers the probe window from a real probing run through results emitted by hand to a card
// failure. The real run has a random result, so the texts of a failure and of a pass are checked
// separately, without depending on which comes first.
void TstUiPosTeach::heightProbeWindow()
{
    QVERIFY(chooseTab(QStringLiteral("trayM")));
    QVERIFY(ui->shown(QStringLiteral("positioning.trayM.cellUL.autoHeight")));
    QVERIFY(click(QStringLiteral("positioning.trayM.cellUL.autoHeight")));
    QVERIFY(ui->waitFor([&] { return shownWindow(QStringLiteral("heightProbe")); }));
    // The pointer is used again after the window has been closed, so the test also relies on the
    // pane hiding and showing one window instead of building a new one each time.
    QQuickWindow *probe = shownWindow(QStringLiteral("heightProbe"));
    QCOMPARE(probe->width(), 600);
    QCOMPARE(probe->height(), 480);
    QCOMPARE(probe->title(), QStringLiteral("Probing height"));
    QVERIFY(ui->shown(QStringLiteral("heightProbe.probeNow")));
    QCOMPARE(text(QStringLiteral("heightProbe.banner")), QStringLiteral("WARNING"));
    ui->screenshots(QStringLiteral("heightProbe"));

    // The probe itself: probing, then the measured height, closed 5 s later. The
    // simulated sensor fails every other time at random: a failure shows its text, and the
    // operator probes again, as often as it takes for all to fail only once in a billion.
    QSignalSpy passed(head(), &Head::heightPass);
    QSignalSpy failed(head(), &Head::heightFail);
    for (int attempt = 0; attempt < 30 && passed.isEmpty(); ++attempt) {
        // A failed attempt ends with the window closed, so it has to be opened again. In the first
        // pass it is still open from above and is not clicked twice.
        if (!probe->isVisible())
            QVERIFY(click(QStringLiteral("positioning.trayM.cellUL.autoHeight")));
        QVERIFY(ui->shown(QStringLiteral("heightProbe.probeNow")));
        // Forgets the previous failure. Otherwise the wait for a result would be satisfied at once
        // by the old one, before the new probe has finished.
        failed.clear();
        QVERIFY(click(QStringLiteral("heightProbe.probeNow")));
        // Read without waiting: the banner has to change within the click's own handling.
        QCOMPARE(text(QStringLiteral("heightProbe.banner")), QStringLiteral("PROBING"));
        QVERIFY(ui->waitFor([&] { return passed.size() + failed.size() > 0; }, 60000));
        // The result can arrive while the action still holds the motion mutex. Waiting for it here
        // keeps the next attempt from meeting a head that is still busy.
        QVERIFY(headIdle());
        if (!failed.isEmpty()) {
            QVERIFY(ui->waitFor(
                [&] { return text(QStringLiteral("heightProbe.banner")) == QStringLiteral("FAILURE"); }));
            // The first argument of the first recorded signal is the failure's text. The page may
            // put more around it, so it has to be contained, not equal.
            QVERIFY(text(QStringLiteral("heightProbe.text")).contains(failed.first().first().toString()));
            QVERIFY(click(QStringLiteral("heightProbe.close")));
        }
    }
    QVERIFY(!passed.isEmpty());
    QVERIFY(
        ui->waitFor([&] { return text(QStringLiteral("heightProbe.banner")) == QStringLiteral("PASS"); }));
    QCOMPARE(text(QStringLiteral("heightProbe.text")), QString::number(passed.first().first().toDouble()));
    QCOMPARE(text(QStringLiteral("heightProbe.countDown")), QStringLiteral("Close in 5 s"));
    ui->screenshots(QStringLiteral("heightPass"));
    QElapsedTimer clock;
    // The clock starts after the pass was seen and the screenshots were taken, when part of the 5
    // s is already gone. The lower limit is therefore 3.5 s, and the wait allows up to 10 s.
    clock.start();
    QVERIFY(ui->waitFor([&] { return !probe->isVisible(); }, 10000));
    QVERIFY2(clock.elapsed() > 3500, qPrintable(QString::number(clock.elapsed())));

    // A failure shows its text; a result while closed is ignored; two open windows both
    // show a result.
    QVERIFY(click(QStringLiteral("positioning.trayM.cellUL.autoHeight")));
    QVERIFY(ui->waitFor([&] { return probe->isVisible(); }));
    // Emits the signal directly, so the result is certain and the head does not move. The search
    // below leaves out the tags and looks for the words alone, which holds whether or not the page
    // interprets the markup.
    emit head()->heightFail(QStringLiteral("<b>no air</b>"));
    QVERIFY(
        ui->waitFor([&] { return text(QStringLiteral("heightProbe.banner")) == QStringLiteral("FAILURE"); }));
    QVERIFY(text(QStringLiteral("heightProbe.text")).contains(QStringLiteral("no air")));
    QVERIFY(click(QStringLiteral("heightProbe.close")));
    QVERIFY(!probe->isVisible());
    // Sent while the window is hidden. If it were taken in, the window would open on a pass; it
    // has to open on the warning instead.
    emit head()->heightPass(7.5);
    QVERIFY(click(QStringLiteral("positioning.trayM.cellUL.autoHeight")));
    QVERIFY(ui->waitFor([&] { return probe->isVisible(); }));
    QCOMPARE(text(QStringLiteral("heightProbe.banner")), QStringLiteral("WARNING"));
    // A second pane opens its own window beside the first. Both listen to the same head, so one
    // signal has to reach both.
    QVERIFY(click(QStringLiteral("positioning.trayM.cellLR.autoHeight")));
    QVERIFY(ui->waitFor([&] { return shownWindows(QStringLiteral("heightProbe")) == 2; }));
    emit head()->heightPass(7.5);
    QCoreApplication::processEvents();
    // The two windows contain items of the same names, so a lookup by name could not tell them
    // apart. The state is read from each window object instead.
    for (QWindow *w : QGuiApplication::allWindows())
        if (w->objectName() == QLatin1String("heightProbe") && w->isVisible())
            QCOMPARE(w->property("state").toString(), QStringLiteral("pass"));
    // Leaving the page closes its windows.
    QVERIFY(chooseTab(QStringLiteral("trayA")));
    QVERIFY(ui->waitFor([&] { return shownWindows(QStringLiteral("heightProbe")) == 0; }));

    // A socket probe that fails reports to the exception window; its window stays on
    // the probing page.
    QVERIFY(chooseTab(QStringLiteral("devices")));
    QVERIFY(ui->shown(QStringLiteral("positioning.d0.s0.autoHeight")));
    clampList.at(0)->switchOff();
    objectRegistry.xray->clear();
    QVERIFY(click(QStringLiteral("positioning.d0.s0.autoHeight")));
    QVERIFY(ui->shown(QStringLiteral("heightProbe.probeNow")));
    // Armed after the window has opened and right before the probe, so that opening it is not
    // affected. QVERIFY makes sure the entry exists in the shim; a mistyped name would otherwise
    // leave the card working.
    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", -2031));
    QVERIFY(click(QStringLiteral("heightProbe.probeNow")));
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowException")); }));
    // The action has to end with the failure still in place. Cleared earlier, the rest of the
    // action could meet a working card and end differently.
    QVERIFY(headIdle());
    shimTest::clearFailures();
    // Neither a pass nor a failure signal reached the window, so its banner has not moved on.
    QCOMPARE(text(QStringLiteral("heightProbe.banner")), QStringLiteral("PROBING"));
    // Puts both windows away so that they do not cover the page in the tests that follow.
    emit active()->windowHide(QStringLiteral("windowException"));
    shownWindow(QStringLiteral("heightProbe"))->setVisible(false);
}

void TstUiPosTeach::socketSaveAndRecalculation()
{
    QVERIFY(chooseTab(QStringLiteral("devices")));
    QVERIFY(ui->shown(QStringLiteral("positioning.d0.s0.save")));
    Socket *origin = socket(0, 0);
    // A copy, not a reference: the socket is saved several times below while every target and the
    // final grid are still measured from this first place.
    const QPointF at = origin->ordXY();
    QList<QPointF> all = allSockets();

    // 2 mm: only that socket. The save and the offer are made in the click's own handler,
    // so once the click has returned there is no offer still to come.
    QVERIFY(headAt(at + QPointF(2, 0)));
    QVERIFY(click(QStringLiteral("positioning.d0.s0.save")));
    QVERIFY(near(origin->ordXY(), at + QPointF(2, 0)));
    QVERIFY(!shownWindow(QStringLiteral("recalc")));
    // Enters the one expected change in the old list, so the comparison proves that the other 63
    // sockets did not move.
    all[0] = origin->ordXY();
    QCOMPARE(allSockets(), all);

    // Another socket 4 mm away: never offered.
    Socket *other = socket(0, 1);
    QVERIFY(headAt(other->ordXY() + QPointF(0, 4)));
    QVERIFY(click(QStringLiteral("positioning.d0.s1.save")));
    QVERIFY(!shownWindow(QStringLiteral("recalc")));
    all = allSockets();

    // 4 mm: offered; Cancel changes nothing.
    QVERIFY(headAt(at + QPointF(0, 4)));
    QVERIFY(click(QStringLiteral("positioning.d0.s0.save")));
    QVERIFY(ui->waitFor([&] { return shownWindow(QStringLiteral("recalc")); }));
    // A guarded pointer, because the window may be deleted when it closes. It then becomes null,
    // and the wait below accepts a deleted window as well as a hidden one.
    QPointer<QQuickWindow> recalc = shownWindow(QStringLiteral("recalc"));
    QCOMPARE(recalc->title(), QStringLiteral("Re-calculate all sockets ?"));
    QCOMPARE(recalc->width(), 640);
    QCOMPARE(recalc->modality(), Qt::WindowModal);
    ui->screenshots(QStringLiteral("recalc"));
    // Taken before Cancel, because the socket itself has already been saved; Cancel declines the
    // re-calculation and leaves that save in force.
    all[0] = origin->ordXY();
    QVERIFY(click(QStringLiteral("recalc.cancel")));
    QVERIFY(ui->waitFor([&] { return recalc.isNull() || !recalc->isVisible(); }));
    QCOMPARE(allSockets(), all);

    // Again, confirmed: every unit places its sockets from the origin, 2 mm high.
    QVERIFY(headAt(at));
    QVERIFY(click(QStringLiteral("positioning.d0.s0.save")));
    QVERIFY(ui->waitFor([&] { return shownWindow(QStringLiteral("recalc")); }));
    QVERIFY(click(QStringLiteral("recalc.confirm")));
    QVERIFY(ui->waitFor([&] { return !shownWindow(QStringLiteral("recalc")); }));
    QVERIFY(near(origin->ordXY(), at));
    // The socket array: units in two columns 170 mm apart (odd units nearer X 0) and four
    // rows; in a unit two columns 40 mm apart and rows 36 mm apart.
    const double rows[4] = {0, 114, 259, 373};
    for (int d = 0; d < 8; ++d) {
        for (int s = 0; s < 8; ++s) {
            // For D3 S5, d % 2 and s % 2 are both 1, so X is the origin's minus 40 and minus 170,
            // 210 in all. s / 2 is 2 and d / 2 is 1, so Y is the origin's plus 72 plus 114, 186 in
            // all.
            const QPointF expected(at.x() - (s % 2) * 40 - (d % 2) * 170,
                                   at.y() + (s / 2) * 36 + rows[d / 2]);
            QVERIFY2(std::hypot(socket(d, s)->ordXY().x() - expected.x(),
                                socket(d, s)->ordXY().y() - expected.y()) < 0.01,
                     qPrintable(QStringLiteral("D%1 S%2").arg(d).arg(s)));
            QCOMPARE(socket(d, s)->ordZ(), 2.0);
        }
    }
    // The remote reading shows the same: 64 socket places, each 2 mm high.
    QList<QJsonArray> ords;
    // Walks the answer without knowing its layout. A value named "ord" with three numbers is taken
    // as a place, and anything else is descended into; a plain number or text converts to an empty
    // object, which ends the recursion. It is a std::function because it has to call itself by
    // name.
    const std::function<void(const QJsonValue &)> collect = [&](const QJsonValue &v) {
        if (v.isArray()) {
            for (const QJsonValue &item : v.toArray())
                collect(item);
            return;
        }
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() == QLatin1String("ord") && it.value().toArray().size() == 3)
                ords << it.value().toArray();
            else
                collect(it.value());
        }
    };
    collect(ui->http("GET", QStringLiteral("/query/property/devices")).json());
    // Eight units of eight sockets. The count comes first, since the loop below would pass on an
    // empty list.
    QCOMPARE(ords.size(), 64);
    for (const QJsonArray &ord : std::as_const(ords))
        QCOMPARE(ord.at(2).toDouble(), 2.0);
}

void TstUiPosTeach::unitPagesFollowTheProjectSize()
{
    Project *project = objectRegistry.project;
    const int size = project->size();
    // A project of two leaves sockets 0 and 1 on the unit's page. The old size is put back at the
    // end for the tests that follow.
    project->setSize(2);
    QVERIFY(chooseTab(QStringLiteral("devices")));
    QVERIFY(ui->shown(QStringLiteral("positioning.devices.d3")));
    // The buttons for the units count from 1 and the panes from 0, so d3 opens the page whose
    // items are named d2.
    QVERIFY(click(QStringLiteral("positioning.devices.d3")));
    QVERIFY(ui->shown(QStringLiteral("positioning.d2.s1.save")));
    QVERIFY(visible(QStringLiteral("positioning.d2.s0.save")));
    QVERIFY(!visible(QStringLiteral("positioning.d2.s2.save")));
    QVERIFY(click(QStringLiteral("positioning.d2.s1.mCamera")));
    QCOMPARE(active()->activeId(), qint32(221));
    QCOMPARE(snr(), int(Snrr::SNR_SOCKETCELL));
    ui->screenshots(QStringLiteral("devices"));

    // While a mode runs the two "Auto. Save" buttons are offered, but nothing starts.
    active()->setActiveId(900);
    QCoreApplication::processEvents();
    // Taken just before the clicks as the reference for "nothing was saved".
    const QList<QPointF> all = allSockets();
    // A measuring run that started would make itself the activity first: the clicks'
    // handlers refuse it before they return, or start it.
    QSignalSpy started(active(), &ActiveObject::activeIdChanged);
    QVERIFY(click(QStringLiteral("positioning.devices.autoSave")));
    QVERIFY(click(QStringLiteral("positioning.d2.autoSave")));
    // The button of a single socket is disabled while the mode runs, unlike the two wider ones,
    // which take the click and refuse it.
    QVERIFY(!ui->enabled(QStringLiteral("positioning.d2.s0.autoSave")));
    QCoreApplication::processEvents();
    QCOMPARE(started.count(), 0);
    QCOMPARE(active()->activeId(), qint32(900));
    QCOMPARE(allSockets(), all);
    active()->setActiveId(0);
    project->setSize(size);
}

void TstUiPosTeach::socketAutoSaveSelectsThePaneAgain()
{
    QVERIFY(chooseTab(QStringLiteral("devices")));
    QVERIFY(ui->shown(QStringLiteral("positioning.devices.d1")));
    QVERIFY(click(QStringLiteral("positioning.devices.d1")));
    QVERIFY(ui->shown(QStringLiteral("positioning.d0.s1.autoSave")));
    QList<int> ids;
    // The context object of the connection. It is declared after ids and so destroyed before it,
    // also when a QVERIFY returns early, and the lambda can never write to a list that is gone.
    QObject listening;
    connect(active(), &ActiveObject::activeIdChanged, &listening, [&] { ids << active()->activeId(); });
    QVERIFY(click(QStringLiteral("positioning.d0.s1.autoSave")));
    // Searches the log instead of the present id, because a short run could enter and leave 800
    // between two polls.
    QVERIFY(ui->waitFor([&] { return ids.contains(800); }));
    QVERIFY(ui->waitFor([&] { return active()->activeId() == 201; }, 60000));
    // Looks at the log from 800 on, so the last entry proves that the pane was selected after the
    // measuring run and not just by the click before it.
    QCOMPARE(ids.mid(ids.indexOf(800)).last(), 201);

    // The unit's and all units' camera-aided saves start the measuring run at idle.
    for (const char *button : {"positioning.d0.autoSave", "positioning.devices.autoSave"}) {
        // The id is reset before the log is cleared, so this change does not remain in it.
        active()->setActiveId(0);
        ids.clear();
        QVERIFY2(click(QLatin1String(button)), button);
        QVERIFY2(ui->waitFor([&] { return ids.contains(800); }), button);
        // All units together take far longer than one socket, hence the limit of two minutes. Any
        // id below 800 counts as the end.
        QVERIFY2(ui->waitFor([&] { return active()->activeId() < 800; }, 120000), button);
    }
}

void TstUiPosTeach::lowerCameraPartFromTheDefaultSocket()
{
    QVERIFY(chooseTab(QStringLiteral("cVision")));
    QVERIFY(ui->shown(QStringLiteral("positioning.cv.pick")));
    QVERIFY(visible(QStringLiteral("positioning.pin3d.check")));
    ui->screenshots(QStringLiteral("cVision"));
    // Works out the place of the head for the default nozzle over the target. The nozzle is read
    // at each call, and the head's own position is compared with that place, not with the
    // socket's.
    const auto wentOver = [&](Socket *target) {
        const int n = objectRegistry.option->defaultNozzle();
        const QPointF over = head()->nozzleXY(target->ordXY(), n);
        return ui->waitFor([&] { return near(QPointF(head()->posX(), head()->posY()), over); }, 30000);
    };
    objectRegistry.option->setDefaultDev(0);
    objectRegistry.option->setDefaultSkt(1);
    // Starts away from the sockets, so reaching the target proves a move.
    QVERIFY(headAt(QPointF(50, 50)));
    QVERIFY(click(QStringLiteral("positioning.cv.pick")));
    QCOMPARE(active()->activeId(), qint32(602));
    QVERIFY(wentOver(socket(0, 1)));
    // The pick goes on after the head has arrived. The next step changes the default unit and
    // sends the head away, which has to wait until the action is over.
    QVERIFY(headIdle());
    // The footer's choice of unit is used by the next click.
    QVERIFY(ui->choose(QStringLiteral("footer.device"), QStringLiteral("D2")));
    // The list shows units from 1 and the option stores them from 0, so "D2" is 1.
    QCOMPARE(objectRegistry.option->defaultDev(), 1);
    active()->setActiveId(0);
    QVERIFY(headAt(QPointF(50, 50)));
    QVERIFY(click(QStringLiteral("positioning.cv.pick")));
    QVERIFY(wentOver(socket(1, 1)));
    QVERIFY(headIdle());
    // Gives the defaults back; pin3dStation and later tests share the same option object.
    objectRegistry.option->setDefaultDev(0);
    objectRegistry.option->setDefaultSkt(0);
}

void TstUiPosTeach::pin3dStation()
{
    QVERIFY(chooseTab(QStringLiteral("cVision")));
    QVERIFY(ui->shown(QStringLiteral("positioning.pin3d.check")));
    Pin3D *pin3d = qobject_cast<Pin3D *>(objectRegistry.pin3D);
    // The connection is made in the background, so the station may still be offline when the page
    // is already shown.
    QVERIFY(ui->waitFor([&] { return pin3d->isOnline(); }, 20000));

    // "Save": the head's place and the default nozzle's height in one click.
    Nozzle *nozzle = nozzleList.at(objectRegistry.option->defaultNozzle());
    QVERIFY(headAt(QPointF(250, 120)));
    // A height other than the resting 0, so that a saved Z can be recognised as the nozzle's.
    nozzle->zToUi(3);
    QVERIFY(ui->waitFor([&] { return std::abs(nozzle->posZ() - 3) < 0.005; }));
    QVERIFY(click(QStringLiteral("positioning.pin3d.save")));
    QVERIFY(near(pin3d->cell0()->ordXY(), QPointF(250, 120)));
    QCOMPARE(pin3d->cell0()->ordZ(), 3.0);
    QCOMPARE(text(QStringLiteral("positioning.pin3d.z")), QStringLiteral("3.0"));
    // Brings the nozzle back to 0 before the head travels again in later tests.
    nozzle->zToUi(0);
    QVERIFY(ui->waitFor([&] { return std::abs(nozzle->posZ()) < 0.005; }));

    // "Check" returns at once: the window keeps running while the station takes 2 s.
    service->setMode(Pin3dTestService::Mode::Answer, "#OK", 2000);
    int ticks = 0;
    QTimer timer;
    // Counts turns of the event loop. A check that blocked the window would hold the timer back
    // for its whole length. At 50 ms, 2 s have room for about 40 ticks, and 10 are enough to allow
    // for a slow machine.
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(click(QStringLiteral("positioning.pin3d.check")));
    // The station answers after 2 s, so a click that waited for the answer could not be back
    // within 1 s.
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(ui->waitFor(
        [&] { return text(QStringLiteral("positioning.pin3d.ack")) == QStringLiteral("#BUSY"); }, 1000));
    QVERIFY(!ui->enabled(QStringLiteral("positioning.pin3d.check")));
    QVERIFY(
        ui->waitFor([&] { return text(QStringLiteral("positioning.pin3d.ack")) == QStringLiteral("#OK"); }));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(ui->enabled(QStringLiteral("positioning.pin3d.check")));
    // The colour belongs to the item around the text, so the parent is kept, and it is read again
    // after the service has gone.
    QObject *ackBox = ui->find(QStringLiteral("positioning.pin3d.ack"))->parent();
    QCOMPARE(ackBox->property("color").value<QColor>(), QColor("green").lighter(150));
    ui->screenshots(QStringLiteral("pin3d"));

    // The service gone: "#DEAD" at once, on grey.
    service.reset();
    QVERIFY(ui->waitFor([&] { return !pin3d->isOnline(); }, 20000));
    QVERIFY(click(QStringLiteral("positioning.pin3d.check")));
    // The short limit separates an immediate answer from one that comes out of a network timeout.
    QVERIFY(ui->waitFor(
        [&] { return text(QStringLiteral("positioning.pin3d.ack")) == QStringLiteral("#DEAD"); }, 1000));
    QVERIFY(ui->enabled(QStringLiteral("positioning.pin3d.check")));
    QCOMPARE(ackBox->property("color").value<QColor>(), QColor("gray").lighter(150));
}

// Drives to the mark, moves off it and saves. The mark's old place is copied first, because every
// expected value is derived from it.
void TstUiPosTeach::cpkMark()
{
    QVERIFY(chooseTab(QStringLiteral("cpk")));
    QVERIFY(ui->shown(QStringLiteral("positioning.cpk.mCamera")));
    DataCpkModel *cpk = objectRegistry.dataCpkModel;
    const QPointF ord = cpk->ord();
    QVERIFY(click(QStringLiteral("positioning.cpk.mCamera")));
    QCOMPARE(active()->activeId(), qint32(600));
    QCOMPARE(snr(), int(Snrr::SNR_CPKMARK));
    QVERIFY(ui->waitFor([&] { return near(QPointF(head()->posX(), head()->posY()), ord); }, 20000));
    QVERIFY(headAt(ord + QPointF(1.25, -0.5)));
    QVERIFY(click(QStringLiteral("positioning.cpk.save")));
    // Waits for the model instead of reading it once, so the save may complete after the click has
    // returned.
    QVERIFY(ui->waitFor([&] { return near(cpk->ord(), ord + QPointF(1.25, -0.5)); }));
    QVERIFY(ui->waitFor([&] {
        // This page shows two decimals, where the tray corners show one.
        return text(QStringLiteral("positioning.cpk.x")) == QString::number(ord.x() + 1.25, 'f', 2);
    }));
}

// Supplies main(), which runs the slots in order. The moc output is included below because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TstUiPosTeach)
#include "tst_ui_posteach.moc"
