// The options window over the simulated machine: options loaded into a copy, written back
// and announced once on a checked "Confirm", reset to the defaults only in the controls,
// and never written by Cancel or Escape.
#include "UiWorld.h"

#include "HttpTestServer.h"

#include "core/Option.h"
#include "device/Device.h"

#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>

namespace {
// Every option the window edits.
const char *const edited[] = {"speed",
                              "alarmBuzz",
                              "maxFailInRow",
                              "maxFailInRowOnDevice",
                              "slotPickGap",
                              "slotPickStableTime",
                              "slotPlaceGap",
                              "slotPlacePuffTime",
                              "slotPlaceStableTime",
                              "socketPickGap",
                              "socketPickStableTime",
                              "socketPlaceGap",
                              "socketPlacePuffTime",
                              "socketPlaceStableTime",
                              "emptySocketCheck",
                              "emptyVisualCheck",
                              "icSocketCorrection",
                              "icOpTimeout",
                              "stopAtFailInRow",
                              "stopAtFailInRowOnDevice",
                              "stopAtNgFull",
                              "dryRun",
                              "autoUpdateHwInfo",
                              "autoCvForInpick",
                              "clampOffWaitTime",
                              "clampOnWaitTime",
                              "autoUseJobQty",
                              "autoUseProjectQty",
                              "autoUseSessionQty",
                              "reelinWaitTime",
                              "autoMultiPick",
                              "skipReadyCheck",
                              "multiPickXError",
                              "multiPickYError",
                              "autoStartProbe",
                              "pin3dStabilizationTime",
                              "pin3dHost",
                              "pin3dPort",
                              "progHost",
                              "progPort",
                              "isAdapterMatchChecked",
                              "isAdapterMatchUsed",
                              "isLoggingCv",
                              "cvThreshold"};
} // namespace

// Edits the options through the window's controls and checks the Option object behind them.
// state() takes a picture of the edited options, and the updated spy counts announcements: a
// confirm must give exactly one, while a cancel, an Escape or a refused value must give none and
// leave the picture unchanged. init() and cleanup() give each case known values, a fresh spy and a
// closed window.
class TstUiOptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyTabShowsItsOptions();
    void defaultsThenConfirmStoresTheDefaults();
    void defaultsUndoneByCancel_data();
    void defaultsUndoneByCancel();
    void gapsAreHeldInTenths();
    void typedValuesAreWrittenAsNumbers();
    void confirmedPortIsTheOneTheUnitsAsk();
    void badValueWritesNothing_data();
    void badValueWritesNothing();
    void escapeAfterEditsWritesNothing();

private:
    Option *option() const { return objectRegistry.option; }
    QObject *window() const { return ui->find(QStringLiteral("windowOptions")); }
    // Opens the window over HTTP and waits for the Confirm button, which is there only once the
    // content is loaded.
    void show()
    {
        QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowOptions")).status, 200);
        QVERIFY(ui->shown(QStringLiteral("options.confirm")));
    }
    // Tabs count from 0. A field on another tab has to be brought up this way before it can be
    // clicked or typed into.
    void showTab(int tab) { QVERIFY(ui->click(QStringLiteral("options.tab.%1").arg(tab))); }
    void retype(const QString &name, const QString &text)
    {
        QQuickItem *field = ui->item(name);
        QVERIFY(ui->click(field));
        QVERIFY(UiWorld::retype(field, text));
    }
    // Presses Defaults, checks the question and answers it. This changes controls only: the caller
    // still has to confirm or cancel the window itself.
    void answerDefaults(bool ok)
    {
        QVERIFY(ui->click(QStringLiteral("options.defaults")));
        QObject *dialog = ui->find(QStringLiteral("options.defaultsDialog"));
        QVERIFY(dialog);
        QVERIFY(ui->waitFor([&] { return dialog->property("visible").toBool(); }));
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Confirmation"));
        QCOMPARE(dialog->property("text").toString(), QStringLiteral("Are you sure you want to proceed?"));
        // Expected messages are announced before the answer, because they are written while it is
        // handled. Qt Test fails the case if an announced message does not come.
        QTest::ignoreMessage(QtDebugMsg, ok ? "User accepted." : "User canceled.");
        if (ok)
            QTest::ignoreMessage(QtWarningMsg, "all defaults.");
        QVERIFY(QMetaObject::invokeMethod(dialog, ok ? "accept" : "reject"));
    }
    // For buttons that must close the window. A refused confirm leaves it open, so the bad-value
    // case clicks Confirm directly.
    void closedBy(const QString &button)
    {
        QVERIFY(ui->click(button));
        QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    }
    // Reads the options by property name, in the order of the list. The names must match the
    // properties exactly: an unknown one reads as an invalid value and would compare equal before
    // and after.
    QVariantList state() const
    {
        QVariantList all;
        for (const char *name : edited)
            all << option()->property(name);
        return all;
    }
    // Options far from the defaults, so a write of the defaults shows.
    void setAwayFromDefaults()
    {
        option()->setSocketPickGap(3.0);
        option()->setSocketPlaceGap(0.5);
        option()->setIcOpTimeout(500);
        option()->setCvThreshold(0.7);
        option()->setPin3dPort(8100);
        option()->setProgPort(9000);
        option()->setAutoMultiPick(1);
        option()->setSkipReadyCheck(5);
        option()->setPin3dHost(QStringLiteral("pins.local"));
        // Both flags are the opposite of their defaults, true for the job and false for the
        // session, so a write of hidden controls would show.
        option()->setAutoUseJobQty(false);
        option()->setAutoUseSessionQty(true);
    }

    std::unique_ptr<UiWorld> ui;
    // Made anew by init(), so counts start at 0 in each case and data row.
    std::unique_ptr<QSignalSpy> updated;
};

void TstUiOptions::initTestCase()
{
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // The first case expects the quantity group to be hidden, which holds only while the advanced
    // options are off.
    QVERIFY(!objectRegistry.config->isAdvancedOptionEnabled());
    // Ties the list to its number of names, so one dropped or added by accident is noticed.
    QCOMPARE(std::size(edited), size_t(44));
}

// The spy is made after the values are set, so announcements caused by the setters are not
// counted.
void TstUiOptions::init()
{
    setAwayFromDefaults();
    updated = std::make_unique<QSignalSpy>(option(), &Option::updated);
}

// Waits until the content is gone and not just the window, so the next show loads the options
// afresh. This matters after a refused value, which leaves the window open with its edits.
void TstUiOptions::cleanup()
{
    if (window()->property("visible").toBool()) {
        window()->setProperty("visible", false);
        QVERIFY(ui->waitFor([&] { return !ui->find(QStringLiteral("options.confirm")); }));
    }
}

// Walks through the four tabs and compares a few controls with the values from init(), then
// confirms without an edit.
void TstUiOptions::everyTabShowsItsOptions()
{
    show();
    QCOMPARE(window()->property("title").toString(), QStringLiteral("Options"));
    QCOMPARE(ui->find(QStringLiteral("options.socketPickGap"))->property("displayText").toString(),
             QStringLiteral("3.0"));
    ui->screenshots(QStringLiteral("popular"));
    showTab(1);
    QVERIFY(ui->shown(QStringLiteral("options.cvThreshold")));
    QCOMPARE(ui->text(QStringLiteral("options.cvThreshold")), QStringLiteral("0.7"));
    QCOMPARE(ui->find(QStringLiteral("options.icOpTimeout"))->property("value").toInt(), 500);
    ui->screenshots(QStringLiteral("advanced"));
    showTab(2);
    QVERIFY(ui->shown(QStringLiteral("options.autoMultiPick")));
    // Without the advanced options the group is not there.
    QVERIFY(!ui->visible(QStringLiteral("options.quantityEnforcement")));
    ui->screenshots(QStringLiteral("miscellaneous"));
    showTab(3);
    QVERIFY(ui->shown(QStringLiteral("options.progPort")));
    QCOMPARE(ui->text(QStringLiteral("options.progPort")), QStringLiteral("9000"));
    QCOMPARE(ui->text(QStringLiteral("options.pin3dHost")), QStringLiteral("pins.local"));
    ui->screenshots(QStringLiteral("services"));

    // Confirmed untouched, the hidden quantity flags keep their values.
    const QVariantList before = state();
    // Confirming announces the options even when nothing was changed, once and not once per
    // option.
    closedBy(QStringLiteral("options.confirm"));
    QCOMPARE(updated->count(), 1);
    // The whole list must come back as it was, so no control may lose or round a value it only
    // displayed.
    QCOMPARE(state(), before);
    QCOMPARE(option()->autoUseJobQty(), false);
    QCOMPARE(option()->autoUseSessionQty(), true);
}

// Accepting the defaults fills the controls, and only Confirm carries them to the options. The
// port shows both steps: still 9000 after the dialog, 8080 after Confirm.
void TstUiOptions::defaultsThenConfirmStoresTheDefaults()
{
    show();
    answerDefaults(true);
    // Only the controls took the defaults.
    QCOMPARE(option()->progPort(), 9000);
    QCOMPARE(updated->count(), 0);
    closedBy(QStringLiteral("options.confirm"));
    QCOMPARE(updated->count(), 1);

    // Read back over HTTP, so the values other programs are given are checked together with the
    // object's own.
    const QJsonObject options = ui->http("GET", QStringLiteral("/options")).json();
    QCOMPARE(options.value(QStringLiteral("socketPickGap")).toDouble(), 1.0);
    // This gap is negative by default, so its control must accept values below zero.
    QCOMPARE(options.value(QStringLiteral("socketPlaceGap")).toDouble(), -1.0);
    QCOMPARE(options.value(QStringLiteral("icOpTimeout")).toInt(), 300);
    QCOMPARE(options.value(QStringLiteral("cvThreshold")).toDouble(), 0.1);
    QCOMPARE(options.value(QStringLiteral("pin3dPort")).toInt(), 8000);
    QCOMPARE(options.value(QStringLiteral("progPort")).toInt(), 8080);
    QCOMPARE(options.value(QStringLiteral("autoMultiPick")).toInt(), 2);
    QCOMPARE(options.value(QStringLiteral("skipReadyCheck")).toInt(), 9);
    QCOMPARE(option()->pin3dHost(), QStringLiteral("localhost"));
    QCOMPARE(option()->autoUseJobQty(), true);
    QCOMPARE(option()->autoUseSessionQty(), false);
    QCOMPARE(option()->autoStartProbe(), true);
    QCOMPARE(option()->multiPickXError(), 1.0);
}

// The first row refuses the defaults in the dialog, the second accepts them there and then cancels
// the window. Both must end with the options untouched.
void TstUiOptions::defaultsUndoneByCancel_data()
{
    QTest::addColumn<bool>("acceptDefaults");
    QTest::newRow("Defaults, Cancel") << false;
    QTest::newRow("Defaults, OK, then Cancel") << true;
}

void TstUiOptions::defaultsUndoneByCancel()
{
    QFETCH(bool, acceptDefaults);
    const QVariantList before = state();
    show();
    answerDefaults(acceptDefaults);
    showTab(3);
    QVERIFY(ui->shown(QStringLiteral("options.progPort")));
    // Shows that the two rows really differ before the cancel: the control holds 8080 if the
    // defaults were accepted, and still 9000 if not.
    QCOMPARE(ui->text(QStringLiteral("options.progPort")),
             acceptDefaults ? QStringLiteral("8080") : QStringLiteral("9000"));
    closedBy(QStringLiteral("options.cancel"));
    QCOMPARE(state(), before);
    QCOMPARE(updated->count(), 0);
}

// The controls hold gaps as whole tenths and cut off the rest, so confirming writes the cut value
// even for a gap nobody touched.
void TstUiOptions::gapsAreHeldInTenths()
{
    // In tenths 2.3 is 23 and must survive unchanged, 0.15 is 1.5 and becomes 1, and 0.37 is 3.7
    // and becomes 3.
    option()->setSocketPickGap(2.3);
    option()->setSlotPickGap(0.15);
    option()->setMultiPickYError(0.37);
    show();
    QCOMPARE(ui->find(QStringLiteral("options.socketPickGap"))->property("displayText").toString(),
             QStringLiteral("2.3"));
    QCOMPARE(ui->find(QStringLiteral("options.slotPickGap"))->property("displayText").toString(),
             QStringLiteral("0.1"));
    // A step moves a gap by a tenth.
    QQuickItem *gap = ui->item(QStringLiteral("options.socketPlaceGap"));
    QVERIFY(ui->click(gap));
    // From the 0.5 set by init(), one step up goes from 5 to 6 tenths.
    QTest::keyClick(gap->window(), Qt::Key_Up);
    QCOMPARE(gap->property("displayText").toString(), QStringLiteral("0.6"));
    closedBy(QStringLiteral("options.confirm"));
    QCOMPARE(option()->socketPickGap(), 2.3);
    // Stored as 0.1 and not as the 0.15 set above: the digit beyond the tenth is lost on Confirm.
    QCOMPARE(option()->slotPickGap(), 0.1);
    QCOMPARE(option()->multiPickYError(), 0.3);
    QCOMPARE(option()->socketPlaceGap(), 0.6);
}

// Types a time, a port and a host name on two tabs. One Confirm writes them all, and they must
// then appear in the snapshot file too.
void TstUiOptions::typedValuesAreWrittenAsNumbers()
{
    show();
    retype(QStringLiteral("options.socketPickStableTime"), QStringLiteral("1230"));
    showTab(3);
    QVERIFY(ui->shown(QStringLiteral("options.progPort")));
    retype(QStringLiteral("options.progPort"), QStringLiteral("9091"));
    retype(QStringLiteral("options.progHost"), QStringLiteral("units.local"));
    closedBy(QStringLiteral("options.confirm"));
    // The field yields text, and the option must receive it as a whole number.
    QCOMPARE(option()->socketPickStableTime(), 1230);
    QCOMPARE(option()->progPort(), 9091);
    QCOMPARE(option()->progHost(), QStringLiteral("units.local"));
    QCOMPARE(updated->count(), 1);
    // They go with the machine's snapshot.
    ui->machine->initializer->storeUi();
    // Read back from disk, so the check covers what was written and not the object in memory.
    QFile snapshot(ui->machine->snapshotPath());
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    const QJsonObject stored =
        QJsonDocument::fromJson(snapshot.readAll()).object().value("option").toObject();
    QCOMPARE(stored.value("progPort").toInt(), 9091);
    QCOMPARE(stored.value("progHost").toString(), QStringLiteral("units.local"));
    QCOMPARE(stored.value("socketPickStableTime").toInt(), 1230);
    option()->setProgHost(QStringLiteral("localhost"));
}

// A small HTTP server on a port of its own plays the programmer units. If the confirmed port is
// really used, asking for the machine's status brings requests to it.
void TstUiOptions::confirmedPortIsTheOneTheUnitsAsk()
{
    HttpTestServer units;
    // The same answer serves for whatever path is asked.
    units.setReply(200, R"({"status":2})");
    QVERIFY(units.isListening());
    const QString port = QString::number(units.port());
    show();
    showTab(3);
    QVERIFY(ui->shown(QStringLiteral("options.progPort")));
    retype(QStringLiteral("options.progPort"), port);
    closedBy(QStringLiteral("options.confirm"));
    QCOMPARE(option()->progPort(), int(units.port()));
    // The units are marked as used so that the status request has units to ask.
    for (Device *unit : deviceList)
        unit->setIsUsed(true);
    QCOMPARE(ui->http("GET", QStringLiteral("/machine/status")).status, 200);
    // Only the confirmed port leads to this server, so a single request is proof enough.
    QVERIFY(units.requestCount() > 0);
}

// Each row names the tab, the field, the text typed and the message expected. The texts cover
// trailing letters, values beyond a limit, an empty host and one with a blank.
void TstUiOptions::badValueWritesNothing_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("port 80a") << 3 << "options.progPort"
                              << "80a"
                              << "Programmer Port: a whole number from 1 to 65535";
    QTest::newRow("port 70000") << 3 << "options.pin3dPort"
                                << "70000"
                                << "Pin3D Port: a whole number from 1 to 65535";
    QTest::newRow("empty host") << 3 << "options.progHost"
                                << ""
                                << "Programmer Host: a host name without blanks";
    QTest::newRow("host with a blank") << 3 << "options.pin3dHost"
                                       << "pin s"
                                       << "Pin3D Host: a host name without blanks";
    QTest::newRow("threshold 1.5") << 1 << "options.cvThreshold"
                                   << "1.5"
                                   << "Threshold: a number from 0.0 to 1.0";
    // NaN can pass as a number when parsed, yet it fails every comparison, so a check of the
    // limits has to refuse it explicitly or by requiring both to hold.
    QTest::newRow("threshold nan") << 1 << "options.cvThreshold"
                                   << "NaN"
                                   << "Threshold: a number from 0.0 to 1.0";
    QTest::newRow("time 2500") << 0 << "options.slotPlacePuffTime"
                               << "2500"
                               << "Slot Puff Time: a whole number from 0 to 2000";
    // As a number 1e3 is 1000 and within the limit of 3600. It is refused for its form, since a
    // whole number is wanted.
    QTest::newRow("timeout 1e3") << 1 << "options.icOpTimeout"
                                 << "1e3"
                                 << "IC Operation Timeout: a whole number from 0 to 3600";
}

// One bad field must hold back the entire Confirm: the window stays open, the message names the
// field and its limits, and nothing is written or announced.
void TstUiOptions::badValueWritesNothing()
{
    QFETCH(int, tab);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    const QVariantList before = state();
    show();
    // A good edit beside the bad one is not written either.
    retype(QStringLiteral("options.socketPickStableTime"), QStringLiteral("1500"));
    showTab(tab);
    QVERIFY(ui->shown(field));
    retype(field, typed);
    QVERIFY(ui->click(QStringLiteral("options.confirm")));
    // Gives the window time to close, so that finding it still open means something.
    QTest::qWait(100);
    QVERIFY(window()->property("visible").toBool());
    const QString error = ui->text(QStringLiteral("options.error"));
    // Looks for the message within the text, which may hold more than this one line.
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(state(), before);
    QCOMPARE(updated->count(), 0);
    // One picture of a refusal is enough, so only the first row takes it.
    if (tab == 3 && typed == QLatin1String("80a"))
        ui->screenshots(QStringLiteral("refused"));
}

// Edits a number, a switch and a port on two tabs, then leaves by Escape, which must drop all
// three just as Cancel does.
void TstUiOptions::escapeAfterEditsWritesNothing()
{
    const QVariantList before = state();
    show();
    retype(QStringLiteral("options.socketPickStableTime"), QStringLiteral("1500"));
    QVERIFY(ui->click(QStringLiteral("options.alarmBuzz")));
    showTab(3);
    QVERIFY(ui->shown(QStringLiteral("options.progPort")));
    retype(QStringLiteral("options.progPort"), QStringLiteral("9555"));
    UiWorld::escape(qobject_cast<QQuickWindow *>(window()));
    QVERIFY(ui->waitFor([&] { return !window()->property("visible").toBool(); }));
    QCOMPARE(state(), before);
    QCOMPARE(updated->count(), 0);
}

QTEST_MAIN(TstUiOptions)
#include "tst_ui_options.moc"
