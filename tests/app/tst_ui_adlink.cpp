// The motion-card window over the simulated cards: the I/O page with its lamps and the
// outputs switched by hand, and the read-only axis pages.
#include "UiWorld.h"

#include "card/Aps.h"
#include "card/Shim.h"
#include "core/XRay.h"
#include "driver/Adlink.h"

#include <QScopeGuard>

// Tests of a window with two sources of truth: output() reads the simulated card itself, while the
// lamps and axis values follow the driver's mirror of it, up to about a second behind. Checks on
// the card can therefore come at once and those on the window mostly wait. The slots share one
// UiWorld, and cleanup() hides the window after each of them.
class TstUiAdlink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void ioPageShowsNamesAndLiveInputs();
    void outputsSwitchAgainstTheMirror();
    void refusedOutputWriteIsReported();
    void swappedBoardsReadTheirOwnNames();
    void axisPagesFollowTheMirror();
    void showingAgainStartsOnTheIoPage();

private:
    QObject *window() const { return ui->find(QStringLiteral("windowAdlink")); }
    // Opens the window through the HTTP route and returns when the first input tile shows, so the
    // I/O page is ready for use.
    void show()
    {
        QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowAdlink")).status, 200);
        QVERIFY(ui->shown(QStringLiteral("adlink.di.0.0")));
    }
    void hide()
    {
        window()->setProperty("visible", false);
        // Waits until the tile no longer exists, not just until it is hidden, so the next show()
        // cannot be satisfied by a tile of the earlier showing.
        QVERIFY(ui->waitFor([&] { return !ui->find(QStringLiteral("adlink.di.0.0")); }));
    }
    QString caption(const QString &name) const { return ui->find(name)->property("io").toString(); }
    bool lampOn(const QString &name) const { return ui->find(name)->property("isOn").toBool(); }
    static bool output(qint32 board, qint32 channel)
    {
        qint32 word = 0;
        aps().APS_read_d_output(board, 0, &word);
        // Channel n is bit n of the board's output word: with 0x400, channel 10 is on and channel
        // 8 is off.
        return (quint32(word) >> channel) & 1u;
    }
    Adlink *adlink() const { return objectRegistry.adlink; }

    std::unique_ptr<UiWorld> ui;
};

void TstUiAdlink::initTestCase()
{
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

void TstUiAdlink::cleanup()
{
    // Runs after a failed test too, so a failure injected by a test that stopped early does not
    // reach the next one.
    shimTest::clearFailures();
    if (window()->property("visible").toBool())
        hide();
}

void TstUiAdlink::ioPageShowsNamesAndLiveInputs()
{
    show();
    QCOMPARE(window()->property("title").toString(), QStringLiteral("Adlink"));
    QCOMPARE(ui->find(QStringLiteral("adlink.tab.0"))->property("checked").toBool(), true);
    QCOMPARE(caption(QStringLiteral("adlink.di.0.0")), QStringLiteral("0DI0 - TrayM Ready"));
    QCOMPARE(caption(QStringLiteral("adlink.do.1.8")), QStringLiteral("1DO8 - Green lamp"));
    QCOMPARE(caption(QStringLiteral("adlink.di.1.4")), QStringLiteral("1DI4 - N/A"));
    QCOMPARE(caption(QStringLiteral("adlink.di.1.23")), QStringLiteral("1DI23 - N/A"));
    QCOMPARE(caption(QStringLiteral("adlink.do.0.15")), QStringLiteral("0DO15 - Clamp8"));

    // An input reaches its lamp through the once-a-second mirror.
    const bool was = adlink()->diB0CH7();
    QCOMPARE(lampOn(QStringLiteral("adlink.di.0.7")), was);
    shimTest::setInput(0, 7, !was);
    // Puts the input back even when a check below returns early.
    const auto restore = qScopeGuard([was] { shimTest::setInput(0, 7, was); });
    QTRY_COMPARE_WITH_TIMEOUT(lampOn(QStringLiteral("adlink.di.0.7")), !was, 5000);
    QCOMPARE(adlink()->diB0CH7(), !was);
    ui->screenshots(QStringLiteral("io"));
}

void TstUiAdlink::outputsSwitchAgainstTheMirror()
{
    show();
    const QString red = QStringLiteral("adlink.do.1.10");
    QCOMPARE(caption(red), QStringLiteral("1DO10 - Red lamp"));
    const bool before = output(1, 10);
    QCOMPARE(lampOn(red), before);

    // The card is written at once; the lamp waits for the mirror.
    QVERIFY(ui->click(red));
    QCOMPARE(output(1, 10), !before);
    QTRY_COMPARE_WITH_TIMEOUT(lampOn(red), !before, 5000);
    QVERIFY(ui->click(red));
    QCOMPARE(output(1, 10), before);
    QTRY_COMPARE_WITH_TIMEOUT(lampOn(red), before, 5000);

    // Two clicks inside one mirror period both ask for the negation of the same mirrored
    // state. Each try starts just after a mirror pass; one that a pass split (a loaded
    // machine) is tried again.
    bool split = true;
    for (int attempt = 0; attempt < 3 && split; ++attempt) {
        // A try that was split may have left the output either way, so it is set back and the lamp
        // awaited before the next one.
        adlink()->setDoUi(QPoint(1, 10), before);
        QTRY_COMPARE_WITH_TIMEOUT(lampOn(red), before, 5000);
        // Made after the lamp has settled, so what it counts is a change between the two clicks.
        QSignalSpy mirrored(adlink(), &Adlink::doB1CH10Changed);
        QVERIFY(ui->click(red));
        QVERIFY(ui->click(red));
        split = mirrored.count() > 0;
    }
    QVERIFY(!split);
    // With the output off at first, both clicks ask for on and it ends on. Had the second click
    // gone by the card, it would be off again.
    QCOMPARE(output(1, 10), !before);
    QTRY_COMPARE_WITH_TIMEOUT(lampOn(red), !before, 5000);

    // A channel without a use switches as well.
    QCOMPARE(caption(QStringLiteral("adlink.do.0.20")), QStringLiteral("0DO20 - N/A"));
    QVERIFY(!output(0, 20));
    QVERIFY(ui->click(QStringLiteral("adlink.do.0.20")));
    QVERIFY(output(0, 20));
    QTRY_VERIFY_WITH_TIMEOUT(lampOn(QStringLiteral("adlink.do.0.20")), 5000);
    // Both outputs go back to how they were found; channel 20 was checked to be off.
    adlink()->setDoUi(QPoint(0, 20), false);
    adlink()->setDoUi(QPoint(1, 10), before);
}

void TstUiAdlink::refusedOutputWriteIsReported()
{
    show();
    const QString lock = QStringLiteral("adlink.do.1.15");
    // A click asks for the negation of the mirrored state, so lamp and card have to agree before
    // the click can be judged by the card.
    QTRY_COMPARE_WITH_TIMEOUT(lampOn(lock), output(1, 15), 5000);
    const bool before = output(1, 15);
    // From here the simulated write call fails with this code, which has to turn up in the
    // reported error.
    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", -10001));
    QVERIFY(ui->click(lock));
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("windowException")); }));
    QCOMPARE(objectRegistry.xray->ex().error(), Exx::EX_ADLINK);
    QVERIFY(objectRegistry.xray->ex().brief().contains(QStringLiteral("ADLINK ERROR! CODE: -10001")));
    QCOMPARE(output(1, 15), before);
    // Longer than one mirror period, so a lamp that was going to change would have done so.
    QTest::qWait(1500);
    QCOMPARE(lampOn(lock), before);
    // The program runs on: the window still answers.
    shimTest::clearFailures();
    QVERIFY(ui->click(lock));
    QCOMPARE(output(1, 15), !before);
    adlink()->setDoUi(QPoint(1, 15), before);
    // Hidden here because cleanup() sees to the motion-card window alone.
    ui->find(QStringLiteral("windowException"))->setProperty("visible", false);
}

void TstUiAdlink::swappedBoardsReadTheirOwnNames()
{
    // The driver set up again over cards that report the 4-axis card as board 0.
    shimTest::swapBoards(true);
    // The driver finds out which board is which in setup(), so it runs again after the swap.
    adlink()->setup();
    // The same two steps in the same order on the way out; without the second setup() the later
    // tests would work with swapped boards.
    const auto unswap = qScopeGuard([this] {
        shimTest::swapBoards(false);
        adlink()->setup();
    });
    QCOMPARE(adlink()->b204Id(), 0);
    show();
    // The number in front stays with the board and the name goes with the card: "TrayA Ready" is
    // now on board 0 and "TrayM Ready" has moved to board 1.
    QCOMPARE(caption(QStringLiteral("adlink.di.0.0")), QStringLiteral("0DI0 - TrayA Ready"));
    QCOMPARE(caption(QStringLiteral("adlink.do.0.8")), QStringLiteral("0DO8 - Green lamp"));
    QCOMPARE(caption(QStringLiteral("adlink.di.1.0")), QStringLiteral("1DI0 - TrayM Ready"));
}

void TstUiAdlink::axisPagesFollowTheMirror()
{
    show();
    QVERIFY(ui->click(QStringLiteral("adlink.tab.5")));
    QVERIFY(ui->shown(QStringLiteral("adlink.axis8.Cmd")));
    QVERIFY(ui->shown(QStringLiteral("adlink.axis9.Cmd")));
    auto value = [&](const QString &name) { return ui->find(name)->property("value").toInt(); };

    // X runs; its positions come with the mirror, the spare axes stand still.
    const qint32 spareCmd = adlink()->axis10Cmd();
    const qint32 sparePos = adlink()->axis11Pos();
    const qint32 start = adlink()->axis8Cmd();
    const qint32 target = start + 500000;
    QCOMPARE(aps().APS_absolute_move(8, target, 20000), 0);
    // Sends the axis back on any way out of the test, without waiting for it to arrive.
    const auto back = qScopeGuard([start] { aps().APS_absolute_move(8, start, 20000); });
    QTRY_COMPARE_WITH_TIMEOUT(adlink()->axis8Cmd(), target, 10000);
    QCOMPARE(value(QStringLiteral("adlink.axis8.Cmd")), target);
    QCOMPARE(ui->text(QStringLiteral("adlink.axis8.Cmd")), QStringLiteral("CMD: %1").arg(target));
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("adlink.axis8.Pos")), target, 5000);
    ui->screenshots(QStringLiteral("axis8"));
    QCOMPARE(adlink()->axis10Cmd(), spareCmd);
    QCOMPARE(adlink()->axis11Pos(), sparePos);
    QCOMPARE(value(QStringLiteral("adlink.axis10.Cmd")), spareCmd);
    QCOMPARE(value(QStringLiteral("adlink.axis11.Pos")), sparePos);

    // Parameters are shown as integers, fractional ones too.
    QVERIFY(adlink()->setProperty("axis8PRA_HOME_POS", 1234.25));
    // The fraction is dropped for display: 1234.25 reads "1234".
    QTRY_COMPARE(ui->text(QStringLiteral("adlink.axis8.PRA_HOME_POS")), QStringLiteral("1234"));
    QCOMPARE(ui->text(QStringLiteral("adlink.axis9.PRA_ACC")), QString::number(adlink()->axis9PRA_ACC()));

    // An I/O status bit set on the card turns its tile green.
    const QString alarm = QStringLiteral("adlink.axis8.MIO_ALM");
    QVERIFY(!ui->find(alarm)->property("isOn").toBool());
    shimTest::setMotionIoStatusBits(8, MIO_ALM);
    // Here the bit is passed as the third argument, the bits to clear, with none to set.
    const auto clearAlarm = qScopeGuard([] { shimTest::setMotionIoStatusBits(8, 0, MIO_ALM); });
    QTRY_VERIFY_WITH_TIMEOUT(ui->find(alarm)->property("isOn").toBool(), 5000);
    QCOMPARE(ui->find(alarm)->property("color").value<QColor>(), QColor::fromHsvF(0.3, 0.5, 1.0));
    QCOMPARE(ui->find(QStringLiteral("adlink.axis8.MIO_SVON"))->property("name").toString(),
             QStringLiteral("SVO"));

    // Typing into a parameter changes neither the field nor the driver.
    QQuickItem *field = ui->item(QStringLiteral("adlink.axis9.PRA_VM"));
    const qint32 vm = adlink()->axis9PRA_VM();
    // The click comes first, so the keys have every chance to reach the field and its unchanged
    // text means something.
    QVERIFY(ui->click(field));
    UiWorld::type(field, QStringLiteral("77"));
    QTest::keyClick(field->window(), Qt::Key_Return);
    QCOMPARE(field->property("text").toString(), QString::number(vm));
    QCOMPARE(adlink()->axis9PRA_VM(), vm);
}

void TstUiAdlink::showingAgainStartsOnTheIoPage()
{
    show();
    // Leaves the window on an axis page, so that coming back to the first tab is a real change.
    QVERIFY(ui->click(QStringLiteral("adlink.tab.3")));
    QVERIFY(ui->shown(QStringLiteral("adlink.axis4.Cmd")));
    UiWorld::escape(qobject_cast<QQuickWindow *>(window()));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    // This already fails if the axis page is still in front, as show() waits for a tile of the I/O
    // page.
    show();
    QVERIFY(ui->find(QStringLiteral("adlink.tab.0"))->property("checked").toBool());
    QVERIFY(ui->item(QStringLiteral("adlink.di.0.0"))->isVisible());
}

QTEST_MAIN(TstUiAdlink)
#include "tst_ui_adlink.moc"
