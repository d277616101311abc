// A simulated on-the-fly pass over the simulated lower camera, four parcels on the four
// nozzles, matched by the configured default matcher of "OnTheFlyR" with a 440 x 440
// template: the time from the pass's last trigger to the fourth parcel's measurement
// being done. Prints p50/p95/max over the runs.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_onthefly [runs]

#include "HeadWorld.h"
#include "MediaWorld.h"
#include "media/Parcel.h"
#include "vision/CameraFake.h"
#include "vision/Cv.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    HeadWorld world(0.01);
    MediaWorld media;
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << media.addParcel();

    QThread cameraThread;
    auto *camera = new CameraFake(QStringLiteral("lower"), world.sim.adlink->ioLowerCamLighting());
    camera->moveToThread(&cameraThread);
    cameraThread.start();
    objectRegistry.cameraLower = camera;
    std::unique_ptr<Cv> matcher(Cv::create(QStringLiteral("OnTheFlyR"), QString()));
    XImage hub(nullptr, camera,
               {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, matcher.get()});
    const QImage templ = camera->_makeFrameAt(QPointF(), 44, true).copy(292, 0, 440, 440);
    hub.snr(Snrr::SNR_ONTHEFLYR)->setTempl(templ);
    matcher->setTemplate(templ);
    objectRegistry.imageVision = &hub;

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastTrigger{0};
    QObject::connect(
        camera, &Camera::newFrameWithId, camera,
        [&](const QImage &, qint32 nozzle) {
            if (nozzle == 0)
                lastTrigger = clock.nsecsElapsed();
        },
        Qt::DirectConnection);

    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        world.reset();
        for (const int id : ids)
            media.parcels.parcel(id)->setCvSocketStatus(1);
        hub.setNozzleParcels(ids[0], ids[1], ids[2], ids[3]);
        lastTrigger = 0;
        // The pass runs on a thread of its own, as a run's would; the hub's frames
        // arrive on this one.
        std::unique_ptr<QThread> pass(QThread::create([&] { world.head->cameraToRight(QPointF(300, 100)); }));
        pass->start();
        auto done = [&] {
            return std::all_of(ids.begin(), ids.end(),
                               [&](int id) { return media.parcels.parcel(id)->cvSocketStatus() == 2; });
        };
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 end = clock.nsecsElapsed();
        pass->wait();
        hub.ioWait();
        ms.push_back(double(end - lastTrigger.load()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("last trigger to fourth parcel done, %d passes: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                runs, ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))],
                ms.back());

    objectRegistry.imageVision = world.vision.get();
    objectRegistry.cameraLower = nullptr;
    hub.setSnrName(Snrr::SNR_NONE);
    QMetaObject::invokeMethod(camera, &QObject::deleteLater);
    cameraThread.quit();
    cameraThread.wait();
    return 0;
}
