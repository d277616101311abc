/*
 * Checks a matcher that tries a template at several small turns on worker threads of its own and
 * returns the best one as a CalcResult. The tests cut templates out of synthetic pictures, so the
 * right answer is known beforehand: x and y are the offset of the matched centre from the target's
 * centre, and a lower score is a better match. Further tests cover errors, calls from several
 * threads at once, and the end of the workers with their matcher.
 */
#include "SyntheticImages.h"
#include "XLogCapture.h"
#include "core/Ex.h"
#include "vision/CvTemplateWithAngle.h"

#include <QDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Linux lists one directory per thread under /proc/self/task; "." and ".." are left out, or the
// count would be two too high.
int threadsOfProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Floats are compared exactly, so a repeated call must give the very same bits. The image sizes
// are compared before cv::norm, which throws on pictures of different sizes.
bool sameResult(const CalcResult &a, const CalcResult &b)
{
    return a.x == b.x && a.y == b.y && a.angle == b.angle && a.score == b.score && a.ok == b.ok &&
           a.text == b.text && a.image.size() == b.image.size() &&
           cv::norm(a.image, b.image, cv::NORM_INF) == 0;
}

} // namespace

class TstCvTemplateWithAngle : public QObject {
    Q_OBJECT

private slots:
    void unturnedTemplate();
    // Qt Test takes the _data slot as the source of rows for turnedTemplate, which runs once per
    // row.
    void turnedTemplate_data();
    void turnedTemplate();
    void allAnglesEqual();
    void errorOfAnAngleReachesTheCaller();
    void fourThreadsThousandCalls();
    void destructionJoinsTheWorkers();
};

void TstCvTemplateWithAngle::unturnedTemplate()
{
    const cv::Mat target = synthetic::texture(200, 160, 21, 3.0);
    CvTemplateWithAngle matcher(QStringLiteral("OnTheFly"));
    const CalcResult result = matcher.calc(target, target(cv::Rect(70, 50, 41, 41)));
    QCOMPARE(result.angle, 0.0f);
    // Negative zero equals 0.0f, so the comparison above would let a negated zero angle pass.
    QVERIFY(!std::signbit(result.angle));
    QCOMPARE(result.x, -10.0f); // 20 + 70 - 100
    QCOMPARE(result.y, -10.0f); // 20 + 50 - 80
    QVERIFY(result.score < 1e-4f);
    QVERIFY(result.ok);
    QCOMPARE(result.image.type(), CV_8UC3);
    QCOMPARE(result.image.cols, 200);
}

void TstCvTemplateWithAngle::turnedTemplate_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<float>("angle");
    // The template is the target's patch turned back by turn: it matches best when the
    // matcher turns it by turn, which reports -turn.
    QTest::newRow("+2") << 2.0 << -2.0f;
    QTest::newRow("-3") << -3.0 << 3.0f;
    QTest::newRow("+1") << 1.0 << -1.0f;
}

void TstCvTemplateWithAngle::turnedTemplate()
{
    QFETCH(double, turn);
    QFETCH(float, angle);
    // A part on black, as a nozzle shows it: the corners that turning blackens are
    // black in the target too. Its centre is at (110, 80).
    cv::Mat target(200, 240, CV_8UC1, cv::Scalar(0));
    synthetic::texture(60, 40, 22, 1.0).copyTo(target(cv::Rect(80, 60, 60, 40)));
    // The cut of 101 pixels starts at (60, 30), so its middle pixel is (110, 80), the part's
    // centre, and turning leaves the part centred.
    const cv::Mat templ = synthetic::turned(target(cv::Rect(60, 30, 101, 101)), -turn);
    CvTemplateWithAngle matcher(QStringLiteral("OnTheFly"));
    const CalcResult result = matcher.calc(target, templ);
    QCOMPARE(result.angle, angle);
    // The turn is about the centre, which stays where it was cut: 50 + 60 - 120, 50 + 30 - 100.
    QVERIFY2(std::abs(result.x + 10.0f) <= 1.0f, QByteArray::number(result.x));
    QVERIFY2(std::abs(result.y + 20.0f) <= 1.0f, QByteArray::number(result.y));
    QVERIFY(result.ok);
}

void TstCvTemplateWithAngle::allAnglesEqual()
{
    // A flat target correlates with nothing: every angle scores 1 at (0, 0), and the
    // first key, -3, wins.
    const cv::Mat target(64, 64, CV_8UC1, cv::Scalar(128));
    CvTemplateWithAngle matcher(QStringLiteral("OnTheFly"));
    const CalcResult result = matcher.calc(target, synthetic::texture(16, 16, 23));
    QCOMPARE(result.angle, 3.0f);
    QCOMPARE(result.score, 1.0f);
    QCOMPARE(result.x, -24.0f); // 8 + 0 - 32
    QCOMPARE(result.y, -24.0f);
}

void TstCvTemplateWithAngle::errorOfAnAngleReachesTheCaller()
{
    CvTemplateWithAngle matcher(QStringLiteral("OnTheFly"));
    const cv::Mat target = synthetic::texture(40, 40, 24);
    try {
        // The template is 50 pixels high and the target only 40, so it fits nowhere.
        matcher.calc(target, synthetic::texture(30, 50, 25));
        QFAIL("no error");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_VISION);
    }
    // Every worker came back from the failed cycle and serves the next.
    const CalcResult result = matcher.calc(target, target(cv::Rect(10, 10, 20, 20)));
    QCOMPARE(result.x, 0.0f); // 10 + 10 - 20
    QCOMPARE(result.angle, 0.0f);
}

void TstCvTemplateWithAngle::fourThreadsThousandCalls()
{
    // Small pictures keep a thousand cycles quick. Each thread has its own pair, so a
    // cycle that mixed up its caller's images would show.
    struct Pair {
        cv::Mat target;
        cv::Mat templ;
        CalcResult expected;
    };
    std::vector<Pair> pairs;
    CvTemplateWithAngle matcher(QStringLiteral("OnTheFly"));
    for (int i = 0; i < 4; ++i) {
        Pair pair;
        pair.target = synthetic::texture(48, 48, 30 + i, 1.5);
        // Each pair has its own place: x comes out as -14, -8, -2 and 4 for i from 0 to 3, so a
        // swapped result cannot match.
        pair.templ = pair.target(cv::Rect(4 + 6 * i, 20 - 4 * i, 12, 12)).clone();
        pair.expected = matcher.calc(pair.target, pair.templ);
        pairs.push_back(pair);
    }
    QCOMPARE(pairs[0].expected.x, -14.0f); // 6 + 4 - 24
    QCOMPARE(pairs[3].expected.y, -10.0f); // 6 + 8 - 24

    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop goes on changing it. The callers only
        // count mismatches, since QCOMPARE would return from the lambda alone.
        callers.emplace_back([&, i] {
            for (int n = 0; n < 250; ++n) {
                if (!sameResult(matcher.calc(pairs[i].target, pairs[i].templ), pairs[i].expected))
                    ++mismatches;
                ++calls;
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    // The logging rules are restored before the comparisons, because a failing QCOMPARE leaves the
    // function at once.
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(calls.load(), 1000);
    QCOMPARE(mismatches.load(), 0);
}

void TstCvTemplateWithAngle::destructionJoinsTheWorkers()
{
    // The capture must exist before the matcher, whose workers log their start.
    XLogCapture log;
    const int before = threadsOfProcess();
    auto *matcher = new CvTemplateWithAngle(QStringLiteral("Identity"));
    QCOMPARE(threadsOfProcess(), before + 7);
    const cv::Mat target = synthetic::texture(32, 32, 40);
    matcher->calc(target, target(cv::Rect(8, 8, 8, 8)));
    delete matcher;
    // Nothing waits between the delete and this count, so the destructor itself must have joined
    // all seven threads.
    QCOMPARE(threadsOfProcess(), before);
    int started = 0;
    int quit = 0;
    for (const XLogCapture::Record &record : log.records()) {
        // QDebug prints a QString in quotes, hence the escaped ones in the prefix.
        if (record.text.startsWith(QLatin1String("\"Identity\" angle")) &&
            record.text.endsWith(QLatin1String("thread")))
            ++started;
        if (record.text.startsWith(QLatin1String("\"Identity\" angle")) &&
            record.text.endsWith(QLatin1String("quit")))
            ++quit;
    }
    QCOMPARE(started, 7);
    QCOMPARE(quit, 7);
}

QTEST_GUILESS_MAIN(TstCvTemplateWithAngle)
#include "tst_cvtemplatewithangle.moc"
