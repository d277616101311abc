#include "SyntheticImages.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "vision/CvFeature.h"

#include <QTest>
#include <iostream>
#include <sstream>

namespace {

// What the code under f writes to the standard output.
template <typename F> std::string standardOutputOf(F f)
{
    std::ostringstream captured;
    std::streambuf *previous = std::cout.rdbuf(captured.rdbuf());
    f();
    std::cout.rdbuf(previous);
    return captured.str();
}

bool isEmpty(const CalcResult &r)
{
    return r.image.empty() && r.x == 0.0f && r.y == 0.0f && r.angle == 0.0f && r.score == 0.0f && !r.ok &&
           r.text.empty();
}

// A 400 x 400 target holding the template's picture turned by turn and centred at
// (200 + dx, 200 + dy): the matcher's 300 x 300 window starts at (50, 50).
cv::Mat targetHolding(const cv::Mat &picture, double turn, int dx, int dy)
{
    cv::Mat target = synthetic::texture(400, 400, 61, 8.0) / 4;
    const cv::Mat turned = synthetic::turned(picture, turn);
    const cv::Mat mask = synthetic::turned(cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255)), turn) > 128;
    turned.copyTo(target(cv::Rect(200 + dx - picture.cols / 2, 200 + dy - picture.rows / 2, picture.cols,
                                  picture.rows)),
                  mask);
    return target;
}

} // namespace

class TstCvFeature : public QObject {
    Q_OBJECT

private slots:
    void beforeAnyTemplate();
    void findsTheTemplate_data();
    void findsTheTemplate();
    void nullTemplateDropsTheFeatures();
    void tooFewPairsIsAStdError();

private:
    const cv::Mat m_picture = synthetic::blocks(200, 200, 8, 60);
};

void TstCvFeature::beforeAnyTemplate()
{
    CvFeature matcher;
    const cv::Mat target = targetHolding(m_picture, 0.0, 0, 0);
    CalcResult result;
    QCOMPARE(standardOutputOf([&] { result = matcher.calc(target, m_picture); }),
             std::string("findHomography target is empty.\n"));
    QVERIFY(isEmpty(result));
}

void TstCvFeature::findsTheTemplate_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<float>("angle");
    // Reported like the seven-angle matcher: a part turned counter-clockwise by 3 degrees
    // against its template reports -3.
    QTest::newRow("shifted") << 0.0 << 7 << -5 << 0.0f;
    QTest::newRow("turned +3") << 3.0 << 0 << 0 << -3.0f;
    QTest::newRow("turned -3") << -3.0 << 0 << 0 << 3.0f;
}

void TstCvFeature::findsTheTemplate()
{
    QFETCH(double, turn);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(float, angle);
    CvFeature matcher;
    // A colour template is read as grey.
    matcher.setTemplate(synthetic::toQImage(m_picture).convertToFormat(QImage::Format_RGB32));
    const cv::Mat target = targetHolding(m_picture, turn, dx, dy);
    const CalcResult result = matcher.calc(target, m_picture);
    QVERIFY(result.ok);
    // The mapped corners span 199 pixels: their centre lies half a pixel before the
    // picture's centre. Features found on coarser pyramid levels place the homography
    // only to a few pixels and a fraction of a degree.
    QVERIFY2(std::abs(result.x - (dx - 0.5f)) <= 3.0f, QByteArray::number(result.x));
    QVERIFY2(std::abs(result.y - (dy - 0.5f)) <= 3.0f, QByteArray::number(result.y));
    QVERIFY2(std::abs(result.angle - angle) <= 1.0f, QByteArray::number(result.angle));
    QCOMPARE(result.score, 0.0f);
    QVERIFY(result.text.empty());
    QCOMPARE(result.image.type(), CV_8UC3);
    QCOMPARE(result.image.cols, 300);
    QCOMPARE(result.image.rows, 300);
}

void TstCvFeature::nullTemplateDropsTheFeatures()
{
    CvFeature matcher;
    matcher.setTemplate(synthetic::toQImage(m_picture));
    matcher.setTemplate(QImage());
    CalcResult result;
    QCOMPARE(standardOutputOf([&] { result = matcher.calc(targetHolding(m_picture, 0.0, 0, 0), m_picture); }),
             std::string("findHomography target is empty.\n"));
    QVERIFY(isEmpty(result));
}

void TstCvFeature::tooFewPairsIsAStdError()
{
    ActiveObject active;
    XRay xray;
    objectRegistry.activeObject = &active;
    objectRegistry.xray = &xray;

    // A small bright square on black gives the window a couple of features, of which one
    // pairs with the template's: too few for a homography.
    cv::Mat target(400, 400, CV_8UC1, cv::Scalar(0));
    cv::rectangle(target, cv::Rect(198, 198, 4, 4), cv::Scalar(255), cv::FILLED);
    CvFeature matcher;
    matcher.setTemplate(synthetic::toQImage(m_picture));
    bool returned = false;
    XRAY_CATCH(matcher.calcW(synthetic::toQImage(target), synthetic::toQImage(m_picture), 1, 0);
               returned = true);
    QVERIFY(!returned);
    QCOMPARE(xray.ex().brief(), QStringLiteral("Std Error"));
    QVERIFY2(xray.ex()
                 .attachedObject()
                 .value(QStringLiteral("what"))
                 .toString()
                 .contains(QStringLiteral("findHomography")),
             qPrintable(xray.ex().attached()));

    objectRegistry.xray = nullptr;
    objectRegistry.activeObject = nullptr;
}

QTEST_GUILESS_MAIN(TstCvFeature)
#include "tst_cvfeature.moc"
