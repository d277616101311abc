// The homing popups over the simulated machine: the start-up homing with its cool-down,
// the manual homing from Tools > Probe, and the way out of a failed homing.
#include "UiWorld.h"

#include "card/Shim.h"
#include "core/ActiveObject.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "driver/Adlink.h"
#include "vision/XImage.h"

// The tests share one UiWorld and run in the order declared. Each ends with its homing popup
// closed and the machine idle, which is where the next one starts. They act through named items of
// the window and check the result both there and in the objects of the registry.
class TstProbePopups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startUpHomingAfterTheCoolDown();
    void autoStartHomesWithoutAClick();
    void failedHomingCanBeLeftAndRetried();
    void manualHomingFromTheMenu();

private:
    QString text(const QString &name) const { return ui->text(name); }
    bool visible(const QString &name) const { return ui->visible(name); }
    bool enabled(const QString &name) const { return ui->enabled(name); }
    // Hue 0.5 at full saturation and value is cyan. QColor compares the colour model too, so the
    // same cyan given as RGB would not be equal.
    bool cyan(const QString &name) const
    {
        return ui->find(name)->property("color").value<QColor>() == QColor::fromHsvF(0.5, 1.0, 1.0);
    }
    // Read over the HTTP route, so the value is the one a remote client gets. A missing or
    // non-numeric field gives -1, which can't be taken for a real 0.
    int snr()
    {
        return ui->http("GET", QStringLiteral("/image/snr")).json().value(QStringLiteral("snr")).toInt(-1);
    }
    ActiveObject *active() const { return objectRegistry.activeObject; }

    // Built in initTestCase and not with the class, because the environment has to be set first.
    std::unique_ptr<UiWorld> ui;
};

void TstProbePopups::initTestCase()
{
    qputenv("tovra_fast_forward", "0");
    // In milliseconds: 2000 gives the count-down that starts at "2 s" in the next test.
    qputenv("tovra_probe_cooldown_time", "2000");
    // The servo-on pauses of a homing, short: four homings run here.
    qputenv("tovra_adlink_servoon_time", "500");
    // Cleared so that a value inherited from the caller's environment can't reach this run; the
    // next test expects "Safe Probing".
    qunsetenv("UNSAFE_PROBE");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

void TstProbePopups::startUpHomingAfterTheCoolDown()
{
    // Nothing was clicked yet: the popup opens by itself at start-up.
    QVERIFY(visible(QStringLiteral("popupProbeInit")));
    QCOMPARE(text(QStringLiteral("probeInit.safety")), QStringLiteral("Safe Probing"));
    // The count-down started while the window was loading: a busy machine may already be
    // one second further.
    const QString first = text(QStringLiteral("probeInit.countDown"));
    QVERIFY2(first == QStringLiteral("Probing Home will be enabled in 2 s") ||
                 first == QStringLiteral("Probing Home will be enabled in 1 s"),
             qPrintable(first));
    ui->screenshots(QStringLiteral("countdown"));
    // Only the last second is waited for, since the text for 2 s may already be gone.
    QVERIFY(ui->waitFor([&] {
        return text(QStringLiteral("probeInit.countDown")) == QStringLiteral("Probing Home will be enabled in 1 s");
    }));

    QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("probeInit.buttonStart")); }, 5000));
    // The end of the cool-down has homed nothing here; it takes the click below.
    QVERIFY(!objectRegistry.adlink->probed());
    QVERIFY(ui->click(QStringLiteral("probeInit.buttonStart")));
    QVERIFY(ui->waitFor([&] { return text(QStringLiteral("probeInit.text")) == QStringLiteral("Probe Home Started"); }));
    QVERIFY(ui->waitFor([&] { return text(QStringLiteral("probeInit.text")) == QStringLiteral("Probe Home Done"); }, 60000));
    // The axis numbers have a gap after 3, hence a list of names instead of a counter. The name
    // doubles as the failure message.
    for (const char *axis : {"ax0", "ax1", "ax2", "ax3", "ax8", "ax9"})
        QVERIFY2(cyan(QStringLiteral("probeInit.") + QLatin1String(axis)), axis);
    ui->screenshots(QStringLiteral("homed"));
    // The popup closes without a click after a homing that worked.
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupProbeInit")); }));
    QVERIFY(objectRegistry.adlink->probed());
    QCOMPARE(active()->activeId(), qint32(ActiveObject::ACT_IDLE));
    QCOMPARE(snr(), 14);
    QCOMPARE(text(QStringLiteral("footer.activity")), QStringLiteral("idle [0]"));
}

void TstProbePopups::autoStartHomesWithoutAClick()
{
    // The toggles below count on starting from off.
    QVERIFY(!objectRegistry.option->autoStartProbe());
    // The machine is homed already, so the popup is opened by hand; showing it leads to a new
    // homing.
    ui->find(QStringLiteral("popupProbeInit"))->setProperty("visible", true);
    QVERIFY(ui->shown(QStringLiteral("probeInit.autoProbe")));
    // The switch follows the option, also after the operator's own toggles, and writes
    // each toggle at once.
    objectRegistry.option->setAutoStartProbe(true);
    QVERIFY(ui->find(QStringLiteral("probeInit.autoProbe"))->property("checked").toBool());
    objectRegistry.option->setAutoStartProbe(false);
    QVERIFY(!ui->find(QStringLiteral("probeInit.autoProbe"))->property("checked").toBool());
    QVERIFY(ui->click(QStringLiteral("probeInit.autoProbe")));
    QVERIFY(objectRegistry.option->autoStartProbe());
    QVERIFY(ui->click(QStringLiteral("probeInit.autoProbe")));
    QVERIFY(!objectRegistry.option->autoStartProbe());
    // The third click: off to on, to off, to on again. The option has to end up on, or the homing
    // below would need the start button.
    QVERIFY(ui->click(QStringLiteral("probeInit.autoProbe")));
    QVERIFY(objectRegistry.option->autoStartProbe());
    QVERIFY(ui->waitFor([&] { return text(QStringLiteral("probeInit.text")) == QStringLiteral("Probe Home Started"); }, 10000));
    QVERIFY(!visible(QStringLiteral("probeInit.buttonStart")));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupProbeInit")); }, 60000));
    QCOMPARE(active()->activeId(), qint32(ActiveObject::ACT_IDLE));
    // The option outlives this test, so it is put back to the off state it started from.
    objectRegistry.option->setAutoStartProbe(false);
}

void TstProbePopups::failedHomingCanBeLeftAndRetried()
{
    // The card refuses every homing move.
    QVERIFY(shimTest::failEntry("APS_home_move", -1));
    // Emptied so that entries left by earlier homings can't be mistaken for this failure.
    objectRegistry.xray->clear();
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuTools"), QStringLiteral("main.actionProbe")));
    QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("probe.buttonRetry")); }, 30000));
    QVERIFY(visible(QStringLiteral("probe.buttonClose")));
    // A failed homing does not fall back to idle: the probing activity stays until a homing
    // succeeds.
    QCOMPARE(active()->activeId(), qint32(ActiveObject::ACT_PROBE));
    // Earlier homings had set this, so a failed attempt takes the homed state back.
    QVERIFY(!objectRegistry.adlink->probed());
    // The failure is on show in the exception window, in red.
    QVERIFY(visible(QStringLiteral("windowException")));
    // The row may appear later than its window; until then find gives null and the wait goes on.
    QVERIFY(ui->waitFor([&] { return ui->find(QStringLiteral("exception.row0.brief")); }));
    QCOMPARE(ui->find(QStringLiteral("exception.row0.brief"))->property("color").value<QColor>(), QColor("red"));
    QVERIFY(!text(QStringLiteral("exception.row0.brief")).isEmpty());
    ui->screenshots(QStringLiteral("failed"));

    // Left without homing: only Tools > Probe is offered.
    QVERIFY(ui->click(QStringLiteral("probe.buttonClose")));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupProbe")); }));
    QVERIFY(enabled(QStringLiteral("main.menuTools")));
    QVERIFY(enabled(QStringLiteral("main.actionProbe")));
    for (const char *item : {"main.actionHome", "main.actionProject", "main.actionIoConf", "main.quitAction",
                             "main.actionException", "main.english"})
        QVERIFY2(!enabled(QString::fromLatin1(item)), item);
    QVERIFY(!enabled(QStringLiteral("header.actionHome")));
    // Closing the popup leaves the activity as it was: the footer shows probing, where an idle
    // machine shows "idle [0]".
    QCOMPARE(text(QStringLiteral("footer.activity")), QStringLiteral("probing [-1]"));

    // Again, still refused, then retried once the card works.
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuTools"), QStringLiteral("main.actionProbe")));
    QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("probe.buttonRetry")); }, 30000));
    // Has to come before the click on retry, or the card would refuse that attempt too.
    shimTest::clearFailures();
    QVERIFY(ui->click(QStringLiteral("probe.buttonRetry")));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupProbe")); }, 60000));
    QVERIFY(objectRegistry.adlink->probed());
    QCOMPARE(active()->activeId(), qint32(ActiveObject::ACT_IDLE));
    QVERIFY(enabled(QStringLiteral("main.actionHome")));
    // The failure opened this window and the successful retry is not relied on to close it, so the
    // next test starts without it.
    emit active()->windowHide(QStringLiteral("windowException"));
}

void TstProbePopups::manualHomingFromTheMenu()
{
    objectRegistry.xray->clear();
    // An earlier homing already left the value at 14. Moving it away first makes the 14 checked at
    // the end the work of this homing.
    dynamic_cast<XImage *>(objectRegistry.imageVision)->snrUi(Snrr::SNR_MAINTENANCE);
    QCOMPARE(snr(), int(Snrr::SNR_MAINTENANCE));
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuTools"), QStringLiteral("main.actionProbe")));
    QVERIFY(visible(QStringLiteral("popupProbe")));
    // This popup reports in its own item and with its own words, unlike "Probe Home Done" at
    // start-up.
    QVERIFY(ui->waitFor([&] { return text(QStringLiteral("probe.info")) == QStringLiteral("Probe Done"); }, 60000));
    for (const char *axis : {"ax0", "ax1", "ax2", "ax3", "ax8", "ax9"})
        QVERIFY2(cyan(QStringLiteral("probe.") + QLatin1String(axis)), axis);
    ui->screenshots(QStringLiteral("manual"));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupProbe")); }));
    QCOMPARE(active()->activeId(), qint32(ActiveObject::ACT_IDLE));
    QCOMPARE(snr(), 14);
    // The list was emptied at the start, so 0 rows means that this homing recorded nothing.
    QCOMPARE(objectRegistry.xray->rowCount(), 0);
}

// The tests show a window, so they need a GUI application and not just the core event loop.
QTEST_MAIN(TstProbePopups)
#include "tst_probepopups.moc"
