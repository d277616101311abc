// The I/O configuration window over the simulated machine: roles and media layout are
// loaded as they are, written back only by a checked "Confirm", and never by Cancel,
// Escape or closing.
#include "UiWorld.h"
#include "XLogCapture.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/Option.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Reel.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"

#include <QScopeGuard>
#include <QSize>
#include <QThread>

// Each test puts the machine in a known state through objectRegistry, opens the window, edits it
// as an operator would and leaves it. An accepted Confirm closes the window and logs "newIo - ui"
// once; a refused one keeps it open with a text in ioConf.error, logs no such line and leaves
// state() unchanged.
class TstUiIoConf : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void trayXFollowsOnlyTheOperatorsChoice();
    void rolesNoRunCanWorkWriteNothing();
    void confirmWritesOneSetForPairedMedia();
    void roleWithoutEntryStaysAsItWas();
    void endUserZezizReelInput();
    void badFieldWritesNothing_data();
    void badFieldWritesNothing();
    void confirmOnlyWhileIdle();
    void leavingWithoutConfirmWritesNothing_data();
    void leavingWithoutConfirmWritesNothing();
    void fewerTubesThanTheRecordsKeep_data();
    void fewerTubesThanTheRecordsKeep();
    void capacityBelowATubesCount();
    void changesBreakingWhatTheMediaHold_data();
    void changesBreakingWhatTheMediaHold();

private:
    QObject *window() const { return ui->find(QStringLiteral("windowIoConf")); }
    // Opens the window through the HTTP interface rather than the menu, then waits for the Confirm
    // button, since the content is there only while the window is shown.
    void show()
    {
        QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowIoConf")).status, 200);
        QVERIFY(ui->shown(QStringLiteral("ioConf.confirm")));
    }
    QString shownText(const char *name) const
    {
        return ui->find(QLatin1String(name))->property("currentText").toString();
    }
    QQuickItem *control(const char *name) const { return ui->item(QLatin1String(name)); }
    // Replaces what a typed field holds, as the operator does.
    void retype(const char *name, const QString &text)
    {
        QQuickItem *field = control(name);
        // The click comes first so that the field has the focus when the typing starts.
        QVERIFY(ui->click(field));
        QVERIFY(UiWorld::retype(field, text));
    }
    // Everything the window may write, as the machine holds it.
    static QVariantList state()
    {
        QVariantList all;
        // Five options, then six properties of each of eight media: 53 values in a fixed order. A
        // medium without one of the properties adds an invalid QVariant, so positions stay the
        // same and two snapshots can be compared directly. Payloads, counts and held pockets are
        // not among them; tests that care about those compare them separately.
        for (const char *name : {"ioInput", "ioOutput", "ioAux", "ioNg", "isAutoTray"})
            all << objectRegistry.option->property(name);
        for (Io *io :
             {objectRegistry.trayM, objectRegistry.trayA, objectRegistry.trayNG, objectRegistry.tubeIn,
              objectRegistry.tubeOut, objectRegistry.reelIn1, objectRegistry.reelIn2, objectRegistry.reelOut})
            for (const char *name : {"pickAngle", "placeAngle", "traySize", "cellNo", "ioCap", "useCap"})
                all << io->property(name);
        return all;
    }
    // A part made and recorded as a run makes it, off the interface thread.
    int recordedPart() const
    {
        int part = 0;
        // The worker writes part and the caller reads it only once the thread has finished. If the
        // wait runs out, the result may still be 0, which is no valid part.
        std::unique_ptr<QThread> worker(
            QThread::create([&part] { part = objectRegistry.dataParcelsModel->newParcel(); }));
        worker->start();
        // Waits with waitFor and not with QThread::wait, so that the interface thread goes on
        // handling its events while the worker runs.
        ui->waitFor([&] { return worker->isFinished(); });
        return part;
    }
    // Writes the roles straight to the options, past the coupling and the checks of the window, so
    // a test can start from pairs the window itself would not produce.
    static void setRoles(int input, int output)
    {
        objectRegistry.option->setIoInput(input);
        objectRegistry.option->setIoOutput(output);
    }

    // One world serves all tests, so what a test changes on the media stays for the next unless it
    // is put back. The log is new for each test and each data row.
    std::unique_ptr<UiWorld> ui;
    std::unique_ptr<XLogCapture> log;
};

void TstUiIoConf::initTestCase()
{
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

void TstUiIoConf::init()
{
    // Roles are set before the capture starts, so that a test counts only what its own steps log.
    setRoles(Io::IOTRAYM, Io::IOTRAYM);
    log = std::make_unique<XLogCapture>();
}

void TstUiIoConf::cleanup()
{
    log.reset();
    // Puts back what confirmOnlyWhileIdle changes, even when that test stops halfway; any other
    // state would keep Confirm disabled in the tests after it.
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    // Tests of a refusal end with the window still open. It is closed without Confirm, and the
    // wait for its content to go makes the next show() load the records anew instead of finding
    // old edits.
    if (window()->property("visible").toBool()) {
        window()->setProperty("visible", false);
        QVERIFY(ui->waitFor([&] { return !ui->find(QStringLiteral("ioConf.confirm")); }));
    }
}

void TstUiIoConf::trayXFollowsOnlyTheOperatorsChoice()
{
    // Loading a TrayX input beside a TrayM output couples nothing. No aux tray: TrayA takes
    // turns in the pair.
    setRoles(Io::IOTRAYX, Io::IOTRAYM);
    // With TrayA as the auxiliary tray, Confirm would refuse the TrayX pair, as
    // rolesNoRunCanWorkWriteNothing shows.
    objectRegistry.option->setIoAux(Io::IONONE);
    // The guard puts the role back on every way out, including the early return of a failed check.
    const auto auxBack = qScopeGuard([] { objectRegistry.option->setIoAux(Io::IOTRAYA); });
    show();
    QCOMPARE(window()->property("title").toString(), QStringLiteral("I/O Configuration"));
    QCOMPARE(shownText("ioConf.ioInput"), QStringLiteral("TrayX"));
    QCOMPARE(shownText("ioConf.ioOutput"), QStringLiteral("TrayM"));
    ui->screenshots(QStringLiteral("loaded"));

    // Choosing TrayM couples nothing. Only a choice of TrayX reaches over to the other box, as the
    // next step shows.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioInput"), QStringLiteral("TrayM")));
    QCOMPARE(shownText("ioConf.ioOutput"), QStringLiteral("TrayM"));
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioInput"), QStringLiteral("TrayX")));
    QCOMPARE(shownText("ioConf.ioOutput"), QStringLiteral("TrayX"));
    // Another choice afterwards leaves the other box on TrayX.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioInput"), QStringLiteral("TubeIn")));
    QCOMPARE(shownText("ioConf.ioOutput"), QStringLiteral("TrayX"));
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioOutput"), QStringLiteral("TrayX")));
    QCOMPARE(shownText("ioConf.ioInput"), QStringLiteral("TrayX"));
    // Moving one box away from TrayX does not pull the other along, so a mixed pair is possible on
    // this side as well.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioOutput"), QStringLiteral("TrayM")));
    QCOMPARE(shownText("ioConf.ioInput"), QStringLiteral("TrayX"));
    // Makes both boxes TrayX again, the pair the ids below are checked for.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioOutput"), QStringLiteral("TrayX")));

    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    const QJsonObject ids =
        ui->http("GET", QStringLiteral("/io")).json().value(QStringLiteral("ids")).toObject();
    // Read back over HTTP, as a client sees it: 8 is the id reported for TrayX in either role.
    QCOMPARE(ids.value(QStringLiteral("input_type")).toInt(), 8);
    QCOMPARE(ids.value(QStringLiteral("output_type")).toInt(), 8);
    QCOMPARE(log->count(QStringLiteral("newIo - ui"), QtInfoMsg), 1);
}

// Roles no run can work, one tray as the pair's and the aux tray: Confirm says why on the
// error line and writes nothing; another aux choice is taken.
void TstUiIoConf::rolesNoRunCanWorkWriteNothing()
{
    // The conflict needs TrayA as the auxiliary tray. It is set before the snapshot, so that
    // state() holds it as the starting value.
    objectRegistry.option->setIoAux(Io::IOTRAYA);
    const QVariantList before = state();
    show();
    // This sets the output to TrayX too. The pair uses TrayA in turn with TrayM, which is what
    // collides with the auxiliary role.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioInput"), QStringLiteral("TrayX")));
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    // A refusal leaves the window as it is, so there is no change to wait for; the fixed time lets
    // a wrong close come through before the check.
    QTest::qWait(200);
    QVERIFY(window()->property("visible").toBool());
    QCOMPARE(
        ui->text(QStringLiteral("ioConf.error")),
        QStringLiteral("TrayA cannot be both the input and the auxiliary medium: no run works one medium in "
                       "these two roles. Choose another medium for one of them."));
    QCOMPARE(state(), before);
    QCOMPARE(log->count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
    ui->screenshots(QStringLiteral("roles-refused"));

    // The window stayed open with its edits, so this one change is enough: the TrayX chosen before
    // the refusal is written by the second Confirm.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioAux"), QStringLiteral("None")));
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    QCOMPARE(objectRegistry.option->ioInput(), int(Io::IOTRAYX));
    QCOMPARE(objectRegistry.option->ioAux(), int(Io::IONONE));
    // Back to the auxiliary tray that the other tests start from.
    objectRegistry.option->setIoAux(Io::IOTRAYA);
}

void TstUiIoConf::confirmWritesOneSetForPairedMedia()
{
    Io *trayM = objectRegistry.trayM;
    Io *trayA = objectRegistry.trayA;
    // The two trays start with different values in every property. The window shows one set for
    // both, taken from TrayM, and the checks after Confirm tell whose values won.
    trayM->setProperty("pickAngle", 90);
    trayM->setProperty("placeAngle", 180);
    trayM->setProperty("traySize", QSize(5, 4));
    trayA->setProperty("pickAngle", 0);
    trayA->setProperty("placeAngle", -90);
    trayA->setProperty("traySize", QSize(3, 3));
    // TubeIn has two angles but the window a single orientation. It shows the place angle, 180,
    // and Confirm writes it to both, so the pick angle goes from 90 to 180.
    objectRegistry.tubeIn->setProperty("pickAngle", 90);
    objectRegistry.tubeIn->setProperty("placeAngle", 180);
    objectRegistry.reelIn1->setProperty("placeAngle", 270);
    // ReelIn1 is the source for both input reels: its 50 and true are expected to replace the 7
    // and false of ReelIn2.
    objectRegistry.reelIn1->setProperty("ioCap", 50);
    objectRegistry.reelIn1->setProperty("useCap", true);
    objectRegistry.reelIn2->setProperty("placeAngle", 0);
    objectRegistry.reelIn2->setProperty("ioCap", 7);
    objectRegistry.reelIn2->setProperty("useCap", false);
    show();
    // In a tray's QSize the width is the number of columns and the height the number of rows, so
    // QSize(5, 4) shows as 4 rows and 5 columns.
    QCOMPARE(control("ioConf.tray.rows")->property("value").toInt(), 4);
    QCOMPARE(control("ioConf.tray.columns")->property("value").toInt(), 5);
    QCOMPARE(control("ioConf.tubeIn.orientation")->property("value").toInt(), 180);
    QCOMPARE(control("ioConf.reelIn.capacity")->property("value").toInt(), 50);
    // A reel has a single cell, so there is nothing to choose; its cellNo is still 1 after
    // Confirm.
    QVERIFY(!control("ioConf.reelIn.cell")->isEnabled());
    QVERIFY(!control("ioConf.reelOut.cell")->isEnabled());

    // A capacity typed and a tube cell chosen are written too.
    retype("ioConf.tubeOut.capacity", QStringLiteral("120"));
    QVERIFY(ui->choose(QStringLiteral("ioConf.tubeIn.cell"), QStringLiteral("3")));
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));

    // Unlike the tubes, the trays keep pick and place angles apart: 90 and 180 both arrive at
    // TrayA.
    QCOMPARE(trayA->property("pickAngle").toDouble(), 90.0);
    QCOMPARE(trayA->property("placeAngle").toDouble(), 180.0);
    QCOMPARE(trayA->property("traySize").toSize(), QSize(5, 4));
    QCOMPARE(trayM->property("traySize").toSize(), QSize(5, 4));
    QCOMPARE(objectRegistry.tubeIn->property("pickAngle").toDouble(), 180.0);
    QCOMPARE(objectRegistry.tubeIn->property("placeAngle").toDouble(), 180.0);
    QCOMPARE(objectRegistry.tubeIn->property("cellNo").toInt(), 3);
    QCOMPARE(objectRegistry.tubeOut->property("ioCap").toInt(), 120);
    for (Io *reel : {objectRegistry.reelIn1, objectRegistry.reelIn2}) {
        QCOMPARE(reel->property("pickAngle").toDouble(), 270.0);
        QCOMPARE(reel->property("placeAngle").toDouble(), 270.0);
        QCOMPARE(reel->property("ioCap").toInt(), 50);
        QCOMPARE(reel->property("useCap").toBool(), true);
        QCOMPARE(reel->property("cellNo").toInt(), 1);
    }
    // One line for the whole Confirm, however many media it changed.
    QCOMPARE(log->count(QStringLiteral("newIo - ui"), QtInfoMsg), 1);
}

void TstUiIoConf::roleWithoutEntryStaysAsItWas()
{
    // The input box has no entry for IONONE. It must show nothing rather than fall back to its
    // first entry, which Confirm would then write over the stored role.
    setRoles(Io::IONONE, Io::IOTRAYM);
    show();
    QCOMPARE(ui->find(QStringLiteral("ioConf.ioInput"))->property("currentIndex").toInt(), -1);
    QCOMPARE(shownText("ioConf.ioInput"), QString());
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    QCOMPARE(objectRegistry.option->ioInput(), int(Io::IONONE));
    QCOMPARE(objectRegistry.option->ioOutput(), int(Io::IOTRAYM));
}

void TstUiIoConf::endUserZezizReelInput()
{
    Config *config = objectRegistry.config;
    const QString endUser = config->endUser();
    // For this end user the window fixes the reel input to capacity 0 with its use switched on,
    // and locks both controls.
    config->setEndUser(QStringLiteral("zeziz"));
    // The configuration is shared by all tests, so the former end user is put back however this
    // one ends.
    const auto restore = qScopeGuard([&] { config->setEndUser(endUser); });
    for (Io *reel : {objectRegistry.reelIn1, objectRegistry.reelIn2}) {
        // The opposite of what the window shows, so that the values found after Confirm can only
        // have been written by it.
        reel->setProperty("ioCap", 30);
        reel->setProperty("useCap", false);
    }
    show();
    QCOMPARE(control("ioConf.reelIn.capacity")->property("value").toInt(), 0);
    QVERIFY(control("ioConf.reelIn.use")->property("checked").toBool());
    QVERIFY(!control("ioConf.reelIn.capacity")->isEnabled());
    QVERIFY(!control("ioConf.reelIn.use")->isEnabled());
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    for (Io *reel : {objectRegistry.reelIn1, objectRegistry.reelIn2}) {
        QCOMPARE(reel->property("ioCap").toInt(), 0);
        QCOMPARE(reel->property("useCap").toBool(), true);
    }
}

void TstUiIoConf::badFieldWritesNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed"); // empty: one step down from 1
    QTest::addColumn<QString>("message");
    // The spin box itself goes down to 0; the lower limit is enforced at Confirm.
    QTest::newRow("rows 0") << "ioConf.tray.rows"
                            << ""
                            << "Tray Rows: at least 1";
    // One row each for text that is no number, for a number above the range, and for one with far
    // more digits than the range needs. All get the same kind of message.
    QTest::newRow("capacity abc") << "ioConf.tubeIn.capacity"
                                  << "abc"
                                  << "TubeIn Capacity: a whole number from 0 to 10000";
    QTest::newRow("capacity 20000") << "ioConf.tubeOut.capacity"
                                    << "20000"
                                    << "TubeOut Capacity: a whole number from 0 to 10000";
    QTest::newRow("capacity 99999999") << "ioConf.tubeIn.capacity"
                                       << "99999999"
                                       << "TubeIn Capacity: a whole number from 0 to 10000";
}

void TstUiIoConf::badFieldWritesNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // Six columns and one row, so that a single step down brings the rows to 0.
    objectRegistry.trayM->setProperty("traySize", QSize(6, 1));
    const QVariantList before = state();
    show();
    // Other edits beside the bad one.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioInput"), QStringLiteral("TrayX")));
    // Neither this capacity nor the role chosen above may be written: one bad field holds back the
    // whole set.
    retype("ioConf.reelOut.capacity", QStringLiteral("99"));
    if (typed.isEmpty()) {
        QQuickItem *spin = ui->item(field);
        QVERIFY(ui->click(spin));
        // The key goes to the window, which hands it to the item with the focus; that is why the
        // spin box is clicked first.
        QTest::keyClick(spin->window(), Qt::Key_Down);
        QCOMPARE(spin->property("value").toInt(), 0);
    } else {
        retype(field.toLatin1().constData(), typed);
    }
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QTest::qWait(200);
    QVERIFY(window()->property("visible").toBool());
    // Searched for inside the text and not compared whole, so the row does not depend on what else
    // the error line says.
    QVERIFY2(ui->text(QStringLiteral("ioConf.error")).contains(message),
             qPrintable(ui->text(QStringLiteral("ioConf.error"))));
    QVERIFY(ui->item(field)->property("bad").toBool());
    // The field keeps what was typed: a number of the range in its place would look
    // accepted.
    const auto shownText = [&] {
        // Reads the text on display and not the value property, which could hold a number while
        // the field shows something else.
        return ui->item(field)->property("contentItem").value<QQuickItem *>()->property("text").toString();
    };
    if (!typed.isEmpty()) {
        QCOMPARE(shownText(), typed);
        // A second Confirm must not change the text into something acceptable either, and must
        // mark the field again.
        QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
        QCOMPARE(shownText(), typed);
        QVERIFY(ui->item(field)->property("bad").toBool());
    }
    QCOMPARE(state(), before);
    QCOMPARE(log->count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
    if (typed == QLatin1String("20000"))
        ui->screenshots(QStringLiteral("refused"));
}

void TstUiIoConf::confirmOnlyWhileIdle()
{
    show();
    QVERIFY(ui->enabled(QStringLiteral("ioConf.confirm")));
    // Any id other than ACT_IDLE will do here; it stands for some activity in progress.
    objectRegistry.activeObject->setActiveId(900);
    QVERIFY(ui->waitFor([&] { return !ui->enabled(QStringLiteral("ioConf.confirm")); }));
    // A click on a disabled button is reported as failed, so false is the expected result.
    QVERIFY(!ui->click(QStringLiteral("ioConf.confirm")));
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    // The button follows the activity while the window is open; it need not be opened again.
    QVERIFY(ui->waitFor([&] { return ui->enabled(QStringLiteral("ioConf.confirm")); }));
}

void TstUiIoConf::leavingWithoutConfirmWritesNothing_data()
{
    // 0 clicks Cancel, 1 sends Escape, 2 closes the window from outside.
    QTest::addColumn<int>("way");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closing") << 2;
}

void TstUiIoConf::leavingWithoutConfirmWritesNothing()
{
    QFETCH(int, way);
    const QVariantList before = state();
    show();
    // Three edits of different kinds, a role, a typed capacity and a button, so that each would
    // show in state() or the log if leaving wrote anything.
    QVERIFY(ui->choose(QStringLiteral("ioConf.ioInput"), QStringLiteral("TrayX")));
    retype("ioConf.tubeIn.capacity", QStringLiteral("77"));
    QVERIFY(ui->click(QStringLiteral("ioConf.manual")));
    // window() gives a plain QObject; Escape and close() need the window type.
    auto *quick = qobject_cast<QQuickWindow *>(window());
    if (way == 0)
        QVERIFY(ui->click(QStringLiteral("ioConf.cancel")));
    else if (way == 1)
        UiWorld::escape(quick);
    else
        quick->close();
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    QCOMPARE(state(), before);
    QCOMPARE(log->count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
}

void TstUiIoConf::fewerTubesThanTheRecordsKeep_data()
{
    // What stands at TubeOut's fourth mouth or in its tube ("held", "part", "count"), the
    // number of tubes chosen, the refusal shown, and the fewest tubes then taken.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("refusal");
    // In all three rows the fourth tube is the one in use, so the refusal names 4 as the least,
    // whichever smaller number was chosen.
    QTest::newRow("held mouth")
        << "held"
        << "2"
        << "TubeOut Cell Number: at least 4 while TubeOut::Cell4 is held; release it or "
           "reset TubeOut first";
    // %1 is the id of the part, known only once the test has made it.
    QTest::newRow("part in a mouth") << "part"
                                     << "1"
                                     << "TubeOut Cell Number: at least 4 while part %1 is in TubeOut::Cell4";
    QTest::newRow("parts counted in a tube") << "count"
                                             << "3"
                                             << "TubeOut Cell Number: at least 4 while TubeOut::Tube4 holds "
                                                "placed parts (count 2); reset TubeOut first";
}

// Fewer tubes than the mouths and tubes the records keep is refused at Confirm, named on
// the error line, with nothing written; the fewest tubes the feeder can work is taken.
void TstUiIoConf::fewerTubesThanTheRecordsKeep()
{
    QFETCH(QString, what);
    QFETCH(QString, chosen);
    QFETCH(QString, refusal);
    auto *tubeOut = static_cast<TubeOut *>(objectRegistry.tubeOut);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    // Five tubes with the fourth occupied: going to 4 drops just the empty fifth, while 1, 2 or 3
    // would drop the occupied one.
    tubeOut->setCellNo(5);
    tubeOut->setIoCap(3);
    tubeOut->ioReset();
    // Runs on every way out and clears the held marks and counts before the tube numbers go back
    // to 8.
    const auto restore = qScopeGuard([&] {
        parcels.setHeldPockets({});
        tubeOut->ioReset();
        tubeOut->setCellNo(8);
        objectRegistry.tubeIn->setProperty("cellNo", 8);
    });
    // Indexes start at 0, so cell(3) and tube(3) are what the messages call Cell4 and Tube4.
    Cell *mouth = tubeOut->cell(3);
    int part = 0;
    if (what == QLatin1String("held")) {
        mouth->setPayloadId(Holder::Unavailable);
        // A held mouth is kept in two places, as the payload of the cell and as its tag in the
        // records; both are set, as both are compared later.
        parcels.setHeldPockets({mouth->cellLongTag()});
    } else if (what == QLatin1String("part")) {
        // Placed and counted, its record made as a run makes it.
        std::unique_ptr<QThread> worker(QThread::create([&] { part = parcels.newParcel(); }));
        worker->start();
        QVERIFY(ui->waitFor([&] { return worker->isFinished(); }));
        QVERIFY(part > 0);
        mouth->setPayload(part);
        // The part stands in the mouth and is counted in the tube too; the refusal names the part
        // and not the count.
        tubeOut->tube(3)->setCount(1);
        refusal = refusal.arg(part);
    } else {
        // The mouth stays empty here, so the count of the tube alone must be enough for a refusal.
        tubeOut->tube(3)->setCount(2);
    }
    const int payload = mouth->payloadId();
    const int count = tubeOut->tube(3)->count();
    const QStringList held = parcels.heldPockets();
    const QVariantList before = state();

    show();
    QVERIFY(ui->choose(QStringLiteral("ioConf.tubeOut.cell"), chosen));
    // An edit beside it, written only with it.
    QVERIFY(ui->choose(QStringLiteral("ioConf.tubeIn.cell"), QStringLiteral("6")));
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QTest::qWait(200);
    QVERIFY(window()->property("visible").toBool());
    QCOMPARE(ui->text(QStringLiteral("ioConf.error")), refusal);
    QCOMPARE(state(), before);
    // state() covers the number of tubes but not the payload, the count or the held marks, so
    // these are compared one by one.
    QCOMPARE(tubeOut->cellNo(), 5);
    QCOMPARE(mouth->payloadId(), payload);
    QCOMPARE(tubeOut->tube(3)->count(), count);
    QCOMPARE(parcels.heldPockets(), held);
    QCOMPARE(log->count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
    if (what == QLatin1String("held"))
        ui->screenshots(QStringLiteral("fewer-tubes-refused"));

    // The fewest the refusal names is taken, the fifth tube, empty, out of use.
    QVERIFY(ui->choose(QStringLiteral("ioConf.tubeOut.cell"), QStringLiteral("4")));
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    QCOMPARE(tubeOut->cellNo(), 4);
    // The 6 chosen beside the refused number was kept in the window and is written now, together
    // with the 4.
    QCOMPARE(objectRegistry.tubeIn->property("cellNo").toInt(), 6);
    QCOMPARE(mouth->payloadId(), payload);
    QCOMPARE(tubeOut->tube(3)->count(), count);
    QCOMPARE(parcels.heldPockets(), held);
}

// A tube output's capacity below the parts a tube counts is refused at Confirm naming the
// least capacity, nothing written; the counts stay, and that capacity is taken.
void TstUiIoConf::capacityBelowATubesCount()
{
    auto *tubeOut = static_cast<TubeOut *>(objectRegistry.tubeOut);
    // All eight tubes in use and a capacity well above every count, so that only the edit below
    // can cause a conflict.
    tubeOut->setCellNo(8);
    tubeOut->setIoCap(100);
    tubeOut->ioReset();
    const auto restore = qScopeGuard([&] {
        tubeOut->ioReset();
        tubeOut->setIoCap(100);
    });
    // With a capacity of 2, tubes 1 to 4 are over it and tubes 5 to 8 exactly at it. The refusal
    // names the first one over and the highest count, 4, as the least capacity.
    const QList<int> counts{4, 4, 4, 4, 2, 2, 2, 2};
    for (int i = 0; i < counts.size(); ++i)
        tubeOut->tube(i)->setCount(counts.at(i));
    const auto shown = [tubeOut] {
        QList<int> now;
        // Goes over every mouth, so the comparison with counts also fails if the number of mouths
        // is no longer eight.
        for (int i = 0; i < TubeFeeder::mouthCount; ++i)
            now << tubeOut->tube(i)->count();
        return now;
    };
    const QVariantList before = state();

    show();
    retype("ioConf.tubeOut.capacity", QStringLiteral("2"));
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QTest::qWait(200);
    QVERIFY(window()->property("visible").toBool());
    QCOMPARE(ui->text(QStringLiteral("ioConf.error")),
             QStringLiteral(
                 "TubeOut Capacity: at least 4 while TubeOut::Tube1 holds 4 placed parts; reset TubeOut "
                 "first"));
    QCOMPARE(state(), before);
    QCOMPARE(tubeOut->ioCap(), 100);
    QCOMPARE(shown(), counts);

    // Equal to the highest count is enough: a full tube is allowed, an overfull one is not.
    retype("ioConf.tubeOut.capacity", QStringLiteral("4"));
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    QCOMPARE(tubeOut->ioCap(), 4);
    // Lowering the capacity leaves the counts alone; the four tubes at 4 are now full.
    QCOMPARE(shown(), counts);
}

void TstUiIoConf::changesBreakingWhatTheMediaHold_data()
{
    // What the media hold ("reel count", "reel part", "held pocket", "tray parts"), the
    // operator's edit, and the refusal shown (%1, %2: the recorded parts made).
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("reel output's capacity below its count")
        << "reel count"
        << "ReelOut Capacity: at least 5 while ReelOut::Reel1 holds 5 placed parts; reset ReelOut first";
    // Capacity and use are separate rules: here the count, 0, is within any capacity, but it
    // disagrees with the one part in the pockets.
    QTest::newRow("reel output's use switched on over a part it did not count")
        << "reel part"
        << "ReelOut Use: ReelOut::Reel1 would count 0 parts while its pockets hold 1; reset ReelOut first";
    QTest::newRow("tray resized with a held pocket")
        << "held pocket"
        << "TrayM Rows and Columns: TrayM::0:1 is held; release it or reset TrayM first";
    // The placeholders are filled with the ids of the two parts in the order they were made.
    QTest::newRow("tray resized with recorded parts")
        << "tray parts"
        << "TrayM Rows and Columns: the recorded parts %1, %2 in TrayM would be dropped; take them out or "
           "reset TrayM first";
}

// A change the window would make that breaks what the media hold is refused at Confirm by
// the rule a client's post is judged by, named on the error line; nothing is written and
// the parts, counts and held marks stay as they were.
void TstUiIoConf::changesBreakingWhatTheMediaHold()
{
    QFETCH(QString, held);
    QFETCH(QString, refusal);
    auto *reelOut = static_cast<ReelOut *>(objectRegistry.reelOut);
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    auto *trayA = static_cast<Tray *>(objectRegistry.trayA);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    // A common start for all rows: empty media, a counting reel with room for 100, and both trays
    // at 3 columns by 2 rows, since the window edits the trays as one set.
    reelOut->ioReset();
    reelOut->setIoCap(100);
    reelOut->setUseCap(true);
    trayM->setTraySize(QSize(3, 2));
    trayA->setTraySize(QSize(3, 2));
    trayM->ioReset();
    // Takes away parts, counts and held marks and switches the reel's use on again, which one of
    // the rows turns off.
    const auto restore = qScopeGuard([&] {
        parcels.setHeldPockets({});
        reelOut->ioReset();
        reelOut->setUseCap(true);
        trayM->ioReset();
    });
    if (held == QLatin1String("reel count")) {
        // Five counted parts against the capacity of 3 typed further down.
        reelOut->reel()->setCount(5);
    } else if (held == QLatin1String("reel part")) {
        // Placed while the reel did not count: it stands in the pocket uncounted.
        reelOut->setUseCap(false);
        reelOut->cell(0)->setPayload(recordedPart());
    } else if (held == QLatin1String("held pocket")) {
        // Row 0, column 1, the same pocket that the tag TrayM::0:1 in the records names; the mark
        // is set in both places.
        trayM->pocket(0, 1)->setPayloadId(Holder::Unavailable);
        parcels.setHeldPockets({QStringLiteral("TrayM::0:1")});
    } else {
        const int first = recordedPart();
        const int second = recordedPart();
        QVERIFY(first > 0 && second > 0);
        // The first and the last pocket of the 2 by 3 tray.
        trayM->pocket(0, 0)->setPayload(first);
        trayM->pocket(1, 2)->setPayload(second);
        // Each arg() call fills the lowest placeholder left, so first goes to %1 and second to %2.
        refusal = refusal.arg(first).arg(second);
    }
    const QVariantList before = state();
    // The payloads of the reel's cells followed by the six tray pockets, row by row. The bounds 2
    // and 3 match the size set above and hold after the refusal because the tray must not be
    // resized.
    const auto pockets = [&] {
        QList<int> parts;
        for (const Cell *cell : reelOut->ioCells())
            parts << cell->payloadId();
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                parts << trayM->pocket(r, c)->payloadId();
        return parts;
    };
    const QList<int> partsBefore = pockets();
    const int countBefore = reelOut->reel()->count();
    const QStringList heldBefore = parcels.heldPockets();

    show();
    if (held == QLatin1String("reel count"))
        retype("ioConf.reelOut.capacity", QStringLiteral("3"));
    else if (held == QLatin1String("reel part"))
        QVERIFY(ui->click(QStringLiteral("ioConf.reelOut.use")));
    else {
        QQuickItem *rows = control("ioConf.tray.rows");
        QVERIFY(ui->click(rows));
        // One step up from 2 to 3 rows. Even a larger tray is refused, since resizing drops what
        // the pockets hold.
        QTest::keyClick(rows->window(), Qt::Key_Up);
        QCOMPARE(rows->property("value").toInt(), 3);
    }
    QVERIFY(ui->click(QStringLiteral("ioConf.confirm")));
    QTest::qWait(200);
    QVERIFY(window()->property("visible").toBool());
    QCOMPARE(ui->text(QStringLiteral("ioConf.error")), refusal);
    // Gives each row a picture of its own without spaces in the name, for instance
    // refused-reel-count.
    ui->screenshots(QStringLiteral("refused-") + QString(held).replace(u' ', u'-'));
    QCOMPARE(state(), before);
    // Payloads, count and held marks lie outside state() and must be unchanged as well.
    QCOMPARE(pockets(), partsBefore);
    QCOMPARE(reelOut->reel()->count(), countBefore);
    QCOMPARE(parcels.heldPockets(), heldBefore);
    QCOMPARE(log->count(QStringLiteral("newIo - ui"), QtInfoMsg), 0);
}

QTEST_MAIN(TstUiIoConf)
#include "tst_ui_ioconf.moc"
