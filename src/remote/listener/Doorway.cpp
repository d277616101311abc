#include "Doorway.h"

#include "ListenerLimits.h"
#include "TokenAddresses.h"
#include "remote/LogThrottle.h"
#include "core/Ex.h"

#include <QSocketNotifier>
#include <QTimer>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ConnectionTable::Rank rankOfLook(HeadReader::Look look)
{
    switch (look) {
    case HeadReader::Look::Nothing:
        return ConnectionTable::Rank::Silent;
    case HeadReader::Look::Partial:
        return ConnectionTable::Rank::Begun;
    case HeadReader::Look::Whole:
        return ConnectionTable::Rank::Whole;
    case HeadReader::Look::Privileged:
    case HeadReader::Look::Halt:
        break;
    }
    return ConnectionTable::Rank::Kept;
}

ConnectionTable::Newcomer newcomerOf(HeadReader::Look look)
{
    return ConnectionTable::Newcomer(int(look));
}

} // namespace

Doorway::Doorway(ConnectionTable &table, Admit admit, LogThrottle &warnings,
                 const TokenAddresses &tokenAddresses, Host &host, QObject *parent)
    : QObject(parent), m_table(table), m_admit(std::move(admit)), m_warnings(warnings),
      m_tokenAddresses(tokenAddresses), m_host(host)
{
    m_clock.start();
    m_sinceTurn.start();
}

Doorway::~Doorway()
{
    stop();
}

bool Doorway::start(int listening)
{
    m_listening = listening;
    // The system holds a new connection until its first bytes come, and hands it over
    // without them only once firstBytesS have passed: a client is judged by its request,
    // never by the microseconds between its connect and its first write. Past the
    // system's queue of connections being set up (listenBacklog) it hands them over at once.
    const int firstBytes = ListenerLimits::firstBytesS;
    if (::setsockopt(listening, IPPROTO_TCP, TCP_DEFER_ACCEPT, &firstBytes, sizeof firstBytes) != 0)
        qCWarning(lcX).noquote() << "connections are taken up before their first bytes:"
                                 << qt_error_string(errno);
    m_acceptor = new QSocketNotifier(listening, QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, [this] { turn(ListenerLimits::stepMs); });
    m_watch = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_watch < 0)
        return false;
    m_watchNotifier = new QSocketNotifier(m_watch, QSocketNotifier::Read, this);
    connect(m_watchNotifier, &QSocketNotifier::activated, this, &Doorway::lookAtWatched);
    return true;
}

void Doorway::stop()
{
    delete std::exchange(m_acceptor, nullptr);
    delete std::exchange(m_watchNotifier, nullptr);
    if (m_watch >= 0)
        ::close(std::exchange(m_watch, -1));
    for (const auto &[id, waiting] : std::exchange(m_waiting, {})) {
        ::close(waiting.descriptor);
        m_table.leave(id);
    }
    m_toOpen.clear();
    m_toLook.clear();
}

void Doorway::turn(qint64 forMs)
{
    if (m_turning || !m_acceptor)
        return;
    m_turning = true;
    m_turnPosted = false;
    m_sinceTurn.start();
    std::vector<DaemonSocket *> urgent;
    QElapsedTimer spent;
    spent.start();
    // Taking up costs a few microseconds, opening a hundred and more: what waits is taken
    // up and judged first, so that a halt or the token behind a crowd that connected just
    // before it is served at once, and those let in are opened after. No newcomer is taken
    // up while some whose bytes came wait to be judged.
    while (spent.elapsed() < forMs && judgeArrived(urgent, spent, forMs)) {
        const int descriptor = ::accept4(m_listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            takeUp(descriptor, urgent);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (m_warnings.allow(QStringLiteral("accept failed"), QString()))
                qCWarning(lcX).noquote()
                    << "accept failed:" << qt_error_string(errno) << "connections held" << m_table.held();
            m_acceptor->setEnabled(false);
            QTimer::singleShot(ListenerLimits::acceptPauseMs, m_acceptor,
                               [notifier = m_acceptor] { notifier->setEnabled(true); });
        }
        break;
    }
    openQueued(std::max<qint64>(1, forMs - spent.elapsed()));
    m_host.opened(urgent);
    m_turning = false;
    m_sinceTurn.start();
    postTurnIfLeft();
}

void Doorway::postTurnIfLeft()
{
    // What the step left: the event loop reads what came meanwhile (the token's next request
    // on a connection served before, a halt among it) before the next step.
    if ((!m_toOpen.empty() || !m_toLook.empty()) && !std::exchange(m_turnPosted, true))
        QMetaObject::invokeMethod(
            this, [this] { turn(ListenerLimits::stepMs); }, Qt::QueuedConnection);
}

void Doorway::turnIfDue()
{
    if (m_turning || !m_acceptor || m_sinceTurn.elapsed() < ListenerLimits::takeUpEveryMs)
        return;
    turn(ListenerLimits::takeUpEveryMs);
}

bool Doorway::busy() const
{
    if (!m_toOpen.empty() || !m_toLook.empty())
        return true;
    pollfd waiting{m_listening, POLLIN, 0};
    return m_acceptor && ::poll(&waiting, 1, 0) == 1;
}

HeadReader::Look Doorway::lookAt(int descriptor, bool &gone) const
{
    char bytes[ListenerLimits::peekBytes];
    const ssize_t got = ::recv(descriptor, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (got <= 0)
        return HeadReader::Look::Nothing;
    return HeadReader::look(QByteArrayView(bytes, got), m_admit);
}

void Doorway::takeUp(int descriptor, std::vector<DaemonSocket *> &urgent)
{
    bool gone = false;
    const HeadReader::Look look = lookAt(descriptor, gone);
    if (gone) {
        ::close(descriptor);
        return;
    }
    const ConnectionTable::Room room = decide(newcomerOf(look), std::nullopt);
    if (room.kind == ConnectionTable::Room::Kind::TurnAway) {
        ++m_turnedAway;
        if (m_warnings.allow(QStringLiteral("connection limit"), QString()))
            qCWarning(lcX).noquote() << "connection limit reached: new connections turned away at once,"
                                     << m_turnedAway << "so far; bound" << m_table.bound();
        turnAway(descriptor);
        return;
    }
    evict(room);
    const Id id = ++m_next;
    if (room.kind == ConnectionTable::Room::Kind::Over) {
        m_table.enter(id, ConnectionTable::Rank::Kept, now());
        return serveOver(descriptor, id);
    }
    Waiting &waiting = m_waiting[id];
    waiting.descriptor = descriptor;
    waiting.taken.start();
    ConnectionTable::Rank rank = rankOfLook(look);
    ConnectionTable::Origin origin = 0;
    if (look == HeadReader::Look::Nothing) {
        const TokenAddresses::Protection protection = m_tokenAddresses.protection(descriptor, now());
        origin = protection.origin;
        rank = m_table.rankBeforeBytes(origin, protection.allowance, now());
        waiting.expected = rank == ConnectionTable::Rank::Expected;
    }
    m_table.enter(id, rank, now(), origin);
    admitted(id, look, urgent);
}

void Doorway::serveOver(int descriptor, Id id)
{
    if (m_warnings.allowUnshared(QStringLiteral("halt past the bound"), QString()))
        qCWarning(lcX).noquote() << "connection limit reached: a halt served past the bound of"
                                 << m_table.bound() << "on its own connection, which then ends";
    m_host.serveOver(descriptor, id);
}

void Doorway::judge(Id id, std::vector<DaemonSocket *> &urgent)
{
    const auto it = m_waiting.find(id);
    if (it == m_waiting.end() || !it->second.watched)
        return;
    bool gone = false;
    const HeadReader::Look look = lookAt(it->second.descriptor, gone);
    if (gone)
        return drop(id);
    if (look == HeadReader::Look::Nothing) {
        m_table.setRank(
            id, it->second.expected ? ConnectionTable::Rank::Expected : ConnectionTable::Rank::Silent, now());
        return;
    }
    const ConnectionTable::Room room = decide(newcomerOf(look), id);
    if (room.kind == ConnectionTable::Room::Kind::TurnAway)
        return turnAwayAtTheDoor(it);
    evict(room);
    m_table.setRank(id, rankOfLook(look), now());
    admitted(id, look, urgent);
}

ConnectionTable::Room Doorway::decide(Newcomer newcomer, std::optional<Id> self)
{
    for (;;) {
        const ConnectionTable::Room room = m_table.room(newcomer, now(), self);
        if (room.kind != ConnectionTable::Room::Kind::Replace ||
            (room.victimRank != ConnectionTable::Rank::Silent &&
             room.victimRank != ConnectionTable::Rank::Expected))
            return room;
        const auto victim = m_waiting.find(room.victim);
        int unread = 0;
        if (victim == m_waiting.end() || ::ioctl(victim->second.descriptor, FIONREAD, &unread) != 0 ||
            unread == 0)
            return room;
        // Its bytes came a moment ago, since the watch was last read: it is judged by them at
        // once. Turned away by them, its place is free for this newcomer; let in, it is
        // ranked by them, so that this newcomer cannot close it for a silent one, and it takes
        // its place right after. (Ranked by its bytes without its own judgement, a crowd's
        // requests arriving at the door would hold its places, shut to the token's request.)
        bool gone = false;
        const HeadReader::Look look = lookAt(victim->second.descriptor, gone);
        if (look != HeadReader::Look::Nothing && m_table.room(newcomerOf(look), now(), room.victim).kind ==
                                                     ConnectionTable::Room::Kind::TurnAway) {
            turnAwayAtTheDoor(victim);
            continue;
        }
        m_table.setRank(room.victim,
                        look == HeadReader::Look::Nothing ? ConnectionTable::Rank::Begun : rankOfLook(look),
                        now());
        m_toLook.push_back(room.victim);
    }
}

void Doorway::turnAwayAtTheDoor(std::map<Id, Waiting>::iterator it)
{
    ++m_turnedAway;
    if (m_warnings.allow(QStringLiteral("connection limit"), QString()))
        qCWarning(lcX).noquote() << "connection limit reached: a request begun at the door turned away,"
                                 << m_turnedAway << "so far; bound" << m_table.bound();
    release(it, true);
}

void Doorway::evict(const ConnectionTable::Room &room)
{
    if (room.kind != ConnectionTable::Room::Kind::Replace)
        return;
    if (m_warnings.allow(QStringLiteral("connection closed for room"), QString()))
        qCWarning(lcX).noquote() << "connection limit reached: a connection closed for a new one, one"
                                 << ConnectionTable::rankName(room.victimRank);
    const auto it = m_waiting.find(room.victim);
    if (it == m_waiting.end())
        return m_host.closeForRoom(room.victim, room.victimAnswered());
    release(it, room.victimAnswered());
}

void Doorway::admitted(Id id, HeadReader::Look look, std::vector<DaemonSocket *> &urgent)
{
    Waiting &waiting = m_waiting.at(id);
    if (look == HeadReader::Look::Nothing) {
        if (waiting.watched || m_watch < 0)
            return;
        // Edge-triggered: told once for each arrival, and at once for bytes that came
        // before the watch.
        epoll_event event{};
        event.events = EPOLLIN | EPOLLET;
        event.data.u64 = id;
        waiting.watched = ::epoll_ctl(m_watch, EPOLL_CTL_ADD, waiting.descriptor, &event) == 0;
        return;
    }
    unwatch(waiting);
    if (look != HeadReader::Look::Privileged && look != HeadReader::Look::Halt) {
        m_toOpen.push_back(id);
        return;
    }
    const int descriptor = waiting.descriptor;
    m_waiting.erase(id);
    if (DaemonSocket *socket = m_host.open(descriptor, id))
        urgent.push_back(socket);
    else
        m_table.leave(id);
}

bool Doorway::judgeArrived(std::vector<DaemonSocket *> &urgent, const QElapsedTimer &spent, qint64 forMs)
{
    // A crowd the system handed over before its bytes sends them all at once: thousands to
    // judge, each a look and often a close. A step judges what its time allows; the rest
    // wait in the watch (and those found meanwhile here) for the next step.
    for (;;) {
        // Judging one can find another whose bytes came meanwhile.
        while (!m_toLook.empty()) {
            if (spent.elapsed() >= forMs)
                return false;
            const Id id = m_toLook.front();
            m_toLook.pop_front();
            judge(id, urgent);
        }
        if (m_watch < 0)
            return true;
        if (spent.elapsed() >= forMs)
            return false;
        epoll_event events[64];
        const int count = ::epoll_wait(m_watch, events, 64, 0);
        if (count <= 0)
            return true;
        for (int i = 0; i < count; ++i)
            m_toLook.push_back(events[i].data.u64);
    }
}

void Doorway::lookAtWatched()
{
    if (m_turning || m_watch < 0)
        return;
    m_turning = true;
    std::vector<DaemonSocket *> urgent;
    QElapsedTimer spent;
    spent.start();
    judgeArrived(urgent, spent, ListenerLimits::stepMs);
    openQueued(std::max<qint64>(1, ListenerLimits::stepMs - spent.elapsed()));
    m_host.opened(urgent);
    m_turning = false;
    postTurnIfLeft();
}

void Doorway::openQueued(qint64 forMs)
{
    QElapsedTimer spent;
    spent.start();
    while (!m_toOpen.empty() && spent.elapsed() < forMs) {
        const Id id = m_toOpen.front();
        m_toOpen.pop_front();
        // Closed for room meanwhile, or opened already.
        const auto it = m_waiting.find(id);
        if (it == m_waiting.end() || it->second.watched)
            continue;
        const int descriptor = it->second.descriptor;
        m_waiting.erase(it);
        if (!m_host.open(descriptor, id))
            m_table.leave(id);
    }
}

void Doorway::unwatch(Waiting &waiting)
{
    if (std::exchange(waiting.watched, false) && m_watch >= 0)
        ::epoll_ctl(m_watch, EPOLL_CTL_DEL, waiting.descriptor, nullptr);
}

void Doorway::drop(Id id)
{
    if (const auto it = m_waiting.find(id); it != m_waiting.end())
        release(it, false);
}

void Doorway::release(std::map<Id, Waiting>::iterator it, bool busy)
{
    // Closing the descriptor ends its watch as well: the watch holds no other.
    if (busy)
        sayBusy(it->second.descriptor);
    ::close(it->second.descriptor);
    m_table.leave(it->first);
    m_waiting.erase(it);
}

void Doorway::sweep(qint64 idleMs)
{
    std::vector<Id> idle;
    for (const auto &[id, waiting] : m_waiting)
        if (waiting.watched && waiting.taken.elapsed() > idleMs)
            idle.push_back(id);
    for (const Id id : idle)
        drop(id);
}

void Doorway::turnAway(int descriptor)
{
    sayBusy(descriptor);
    ::close(descriptor);
}

void Doorway::sayBusy(int descriptor)
{
    say(descriptor, HeadReader::busyAnswer());
}

void Doorway::say(int descriptor, const QByteArray &answer)
{
    // Dropped by the system without a copy, all it holds at once: what the client sent is
    // not wanted.
    [[maybe_unused]] const ssize_t dropped =
        ::recv(descriptor, nullptr, size_t(std::numeric_limits<int>::max()), MSG_DONTWAIT | MSG_TRUNC);
    if (answer.isEmpty())
        return;
    [[maybe_unused]] const ssize_t sent =
        ::send(descriptor, answer.constData(), size_t(answer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
}
