/*
 * Keeps a short list of client addresses, each with the time it was last seen and how many of the
 * token's connections it has open, and turns an entry into a protection on request. Requests and
 * new connections create or refresh an entry through seen(), while an ending connection only
 * updates one that exists. Age is judged on reading: an expired entry gives no protection but
 * stays listed until its room is needed. Callers supply the time, so all calls must use the same
 * clock.
 */
#include "TokenAddresses.h"

#include "ListenerLimits.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>

TokenAddresses::Key TokenAddresses::keyOf(const QHostAddress &address)
{
    // IPv4 as the IPv6 address it maps to: a client seen on either form is one client.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    Key key;
    std::memcpy(key.data(), bytes.c, key.size());
    return key;
}

bool TokenAddresses::peerOf(int descriptor, QHostAddress &address)
{
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&storage), &size) != 0)
        return false;
    address.setAddress(reinterpret_cast<const sockaddr *>(&storage));
    return true;
}

// Ignores age, unlike the const overload, so an expired entry is revived with its counts and a key
// is never listed twice.
TokenAddresses::Seen *TokenAddresses::find(const Key &key)
{
    const auto it =
        std::find_if(m_seen.begin(), m_seen.end(), [&](const Seen &seen) { return seen.key == key; });
    return it == m_seen.end() ? nullptr : &*it;
}

const TokenAddresses::Seen *TokenAddresses::find(const Key &key, qint64 nowMs) const
{
    const auto it = std::find_if(m_seen.begin(), m_seen.end(), [&](const Seen &seen) {
        return seen.key == key && (seen.open > 0 || nowMs - seen.lastMs < ListenerLimits::tokenAddressMs);
    });
    return it == m_seen.end() ? nullptr : &*it;
}

TokenAddresses::Seen &TokenAddresses::seen(const Key &key, qint64 nowMs)
{
    if (Seen *known = find(key)) {
        known->lastMs = nowMs;
        return *known;
    }
    // An address with the token's connections open now is never the one forgotten.
    if (int(m_seen.size()) >= ListenerLimits::tokenAddressesMost) {
        // False sorts before true: an entry with none open and lastMs 900 goes before one with two
        // open and lastMs 100.
        const auto oldest = std::min_element(m_seen.begin(), m_seen.end(), [](const Seen &a, const Seen &b) {
            return std::make_pair(a.open > 0, a.lastMs) < std::make_pair(b.open > 0, b.lastMs);
        });
        m_seen.erase(oldest);
    }
    // The counts start at 0. The reference returned holds only until the list next changes.
    m_seen.push_back({key, nowMs});
    return m_seen.back();
}

void TokenAddresses::note(const QHostAddress &address, qint64 nowMs)
{
    seen(keyOf(address), nowMs);
}

void TokenAddresses::opened(const QHostAddress &address, qint64 nowMs)
{
    Seen &seen = this->seen(keyOf(address), nowMs);
    ++seen.open;
    // The most at once within tokenAddressMs: an older high mark gives way to what is open.
    if (seen.open >= seen.most || nowMs - seen.mostMs > ListenerLimits::tokenAddressMs) {
        seen.most = seen.open;
        seen.mostMs = nowMs;
    }
}

void TokenAddresses::closed(const QHostAddress &address, qint64 nowMs)
{
    if (Seen *seen = find(keyOf(address))) {
        // An entry made anew by note() starts at 0 open, so the count is kept from going negative.
        seen->open = std::max(0, seen->open - 1);
        seen->lastMs = nowMs;
    }
}

TokenAddresses::Protection TokenAddresses::protection(const QHostAddress &address, qint64 nowMs) const
{
    const Key key = keyOf(address);
    const Seen *seen = m_seen.empty() ? nullptr : find(key, nowMs);
    if (!seen)
        return {};
    // The table tells addresses apart by a number, never 0.
    const Origin origin = std::max<Origin>(1, qHashBits(key.data(), key.size()));
    // With a most of 4 and 1 open, the allowance is 4 while the mark is recent and 1 afterwards.
    // An address only noted has 0 and is raised to 1.
    const int lately = nowMs - seen->mostMs > ListenerLimits::tokenAddressMs ? seen->open : seen->most;
    return {origin, std::clamp(lately, 1, ListenerLimits::expectedPerAddressMost)};
}

TokenAddresses::Protection TokenAddresses::protection(int descriptor, qint64 nowMs) const
{
    QHostAddress address;
    if (m_seen.empty() || !peerOf(descriptor, address))
        return {};
    return protection(address, nowMs);
}
