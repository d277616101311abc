#pragma once

#include "CvTemplate.h"

#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The template matched at seven angles, -3 to +3 degrees, each on a worker thread of
// the matcher's own, started once and kept until the matcher is destroyed. The best
// angle wins; its negation is the reported rotation.
class CvTemplateWithAngle : public Cv {
    Q_OBJECT

public:
    static constexpr int angleCount = 7;

    // Fails with std::system_error when a worker cannot be started.
    CvTemplateWithAngle(const QString &name, QObject *parent = nullptr);
    // Waits for the calls in progress, then ends and joins the workers.
    ~CvTemplateWithAngle() override;

    QString name() const { return m_name; }

    // Any number of callers at once: each call is a cycle of its own, which every worker
    // serves in the order the cycles came, so no caller waits for another's whole match.
    // An error of any angle is thrown here, once all seven have finished.
    CalcResult calc(const cv::Mat &target, const cv::Mat &templ) override;
    CalcResult calcNear(const cv::Mat &target, const cv::Mat &templ, int reach) override;

    // Turned by angle degrees about its centre, counter-clockwise on the screen for a
    // positive angle; same size, uncovered pixels black.
    static cv::Mat rotateTemplate(const cv::Mat &templ, int angle);

private:
    // One call's images and what each angle found, sharing the caller's pixels.
    struct Cycle {
        quint64 number = 0;
        cv::Mat target;
        cv::Mat templ;
        int reach = -1;
        std::array<CvTemplate::Found, angleCount> found;
        int done = 0;
        std::exception_ptr error;
    };

    void work(int index);
    // One cycle; the best angle's place in best.
    CalcResult cycle(const cv::Mat &target, const cv::Mat &templ, int reach, CvTemplate::Found &best);

    QString m_name;
    // Guards the cycles, their results and the hand-off.
    std::mutex m_resultsMutex;
    std::atomic<bool> m_quit{false};
    std::atomic<quint64> m_startedCount{0};
    // The number of the last cycle announced: a worker serves each number it has not
    // served yet, in order, so one that was busy or not yet waiting still serves it.
    quint64 m_cycle = 0;
    // Announced and not yet collected by their callers.
    std::vector<std::shared_ptr<Cycle>> m_cycles;
    std::condition_variable m_startCondition;
    std::condition_variable m_doneCondition;
    std::array<std::thread, angleCount> m_workers;
};
