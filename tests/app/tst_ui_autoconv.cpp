// The conversion page and the media widgets that both run pages show, over the simulated
// machine set up for production (TrayM as input and output, simulated units).
#include "ProductionUiWorld.h"

#include "core/ActiveObject.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Reel.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeFeeder.h"
#include "records/HolderCheckpoint.h"

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QQmlContext>
#include <optional>

class TstUiAutoConv : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void conversionRunFromThePage();
    void targetZeroEndsAtTheFirstCheck();
    void fieldsKeepTheOperatorsInput();
    void stopAndResetFromThePage();
    void mediaWithoutRoleTakeNoSpace();
    void alternatingTrays();
    void startCellWindow();
    void hoverNamesTheCell();
    void tubesAndReels();

private:
    UiWorld &ui() const { return *world->ui; }
    Conv &conv() const { return *objectRegistry.conv; }
    ActiveObject &active() const { return *objectRegistry.activeObject; }
    Tray *trayM() const { return static_cast<Tray *>(objectRegistry.trayM); }
    Tray *trayA() const { return static_cast<Tray *>(objectRegistry.trayA); }
    void setActiveId(int id)
    {
        active().setActiveId(id);
        QCoreApplication::processEvents();
    }
    // The media take the roles the operator applies.
    void roles(int input, int output, int aux = Io::IONONE)
    {
        Option &option = *objectRegistry.option;
        option.setIoInput(input);
        option.setIoOutput(output);
        option.setIoAux(aux);
        ui().machine->initializer->newIoUi();
        QCoreApplication::processEvents();
    }
    void activate() const
    {
        QVERIFY(UiWorld::focus(ui().window));
    }
    // Types into the field and confirms with Return (or not).
    void typeInto(const QString &name, const QString &text, bool confirm)
    {
        activate();
        QQuickItem *field = ui().item(name);
        QVERIFY(field);
        field->forceActiveFocus();
        QTest::keyClick(ui().window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(ui().window, c.toLatin1());
        if (confirm)
            QTest::keyClick(ui().window, Qt::Key_Return);
    }
    // Tab: on to the next field.
    void leaveField() { QTest::keyClick(ui().window, Qt::Key_Tab); }
    // Ends the run shown in the error window and makes the machine idle again.
    void closeErrors()
    {
        if (!ui().visible(QStringLiteral("windowException")))
            QVERIFY(ui().clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionException")));
        QVERIFY(ui().shown(QStringLiteral("exception.btnClose")));
        QVERIFY(ui().click(QStringLiteral("exception.btnClose")));
        QVERIFY(ui().waitFor([&] { return active().activeId() == ActiveObject::ACT_IDLE; }));
    }
    // The first cell in the tray's working order that is there to work on ("row:column",
    // 0-based); every one after it holds a part, as the tray is input and output.
    static QString firstAvailable(Tray *tray)
    {
        QString first;
        for (Cell *cell : tray->ioCells()) {
            if (first.isEmpty() && cell->payloadId() != Holder::Unavailable)
                first = cell->cellShortName();
            if (!first.isEmpty() && cell->payloadId() != 0)
                return QStringLiteral("not holding: ") + cell->cellShortName();
        }
        return first;
    }
    int frame(const QString &widget) const
    {
        return ui().item(widget)->property("frameWidth").toInt();
    }

    std::unique_ptr<ProductionUiWorld> world;
};

void TstUiAutoConv::initTestCase()
{
    qunsetenv("SHOW_INFINITE");
    world = std::make_unique<ProductionUiWorld>(0.1);
    QVERIFY(ui().window);
    QVERIFY(QTest::qWaitForWindowExposed(ui().window));
    QCOMPARE(ui().http("POST", QStringLiteral("/page/switch/AutoConv")).status, 200);
    QVERIFY(ui().shown(QStringLiteral("autoConv.target")));
}

void TstUiAutoConv::conversionRunFromThePage()
{
    world->production.prepare(QStringLiteral("conv"), 40);
    roles(Io::IOTRAYM, Io::IOTRAYM);
    conv().setCount(0);
    typeInto(QStringLiteral("autoConv.target"), QStringLiteral("3"), true);
    QTRY_COMPARE(conv().quantity(), 3);
    objectRegistry.xray->clear();

    QStringList shown;
    QVERIFY(ui().click(QStringLiteral("autoConv.btnStart")));
    QVERIFY(ui().waitFor([&] { return active().activeId() == ActiveObject::ACT_AUTOCONV; }));
    QVERIFY(ui().waitFor(
        [&] {
            const QString current = ui().text(QStringLiteral("autoConv.current"));
            if (shown.isEmpty() || shown.last() != current)
                shown << current;
            return active().activeId() == ActiveObject::ACT_ERROR;
        },
        120000));
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.current")), QStringLiteral("3"));
    // Part by part, however the parts of a pass arrive.
    QVERIFY2(shown.size() >= 2 && shown.first() == QStringLiteral("0"), qPrintable(shown.join(' ')));
    QVERIFY(ui().shown(QStringLiteral("exception.row0.brief")));
    QCOMPARE(ui().text(QStringLiteral("exception.row0.brief")), QStringLiteral("Conversion done."));
    QCOMPARE(conv().count(), 3);
    // The records hold the tray as the run left it: a kill now brings back this map.
    const std::optional<QJsonObject> held = HolderCheckpoint::read();
    QVERIFY(held);
    QJsonArray map;
    for (const Cell *cell : trayM()->ioCells())
        map.append(cell->payloadId());
    QCOMPARE(held->value(QStringLiteral("cells")).toObject().value(QStringLiteral("TrayM")).toArray(), map);
    ui().screenshots(QStringLiteral("done"));
    closeErrors();
}

void TstUiAutoConv::targetZeroEndsAtTheFirstCheck()
{
    conv().setCount(0);
    typeInto(QStringLiteral("autoConv.target"), QStringLiteral("0"), true);
    QTRY_COMPARE(conv().quantity(), 0);
    objectRegistry.xray->clear();
    QVERIFY(ui().click(QStringLiteral("autoConv.btnStart")));
    QVERIFY(ui().waitFor([&] { return active().activeId() == ActiveObject::ACT_ERROR; }, 60000));
    QVERIFY(ui().shown(QStringLiteral("exception.row0.brief")));
    QCOMPARE(ui().text(QStringLiteral("exception.row0.brief")), QStringLiteral("Conversion done."));
    QCOMPARE(conv().count(), 0);
    closeErrors();
}

void TstUiAutoConv::fieldsKeepTheOperatorsInput()
{
    conv().setQuantity(20);
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.target")), QStringLiteral("20"));
    // Typing is no confirmation: nothing is written, and what the operator typed stays
    // while the machine's counts change.
    typeInto(QStringLiteral("autoConv.target"), QStringLiteral("15"), false);
    conv().setCount(4);
    conv().setQuantity(21);
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.current")), QStringLiteral("4"));
    QCOMPARE(ui().text(QStringLiteral("autoConv.target")), QStringLiteral("15"));
    QCOMPARE(conv().quantity(), 21);
    // Leaving the field confirms.
    leaveField();
    QTRY_COMPARE(conv().quantity(), 15);

    // Only a whole number of 0 or more is written; anything else shows the property again.
    for (const char *text : {"abc", "-3", "", "2.5"}) {
        typeInto(QStringLiteral("autoConv.target"), QString::fromLatin1(text), true);
        QTRY_COMPARE(ui().text(QStringLiteral("autoConv.target")), QStringLiteral("15"));
        QCOMPARE(conv().quantity(), 15);
    }
    typeInto(QStringLiteral("autoConv.current"), QStringLiteral("7"), true);
    QTRY_COMPARE(conv().count(), 7);

    // A remote change shows at once in a field not being edited, and in a page loaded later.
    leaveField();
    QCOMPARE(ui().http("POST", QStringLiteral("/conv"), R"({"qty": 7})").status, 200);
    QTRY_COMPARE(conv().quantity(), 7);
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.target")), QStringLiteral("7"));
    QCOMPARE(ui().http("POST", QStringLiteral("/page/switch/AutoProg")).status, 200);
    QVERIFY(ui().waitFor([&] { return !ui().find(QStringLiteral("autoConv.target")); }));
    QCOMPARE(ui().http("POST", QStringLiteral("/page/switch/AutoConv")).status, 200);
    QVERIFY(ui().shown(QStringLiteral("autoConv.target")));
    QCOMPARE(ui().text(QStringLiteral("autoConv.target")), QStringLiteral("7"));
}

void TstUiAutoConv::stopAndResetFromThePage()
{
    // Idle, Stop only raises the stop flag.
    active().setIsStopping(false);
    QVERIFY(ui().click(QStringLiteral("autoConv.btnStop")));
    QTRY_VERIFY(active().isStopping());
    QCOMPARE(active().activeId(), ActiveObject::ACT_IDLE);

    // Reset halts a running conversion.
    world->production.prepare(QStringLiteral("conv-reset"), 40);
    roles(Io::IOTRAYM, Io::IOTRAYM);
    conv().setCount(0);
    conv().setQuantity(1000);
    QVERIFY(ui().click(QStringLiteral("autoConv.btnStart")));
    QVERIFY(ui().waitFor([&] { return active().activeId() == ActiveObject::ACT_AUTOCONV; }));
    // Start withdrew the stop asked before.
    QVERIFY(!active().isStopping());
    QVERIFY(ui().enabled(QStringLiteral("autoConv.btnReset")));
    // Under way: a part placed. (A reset's halt lasts as long as the reset: a run whose
    // thread has not yet begun would not see it.)
    QVERIFY(ui().waitFor([&] { return conv().count() >= 1; }, 60000));
    QVERIFY(ui().click(QStringLiteral("autoConv.btnReset")));
    QVERIFY(ui().waitFor([&] { return active().activeId() == ActiveObject::ACT_ERROR; }, 60000));
    QVERIFY(conv().count() < 1000);
    closeErrors();
    active().setIsHalting(false);
}

void TstUiAutoConv::mediaWithoutRoleTakeNoSpace()
{
    roles(Io::IOTRAYM, Io::IOTRAYA);
    for (const char *name : {"tubeIn", "tubeOut", "reelIn1", "reelIn2", "reelOut"})
        QTRY_VERIFY2(!ui().visible(QStringLiteral("autoConv.") + QLatin1String(name)), name);
    QVERIFY(ui().visible(QStringLiteral("autoConv.trayM")));
    QVERIFY(ui().visible(QStringLiteral("autoConv.trayA")));
    QVERIFY(ui().visible(QStringLiteral("autoConv.trayNg")));
    QCOMPARE(ui().item(QStringLiteral("autoConv.trayA"))->size(), QSizeF(184, 460));
    // The row ends with the last medium shown.
    QQuickItem *trayNg = ui().item(QStringLiteral("autoConv.trayNg"));
    QCOMPARE(trayNg->parentItem()->width(), trayNg->x() + trayNg->width());

    roles(Io::IOTRAYM, Io::IOTUBEOUT);
    QTRY_VERIFY(ui().visible(QStringLiteral("autoConv.tubeOut")));
    QVERIFY(!ui().visible(QStringLiteral("autoConv.trayA")));
    ui().screenshots(QStringLiteral("tubeOut"));
}

void TstUiAutoConv::alternatingTrays()
{
    Option &option = *objectRegistry.option;
    option.setIsAutoTray(true);
    roles(Io::IOTRAYX, Io::IOTRAYX);
    trayM()->setIsCurrent(true);
    trayA()->setIsCurrent(false);
    QTRY_VERIFY(ui().visible(QStringLiteral("autoConv.trayM.current")));
    QVERIFY(ui().visible(QStringLiteral("autoConv.trayA.current")));
    QTRY_COMPARE(frame(QStringLiteral("autoConv.trayM")), 3);
    QCOMPARE(frame(QStringLiteral("autoConv.trayA")), 1);
    QVERIFY(ui().click(QStringLiteral("autoConv.trayA.current")));
    QTRY_VERIFY(trayA()->isCurrent());
    QVERIFY(!trayM()->isCurrent());
    QTRY_COMPARE(frame(QStringLiteral("autoConv.trayA")), 3);
    QCOMPARE(frame(QStringLiteral("autoConv.trayM")), 1);
    QVERIFY(ui().click(QStringLiteral("autoConv.trayM.current")));
    QTRY_VERIFY(trayM()->isCurrent());
    QVERIFY(!trayA()->isCurrent());
    // Not while a run goes.
    setActiveId(ActiveObject::ACT_AUTOPROG);
    for (const char *button : {"trayM.current", "trayA.current", "trayM.startCell", "trayA.startCell"})
        QVERIFY2(!ui().enabled(QStringLiteral("autoConv.") + QLatin1String(button)), button);
    setActiveId(ActiveObject::ACT_IDLE);

    // Presence: green or red with the automatic trays, else gray.
    const QString presence = QStringLiteral("autoConv.trayM.presence");
    for (const bool online : {true, false}) {
        trayM()->setIsOnline(online);
        QTRY_COMPARE(ui().find(presence)->property("color").value<QColor>(), QColor(online ? "green" : "red"));
    }
    option.setIsAutoTray(false);
    QTRY_COMPARE(ui().find(presence)->property("color").value<QColor>(), QColor("gray"));
    trayM()->setIsExchanging(true);
    QTRY_VERIFY(ui().visible(QStringLiteral("autoConv.trayM.exchanging")));
    ui().screenshots(QStringLiteral("trays"));
    trayM()->setIsExchanging(false);
    QTRY_VERIFY(!ui().visible(QStringLiteral("autoConv.trayM.exchanging")));

    // Neither role alternating: no current-tray button, even frames.
    roles(Io::IOTRAYM, Io::IOTRAYA);
    QTRY_VERIFY(!ui().visible(QStringLiteral("autoConv.trayM.current")));
    QVERIFY(!ui().visible(QStringLiteral("autoConv.trayA.current")));
    QCOMPARE(frame(QStringLiteral("autoConv.trayM")), 2);
    QCOMPARE(frame(QStringLiteral("autoConv.trayA")), 2);
    // Shown while one of the two alternates.
    roles(Io::IOTRAYX, Io::IOTRAYA);
    QTRY_VERIFY(ui().visible(QStringLiteral("autoConv.trayM.current")));
    QCOMPARE(frame(QStringLiteral("autoConv.trayM")), 2);
}

void TstUiAutoConv::startCellWindow()
{
    roles(Io::IOTRAYM, Io::IOTRAYM);
    Tray *tray = trayM();
    QVERIFY(tray->trayRows() >= 4 && tray->trayColumns() >= 5);
    QVERIFY(ui().click(QStringLiteral("autoConv.trayM.startCell")));
    QQuickItem *pickRow = ui().shown(QStringLiteral("startCell.pickRow"));
    QVERIFY(pickRow);
    auto *window = qobject_cast<QQuickWindow *>(ui().find(QStringLiteral("startCell")));
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("Set Tray Pick/Place Start Cell"));
    QCOMPARE(window->size(), QSize(640, 480));
    QCOMPARE(window->modality(), Qt::ApplicationModal);
    QVERIFY(ui().find(QStringLiteral("startCell.link"))->property("checked").toBool());

    // Linked: each pick box and its place twin follow one another.
    auto value = [&](const char *box) { return ui().find(QStringLiteral("startCell.") + box)->property("value").toInt(); };
    auto step = [&](const char *box, int times) {
        QQuickItem *spin = ui().item(QStringLiteral("startCell.") + box);
        for (int i = 0; i < times; ++i)
            QMetaObject::invokeMethod(spin, "increase");
        // As the operator's arrow does: the change is the operator's.
        QMetaObject::invokeMethod(spin, "valueModified");
    };
    step("pickRow", 2);
    step("placeColumn", 3);
    QCOMPARE(value("placeRow"), 3);
    QCOMPARE(value("pickColumn"), 4);

    // While a run goes the page's buttons wait; the open window stays usable.
    setActiveId(ActiveObject::ACT_AUTOPROG);
    QVERIFY(!ui().enabled(QStringLiteral("autoConv.trayM.startCell")));
    QVERIFY(!ui().enabled(QStringLiteral("autoConv.trayM.current")) ||
            !ui().visible(QStringLiteral("autoConv.trayM.current")));
    QVERIFY(ui().enabled(QStringLiteral("startCell.confirm")));
    ui().screenshots(QStringLiteral("startCell"));
    setActiveId(ActiveObject::ACT_IDLE);

    // Confirm: the cells before (3, 4) in the tray's working order are no longer there to
    // pick from; the rest hold their parts.
    QVERIFY(ui().click(QStringLiteral("startCell.confirm")));
    QVERIFY(ui().waitFor([&] { return !ui().find(QStringLiteral("startCell")); }));
    QCOMPARE(firstAvailable(tray), QStringLiteral("2:3"));
    QCOMPARE(tray->data(tray->index(0, 0), Qt::DisplayRole).toInt(), int(Holder::Unavailable));

    // Unlinked, the two may differ: the tray keeps the place cell, set second.
    QVERIFY(ui().click(QStringLiteral("autoConv.trayM.startCell")));
    QVERIFY(ui().shown(QStringLiteral("startCell.link")));
    // The boxes kept what they showed last.
    QCOMPARE(value("pickRow"), 3);
    QCOMPARE(value("placeColumn"), 4);
    QVERIFY(ui().click(QStringLiteral("startCell.link")));
    QVERIFY(!ui().find(QStringLiteral("startCell.link"))->property("checked").toBool());
    step("placeRow", 1);
    QCOMPARE(value("pickRow"), 3);
    QCOMPARE(value("placeRow"), 4);
    QVERIFY(ui().click(QStringLiteral("startCell.confirm")));
    QVERIFY(ui().waitFor([&] { return !ui().find(QStringLiteral("startCell")); }));
    QCOMPARE(firstAvailable(tray), QStringLiteral("3:3"));
    tray->setPickCell(QPoint(1, 1));
}

void TstUiAutoConv::hoverNamesTheCell()
{
    Tray *tray = trayM();
    Cell *cell = tray->pocket(0, 3);
    QVERIFY(cell);
    cell->setPayloadId(17);
    tray->afterCellPlace(0, 3);
    // The grid's cells are made anew after a change of the tray's start, as the window is
    // next drawn: drawn here, so the cells the mouse goes to are the ones shown. Found by
    // name each time.
    (void)ui().window->grabWindow();
    const auto centre = [&](const QString &name) {
        QQuickItem *square = ui().item(name);
        return square ? square->mapToScene(QPointF(square->width() / 2, square->height() / 2)).toPoint() : QPoint();
    };
    const auto border = [&](const QString &name) {
        QQuickItem *square = ui().item(name);
        return square ? square->property("border").value<QObject *>()->property("width").toInt() : -1;
    };
    const QString square = QStringLiteral("autoConv.trayM.cell0_3");
    QVERIFY(!centre(square).isNull());
    QTest::mouseMove(ui().window, centre(square));
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.trayM.highlight")), QStringLiteral("(0,3): 17"));
    QTRY_COMPARE(border(square), 2);
    // On to the next cell, then off the grid.
    QTest::mouseMove(ui().window, centre(QStringLiteral("autoConv.trayM.cell1_3")));
    QTRY_VERIFY(ui().text(QStringLiteral("autoConv.trayM.highlight")).startsWith(QStringLiteral("(1,3): ")));
    QCOMPARE(border(square), 0);
    QQuickItem *target = ui().item(QStringLiteral("autoConv.target"));
    QTest::mouseMove(ui().window, target->mapToScene(QPointF(5, 5)).toPoint());
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.trayM.highlight")), QString());
    tray->setPickCell(QPoint(1, 1));
}

void TstUiAutoConv::tubesAndReels()
{
    roles(Io::IOTUBEIN, Io::IOREELOUT, Io::IOREELIN);
    auto *tubeIn = static_cast<TubeFeeder *>(objectRegistry.tubeIn);
    auto *reelIn = static_cast<ReelIn *>(objectRegistry.reelIn1);
    auto *reelOut = static_cast<ReelOut *>(objectRegistry.reelOut);
    QTRY_VERIFY(ui().visible(QStringLiteral("autoConv.tubeIn")));
    QTRY_VERIFY(ui().visible(QStringLiteral("autoConv.reelIn1")));
    QVERIFY(ui().visible(QStringLiteral("autoConv.reelOut")));

    // Without capacity tracking the counts are infinite.
    for (Io *io : std::initializer_list<Io *>{tubeIn, reelIn, reelOut})
        io->setUseCap(false);
    tubeIn->setCellNo(3);
    reelIn->setIoCap(5000);
    reelIn->reel()->setCount(4980);
    reelOut->setCellNo(1);
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.tubeIn.cap")), QStringLiteral("<∞>"));
    QCOMPARE(ui().text(QStringLiteral("autoConv.tubeIn.cell0.count")), QStringLiteral("∞"));
    QCOMPARE(ui().text(QStringLiteral("autoConv.reelIn1.cap")), QStringLiteral("<∞>"));
    QCOMPARE(ui().text(QStringLiteral("autoConv.reelOut.cap")), QStringLiteral("<∞>"));

    // Tubes beyond the number in use are grey; the output reel shows its places in use.
    for (int k = 0; k < 8; ++k) {
        const QColor fill = ui().find(QStringLiteral("autoConv.tubeIn.cell%1").arg(k))->property("color").value<QColor>();
        QVERIFY2((fill == QColor("grey")) == (k >= 3), qPrintable(QString::number(k)));
    }
    for (int k = 0; k < 4; ++k)
        QCOMPARE(ui().visible(QStringLiteral("autoConv.reelOut.cell%1").arg(k)), k == 0);

    // With the capacities tracked, the numbers.
    reelIn->setUseCap(true);
    tubeIn->setUseCap(true);
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.reelIn1.cap")), QStringLiteral("5000 [ 4980 ]"));
    QCOMPARE(ui().text(QStringLiteral("autoConv.tubeIn.cap")), QString::number(tubeIn->ioCap()));
    QCOMPARE(ui().text(QStringLiteral("autoConv.tubeIn.cell1.count")), QString::number(tubeIn->tube1()->count()));
    tubeIn->setUseCap(false);
    reelIn->setUseCap(false);

    // A program started with SHOW_INFINITE=TRUE shows the numbers whatever useCap says.
    QVariantMap env = ui().engine().rootContext()->contextProperty("ENV").toMap();
    env.insert(QStringLiteral("SHOW_INFINITE"), QStringLiteral("TRUE"));
    // The reels say so in the log as they show it.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^SHOW_INFINITE TRUE$")));
    ui().engine().rootContext()->setContextProperty(QStringLiteral("ENV"), env);
    QTRY_COMPARE(ui().text(QStringLiteral("autoConv.reelIn1.cap")), QStringLiteral("5000 [ 4980 ]"));
    QCOMPARE(ui().text(QStringLiteral("autoConv.tubeIn.cap")), QString::number(tubeIn->ioCap()));
    QCOMPARE(ui().text(QStringLiteral("autoConv.reelOut.cap")),
             QStringLiteral("%1 [ %2 ]").arg(reelOut->ioCap()).arg(reelOut->unoccupied()));
    ui().screenshots(QStringLiteral("tubesAndReels"));
    env.remove(QStringLiteral("SHOW_INFINITE"));
    ui().engine().rootContext()->setContextProperty(QStringLiteral("ENV"), env);

    // The input reel's box writes its use and follows it.
    reelIn->setIsUsed(true);
    QTRY_VERIFY(ui().find(QStringLiteral("autoConv.reelIn1.isUsed"))->property("checked").toBool());
    QVERIFY(ui().click(QStringLiteral("autoConv.reelIn1.isUsed")));
    QTRY_VERIFY(!reelIn->isUsed());
    reelIn->setIsUsed(true);
    QTRY_VERIFY(ui().find(QStringLiteral("autoConv.reelIn1.isUsed"))->property("checked").toBool());

    roles(Io::IOTRAYM, Io::IOTRAYM);
}

QTEST_MAIN(TstUiAutoConv)
#include "tst_ui_autoconv.moc"
