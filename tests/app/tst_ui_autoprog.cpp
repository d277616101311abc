// The production page as the operator meets it, over the simulated machine set up for
// production (simulated cameras and programmer units, TrayM as input and output).
#include "ProductionUiWorld.h"

#include "core/ActiveObject.h"
#include "head/Head.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "vision/XImage.h"

#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>

class TstUiAutoProg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void countersShowDurationsOfTheDay();
    void projectReportCopiesTheSelection();
    void cameraSceneExposureAndScale();
    void cameraIdleRule();
    void cameraCalcWithoutTemplate();
    void liveImageFollowsTheCamera();

private:
    UiWorld &ui() const { return *world->ui; }
    XImage *vision() const { return dynamic_cast<XImage *>(objectRegistry.imageVision); }
    void setActiveId(int id)
    {
        objectRegistry.activeObject->setActiveId(id);
        QCoreApplication::processEvents();
    }
    // Keys go to the main window, as after the operator's click into it.
    void activate() const
    {
        ui().window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(ui().window));
    }
    // The page area's picture of a named item.
    QImage grab(const QString &name) const
    {
        QQuickItem *item = ui().item(name);
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return ui().window->grabWindow().copy(rect.toRect());
    }

    std::unique_ptr<ProductionUiWorld> world;
};

void TstUiAutoProg::initTestCase()
{
    world = std::make_unique<ProductionUiWorld>(0.1);
    QVERIFY(ui().window);
    QVERIFY(QTest::qWaitForWindowExposed(ui().window));
    QCOMPARE(ui().http("POST", QStringLiteral("/page/switch/AutoProg")).status, 200);
    QVERIFY(ui().shown(QStringLiteral("autoProg.camera.snr")));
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
            QVERIFY2(ui().enabled("autoProg.camera." + name) == idle, qPrintable(name + " at " + QString::number(id)));
        for (const QString &name : always)
            QVERIFY2(ui().enabled("autoProg.camera." + name), qPrintable(name + " at " + QString::number(id)));
    }
    setActiveId(ActiveObject::ACT_IDLE);

    // Zoom: the buttons set the ends; the slider follows only changes beyond its dead band.
    QVERIFY(ui().click(QStringLiteral("autoProg.camera.zoomOut")));
    QTRY_COMPARE(vision()->zoom(), 0.5);
    QQuickItem *slider = ui().item(QStringLiteral("autoProg.camera.zoom"));
    QTRY_COMPARE(slider->property("value").toDouble(), 0.5);
    vision()->setZoom(0.55);
    QTest::qWait(100);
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
    QTest::qWait(300);
    const QImage before = grab(QStringLiteral("autoProg.camera.image"));
    head->cameraToUi(from + QPointF(5, 0));
    QVERIFY(ui().waitFor([&] { return qAbs(head->posX() - from.x() - 5) < 0.05; }, 20000));
    QVERIFY(ui().waitFor([&] { return grab(QStringLiteral("autoProg.camera.image")) != before; }, 5000));
    ui().screenshots(QStringLiteral("camera"));
}

QTEST_MAIN(TstUiAutoProg)
#include "tst_ui_autoprog.moc"
