// A simulated on-the-fly pass over the simulated lower camera, four parcels on the four
// nozzles, each part seen a little off the centre of its 1024 x 1024 frame, matched by
// the configured default matcher of "OnTheFlyR" with a 440 x 440 template: the time from
// the pass's last trigger to the fourth parcel's measurement being done. Prints
// p50/p95/max over the runs, the offsets found and the machine's load.
//
// With "serial" the measurements are made as they were before they ran at once: one
// after another under one process-wide lock, each a whole-frame search of the seven
// angles, for a figure to compare with on the same machine and load.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_onthefly [runs] [serial]

#include "HeadWorld.h"
#include "MediaWorld.h"
#include "PassCamera.h"
#include "media/Parcel.h"
#include "vision/CameraFake.h"
#include "vision/Cv.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The matcher as the measurements used it before: whole frame, one at a time.
class SerialWholeSearch : public Cv {
public:
    explicit SerialWholeSearch(Cv &real) : m_real(real) {}
    CalcResult calc(const cv::Mat &target, const cv::Mat &templ) override
    {
        static std::mutex one;
        std::lock_guard lock(one);
        return m_real.calc(target, templ);
    }
    CalcResult calcNear(const cv::Mat &target, const cv::Mat &templ, int) override
    {
        return calc(target, templ);
    }

private:
    Cv &m_real;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("x.info=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const bool serial = argc > 2 && qstrcmp(argv[2], "serial") == 0;

    HeadWorld world(0.01);
    MediaWorld media;
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << media.addParcel();

    auto camera = std::make_unique<PassCamera>(world.sim.adlink->ioLowerCamLighting());
    const PassCamera::Pass parts =
        camera->showParts(1024, 440, {QPoint(12, -8), QPoint(-20, 5), QPoint(7, 15), QPoint(-3, -11)});
    objectRegistry.cameraLower = camera.get();
    std::unique_ptr<Cv> matcher(Cv::create(QStringLiteral("OnTheFlyR"), QString()));
    SerialWholeSearch before(*matcher);
    XImage hub(nullptr, camera.get(),
               {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, serial ? static_cast<Cv *>(&before) : matcher.get()});
    const QImage templ = parts.templ;
    hub.snr(Snrr::SNR_ONTHEFLYR)->setTempl(templ);
    matcher->setTemplate(templ);
    objectRegistry.imageVision = &hub;

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastTrigger{0};
    QObject::connect(
        camera.get(), &Camera::newFrameWithId, camera.get(),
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
    for (int n = 0; n < 4; ++n) {
        const Ack ack = media.parcels.parcel(ids[n])->offsetSocket();
        std::printf("nozzle %d: shown (%d, %d), found (%g, %g), angle %g, score %.3f\n", n,
                    parts.shifts[size_t(n)].x(), parts.shifts[size_t(n)].y(), ack.x(), ack.y(), ack.a(),
                    ack.q());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: ", serial ? "serial whole-frame search" : "measurements at once, within reach");
    std::printf("last trigger to fourth parcel done, %d passes: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                runs, ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))],
                ms.back());
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s", load.readAll().constData());
    std::fflush(stdout);

    objectRegistry.imageVision = world.vision.get();
    objectRegistry.cameraLower = nullptr;
    hub.setSnrName(Snrr::SNR_NONE);
    return 0;
}
