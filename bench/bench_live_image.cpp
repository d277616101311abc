// The live image for one new camera frame: the frame taken in on the interface thread
// (stored, compared with the last one) and the 256 x 256 image with the millimetre
// overlay made from it on the engine's reading thread, at zoom 1 and 0.5, from a grey
// camera frame and from a colour one. Prints p50/p99 of both parts; the interface's
// share is what a new frame costs it, and a frame equal to the last costs only that.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_live_image [frames]

#include "SyntheticImages.h"
#include "vision/XImage.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double percentile(std::vector<double> ms, double p)
{
    std::sort(ms.begin(), ms.end());
    return ms.at(std::min(ms.size() - 1, size_t(p * double(ms.size()))));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    const int requests = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 300;
    const QImage grey = synthetic::toQImage(synthetic::texture(1024, 1024, 1, 3.0));

    for (const bool colour : {false, true}) {
        for (const double zoom : {1.0, 0.5}) {
            XImage hub;
            hub.onNewFrame(colour ? grey.convertToFormat(QImage::Format_RGB888) : grey);
            hub.setPpmm(44);
            hub.setZoom(zoom);
            QSize size;
            hub.requestImage(QStringLiteral("0"), &size, QSize(256, 256)); // warm-up: fonts, buffers
            // Two frames that differ by one pixel row, taken in by turns: each is new.
            QImage frames[2] = {colour ? grey.convertToFormat(QImage::Format_RGB888) : grey, {}};
            frames[1] = frames[0].copy();
            std::memset(frames[1].scanLine(512), 0, size_t(frames[1].bytesPerLine()));
            std::vector<double> taken;
            std::vector<double> made;
            for (int i = 0; i < requests; ++i) {
                QElapsedTimer clock;
                clock.start();
                hub.onNewFrame(frames[i % 2]);
                taken.push_back(double(clock.nsecsElapsed()) / 1e6);
                clock.start();
                const QImage image = hub.requestImage(QString::number(i), &size, QSize(256, 256));
                made.push_back(double(clock.nsecsElapsed()) / 1e6);
                if (image.size() != QSize(256, 256))
                    return 1;
            }
            const int before = hub.liveConversions();
            hub.onNewFrame(frames[(requests - 1) % 2].copy());
            hub.requestImage(QStringLiteral("same"), &size, QSize(256, 256));
            std::printf("%-6s frame, zoom %.1f: %d frames; interface thread p50 %6.3f ms, p99 %6.3f ms; "
                        "image made off it p50 %6.2f ms, p99 %6.2f ms; an equal frame made again: %s\n",
                        colour ? "colour" : "grey", zoom, requests, percentile(taken, 0.5),
                        percentile(taken, 0.99), percentile(made, 0.5), percentile(made, 0.99),
                        hub.liveConversions() == before ? "no" : "YES");
            std::fflush(stdout);
        }
    }
    return 0;
}
