// The positioning page over the simulated machine, without the Cpk tab: jogging the head
// and the nozzles, the vacuum and the clamps, the tabs, and the teaching of the reference
// point, the nozzles' X and the camera's offset.
#include "UiWorld.h"

#include "card/Shim.h"
#include "core/ActiveObject.h"
#include "core/XRay.h"
#include "driver/Adlink.h"
#include "head/Clamp.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Tray.h"
#include "remote/Ws.h"
#include "vision/XImage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <cmath>

// Drives the positioning page through its named buttons and fields, then checks what the click
// should have changed: the head, nozzle and clamp objects, the simulated card's outputs, or the
// labels and colours on the page. One UiWorld is built once and shared by all the tests, so
// positions, taught points, chosen steps and tabs carry over from one test to the next in their
// declared order. Before each test only the injected failures, the held inputs and the active id
// are reset. Moves finish after the click returns, so positions are waited for rather than read at
// once.
class TstUiPositioning : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void jogMovesTheHeadAndTheNozzles();
    void positionFieldsAndRoom();
    void vacuumValvesAndSensorBars();
    void refusedOutputsReachTheExceptionWindow();
    void tabsWithoutCpk();
    void clampButtonsFollowTheClamps();
    void referenceTeaching();
    void nozzleTeaching();

private:
    QString text(const QString &name) const { return ui->text(name); }
    bool enabled(const QString &name) const { return ui->enabled(name); }
    bool click(const QString &name) const { return ui->click(name); }
    Head *head() const { return objectRegistry.head; }
    ActiveObject *active() const { return objectRegistry.activeObject; }
    // The machine's positions settle after a move; compared to a tenth of a step.
    bool near(double a, double b) const { return std::abs(a - b) < 0.005; }
    // The position comes in as a callback, so it is read anew at each try; a plain double would
    // freeze the value it had before the move. The 20000 limits how long a move that never arrives
    // can hold up the run.
    bool waitNear(const std::function<double()> &value, double expected) const
    {
        return ui->waitFor([&] { return near(value(), expected); }, 20000);
    }
    // The head at p, waited for.
    void headAt(QPointF p)
    {
        // The two checks wait for X and then Y, so a caller can count on both axes standing still
        // at p. A failing QVERIFY returns from this helper alone: the test is marked failed, but
        // the calling slot runs on.
        head()->cameraToUi(p);
        QVERIFY(waitNear([&] { return head()->posX(); }, p.x()));
        QVERIFY(waitNear([&] { return head()->posY(); }, p.y()));
    }
    bool output(QPoint point) const
    {
        // The lock is held while shimDo is read, as the simulated card's state is shared. In the
        // point, x selects the output word and y the bit in it: y = 3 tests the mask 1 << 3 = 8.
        QMutexLocker lock(&shimMutex);
        return shimDo.value(point.x()) & (1 << point.y());
    }
    // The scene the vision object is set to, as a number to compare with the Snrr values. The
    // registry's imageVision has to be an XImage for the cast to give an object.
    int snr() const { return dynamic_cast<XImage *>(objectRegistry.imageVision)->snrName(); }
    void chooseTab(const QString &name)
    {
        // The name is the tab's short key, such as "trayM", not the label shown on it. Events are
        // run once after the click so that the page change can get under way; a caller that needs
        // an item of the new page still waits for it to be shown.
        QVERIFY(click(QStringLiteral("positioning.tabs.") + name));
        QCoreApplication::processEvents();
    }

    // Built in initTestCase() and used by every helper above, so none of them may be called before
    // that.
    std::unique_ptr<UiWorld> ui;
};

void TstUiPositioning::initTestCase()
{
    // Set before UiWorld is constructed, so the value is already in the environment when the
    // application starts up inside it. tabsWithoutCpk() relies on it for its count of 11 tabs.
    qputenv("tovra_is_cpk_enabled", "false");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // Seeing one jog button proves that the positioning page itself is up, not just the window;
    // the tests click its items without opening it first.
    QVERIFY(ui->shown(QStringLiteral("positioning.xy.left")));
}

void TstUiPositioning::init()
{
    // A test that stops at a failed check never reaches its own clean-up, so refused calls and
    // held inputs are lifted here, ahead of the next one.
    shimTest::clearFailures();
    shimTest::releaseInputs();
    // A teaching test can end with an id still chosen, as nozzleTeaching() does with 103. The
    // buttons enabled at rest depend on starting from idle.
    active()->setActiveId(ActiveObject::ACT_IDLE);
}

void TstUiPositioning::jogMovesTheHeadAndTheNozzles()
{
    // A start away from the origin leaves travel on both sides for the steps of 5 and 20.
    headAt(QPointF(100, 100));
    QVERIFY(ui->find(QStringLiteral("positioning.xy.step5"))->property("checked").toBool());
    // +X is to the left, +Y to the front.
    const struct {
        // The rows come in opposite pairs, so the head is back at 100, 100 after the fourth.
        const char *button;
        double dx, dy;
    } xy[] = {{"left", 5, 0}, {"right", -5, 0}, {"front", 0, 5}, {"rear", 0, -5}};
    for (const auto &step : xy) {
        // Read again for each button, so each row is judged by its own step and not by the sum of
        // the earlier ones.
        const QPointF from(head()->posX(), head()->posY());
        QVERIFY2(click(QStringLiteral("positioning.xy.") + QLatin1String(step.button)), step.button);
        QVERIFY2(waitNear([&] { return head()->posX(); }, from.x() + step.dx), step.button);
        // Both axes are checked in each row; the one with a step of 0 must stay where it was,
        // which catches a button wired to the wrong axis.
        QVERIFY2(waitNear([&] { return head()->posY(); }, from.y() + step.dy), step.button);
    }
    // Another step.
    QVERIFY(click(QStringLiteral("positioning.xy.step20")));
    // The steps of 5 have cancelled out, so X goes from 100 to 100 + 20 = 120.
    QVERIFY(click(QStringLiteral("positioning.xy.left")));
    QVERIFY(waitNear([&] { return head()->posX(); }, 120));
    // The chosen step outlives this test: positionFieldsAndRoom() expects one click to take X from
    // 200 to 195.
    QVERIFY(click(QStringLiteral("positioning.xy.step5")));

    // +Z is down, with the 1.0 mm step at start; only that nozzle moves.
    Nozzle *n2 = nozzleList.at(2);
    QVERIFY(ui->find(QStringLiteral("positioning.z.step1"))->property("checked").toBool());
    // Nozzle 2 starts at Z 0: one down at step 1 gives 1, one down at step 5 gives 6, and one up
    // at step 1 gives 5.
    QVERIFY(click(QStringLiteral("positioning.z2.down")));
    QVERIFY(waitNear([&] { return n2->posZ(); }, 1));
    QVERIFY(waitNear([&] { return n2->posZ(); }, 1));
    QCOMPARE(text(QStringLiteral("positioning.z2.posZ")), QStringLiteral("1.0"));
    QVERIFY(click(QStringLiteral("positioning.z.step5")));
    QVERIFY(click(QStringLiteral("positioning.z2.down")));
    QVERIFY(waitNear([&] { return n2->posZ(); }, 6));
    QVERIFY(click(QStringLiteral("positioning.z.step1")));
    QVERIFY(click(QStringLiteral("positioning.z2.up")));
    QVERIFY(waitNear([&] { return n2->posZ(); }, 5));
    // An exact comparison fits here, since a nozzle that was never sent anywhere has no settling
    // error to allow for.
    QCOMPARE(nozzleList.at(1)->posZ(), 0.0);

    // A positive angle is counter-clockwise; 90 at start.
    Nozzle *n1 = nozzleList.at(1);
    // The starting angle is read, not assumed, and the three clicks are judged against it: u + 90,
    // back to u, then u - 90.
    const double u = n1->posU();
    QCOMPARE(ui->find(QStringLiteral("positioning.u.angle"))->property("value").toInt(), 90);
    QVERIFY(click(QStringLiteral("positioning.u1.ccw")));
    QVERIFY(waitNear([&] { return n1->posU(); }, u + 90));
    QVERIFY(click(QStringLiteral("positioning.u1.cw")));
    QVERIFY(waitNear([&] { return n1->posU(); }, u));
    QVERIFY(click(QStringLiteral("positioning.u1.cw")));
    QVERIFY(waitNear([&] { return n1->posU(); }, u - 90));
    // Typed angles are held to 0..3600; 0 turns nothing.
    QQuickItem *angle = ui->item(QStringLiteral("positioning.u.angle"));
    angle->setProperty("value", 0);
    shimTest::startRecording();
    QVERIFY(click(QStringLiteral("positioning.u1.ccw")));
    // Waiting for the pool matters when no move is expected: checked straight after the click, the
    // angle would still be the old one even if a turn were about to start.
    QVERIFY(ui->poolIdle());
    QVERIFY(near(n1->posU(), u - 90));
    // The angle field belongs to the shared page, so its starting value is put back.
    angle->setProperty("value", 90);

    // The zeros: every nozzle to Z 0 and U 0, the camera to the origin.
    QVERIFY(click(QStringLiteral("positioning.u.zero")));
    QVERIFY(click(QStringLiteral("positioning.z.zero")));
    // Nozzle 2 comes back from Z 5 and nozzle 1 from its turned angle, while the others must
    // simply be at 0.
    for (Nozzle *nozzle : nozzleList) {
        QVERIFY(waitNear([&] { return nozzle->posZ(); }, 0));
        QVERIFY(waitNear([&] { return nozzle->posU(); }, 0));
    }
    QVERIFY(click(QStringLiteral("positioning.xy.zero")));
    QVERIFY(waitNear([&] { return head()->posX(); }, 0));
    QVERIFY(waitNear([&] { return head()->posY(); }, 0));
    shimTest::stopRecording();
}

void TstUiPositioning::positionFieldsAndRoom()
{
    headAt(QPointF(200, 150));
    // Builds the expected label from the head's present position: the travel left to the positive
    // limit, then to the negative one. With limits of 500 and -10, X = 200 would read "300.0 -
    // 210.0".
    const auto room = [&] {
        return QStringLiteral("%1 - %2")
            .arg(head()->limitsp().x() - head()->posX(), 0, 'f', 1)
            .arg(head()->posX() - head()->limitsn().x(), 0, 'f', 1);
    };
    QCOMPARE(text(QStringLiteral("positioning.ordX")), room());
    // Y is worked out from the 150 that was asked for, so a head standing elsewhere shows up as a
    // wrong label.
    QCOMPARE(text(QStringLiteral("positioning.ordY")), QStringLiteral("%1 - %2")
                                                           .arg(head()->limitsp().y() - 150, 0, 'f', 1)
                                                           .arg(150 - head()->limitsn().y(), 0, 'f', 1));
    QCOMPARE(text(QStringLiteral("positioning.xy.posX")), QStringLiteral("200.0"));
    QCOMPARE(text(QStringLiteral("positioning.xy.posY")), QStringLiteral("150.0"));
    QVERIFY(click(QStringLiteral("positioning.xy.right")));
    QVERIFY(waitNear([&] { return head()->posX(); }, 195));
    // The head can arrive before the label is redrawn, so the text is waited for. room() is worked
    // out again at each try and follows the last of the settling.
    QVERIFY(ui->waitFor([&] { return text(QStringLiteral("positioning.ordX")) == room(); }));
    QCOMPARE(text(QStringLiteral("positioning.xy.posX")), QStringLiteral("195.0"));

    // Letters never reach the field, and an empty field moves nothing.
    QQuickItem *fieldX = ui->item(QStringLiteral("positioning.xy.posX"));
    // Emptied through the property, so that whatever is found in the field afterwards can only
    // have come from the typed letters.
    fieldX->setProperty("text", QString());
    UiWorld::type(fieldX, QStringLiteral("abc"));
    QCOMPARE(text(QStringLiteral("positioning.xy.posX")), QString());
    shimTest::startRecording();
    QVERIFY(click(QStringLiteral("positioning.xy.mv")));
    // The recording may be closed only after the click's work is done, or a late move call would
    // be missing from it.
    QVERIFY(ui->poolIdle());
    // The recorded calls are searched by name for "move", in lower case as the comparison is
    // case-sensitive. Other calls to the card, such as polling, may appear in the list.
    for (const shimTest::Call &call : shimTest::stopRecording())
        QVERIFY2(!QByteArray(call.name).contains("move"), call.name);
    QVERIFY(near(head()->posX(), 195));

    // Numbers typed over both fields: the camera goes there.
    UiWorld::type(fieldX, QStringLiteral("123.5"));
    QQuickItem *fieldY = ui->item(QStringLiteral("positioning.xy.posY"));
    // The X field is still empty from the step above, but Y holds its old number, and the typed
    // digits must stand alone in it.
    fieldY->setProperty("text", QString());
    UiWorld::type(fieldY, QStringLiteral("80"));
    QVERIFY(click(QStringLiteral("positioning.xy.mv")));
    QVERIFY(waitNear([&] { return head()->posX(); }, 123.5));
    QVERIFY(waitNear([&] { return head()->posY(); }, 80));
    ui->screenshots(QStringLiteral("refPoint"));
}

void TstUiPositioning::vacuumValvesAndSensorBars()
{
    Nozzle *n1 = nozzleList.at(1);
    // Each output is addressed by a point of word and bit, the form output() takes.
    const QPoint supply = n1->ioDoVacuumSupply();
    const QPoint release = n1->ioDoVacuumRelease();
    // Each row names a button and the state both valves must have after it; no row has supply and
    // release open together. The last one opens the supply again so that mute has something to
    // shut.
    const struct {
        const char *button;
        bool supply, release;
    } valves[] = {
        {"vacm", true, false}, {"break", false, true}, {"shut", false, false}, {"vacm", true, false}};
    for (const auto &valve : valves) {
        QVERIFY2(click(QStringLiteral("positioning.air1.") + QLatin1String(valve.button)), valve.button);
        // Read without waiting: the click has to have written the outputs by the time it returns.
        QCOMPARE(output(supply), valve.supply);
        QCOMPARE(output(release), valve.release);
        QCOMPARE(n1->vacuumOn(), valve.supply);
    }
    // Mute shuts all four.
    nozzleList.at(3)->puffUi();
    // Nozzle 1 is on vacuum and nozzle 3 has just been puffed, so mute is tried on more than
    // valves that are already shut.
    QVERIFY(click(QStringLiteral("positioning.air.mute")));
    for (Nozzle *nozzle : nozzleList) {
        QVERIFY(!output(nozzle->ioDoVacuumSupply()));
        QVERIFY(!output(nozzle->ioDoVacuumRelease()));
    }

    // The sensor of nozzle 2 alone: only the third bar is light green.
    for (Nozzle *nozzle : nozzleList)
        shimTest::holdInput(nozzle->ioDiVacuumState().x(), nozzle->ioDiVacuumState().y(),
                            nozzle->nozzleId() == 2);
    // The held inputs reach the nozzles with a later poll. Waiting for one that is on and one that
    // is off shows that the new readings have been taken over.
    QVERIFY(ui->waitFor(
        [&] { return nozzleList.at(2)->vacuumSensorOn() && !nozzleList.at(1)->vacuumSensorOn(); }));
    // Lets pending updates reach the bars before their colours are read.
    QCoreApplication::processEvents();
    for (int n = 0; n < 4; ++n) {
        const QColor fill =
            ui->find(QStringLiteral("positioning.air%1.bar").arg(n))->property("color").value<QColor>();
        // QColor's comparison includes the colour model, so the expected colours are built as HSV;
        // the same shade given as RGB would not be equal.
        QCOMPARE(fill, n == 2 ? QColor::fromHsvF(0.3, 0.5, 1.0) : QColor::fromHsvF(0, 0, 0.5));
    }
    shimTest::releaseInputs();
}

void TstUiPositioning::refusedOutputsReachTheExceptionWindow()
{
    // Emptied first, so that the error found below must come from this click.
    objectRegistry.xray->clear();
    // The refusal stays in force until clearFailures(), so it also meets the clamp's click further
    // down.
    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", -2031));
    QVERIFY(click(QStringLiteral("positioning.air0.vacm")));
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowException")); }));
    QCOMPARE(objectRegistry.xray->ex().error(), Exx::EX_ADLINK);
    // A refused write must not be remembered as vacuum on.
    QVERIFY(!nozzleList.at(0)->vacuumOn());
    ui->screenshots(QStringLiteral("refused"));
    emit active()->windowHide(QStringLiteral("windowException"));
    // The window has to be gone before the second refusal; otherwise the next wait would be
    // satisfied by the one still open.
    QVERIFY(ui->waitFor([&] { return !ui->visible(QStringLiteral("windowException")); }));

    objectRegistry.xray->clear();
    Clamp *clamp = clampList.at(5);
    QVERIFY(!clamp->lastSW());
    QVERIFY(click(QStringLiteral("positioning.clamp5")));
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowException")); }));
    QCOMPARE(objectRegistry.xray->ex().error(), Exx::EX_ADLINK);
    // Still open for business: the button shows the clamp as it stayed.
    QVERIFY(!clamp->lastSW());
    QVERIFY(!ui->find(QStringLiteral("positioning.clamp5"))->property("checked").toBool());
    shimTest::clearFailures();
    emit active()->windowHide(QStringLiteral("windowException"));
    // The same button works once the card accepts writes again, so a refusal leaves no lock
    // behind.
    QVERIFY(click(QStringLiteral("positioning.clamp5")));
    QVERIFY(clamp->lastSW());
    // The clamp is left off, as it was found.
    clamp->switchOff();
}

void TstUiPositioning::tabsWithoutCpk()
{
    QQuickItem *bar = ui->item(QStringLiteral("positioning.tabs"));
    QCOMPARE(bar->property("count").toInt(), 11);
    // The labels and the short names are matched by position, so a new tab needs an entry at the
    // same place in both lists and a new count above.
    const QStringList texts{"Ref. Point", "C-Vision", "Devices", "ReelIn1", "ReelIn2", "ReelOut",
                            "TrayM",      "TrayA",    "TrayNg",  "TubeIn",  "TubeOut"};
    const QStringList names{"refPoint", "cVision", "devices", "reelIn1", "reelIn2", "reelOut",
                            "trayM",    "trayA",   "trayNg",  "tubeIn",  "tubeOut"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(text(QStringLiteral("positioning.tabs.") + names[i]), texts[i]);
    QVERIFY(!ui->find(QStringLiteral("positioning.tabs.cpk")));

    // A page lives only while its tab is chosen.
    QObject *loader = ui->find(QStringLiteral("positioning.page"));
    QVERIFY(ui->find(QStringLiteral("positioning.ref.camTo")));
    // A QPointer turns null when its object is destroyed, which tells a page that was deleted from
    // one that is merely hidden. The reference page must be the one loaded here; no earlier test
    // has chosen another tab.
    QPointer<QObject> first = loader->property("item").value<QObject *>();
    chooseTab(QStringLiteral("trayM"));
    QVERIFY(ui->waitFor([&] { return first.isNull(); }));
    QVERIFY(!ui->find(QStringLiteral("positioning.ref.camTo")));
    // The tray pages are told apart by what they are given: this one must hold the registry's own
    // trayM object and the id 300.
    QCOMPARE(loader->property("item").value<QObject *>()->property("tray").value<QObject *>(),
             static_cast<QObject *>(objectRegistry.trayM));
    QCOMPARE(loader->property("item").value<QObject *>()->property("activeId").toInt(), 300);
    chooseTab(QStringLiteral("refPoint"));
    QVERIFY(ui->shown(QStringLiteral("positioning.ref.camTo")));
    QVERIFY(loader->property("item").value<QObject *>() != nullptr);
}

void TstUiPositioning::clampButtonsFollowTheClamps()
{
    Clamp *clamp = clampList.at(3);
    const QString button = QStringLiteral("positioning.clamp3");
    // Item names count from 0 and labels from 1, so index 3 reads "Clamp4".
    QCOMPARE(text(button), QStringLiteral("Clamp4"));
    // Fill and border are looked up afresh on each call. They show different things: the fill
    // follows the switched state and the border the ready input.
    const auto fill = [&] {
        QObject *background = ui->find(button)->property("background").value<QObject *>();
        return background->property("color").value<QColor>();
    };
    const auto border = [&] {
        QObject *background = ui->find(button)->property("background").value<QObject *>();
        return background->property("border").value<QObject *>()->property("color").value<QColor>();
    };
    QVERIFY(!clamp->lastSW());
    QVERIFY(click(button));
    QVERIFY(clamp->lastSW());
    QVERIFY(output(clamp->ioDoClampOn()));
    QCOMPARE(fill(), QColor("lightgreen"));
    // The simulated ready input follows the output.
    QVERIFY(ui->waitFor([&] { return clamp->realOn(); }));
    QVERIFY(ui->waitFor([&] { return border() == QColor("darkgreen"); }));
    QVERIFY(click(button));
    QVERIFY(!clamp->lastSW());
    QVERIFY(!output(clamp->ioDoClampOn()));
    QVERIFY(fill() != QColor("lightgreen"));

    // Switched elsewhere after the clicks: the button still follows.
    clamp->switchOn();
    // A click on a checkable button changes its checked state by itself, so the state must still
    // follow the clamp after that. These switches bypass the button to prove it.
    QVERIFY(ui->waitFor([&] { return ui->find(button)->property("checked").toBool(); }));
    clamp->switchOff();
    QVERIFY(ui->waitFor([&] { return !ui->find(button)->property("checked").toBool(); }));

    // A ready input that does not follow: light green with a grey border.
    shimTest::holdInput(clamp->ioDiClampReady().x(), clamp->ioDiClampReady().y(), false);
    // The clamp must already read as not ready before the click, so that any later change could
    // only come from the input wrongly following.
    QVERIFY(ui->waitFor([&] { return !clamp->realOn(); }));
    QVERIFY(click(button));
    // The card's inputs are read at every poll and handed to the clamp after. The second
    // poll heard of after the click read them after it: by then the clamp has seen the
    // input that did not follow.
    int polls = 0;
    // The queued connection delivers the signal through this thread's event loop, so the counter
    // is touched only while waitFor runs events. Polls of other boards are not counted.
    const QMetaObject::Connection polled = connect(
        objectRegistry.adlink, &Adlink::apsDiUpdated, this,
        [&](qint32 board) { polls += board == clamp->ioDiClampReady().x() ? 1 : 0; }, Qt::QueuedConnection);
    // One poll is not enough: it may have read the inputs just before the click and been announced
    // just after it.
    QVERIFY(ui->waitFor([&] { return polls >= 2; }));
    // The lambda holds references to locals of this test, so it must not stay connected once they
    // are gone.
    disconnect(polled);
    QVERIFY(clamp->lastSW());
    QVERIFY(!clamp->realOn());
    QCOMPARE(fill(), QColor("lightgreen"));
    QCOMPARE(border(), QColor("grey"));
    // Switches the clamp off again for the tests that follow.
    QVERIFY(click(button));
}

void TstUiPositioning::referenceTeaching()
{
    chooseTab(QStringLiteral("refPoint"));
    QVERIFY(ui->shown(QStringLiteral("positioning.ref.camTo")));
    // At rest only the moves are offered.
    QStringList on{"positioning.ref.camTo"};
    QStringList off{"positioning.ref.save", "positioning.ref.autoSave"};
    for (int n = 0; n < 4; ++n) {
        const QString pane = QStringLiteral("positioning.refNozzle%1.").arg(n);
        const QString offset = QStringLiteral("positioning.nozzle0Off%1.").arg(n);
        // With the two reference buttons this makes 1 + 4 * 2 = 9 that must be enabled and 2 + 4 *
        // 6 = 26 that must not.
        on << pane + "lowCam" << offset + "toRef";
        off << pane + "save" << pane + "autoSave" << offset + "save" << offset + "camToRing"
            << offset + "saveRing" << offset + "autoSave";
    }
    for (const QString &name : std::as_const(on))
        QVERIFY2(enabled(name), qPrintable(name));
    // The item has to be found first, so a misspelt or missing name fails instead of passing as
    // disabled.
    for (const QString &name : std::as_const(off))
        QVERIFY2(ui->find(name) && !enabled(name), qPrintable(name));

    // "Cam. To": id 100, also to the push clients, the reference scene and the camera there.
    QWebSocket client;
    // The spy and the connection are in place before the click, as a message pushed earlier would
    // not be seen. The port is asked of the running server, so none is fixed here.
    QSignalSpy pushed(&client, &QWebSocket::textMessageReceived);
    const quint16 wsPort = static_cast<Ws *>(objectRegistry.ws)->serverPort();
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(wsPort)));
    QVERIFY(ui->waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    // Copied now, because the save below overwrites the reference point and the expected values
    // are counted from the old one.
    const QPointF ref = head()->ordRef();
    QVERIFY(click(QStringLiteral("positioning.ref.camTo")));
    QCOMPARE(active()->activeId(), qint32(100));
    QCOMPARE(snr(), int(Snrr::SNR_REFPOINT));
    QVERIFY(waitNear([&] { return head()->posX(); }, ref.x()));
    QVERIFY(waitNear([&] { return head()->posY(); }, ref.y()));
    QVERIFY(ui->waitFor([&] {
        for (const QList<QVariant> &message : std::as_const(pushed))
            if (message.at(0).toString().contains(QLatin1String("100")))
                return true;
        return false;
    }));
    QVERIFY(enabled(QStringLiteral("positioning.ref.save")));
    QVERIFY(enabled(QStringLiteral("positioning.ref.autoSave")));

    // "Save": the head's position becomes the reference point; labels and remote follow.
    headAt(QPointF(ref.x() + 1.5, ref.y() - 2.25));
    // With a reference of 10, 20 the head would stand at 11.5, 17.75, and that pair must then
    // appear in the head object, the labels and the HTTP answer. The two shifts differ in size and
    // sign, so swapped axes would be noticed.
    QVERIFY(click(QStringLiteral("positioning.ref.save")));
    QVERIFY(near(head()->ordRef().x(), ref.x() + 1.5));
    QVERIFY(near(head()->ordRef().y(), ref.y() - 2.25));
    QCOMPARE(text(QStringLiteral("positioning.ref.x")), QString::number(ref.x() + 1.5, 'f', 2));
    QCOMPARE(text(QStringLiteral("positioning.ref.y")), QString::number(ref.y() - 2.25, 'f', 2));
    const QJsonObject property = ui->http("GET", QStringLiteral("/property")).json();
    const QJsonArray refOrd =
        property.value(QStringLiteral("head")).toObject().value(QStringLiteral("RefOrd")).toArray();
    // The size is checked before the elements are read.
    QCOMPARE(refOrd.size(), 2);
    QVERIFY(near(refOrd.at(0).toDouble(), ref.x() + 1.5));
    QVERIFY(near(refOrd.at(1).toDouble(), ref.y() - 2.25));
    ui->screenshots(QStringLiteral("refSelected"));

    // The offset of nozzle 2: at the reference point, then over the ring.
    QVERIFY(click(QStringLiteral("positioning.nozzle0Off2.toRef")));
    QCOMPARE(active()->activeId(), qint32(109));
    QVERIFY(!enabled(QStringLiteral("positioning.ref.save")));
    // Choosing nozzle 2 opens two of its buttons and leaves the other nozzles' closed. The ring's
    // saves stay closed until the camera has been sent to the ring.
    for (int n = 0; n < 4; ++n) {
        const QString offset = QStringLiteral("positioning.nozzle0Off%1.").arg(n);
        QCOMPARE(enabled(offset + "save"), n == 2);
        QCOMPARE(enabled(offset + "camToRing"), n == 2);
        QVERIFY(!enabled(offset + "saveRing"));
        QVERIFY(!enabled(offset + "autoSave"));
    }
    // Here the nozzle, not the camera, is to be over the point, so the expected head position is
    // nozzleXY() of the reference saved above, not the reference itself.
    const QPointF atRef = head()->nozzleXY(head()->ordRef(), 2);
    QVERIFY(waitNear([&] { return head()->posX(); }, atRef.x()));
    QVERIFY(waitNear([&] { return head()->posY(); }, atRef.y()));
    QVERIFY(click(QStringLiteral("positioning.nozzle0Off2.camToRing")));
    QCOMPARE(active()->activeId(), qint32(110));
    QCOMPARE(snr(), int(Snrr::SNR_RING));
    // The second stage swaps the buttons: the first save closes and the two ring saves open, while
    // the move to the ring can be repeated.
    QVERIFY(!enabled(QStringLiteral("positioning.nozzle0Off2.save")));
    QVERIFY(enabled(QStringLiteral("positioning.nozzle0Off2.camToRing")));
    QVERIFY(enabled(QStringLiteral("positioning.nozzle0Off2.saveRing")));
    QVERIFY(enabled(QStringLiteral("positioning.nozzle0Off2.autoSave")));
    QVERIFY(waitNear([&] { return head()->posX(); }, head()->ordRef().x()));
    // The camera stands a little off the ring: the offset takes the difference.
    headAt(head()->ordRef() + QPointF(0.5, -0.25));
    // Kept by value for the comparison after the save. The test asks that the offset changed and
    // that the label shows the new one, not by how much.
    const QPointF offBefore = head()->nozzle0Off();
    QVERIFY(click(QStringLiteral("positioning.nozzle0Off2.saveRing")));
    QVERIFY(head()->nozzle0Off() != offBefore);
    QCOMPARE(text(QStringLiteral("positioning.ref.offX")), QString::number(head()->nozzle0Off().x(), 'f', 2));
    // Saving at the ring ends the sequence: the id falls back to 0, and the nozzle has to be sent
    // to the reference point again before the camera can go to the ring.
    QCOMPARE(active()->activeId(), qint32(0));
    QVERIFY(!enabled(QStringLiteral("positioning.nozzle0Off2.camToRing")));
    QVERIFY(enabled(QStringLiteral("positioning.nozzle0Off2.toRef")));
}

void TstUiPositioning::nozzleTeaching()
{
    chooseTab(QStringLiteral("refPoint"));
    QVERIFY(ui->shown(QStringLiteral("positioning.refNozzle2.lowCam")));
    Nozzle *n2 = nozzleList.at(2);
    // A known Y of 120 makes it possible to see below that the move left Y alone.
    headAt(QPointF(300, 120));
    QVERIFY(click(QStringLiteral("positioning.refNozzle2.lowCam")));
    QCOMPARE(active()->activeId(), qint32(103));
    QCOMPARE(snr(), int(Snrr::SNR_BARENOZZLE));
    // Only X goes there.
    QVERIFY(waitNear([&] { return head()->posX(); }, n2->ordX()));
    QVERIFY(near(head()->posY(), 120));
    QVERIFY(!enabled(QStringLiteral("positioning.refNozzle1.save")));
    QVERIFY(enabled(QStringLiteral("positioning.refNozzle2.save")));

    // "Save" takes the head's X; the distance from nozzle 0 follows; nozzle 0's is 0.
    const double before = n2->ordX();
    headAt(QPointF(before + 0.75, 120));
    QVERIFY(click(QStringLiteral("positioning.refNozzle2.save")));
    QVERIFY(near(n2->ordX(), before + 0.75));
    QCOMPARE(text(QStringLiteral("positioning.refNozzle2.x")), QString::number(n2->ordX(), 'f', 2));
    // The distance is a difference of two taught X values, so teaching nozzle 2 changes its own
    // label and leaves nozzle 0 at 0.00.
    QCOMPARE(text(QStringLiteral("positioning.refNozzle2.dist")),
             QString::number(n2->ordX() - nozzleList.at(0)->ordX(), 'f', 2));
    QCOMPARE(text(QStringLiteral("positioning.refNozzle0.dist")), QStringLiteral("0.00"));
    // Its camera-measured save changes nothing.
    QSignalSpy saved(n2, &Nozzle::ordXChanged);
    QVERIFY(click(QStringLiteral("positioning.refNozzle2.autoSave")));
    // Any work started by the click must be over before a count of 0 means anything.
    QVERIFY(ui->poolIdle());
    QCOMPARE(saved.count(), 0);
    QVERIFY(near(n2->ordX(), before + 0.75));
}

// Supplies main() with a GUI application around the tests. The moc include below is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstUiPositioning)
#include "tst_ui_positioning.moc"
