// The hub's live image with its millimetre overlay, the vision log on disk and the
// debug forms of a scene and a result.
#include "SyntheticImages.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/Sys.h"
#include "core/XRay.h"
#include "vision/CvTemplate.h"
#include "vision/XImage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

bool isRed(QRgb p)
{
    return qRed(p) > 100 && qGreen(p) < 80 && qBlue(p) < 80;
}

bool isCyan(QRgb p)
{
    return qRed(p) < 80 && qGreen(p) > 100 && qBlue(p) > 100;
}

// Whether any pixel of the rectangle (inclusive corners) passes.
template <typename F> bool anyIn(const QImage &image, QRect rect, F &&test)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y) && test(image.pixel(x, y)))
                return true;
    return false;
}

QImage filled(int size, QColor colour)
{
    QImage image(size, size, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

QImage served(XImage &hub, const QString &screenshot = QString())
{
    QSize size;
    const QPixmap pixmap = hub.requestPixmap(QStringLiteral("7"), &size, QSize(256, 256));
    const QImage image = pixmap.toImage();
    if (!screenshot.isEmpty()) {
        QDir dir(QStringLiteral(HANDLER_SCREENSHOTS));
        dir.mkpath(QStringLiteral("."));
        image.save(dir.filePath(QStringLiteral("tst_liveimage-%1.png").arg(screenshot)));
    }
    return size == pixmap.size() ? image : QImage();
}

} // namespace

class TstLiveImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void placeholderBeforeAnyMatch();
    void onlyAChangeIsShownAnew();
    void ticksAndTeachingWindowFollowTheScale();
    void zoomBelowTheLimitIsRaised_data();
    void zoomBelowTheLimitIsRaised();
    void scaleWithoutTicks_data();
    void scaleWithoutTicks();

    void everyMatchIsLogged();
    void aFolderMadeBeforeReceivesNothing();
    void aLogFolderThatCannotBeMadeFailsTheMatch();

    void debugForms();

private:
    QTemporaryDir dir;
    XRay xray;
    Option option;
    std::unique_ptr<Sys> sys;
};

void TstLiveImage::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("share")).toUtf8());
    sys = std::make_unique<Sys>();
    QVERIFY(sys->pathLib().startsWith(dir.path()));
    QVERIFY(QDir().mkpath(sys->pathLib()));
    objectRegistry.sys = sys.get();
    objectRegistry.option = &option;
    objectRegistry.xray = &xray;
}

void TstLiveImage::placeholderBeforeAnyMatch()
{
    XImage hub;
    hub.setRealTime(true);
    const QImage image = served(hub, QStringLiteral("noack"));
    QCOMPARE(image.size(), QSize(256, 256));
    QCOMPARE(image.pixel(3, 3), QColor(Qt::cyan).rgb());
    // The text in black across the middle, the crosshair over it.
    QVERIFY(anyIn(image, QRect(20, 110, 80, 30), [](QRgb p) { return qGray(p) < 40; }));
    QVERIFY(anyIn(image, QRect(240, 126, 16, 4), isRed));
    QVERIFY(anyIn(image, QRect(126, 240, 4, 16), isRed));

    // Without realTime the frame is served: the hub's grey start frame.
    hub.setRealTime(false);
    const QImage frame = served(hub);
    QCOMPARE(qGray(frame.pixel(3, 3)), qGray(QColor(Qt::gray).rgb()));
}

void TstLiveImage::onlyAChangeIsShownAnew()
{
    XImage hub;
    QSignalSpy changed(&hub, &XImage::liveChanged);
    const auto servedOnAnotherThread = [&] {
        QImage image;
        std::unique_ptr<QThread> reader(QThread::create(
            [&] { image = hub.requestImage(QStringLiteral("1"), nullptr, QSize(256, 256)); }));
        reader->start();
        reader->wait();
        return image;
    };
    hub.onNewFrame(filled(1024, Qt::darkGreen));
    const int serial = hub.liveSerial();
    const QImage first = servedOnAnotherThread();
    QCOMPARE(qGreen(first.pixel(3, 3)), QColor(Qt::darkGreen).green());
    const int conversions = hub.liveConversions();

    // The same picture again, as a camera over a still scene delivers it: nothing new to
    // show, and a view asking again gets the image already made.
    for (int i = 0; i < 3; ++i)
        hub.onNewFrame(filled(1024, Qt::darkGreen));
    QCOMPARE(hub.liveSerial(), serial);
    QCOMPARE(servedOnAnotherThread(), first);
    QCOMPARE(hub.liveConversions(), conversions);
    QTRY_COMPARE(changed.count(), 1);

    // What changes the picture is announced, once for a burst of changes.
    changed.clear();
    hub.onNewFrame(filled(1024, Qt::darkBlue));
    hub.setZoom(0.5);
    hub.setOuter(QSizeF(4, 4));
    QVERIFY(hub.liveSerial() >= serial + 3);
    QTRY_COMPARE(changed.count(), 1);
    QTest::qWait(20);
    QCOMPARE(changed.count(), 1);
    const QImage next = servedOnAnotherThread();
    QCOMPARE(hub.liveConversions(), conversions + 1);
    QCOMPARE(qBlue(next.pixel(3, 3)), QColor(Qt::darkBlue).blue());
    // Another size is another image.
    QCOMPARE(hub.requestImage(QStringLiteral("2"), nullptr, QSize(128, 128)).size(), QSize(128, 128));
    QCOMPARE(hub.liveConversions(), conversions + 2);
}

void TstLiveImage::ticksAndTeachingWindowFollowTheScale()
{
    XImage hub;
    hub.onNewFrame(filled(1024, Qt::black));
    hub.setPpmm(44);
    // A window off the 5 mm ticks first: at 10 mm its edges lie over them.
    hub.setOuter(QSizeF(6, 6));
    QImage image = served(hub);
    QCOMPARE(image.size(), QSize(256, 256));
    const int c = 128;
    // G = 256 x 44 / 1024 = 11: ticks at h = 5, s = 55 and 2 s = 110 pixels each way,
    // each 2 h long across its axis. Looked for off the axis itself, which is red too.
    for (const int d : {5, 55, 110}) {
        for (const int x : {c + d, c - d}) {
            QVERIFY2(anyIn(image, QRect(x - 1, c + 2, 2, 3), isRed), qPrintable(QString::number(x)));
            QVERIFY2(anyIn(image, QRect(c + 2, x - 1, 3, 2), isRed), qPrintable(QString::number(x)));
        }
    }
    // Nowhere between them.
    for (const int d : {20, 35, 80, 95, 125}) {
        QVERIFY2(!anyIn(image, QRect(c + d - 1, c + 2, 2, 3), isRed), qPrintable(QString::number(d)));
        QVERIFY2(!anyIn(image, QRect(c + 2, c - d - 1, 3, 2), isRed), qPrintable(QString::number(d)));
    }
    // The crosshair leaves its gap around the centre.
    QVERIFY(!anyIn(image, QRect(c - 3, c - 3, 6, 6), isRed));
    QVERIFY(anyIn(image, QRect(200, c - 1, 40, 2), isRed));

    // The teaching window, 10 x 10 mm: 110 x 110 pixels around the centre.
    hub.setOuter(QSizeF(10, 10));
    image = served(hub, QStringLiteral("scale"));
    QVERIFY(anyIn(image, QRect(c + 54, c - 50, 2, 40), isCyan));
    QVERIFY(anyIn(image, QRect(c - 56, c + 10, 2, 40), isCyan));
    QVERIFY(anyIn(image, QRect(c - 50, c - 56, 40, 2), isCyan));
    QVERIFY(!anyIn(image, QRect(c + 45, c - 50, 8, 40), isCyan));
    QVERIFY(!anyIn(image, QRect(c + 57, c - 50, 8, 40), isCyan));
}

void TstLiveImage::zoomBelowTheLimitIsRaised_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("served");
    QTest::addColumn<int>("changes");
    QTest::newRow("0.05") << 0.05 << 0.1 << 1;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.1 << 1;
    QTest::newRow("0.1") << 0.1 << 0.1 << 0;
    QTest::newRow("0.5") << 0.5 << 0.5 << 0;
}

void TstLiveImage::zoomBelowTheLimitIsRaised()
{
    QFETCH(double, zoom);
    QFETCH(double, served);
    QFETCH(int, changes);
    XImage hub;
    // White inside a centred square of a tenth of the frame, black around it.
    QImage frame = filled(1000, Qt::black);
    for (int y = 450; y < 550; ++y)
        for (int x = 450; x < 550; ++x)
            frame.setPixel(x, y, qRgb(255, 255, 255));
    hub.onNewFrame(frame);
    hub.setZoom(zoom);
    QSignalSpy changed(&hub, &XImage::zoomChanged);
    const QImage image = ::served(hub);
    QCOMPARE(hub.zoom(), served);
    QCOMPARE(changed.count(), changes);
    // At 0.1 the crop is the white square alone; at 0.5 its corners are black.
    QCOMPARE(qGray(image.pixel(4, 4)), served == 0.1 ? 255 : 0);
    ::served(hub);
    QCOMPARE(changed.count(), changes);
}

void TstLiveImage::scaleWithoutTicks_data()
{
    QTest::addColumn<double>("ppmm");
    QTest::addColumn<bool>("crosshair");
    // A snapshot without a scale loads 0: no ticks, and the tick loop must end.
    QTest::newRow("0") << 0.0 << true;
    QTest::newRow("0.1") << 0.1 << true;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << false;
    QTest::newRow("beyond any camera") << 1e300 << false;
}

void TstLiveImage::scaleWithoutTicks()
{
    QFETCH(double, ppmm);
    QFETCH(bool, crosshair);
    XImage hub;
    hub.onNewFrame(filled(1024, Qt::black));
    hub.snr(Snrr::SNR_NONE)->setPpmm(ppmm);
    const QImage image = served(
        hub, QStringLiteral("ppmm-%1").arg(
                 QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    QCOMPARE(image.size(), QSize(256, 256));
    QCOMPARE(anyIn(image, QRect(200, 126, 40, 4), isRed), crosshair);
    QCOMPARE(anyIn(image, QRect(126, 200, 4, 40), isRed), crosshair);
    // Off the axes nothing at all: no ticks and no window.
    QVERIFY(!anyIn(image, QRect(0, 0, 120, 120), [](QRgb p) { return qGray(p) > 20; }));
    QVERIFY(!anyIn(image, QRect(136, 136, 120, 120), [](QRgb p) { return qGray(p) > 20; }));
}

namespace {

struct LoggingHub {
    LoggingHub() : matcher(QStringLiteral("t")), hub(nullptr, nullptr, {&matcher})
    {
        hub.setSnrName(Snrr::SNR_REFPOINT);
        hub.onNewFrame(synthetic::toQImage(synthetic::texture(128, 96, 11)));
        hub.setPpmm(44);
        hub.setOuter(QSizeF(1, 1));
        hub.train();
    }
    CvTemplate matcher;
    XImage hub;
};

QStringList logFolders(const Sys &sys)
{
    return QDir(QDir(sys.pathLib()).filePath(QStringLiteral("cv")))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

void TstLiveImage::everyMatchIsLogged()
{
    QDir(QDir(sys->pathLib()).filePath(QStringLiteral("cv"))).removeRecursively();
    LoggingHub logging;
    option.setIsLoggingCv(false);
    logging.hub.calc(-1, -1);
    QVERIFY(logFolders(*sys).isEmpty());

    option.setIsLoggingCv(true);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    logging.hub.calc(-1, -1);
    // The second in a millisecond of its own.
    const qint64 first = QDateTime::currentMSecsSinceEpoch();
    QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > first);
    CvJob job = logging.hub._calcS_(3, 1);
    QVERIFY(logging.hub._calcW_(job).r());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    option.setIsLoggingCv(false);

    const QStringList folders = logFolders(*sys);
    QCOMPARE(folders.size(), 2);
    for (const QString &name : folders) {
        bool number = false;
        const qint64 ms = name.toLongLong(&number);
        QVERIFY2(number && ms >= before && ms <= after, qPrintable(name));
        const QDir folder(QDir(sys->pathLib()).filePath(QStringLiteral("cv/") + name));
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
                 (QStringList{"result.jpg", "target.jpg", "templ.jpg"}));
        QCOMPARE(QImage(folder.filePath(QStringLiteral("target.jpg"))).size(), QSize(128, 96));
        QCOMPARE(QImage(folder.filePath(QStringLiteral("result.jpg"))).size(), QSize(128, 96));
        QCOMPARE(QImage(folder.filePath(QStringLiteral("templ.jpg"))).size(), QSize(44, 44));
    }
}

void TstLiveImage::aFolderMadeBeforeReceivesNothing()
{
    LoggingHub logging;
    // Every folder a log could pick in the next seconds is there already, as after a
    // first log in the same millisecond.
    QDir cv(QDir(sys->pathLib()).filePath(QStringLiteral("cv")));
    cv.removeRecursively();
    QVERIFY(cv.mkpath(QStringLiteral(".")));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 end = now + 3000;
    for (qint64 ms = now; ms < end; ++ms)
        std::filesystem::create_directory(QFile::encodeName(cv.filePath(QString::number(ms))).toStdString());
    option.setIsLoggingCv(true);
    QVERIFY(logging.hub.calc(-1, -1).r());
    option.setIsLoggingCv(false);
    QVERIFY(QDateTime::currentMSecsSinceEpoch() < end);
    QCOMPARE(cv.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), int(end - now));
    QVERIFY(!QDirIterator(cv.path(), QDir::Files, QDirIterator::Subdirectories).hasNext());
    cv.removeRecursively();
}

void TstLiveImage::aLogFolderThatCannotBeMadeFailsTheMatch()
{
    LoggingHub logging;
    const QString cv = QDir(sys->pathLib()).filePath(QStringLiteral("cv"));
    QDir(cv).removeRecursively();
    QFile plain(cv);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    option.setIsLoggingCv(true);

    // A C++ caller gets the file-system error, naming the folder.
    QString what;
    try {
        logging.hub.calc(-1, -1);
    } catch (const std::filesystem::filesystem_error &error) {
        what = QString::fromLocal8Bit(error.what());
    }
    QVERIFY2(what.contains(cv + QLatin1Char('/')), qPrintable(what));

    // The operator's match on the pool reports it, from the pool's thread: the report can
    // come before a wait for the next one would begin.
    QSignalSpy found(&xray, &XRay::errorFound);
    logging.hub.calcUi();
    QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), 10000);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QVERIFY2(ex.attached().contains(cv + QLatin1Char('/')), qPrintable(ex.attached()));
    option.setIsLoggingCv(false);
    QFile::remove(cv);
}

void TstLiveImage::debugForms()
{
    Ack ack;
    ack.setX(12.4);
    ack.setY(-3.6);
    ack.setA(0.26);
    ack.setQ(0.1234);
    ack.setR(true);
    ack.setUsed(35);
    const QString expected = QStringLiteral("x 12, y -4, a 0.3, q 0.123, r 1, time 35.");
    QString text;
    QDebug(&text) << ack;
    QCOMPARE(text.trimmed(), expected);
    text.clear();
    QDebug(&text) << QVariant::fromValue(ack);
    QCOMPARE(text.trimmed(), QStringLiteral("QVariant(Ack, %1)").arg(expected));

    Snr scene(Snrr::SNR_FOOTPRINT, nullptr, 44, QImage(), QSizeF(10, 10), 40, QSizeF(1, 1), QSize(440, 440),
              nullptr, false);
    const QString form = QStringLiteral("Snrr::SNR_FOOTPRINT 44 QSize(440, 440)");
    text.clear();
    QDebug(&text) << scene;
    QCOMPARE(text.trimmed(), form);
    text.clear();
    QDebug(&text) << QVariant::fromValue(scene);
    QCOMPARE(text.trimmed(), QStringLiteral("QVariant(Snr, %1)").arg(form));
    // The stream goes on as it was.
    text.clear();
    QDebug(&text).nospace() << scene << "|" << ack;
    QCOMPARE(text, form + QLatin1Char('|') + expected);
}

QTEST_MAIN(TstLiveImage)
#include "tst_liveimage.moc"
