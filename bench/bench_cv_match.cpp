// The seven-angle match of a camera frame (1024 x 1024) with a taught-size template
// (440 x 440) and with a small one (100 x 100): one caller at a time, then four callers
// at once on one matcher (the four nozzles of an on-the-fly pass share the matcher
// "OnTheFly") and on four matchers; each over the whole frame and within the reach of an
// on-the-fly measurement at 44 pixels per mm. Prints p50/p95 of the time each call takes,
// waiting for the matcher included. The template is cut from the frame turned by 2 degrees,
// so each row's search finds it within the reach; a "within reach" call that searched the
// whole frame at any angle would time the whole search, and ends the run with exit code 1.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_cv_match [runs]

#include "SyntheticImages.h"
#include "vision/CvTemplateWithAngle.h"
#include "vision/XImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Figures {
    std::mutex mutex;
    std::vector<double> ms;
    // Calls that searched the whole frame.
    int whole = 0;

    void add(double value, bool wholeSearch)
    {
        std::lock_guard lock(mutex);
        ms.push_back(value);
        whole += wholeSearch ? 1 : 0;
    }
    double percentile(double p)
    {
        std::sort(ms.begin(), ms.end());
        return ms.at(std::min(ms.size() - 1, size_t(p * double(ms.size()))));
    }
};

void timedCalc(Cv &matcher, const cv::Mat &target, const cv::Mat &templ, int reach, Figures &figures)
{
    QElapsedTimer clock;
    clock.start();
    const CalcResult result = matcher.calcNear(target, templ, reach);
    figures.add(double(clock.nsecsElapsed()) / 1e6, result.wholeSearch);
}

// False when a call within reach searched the whole frame.
bool report(const char *what, int size, int reach, Figures &figures)
{
    std::printf("%-32s templ %3d: %4zu calls, p50 %7.1f ms, p95 %7.1f ms\n", what, size, figures.ms.size(),
                figures.percentile(0.5), figures.percentile(0.95));
    const bool kept = reach < 0 || figures.whole == 0;
    if (!kept)
        std::printf("FAILED: %d of %zu calls within reach %d searched the whole frame; these figures are not "
                    "the windowed search's\n",
                    figures.whole, figures.ms.size(), reach);
    std::fflush(stdout);
    return kept;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    // Of a camera's contrast: the black corners of the matcher's turned templates weigh
    // little against it, as against a real part's.
    cv::Mat target = synthetic::texture(1024, 1024, 1, 3.0);
    cv::normalize(target, target, 0, 255, cv::NORM_MINMAX);

    bool kept = true;
    for (const auto &[size, reach] :
         {std::pair{440, -1}, std::pair{100, -1}, std::pair{440, XImage::measurementReach(44.0)},
          std::pair{100, XImage::measurementReach(44.0)}}) {
        // Turned within a larger cut, so the template has no black corners of its own.
        const int around = size * 3 / 2;
        const cv::Mat templ =
            synthetic::turned(target(cv::Rect(512 + 30 - around / 2, 512 - 20 - around / 2, around, around)),
                              -2.0)(cv::Rect((around - size) / 2, (around - size) / 2, size, size))
                .clone();
        std::printf("%s\n", reach < 0 ? "whole frame" : "within reach");
        std::vector<std::unique_ptr<CvTemplateWithAngle>> matchers;
        for (int i = 0; i < 4; ++i)
            matchers.push_back(std::make_unique<CvTemplateWithAngle>(QStringLiteral("OnTheFly")));
        Figures warmUp; // first buffers, OpenCV's pools
        timedCalc(*matchers[0], target, templ, reach, warmUp);

        Figures single;
        for (int i = 0; i < runs; ++i)
            timedCalc(*matchers[0], target, templ, reach, single);
        kept = report("single", size, reach, single) && kept;

        for (const bool shared : {true, false}) {
            Figures four;
            for (int i = 0; i < runs; ++i) {
                std::vector<std::thread> callers;
                for (int n = 0; n < 4; ++n)
                    callers.emplace_back(
                        [&, n] { timedCalc(*matchers[shared ? 0 : n], target, templ, reach, four); });
                for (std::thread &caller : callers)
                    caller.join();
            }
            kept = report(shared ? "four at once, one matcher" : "four at once, four matchers", size, reach,
                          four) &&
                   kept;
        }
    }
    return kept ? 0 : 1;
}
