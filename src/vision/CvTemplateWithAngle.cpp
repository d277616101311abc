#include "CvTemplateWithAngle.h"

#include "CvTemplate.h"
#include "core/Ex.h"

#include <QElapsedTimer>
#include <QThread>
#include <opencv2/imgproc.hpp>

CvTemplateWithAngle::CvTemplateWithAngle(const QString &name, QObject *parent) : Cv(parent), m_name(name)
{
    setObjectName(name);
    int started = 0;
    try {
        for (; started < angleCount; ++started)
            m_workers[started] = std::thread(&CvTemplateWithAngle::work, this, started);
    } catch (...) {
        // Workers already running would end the process when their handles go away.
        {
            std::lock_guard lock(m_resultsMutex);
            m_quit = true;
        }
        m_startCondition.notify_all();
        for (int i = 0; i < started; ++i)
            m_workers[i].join();
        throw;
    }
}

CvTemplateWithAngle::~CvTemplateWithAngle()
{
    {
        std::lock_guard call(m_callMutex);
        std::lock_guard lock(m_resultsMutex);
        m_quit = true;
    }
    m_startCondition.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void CvTemplateWithAngle::work(int index)
{
    const int angle = index - 3;
    qCDebug(lcX) << m_name << "angle" << index << "thread";
    ++m_startedCount;
    quint64 served = 0;
    for (;;) {
        cv::Mat target;
        cv::Mat templ;
        {
            std::unique_lock lock(m_resultsMutex);
            m_startCondition.wait(lock, [&] { return m_quit || m_cycle != served; });
            if (m_quit) {
                qCDebug(lcX) << m_name << "angle" << index << "quit";
                return;
            }
            served = m_cycle;
            target = m_target;
            templ = m_templ;
        }
        qCDebug(lcX) << m_name << "angle" << index << "begin";
        QElapsedTimer timer;
        timer.start();
        std::exception_ptr error;
        try {
            calcAngle(target, templ, angle);
        } catch (...) {
            // Thrown on this thread it would end the process; the caller raises it.
            error = std::current_exception();
        }
        quint64 done = 0;
        {
            std::lock_guard lock(m_resultsMutex);
            if (error && !m_cycleError)
                m_cycleError = error;
            done = ++m_doneCount;
        }
        qCDebug(lcX) << m_name << "angle " << index << "done;"
                     << "elapsed:" << timer.elapsed() << "ready: " << done;
        if (done == angleCount)
            m_doneCondition.notify_all();
    }
}

cv::Mat CvTemplateWithAngle::rotateTemplate(const cv::Mat &templ, int angle)
{
    const cv::Mat turn =
        cv::getRotationMatrix2D(cv::Point2f(templ.cols * 0.5f, templ.rows * 0.5f), double(angle), 1.0);
    cv::Mat rotated;
    cv::warpAffine(templ, rotated, turn, templ.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return rotated;
}

void CvTemplateWithAngle::calcAngle(const cv::Mat &target, const cv::Mat &templ, int angle)
{
    const cv::Mat rotated = rotateTemplate(templ, angle);
    CalcResult result = CvTemplate::match(target, rotated);
    std::lock_guard lock(m_resultsMutex);
    m_results[angle] = AngleEntry{target, rotated, std::move(result)};
}

int CvTemplateWithAngle::bestResult() const
{
    auto best = m_results.cbegin();
    for (auto it = m_results.cbegin(); it != m_results.cend(); ++it) {
        if (it->result.score < best->result.score)
            best = it;
    }
    return best.key();
}

CalcResult CvTemplateWithAngle::calc(const cv::Mat &target, const cv::Mat &templ)
{
    std::lock_guard call(m_callMutex);
    std::unique_lock lock(m_resultsMutex);
    while (m_startedCount < angleCount) {
        QThread::msleep(1);
        qCInfo(lcX) << "ready_count" << quint64(m_startedCount);
    }

    m_target = target;
    m_templ = templ;
    m_doneCount = 0;
    m_cycleError = nullptr;
    ++m_cycle;
    m_startCondition.notify_all();
    QElapsedTimer timer;
    timer.start();
    qCInfo(lcX) << "waiting for signal";
    m_doneCondition.wait(lock, [this] { return m_doneCount == angleCount; });
    qCInfo(lcX).noquote() << QStringLiteral("waited signal, elapsed %1 ms").arg(timer.elapsed());
    if (m_cycleError)
        std::rethrow_exception(m_cycleError);

    const int key = bestResult();
    CalcResult best = m_results.value(key).result;
    best.angle = float(-key); // negated as an integer: the unturned match reports 0, not -0
    return best;
}
