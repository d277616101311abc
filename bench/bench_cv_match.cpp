// The seven-angle match of a camera frame (1024 x 1024) with a taught-size template
// (440 x 440) and with a small one (100 x 100): one caller at a time, then four callers
// at once on one matcher (the four nozzles of an on-the-fly pass share the matcher
// "OnTheFly") and on four matchers; each over the whole frame and within the reach of an
// on-the-fly measurement at 44 pixels per mm. Prints p50/p95 of the time each call takes,
// waiting for the matcher included.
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

    void add(double value)
    {
        std::lock_guard lock(mutex);
        ms.push_back(value);
    }
    double percentile(double p)
    {
        std::sort(ms.begin(), ms.end());
        return ms.at(std::min(ms.size() - 1, size_t(p * double(ms.size()))));
    }
};

double timedCalc(Cv &matcher, const cv::Mat &target, const cv::Mat &templ, int reach)
{
    QElapsedTimer clock;
    clock.start();
    matcher.calcNear(target, templ, reach);
    return double(clock.nsecsElapsed()) / 1e6;
}

void report(const char *what, int size, Figures &figures)
{
    std::printf("%-32s templ %3d: %4zu calls, p50 %7.1f ms, p95 %7.1f ms\n", what, size, figures.ms.size(),
                figures.percentile(0.5), figures.percentile(0.95));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    const cv::Mat target = synthetic::texture(1024, 1024, 1, 3.0);

    for (const auto &[size, reach] :
         {std::pair{440, -1}, std::pair{100, -1}, std::pair{440, XImage::measurementReach(44.0)},
          std::pair{100, XImage::measurementReach(44.0)}}) {
        const cv::Mat templ =
            synthetic::turned(target(cv::Rect(512 - size / 2 + 30, 512 - size / 2 - 20, size, size)), -2.0);
        std::printf("%s\n", reach < 0 ? "whole frame" : "within reach");
        std::vector<std::unique_ptr<CvTemplateWithAngle>> matchers;
        for (int i = 0; i < 4; ++i)
            matchers.push_back(std::make_unique<CvTemplateWithAngle>(QStringLiteral("OnTheFly")));
        timedCalc(*matchers[0], target, templ, reach); // warm-up: first buffers, OpenCV's pools

        Figures single;
        for (int i = 0; i < runs; ++i)
            single.add(timedCalc(*matchers[0], target, templ, reach));
        report("single", size, single);

        for (const bool shared : {true, false}) {
            Figures four;
            for (int i = 0; i < runs; ++i) {
                std::vector<std::thread> callers;
                for (int n = 0; n < 4; ++n)
                    callers.emplace_back(
                        [&, n] { four.add(timedCalc(*matchers[shared ? 0 : n], target, templ, reach)); });
                for (std::thread &caller : callers)
                    caller.join();
            }
            report(shared ? "four at once, one matcher" : "four at once, four matchers", size, four);
        }
    }
    return 0;
}
