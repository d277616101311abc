// The frame view of one nozzle and the template view: what they follow, the signals of
// their figures and how they paint.
#include "VisionWorld.h"
#include "core/ObjectRegistry.h"
#include "vision/ImageView.h"
#include "vision/TemplView.h"
#include "vision/XImage.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <array>

namespace {

// White is the ground colour that painted() leaves out, so whatever a view draws in another colour
// can be found.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The picture is for looking at: no test reads it back, and the result of saving is not checked.
// The folder comes from the build through a macro and is created when it is not there.
void saveScreenshot(const QImage &image, const QString &name)
{
    QDir dir(QStringLiteral(HANDLER_SCREENSHOTS));
    dir.mkpath(QStringLiteral("."));
    image.save(dir.filePath(QStringLiteral("tst_visionviews-%1.png").arg(name)));
}

// The smallest rectangle holding every pixel that is not white.
QRect painted(const QImage &image)
{
    // Starts as a null rectangle, which a union ignores, so the first coloured pixel sets the box.
    // A fully white image returns the null rectangle, and the tests of a blank view rely on that.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Every value set here differs from what a new ImageView holds, so taking it over changes each
// figure and makes each signal come. The fixed time makes two calls give equal results, which the
// tests of unchanged values need.
Ack someAck()
{
    Ack ack;
    ack.setX(1.5);
    ack.setY(-2.25);
    ack.setA(0.75);
    ack.setQ(0.125);
    ack.setR(true);
    ack.setUsed(42);
    ack.setTs(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    ack.setNozzleId(2);
    ack.setParcelId(17);
    ack.setCvId(QStringLiteral("cv-17"));
    return ack;
}

} // namespace

// The names of an object's change signals in the order they come.
class SignalLog : public QObject {
    Q_OBJECT

public:
    // Connects the notify signal of each property that the object's own class declares; inherited
    // ones lie before propertyOffset() and are skipped. Each of these properties needs a notify
    // signal of its own, because the names are stored by signal index.
    explicit SignalLog(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        // The slot is looked up as a QMetaMethod because the signals are known just at run time,
        // and this form of connect takes a method on both sides.
        const QMetaMethod note = metaObject()->method(metaObject()->indexOfSlot("note()"));
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            connect(object, property.notifySignal(), this, note);
            names.insert(property.notifySignalIndex(), QString::fromLatin1(property.name()));
        }
    }
    QStringList order;

public slots:
    // The sender's signal index has a meaning only while a slot is being run by a direct
    // connection, so the log and the watched object must share a thread.
    void note() { order << names.value(senderSignalIndex()); }

private:
    QHash<int, QString> names;
};

class TstVisionViews : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test, also a failed one. The tests publish local objects, which are gone by
    // then, and a view made in the next test would otherwise find dangling pointers.
    void cleanup()
    {
        objectRegistry.cameraLower = nullptr;
        objectRegistry.imageVision = nullptr;
    }

    void imageViewStartsEmpty();
    void imageViewFollowsItsNozzleOnly();
    void imageViewSetsFromAnAckInOrder();
    void imageViewSignalsOnlyChanges();
    void imageViewPaintsTheImageSizePart();
    void templViewFollowsTheHub();
    void templViewKeepsProportions_data();
    void templViewKeepsProportions();
};

void TstVisionViews::imageViewStartsEmpty()
{
    ImageView view;
    QCOMPARE(view.triggerIndex(), 0);
    QCOMPARE(view.imageSize(), QSize(1024, 1024));
    QCOMPARE(view.diffX(), 0.0);
    QCOMPARE(view.diffQ(), 0.0);
    QCOMPARE(view.diffR(), false);
    QCOMPARE(view.used(), 0);
    QVERIFY(view.ts().isNull());
    QCOMPARE(view.nozzleId(), -1);
    QCOMPARE(view.parcelId(), -1);
    QVERIFY(view.cvId().isEmpty());
    QCOMPARE(view.image().size(), QSize(1024, 1024));
    QCOMPARE(view.image().format(), QImage::Format_RGB888);
    QCOMPARE(view.image().pixel(500, 500), QColor(Qt::cyan).rgb());

    // The order matters, as the loop compares by position. The count covers the class's own
    // properties, so a new one has to be added here as well.
    const QStringList properties = {"triggerIndex", "imageSize", "ack",   "diffX", "diffY",
                                    "diffA",        "diffQ",     "diffR", "used",  "ts",
                                    "nozzleId",     "parcelId",  "cvId"};
    const QMetaObject *meta = view.metaObject();
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), properties.size());
    for (int i = 0; i < properties.size(); ++i) {
        const QMetaProperty property = meta->property(meta->propertyOffset() + i);
        QCOMPARE(QString::fromLatin1(property.name()), properties.at(i));
        QVERIFY(property.isWritable());
        QCOMPARE(QString::fromLatin1(property.notifySignal().name()), properties.at(i) + "Changed");
    }
}

void TstVisionViews::imageViewFollowsItsNozzleOnly()
{
    SpyCamera lower(QStringLiteral("low"));
    XImage hub;
    // Published before the views are made: a view looks for its camera and hub when it is
    // constructed, as the case of the lone view at the end shows.
    objectRegistry.cameraLower = &lower;
    objectRegistry.imageVision = &hub;
    std::array<std::unique_ptr<ImageView>, 4> views;
    for (int i = 0; i < 4; ++i) {
        views[size_t(i)] = std::make_unique<ImageView>();
        views[size_t(i)]->setTriggerIndex(i);
    }
    QImage frame(1024, 1024, QImage::Format_Grayscale8);
    frame.fill(77);
    // From the camera's thread and from a pool thread, as on the machine.
    QMetaObject::invokeMethod(
        &lower, [&] { emit lower.newFrameWithId(frame, 2); }, Qt::BlockingQueuedConnection);
    // The views live on the test's thread, so a signal from another thread reaches them through
    // the event loop. That is why the checks below retry instead of comparing at once.
    std::unique_ptr<QThread> pool(QThread::create([&] { emit hub.newAckWithId(someAck(), 2); }));
    pool->start();
    pool->wait();
    QTRY_COMPARE(views[2]->image(), frame);
    QTRY_COMPARE(views[2]->parcelId(), 17);
    QCOMPARE(views[2]->diffX(), 1.5);
    for (const int other : {0, 1, 3}) {
        QCOMPARE(views[size_t(other)]->image().pixel(0, 0), QColor(Qt::cyan).rgb());
        QCOMPARE(views[size_t(other)]->parcelId(), -1);
        QCOMPARE(views[size_t(other)]->diffX(), 0.0);
    }

    // A partial machine: nothing to follow, and nothing breaks.
    objectRegistry.cameraLower = nullptr;
    objectRegistry.imageVision = nullptr;
    // Its trigger index is the default 0, the same as in the signal sent next. So the index would
    // let the result in, and it is the lack of a connection that keeps the parcel at -1.
    ImageView alone;
    emit hub.newAckWithId(someAck(), 0);
    // Gives a queued delivery time to arrive, if there were one.
    QTest::qWait(20);
    QCOMPARE(alone.parcelId(), -1);
}

void TstVisionViews::imageViewSetsFromAnAckInOrder()
{
    ImageView view;
    view.setTriggerIndex(2);
    // Attached after the trigger index is set, so that change is not in the log.
    SignalLog log(&view);
    view.onNewAckWithId(someAck(), 2);
    // The ten single figures come first and "ack" last, so whoever reacts to the ack signal finds
    // all of them up to date.
    QCOMPARE(log.order, (QStringList{"cvId", "diffA", "diffQ", "diffR", "diffX", "diffY", "nozzleId",
                                     "parcelId", "ts", "used", "ack"}));
    QCOMPARE(view.cvId(), QStringLiteral("cv-17"));
    QCOMPARE(view.diffA(), 0.75);
    QCOMPARE(view.diffQ(), 0.125);
    QCOMPARE(view.diffR(), true);
    QCOMPARE(view.diffY(), -2.25);
    QCOMPARE(view.nozzleId(), 2);
    QCOMPARE(view.ts(), someAck().ts());
    QCOMPARE(view.used(), 42);
    QCOMPARE(view.ack(), someAck());

    // Another nozzle's result changes nothing.
    log.order.clear();
    // The record still says nozzle 2, which is this view's index, but it is sent with index 1. It
    // must be ignored, so the index of the signal decides and not the one inside the record.
    Ack other = someAck();
    other.setX(9);
    view.onNewAckWithId(other, 1);
    QVERIFY(log.order.isEmpty());
}

void TstVisionViews::imageViewSignalsOnlyChanges()
{
    ImageView view;
    view.setTriggerIndex(1);
    view.onNewAckWithId(someAck(), 1);
    SignalLog log(&view);

    view.onNewAckWithId(someAck(), 1);
    QVERIFY(log.order.isEmpty());

    Ack score = someAck();
    score.setQ(0.5);
    view.onNewAckWithId(score, 1);
    // One changed figure gives its own signal and that of the whole record; the other nine stay
    // silent.
    QCOMPARE(log.order, (QStringList{"diffQ", "ack"}));

    // Doubles within the relative tolerance are the same value.
    log.order.clear();
    // This differs from 1.5 by about 1.5e-14 and must count as unchanged, while 1.5001 is off by
    // 1e-4 and must be signalled. Setting a single figure does not signal "ack".
    view.setDiffX(1.5 * (1 + 1e-14));
    QVERIFY(log.order.isEmpty());
    view.setDiffX(1.5001);
    QCOMPARE(log.order, QStringList{"diffX"});
}

void TstVisionViews::imageViewPaintsTheImageSizePart()
{
    ImageView view;
    view.setTriggerIndex(3);
    // The default part of 1024 x 1024 is drawn at a quarter of its size. Pixel 253 then shows
    // column 1012, still red; if the whole 2048 wide frame were drawn, it would show column 2024,
    // which is blue.
    view.setSize(QSizeF(256, 256));
    // Red in the top-left 1024 x 1024, blue in the rest of a larger frame.
    QImage frame(2048, 1536, QImage::Format_RGB888);
    frame.fill(Qt::blue);
    QPainter(&frame).fillRect(QRect(0, 0, 1024, 1024), Qt::red);
    view.onNewFrameWithId(frame, 3);
    QImage image = canvas(256, 256);
    {
        // The painter has its own block because it must have ended before the image is saved and
        // read.
        QPainter painter(&image);
        view.paint(&painter);
    }
    saveScreenshot(image, QStringLiteral("imageview"));
    QCOMPARE(image.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(253, 253), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(253, 2), qRgb(255, 0, 0));
    // The nozzle's number in green, its baseline starting at the centre.
    const auto green = [&](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGreen(image.pixel(x, y)) > 60 && qRed(image.pixel(x, y)) < 120)
                    return true;
        return false;
    };
    // The centre is (128, 128): the digit must show up to the right of it and above the baseline,
    // with nothing to its left or below.
    QVERIFY(green(QRect(128, 110, 20, 18)));
    QVERIFY(!green(QRect(100, 100, 27, 60)));
    QVERIFY(!green(QRect(128, 130, 30, 20)));

    // A smaller part is stretched over the whole item.
    view.setImageSize(QSize(1536, 1024));
    image = canvas(256, 256);
    {
        QPainter painter(&image);
        view.paint(&painter);
    }
    // Now 1536 columns share 256 pixels, six to each: pixel 2 shows column 12, in the red, and
    // pixel 253 column 1518, beyond the red edge at 1024. The proportions are not kept here,
    // unlike in the template view.
    QCOMPARE(image.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(253, 2), qRgb(0, 0, 255));
}

void TstVisionViews::templViewFollowsTheHub()
{
    {
        TemplView alone;
        QVERIFY(alone.image().isNull());
    }
    XImage hub;
    hub.setSnrName(Snrr::SNR_RING);
    QImage first(40, 30, QImage::Format_Grayscale8);
    first.fill(10);
    hub.setTempl(first);
    objectRegistry.imageVision = &hub;
    TemplView view;
    // The template was set before the view existed, so no signal brought it; the view has to fetch
    // it when constructed.
    QCOMPARE(view.image(), first);
    QImage second(60, 20, QImage::Format_Grayscale8);
    second.fill(200);
    // Set from another thread, so the change reaches the view through the event loop and needs a
    // retry. The second template has another size and grey, so it cannot be taken for the first.
    std::unique_ptr<QThread> teacher(QThread::create([&] { hub.setTempl(second); }));
    teacher->start();
    teacher->wait();
    QTRY_COMPARE(view.image(), second);
    // A scene without a template: blank.
    hub.setSnrName(Snrr::SNR_SOCKETCELL);
    QTRY_VERIFY(view.image().isNull());
    view.setSize(QSizeF(100, 100));
    QImage image = canvas(100, 100);
    {
        QPainter painter(&image);
        view.paint(&painter);
    }
    QVERIFY(painted(image).isNull());
}

void TstVisionViews::templViewKeepsProportions_data()
{
    QTest::addColumn<QSize>("templ");
    QTest::addColumn<QRect>("drawn");
    // The smaller of the two scales decides: 300/200 = 1.5 against 300/100 = 3 gives 300 x 150,
    // and the 150 rows left over are split into 75 above and below. The square row shows that
    // small templates are enlarged too.
    QTest::newRow("wide") << QSize(200, 100) << QRect(0, 75, 300, 150);
    QTest::newRow("tall") << QSize(100, 200) << QRect(75, 0, 150, 300);
    QTest::newRow("square") << QSize(64, 64) << QRect(0, 0, 300, 300);
    QTest::newRow("none") << QSize() << QRect();
}

void TstVisionViews::templViewKeepsProportions()
{
    QFETCH(QSize, templ);
    QFETCH(QRect, drawn);
    TemplView view;
    view.setSize(QSizeF(300, 300));
    QImage image;
    // An invalid size leaves the image null, which stands for a scene without a template and must
    // paint nothing.
    if (templ.isValid()) {
        image = QImage(templ, QImage::Format_RGB888);
        image.fill(Qt::darkMagenta);
    }
    view.onNewTempl(image);
    QImage out = canvas(300, 300);
    {
        QPainter painter(&out);
        view.paint(&painter);
    }
    saveScreenshot(out, QStringLiteral("templview-%1").arg(QTest::currentDataTag()));
    // The drawn pixels and the computed placement are both held against the same rectangle, so
    // neither can drift from the other.
    QCOMPARE(painted(out), drawn);
    QCOMPARE(TemplView::placement(templ, QRect(0, 0, 300, 300)), drawn);
}

QTEST_MAIN(TstVisionViews)
#include "tst_visionviews.moc"
