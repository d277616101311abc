// The self-check and self-test windows over the simulated machine: their settings kept
// between showings and runs, the modes they start and stop, and the messages they show.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QSettings>
#include <QTemporaryDir>

// Drives the self-test and self-check windows by clicks and key events, then looks at the texts
// shown, the active mode id and the QSettings store. The cases share one UiWorld and one store,
// and run in the order of the slots. That order matters: the counter case expects 0 in a store
// nobody has written, and the tolerance case expects an empty script and a first value of 20.
// Hiding a window unloads its content, so showing it again proves what was stored and not what was
// still in memory.
class TstUiModes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void selfTestCountsAndKeepsItsCounter();
    void progressLinesRewriteTheLastLine_data();
    void progressLinesRewriteTheLastLine();
    void longRunShowsItsElapsedTime();
    void toleranceKeptAndHandedToTheCheck();
    void aScriptRunsInPlaceOfTheSequence();

private:
    ActiveObject *active() const { return objectRegistry.activeObject; }
    void setVisible(const QString &window, bool visible);
    void typeScript(const QString &area, const QString &script);
    // Ids from 0 to 799 count as idle, so a negative id does not. runWith() takes ids above 800 as
    // a running mode.
    bool idle() const { return active()->activeId() >= 0 && active()->activeId() < 800; }
    // Clicks the button and waits for the mode it starts to end.
    void runWith(const QString &button);

    // Declared before ui and so destroyed after it: the folder still exists while the windows are
    // torn down.
    QTemporaryDir config;
    std::unique_ptr<UiWorld> ui;
};

void TstUiModes::initTestCase()
{
    // The application's settings store, of this test alone, under an identity as the
    // program gives itself.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // A QSettings made without arguments finds its file from the application's identity and the
    // configuration folder, so both are set before UiWorld creates the windows.
    QCoreApplication::setOrganizationDomain(QStringLiteral("modes.example"));
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // The cases tell a run from rest by the active id, so none starts before the machine has
    // settled in its idle mode.
    QVERIFY(ui->waitFor([this] { return active()->activeId() == ActiveObject::ACT_IDLE; }));
}

// A case that failed half way leaves its windows hidden for the next one.
void TstUiModes::cleanup()
{
    // Qt Test calls this after each case and data row, failed ones included. Windows already
    // hidden are skipped, so a case that tidied up costs nothing here.
    for (const char *name : {"windowAutoTest", "windowAutoAudit"}) {
        auto *window = qobject_cast<QQuickWindow *>(ui->find(QLatin1String(name)));
        if (window && window->isVisible())
            setVisible(QLatin1String(name), false);
    }
}

// Asks for the change through the active object's signals and returns only when the window's
// "item" is there or gone as wanted. Callers rely on both ends: controls can be found after a
// show, and the store is read after a hide.
void TstUiModes::setVisible(const QString &window, bool visible)
{
    if (visible)
        emit active()->windowShow(window);
    else
        emit active()->windowHide(window);
    auto *shown = qobject_cast<QQuickWindow *>(ui->find(window));
    QVERIFY(shown);
    if (visible)
        QVERIFY(QTest::qWaitForWindowExposed(shown));
    // The content goes a moment after the window.
    QVERIFY(ui->waitFor([&] { return bool(shown->property("item").value<QObject *>()) == visible; }));
}

// Replaces the whole text by Ctrl+A and Backspace, sends one key event per character, then reads
// the text back. A lost keystroke fails here instead of as a puzzling script result later.
void TstUiModes::typeScript(const QString &area, const QString &script)
{
    QQuickItem *item = ui->item(area);
    QVERIFY(item);
    QVERIFY(UiWorld::focus(item->window()));
    item->forceActiveFocus();
    QTest::keyClick(item->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(item->window(), Qt::Key_Backspace);
    // The character travels as the event's text under Key_unknown, so brackets, quotes and "<"
    // need no key code of their own.
    for (const QChar c : script)
        QTest::sendKeyEvent(QTest::Click, static_cast<QWindow *>(item->window()), Qt::Key_unknown, c,
                            Qt::NoModifier);
    // The plain text, also of a rich-text area.
    QString typed;
    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, typed), Q_ARG(int, 0),
                              Q_ARG(int, item->property("length").toInt()));
    QCOMPARE(typed, script);
}

// Listens to the id before clicking and keeps in a flag that a mode ran. Idle alone would not do
// as the end condition, since the machine is also idle just before the mode starts.
void TstUiModes::runWith(const QString &button)
{
    // A short mode may be over before a look at the activity would catch it.
    bool ran = false;
    // The flag is only ever switched on: with ids going 0, 901, 0 it becomes true at 901 and stays
    // true at the second 0, where the wait below ends.
    const QMetaObject::Connection watch = connect(active(), &ActiveObject::activeIdChanged, this,
                                                  [&ran, this] { ran |= active()->activeId() > 800; });
    QVERIFY(ui->click(button));
    const bool ended = ui->waitFor([&] { return ran && idle(); }, 30000);
    // The lambda refers to the local flag, so the connection is cut before the result is verified:
    // a failing QVERIFY returns at once and would leave the lambda with a dead reference.
    disconnect(watch);
    QVERIFY(ended);
}

void TstUiModes::selfTestCountsAndKeepsItsCounter()
{
    setVisible(QStringLiteral("windowAutoTest"), true);
    QVERIFY(ui->shown(QStringLiteral("autoTest.counter")));
    QCOMPARE(ui->text(QStringLiteral("autoTest.counter")), QStringLiteral("0"));
    // Three passes of the loop, each raising the counter by one, take it from 0 to 3.
    typeScript(QStringLiteral("autoTest.script"), QStringLiteral("for (var i = 0; i < 3; ++i) test.incr()"));
    runWith(QStringLiteral("autoTest.test"));
    QVERIFY(ui->waitFor([&] { return ui->text(QStringLiteral("autoTest.counter")) == QStringLiteral("3"); }));
    ui->screenshots(QStringLiteral("test"));

    setVisible(QStringLiteral("windowAutoTest"), false);
    {
        // Read only after the window is hidden, and in a scope of its own, so this store object is
        // gone before the window opens again and reads the same keys.
        QSettings store;
        QCOMPARE(store.value(QStringLiteral("counter")).toString(), QStringLiteral("3"));
        QCOMPARE(store.value(QStringLiteral("js")).toString(),
                 QStringLiteral("for (var i = 0; i < 3; ++i) test.incr()"));
    }
    setVisible(QStringLiteral("windowAutoTest"), true);
    QVERIFY(ui->shown(QStringLiteral("autoTest.counter")));
    QCOMPARE(ui->text(QStringLiteral("autoTest.counter")), QStringLiteral("3"));
    QCOMPARE(ui->text(QStringLiteral("autoTest.script")),
             QStringLiteral("for (var i = 0; i < 3; ++i) test.incr()"));
    QVERIFY(ui->click(QStringLiteral("autoTest.reset")));
    QCOMPARE(ui->text(QStringLiteral("autoTest.counter")), QStringLiteral("0"));
    setVisible(QStringLiteral("windowAutoTest"), false);
    // The reset reaches the store as well, which still held 3 from the first hide.
    QCOMPARE(QSettings().value(QStringLiteral("counter")).toString(), QStringLiteral("0"));
}

// A leading carriage return makes a message replace the last line instead of adding one.
void TstUiModes::progressLinesRewriteTheLastLine_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("shown");
    // "x" and "y" give two lines, then "\rabc" puts "abc" in the place of "y", leaving "x\nabc".
    QTest::newRow("after two lines") << QStringList{"x", "y", "\rabc"} << "x\nabc";
    QTest::newRow("on an empty area") << QStringList{"\rabc"} << "abc";
    QTest::newRow("plain lines") << QStringList{"a<b>", "c"} << "a<b>\nc";
    // "\r1%" replaces "x", and "\r2%" replaces "1%", so one line remains.
    QTest::newRow("twice in place") << QStringList{"x", "\r1%", "\r2%"} << "2%";
}

void TstUiModes::progressLinesRewriteTheLastLine()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, shown);
    setVisible(QStringLiteral("windowAutoTest"), true);
    QVERIFY(ui->shown(QStringLiteral("autoTest.messages")));
    // The messages are emitted straight from the xray object with no mode running. The comparison
    // follows without a wait, so the window has to take them within the emit.
    for (const QString &line : std::as_const(lines))
        emit objectRegistry.xray->newInfo(line);
    QCOMPARE(ui->text(QStringLiteral("autoTest.messages")), shown);
    setVisible(QStringLiteral("windowAutoTest"), false);
}

void TstUiModes::longRunShowsItsElapsedTime()
{
    setVisible(QStringLiteral("windowAutoTest"), true);
    setVisible(QStringLiteral("windowAutoAudit"), true);
    QVERIFY(ui->shown(QStringLiteral("autoTest.script")));
    // The loop ends by itself after 8000 ms, which bounds the case if Stop fails. Reading
    // isStopping on every pass is what lets Stop end it earlier.
    typeScript(QStringLiteral("autoTest.script"),
               QStringLiteral("test.info('<i>on</i>'); var t = Date.now(); while (Date.now() - t < 8000 && "
                              "!activeObject.isStopping) {} test.incr()"));
    QCOMPARE(ui->text(QStringLiteral("autoTest.elapsed")), QString());
    QVERIFY(ui->click(QStringLiteral("autoTest.test")));
    QVERIFY(ui->waitFor([this] { return active()->activeId() > 900; }));
    // A run: nothing starts, Stop in either window stops it.
    QVERIFY(!ui->enabled(QStringLiteral("autoTest.reset")));
    QVERIFY(!ui->enabled(QStringLiteral("autoTest.test")));
    QVERIFY(!ui->enabled(QStringLiteral("autoAudit.audit")));
    QVERIFY(ui->enabled(QStringLiteral("autoAudit.stop")));
    QVERIFY(ui->waitFor([&] { return !ui->text(QStringLiteral("autoTest.elapsed")).isEmpty(); }, 6000));
    // Counted from the click: the mode's start takes a moment, a loaded machine more.
    const QString first = ui->text(QStringLiteral("autoTest.elapsed"));
    // Times written as hh:mm:ss with leading zeros sort as text in the order of time, so plain
    // string comparison serves: "00:00:02" lies between the two bounds.
    QVERIFY2(first >= QStringLiteral("00:00:01") && first <= QStringLiteral("00:00:04"), qPrintable(first));
    // Both windows show the messages of the running mode.
    QVERIFY(ui->waitFor([&] {
        // This area is plain text, so the tags appear as typed. The other window draws them as
        // markup, which is why only the word "on" is looked for there.
        return ui->text(QStringLiteral("autoTest.messages")).endsWith(QStringLiteral("\n<i>on</i>"));
    }));
    QVERIFY(ui->item(QStringLiteral("autoAudit.messages"))
                ->property("text")
                .toString()
                .contains(QStringLiteral("on")));
    ui->screenshots(QStringLiteral("running"));
    QVERIFY(ui->click(QStringLiteral("autoAudit.stop")));
    QVERIFY(ui->waitFor([this] { return idle(); }));
    // The window hears of the end through a queued signal.
    QVERIFY(ui->waitFor([&] { return ui->enabled(QStringLiteral("autoTest.reset")); }));
    QVERIFY(ui->waitFor([&] { return !ui->enabled(QStringLiteral("autoTest.stop")); }));
    // The field keeps the last time shown.
    QVERIFY(!ui->text(QStringLiteral("autoTest.elapsed")).isEmpty());
    setVisible(QStringLiteral("windowAutoTest"), false);
    setVisible(QStringLiteral("windowAutoAudit"), false);
}

// The spin box counts in tenths: 20 is shown as "2.00", one step up makes 21 and "2.10", and the
// option object receives 2.1.
void TstUiModes::toleranceKeptAndHandedToTheCheck()
{
    setVisible(QStringLiteral("windowAutoAudit"), true);
    QQuickItem *diffX = ui->shown(QStringLiteral("autoAudit.allowedDiffX"));
    QVERIFY(diffX);
    QCOMPARE(diffX->property("value").toInt(), 20);
    QCOMPARE(diffX->property("displayText").toString(), QStringLiteral("2.00"));
    diffX->forceActiveFocus();
    QTest::keyClick(diffX->window(), Qt::Key_Up);
    QCOMPARE(diffX->property("displayText").toString(), QStringLiteral("2.10"));
    QCOMPARE(ui->find(QStringLiteral("autoAudit.option"))->property("allowedDiffX").toDouble(), 2.1);

    // An empty script runs the fixed sequence with the values shown.
    runWith(QStringLiteral("autoAudit.audit"));
    QVERIFY(ui->waitFor([&] {
        return ui->item(QStringLiteral("autoAudit.messages"))
            ->property("text")
            .toString()
            .contains(QStringLiteral("Option - allowedDiffX: 2.1"));
    }));
    ui->screenshots(QStringLiteral("audit"));
    setVisible(QStringLiteral("windowAutoAudit"), false);
    // The store keeps the spin box's whole number, 21 and not 2.1. The other tolerance was not
    // touched and is stored as 20.
    QCOMPARE(QSettings().value(QStringLiteral("allowedDiffX")).toInt(), 21);
    QCOMPARE(QSettings().value(QStringLiteral("allowedDiffY")).toInt(), 20);

    setVisible(QStringLiteral("windowAutoAudit"), true);
    // Looked up again because hiding the window destroyed the item the old pointer named.
    diffX = ui->shown(QStringLiteral("autoAudit.allowedDiffX"));
    QCOMPARE(diffX->property("value").toInt(), 21);
    // The messages of the earlier run are not among the things kept between showings.
    QCOMPARE(ui->item(QStringLiteral("autoAudit.messages"))->property("length").toInt(), 0);
    setVisible(QStringLiteral("windowAutoAudit"), false);
}

// Checks that the typed script reaches the option object before the run, that the run reports
// having a script, and that the message of the fixed sequence is absent.
void TstUiModes::aScriptRunsInPlaceOfTheSequence()
{
    setVisible(QStringLiteral("windowAutoAudit"), true);
    QVERIFY(ui->shown(QStringLiteral("autoAudit.script")));
    typeScript(QStringLiteral("autoAudit.script"), QStringLiteral("audit.info(\"scripted <b>bold</b>\")"));
    QCOMPARE(ui->find(QStringLiteral("autoAudit.option"))->property("script").toString(),
             QStringLiteral("audit.info(\"scripted <b>bold</b>\")"));
    runWith(QStringLiteral("autoAudit.audit"));
    QQuickItem *messages = ui->item(QStringLiteral("autoAudit.messages"));
    QVERIFY(ui->waitFor([&] {
        return messages->property("text").toString().contains(QStringLiteral("Option - script: true"));
    }));
    // For rich text this property returns HTML: a drawn <b> comes back as a font-weight style,
    // while tags shown literally would come back escaped.
    const QString shown = messages->property("text").toString();
    // Rich text: the markup is drawn, not shown.
    QVERIFY2(shown.contains(QStringLiteral("font-weight")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("&lt;b&gt;")));
    QVERIFY(!shown.contains(QStringLiteral("Checking ordinates")));
    setVisible(QStringLiteral("windowAutoAudit"), false);
}

QTEST_MAIN(TstUiModes)
#include "tst_ui_modes.moc"
