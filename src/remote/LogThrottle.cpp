#include "LogThrottle.h"

#include "core/Ex.h"

bool LogThrottle::allow(const QString &kind, const QString &client)
{
    QStringList dropped;
    const bool allowed = allow(kind, client, dropped);
    // Written outside the lock: the line goes through the message handler, which may
    // throttle with a LogThrottle of its own.
    for (const QString &line : std::as_const(dropped))
        qCWarning(lcX).noquote() << line;
    return allowed;
}

bool LogThrottle::allow(const QString &kind, const QString &client, QStringList &dropped)
{
    QString key = kind.isEmpty() ? client : QStringLiteral("%1 (%2)").arg(client, kind);
    QMutexLocker lock(&m_lock);
    if (m_windows.size() >= maxKeys && !m_windows.contains(key))
        key = QStringLiteral("many clients and kinds");
    Window &window = m_windows[key];
    if (!window.started.isValid() || window.started.elapsed() > windowMs) {
        if (window.dropped > 0)
            dropped.append(droppedLine(key, window));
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
    QStringList dropped;
    {
        QMutexLocker lock(&m_lock);
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it->started.elapsed() > keptMs) {
                if (it->dropped > 0)
                    dropped.append(droppedLine(it.key(), *it));
                it = m_windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QString &line : std::as_const(dropped))
        qCWarning(lcX).noquote() << line;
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

LogThrottle &LogThrottle::library()
{
    static LogThrottle throttle;
    return throttle;
}

bool LogThrottle::mayWriteLibraryMessage(const char *category, const QString &message, QStringList &dropped)
{
    // This program's own warnings are limited where they are written, with the client
    // they are about; a client can make Qt's modules (the HTTP and WebSocket servers, the
    // sockets under them) warn on every request as well.
    if (category && qstrcmp(category, "default") != 0 && qstrncmp(category, "qt.", 3) != 0)
        return true;
    // The start of a message tells its kind; what follows may carry the client's data.
    constexpr qsizetype kindChars = 40;
    return library().allow(message.left(kindChars), QString::fromLatin1(category ? category : "default"),
                           dropped);
}

QString LogThrottle::droppedLine(const QString &key, const Window &window)
{
    return QStringLiteral("%1 more warnings about %2 not logged").arg(window.dropped).arg(key);
}
