#include "LogThrottle.h"

#include "core/Ex.h"

namespace {

// The bound all clients share, across every LogThrottle.
struct Shared {
    QMutex lock;
    QElapsedTimer started;
    int count = 0;
    int held = 0;
};

Shared &shared()
{
    // Never destroyed: the message handler may ask while static objects go away.
    static Shared *s = new Shared;
    return *s;
}

QString sharedLine(int held)
{
    return QStringLiteral("%1 more warnings about clients not logged: at most %2 lines in %3 s for all "
                          "clients together")
        .arg(held)
        .arg(LogThrottle::sharedLinesPerWindow)
        .arg(LogThrottle::windowMs / 1000);
}

// "qrc:/qt/qml/tovra/content/File.qml:12" of a message the QML engine writes about a
// place in the program's own QML; empty for any other message.
QString qmlPlace(const QString &message)
{
    if (!message.startsWith(QLatin1String("qrc:")) && !message.startsWith(QLatin1String("file:")))
        return {};
    constexpr qsizetype longestPath = 512;
    const qsizetype suffix = message.indexOf(QLatin1String(".qml:"));
    if (suffix < 0 || suffix > longestPath)
        return {};
    qsizetype end = suffix + 5;
    while (end < message.size() && message.at(end).isDigit())
        ++end;
    return end > suffix + 5 ? message.left(end) : QString();
}

} // namespace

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

bool LogThrottle::allowUnshared(const QString &kind, const QString &client)
{
    QStringList dropped;
    const bool allowed = allowIn(kind, client, dropped, true);
    for (const QString &line : std::as_const(dropped))
        qCWarning(lcX).noquote() << line;
    return allowed;
}

bool LogThrottle::allow(const QString &kind, const QString &client, QStringList &dropped)
{
    return allowIn(kind, client, dropped, false);
}

bool LogThrottle::allowIn(const QString &kind, const QString &client, QStringList &dropped, bool own)
{
    QString key = kind.isEmpty() ? client : QStringLiteral("%1 (%2)").arg(client, kind);
    Window over;
    bool allowed = false;
    {
        QMutexLocker lock(&m_lock);
        if (m_windows.size() >= maxKeys && !m_windows.contains(key))
            key = QStringLiteral("many clients and kinds");
        Window &window = m_windows[key];
        if (!window.started.isValid() || window.started.elapsed() > windowMs) {
            over = window;
            window = Window();
            window.started.start();
        }
        allowed = ++window.count <= warningsPerWindow;
        if (!allowed)
            ++window.dropped;
    }
    // The count of a window is a line about the client too; where the shared bound
    // has none left, its count joins the shared one.
    if (over.dropped > 0 && takeShared(dropped, over.dropped, own))
        dropped.append(droppedLine(key, over));
    return allowed && takeShared(dropped, 1, own);
}

void LogThrottle::sweep()
{
    // A window over tells what it held back now: a client that stops does not come back
    // to have its count written. One that goes on opens a window afresh as it would have.
    QList<std::pair<QString, Window>> over;
    {
        QMutexLocker lock(&m_lock);
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it->started.elapsed() > windowMs) {
                if (it->dropped > 0)
                    over.append({it.key(), *it});
                it = m_windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    QStringList dropped;
    for (const auto &[key, window] : std::as_const(over))
        if (takeShared(dropped, window.dropped))
            dropped.append(droppedLine(key, window));
    sweepShared(dropped);
    for (const QString &line : std::as_const(dropped))
        qCWarning(lcX).noquote() << line;
}

void LogThrottle::clear()
{
    QMutexLocker lock(&m_lock);
    m_windows.clear();
}

void LogThrottle::clearShared()
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    s.started.invalidate();
    s.count = 0;
    s.held = 0;
}

bool LogThrottle::takeShared(QStringList &dropped, int held, bool force)
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    if (!s.started.isValid() || s.started.elapsed() > windowMs) {
        if (s.held > 0)
            dropped.append(sharedLine(s.held));
        s.started.start();
        s.count = 0;
        s.held = 0;
    }
    if (force || s.count < sharedLinesPerWindow) {
        ++s.count;
        return true;
    }
    s.held += held;
    return false;
}

void LogThrottle::sweepShared(QStringList &dropped)
{
    Shared &s = shared();
    QMutexLocker lock(&s.lock);
    if (s.held == 0 || !s.started.isValid() || s.started.elapsed() <= windowMs)
        return;
    dropped.append(sharedLine(s.held));
    s.started.invalidate();
    s.count = 0;
    s.held = 0;
}

// Neither is ever destroyed: the message handler asks the library's until the process
// has gone, Qt's own static objects writing debug lines as they go away at the exit.
LogThrottle &LogThrottle::routes()
{
    static LogThrottle *throttle = new LogThrottle;
    return *throttle;
}

LogThrottle &LogThrottle::library()
{
    static LogThrottle *throttle = new LogThrottle;
    return *throttle;
}

bool LogThrottle::mayWriteLibraryMessage(QtMsgType type, const char *category, const QString &message,
                                         QStringList &dropped)
{
    // This program's own warnings are limited where they are written, with the client
    // they are about; a client can make Qt's modules (the HTTP and WebSocket servers, the
    // sockets under them) warn on every request as well.
    if (category && qstrcmp(category, "default") != 0 && qstrncmp(category, "qt.", 3) != 0)
        return true;
    // A critical message is rare and tells of a fault; it takes its place among the
    // lines about clients, but none of them holds it back.
    if (type == QtCriticalMsg) {
        takeShared(dropped, 1, true);
        return true;
    }
    const QString categoryText = QString::fromLatin1(category ? category : "default");
    // The QML engine's messages name a place in the program's own files: each place is
    // a kind of its own, and no client's lines crowd them out.
    if (const QString place = qmlPlace(message); !place.isEmpty())
        return library().allowIn(place, categoryText, dropped, true);
    // The start of a message tells its kind; what follows may carry the client's data.
    constexpr qsizetype kindChars = 40;
    return library().allow(message.left(kindChars), categoryText, dropped);
}

QString LogThrottle::droppedLine(const QString &key, const Window &window)
{
    return QStringLiteral("%1 more warnings about %2 not logged").arg(window.dropped).arg(key);
}
