#pragma once

#include "Cv.h"

#include <QMap>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// The template matched at seven angles, -3 to +3 degrees, each on a worker thread of
// the matcher's own, started once and kept until the matcher is destroyed. The best
// angle wins; its negation is the reported rotation.
class CvTemplateWithAngle : public Cv {
    Q_OBJECT

public:
    static constexpr int angleCount = 7;

    // Fails with std::system_error when a worker cannot be started.
    CvTemplateWithAngle(const QString &name, QObject *parent = nullptr);
    // Waits for a cycle in progress, then ends and joins the workers.
    ~CvTemplateWithAngle() override;

    QString name() const { return m_name; }

    // One cycle at a time per matcher; concurrent callers are served one after another.
    // An error of any angle is thrown here, once all seven have finished.
    CalcResult calc(const cv::Mat &target, const cv::Mat &templ) override;

    // Turned by angle degrees about its centre, counter-clockwise on the screen for a
    // positive angle; same size, uncovered pixels black.
    static cv::Mat rotateTemplate(const cv::Mat &templ, int angle);

private:
    struct AngleEntry {
        cv::Mat target;
        cv::Mat templ;
        CalcResult result;
    };

    void work(int index);
    void calcAngle(const cv::Mat &target, const cv::Mat &templ, int angle);
    // Under the results lock: the key of the lowest score, the lower key on a tie.
    int bestResult() const;

    QString m_name;
    // The images of the cycle in progress, sharing the caller's pixels.
    cv::Mat m_target;
    cv::Mat m_templ;
    QMap<int, AngleEntry> m_results;
    // Guards the results, the cycle hand-off and the cycle's error.
    std::mutex m_resultsMutex;
    std::mutex m_callMutex;
    std::atomic<bool> m_quit{false};
    std::atomic<quint64> m_doneCount{0};
    std::atomic<quint64> m_startedCount{0};
    // Announces a cycle: a worker serves each number it has not served yet, so one that
    // was busy or not yet waiting at the announcement still serves it.
    quint64 m_cycle = 0;
    std::exception_ptr m_cycleError;
    std::condition_variable m_startCondition;
    std::condition_variable m_doneCondition;
    std::array<std::thread, angleCount> m_workers;
};
