#include "LogThrottle.h"

#include "core/Ex.h"

bool LogThrottle::allow(const QString &kind, const QString &client)
{
    const QString key = kind.isEmpty() ? client : QStringLiteral("%1 (%2)").arg(client, kind);
    QMutexLocker lock(&m_lock);
    Window &window = m_windows[key];
    if (!window.started.isValid() || window.started.elapsed() > windowMs) {
        reportDropped(key, window);
        window = Window();
        window.started.start();
    }
    if (++window.count <= warningsPerWindow)
        return true;
    ++window.dropped;
    return false;
}

void LogThrottle::sweep()
{
    // A window is kept a while past its end, so that a client that goes on at once is
    // counted in the next one and not reported line by line.
    constexpr int keptMs = 6 * windowMs;
    QMutexLocker lock(&m_lock);
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->started.elapsed() > keptMs) {
            reportDropped(it.key(), *it);
            it = m_windows.erase(it);
        } else {
            ++it;
        }
    }
}

void LogThrottle::clear()
{
    QMutexLocker lock(&m_lock);
    m_windows.clear();
}

LogThrottle &LogThrottle::routes()
{
    static LogThrottle throttle;
    return throttle;
}

void LogThrottle::reportDropped(const QString &key, const Window &window)
{
    if (window.dropped > 0)
        qCWarning(lcX).noquote() << window.dropped << "more warnings about" << key << "not logged";
}
