// The programmer-unit simulator window: the simulator serves on port 8080 only while the
// window is shown, answers as its fields say, and keeps the fields in its INI file. The
// port is the simulator's on every machine, the simulated one beside the test included:
// the test runs on a loopback of its own.
#include "PrivateLoopback.h"
#include "UiWorld.h"

#include <QJsonArray>
#include <atomic>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

// Shows and hides the simulator window and questions the simulator over HTTP, as a client of the
// real port. The cases form a chain: the first opens the window and leaves it open, the second
// types the wait of 2000 that the third expects in the INI file, and the third ends with the
// window hidden and the port released for the fourth. Reordering them or running one alone changes
// what they find.
class TstUiNymra : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain() before it creates the application object, so the private
    // loopback is in place before the test opens a socket.
    static void initMain() { PrivateLoopback::forTest(); }

private slots:
    void initTestCase();
    void servesWhatTheFieldsSay();
    void runTakesTheWaitOfItsField();
    void fieldsOutliveTheWindow();
    void portTakenIsSaid();

private:
    void setVisible(bool visible);
    QJsonObject get(const QString &path);
    // Replaces the field's text as the operator types it.
    void retype(const QString &field, const QString &text);
    // The location follows XDG_CONFIG_HOME at the time of the call, so the path is right only
    // after initTestCase() has set the variable.
    QString iniPath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
               QStringLiteral("/nymra.ini");
    }

    QTemporaryDir config;
    std::unique_ptr<UiWorld> ui;
};

// Skipping here skips all the cases, since Qt Test runs none of them after a skipped
// initTestCase(). The folder is set before UiWorld, so the window finds no INI file of the user's.
void TstUiNymra::initTestCase()
{
    // Without a loopback of its own, a port held on the host leaves nothing to test.
    if (const QString held = PrivateLoopback::heldPorts({8080}); !held.isEmpty())
        QSKIP(qPrintable(held));
    // The user's configuration folder, of this test alone.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

// Sets the window's own property, then waits for its content to be loaded or gone. The simulator
// lives with that content, so the port follows it and not the bare window.
void TstUiNymra::setVisible(bool visible)
{
    auto *window = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowNymra")));
    QVERIFY(window);
    window->setProperty("visible", visible);
    if (visible)
        QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(ui->waitFor([&] { return bool(window->property("item").value<QObject *>()) == visible; }));
}

// Sends one request and waits up to ten seconds for the answer. A failed request or a body that is
// no JSON object gives an empty object, whose values read as 0 or an empty string.
QJsonObject TstUiNymra::get(const QString &path)
{
    QNetworkReply *reply =
        ui->client.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:8080") + path)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished will not signal again, and waiting for it would cost the
    // full ten seconds.
    if (!reply->isFinished())
        finished.wait(10000);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

// The field takes on every text along the way, the empty one first. The simulator sees those too,
// which decides the values kept in the bad-number rows.
void TstUiNymra::retype(const QString &field, const QString &text)
{
    QQuickItem *item = ui->item(field);
    QVERIFY(item);
    item->forceActiveFocus();
    QTest::keyClick(item->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(item->window(), Qt::Key_Backspace);
    UiWorld::type(item, text);
    QCOMPARE(item->property("text").toString(), text);
}

void TstUiNymra::servesWhatTheFieldsSay()
{
    QElapsedTimer shown;
    shown.start();
    setVisible(true);
    // The wait allows more than the two seconds demanded below, so a start that takes 2.5 seconds
    // fails with its measured time and not as a bare timeout.
    QVERIFY(ui->waitFor(
        [&] { return ui->item(QStringLiteral("nymra.listening"))->property("checked").toBool(); }, 3000));
    QVERIFY2(shown.elapsed() < 2000, qPrintable(QString::number(shown.elapsed())));
    // The box only reports the state: the operator cannot switch listening on or off with it.
    QVERIFY(!ui->enabled(QStringLiteral("nymra.listening")));

    QJsonObject conf = get(QStringLiteral("/api/v2/json/device/conf"));
    QCOMPARE(conf.value(QStringLiteral("why")).toString(), QStringLiteral("1,2,3,4,5,6,7,9"));
    QCOMPARE(conf.value(QStringLiteral("category")).toString(), ui->text(QStringLiteral("nymra.category")));
    QCOMPARE(conf.value(QStringLiteral("wait")).toDouble(), 10.0);
    QCOMPARE(conf.value(QStringLiteral("opinfo_ratio")).toDouble(), 0.9);
    ui->screenshots();

    // The number in the mode sets how many entries the simulator reports: "S8" gives eight, and
    // "SX", which has no number, gives none.
    retype(QStringLiteral("nymra.mode"), QStringLiteral("S8"));
    QCOMPARE(
        get(QStringLiteral("/api/v2/json/device/0/opinfo")).value(QStringLiteral("opinfo")).toArray().size(),
        8);
    retype(QStringLiteral("nymra.mode"), QStringLiteral("SX"));
    QCOMPARE(
        get(QStringLiteral("/api/v2/json/device/0/opinfo")).value(QStringLiteral("opinfo")).toArray().size(),
        0);
    retype(QStringLiteral("nymra.why"), QStringLiteral("1,2"));
    QCOMPARE(get(QStringLiteral("/api/v2/json/device/conf")).value(QStringLiteral("why")).toString(),
             QStringLiteral("1,2"));

    // Numbers the simulator cannot take are marked and change nothing: the simulator keeps
    // the last good value, which typing "1.5" passes through as 1.
    struct Bad {
        const char *field;
        const char *text;
        const char *key;
        double kept;
    };
    // The rows depend on their order. Typing "1.5" leaves the ratio at 1, and the empty text of
    // the last row keeps that 1. "nan" is there because number parsers commonly accept it.
    for (const Bad &bad :
         {Bad{"nymra.wait", "abc", "wait", 10.0}, Bad{"nymra.wait", "-1", "wait", 10.0},
          Bad{"nymra.wait", "nan", "wait", 10.0}, Bad{"nymra.emptyRatio", "1.5", "empty_ratio", 1.0},
          Bad{"nymra.emptyRatio", "", "empty_ratio", 1.0}}) {
        retype(QLatin1String(bad.field), QLatin1String(bad.text));
        QVERIFY2(ui->item(QLatin1String(bad.field))->property("bad").toBool(), bad.text);
        QCOMPARE(get(QStringLiteral("/api/v2/json/device/conf")).value(QLatin1String(bad.key)).toDouble(),
                 bad.kept);
    }
    retype(QStringLiteral("nymra.emptyRatio"), QStringLiteral("0.5"));
    QVERIFY(!ui->item(QStringLiteral("nymra.emptyRatio"))->property("bad").toBool());
    QCOMPARE(get(QStringLiteral("/api/v2/json/device/conf")).value(QStringLiteral("empty_ratio")).toDouble(),
             0.5);
    // Mode and reasons are put back to fixed values, as the window stays open for the next case.
    retype(QStringLiteral("nymra.mode"), QStringLiteral("S4"));
    retype(QStringLiteral("nymra.why"), QStringLiteral("1,2,3,4,5,6,7,9"));
}

// Follows one unit's status through a run: 2 before it, 1 while it lasts, 3 once the typed 2000 ms
// are over.
void TstUiNymra::runTakesTheWaitOfItsField()
{
    retype(QStringLiteral("nymra.wait"), QStringLiteral("2000"));
    QCOMPARE(get(QStringLiteral("/api/v2/json/device/5/status")).value(QStringLiteral("status")).toInt(), 2);
    QElapsedTimer run;
    // Started before the request, so the timer is never behind the run itself: under 1900 ms here
    // means the run cannot have ended yet.
    run.start();
    get(QStringLiteral("/api/v2/json/device/5/run/1"));
    QTest::qWait(1000);
    const int during =
        get(QStringLiteral("/api/v2/json/device/5/status")).value(QStringLiteral("status")).toInt();
    // On a slow machine the answer may come after the run is over, and then the status in between
    // proves nothing and is not compared.
    if (run.elapsed() < 1900)
        QCOMPARE(during, 1);
    // Waits out the rest of three seconds from the start: with 1010 ms gone it waits 1990. The
    // lower bound of 0 covers a machine that is already later than that.
    QTest::qWait(int(qMax<qint64>(0, 3000 - run.elapsed())));
    QCOMPARE(get(QStringLiteral("/api/v2/json/device/5/status")).value(QStringLiteral("status")).toInt(), 3);
}

void TstUiNymra::fieldsOutliveTheWindow()
{
    retype(QStringLiteral("nymra.category"), QStringLiteral("cat 9"));
    // The content goes a moment after the window, saying so.
    static std::atomic<int> destructed{0};
    // A message handler is a plain function pointer, so its lambda can capture nothing, and the
    // counter and the earlier handler are static. The counter is atomic because messages may come
    // from other threads.
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text == QLatin1String("Settings destructed"))
                ++destructed;
            previous(type, context, text);
        });
    setVisible(false);
    const bool said = ui->waitFor([&] { return destructed.load() == 1; });
    // The handler goes back before the result is verified, as a failing QVERIFY would return and
    // leave this one installed.
    qInstallMessageHandler(previous);
    QVERIFY(said);
    // The simulator is gone with the window: its port is free.
    QTcpServer probe;
    // Binding can succeed only once the simulator has let go of the port, so it is tried again for
    // up to five seconds.
    QVERIFY(ui->waitFor([&] { return probe.listen(QHostAddress::LocalHost, 8080); }, 5000));
    probe.close();
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        // The category is kept under "category1". The bare "category" must stay absent, which the
        // last check of this block holds.
        QCOMPARE(ini.value(QStringLiteral("category1")).toString(), QStringLiteral("cat 9"));
        QCOMPARE(ini.value(QStringLiteral("wait")).toString(), QStringLiteral("2000"));
        QVERIFY(!ini.contains(QStringLiteral("category")));
    }

    setVisible(true);
    QCOMPARE(ui->text(QStringLiteral("nymra.category")), QStringLiteral("cat 9"));
    QVERIFY(ui->waitFor(
        [&] { return ui->item(QStringLiteral("nymra.listening"))->property("checked").toBool(); }));
    const QJsonObject conf = get(QStringLiteral("/api/v2/json/device/conf"));
    QCOMPARE(conf.value(QStringLiteral("category")).toString(), QStringLiteral("cat 9"));
    QCOMPARE(conf.value(QStringLiteral("wait")).toDouble(), 2000.0);
    setVisible(false);
}

void TstUiNymra::portTakenIsSaid()
{
    // Another program holds the port, as the simulator the run script starts does.
    QTcpServer holder;
    // The port has to be taken before the window is shown, since the simulator tries to listen on
    // opening. The retry covers a port the previous case has only just released.
    QVERIFY(ui->waitFor([&] { return holder.listen(QHostAddress::LocalHost, 8080); }, 5000));
    setVisible(true);
    QQuickItem *said = ui->shown(QStringLiteral("nymra.notListening"));
    QVERIFY(said);
    QCOMPARE(
        said->property("text").toString(),
        QStringLiteral("Not listening on port 8080: The bound address is already in use. Another program "
                       "holds the port; close it, then open this window again."));
    QVERIFY(!ui->item(QStringLiteral("nymra.listening"))->property("checked").toBool());
    ui->screenshots(QStringLiteral("portTaken"));
    setVisible(false);

    // The port free again: it listens and has nothing to say.
    holder.close();
    // The window was hidden first: as its message says, it tries the port again only when opened
    // anew.
    setVisible(true);
    QVERIFY(ui->waitFor(
        [&] { return ui->item(QStringLiteral("nymra.listening"))->property("checked").toBool(); }));
    QVERIFY(!ui->visible(QStringLiteral("nymra.notListening")));
    setVisible(false);
}

QTEST_MAIN(TstUiNymra)
#include "tst_ui_nymra.moc"
