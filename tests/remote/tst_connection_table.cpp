// The rule for room at the HTTP port's bound, alone: random sequences of what clients do
// (connect with nothing, part of a head, a whole request, the token or a halt; be taken up
// silent before their bytes, from an address the token used or another, one at a time or
// a crowd within milliseconds; keep a pool of the token's connections open, or leak them,
// or fill the bound with the token's requests; send the rest;
// be served, held, answered; take their answers or not; go, or be ended by the server after
// an answer; connect again; time passing) drive the connection table as the listener does,
// and after every event what it decided is checked
// against what each connection holds, as this model knows it, and no connection that ended
// is left in the table.

#include "remote/listener/ConnectionTable.h"
#include "remote/listener/ListenerLimits.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <map>
#include <vector>

namespace {

using Table = ConnectionTable;
using Id = Table::Id;
using Newcomer = Table::Newcomer;
using Rank = Table::Rank;

// One connection as its client and the listener know it.
struct Conn {
    Table::Holding h;
    int kind = -1;
    qint64 since = 0;         // entered its kind; for answers waiting, last took some
    Table::Origin origin = 0; // the address it came from, for one taken up with nothing
};

// What a connection holds, told from its holding by this model, not by the table.
enum Kind { KSilent, KExpected, KServed, KBegun, KAnswering, KKeptIdle, KOther };
// The classes the outcomes speak of.
enum Klass { Silent, Served, Begun, Protected, Stalled, Expected, KeptIdle };
constexpr int klassCount = 7;

const char *klassName(int k)
{
    static const char *names[] = {"silent",  "served",   "begun",    "protected",
                                  "stalled", "expected", "kept idle"};
    return names[k];
}

const char *newcomerName(Newcomer n)
{
    static const char *names[] = {"nothing", "partial", "whole", "privileged", "halt"};
    return names[int(n)];
}

int kindOf(const Table::Holding &h)
{
    // The token's, served, nothing in flight: its client keeps it for its next request.
    if (h.token && !h.halt && h.served && !h.begun && !h.whole && !h.held && !h.answering)
        return KKeptIdle;
    if (h.token || h.halt || h.held || h.whole)
        return KOther;
    if (h.answering)
        return KAnswering;
    if (h.begun || (h.sent && !h.served))
        return KBegun;
    if (h.served)
        return KServed;
    return h.expected ? KExpected : KSilent;
}

class Campaign {
public:
    Campaign(quint32 seed, bool token) : m_random(seed), m_seed(seed), m_token(token)
    {
        m_table.setBound(2 + int(m_random.bounded(40)));
        // What each of three addresses the token's requests came from may hold expected.
        for (int &allowance : m_allowance)
            allowance = 1 + int(m_random.bounded(4));
    }

    // Empty while every decision kept the rule; else what broke it.
    QString run(int events)
    {
        for (int i = 0; i < events && m_failure.isEmpty(); ++i) {
            m_event = i;
            step();
            checkTable();
        }
        return m_failure;
    }

private:
    int klassOf(const Conn &c) const
    {
        switch (kindOf(c.h)) {
        case KSilent:
            return Silent;
        case KExpected:
            return Expected;
        case KServed:
            return Served;
        case KBegun:
            return Begun;
        case KAnswering:
            return m_now - c.since >= Table::stallMs ? Stalled : Protected;
        case KKeptIdle:
            return KeptIdle;
        default:
            return Protected;
        }
    }

    bool pastGrace(const Conn &c) const { return m_now - c.since >= Table::expectedMs; }

    void fail(const QString &what)
    {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("seed %1, %2, bound %3, event %4: %5")
                            .arg(m_seed)
                            .arg(m_token ? QStringLiteral("token set") : QStringLiteral("no token"))
                            .arg(m_table.bound())
                            .arg(m_event)
                            .arg(what);
    }

    // The rank the listener gives it, and its kind as the model sees it, both kept up.
    void update(Id id)
    {
        Conn &c = m_conns.at(id);
        if (const int kind = kindOf(c.h); kind != c.kind) {
            c.kind = kind;
            c.since = m_now;
        }
        m_table.setRank(id, Table::rankOf(c.h), m_now);
    }

    // Expected ones from origin taken up within their grace, as this model counts them.
    int youngExpected(Table::Origin origin) const
    {
        int young = 0;
        for (const auto &[id, c] : m_conns)
            young += c.kind == KExpected && c.origin == origin && !pastGrace(c);
        return young;
    }

    // What a newcomer of this kind holds once let in.
    Table::Holding holdingOf(Newcomer look)
    {
        Table::Holding h;
        if (look == Newcomer::Nothing)
            return h;
        h.sent = true;
        if (look == Newcomer::Halt) {
            // With a token set, only a halt with it may halt.
            h.halt = h.whole = true;
            h.token = m_token;
            return h;
        }
        const bool whole = look == Newcomer::Whole || m_random.bounded(2) == 0;
        (whole ? h.whole : h.begun) = true;
        h.token = look == Newcomer::Privileged;
        return h;
    }

    // Without a token set nothing is the token's: a privileged newcomer is a halt.
    Newcomer randomLook()
    {
        const int r = int(m_random.bounded(100));
        const Newcomer look = r < 45   ? Newcomer::Nothing
                              : r < 70 ? Newcomer::Partial
                              : r < 88 ? Newcomer::Whole
                              : r < 95 ? Newcomer::Privileged
                                       : Newcomer::Halt;
        return look == Newcomer::Privileged && !m_token ? Newcomer::Halt : look;
    }

    // Checks one decision against the outcomes, before it is carried out.
    void judge(const Table::Room &room, Newcomer look, std::optional<Id> self)
    {
        using Kind = Table::Room::Kind;
        const QString who = QStringLiteral("a newcomer with %1").arg(QLatin1String(newcomerName(look)));
        const int held = int(m_conns.size()) - (self ? 1 : 0);
        const bool full = held >= m_table.bound();
        // Places of connections that sent something, the token's and halts' among them: a
        // pool the token keeps open leaves the door's places as free as no pool does. The
        // rest of the bound is the door's.
        int spoken = 0;
        int kept = 0;
        int of[klassCount] = {};
        int expectedPast = 0; // expected connections silent for the grace an expected one has
        for (const auto &[id, c] : m_conns) {
            if (id == self)
                continue;
            spoken += c.h.sent || c.h.token || c.h.halt;
            kept += c.h.token || c.h.halt;
            ++of[klassOf(c)];
            expectedPast += klassOf(c) == Expected && pastGrace(c);
        }
        const bool nothingWhole = look == Newcomer::Nothing || look == Newcomer::Partial;
        const bool atDoor = spoken >= m_table.bound() - m_table.doorPlaces();
        if (room.kind == Kind::Replace) {
            if (room.victim == self || !m_conns.count(room.victim))
                return fail(who + QStringLiteral(" replaces no other connection held"));
            const Conn &victim = m_conns.at(room.victim);
            const int k = klassOf(victim);
            if (k == Protected)
                return fail(who + QStringLiteral(" closes a connection with a request read whole, answers "
                                                 "being taken, the token's in flight or a halt"));
            if (k == KeptIdle && look != Newcomer::Privileged && look != Newcomer::Halt)
                return fail(who + QStringLiteral(" closes the token's idle connection"));
            if (nothingWhole && k != Silent && !(k == Expected && pastGrace(victim)))
                return fail(who + QStringLiteral(" closes a %1 connection, silent for %2 ms")
                                      .arg(QLatin1String(klassName(k)))
                                      .arg(m_now - victim.since));
            if (look == Newcomer::Whole && k == Served)
                return fail(who + QStringLiteral(" closes a served client's kept connection"));
            if (room.victimAnswered() != (k != Stalled && k != KeptIdle))
                return fail(who + QStringLiteral(" closes a %1 connection %2")
                                      .arg(QLatin1String(klassName(k)),
                                           room.victimAnswered() ? QStringLiteral("with a 503")
                                                                 : QStringLiteral("without a 503")));
            // Never the newest of its kind: the one that has been so longest.
            for (const auto &[id, c] : m_conns)
                if (id != room.victim && id != self && klassOf(c) == k && c.since < victim.since)
                    return fail(who + QStringLiteral(" closes a %1 connection while an older one is held")
                                          .arg(QLatin1String(klassName(k))));
        }
        // Whom the newcomer may close, first to last: a silent one before anyone else, and
        // for one with no whole request nobody else but an expected one past its grace.
        std::vector<int> order;
        switch (look) {
        case Newcomer::Nothing:
        case Newcomer::Partial:
            order = {Silent, Expected};
            break;
        case Newcomer::Whole:
            order = atDoor ? std::vector<int>{Stalled, Begun}
                           : std::vector<int>{Silent, Stalled, Expected, Begun};
            break;
        case Newcomer::Privileged:
        case Newcomer::Halt:
            order = {Silent, Stalled, Served, Expected, Begun, KeptIdle};
            break;
        }
        Kind expected = Kind::Admit;
        int victimKlass = -1;
        if (look == Newcomer::Partial && atDoor) {
            expected = Kind::TurnAway;
        } else if (full || (look == Newcomer::Whole && atDoor)) {
            expected = Kind::TurnAway;
            for (const int k : order)
                if ((k == Expected && nothingWhole) ? expectedPast > 0 : of[k] > 0) {
                    expected = Kind::Replace;
                    victimKlass = k;
                    break;
                }
            // Nothing left to close: a halt is served on its own connection, past the bound,
            // which it holds for no longer than that.
            if (expected == Kind::TurnAway && look == Newcomer::Halt && held == m_table.bound())
                expected = Kind::Over;
        }
        if (look == Newcomer::Halt && room.kind == Kind::TurnAway)
            return fail(who + QStringLiteral(" turned away: every halt is served"));
        // Whatever a crowd without the token holds, only the token's own connections (or
        // halts) can take the door's places from the token.
        if (m_token && look == Newcomer::Privileged && room.kind == Kind::TurnAway &&
            kept < m_table.doorPlaces())
            return fail(who + QStringLiteral(" turned away while the token holds %1 places").arg(kept));
        static const char *kinds[] = {"let in", "let in for another", "turned away", "let in past the bound"};
        if (room.kind != expected)
            return fail(who +
                        QStringLiteral(" %1, not %2 (%3 held: %4 silent, %5 expected (%6 past the grace), %7 "
                                       "served, %8 begun, %9 stalled, %10 protected)")
                            .arg(QLatin1String(kinds[int(room.kind)]), QLatin1String(kinds[int(expected)]))
                            .arg(held)
                            .arg(of[Silent])
                            .arg(of[Expected])
                            .arg(expectedPast)
                            .arg(of[Served])
                            .arg(of[Begun])
                            .arg(of[Stalled])
                            .arg(of[Protected] + of[KeptIdle]));
        if (room.kind == Kind::Replace && klassOf(m_conns.at(room.victim)) != victimKlass)
            fail(who + QStringLiteral(" closes a %1 connection while a %2 one is held")
                           .arg(QLatin1String(klassName(klassOf(m_conns.at(room.victim)))),
                                QLatin1String(klassName(victimKlass))));
    }

    // However a connection ends, and whichever side ends it.
    void end(Id id)
    {
        m_table.leave(id);
        m_conns.erase(id);
        m_ended.push_back(id);
    }

    void closeForRoom(Id id)
    {
        end(id);
        ++m_closed;
    }

    std::optional<Id> admit(Newcomer look)
    {
        const Table::Room room = m_table.room(look, m_now);
        judge(room, look, std::nullopt);
        if (room.kind == Table::Room::Kind::TurnAway)
            return std::nullopt;
        if (room.kind == Table::Room::Kind::Replace)
            closeForRoom(room.victim);
        const Id id = ++m_next;
        Conn &c = m_conns[id];
        c.h = holdingOf(look);
        if (look == Newcomer::Nothing && m_token && m_random.bounded(2) == 0) {
            // Taken up before its bytes from one of the addresses the token's requests came
            // from: expected while that address holds fewer young expected ones than it may.
            const int address = int(m_random.bounded(3));
            c.origin = Table::Origin(address + 1);
            c.h.expected = youngExpected(c.origin) < m_allowance[address];
            const Rank given = m_table.rankBeforeBytes(c.origin, m_allowance[address], m_now);
            if ((given == Rank::Expected) != c.h.expected)
                fail(QStringLiteral("a connection from address %1 taken up %2, with %3 of %4 expected")
                         .arg(address + 1)
                         .arg(QLatin1String(Table::rankName(given)))
                         .arg(youngExpected(c.origin))
                         .arg(m_allowance[address]));
        }
        c.kind = kindOf(c.h);
        c.since = m_now;
        m_table.enter(id, Table::rankOf(c.h), m_now, c.origin);
        if (room.kind == Table::Room::Kind::Over) {
            // Served on its own connection, which ends with its answer.
            end(id);
            return std::nullopt;
        }
        return id;
    }

    // A silent connection's first bytes come.
    void firstBytes(Id id)
    {
        Newcomer look = Newcomer(1 + m_random.bounded(4));
        if (look == Newcomer::Privileged && !m_token)
            look = Newcomer::Halt;
        const Table::Room room = m_table.room(look, m_now, id);
        judge(room, look, id);
        if (room.kind == Table::Room::Kind::TurnAway)
            return closeForRoom(id);
        if (room.kind == Table::Room::Kind::Replace)
            closeForRoom(room.victim);
        m_conns.at(id).h = holdingOf(look);
        update(id);
        if (room.kind == Table::Room::Kind::Over)
            end(id);
    }

    template <class Pick> std::optional<Id> any(Pick pick)
    {
        std::vector<Id> ids;
        for (const auto &[id, c] : m_conns)
            if (pick(c.h))
                ids.push_back(id);
        if (ids.empty())
            return std::nullopt;
        return ids[m_random.bounded(quint32(ids.size()))];
    }

    void step()
    {
        switch (m_random.bounded(17)) {
        case 15: // the token's requests fill the places: many sent at once, each on a
                 // connection of its own, or a pool kept, or leaked
            for (int i = int(m_random.bounded(1, 2 * m_table.bound())); i > 0; --i)
                if (const auto id = admit(m_token ? Newcomer::Privileged : Newcomer::Halt);
                    id && m_random.bounded(2) == 0) {
                    Conn &c = m_conns.at(*id);
                    c.h.begun = c.h.whole = c.h.halt = false;
                    c.h.served = true;
                    update(*id);
                }
            return;
        case 16: // a halt on a connection of its own
            admit(Newcomer::Halt);
            return;
        case 0:
        case 1:
        case 2: // a newcomer, or a client closed before that connects again
            admit(randomLook());
            return;
        case 11: // taken up silent, its bytes not there yet (the system's wait for them ran out)
            admit(Newcomer::Nothing);
            return;
        case 13: // the token (or a halt) opens one more of a pool of connections, idle once served
            if (const auto id = admit(m_token ? Newcomer::Privileged : Newcomer::Halt)) {
                Conn &c = m_conns.at(*id);
                c.h.begun = c.h.whole = c.h.halt = false;
                c.h.served = true;
                update(*id);
            }
            return;
        case 14: // a crowd taken up before its bytes, a few milliseconds apart (flooded with connects)
            for (int i = int(m_random.bounded(1, 40)); i > 0; --i) {
                m_now += m_random.bounded(3);
                admit(Newcomer::Nothing);
            }
            return;
        case 12: // the server ends a connection after its answer (Connection: close)
            if (const auto id = any([](const auto &h) { return h.answering || h.served; })) {
                Conn &c = m_conns.at(*id);
                c.h.answering = false;
                update(*id);
                end(*id);
            }
            return;
        case 3:
            if (const auto id = any([](const auto &h) { return !h.sent; }))
                firstBytes(*id);
            return;
        case 4: // the rest of a head or body; its token line may be among it
            if (const auto id = any([](const auto &h) { return h.begun; })) {
                Conn &c = m_conns.at(*id);
                c.h.begun = false;
                c.h.whole = true;
                c.h.token = c.h.token || (m_token && m_random.bounded(4) == 0);
                update(*id);
            }
            return;
        case 5: // served: held for another thread, or answered
            if (const auto id = any([](const auto &h) { return h.whole && !h.held; })) {
                Conn &c = m_conns.at(*id);
                c.h.whole = false;
                c.h.halt = false;
                c.h.served = true;
                (m_random.bounded(3) == 0 ? c.h.held : c.h.answering) = true;
                update(*id);
            }
            return;
        case 6: // an answer held on another thread is written
            if (const auto id = any([](const auto &h) { return h.held; })) {
                Conn &c = m_conns.at(*id);
                c.h.held = false;
                c.h.answering = true;
                update(*id);
            }
            return;
        case 7: // the client takes some of its answers, or all of them
            if (const auto id = any([](const auto &h) { return h.answering && !h.held; })) {
                Conn &c = m_conns.at(*id);
                if (m_random.bounded(2) == 0) {
                    c.h.answering = false;
                } else if (c.kind == KAnswering) {
                    c.since = m_now;
                    m_table.taken(*id, m_now);
                }
                update(*id);
            }
            return;
        case 8: // a served client asks again, in part or whole
            if (const auto id = any([](const auto &h) {
                    return h.served && !h.begun && !h.whole && !h.held && !h.answering;
                })) {
                Conn &c = m_conns.at(*id);
                (m_random.bounded(2) == 0 ? c.h.begun : c.h.whole) = true;
                c.h.halt = !m_token && c.h.whole && m_random.bounded(5) == 0;
                update(*id);
            }
            return;
        case 9: // a client goes, whatever its connection holds
            if (const auto id = any([](const auto &) { return true; }))
                end(*id);
            return;
        default: // time passes: answers not taken stall, silent connections of every age
            m_now += m_random.bounded(2) ? m_random.bounded(700) : m_random.bounded(20);
            for (auto &[id, c] : m_conns)
                update(id);
            return;
        }
    }

    void checkTable()
    {
        if (m_table.held() != int(m_conns.size()))
            fail(QStringLiteral("the table holds %1, the model %2").arg(m_table.held()).arg(m_conns.size()));
        if (m_table.held() > m_table.bound())
            fail(QStringLiteral("%1 held past the bound").arg(m_table.held()));
        // What one address may hold protected is bounded, whatever a crowd from it does.
        for (int address = 0; address < 3; ++address)
            if (const int young = m_table.youngExpected(Table::Origin(address + 1), m_now);
                young > m_allowance[address] || young != youngExpected(Table::Origin(address + 1)))
                fail(QStringLiteral("address %1 holds %2 expected (the model %3), %4 allowed")
                         .arg(address + 1)
                         .arg(young)
                         .arg(youngExpected(Table::Origin(address + 1)))
                         .arg(m_allowance[address]));
        int ranked = 0;
        for (int rank = 0; rank < Table::rankCount; ++rank)
            ranked += m_table.count(Rank(rank));
        if (ranked != m_table.held())
            fail(QStringLiteral("the ranks count %1, the table %2").arg(ranked).arg(m_table.held()));
        // Ids are never used twice: one that ended and is still held, or still among a rank's
        // members, would keep a place no client has.
        for (const Id id : m_ended) {
            if (m_table.holds(id))
                fail(QStringLiteral("connection %1 ended and is still held").arg(id));
            for (int rank = 0; rank < Table::rankCount; ++rank) {
                const auto &members = m_table.members(Rank(rank));
                if (std::find(members.begin(), members.end(), id) != members.end())
                    fail(QStringLiteral("connection %1 ended and is still %2")
                             .arg(id)
                             .arg(QLatin1String(Table::rankName(Rank(rank)))));
            }
        }
        // Those checked once stay checked: each ends once.
        m_ended.clear();
    }

    QRandomGenerator m_random;
    quint32 m_seed;
    bool m_token;
    Table m_table;
    std::map<Id, Conn> m_conns;
    Id m_next = 0;
    qint64 m_now = 0;
    int m_event = 0;
    int m_closed = 0;
    int m_allowance[3] = {};
    std::vector<Id> m_ended; // since the last check
    QString m_failure;
};

} // namespace

class TstConnectionTable : public QObject {
    Q_OBJECT

private slots:
    void randomSequencesKeepTheRule();
    void reconnectingCrowd_data();
    void reconnectingCrowd();
    void tokenPoolLeavesTheDoorFree_data();
    void tokenPoolLeavesTheDoorFree();
    void expectedConnectionOutlivesSilentNewcomers();
    void crowdFromTheTokensAddress_data();
    void crowdFromTheTokensAddress();
};

void TstConnectionTable::randomSequencesKeepTheRule()
{
    // A seed given in the environment replays one failure.
    const QByteArray given = qgetenv("ROOM_SEED");
    const quint32 first = given.isEmpty() ? QRandomGenerator::global()->generate() : given.toUInt();
    const int runs = given.isEmpty() ? 300 : 1;
    for (int run = 0; run < runs; ++run) {
        const quint32 seed = first + quint32(run);
        for (const bool token : {false, true}) {
            const QString failure = Campaign(seed, token).run(3000);
            QVERIFY2(failure.isEmpty(),
                     qPrintable(failure + QStringLiteral(" (replay: ROOM_SEED=%1)").arg(seed)));
        }
    }
}

void TstConnectionTable::reconnectingCrowd_data()
{
    using Kind = Table::Room::Kind;
    QTest::addColumn<int>("crowdRank");
    QTest::addColumn<int>("newcomer");
    QTest::addColumn<int>("outcome"); // in place of the first of the crowd, turned away, or past the bound
    // A bound of 16 (two door places) full of one kind of connection, all held longer than
    // a client takes to stall.
    QTest::newRow("silent crowd, a client with nothing yet")
        << int(Rank::Silent) << int(Newcomer::Nothing) << int(Kind::Replace);
    QTest::newRow("silent crowd, a whole request")
        << int(Rank::Silent) << int(Newcomer::Whole) << int(Kind::Replace);
    QTest::newRow("trickling crowd, one more trickling")
        << int(Rank::Begun) << int(Newcomer::Partial) << int(Kind::TurnAway);
    QTest::newRow("trickling crowd, a whole request")
        << int(Rank::Begun) << int(Newcomer::Whole) << int(Kind::Replace);
    QTest::newRow("served clients, a whole request")
        << int(Rank::Served) << int(Newcomer::Whole) << int(Kind::TurnAway);
    QTest::newRow("served clients, the token")
        << int(Rank::Served) << int(Newcomer::Privileged) << int(Kind::Replace);
    QTest::newRow("never reading, a whole request")
        << int(Rank::Answering) << int(Newcomer::Whole) << int(Kind::Replace);
    QTest::newRow("requests read whole, the token")
        << int(Rank::Whole) << int(Newcomer::Privileged) << int(Kind::TurnAway);
    QTest::newRow("requests read whole, a halt")
        << int(Rank::Whole) << int(Newcomer::Halt) << int(Kind::Over);
    // The token's own connections fill the bound: a pool kept alive or leaked, idle between
    // requests, gives way to its next request and its halt, the one idle longest first, and
    // to nobody else; its requests in flight (sent at once, each on a connection of its own)
    // leave its next request turned away, never its halt.
    QTest::newRow("the token's idle pool, its next request")
        << int(Rank::KeptIdle) << int(Newcomer::Privileged) << int(Kind::Replace);
    QTest::newRow("the token's idle pool, a halt with it")
        << int(Rank::KeptIdle) << int(Newcomer::Halt) << int(Kind::Replace);
    QTest::newRow("the token's idle pool, a whole request without it")
        << int(Rank::KeptIdle) << int(Newcomer::Whole) << int(Kind::TurnAway);
    QTest::newRow("the token's idle pool, a client with nothing yet")
        << int(Rank::KeptIdle) << int(Newcomer::Nothing) << int(Kind::TurnAway);
    QTest::newRow("the token's requests in flight, its next request")
        << int(Rank::Kept) << int(Newcomer::Privileged) << int(Kind::TurnAway);
    QTest::newRow("the token's requests in flight, a halt with it")
        << int(Rank::Kept) << int(Newcomer::Halt) << int(Kind::Over);
}

// What a crowd of one kind filling the bound leaves a newcomer.
void TstConnectionTable::reconnectingCrowd()
{
    QFETCH(int, crowdRank);
    QFETCH(int, newcomer);
    QFETCH(int, outcome);
    Table table(16);
    for (Id id = 1; id <= 16; ++id)
        table.enter(id, Rank(crowdRank), 0);
    const Table::Room room = table.room(Newcomer(newcomer), Table::stallMs);
    QCOMPARE(int(room.kind), outcome);
    if (room.kind == Table::Room::Kind::Replace) {
        QCOMPARE(room.victim, Id(1));
        // The token's idle connection asked nothing: it is closed without a 503.
        QCOMPARE(room.victimAnswered(),
                 crowdRank != int(Rank::KeptIdle) && crowdRank != int(Rank::Answering));
    }
    // Past the bound only while a halt is served: a second one finds the first still held.
    if (room.kind == Table::Room::Kind::Over) {
        table.enter(17, Rank::Kept, 0);
        QCOMPARE(table.room(Newcomer::Halt, Table::stallMs).kind, Table::Room::Kind::TurnAway);
    }
}

void TstConnectionTable::tokenPoolLeavesTheDoorFree_data()
{
    QTest::addColumn<int>("pool");
    QTest::addColumn<int>("crowd");
    // A bound of 64: eight door places.
    QTest::newRow("no pool, a never-reading crowd") << 0 << int(Rank::Answering);
    QTest::newRow("a pool of 12, a never-reading crowd") << 12 << int(Rank::Answering);
    QTest::newRow("a pool of 12, requests held for the machine") << 12 << int(Rank::Whole);
    QTest::newRow("a pool of 40, a never-reading crowd") << 40 << int(Rank::Answering);
    QTest::newRow("a pool of 56, requests held for the machine") << 56 << int(Rank::Whole);
}

// The token keeps a pool of connections open (idle, or slowly reading), more than the door
// has places; then a crowd comes whose connections may not be closed for room for a while
// (answers not stalled yet, requests held for the machine). The token's next connections,
// as many as the door has places, are let in, every one.
void TstConnectionTable::tokenPoolLeavesTheDoorFree()
{
    QFETCH(int, pool);
    QFETCH(int, crowd);
    Table table(64);
    const int door = table.doorPlaces();
    QCOMPARE(door, 8);
    Id next = 0;
    for (int i = 0; i < pool; ++i)
        table.enter(++next, Rank::Kept, 0);
    int crowdIn = 0;
    for (int i = 0; i < 200; ++i) {
        const Table::Room room = table.room(Newcomer::Whole, 0);
        QCOMPARE_NE(room.kind, Table::Room::Kind::Replace); // nothing the crowd may close
        if (room.kind == Table::Room::Kind::Admit) {
            table.enter(++next, Rank(crowd), 0);
            ++crowdIn;
        }
    }
    QCOMPARE(crowdIn, 64 - door - pool);
    for (int i = 0; i < door; ++i) {
        const Table::Room room = table.room(Newcomer::Privileged, 0);
        QVERIFY2(room.kind == Table::Room::Kind::Admit,
                 qPrintable(QStringLiteral("the token's %1th").arg(i + 1)));
        table.enter(++next, Rank::Kept, 0);
    }
}

// A crowd connecting thousands of times a second fills every place with connections the
// system handed over before their bytes; among them is one from the address the token's
// requests come from. Newcomers with nothing take the places of the crowd's, the ones taken
// up longest ago first, however young, never the expected one within its grace; with only
// it left to take, they are turned away, until its grace is over.
void TstConnectionTable::expectedConnectionOutlivesSilentNewcomers()
{
    Table table(16);
    Id next = 0;
    for (int i = 0; i < 8; ++i)
        table.enter(++next, Rank::Silent, i);
    const Id expected = ++next;
    table.enter(expected, Rank::Expected, 8);
    for (int i = 0; i < 7; ++i)
        table.enter(++next, Rank::Silent, 9 + i);
    qint64 now = 20;
    for (int i = 0; i < 200; ++i, ++now) {
        const Table::Room room = table.room(i % 2 ? Newcomer::Nothing : Newcomer::Partial, now);
        QCOMPARE(room.kind, Table::Room::Kind::Replace);
        QCOMPARE(room.victimRank, Rank::Silent);
        QCOMPARE(room.victim, table.members(Rank::Silent).front());
        table.leave(room.victim);
        table.enter(++next, Rank::Silent, now);
    }
    QVERIFY(table.holds(expected));
    for (const Id id : std::list<Id>(table.members(Rank::Silent)))
        table.leave(id);
    for (int i = 0; i < 15; ++i)
        table.enter(++next, Rank::Expected, now);
    QCOMPARE(table.room(Newcomer::Nothing, 8 + Table::expectedMs - 1).kind, Table::Room::Kind::TurnAway);
    const Table::Room late = table.room(Newcomer::Nothing, 8 + Table::expectedMs);
    QCOMPARE(late.kind, Table::Room::Kind::Replace);
    QCOMPARE(late.victim, expected);
    // A whole request, and the token, take its place before a begun one's.
    table.enter(1000, Rank::Begun, 0);
    table.leave(next);
    QCOMPARE(table.room(Newcomer::Whole, now).victim, expected);
    QCOMPARE(table.room(Newcomer::Privileged, now).victim, expected);
}

void TstConnectionTable::crowdFromTheTokensAddress_data()
{
    QTest::addColumn<int>("allowance");
    // The token's connections held at once lately from its address: one poll at a time, a
    // pool, and a leak (capped).
    QTest::newRow("one at a time") << 1;
    QTest::newRow("a pool of 4") << 4;
    QTest::newRow("a leak, capped") << ListenerLimits::expectedPerAddressMost;
}

// A crowd of silent clients reconnecting from the line controller's own address (every local
// process of a station shares it), handed over before their bytes every 2 ms, ten times the
// bound. Only as many as the address may hold are expected at once; the rest are the crowd's
// silent ones, which newcomers with nothing replace, so that none is turned away: the line
// controller's own connection handed over before its request, from that address or another,
// is let in as any newcomer is, and keeps its place while the crowd takes the older ones'.
void TstConnectionTable::crowdFromTheTokensAddress()
{
    QFETCH(int, allowance);
    constexpr Table::Origin controller = 7;
    Table table(64);
    Id next = 0;
    qint64 now = 0;
    int turnedAway = 0;
    int mostExpected = 0;
    for (int i = 0; i < 640; ++i, now += 2) {
        const Rank rank = table.rankBeforeBytes(controller, allowance, now);
        const Table::Room room = table.room(Newcomer::Nothing, now);
        if (room.kind == Table::Room::Kind::TurnAway) {
            ++turnedAway;
            continue;
        }
        if (room.kind == Table::Room::Kind::Replace)
            table.leave(room.victim);
        table.enter(++next, rank, now, controller);
        mostExpected = std::max(mostExpected, table.youngExpected(controller, now));
    }
    QCOMPARE(turnedAway, 0);
    QCOMPARE(mostExpected, allowance);
    QVERIFY(table.youngExpected(controller, now) <= allowance);
    // The controller's connection before its request: let in, and not the next to go.
    const Rank mine = table.rankBeforeBytes(controller, allowance, now);
    const Table::Room room = table.room(Newcomer::Nothing, now);
    QCOMPARE(room.kind, Table::Room::Kind::Replace);
    table.leave(room.victim);
    const Id controllers = ++next;
    table.enter(controllers, mine, now, controller);
    for (int i = 0; i < 32; ++i) {
        const Table::Room later = table.room(Newcomer::Nothing, ++now);
        QCOMPARE(later.kind, Table::Room::Kind::Replace);
        QCOMPARE_NE(later.victim, controllers);
        table.leave(later.victim);
        table.enter(++next, table.rankBeforeBytes(controller, allowance, now), now, controller);
    }
}

QTEST_GUILESS_MAIN(TstConnectionTable)
#include "tst_connection_table.moc"
