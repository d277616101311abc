#include "ConnectionTable.h"

#include <algorithm>

ConnectionTable::Rank ConnectionTable::rankOf(const Holding &h)
{
    if (h.halt)
        return Rank::Kept;
    if (h.token)
        return h.served && !h.begun && !h.whole && !h.held && !h.answering ? Rank::KeptIdle : Rank::Kept;
    if (h.held)
        return Rank::Whole;
    if (h.answering)
        return Rank::Answering;
    if (h.whole)
        return Rank::Whole;
    if (h.begun)
        return Rank::Begun;
    if (h.served)
        return Rank::Served;
    if (h.sent)
        return Rank::Begun;
    return h.expected ? Rank::Expected : Rank::Silent;
}

const char *ConnectionTable::rankName(Rank rank)
{
    static const char *names[rankCount] = {"silent", "expected",  "served",    "begun",
                                           "whole",  "answering", "kept idle", "kept"};
    return names[size_t(rank)];
}

ConnectionTable::ConnectionTable(int bound) : m_bound(std::max(1, bound)) {}

void ConnectionTable::setBound(int bound)
{
    m_bound = std::max(1, bound);
}

int ConnectionTable::doorPlaces() const
{
    return std::min(ListenerLimits::doorPlacesMost, m_bound / 8);
}

ConnectionTable::Rank ConnectionTable::rank(Id id) const
{
    return m_entries.at(id).rank;
}

void ConnectionTable::enter(Id id, Rank rank, qint64 nowMs, Origin origin)
{
    auto &members = m_members[size_t(rank)];
    m_entries[id] = Entry{rank, members.insert(members.end(), id), nowMs, origin};
    m_mostHeld = std::max(m_mostHeld, held());
}

int ConnectionTable::youngExpected(Origin origin, qint64 nowMs) const
{
    // Expected ones are in the order they were taken up: the young ones are at the end, and
    // there are few of them, each address holding at most its allowance.
    int young = 0;
    const auto &expected = m_members[size_t(Rank::Expected)];
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
        const Entry &entry = m_entries.at(*it);
        if (nowMs - entry.since >= expectedMs)
            break;
        young += entry.origin == origin;
    }
    return young;
}

ConnectionTable::Rank ConnectionTable::rankBeforeBytes(Origin origin, int allowance, qint64 nowMs) const
{
    if (origin == 0 || youngExpected(origin, nowMs) >= allowance)
        return Rank::Silent;
    return Rank::Expected;
}

void ConnectionTable::setRank(Id id, Rank rank, qint64 nowMs)
{
    Entry &entry = m_entries.at(id);
    if (entry.rank == rank)
        return;
    auto &to = m_members[size_t(rank)];
    to.splice(to.end(), m_members[size_t(entry.rank)], entry.place);
    entry.rank = rank;
    entry.since = nowMs;
}

void ConnectionTable::taken(Id id, qint64 nowMs)
{
    Entry &entry = m_entries.at(id);
    if (entry.rank != Rank::Answering)
        return;
    auto &members = m_members[size_t(Rank::Answering)];
    members.splice(members.end(), members, entry.place);
    entry.since = nowMs;
}

void ConnectionTable::leave(Id id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_members[size_t(it->second.rank)].erase(it->second.place);
    m_entries.erase(it);
}

bool ConnectionTable::stalled(Id id, qint64 nowMs) const
{
    const Entry &entry = m_entries.at(id);
    return entry.rank == Rank::Answering && nowMs - entry.since >= stallMs;
}

std::optional<ConnectionTable::Id> ConnectionTable::first(Rank rank, std::optional<Id> self) const
{
    for (const Id id : m_members[size_t(rank)])
        if (id != self)
            return id;
    return std::nullopt;
}

std::optional<ConnectionTable::Id> ConnectionTable::firstStalled(qint64 nowMs) const
{
    // Answering connections are in the order their clients last took answers.
    const auto &answering = m_members[size_t(Rank::Answering)];
    if (!answering.empty() && stalled(answering.front(), nowMs))
        return answering.front();
    return std::nullopt;
}

std::optional<ConnectionTable::Id> ConnectionTable::firstExpectedPast(qint64 nowMs,
                                                                      std::optional<Id> self) const
{
    // Expected connections are in the order they were taken up.
    if (const auto victim = first(Rank::Expected, self);
        victim && nowMs - m_entries.at(*victim).since >= expectedMs)
        return victim;
    return std::nullopt;
}

ConnectionTable::Room ConnectionTable::room(Newcomer newcomer, qint64 nowMs, std::optional<Id> self) const
{
    using Kind = Room::Kind;
    // A connection judged by its first bytes is judged as a newcomer whose place is free.
    const int held = this->held() - (self ? 1 : 0);
    const auto without = [&](Rank rank) { return count(rank) - (self && this->rank(*self) == rank ? 1 : 0); };
    // The token's own connections count among those that have sent something: a pool of
    // them, idle or reading slowly, would otherwise hold the door's places, and its next
    // request or halt would find none.
    const int sent = held - without(Rank::Silent) - without(Rank::Expected);
    const bool full = held >= m_bound;
    const bool atDoor = sent >= m_bound - doorPlaces();
    // nothingWhole: the newcomer has no whole request to show, and an expected connection
    // keeps its place for it until expectedMs have passed.
    const auto replace = [&](std::initializer_list<Rank> order, bool nothingWhole = false) -> Room {
        for (const Rank rank : order) {
            std::optional<Id> victim;
            if (rank == Rank::Answering)
                victim = firstStalled(nowMs);
            else if (rank == Rank::Expected && nothingWhole)
                victim = firstExpectedPast(nowMs, self);
            else
                victim = first(rank, self);
            if (victim && victim != self)
                return {Kind::Replace, *victim, rank};
        }
        return {Kind::TurnAway};
    };
    switch (newcomer) {
    case Newcomer::Nothing:
        return full ? replace({Rank::Silent, Rank::Expected}, true) : Room{};
    case Newcomer::Partial:
        if (atDoor)
            return {Kind::TurnAway};
        return full ? replace({Rank::Silent, Rank::Expected}, true) : Room{};
    case Newcomer::Whole:
        if (atDoor)
            return replace({Rank::Answering, Rank::Begun});
        return full ? replace({Rank::Silent, Rank::Answering, Rank::Expected, Rank::Begun}) : Room{};
    case Newcomer::Privileged:
    case Newcomer::Halt:
        break;
    }
    if (!full)
        return Room{};
    // The token's own idle connections last: a pool or a leak of its own gives way to its
    // next request, and a halt, whatever the token holds.
    const Room room =
        replace({Rank::Silent, Rank::Answering, Rank::Served, Rank::Expected, Rank::Begun, Rank::KeptIdle});
    // Every place holds a request in flight: the halt is served on its own connection, one
    // past the bound for as long as that takes.
    if (room.kind == Kind::TurnAway && newcomer == Newcomer::Halt && held <= m_bound)
        return {Kind::Over};
    return room;
}
