// The live image as the interface asks for it 15 times a second: a 256 x 256 pixmap
// from a 1024 x 1024 frame with the millimetre overlay, at zoom 1 and 0.5, from a grey
// camera frame and from a colour match result. Prints p50/p99 of one request; the
// interface has 66 ms per image and shares them with everything else it draws.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_live_image [requests]

#include "SyntheticImages.h"
#include "vision/XImage.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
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
            hub.requestPixmap(QStringLiteral("0"), &size, QSize(256, 256)); // warm-up: fonts, buffers
            std::vector<double> ms;
            for (int i = 0; i < requests; ++i) {
                QElapsedTimer clock;
                clock.start();
                const QPixmap pixmap = hub.requestPixmap(QString::number(i), &size, QSize(256, 256));
                ms.push_back(double(clock.nsecsElapsed()) / 1e6);
                if (pixmap.size() != QSize(256, 256))
                    return 1;
            }
            std::printf("%-6s frame, zoom %.1f: %d requests, p50 %6.2f ms, p99 %6.2f ms (bound 66 ms)\n",
                        colour ? "colour" : "grey", zoom, requests, percentile(ms, 0.5),
                        percentile(ms, 0.99));
            std::fflush(stdout);
        }
    }
    return 0;
}
