/*
 * Searches a target for a template turned by seven whole-degree angles at once. cycle() wraps a
 * call's images in a numbered Cycle, announces it and sleeps; each worker takes the cycles in
 * number order, turns the template by its own angle, searches and fills its own slot. The worker
 * that finishes last wakes the caller, which picks the lowest score. One mutex guards the cycle
 * list and the results, while the searching itself runs outside it.
 */
#include "CvTemplateWithAngle.h"

#include "core/Ex.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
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
        std::unique_lock lock(m_resultsMutex);
        // A worker tests m_quit before it looks for a new cycle, so quitting with one unserved
        // would leave its caller waiting for a count that never reaches seven.
        m_doneCondition.wait(lock, [this] { return m_cycles.empty(); });
        m_quit = true;
    }
    m_startCondition.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void CvTemplateWithAngle::work(int index)
{
    // Index 0 turns by -3 degrees, 3 leaves the template unturned and 6 turns by +3.
    const int angle = index - 3;
    qCDebug(lcX) << m_name << "angle" << index << "thread";
    ++m_startedCount;
    quint64 served = 0;
    for (;;) {
        std::shared_ptr<Cycle> cycle;
        {
            std::unique_lock lock(m_resultsMutex);
            // The numbers are compared, so a missed wake-up does no harm: with m_cycle at 5 and
            // served at 3, the worker takes 4 and then 5 without sleeping.
            m_startCondition.wait(lock, [&] { return m_quit || m_cycle != served; });
            if (m_quit) {
                qCDebug(lcX) << m_name << "angle" << index << "quit";
                return;
            }
            ++served;
            // Collected only once every worker has served it, so it is still there.
            cycle = *std::find_if(m_cycles.begin(), m_cycles.end(),
                                  [served](const std::shared_ptr<Cycle> &c) { return c->number == served; });
        }
        qCDebug(lcX) << m_name << "angle" << index << "begin";
        QElapsedTimer timer;
        timer.start();
        CvTemplate::Found found;
        std::exception_ptr error;
        try {
            found = CvTemplate::search(cycle->target, rotateTemplate(cycle->templ, angle), cycle->reach);
        } catch (...) {
            // Thrown on this thread it would end the process; the caller raises it.
            error = std::current_exception();
        }
        int done = 0;
        {
            std::lock_guard lock(m_resultsMutex);
            cycle->found[size_t(index)] = found;
            if (error && !cycle->error)
                cycle->error = error;
            // Copied under the lock, so exactly one worker sees seven and notifies.
            done = ++cycle->done;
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

CalcResult CvTemplateWithAngle::cycle(const cv::Mat &target, const cv::Mat &templ, int reach,
                                      CvTemplate::Found &best)
{
    auto cycle = std::make_shared<Cycle>();
    cycle->target = target;
    cycle->templ = templ;
    cycle->reach = reach;
    {
        std::unique_lock lock(m_resultsMutex);
        // The lock is held while polling, which works because a worker raises this atomic count
        // before it first asks for the mutex.
        while (m_startedCount < angleCount) {
            QThread::msleep(1);
            qCInfo(lcX) << "ready_count" << quint64(m_startedCount);
        }
        cycle->number = ++m_cycle;
        m_cycles.push_back(cycle);
        m_startCondition.notify_all();
        QElapsedTimer timer;
        timer.start();
        qCInfo(lcX) << "waiting for signal";
        // Waiting frees the mutex for the workers. Callers share this condition, so each tests the
        // count of its own cycle. Once that is seven, no worker writes to the cycle again, and the
        // code after the block may read it without the lock.
        m_doneCondition.wait(lock, [&] { return cycle->done == angleCount; });
        qCInfo(lcX).noquote() << QStringLiteral("waited signal, elapsed %1 ms").arg(timer.elapsed());
        m_cycles.erase(std::find(m_cycles.begin(), m_cycles.end(), cycle));
    }
    // The destructor waits for the last cycle to be collected.
    m_doneCondition.notify_all();
    if (cycle->error)
        std::rethrow_exception(cycle->error);

    // The lowest score wins, the lower key on a tie, compared as the results report them.
    size_t winner = 0;
    // With correlations 0.95, 0.97 and 0.97 the scores are 0.05, 0.03 and 0.03, and the strict
    // comparison keeps the second.
    for (size_t i = 1; i < cycle->found.size(); ++i)
        if (float(1.0 - cycle->found[i].maxVal) < float(1.0 - cycle->found[winner].maxVal))
            winner = i;
    best = cycle->found[winner];
    CalcResult result = CvTemplate::resultOf(target, templ.size(), best);
    // Worker 5 turned the template by +2, so its win is reported as -2.
    result.angle = float(-(int(winner) - 3)); // negated as an integer: the unturned match reports 0, not -0
    // One angle that searched the whole target makes the call as slow as a whole search.
    result.wholeSearch = std::any_of(cycle->found.begin(), cycle->found.end(),
                                     [](const CvTemplate::Found &found) { return found.whole; });
    return result;
}

CalcResult CvTemplateWithAngle::calc(const cv::Mat &target, const cv::Mat &templ)
{
    CvTemplate::Found best;
    return cycle(target, templ, -1, best);
}

CalcResult CvTemplateWithAngle::calcNear(const cv::Mat &target, const cv::Mat &templ, int reach)
{
    CvTemplate::Found best;
    CalcResult result = cycle(target, templ, reach, best);
    // A negative reach has already searched the whole target, so a second pass would bring nothing
    // new. Otherwise the winning angle alone decides, and the second result replaces the first
    // entirely.
    if (reach < 0 || !CvTemplate::needsWholeSearch(best))
        return result;
    qCInfo(lcX) << m_name << "best place on the window's edge or doubtful, searching the whole target";
    return cycle(target, templ, -1, best);
}
