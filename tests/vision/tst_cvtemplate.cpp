/*
 * Checks the plain template matcher through calc, which takes matrices, and calcW, which takes
 * QImages and packs the match into an Ack. Templates are cut from generated textures, so the true
 * place is known beforehand. The expected offset is the centre of the found place minus the centre
 * of the target, in pixels, with halves truncated. Other cases cover the frames drawn into the
 * returned picture, a template that doesn't fit the target, and null images.
 */
#include "SyntheticImages.h"
#include "XLogCapture.h"
#include "core/Ex.h"
#include "vision/CvTemplate.h"

#include <QRegularExpression>
#include <QTest>

class TstCvTemplate : public QObject {
    Q_OBJECT

private slots:
    void offsets_data();
    void offsets();
    void annotatedImage();
    void templateLargerThanTarget_data();
    void templateLargerThanTarget();
    void calcWPacksTheMatch();
    void calcWNullImage_data();
    void calcWNullImage();
};

void TstCvTemplate::offsets_data()
{
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QRect>("cut");
    QTest::addColumn<double>("blur");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");

    QTest::newRow("centred") << QSize(200, 160) << QRect(80, 65, 40, 30) << 2.0 << 0.0f << 0.0f;
    // 70 + 20 - 100 and 50 + 15 - 80: the halves of 41 and 31 are truncated to 20 and 15.
    QTest::newRow("up left") << QSize(200, 160) << QRect(70, 50, 41, 31) << 2.0 << -10.0f << -15.0f;
    // 150 + 15 - 100 and 120 + 20 - 80. The cut ends at row 160, so this also covers the last
    // position at the bottom edge.
    QTest::newRow("down right") << QSize(200, 160) << QRect(150, 120, 30, 40) << 2.0 << 65.0f << 60.0f;
    // Truncated halves: 2 + 10 - 12 and 2 + 8 - 10.
    QTest::newRow("odd, 5 of 25") << QSize(25, 21) << QRect(10, 8, 5, 5) << 0.0 << 0.0f << 0.0f;
    // 10 + 3 - 50 and 8 + 80 - 49.
    QTest::newRow("odd, 21x17 of 101x99") << QSize(101, 99) << QRect(3, 80, 21, 17) << 1.0 << -37.0f << 39.0f;
    // A template of the target's own size fits at a single position and must still be accepted.
    QTest::newRow("whole target") << QSize(64, 48) << QRect(0, 0, 64, 48) << 2.0 << 0.0f << 0.0f;
}

void TstCvTemplate::offsets()
{
    QFETCH(QSize, target);
    QFETCH(QRect, cut);
    QFETCH(double, blur);
    QFETCH(float, x);
    QFETCH(float, y);

    const cv::Mat image = synthetic::texture(target.width(), target.height(), 7, blur);
    // This is a view into the image, not a copy: the pixels are identical, but its rows lie the
    // image's full width apart, so the matcher has to respect the row step.
    const cv::Mat templ = image(cv::Rect(cut.x(), cut.y(), cut.width(), cut.height()));
    CvTemplate matcher(QStringLiteral("Ring"));
    const CalcResult result = matcher.calc(image, templ);
    QCOMPARE(result.x, x);
    QCOMPARE(result.y, y);
    QCOMPARE(result.angle, 0.0f);
    // The score counts downwards: an exact cut comes out near zero, with a little room for
    // rounding.
    QVERIFY2(result.score >= 0.0f && result.score < 1e-4f, QByteArray::number(result.score));
    QVERIFY(result.ok);
    // minVal, maxVal, minLoc, maxLoc; the found place is where the template was cut.
    const QString text = QString::fromStdString(result.text);
    // The two captured numbers belong to maxLoc, the top left corner of the best match, not to the
    // centre offset. Only minVal may be negative.
    const QRegularExpression form(
        QStringLiteral(R"(^\(-?\d\.\d{6}, \d\.\d{6}, \(\d+, \d+\), \((\d+), (\d+)\)\)$)"));
    const QRegularExpressionMatch match = form.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QCOMPARE(match.captured(1).toInt(), cut.x());
    QCOMPARE(match.captured(2).toInt(), cut.y());
}

void TstCvTemplate::annotatedImage()
{
    const cv::Mat image = synthetic::texture(200, 160, 11);
    // Found at (70, 50); expected, for a 41 x 31 template, from (79, 64) to (120, 95).
    const cv::Mat templ = image(cv::Rect(70, 50, 41, 31));
    const CalcResult result = CvTemplate(QStringLiteral("Ring")).calc(image, templ);
    QCOMPARE(result.image.type(), CV_8UC3);
    QCOMPARE(result.image.cols, 200);
    QCOMPARE(result.image.rows, 160);
    // Takes column before row, while cv::Mat::at wants the row first.
    const auto at = [&](int col, int row) { return result.image.at<cv::Vec3b>(row, col); };
    // The expected frame spans rows 64 to 95 and the found one 50 to 81. The four points checked
    // are picked where the frames don't touch each other, so the drawing order can't change their
    // colours. Colours are in blue, green, red order.
    QCOMPARE(at(100, 95), cv::Vec3b(0, 255, 0)); // expected place, bottom edge
    QCOMPARE(at(79, 90), cv::Vec3b(0, 255, 0));  // expected place, left edge
    QCOMPARE(at(90, 50), cv::Vec3b(255, 0, 0));  // found place, top edge
    QCOMPARE(at(111, 60), cv::Vec3b(255, 0, 0)); // found place, right edge
    // A point outside both frames keeps its grey value in all three channels.
    const uchar grey = image.at<uchar>(150, 5);
    QCOMPARE(at(5, 150), cv::Vec3b(grey, grey, grey));
}

void TstCvTemplate::templateLargerThanTarget_data()
{
    QTest::addColumn<QSize>("templ");
    // Only one side exceeds the 40 x 40 target in this row and the next, so each side has to be
    // checked by itself.
    QTest::newRow("wider") << QSize(50, 10);
    QTest::newRow("higher") << QSize(10, 50);
    // OpenCV would swap the two and report a place.
    QTest::newRow("larger both ways") << QSize(50, 50);
}

void TstCvTemplate::templateLargerThanTarget()
{
    QFETCH(QSize, templ);
    const cv::Mat target = synthetic::texture(40, 40, 3);
    const cv::Mat big = synthetic::texture(templ.width(), templ.height(), 4);
    CvTemplate matcher(QStringLiteral("Ring"));
    try {
        matcher.calc(target, big);
        QFAIL("no error");
    } catch (const Ex &ex) {
        // Only the program's own Ex counts: an exception of another type, such as OpenCV's, isn't
        // caught here and fails the test.
        QCOMPARE(ex.error(), Exx::EX_VISION);
        QVERIFY2(ex.brief().contains(QStringLiteral("larger than target (40 x 40)")), qPrintable(ex.brief()));
    }
}

void TstCvTemplate::calcWPacksTheMatch()
{
    // 201 grey bytes a row are padded to 204 in a QImage: the matrix must follow the
    // image's row step. The colour image is turned to grey first.
    const cv::Mat grey = synthetic::texture(201, 160, 5);
    const QImage target = synthetic::toQImage(grey).convertToFormat(QImage::Format_RGB32);
    const QImage templ = synthetic::toQImage(grey(cv::Rect(70, 50, 41, 31)));
    // Guards the premise of this case: a width divisible by four would have no padding, and a
    // wrong row step would go unnoticed.
    QCOMPARE(synthetic::toQImage(grey).bytesPerLine(), 204);

    CvTemplate matcher(QStringLiteral("Ring"));
    const QDateTime before = QDateTime::currentDateTime();
    const auto [image, ack] = matcher.calcW(target, templ, 4711, 2);
    QCOMPARE(ack.x(), -10.0); // 20 + 70 - 100
    QCOMPARE(ack.y(), -15.0); // 15 + 50 - 80
    QCOMPARE(ack.a(), 0.0);
    QVERIFY(ack.q() >= 0.0 && ack.q() < 1e-3);
    QVERIFY(ack.r());
    // Both ids come back just as they were passed in.
    QCOMPARE(ack.parcelId(), 4711);
    QCOMPARE(ack.nozzleId(), 2);
    QVERIFY(ack.used() >= 0 && ack.used() < 10000);
    // The second of slack lets a time stamp cut to whole seconds pass, as it may lie just before
    // the moment noted above.
    QVERIFY(ack.ts() >= before.addSecs(-1) && ack.ts() <= QDateTime::currentDateTime());
    QCOMPARE(ack.cvId(), ack.ts().toString(Qt::TextDate));
    QVERIFY(!ack.ex().has_value());

    // This format keeps OpenCV's channel order, so the found frame reads as blue and the expected
    // one as green.
    QCOMPARE(image.format(), QImage::Format_BGR888);
    QCOMPARE(image.size(), QSize(201, 160));
    QCOMPARE(image.pixelColor(90, 50), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(100, 95), QColor(Qt::green));
    // Last column of a low row: ignoring the three padding bytes a row would have shifted the
    // picture by 450 bytes here.
    const int g = grey.at<uchar>(150, 200);
    QCOMPARE(image.pixelColor(200, 150), QColor(g, g, g));
}

void TstCvTemplate::calcWNullImage_data()
{
    QTest::addColumn<bool>("nullTarget");
    QTest::addColumn<QString>("logged");
    QTest::newRow("target") << true << QStringLiteral("target.isNull()");
    QTest::newRow("template") << false << QStringLiteral("templ.isNull()");
}

void TstCvTemplate::calcWNullImage()
{
    QFETCH(bool, nullTarget);
    QFETCH(QString, logged);
    const QImage picture = synthetic::toQImage(synthetic::texture(64, 64, 1));
    // Has to exist before calcW runs, so that the message is captured.
    XLogCapture log;
    CvTemplate matcher(QStringLiteral("Ring"));
    const auto [image, ack] =
        nullTarget ? matcher.calcW(QImage(), picture, 1, 1) : matcher.calcW(picture, QImage(), 1, 1);
    QVERIFY(image.isNull());
    QVERIFY(!ack.r());
    // The ids passed in were 1 and 1, yet the answer equals a default Ack with -1 for both: a null
    // image yields nothing tied to the request, and no exception either.
    QCOMPARE(ack, Ack());
    QCOMPARE(ack.parcelId(), -1);
    QCOMPARE(ack.nozzleId(), -1);
    // Exactly one critical message, naming the argument that was null.
    QCOMPARE(log.count(logged, QtCriticalMsg), 1);
}

QTEST_GUILESS_MAIN(TstCvTemplate)
#include "tst_cvtemplate.moc"
