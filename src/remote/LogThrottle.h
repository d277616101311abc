#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

// Bounds the warnings one client can cause: of each kind, a few per window are written,
// and the rest are counted and reported in one line when the window is over. Safe to
// use from any thread.
class LogThrottle {
public:
    static constexpr int warningsPerWindow = 10;
    static constexpr int windowMs = 10000;

    // True when a warning of this kind about this client may be written now; kind may
    // be empty (every warning about the client counts as one kind).
    bool allow(const QString &kind, const QString &client);
    // Reports and forgets what windows over for a while still counted.
    void sweep();
    void clear();

    // The one the routes share.
    static LogThrottle &routes();

private:
    struct Window {
        QElapsedTimer started;
        int count = 0;
        int dropped = 0;
    };
    static void reportDropped(const QString &key, const Window &window);

    QMutex m_lock;
    QHash<QString, Window> m_windows;
};
