// The SDK camera's frame callback on a 2448 x 2048 sensor: cutting the 1024 x 1024 window
// out of the SDK's buffer (lower camera) and also turning it (upper camera). Prints p50
// and p99 over the runs for each, and the bound a camera at 30 frames a second leaves.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_huaray_frame [runs]

#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "vision/CameraHuaray.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double p50;
    double p99;
};

// Calls the SDK callback directly on this thread, one frame after another, and times each call by
// itself, so sorting the times afterwards gives the percentiles.
Figures measure(CameraHuaray &camera, CameraSdk::Frame &frame, int runs)
{
    std::vector<double> ms;
    ms.reserve(size_t(runs));
    QElapsedTimer clock;
    for (int i = 0; i < runs; ++i) {
        clock.start();
        CameraHuaray::onGetFrame(&frame, &camera);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With 500 runs these are the sorted entries 250 and 495; with 10 runs, 5 and 9, so p99 is
    // then simply the slowest call.
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    // Text that is not a number reads as 0 and so becomes 10 runs.
    const int runs = argc > 1 ? std::max(10, atoi(argv[1])) : 500;

    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("config.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[General]\nupper_camera_id=up\nlower_camera_id=low\n");
    // Closing flushes the buffered text to disk before Config is given the file's name.
    ini.close();
    Config config(ini.fileName());
    objectRegistry.config = &config;

    constexpr quint32 width = 2448;
    constexpr quint32 height = 2048;
    std::vector<unsigned char> pixels(size_t(width) * height);
    // Values run 0, 7, 14 and so on, wrapping at 251: pixel 36 gives 252 % 251 = 1.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (unsigned char)(i * 7 % 251);
    CameraSdk::Frame frame{};
    // The frame only borrows the vector's storage, so pixels must stay alive and unresized while
    // measuring.
    frame.pData = pixels.data();
    frame.width = width;
    frame.height = height;

    CameraHuaray lower(QStringLiteral("low"), QPoint());
    CameraHuaray upper(QStringLiteral("up"), QPoint());
    qint64 delivered = 0;
    // The direct connection counts inside the emit itself, as main never starts an event loop.
    for (Camera *camera : {static_cast<Camera *>(&lower), static_cast<Camera *>(&upper)})
        QObject::connect(
            camera, &Camera::newFrame, camera,
            [&delivered](const QImage &image) { delivered += image.isNull() ? 0 : 1; }, Qt::DirectConnection);

    const Figures low = measure(lower, frame, runs);
    const Figures up = measure(upper, frame, runs);
    std::printf("onGetFrame %u x %u, %d runs each\n", width, height, runs);
    std::printf("  lower (cut):         p50 %.3f ms  p99 %.3f ms\n", low.p50, low.p99);
    std::printf("  upper (cut + turn):  p50 %.3f ms  p99 %.3f ms\n", up.p50, up.p99);
    std::printf("  bound: 33 ms a frame at 30 frames a second; frames delivered %lld\n", delivered);
    objectRegistry.config = nullptr;
    // Success needs a non-null image from every call, 1000 for 500 runs; the printed 33 ms bound
    // does not affect the exit code.
    return delivered == 2 * runs ? 0 : 1;
}
