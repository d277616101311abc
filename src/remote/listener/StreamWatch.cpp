#include "StreamWatch.h"

#include "ClientStream.h"

#include "ListenerLimits.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

constexpr int batch = 64;

} // namespace

StreamWatch::StreamWatch(QObject *parent)
    : QObject(parent), m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_first(::epoll_create1(EPOLL_CLOEXEC))
{
    if (m_epoll < 0 || m_first < 0)
        return;
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StreamWatch::dispatch);
    m_firstNotifier = new QSocketNotifier(m_first, QSocketNotifier::Read, this);
    connect(m_firstNotifier, &QSocketNotifier::activated, this, &StreamWatch::dispatch);
}

StreamWatch::~StreamWatch()
{
    delete m_notifier;
    delete m_firstNotifier;
    for (const int epoll : {m_epoll, m_first})
        if (epoll >= 0)
            ::close(epoll);
}

quint64 StreamWatch::add(ClientStream *stream, int descriptor)
{
    const quint64 key = ++m_next;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = key;
    if (m_epoll >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) == 0)
        m_streams[key] = {stream, false, true};
    else
        m_streams[key] = {stream, false, false};
    return key;
}

void StreamWatch::remove(quint64 key, int descriptor)
{
    // The stream stays known until it is destroyed: a connection closed after its last
    // answer is told of its end from runLater, after its descriptor has left the watch.
    const auto it = m_streams.find(key);
    if (it == m_streams.end() || !std::exchange(it->second.watched, false))
        return;
    ::epoll_ctl(it->second.first ? m_first : m_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
}

void StreamWatch::forget(quint64 key)
{
    m_streams.erase(key);
}

void StreamWatch::putFirst(quint64 key, int descriptor)
{
    const auto it = m_streams.find(key);
    if (it == m_streams.end() || it->second.first || !it->second.watched)
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    // Added anew, it is told at once of what is ready already.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = key;
    it->second.first = ::epoll_ctl(m_first, EPOLL_CTL_ADD, descriptor, &event) == 0;
    if (!it->second.first)
        it->second.watched = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

void StreamWatch::later(ClientStream *stream)
{
    if (std::exchange(stream->m_laterAsked, true))
        return;
    m_later.push_back(stream->m_key);
    if (!std::exchange(m_laterPosted, true))
        QMetaObject::invokeMethod(this, &StreamWatch::runLater, Qt::QueuedConnection);
}

void StreamWatch::runLater()
{
    m_laterPosted = false;
    for (const quint64 key : std::exchange(m_later, {}))
        if (const auto it = m_streams.find(key); it != m_streams.end())
            it->second.stream->runLater();
}

void StreamWatch::dispatch()
{
    // A share of a step at most: what is ready beyond it stays ready in the system for the
    // next pass, after the event loop has served what came meanwhile (a halt among it).
    const int share = m_share ? m_share() : ListenerLimits::stepMs;
    QElapsedTimer spent;
    spent.start();
    do {
        while (handle(m_first) == batch) {
        }
    } while (handle(m_epoll) == batch && spent.elapsed() < share);
}

int StreamWatch::handle(int epoll)
{
    epoll_event events[batch];
    const int count = ::epoll_wait(epoll, events, batch, 0);
    for (int i = 0; i < count; ++i)
        // A stream destroyed while an earlier one was handled has left the map; one closed
        // meanwhile ignores what its descriptor was told.
        if (const auto it = m_streams.find(events[i].data.u64); it != m_streams.end())
            it->second.stream->events(events[i].events);
    return count;
}
