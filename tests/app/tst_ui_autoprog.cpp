// The production page as the operator meets it, over the simulated machine set up for
// production (simulated cameras and programmer units, TrayM as input and output).
#include "ProductionUiWorld.h"

#include "auto/AutoProg.h"
#include "core/ActiveObject.h"
#include "core/LifeCycle.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Clamp.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Holder.h"
#include "media/Io.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "remote/Ws.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "vision/CameraFake.h"
#include "vision/XImage.h"

#include <QClipboard>
#include <QQmlApplicationEngine>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QWebSocket>

#include <algorithm>

class TstUiAutoProg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonsFollowTheIdleRule();
    void useSwitchesBothWays();
    void optionBoxes();
    void unitWidgetTexts();
    void socketAndNozzleTexts();
    void productionFromThePage();
    void clearingAndResetFromThePage();
    void partsLeftAreNamed_data();
    void partsLeftAreNamed();
    void partsLeftNameThePagesPlaces_data();
    void partsLeftNameThePagesPlaces();
    void countersShowDurationsOfTheDay();
    void projectReportCopiesTheSelection();
    void cameraSceneExposureAndScale();
    void cameraIdleRule();
    void cameraCalcWithoutTemplate();
    void liveImageFollowsTheCamera();
    void mediaOnThePage();
    void heldPocketReleasedFromThePage_data();
    void heldPocketReleasedFromThePage();
    // Closes the machine: the last case.
    void closeDuringARunAsksFirst();

private:
    UiWorld &ui() const { return *world->ui; }
    XImage *vision() const { return dynamic_cast<XImage *>(objectRegistry.imageVision); }
    void setActiveId(int id)
    {
        objectRegistry.activeObject->setActiveId(id);
        QCoreApplication::processEvents();
    }
    // Keys go to the main window, as after the operator's click into it.
    void activate() const { QVERIFY(UiWorld::focus(ui().window)); }
    // The page area's picture of a named item.
    QImage grab(const QString &name) const
    {
        QQuickItem *item = ui().item(name);
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return ui().window->grabWindow().copy(rect.toRect());
    }

    // Where the machine holds parts, as the page names the places (units first, then
    // nozzles), and how many parts.
    QStringList placesHoldingParts(int *count = nullptr) const
    {
        QStringList places;
        int parts = 0;
        for (Device *device : std::as_const(deviceList)) {
            const QList<Socket *> sockets = device->socketList();
            const auto held = std::count_if(sockets.cbegin(), sockets.cend(),
                                            [](const Socket *socket) { return socket->isRegistered(); });
            if (held == 0)
                continue;
            parts += int(held);
            places << ui().text(QStringLiteral("autoProg.device%1.isUsed").arg(device->deviceIndex()));
        }
        for (const Nozzle *nozzle : std::as_const(nozzleList))
            if (nozzle->isRegistered()) {
                ++parts;
                places << ui().text(QStringLiteral("autoProg.nozzle%1.name").arg(nozzle->nozzleId()));
            }
        if (count)
            *count = parts;
        return places;
    }
    // The note of parts left in those places.
    static QString partsLeftText(int count, const QStringList &places)
    {
        const QString where = places.join(QStringLiteral(", "));
        return count == 1
                   ? QStringLiteral("1 part remains in %1: Clear takes it out, Start goes on.").arg(where)
                   : QStringLiteral("%1 parts remain in %2: Clear takes them out, Start goes on.")
                         .arg(count)
                         .arg(where);
    }
    // The texts of the tool tips a window shows.
    static QStringList visibleToolTips(QQuickWindow *window)
    {
        QStringList texts;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->isVisible() && child->parent() && child->parent()->inherits("QQuickToolTip"))
                    texts << child->parent()->property("text").toString();
                visit(child);
            }
        };
        visit(window->contentItem());
        return texts;
    }
    // The visible buttons of a window, where they are on the screen.
    static QList<QRect> buttonsOf(QQuickWindow *window)
    {
        QList<QRect> rects;
        for (QQuickItem *item : window->contentItem()->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickAbstractButton") || !item->isVisible() || item->width() <= 0)
                continue;
            const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            rects << QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
        }
        return rects;
    }
    QQuickWindow *quickWindow(const QString &name) const
    {
        return qobject_cast<QQuickWindow *>(ui().find(name));
    }

    std::unique_ptr<ProductionUiWorld> world;
};

void TstUiAutoProg::initTestCase()
{
    // The configuration forces the input pick's correction on; no pin station.
    qputenv("tovra_is_forced_cv", "true");
    qputenv("tovra_is_pin3d_enabled", "false");
    world = std::make_unique<ProductionUiWorld>(0.1);
    QVERIFY(ui().window);
    QVERIFY(QTest::qWaitForWindowExposed(ui().window));
    QCOMPARE(ui().http("POST", QStringLiteral("/page/switch/AutoProg")).status, 200);
    QVERIFY(ui().shown(QStringLiteral("autoProg.camera.snr")));
}

void TstUiAutoProg::buttonsFollowTheIdleRule()
{
    const struct {
        int id;
        bool idle;
        bool stop;
    } cases[] = {{-1, false, false}, {0, true, false},    {4, true, false},
                 {231, true, false}, {800, false, false}, {900, false, true}};
    for (const auto &c : cases) {
        setActiveId(c.id);
        const QByteArray at = "at " + QByteArray::number(c.id);
        QVERIFY2(ui().enabled(QStringLiteral("autoProg.btnStart")) == c.idle, at);
        QVERIFY2(ui().enabled(QStringLiteral("autoProg.btnClear")) == c.idle, at);
        QVERIFY2(ui().enabled(QStringLiteral("autoProg.btnReset")) == c.idle, at);
        QVERIFY2(ui().enabled(QStringLiteral("autoProg.btnStop")) == c.stop, at);
    }
    // The position measuring is stopped from the header only.
    setActiveId(ActiveObject::ACT_AUTOVISION);
    QVERIFY(ui().enabled(QStringLiteral("header.actionStop")));
    QVERIFY(!ui().enabled(QStringLiteral("autoProg.btnStop")));
    setActiveId(ActiveObject::ACT_IDLE);
}

void TstUiAutoProg::useSwitchesBothWays()
{
    Device *unit = deviceList.at(3);
    unit->setIsUsed(true);
    QTRY_VERIFY(ui().find(QStringLiteral("autoProg.device3.isUsed"))->property("checked").toBool());
    QVERIFY(ui().click(QStringLiteral("autoProg.device3.isUsed")));
    QTRY_VERIFY(!unit->isUsed());
    const QJsonObject devices = ui().http("GET", QStringLiteral("/query/property/devices")).json();
    QCOMPARE(devices.value(unit->ioTag()).toObject().value("isUsed"), QJsonValue(false));
    QCOMPARE(ui().http("POST", QStringLiteral("/machine/enable?3")).status, 200);
    QTRY_VERIFY(unit->isUsed());
    QTRY_VERIFY(ui().find(QStringLiteral("autoProg.device3.isUsed"))->property("checked").toBool());

    // A socket's switch and a nozzle's: the click writes, and the box still follows.
    Socket *socket = unit->socket1();
    Nozzle *nozzle = nozzleList.at(2);
    const struct {
        const char *box;
        QObject *object;
    } switches[] = {{"autoProg.device3.si2.isUsed", socket}, {"autoProg.nozzle2.isUsed", nozzle}};
    for (const auto &s : switches) {
        const QString box = QString::fromLatin1(s.box);
        s.object->setProperty("isUsed", true);
        QTRY_VERIFY2(ui().find(box)->property("checked").toBool(), s.box);
        QVERIFY2(ui().click(box), s.box);
        QTRY_VERIFY2(!s.object->property("isUsed").toBool(), s.box);
        s.object->setProperty("isUsed", true);
        QTRY_VERIFY2(ui().find(box)->property("checked").toBool(), s.box);
        s.object->setProperty("isUsed", false);
        QTRY_VERIFY2(!ui().find(box)->property("checked").toBool(), s.box);
        s.object->setProperty("isUsed", true);
    }
}

void TstUiAutoProg::optionBoxes()
{
    Option &option = *objectRegistry.option;
    // Forced by the configuration: checked, and not the operator's to change.
    QVERIFY(option.autoCvForInpick());
    QQuickItem *cv = ui().item(QStringLiteral("autoProg.autoCvForInpick"));
    QVERIFY(cv->property("checked").toBool());
    QVERIFY(!cv->isEnabled());

    for (const char *name : {"emptySocketCheck", "emptyVisualCheck"}) {
        const QString box = QStringLiteral("autoProg.") + QLatin1String(name);
        option.setProperty(name, true);
        QTRY_VERIFY2(ui().find(box)->property("checked").toBool(), name);
        QVERIFY2(ui().click(box), name);
        QTRY_VERIFY2(!option.property(name).toBool(), name);
        option.setProperty(name, true);
        QTRY_VERIFY2(ui().find(box)->property("checked").toBool(), name);
    }

    // Without the pin station its box is hidden, and its cell kept.
    QVERIFY(!ui().visible(QStringLiteral("autoProg.pin3dCheck")));
    QQuickItem *socketCheck = ui().item(QStringLiteral("autoProg.emptySocketCheck"));
    QQuickItem *visualCheck = ui().item(QStringLiteral("autoProg.emptyVisualCheck"));
    QCOMPARE(visualCheck->x(), socketCheck->x());
    QVERIFY(visualCheck->y() > socketCheck->y());
}

void TstUiAutoProg::unitWidgetTexts()
{
    Device *unit = deviceList.at(5);
    Clamp *clamp = clampList.at(5);
    const QStringList actions = {"IDL", "CLO", "OPN", "RUN", "E/C", "P/C"};
    for (int i = 0; i < actions.size(); ++i) {
        unit->setDeviceAction(Device::DEVICE_ACTION(i));
        QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device5.action")), actions.at(i));
    }
    const QStringList statuses = {"[BAD]", "[RDY]", "[E/C]", "[RUN]", "[DON]"};
    for (int i = 0; i < statuses.size(); ++i) {
        unit->setDeviceStatus(Device::DEVICE_STATUS(i));
        QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device5.status")), statuses.at(i));
    }
    const QStringList clamps = {"[>O]", "[=O]", "[>C]", "[=C]"};
    for (int i = 0; i < clamps.size(); ++i) {
        clamp->setClampStatus(Clamp::CLAMP_STATUS(i));
        QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device5.clamp")), clamps.at(i));
    }
    unit->setLastError(exMake(Exx::EX_ERROR(25), QStringLiteral("unit failed"), {}, __FILE__, __LINE__));
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device5.error")), QStringLiteral("EX25"));
    // The widest texts side by side: none runs into its neighbour or under the mark.
    unit->setLastError(exMake(Exx::EX_ERROR(35), QStringLiteral("unit failed"), {}, __FILE__, __LINE__));
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device5.error")), QStringLiteral("EX35"));
    const auto left = [&](const char *name) {
        return ui()
            .item(QStringLiteral("autoProg.device5.") + QLatin1String(name))
            ->mapToScene(QPointF())
            .x();
    };
    const auto right = [&](const char *name) {
        QQuickItem *label = ui().item(QStringLiteral("autoProg.device5.") + QLatin1String(name));
        return label->mapToScene(QPointF(label->property("contentWidth").toReal(), 0)).x();
    };
    for (int i = 0; i < actions.size(); ++i) {
        unit->setDeviceAction(Device::DEVICE_ACTION(i));
        for (int k = 0; k < statuses.size(); ++k) {
            unit->setDeviceStatus(Device::DEVICE_STATUS(k));
            QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device5.status")), statuses.at(k));
            // The row is laid out again at the next frame.
            QTRY_VERIFY2(right("action") < left("status"), qPrintable(actions.at(i) + statuses.at(k)));
            QTRY_VERIFY2(right("status") < left("clamp"), qPrintable(statuses.at(k)));
        }
    }
    QTRY_VERIFY(right("clamp") < left("error"));
    QTRY_VERIFY(right("error") <= left("color"));
    unit->setDeviceAction(Device::DEVICE_ACTION(1));
    unit->setDeviceStatus(Device::DEVICE_STATUS(3));
    ui().screenshots(QStringLiteral("unit"));
    unit->setLastError(Ex());
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device5.error")), QString());

    // The project's sites: as many sockets shown, four at most.
    Project &project = *objectRegistry.project;
    const int size = project.size();
    const struct {
        int size;
        QList<bool> shown;
    } sizes[] = {
        {2, {true, true, false, false}}, {0, {false, false, false, false}}, {6, {true, true, true, true}}};
    for (const auto &c : sizes) {
        project.setSize(c.size);
        for (int k = 0; k < 4; ++k)
            QTRY_COMPARE(ui().visible(QStringLiteral("autoProg.device5.si%1.isUsed").arg(k + 1)),
                         c.shown.at(k));
    }
    project.setSize(size);
}

void TstUiAutoProg::socketAndNozzleTexts()
{
    Socket *socket = deviceList.at(6)->socket2();
    const struct {
        int payload;
        const char *shown;
    } ids[] = {{12345, "345"}, {1234, "234"}, {-2, "-2"}};
    for (const auto &c : ids) {
        socket->setPayloadId(c.payload);
        QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device6.si3.pid")), QString::fromLatin1(c.shown));
    }
    socket->setPass(17);
    socket->setFail(3);
    socket->setFailInRowCount(2);
    socket->setRisk(5);
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device6.si3.pass")), QStringLiteral("17"));
    QCOMPARE(ui().text(QStringLiteral("autoProg.device6.si3.fail")), QStringLiteral("3"));
    QCOMPARE(ui().text(QStringLiteral("autoProg.device6.si3.fir")), QStringLiteral("2"));
    QCOMPARE(ui().text(QStringLiteral("autoProg.device6.si3.risk")), QStringLiteral("5"));
    QCOMPARE(ui().text(QStringLiteral("autoProg.device6.si3.code")), QString::number(socket->code()));
    QCOMPARE(ui().text(QStringLiteral("autoProg.device6.si3.isUsed")), socket->nickName());
    QCOMPARE(ui().find(QStringLiteral("autoProg.device6.si3.color"))->property("color").value<QColor>(),
             socket->cellColor());
    QCOMPARE(ui().text(QStringLiteral("autoProg.device6.isUsed")), deviceList.at(6)->ioName());

    Nozzle *nozzle = nozzleList.at(1);
    nozzle->setPosZ(12.345);
    nozzle->setPosU(-89.6);
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.nozzle1.posZ")), QStringLiteral("12.3"));
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.nozzle1.posU")), QStringLiteral("-90"));
    QCOMPARE(ui().text(QStringLiteral("autoProg.nozzle1.name")), nozzle->nozzleName());
    QCOMPARE(ui().find(QStringLiteral("autoProg.nozzle1.color"))->property("color").value<QColor>(),
             nozzle->cellColor());
    nozzle->setPayloadId(2005);
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.nozzle1.pid")), QStringLiteral("5"));
    nozzle->setPayloadId(-2);
}

void TstUiAutoProg::productionFromThePage()
{
    ActiveObject &active = *objectRegistry.activeObject;
    world->production.prepare(QStringLiteral("page-run"), 40);
    QWebSocket push;
    QList<QJsonObject> pushed;
    connect(&push, &QWebSocket::textMessageReceived, this,
            [&](const QString &text) { pushed << QJsonDocument::fromJson(text.toUtf8()).object(); });
    push.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(static_cast<Ws *>(objectRegistry.ws)->serverPort())));
    QVERIFY(ui().waitFor([&] { return push.state() == QAbstractSocket::ConnectedState; }));

    QVERIFY(ui().click(QStringLiteral("autoProg.btnStart")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_AUTOPROG; }));
    QVERIFY(ui().waitFor([&] {
        return pushed.contains(QJsonObject{{"type", "idChanged"}, {"payload", QJsonObject{{"id", 900}}}});
    }));
    QVERIFY(!ui().enabled(QStringLiteral("autoProg.btnStart")));
    QVERIFY(!ui().enabled(QStringLiteral("autoProg.btnClear")));
    QVERIFY(!ui().enabled(QStringLiteral("autoProg.btnReset")));
    QVERIFY(ui().enabled(QStringLiteral("autoProg.btnStop")));

    // The counters follow the run part by part. While it goes on the page may stay a part
    // behind on a loaded machine (each count reaches it on the next turn of the event
    // loop, and the next part may be counted by then): they must move during the run and
    // match exactly once it has ended.
    QVERIFY(ui().waitFor([&] { return objectRegistry.job->pass() >= 2; }, 120000));
    QVERIFY(ui().waitFor([&] { return ui().text(QStringLiteral("autoProg.counters.job.pass")).toInt() >= 2; },
                         30000));
    QVERIFY(ui().waitFor(
        [&] { return ui().text(QStringLiteral("autoProg.counters.session.pass")).toInt() >= 2; }, 30000));
    QCOMPARE(ui().text(QStringLiteral("autoProg.counters.job.name")), QStringLiteral("page-run"));
    ui().screenshots(QStringLiteral("run"));

    // Stop ends the run at the end of its pass; Close in the error window makes it idle.
    QVERIFY(ui().click(QStringLiteral("autoProg.btnStop")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_ERROR; }, 120000));
    QVERIFY(objectRegistry.job->pass() < 40);
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.counters.job.pass")),
                 QString::number(objectRegistry.job->pass()));
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.counters.session.pass")),
                 QString::number(objectRegistry.session->pass()));
    QVERIFY(ui().waitFor([&] { return ui().enabled(QStringLiteral("autoProg.btnStart")); }));
    // A stop is no error: the operator opens the window.
    if (!ui().visible(QStringLiteral("windowException")))
        QVERIFY(ui().clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionException")));
    QVERIFY(ui().shown(QStringLiteral("exception.btnClose")));
    QVERIFY(ui().click(QStringLiteral("exception.btnClose")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_IDLE; }));
}

void TstUiAutoProg::clearingAndResetFromThePage()
{
    ActiveObject &active = *objectRegistry.activeObject;
    // What the stopped run left behind is cleared out; the clearing's end is green.
    objectRegistry.xray->clear();
    QVERIFY(ui().click(QStringLiteral("autoProg.btnClear")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_AUTOPROG; }));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_ERROR; }, 120000));
    QVERIFY(ui().shown(QStringLiteral("exception.row0.brief")));
    QCOMPARE(ui().text(QStringLiteral("exception.row0.brief")), QStringLiteral("Clearing Done."));
    QCOMPARE(ui().find(QStringLiteral("exception.row0.brief"))->property("color").value<QColor>(),
             QColor("green"));
    QVERIFY(ui().click(QStringLiteral("exception.btnClose")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_IDLE; }));

    // Reset: the sockets' counters start again.
    Socket *socket = deviceList.at(0)->socket0();
    socket->setPass(9);
    socket->setFail(4);
    QVERIFY(ui().click(QStringLiteral("autoProg.btnReset")));
    QTRY_COMPARE(socket->pass(), 0);
    QCOMPARE(socket->fail(), 0);
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.device0.si1.pass")), QStringLiteral("0"));
}

void TstUiAutoProg::partsLeftAreNamed_data()
{
    QTest::addColumn<bool>("halt");
    QTest::newRow("stop") << false;
    QTest::newRow("halt") << true;
}

// A run ended while units program: the parts in them are named in one more row, the
// newest, and the windows the run's end opens stand off each other's buttons.
void TstUiAutoProg::partsLeftAreNamed()
{
    QFETCH(bool, halt);
    ActiveObject &active = *objectRegistry.activeObject;
    XRay &xray = *objectRegistry.xray;
    xray.clear();
    // Units slow enough that a part is surely in a socket when the run ends.
    world->production.startUnits(3000);
    world->production.prepare(QStringLiteral("parts-left"), 40);
    QVERIFY(ui().click(QStringLiteral("autoProg.btnStart")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_AUTOPROG; }));
    QVERIFY(ui().waitFor(
        [&] {
            return std::any_of(deviceList.cbegin(), deviceList.cend(), [](const Device *device) {
                return device->deviceStatus() == Device::DEVICE_RUNNING;
            });
        },
        120000));
    const int before = xray.rowCount();
    if (halt)
        active.haltUi();
    else
        QVERIFY(ui().click(QStringLiteral("autoProg.btnStop")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_ERROR; }, 120000));
    int parts = 0;
    const QStringList places = placesHoldingParts(&parts);
    QVERIFY(!places.isEmpty());
    QVERIFY(!places.contains(QString()));

    // The run's reports come from its thread: the list has them once this thread served them.
    const auto newest = [&xray] { return xray.data(xray.index(0), XRay::ErrorRole).value<Exx::EX_ERROR>(); };
    QVERIFY(
        ui().waitFor([&] { return xray.rowCount() >= before + 1 && newest() == Exx::EX_AUTO_PARTS_LEFT; }));
    int notes = 0;
    for (int row = 0; row < xray.rowCount(); ++row)
        notes +=
            xray.data(xray.index(row), XRay::ErrorRole).value<Exx::EX_ERROR>() == Exx::EX_AUTO_PARTS_LEFT;
    QCOMPARE(notes, 1);
    if (halt) {
        bool halted = false;
        for (int row = 1; row < xray.rowCount(); ++row)
            halted = halted ||
                     xray.data(xray.index(row), XRay::ErrorRole).value<Exx::EX_ERROR>() == Exx::EX_USER_HALT;
        QVERIFY(halted);
    }
    QVERIFY(ui().waitFor([&] { return ui().visible(QStringLiteral("windowException")); }));
    QVERIFY(ui().shown(QStringLiteral("exception.row0.brief")));
    // The places by the names the page shows them under.
    QCOMPARE(ui().text(QStringLiteral("exception.row0.brief")), partsLeftText(parts, places));
    QCOMPARE(ui().find(QStringLiteral("exception.row0.brief"))->property("color").value<QColor>(),
             QColor("red"));

    // The session window opens too; neither covers a button of the other, both lie over
    // the main window.
    QQuickWindow *exception = quickWindow(QStringLiteral("windowException"));
    QQuickWindow *session = quickWindow(QStringLiteral("windowSession"));
    QVERIFY(ui().waitFor([&] { return session->isVisible(); }));
    QVERIFY(ui().shown(QStringLiteral("exception.btnClose")));
    const QRect main = ui().window->frameGeometry();
    for (QQuickWindow *window : {exception, session})
        QVERIFY2(main.contains(window->frameGeometry()), qPrintable(window->objectName()));
    const QList<std::pair<QQuickWindow *, QQuickWindow *>> pairs = {{exception, session},
                                                                    {session, exception}};
    for (const auto &[under, over] : pairs)
        for (const QRect &button : buttonsOf(under))
            QVERIFY2(!over->frameGeometry().intersects(button), qPrintable(under->objectName()));
    ui().screenshots(halt ? QStringLiteral("halted") : QStringLiteral("stopped"));

    // A window shown again comes back where the operator moved it.
    const QPoint moved = session->position() + QPoint(37, -23);
    session->setPosition(moved);
    emit active.windowHide(QStringLiteral("windowSession"));
    QVERIFY(ui().waitFor([&] { return !session->isVisible(); }));
    emit active.windowShow(QStringLiteral("windowSession"));
    QVERIFY(ui().waitFor([&] { return session->isVisible(); }));
    QCOMPARE(session->position(), moved);
    emit active.windowHide(QStringLiteral("windowSession"));

    // Clear takes the parts out.
    world->production.startUnits();
    QVERIFY(ui().click(QStringLiteral("exception.btnClose")));
    QVERIFY(ui().waitFor([&] { return ui().enabled(QStringLiteral("autoProg.btnClear")); }));
    QVERIFY(ui().click(QStringLiteral("autoProg.btnClear")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_AUTOPROG; }));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_ERROR; }, 120000));
    QVERIFY(placesHoldingParts().isEmpty());
    QVERIFY(ui().waitFor([&] { return newest() == Exx::EX_AUTO_CLEARING_DONE; }));
    QVERIFY(ui().shown(QStringLiteral("exception.btnClose")));
    QVERIFY(ui().click(QStringLiteral("exception.btnClose")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_IDLE; }));
}

void TstUiAutoProg::partsLeftNameThePagesPlaces_data()
{
    // Parts in the sockets of units (index, socket) and on nozzles (index), and the note's
    // places: units and nozzles count from 1 on the page.
    QTest::addColumn<QList<QPoint>>("sockets");
    QTest::addColumn<QList<int>>("nozzles");
    QTest::addColumn<QString>("brief");
    QTest::newRow("the first unit") << QList<QPoint>{{0, 0}} << QList<int>{}
                                    << "1 part remains in D1: Clear takes it out, Start goes on.";
    QTest::newRow("four units, four sockets each")
        << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
                         {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}}
        << QList<int>{} << "16 parts remain in D1, D2, D3, D4: Clear takes them out, Start goes on.";
    QTest::newRow("the last unit and the last nozzles")
        << QList<QPoint>{{7, 1}, {7, 3}} << QList<int>{2, 3}
        << "4 parts remain in D8, Nozzle3, Nozzle4: Clear takes them out, Start goes on.";
    QTest::newRow("the first nozzle") << QList<QPoint>{} << QList<int>{0}
                                      << "1 part remains in Nozzle1: Clear takes it out, Start goes on.";
    QTest::newRow("a unit between") << QList<QPoint>{{4, 2}} << QList<int>{1}
                                    << "2 parts remain in D5, Nozzle2: Clear takes them out, Start goes on.";
}

// The note a stop adds for the parts it leaves, over chosen places: the entry in the error
// window names each place as the page does.
void TstUiAutoProg::partsLeftNameThePagesPlaces()
{
    QFETCH(QList<QPoint>, sockets);
    QFETCH(QList<int>, nozzles);
    QFETCH(QString, brief);
    XRay &xray = *objectRegistry.xray;
    xray.clear();
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowException"));
    QVERIFY(ui().waitFor([&] { return !ui().visible(QStringLiteral("windowException")); }));
    QVERIFY(placesHoldingParts().isEmpty());
    int part = 7001;
    QList<Holder *> planted;
    for (const QPoint &at : std::as_const(sockets))
        planted << deviceList.at(at.x())->socketList().at(at.y());
    for (const int n : std::as_const(nozzles))
        planted << nozzleList.at(n);
    for (Holder *holder : std::as_const(planted))
        holder->setPayloadId(part++);
    const auto freeAll = qScopeGuard([&planted] {
        for (Holder *holder : std::as_const(planted))
            holder->setPayloadId(Holder::Free);
    });

    int parts = 0;
    const QStringList places = placesHoldingParts(&parts);
    QCOMPARE(parts, int(planted.size()));
    QCOMPARE(partsLeftText(parts, places), brief);
    AutoProg::notePartsLeft();
    QVERIFY(ui().waitFor([&] { return ui().visible(QStringLiteral("windowException")); }));
    QVERIFY(ui().shown(QStringLiteral("exception.row0.brief")));
    QCOMPARE(ui().text(QStringLiteral("exception.row0.brief")), brief);
    QCOMPARE(xray.rowCount(), 1);
    QCOMPARE(xray.data(xray.index(0), XRay::ErrorRole).value<Exx::EX_ERROR>(), Exx::EX_AUTO_PARTS_LEFT);
    ui().screenshots(QStringLiteral("partsLeft-") +
                     QString::fromLatin1(QTest::currentDataTag())
                         .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-")));
    xray.clear();
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowException"));
    QVERIFY(ui().waitFor([&] { return !ui().visible(QStringLiteral("windowException")); }));
}

void TstUiAutoProg::countersShowDurationsOfTheDay()
{
    const struct {
        int seconds;
        const char *shown;
    } cases[] = {{0, "00:00:00"}, {3725, "01:02:05"}, {86399, "23:59:59"}, {90000, "01:00:00"}};
    for (const auto &c : cases) {
        objectRegistry.job->setUsed(c.seconds);
        objectRegistry.session->setUsed(c.seconds);
        QTRY_COMPARE(ui().text(QStringLiteral("autoProg.counters.job.used")), QString::fromLatin1(c.shown));
        QCOMPARE(ui().text(QStringLiteral("autoProg.counters.session.used")), QString::fromLatin1(c.shown));
    }
    objectRegistry.job->setName(QStringLiteral("lot-7"));
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.counters.job.name")), QStringLiteral("lot-7"));
    // A session is named by its start: date and time are both read.
    const QString session = objectRegistry.session->name();
    objectRegistry.session->setName(QStringLiteral("2026-12-14 12:44:46"));
    QTRY_COMPARE(ui().text(QStringLiteral("autoProg.counters.session.name")),
                 QStringLiteral("2026-12-14 12:44:46"));
    QVERIFY(!ui().find(QStringLiteral("autoProg.counters.session.name"))->property("truncated").toBool());
    ui().screenshots(QStringLiteral("counters"));
    objectRegistry.session->setName(session);
}

void TstUiAutoProg::projectReportCopiesTheSelection()
{
    objectRegistry.project->setConfRep(QStringLiteral("alpha beta gamma"));
    QQuickItem *report = ui().item(QStringLiteral("autoProg.projectInfo.confRep"));
    QTRY_COMPARE(report->property("text").toString(), QStringLiteral("alpha beta gamma"));
    // A new report shows the project window: the page stays the one in front.
    ui().find(QStringLiteral("windowProject"))->setProperty("visible", false);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QMetaObject::invokeMethod(report, "select", Q_ARG(int, 6), Q_ARG(int, 10));
    const QPointF centre = report->mapToScene(QPointF(30, 10));
    QTest::mouseClick(ui().window, Qt::RightButton, Qt::NoModifier, centre.toPoint());
    QQuickItem *copy = ui().shown(QStringLiteral("autoProg.projectInfo.copy"));
    QVERIFY(copy);
    QVERIFY(ui().click(copy));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("beta"));
    // A press held long enough opens the same menu.
    QQuickItem *menu = ui().item(QStringLiteral("autoProg.projectInfo.copy"));
    QVERIFY(ui().waitFor([&] { return !menu->isVisible(); }));
    QTest::mousePress(ui().window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::qWait(1500);
    QTest::mouseRelease(ui().window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QVERIFY(ui().shown(QStringLiteral("autoProg.projectInfo.copy")));
    QTest::keyClick(ui().window, Qt::Key_Escape);
    // Read-only: typing changes nothing.
    UiWorld::type(report, QStringLiteral("x"));
    QCOMPARE(objectRegistry.project->confRep(), QStringLiteral("alpha beta gamma"));
}

void TstUiAutoProg::cameraSceneExposureAndScale()
{
    QVERIFY(ui().choose(QStringLiteral("autoProg.camera.snr"), QStringLiteral("RING")));
    QTRY_COMPARE(vision()->snrName(), Snrr::SNR_RING);
    const HttpAnswer snr = ui().http("GET", QStringLiteral("/image/snr"));
    QCOMPARE(QJsonDocument::fromJson(snr.body).object().value("snr").toInt(), 2);

    // The exposure spin box writes the scene's exposure, and follows it when set elsewhere.
    QQuickItem *exposure = ui().item(QStringLiteral("autoProg.camera.exTime"));
    QQuickItem *exposureText = exposure->property("contentItem").value<QQuickItem *>();
    activate();
    exposureText->forceActiveFocus();
    QTest::keyClick(ui().window, Qt::Key_A, Qt::ControlModifier);
    UiWorld::type(exposureText, QStringLiteral("120"));
    QTest::keyClick(ui().window, Qt::Key_Return);
    QTRY_COMPARE(vision()->exTime(), 120.0);
    vision()->setExTime(300);
    QTRY_COMPARE(exposure->property("value").toInt(), 300);

    // Only a positive number is a scale: anything else leaves it and is only logged.
    vision()->setPpmm(20);
    QQuickItem *ppmm = ui().item(QStringLiteral("autoProg.camera.ppmm"));
    for (const char *text : {"abc", "0", "", "12.5"}) {
        ppmm->setProperty("text", QString::fromLatin1(text));
        QVERIFY(ui().click(QStringLiteral("autoProg.camera.apply")));
        QCoreApplication::processEvents();
    }
    QCOMPARE(vision()->ppmm(), 12.5);

    // The template size likewise, both numbers or nothing.
    vision()->setOuter(QSizeF(10, 10));
    QQuickItem *w = ui().item(QStringLiteral("autoProg.camera.outerW"));
    QQuickItem *h = ui().item(QStringLiteral("autoProg.camera.outerH"));
    QTRY_COMPARE(w->property("text").toString(), QStringLiteral("10"));
    w->setProperty("text", QStringLiteral("x"));
    h->setProperty("text", QStringLiteral("4"));
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.update")));
    QCOMPARE(vision()->outer(), QSizeF(10, 10));
    w->setProperty("text", QStringLiteral("6.5"));
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.update")));
    QCOMPARE(vision()->outer(), QSizeF(6.5, 4));

    // The 3D-pin scene is not offered.
    vision()->setSnrName(Snrr::SNR_PIN3D);
    QTRY_COMPARE(ui().item(QStringLiteral("autoProg.camera.snr"))->property("currentIndex").toInt(), -1);
    QCOMPARE(ui().item(QStringLiteral("autoProg.camera.snr"))->property("displayText").toString(), QString());
    vision()->setSnrName(Snrr::SNR_RING);
    QTRY_COMPARE(ui().item(QStringLiteral("autoProg.camera.snr"))->property("displayText").toString(),
                 QStringLiteral("RING"));
}

void TstUiAutoProg::cameraIdleRule()
{
    const QStringList idleOnly = {"snr", "update", "train", "apply", "calc", "realTime"};
    const QStringList always = {"zoomOut", "zoom", "zoomIn", "exTime"};
    for (const int id : {0, 4, 231, 800, 900, -1}) {
        setActiveId(id);
        const bool idle = id >= 0 && id < 800;
        for (const QString &name : idleOnly)
            QVERIFY2(ui().enabled("autoProg.camera." + name) == idle,
                     qPrintable(name + " at " + QString::number(id)));
        for (const QString &name : always)
            QVERIFY2(ui().enabled("autoProg.camera." + name),
                     qPrintable(name + " at " + QString::number(id)));
    }
    setActiveId(ActiveObject::ACT_IDLE);

    // Zoom: the buttons set the ends; the slider follows only changes beyond its dead band.
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.zoomOut")));
    QTRY_COMPARE(vision()->zoom(), 0.5);
    QQuickItem *slider = ui().item(QStringLiteral("autoProg.camera.zoom"));
    QTRY_COMPARE(slider->property("value").toDouble(), 0.5);
    QSignalSpy followed(slider, SIGNAL(valueChanged()));
    vision()->setZoom(0.55);
    QCoreApplication::processEvents();
    QCOMPARE(followed.count(), 0);
    QCOMPARE(slider->property("value").toDouble(), 0.5);
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.zoomIn")));
    QTRY_COMPARE(slider->property("value").toDouble(), 1.0);

    // RT Calc writes its own state only.
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.realTime")));
    QTRY_VERIFY(vision()->realTime());
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.realTime")));
    QTRY_VERIFY(!vision()->realTime());
}

void TstUiAutoProg::cameraCalcWithoutTemplate()
{
    vision()->setTempl(QImage());
    QVERIFY(!ui().visible(QStringLiteral("windowException")));
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.calc")));
    QVERIFY(ui().waitFor([&] { return ui().visible(QStringLiteral("windowException")); }));
    emit objectRegistry.activeObject->windowHide(QStringLiteral("windowException"));
    QVERIFY(ui().waitFor([&] { return !ui().visible(QStringLiteral("windowException")); }));
}

void TstUiAutoProg::liveImageFollowsTheCamera()
{
    vision()->setSnrName(Snrr::SNR_RING);
    // The simulated camera cuts its frame from its picture at this scale: one that keeps
    // the frame inside the picture.
    vision()->setPpmm(2);
    QVERIFY(ui().waitFor([&] { return !grab(QStringLiteral("autoProg.camera.image")).isNull(); }));
    Head *head = objectRegistry.head;
    const QPointF from(head->posX(), head->posY());
    // The picture before: the camera's frame where the head stands, at this scale, and
    // shown. A frame left from before the scene or the scale changed would pass the
    // comparison below without the head moving.
    auto *camera = qobject_cast<CameraFake *>(vision()->currentSnr()->camera());
    QVERIFY(camera);
    QVERIFY(ui().waitFor([&] {
        const QObject *front =
            ui().item(QStringLiteral("autoProg.camera.image"))->property("front").value<QObject *>();
        return vision()->currentFrame() == camera->_makeFrame(false) && front &&
               front->property("status").toInt() == 1 &&
               front->property("source").toUrl() ==
                   QUrl(QStringLiteral("image://x/%1").arg(vision()->liveSerial()));
    }));
    const QImage before = grab(QStringLiteral("autoProg.camera.image"));
    head->cameraToUi(from + QPointF(5, 0));
    QVERIFY(ui().waitFor([&] { return qAbs(head->posX() - from.x() - 5) < 0.05; }, 20000));
    QVERIFY(ui().waitFor([&] { return grab(QStringLiteral("autoProg.camera.image")) != before; }, 5000));
    ui().screenshots(QStringLiteral("camera"));
}

void TstUiAutoProg::mediaOnThePage()
{
    // Every medium with a role is shown beside the nozzles.
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTUBEIN);
    option.setIoOutput(Io::IOTUBEOUT);
    option.setIoAux(Io::IOREELIN);
    world->ui->machine->initializer->newIoUi();
    for (const char *name : {"tubeIn", "tubeOut", "reelIn1", "reelIn2", "trayNg"})
        QTRY_VERIFY2(ui().visible(QStringLiteral("autoProg.") + QLatin1String(name)), name);
    for (const char *name : {"trayM", "trayA", "reelOut"})
        QVERIFY2(!ui().visible(QStringLiteral("autoProg.") + QLatin1String(name)), name);
    QVERIFY(ui().visible(QStringLiteral("autoProg.nozzle0.isUsed")));
    ui().screenshots(QStringLiteral("media"));
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(Io::IOREELOUT);
    option.setIoAux(Io::IOTRAYA);
    world->ui->machine->initializer->newIoUi();
    for (const char *name : {"trayM", "trayA", "reelOut", "trayNg"})
        QTRY_VERIFY2(ui().visible(QStringLiteral("autoProg.") + QLatin1String(name)), name);
    ui().screenshots(QStringLiteral("trays"));
}

// A pocket a cut-short move may have reached shows a button of its own, naming the pocket
// as the media show it (a reel's cells counted from 1, its tag from 0), and one to say the
// part lies there; a release refused says why at its button, and the operator's click (or the route, which
// keeps the tag) frees that pocket alone: the button goes and the medium no longer shows it held. One
// whose record the database refuses is made as shown, and says so at its button.
void TstUiAutoProg::heldPocketReleasedFromThePage_data()
{
    QTest::addColumn<QString>("medium");
    QTest::addColumn<int>("index");
    // What the button says; a tray's pocket is named by its row and column, as its tag.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("byRoute");
    QTest::addColumn<bool>("refused");
    QTest::newRow("tray pocket") << "trayM" << 1 << QString() << false << false;
    QTest::newRow("reel pocket") << "reelOut" << 2 << "Release ReelOut::Cell3" << false << false;
    QTest::newRow("reel pocket over the route") << "reelOut" << 1 << "Release ReelOut::Cell2" << true << false;
    QTest::newRow("reel pocket, its record refused") << "reelOut" << 2 << "Release ReelOut::Cell3" << false << true;
}

void TstUiAutoProg::heldPocketReleasedFromThePage()
{
    QFETCH(QString, medium);
    QFETCH(int, index);
    QFETCH(QString, button);
    QFETCH(bool, byRoute);
    QFETCH(bool, refused);
    setActiveId(ActiveObject::ACT_IDLE);
    Option &option = *objectRegistry.option;
    option.setIoInput(Io::IOTRAYM);
    option.setIoOutput(Io::IOREELOUT);
    ui().machine->initializer->newIoUi();
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const bool tray = medium == QLatin1String("trayM");
    Io *io = tray ? objectRegistry.trayM : objectRegistry.reelOut;
    const QList<Cell *> cells = io->ioCells();
    Cell *held = cells.at(index);
    Cell *beside = cells.at(0);
    const QString tag = held->cellLongTag();
    if (tray)
        button = QStringLiteral("Release ") + tag;
    else
        QCOMPARE(tag, QStringLiteral("ReelOut::Cell%1").arg(index));
    const int besideBefore = beside->payloadId();
    // As a cut-short move leaves it; the medium is told as the machine tells it.
    held->setPayloadId(Holder::Unavailable);
    io->afterCellChange(held->cellIdx());
    parcels.setHeldPockets({tag});
    // Where the medium draws the pocket (a tray's pocket "<row>:<column>" as "<row>_<column>"),
    // and in which colour.
    const QString view = tray ? QStringLiteral("autoProg.trayM.cell") + held->cellShortTag().replace(':', '_')
                              : QStringLiteral("autoProg.reelOut.cell%1").arg(index);
    const auto viewColour = [&] {
        QObject *cell = ui().find(view);
        return cell ? cell->property("color").value<QColor>().rgba() : QRgb(0x12345678);
    };
    const QRgb heldColour = held->cellColor().rgba();
    QVERIFY(ui().waitFor([&] { return viewColour() == heldColour; }));

    const QString name = QStringLiteral("autoProg.btnRelease0");
    QVERIFY(ui().waitFor([&] { return ui().shown(name); }));
    QCOMPARE(ui().text(name), button);
    ui().screenshots(QStringLiteral("held-pocket-") + medium);
    // The pocket's buttons leave the run options beside the run buttons whole, within the
    // window, and stay within it themselves.
    for (const char *control : {"autoProg.emptySocketCheck", "autoProg.emptyVisualCheck",
                                "autoProg.btnRelease0", "autoProg.btnPartIn0"}) {
        QQuickItem *item = ui().item(QLatin1String(control));
        QVERIFY2(item, control);
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(at.left() >= 0 && at.right() <= ui().window->width() &&
                     item->width() >= item->implicitWidth(),
                 qPrintable(QStringLiteral("%1 at %2..%3 (%4 wide of %5) in %6")
                                .arg(QLatin1String(control))
                                .arg(at.left())
                                .arg(at.right())
                                .arg(item->width())
                                .arg(item->implicitWidth())
                                .arg(ui().window->width())));
    }
    // Not while a run goes.
    setActiveId(900);
    QVERIFY(!ui().enabled(name));
    setActiveId(ActiveObject::ACT_IDLE);

    // Refused while a unit still programs (the page counts that as idle): said at the
    // button, by the screen's name, and nothing released.
    {
        ++unitJobsRunning;
        const auto jobsEnd = qScopeGuard([] { --unitJobsRunning; });
        QVERIFY(ui().click(name));
        const QString refusal = button.mid(8) + QStringLiteral(" is not released while the machine is busy.");
        QTRY_COMPARE(ui().find(name)->property("refusal").toString(), refusal);
        // The tool tip the button shows holds it.
        QVERIFY(ui().waitFor([&] { return visibleToolTips(ui().window).contains(refusal); }));
        ui().screenshots(QStringLiteral("held-pocket-refused-") + medium);
        QCOMPARE(held->payloadId(), int(Holder::Unavailable));
        QCOMPARE(parcels.heldPockets(), QStringList{tag});
    }
    // Said to hold a part when no part's place into it was cut short: refused at that
    // button, nothing released.
    {
        const QString partIn = QStringLiteral("autoProg.btnPartIn0");
        QCOMPARE(ui().text(partIn), QStringLiteral("Part in ") + button.mid(8));
        QVERIFY(ui().click(partIn));
        QTRY_VERIFY(ui().find(partIn)->property("refusal").toString().startsWith(
            QStringLiteral("No part's place into %1 was cut short").arg(button.mid(8))));
        QCOMPARE(held->payloadId(), int(Holder::Unavailable));
        QCOMPARE(parcels.heldPockets(), QStringList{tag});
    }

    if (byRoute) {
        // The route takes the tag and answers with it, the screen's name beside it.
        const HttpAnswer answer = ui().http("POST", QStringLiteral("/io/release"),
                                            QStringLiteral("{\"pocket\":\"%1\"}").arg(tag).toUtf8());
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value(QStringLiteral("released")).toString(), tag);
        QCOMPARE(answer.json().value(QStringLiteral("name")).toString(), button.mid(8));
    } else if (refused) {
        // The holders' record is refused: released as shown, the button says it is not
        // recorded, with the file and the database's words.
        QSqlQuery fault(QSqlDatabase::database(Databases::sessions, false));
        const QStringList tables{QStringLiteral("property"), QStringLiteral("holders_change")};
        for (const QString &table : tables)
            QVERIFY(fault.exec(QStringLiteral("create trigger fault_%1 before insert on %1 begin select "
                                              "raise(abort, 'injected refusal'); end")
                                   .arg(table)));
        const auto dropped = qScopeGuard([&] {
            for (const QString &table : tables)
                fault.exec(QStringLiteral("drop trigger fault_%1").arg(table));
        });
        objectRegistry.xray->clear();
        QVERIFY(ui().click(name));
        // Its button goes with the pocket: the error list says it, its window in front.
        const QString said = button.mid(8) + QStringLiteral(" is released, but not recorded: ") +
                             QSqlDatabase::database(Databases::sessions, false).databaseName() + ": ";
        QVERIFY(ui().waitFor([&] { return ui().shown(QStringLiteral("exception.row0.brief")); }));
        const QString brief = ui().text(QStringLiteral("exception.row0.brief"));
        QVERIFY2(brief.startsWith(said) && brief.contains(QStringLiteral("injected refusal")), qPrintable(brief));
        ui().screenshots(QStringLiteral("held-pocket-not-recorded-") + medium);
        QVERIFY(ui().click(QStringLiteral("exception.btnClose")));
    } else {
        QVERIFY(ui().click(name));
    }
    QTRY_COMPARE(held->payloadId(), int(Holder::Free));
    QVERIFY(parcels.heldPockets().isEmpty());
    QCOMPARE(beside->payloadId(), besideBefore);
    QVERIFY(ui().waitFor([&] { return !ui().shown(name, 0); }));
    // The medium shows the pocket free at once, not when a part is placed there next.
    QVERIFY(ui().waitFor([&] { return viewColour() == held->cellColor().rgba(); }));
    QVERIFY(viewColour() != heldColour);
    ui().screenshots(QStringLiteral("held-pocket-released-") + medium);
}

// Closing the window during a run asks first; Cancel goes on with the run, halt and close
// ends it and the machine as a close always did.
void TstUiAutoProg::closeDuringARunAsksFirst()
{
    ActiveObject &active = *objectRegistry.activeObject;
    Initializer *initializer = ui().machine->initializer;
    QSignalSpy begin(initializer, &Initializer::uninitBegin);
    QSignalSpy quit(&ui().engine(), &QQmlEngine::quit);
    world->production.startUnits(1000);
    world->production.prepare(QStringLiteral("close-run"), 40);
    QVERIFY(ui().click(QStringLiteral("autoProg.btnStart")));
    QVERIFY(ui().waitFor([&] { return active.activeId() == ActiveObject::ACT_AUTOPROG; }));

    ui().window->close();
    QVERIFY(ui().shown(QStringLiteral("closeQuestion.cancel")));
    ui().screenshots(QStringLiteral("close-question"));
    QVERIFY(ui().click(QStringLiteral("closeQuestion.cancel")));
    QVERIFY(ui().waitFor([&] { return !ui().visible(QStringLiteral("closeQuestion")); }));
    const int passed = objectRegistry.job->pass();
    QVERIFY(ui().waitFor([&] { return objectRegistry.job->pass() > passed; }, 120000));
    QCOMPARE(int(active.activeId()), int(ActiveObject::ACT_AUTOPROG));
    QVERIFY(!active.isHalting() && !active.isStopping());
    QCOMPARE(begin.count(), 0);
    QVERIFY(ui().window->isVisible());

    ui().window->close();
    QVERIFY(ui().shown(QStringLiteral("closeQuestion.halt")));
    QVERIFY(ui().click(QStringLiteral("closeQuestion.halt")));
    QVERIFY(ui().waitFor([&] { return quit.count() == 1; }, 60000));
    QVERIFY(active.isHalting());
    QCOMPARE(begin.count(), 1);
    QVERIFY(active.activeId() < ActiveObject::ACT_AUTOVISION);
}

QTEST_MAIN(TstUiAutoProg)
#include "tst_ui_autoprog.moc"
