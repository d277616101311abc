#pragma once

#include "ListenerLimits.h"

#include <QtGlobal>
#include <array>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

// The connections the HTTP port holds, each with its rank, and the one rule that decides
// who gives up room for a new one. No sockets here: the listener tells the table what each
// connection holds and asks it, for each newcomer, whether it is let in, and for whom.
//
// Ranks, in the order they give up room (each in the order its members entered it):
//   Silent     taken up, no byte of a request sent yet
//   Expected   the same, from an address the token's requests came from lately: the line
//              controller's connection, handed over by a system flooded with connects before
//              its request came. For expectedMs it is not closed for a newcomer that has
//              nothing whole to show either; after that it is a silent one like any other
//   Served     served before, idle between requests
//   Begun      a request's head or body still arriving
//   Whole      a request read whole: ready, held for another thread, being applied
//   Answering  answers written that the client has not taken yet; stalled once it has
//              taken nothing of them for stallMs (a client that never reads)
//   KeptIdle   the token's, served and idle between requests: gives up its place only to
//              the token's own newcomers and halts, when nothing else can go
//   Kept       the token's (while one is set) with a request in flight, or a halt to serve:
//              never closed for room
// Whole, Kept and an Answering connection that is not stalled are never closed for room.
//
// Newcomers, by what their bytes hold when they are judged, and whom they may close:
//   Nothing, Partial   a Silent one, then an Expected one past expectedMs; turned away before
//                      any begun or served one goes
//   Whole              Silent, a stalled one, Expected, Begun; never a served client's
//   Privileged, Halt   Silent, a stalled one, Served, Expected, Begun, then the token's idle
//                      one idle longest (the token's own pool or leak gives way to it)
// A halt is never turned away: with nothing left to close it is let in over the bound
// (Over), served on the connection it came on, and that connection ends with its answer.
// Expected is bounded for each address (origin): a crowd from the line controller's own
// address (every local process on a station shares it) is ranked as the crowd it is once
// that address holds as many expected connections as its token connections lately.
// A silent one is closed for a newcomer with nothing whatever its age: with thousands of
// connects a second, the crowd's silent connections are indistinguishable from a client that
// pauses, and the one silent longest is the likeliest never to speak.
// The last doorPlaces() places are the door's: those that have sent something, the token's
// and halts among them, hold the rest, so that a crowd holding every other place cannot
// turn away a client whose request is a moment behind its connect, nor the token's next
// request whatever the token keeps open. A request begun never passes into them; a whole
// one takes them only from a stalled or begun connection.
class ConnectionTable {
public:
    using Id = quint64;
    enum class Rank : quint8 { Silent, Expected, Served, Begun, Whole, Answering, KeptIdle, Kept };
    static constexpr int rankCount = 8;
    // In the order of HeadReader::Look.
    enum class Newcomer : quint8 { Nothing, Partial, Whole, Privileged, Halt };
    // The address a connection came from, for the expected ones; 0 for none.
    using Origin = quint64;
    static constexpr qint64 stallMs = ListenerLimits::stallMs;
    static constexpr qint64 expectedMs = ListenerLimits::expectedMs;

    // What a connection holds, as the listener knows it; the rank follows from it.
    struct Holding {
        bool sent = false;      // a byte of a request has come
        bool begun = false;     // a request's head or body is arriving
        bool whole = false;     // a request read whole waits to be served or is applied
        bool held = false;      // a request is answered on another thread
        bool answering = false; // answers written and not taken whole by the client
        bool served = false;    // a request of its was served before
        bool token = false;     // the token's: a request with it, or a whole line of it
        bool halt = false;      // a halt that may halt waits to be served
        bool expected = false;  // from an address the token's requests came from lately
    };
    static Rank rankOf(const Holding &holding);
    // For the log: "silent", "expected", "served", "begun", "whole", "answering", "kept idle"
    // or "kept".
    static const char *rankName(Rank rank);

    struct Room {
        // Over: a halt let in past the bound, to be served on its connection and ended with
        // its answer, before anything else is judged.
        enum class Kind : quint8 { Admit, Replace, TurnAway, Over };
        Kind kind = Kind::Admit;
        Id victim = 0;
        Rank victimRank = Rank::Silent;
        // The victim hears 503 before it is closed; a stalled one, whose client takes
        // nothing, is closed without a word in the middle of an answer, and so is the
        // token's idle one, which asked nothing: its client finds it closed, as after the
        // idle limit, and opens another.
        bool victimAnswered() const { return victimRank != Rank::Answering && victimRank != Rank::KeptIdle; }
    };

    explicit ConnectionTable(int bound = 1);
    void setBound(int bound);
    int bound() const { return m_bound; }
    int doorPlaces() const;
    int held() const { return int(m_entries.size()); }
    // The most held since the last time this was asked.
    int takeMostHeld() { return std::exchange(m_mostHeld, held()); }
    int count(Rank rank) const { return int(m_members[size_t(rank)].size()); }
    bool holds(Id id) const { return m_entries.count(id) != 0; }
    Rank rank(Id id) const;
    const std::list<Id> &members(Rank rank) const { return m_members[size_t(rank)]; }

    // origin: the address of an expected one, whose count from there is bounded.
    void enter(Id id, Rank rank, qint64 nowMs, Origin origin = 0);
    // The rank of a connection taken up with nothing from origin (0: an address the token's
    // requests did not come from lately): expected while origin holds fewer than allowance
    // expected ones taken up within expectedMs, silent otherwise.
    Rank rankBeforeBytes(Origin origin, int allowance, qint64 nowMs) const;
    // Expected ones from origin taken up within expectedMs.
    int youngExpected(Origin origin, qint64 nowMs) const;
    // A new rank puts the connection at the end of its members; the same keeps its place.
    void setRank(Id id, Rank rank, qint64 nowMs);
    // An answering connection's client took some of its answers.
    void taken(Id id, qint64 nowMs);
    void leave(Id id);
    bool stalled(Id id, qint64 nowMs) const;

    // Whether a newcomer is let in, and whom it replaces. self: a Silent connection judged
    // by its first bytes, which keeps its own place when let in and loses it when not.
    Room room(Newcomer newcomer, qint64 nowMs, std::optional<Id> self = std::nullopt) const;

private:
    struct Entry {
        Rank rank;
        std::list<Id>::iterator place;
        qint64 since; // entered its rank, or last took answers
        Origin origin;
    };
    std::optional<Id> first(Rank rank, std::optional<Id> self) const;
    std::optional<Id> firstStalled(qint64 nowMs) const;
    std::optional<Id> firstExpectedPast(qint64 nowMs, std::optional<Id> self) const;

    int m_bound;
    int m_mostHeld = 0;
    std::unordered_map<Id, Entry> m_entries;
    std::array<std::list<Id>, rankCount> m_members;
};
