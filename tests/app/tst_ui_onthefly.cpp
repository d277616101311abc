// The on-the-fly window over the simulated machine: its passes run the head over the
// simulated lower camera, and each nozzle's view shows only its own frame and result.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "head/Head.h"
#include "vision/Camera.h"
#include "vision/ImageView.h"
#include "vision/XImage.h"

#include <QQuickWindow>
#include <QSignalSpy>

#include <array>

// Runs real passes of the head and compares the frames the lower camera sends with what the four
// views show. framesOf() collects the frames of a pass, and the cases then look at the views. The
// first case must stay first: it opens the window and cuts from its frames the templates that the
// later passes are matched against.
class TstUiOnTheFly : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void passWhileHiddenLeavesEmptyViews();
    void passFillsEachNozzlesView_data();
    void passFillsEachNozzlesView();
    void passesOnlyWhileIdle();
    void comesBackNormalAndClosesOnEscape();

private:
    QQuickWindow *window() const
    {
        return qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowOnTheFly")));
    }
    ImageView *view(int n) const
    {
        return qobject_cast<ImageView *>(ui->find(QStringLiteral("onTheFly.view%1").arg(n)));
    }
    // Null if the registry holds another kind of object, which initTestCase() rules out once for
    // all the cases.
    XImage *hub() const { return dynamic_cast<XImage *>(objectRegistry.imageVision); }
    // Events are processed right away so that buttons which depend on the id have changed before
    // the caller looks at them.
    void setActiveId(int id)
    {
        objectRegistry.activeObject->setActiveId(id);
        QCoreApplication::processEvents();
    }
    // The four triggered frames of one pass, by nozzle, once the head is back at rest.
    std::array<QImage, 4> framesOf(const std::function<void()> &start);

    std::unique_ptr<UiWorld> ui;
};

void TstUiOnTheFly::initTestCase()
{
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    QVERIFY(window());
    QVERIFY(hub());
}

// The order counts: matching on arrival is switched off, pooled work is allowed to finish, and
// only then is the world destroyed under it.
void TstUiOnTheFly::cleanupTestCase()
{
    hub()->setRealTime(false);
    QThreadPool::globalInstance()->waitForDone();
    ui.reset();
}

// Records the camera's signal from before the start, so the first frame is not missed. If four
// frames do not come within 30 seconds it returns null images, which the callers check for.
std::array<QImage, 4> TstUiOnTheFly::framesOf(const std::function<void()> &start)
{
    std::array<QImage, 4> frames;
    auto *camera = qobject_cast<Camera *>(objectRegistry.cameraLower);
    QSignalSpy triggered(camera, &Camera::newFrameWithId);
    start();
    if (!ui->waitFor([&] { return triggered.size() >= 4; }, 30000))
        return frames;
    for (const QList<QVariant> &frame : std::as_const(triggered)) {
        // The signal carries the image first and the nozzle index second. Indexes outside 0 to 3
        // are passed over, and a second frame for one nozzle replaces the first.
        const int n = frame.at(1).toInt();
        if (n >= 0 && n < 4)
            frames[size_t(n)] = frame.at(0).value<QImage>();
    }
    if (!ui->waitFor([] { return !QThreadPool::globalInstance()->activeThreadCount(); }, 30000))
        qWarning("the pool is still busy");
    return frames;
}

void TstUiOnTheFly::passWhileHiddenLeavesEmptyViews()
{
    // A pass from elsewhere while the window is hidden: nothing is shown, nothing kept.
    const std::array<QImage, 4> frames = framesOf([] { objectRegistry.head->toLeftUi(); });
    for (const QImage &frame : frames)
        QVERIFY(!frame.isNull());
    QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowOnTheFly")).status, 200);
    QVERIFY(ui->shown(QStringLiteral("onTheFly.view3")));
    QCOMPARE(window()->title(), QStringLiteral("On The Fly"));
    QCOMPARE(window()->size(), QSize(1600, 900));
    for (int n = 0; n < 4; ++n) {
        QCOMPARE(view(n)->triggerIndex(), n);
        // Cyan and a nozzle id of -1 are how a view looks before it has a result, so the earlier
        // pass left no trace.
        QCOMPARE(view(n)->image().pixel(500, 500), QColor(Qt::cyan).rgb());
        QCOMPARE(view(n)->nozzleId(), -1);
        QCOMPARE(view(n)->size(), QSizeF(256, 256));
    }

    // What the next passes match: a part of the simulated camera's frame.
    hub()->snr(Snrr::SNR_ONTHEFLY)->setTempl(frames[0].copy(412, 0, 200, 160));
    // Both templates are the same cut of 200 by 160 pixels, from x 412 and the top edge of nozzle
    // 0's frame. They are set last, so the pass above ran without them.
    hub()->snr(Snrr::SNR_ONTHEFLYR)->setTempl(frames[0].copy(412, 0, 200, 160));
}

void TstUiOnTheFly::passFillsEachNozzlesView_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("<<<<") << QStringLiteral("onTheFly.toLeft");
    QTest::newRow(">>>>") << QStringLiteral("onTheFly.toRight");
    QTest::newRow("Left") << QStringLiteral("onTheFly.left");
    QTest::newRow("Right") << QStringLiteral("onTheFly.right");
}

// Runs once for each of the four buttons, in the window that the first case left open.
void TstUiOnTheFly::passFillsEachNozzlesView()
{
    QFETCH(QString, button);
    QVERIFY(ui->shown(QStringLiteral("onTheFly.view0")));
    // Clears the ids left by the previous row. Without this the waits below would be met at once
    // by an old result.
    for (int n = 0; n < 4; ++n)
        view(n)->setNozzleId(-1);
    // Results without parcels: each frame is matched as it comes.
    hub()->setRealTime(true);
    // The comparison minds the case: "onTheFly.toLeft" ends in "toLeft" but not in "left", so both
    // endings are needed. The other two buttons go right.
    const bool toLeft = button.endsWith(QLatin1String("toLeft")) || button.endsWith(QLatin1String("left"));
    const std::array<QImage, 4> frames = framesOf([&] { QVERIFY(ui->click(button)); });
    for (int n = 0; n < 4; ++n) {
        QVERIFY2(!frames[size_t(n)].isNull(), qPrintable(QString::number(n)));
        // A frame's result arrives later than the frame, so the id is waited for before the image
        // is compared.
        QTRY_COMPARE_WITH_TIMEOUT(view(n)->nozzleId(), n, 20000);
        QTRY_COMPARE(view(n)->image(), frames[size_t(n)]);
        QVERIFY(view(n)->diffR());
        QCOMPARE(view(n)->ack().nozzleId(), n);
    }
    QCOMPARE(hub()->realTime(), true);
    // The pass ends at the end point on its side.
    const QPointF end = toLeft ? objectRegistry.config->ptLeft() : objectRegistry.config->ptRight();
    const QPointF at = objectRegistry.head->xyPos();
    // Allows for small errors of position: the distances in x and y together must stay below 0.1.
    QVERIFY2((at - end).manhattanLength() < 0.1, qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    ui->screenshots(QStringLiteral("pass"));
}

void TstUiOnTheFly::passesOnlyWhileIdle()
{
    const QStringList buttons{"onTheFly.toLeft", "onTheFly.toRight", "onTheFly.left", "onTheFly.right"};
    QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowOnTheFly")).status, 200);
    QVERIFY(ui->shown(buttons.first()));
    // An id of 900 stands for a running mode without starting one.
    setActiveId(900);
    for (const QString &name : buttons)
        QVERIFY2(!ui->enabled(name), qPrintable(name));
    const QPointF at = objectRegistry.head->xyPos();
    QVERIFY(!ui->click(buttons.first()));
    // Gives a wrongly started pass time to move the head before the position is compared.
    QTest::qWait(100);
    QCOMPARE(objectRegistry.head->xyPos(), at);
    setActiveId(ActiveObject::ACT_IDLE);
    for (const QString &name : buttons)
        QVERIFY2(ui->enabled(name), qPrintable(name));
}

// A window hidden while minimized must come back at normal size when opened from the menu. Escape
// then hides it and unloads its content.
void TstUiOnTheFly::comesBackNormalAndClosesOnEscape()
{
    QQuickWindow *w = window();
    QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowOnTheFly")).status, 200);
    QVERIFY(ui->waitFor([&] { return w->isVisible(); }));
    w->showMinimized();
    QVERIFY(ui->waitFor([&] { return w->visibility() == QWindow::Minimized; }));
    QCOMPARE(ui->http("POST", QStringLiteral("/window/hide/windowOnTheFly")).status, 200);
    QVERIFY(ui->waitFor([&] { return !w->isVisible(); }));
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionOnTheFly")));
    QVERIFY(ui->waitFor([&] { return w->isVisible(); }));
    QVERIFY(ui->waitFor([&] { return w->visibility() == QWindow::Windowed; }));
    QVERIFY(ui->shown(QStringLiteral("onTheFly.view0")));
    UiWorld::escape(w);
    QVERIFY(ui->waitFor([&] { return !w->isVisible(); }));
    QVERIFY(!ui->find(QStringLiteral("onTheFly.view0")));
}

QTEST_MAIN(TstUiOnTheFly)
#include "tst_ui_onthefly.moc"
