#pragma once

#include "core/Ex.h"
#include "vision/Camera.h"
#include "vision/Cv.h"

#include <QMutex>
#include <atomic>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <memory>
#include <utility>
#include <vector>
#include <stdexcept>

// A camera that only records what the hub asks of it, on a thread of its own as the
// real cameras run (the hub's requests are blocking-queued and would wait for
// themselves on one thread).
class SpyCamera : public Camera {

public:
    explicit SpyCamera(const QString &name) : Camera(QPoint()), m_name(name)
    {
        m_thread.start();
        moveToThread(&m_thread);
    }
    ~SpyCamera() override
    {
        m_thread.quit();
        m_thread.wait();
    }
    QString id() const override { return m_name; }

    std::atomic<bool> failStart{false};

    QStringList takeCalls()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_calls, {});
    }

protected:
    void _startSoft() override
    {
        note(QStringLiteral("soft"));
        if (failStart)
            throw exMake(Exx::EX_HUARAY, QStringLiteral("start failed"), {}, __FILE__, __LINE__);
    }
    void _startHard() override { note(QStringLiteral("hard")); }
    void _stop() override { note(QStringLiteral("stop")); }
    void _lightOn(bool on) override { note(on ? QStringLiteral("light on") : QStringLiteral("light off")); }
    void _exTime(double time) override { note(QStringLiteral("exTime %1").arg(time)); }

private:
    void note(const QString &call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }

    QString m_name;
    QThread m_thread;
    QMutex m_mutex;
    QStringList m_calls;
};

// A matcher whose answer the test decides: it finds the template at (x, y) with score
// 0.5, or throws, and may hold each match until the test opens its gate.
class ScriptedCv : public Cv {

public:
    enum Mode { Finds, ThrowsEx, ThrowsStd };

    CalcResult calc(const cv::Mat &, const cv::Mat &) override
    {
        running.release();
        if (gated)
            gate.acquire();
        if (mode == ThrowsEx)
            throw exMake(Exx::EX_VISION, QStringLiteral("scripted failure"), {}, __FILE__, __LINE__);
        if (mode == ThrowsStd)
            throw std::runtime_error("scripted std failure");
        CalcResult result;
        result.x = x;
        result.y = y;
        result.score = 0.5f;
        result.ok = true;
        return result;
    }

    std::atomic<Mode> mode{Finds};
    std::atomic<bool> gated{false};
    float x = 3.0f;
    float y = -4.0f;
    QSemaphore gate;
    QSemaphore running;
};

// A real matcher whose matches wait at a gate the test opens, so that every frame of a
// pass reaches the hub before the first is matched, as on a busy machine.
class GatedCv : public Cv {

public:
    explicit GatedCv(Cv &real) : m_real(real) {}

    CalcResult calc(const cv::Mat &target, const cv::Mat &templ) override
    {
        pass();
        return m_real.calc(target, templ);
    }
    CalcResult calcNear(const cv::Mat &target, const cv::Mat &templ, int reach) override
    {
        pass();
        return m_real.calcNear(target, templ, reach);
    }

    QSemaphore gate;
    std::atomic<int> calls{0};

private:
    void pass()
    {
        gate.acquire();
        ++calls;
    }

    Cv &m_real;
};

// The thirteen matchers of scenes 1 to 13, all scripted.
struct ScriptedMatchers {
    ScriptedMatchers()
    {
        for (int i = 0; i < 13; ++i) {
            owned.push_back(std::make_unique<ScriptedCv>());
            list << owned.back().get();
        }
    }
    ScriptedCv &of(int scene) { return *owned.at(size_t(scene - 1)); }

    std::vector<std::unique_ptr<ScriptedCv>> owned;
    QList<Cv *> list;
};
