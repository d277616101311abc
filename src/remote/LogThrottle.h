#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Bounds the lines clients can cause: of each kind, a few per window are written about
// one client, and all clients together share one bound as well, so that many addresses
// cannot fill the disk where one cannot. What is held back is counted and reported in
// one line when the window is over. Safe to use from any thread.
class LogThrottle {
public:
    static constexpr int warningsPerWindow = 10;
    static constexpr int windowMs = 10000;
    // Lines about clients written per window, from every address and of every kind
    // together. A client's own text in such a line goes through outsideText, so this
    // bounds the bytes as well.
    static constexpr int sharedLinesPerWindow = 50;
    // Kinds and clients told apart at once; past this, new ones share one count, so that
    // a client naming a new kind each time cannot grow the table instead of the log.
    static constexpr int maxKeys = 4096;

    // True when a line of this kind about this client may be written now; kind may
    // be empty (every line about the client counts as one kind).
    bool allow(const QString &kind, const QString &client);
    // As allow, but the bound all clients share never holds the line back (it is counted
    // there all the same): lines about a client a crowd must not crowd out, the line
    // controller's with the token.
    bool allowUnshared(const QString &kind, const QString &client);
    // As allow, for the message handler itself, which cannot log through Qt while it
    // writes: the lines counting what windows just over held back are handed back instead.
    bool allow(const QString &kind, const QString &client, QStringList &dropped);
    // Reports what the windows now over held back, and forgets them; called every second
    // or so, so that a client that stops has its count written as its window ends.
    void sweep();
    void clear();

    // The one the routes share.
    static LogThrottle &routes();
    // The one for the messages of Qt's own modules, which name no client: their kind is
    // the message's category and its start.
    static LogThrottle &library();
    // False when a message of Qt's own modules (category "default" or "qt.*") has been
    // written often enough for now; dropped receives the counts of windows just over.
    // The QML engine writes there too, with the file and line first: those are told
    // apart by file and line. A critical message is always written.
    static bool mayWriteLibraryMessage(QtMsgType type, const char *category, const QString &message,
                                       QStringList &dropped);
    // Starts the bound all clients share afresh, as a server starting does.
    static void clearShared();

private:
    struct Window {
        QElapsedTimer started;
        int count = 0;
        int dropped = 0;
    };
    static QString droppedLine(const QString &key, const Window &window);
    // own: a line of the program's own, counted in the shared bound but never held back
    // by it.
    bool allowIn(const QString &kind, const QString &client, QStringList &dropped, bool own);
    // Takes one line of the shared bound; false when none is left. A line that must be
    // written (force) is counted all the same.
    static bool takeShared(QStringList &dropped, int held = 1, bool force = false);
    // The count of the shared window, when it is over and held something back.
    static void sweepShared(QStringList &dropped);

    QMutex m_lock;
    QHash<QString, Window> m_windows;
};
