#pragma once

#include <QObject>
#include <functional>
#include <unordered_map>
#include <vector>

class ClientStream;
class QSocketNotifier;

// One watch of the system's (epoll) over every client connection of the HTTP port. The
// event loop polls each descriptor it watches on every pass, and adds and removes them one
// by one in lists: with thousands of connections a pass would cost milliseconds and a crowd
// coming or going at once whole seconds. Here the event loop watches one descriptor for
// all of them, and a pass costs what is ready, not what is held. The token's connections
// are watched apart and read first: what a crowd sent never stands ahead of them.
class StreamWatch : public QObject {
    Q_OBJECT

public:
    explicit StreamWatch(QObject *parent = nullptr);
    ~StreamWatch() override;

    bool isValid() const { return m_epoll >= 0; }
    // Edge-triggered: told once for each arrival and each time room to send comes back.
    quint64 add(ClientStream *stream, int descriptor);
    // Its descriptor is watched no more; what is due later for the stream still runs.
    void remove(quint64 key, int descriptor);
    // The stream is gone: nothing runs for it any more.
    void forget(quint64 key);
    // Watched with those read first from now on.
    void putFirst(quint64 key, int descriptor);
    // Answers written are sent together once the event loop comes round, as many requests'
    // answers as were made meanwhile, and signals due from inside a call are sent from there.
    void later(ClientStream *stream);
    // How long a pass may read those not read first, asked at each pass.
    void setShare(std::function<int()> ms) { m_share = std::move(ms); }

private:
    void dispatch();
    // Handles what one watch has ready, at most one batch of it; the count handled.
    int handle(int epoll);
    void runLater();

    int m_epoll = -1;
    int m_first = -1;
    QSocketNotifier *m_notifier = nullptr;
    QSocketNotifier *m_firstNotifier = nullptr;
    quint64 m_next = 0;
    struct Watched {
        ClientStream *stream;
        bool first;
        bool watched; // its descriptor is in one of the watches
    };
    std::unordered_map<quint64, Watched> m_streams;
    std::vector<quint64> m_later;
    std::function<int()> m_share;
    bool m_laterPosted = false;
};
