#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

// Bounds the warnings one client can cause: of each kind, a few per window are written,
// and the rest are counted and reported in one line when the window is over. Safe to
// use from any thread.
class LogThrottle {
public:
    static constexpr int warningsPerWindow = 10;
    static constexpr int windowMs = 10000;
    // Kinds and clients told apart at once; past this, new ones share one count, so that
    // a client naming a new kind each time cannot grow the table instead of the log.
    static constexpr int maxKeys = 4096;

    // True when a warning of this kind about this client may be written now; kind may
    // be empty (every warning about the client counts as one kind).
    bool allow(const QString &kind, const QString &client);
    // As allow, for the message handler itself, which cannot log through Qt while it
    // writes: the line counting what a window just over dropped is handed back instead.
    bool allow(const QString &kind, const QString &client, QStringList &dropped);
    // Reports and forgets what windows over for a while still counted.
    void sweep();
    void clear();

    // The one the routes share.
    static LogThrottle &routes();
    // The one for the messages of Qt's own modules, which name no client: their kind is
    // the message's category and its start.
    static LogThrottle &library();
    // False when a message of Qt's own modules (category "default" or "qt.*") has been
    // written often enough for now; dropped receives the counts of windows just over.
    static bool mayWriteLibraryMessage(const char *category, const QString &message, QStringList &dropped);

private:
    struct Window {
        QElapsedTimer started;
        int count = 0;
        int dropped = 0;
    };
    static QString droppedLine(const QString &key, const Window &window);

    QMutex m_lock;
    QHash<QString, Window> m_windows;
};
