// How exactly the seven-angle matcher finds a part whose true place is known: parts seen
// from below and textured socket views, moved by whole and fractional pixels, turned
// within the matcher's range, darker or brighter and noisy, with templates of odd and even
// sizes cut as teaching cuts them. The whole-frame search and the search within reach of
// the expected place must both hit the truth, also for parts beyond the reach, and the
// latter keep to its window for a part within it.
#include "SyntheticImages.h"
#include "vision/CvTemplateWithAngle.h"
#include "vision/XImage.h"

#include <QLoggingCategory>
#include <QTest>

namespace {

// A socket seen from above: fine texture of a working contrast, no flat areas.
cv::Mat socketView(int side, quint64 seed)
{
    const cv::Mat fine = synthetic::texture(side, side, seed, 2.5);
    cv::Scalar mean;
    cv::Scalar dev;
    cv::meanStdDev(fine, mean, dev);
    cv::Mat view;
    fine.convertTo(view, CV_8UC1, 45.0 / dev[0], 128.0 - mean[0] * 45.0 / dev[0]);
    return view;
}

} // namespace

class TstCvAccuracy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("x.info=false")); }
    void table_data();
    void table();

private:
    CvTemplateWithAngle matcher{QStringLiteral("OnTheFlyR")};
};

void TstCvAccuracy::table_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("turn");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("noise");

    const QString chip = QStringLiteral("chip");
    const QString socket = QStringLiteral("socket");
    QTest::newRow("chip 440 unmoved") << chip << 440 << 0.0 << 0.0 << 0.0 << 1.0 << 0.0;
    // An odd size once measured every shift a pixel short.
    QTest::newRow("chip 435 (3, 2)") << chip << 435 << 3.0 << 2.0 << 0.0 << 1.0 << 0.0;
    QTest::newRow("chip 441 quarters, 1 deg") << chip << 441 << 0.25 << -0.75 << 1.0 << 0.8 << 4.0;
    QTest::newRow("chip 217 halves, -3 deg") << chip << 217 << -0.5 << 0.5 << -3.0 << 1.2 << 3.0;
    QTest::newRow("chip 333 far, 2.2 deg") << chip << 333 << 12.25 << -30.5 << 2.2 << 1.0 << 2.0;
    QTest::newRow("chip 440 farther, -1.6 deg") << chip << 440 << -100.75 << 60.25 << -1.6 << 1.3 << 5.0;
    QTest::newRow("chip 441 near the reach") << chip << 441 << 130.25 << -129.75 << 0.0 << 1.0 << 2.0;
    QTest::newRow("socket 440 quarter, 0.4 deg") << socket << 440 << 0.5 << 0.25 << 0.4 << 1.0 << 3.0;
    QTest::newRow("socket 435 darker, -2 deg") << socket << 435 << -7.75 << 11.5 << -2.0 << 0.7 << 5.0;
    QTest::newRow("socket 217 brighter, 3 deg") << socket << 217 << 25.25 << 0.75 << 3.0 << 1.1 << 2.0;
    QTest::newRow("socket 333, 1 deg") << socket << 333 << -60.5 << -40.25 << 1.0 << 1.0 << 3.0;
    QTest::newRow("socket 441 noisy, -0.3 deg") << socket << 441 << 1.5 << -2.25 << -0.3 << 0.9 << 6.0;
    // Beyond the reach: found where it is, so the placing sees it is too far off.
    QTest::newRow("chip 440 beyond") << chip << 440 << 180.0 << -20.0 << 0.0 << 1.0 << 2.0;
    QTest::newRow("socket 333 beyond, 1.2 deg") << socket << 333 << -150.5 << 150.25 << 1.2 << 1.0 << 2.0;
}

void TstCvAccuracy::table()
{
    QFETCH(QString, scene);
    QFETCH(int, size);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, turn);
    QFETCH(double, gain);
    QFETCH(double, noise);

    // The frames are cut from the middle of a larger picture, so that moving and turning
    // it leaves no black edges in them.
    constexpr int side = 1024;
    constexpr int margin = 256;
    constexpr int big = side + 2 * margin;
    constexpr double centre = big / 2;
    const cv::Rect middle(margin, margin, side, side);
    const quint64 seed = quint64(size) * 7 + quint64(scene.size());
    const cv::Mat picture = scene == QLatin1String("chip")
                                ? synthetic::chip(big, big, centre, centre, size * 5 / 8, size * 3 / 8, seed)
                                : socketView(big, seed);
    // Teaching's cut: the template's centre pixel is the frame's.
    const cv::Mat templ =
        picture(middle)(cv::Rect(side / 2 - size / 2, side / 2 - size / 2, size, size)).clone();
    const cv::Mat frame =
        synthetic::lit(synthetic::moved(picture, dx, dy, turn, centre, centre)(middle), gain, noise, seed);
    const int reach = XImage::measurementReach(44.0);
    QCOMPARE(reach, 140);

    const CalcResult whole = matcher.calc(frame, templ);
    const CalcResult near = matcher.calcNear(frame, templ, reach);
    for (const auto &[name, result] : {std::pair{"whole", whole}, std::pair{"near", near}}) {
        const QByteArray found = QByteArray(name) + " found (" + QByteArray::number(result.x) + ", " +
                                 QByteArray::number(result.y) + "), angle " +
                                 QByteArray::number(result.angle) + ", score " +
                                 QByteArray::number(result.score);
        QVERIFY2(std::abs(result.x - dx) <= 0.5, found);
        QVERIFY2(std::abs(result.y - dy) <= 0.5, found);
        // The matcher turns the template back by the part's turn and reports its negation.
        QVERIFY2(std::abs(result.angle + turn) <= 0.5, found);
        QVERIFY2(result.ok, found);
    }
    QVERIFY(whole.wholeSearch);
    // Within the reach the window's best is the whole frame's own, found without the
    // whole frame's search at any angle.
    if (std::abs(dx) < reach && std::abs(dy) < reach) {
        QCOMPARE(near.x, whole.x);
        QCOMPARE(near.y, whole.y);
        QCOMPARE(near.angle, whole.angle);
        QVERIFY(!near.wholeSearch);
    } else {
        QVERIFY(near.wholeSearch);
    }
}

QTEST_GUILESS_MAIN(TstCvAccuracy)
#include "tst_cvaccuracy.moc"
