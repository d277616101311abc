#include "TokenAddresses.h"

#include "ListenerLimits.h"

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

void TokenAddresses::note(const QHostAddress &address, qint64 nowMs)
{
    const Key key = keyOf(address);
    const auto it =
        std::find_if(m_seen.begin(), m_seen.end(), [&](const Seen &seen) { return seen.key == key; });
    if (it != m_seen.end()) {
        it->lastMs = nowMs;
        return;
    }
    if (int(m_seen.size()) >= ListenerLimits::tokenAddressesMost)
        m_seen.erase(std::min_element(m_seen.begin(), m_seen.end(),
                                      [](const Seen &a, const Seen &b) { return a.lastMs < b.lastMs; }));
    m_seen.push_back({key, nowMs});
}

bool TokenAddresses::knows(const Key &key, qint64 nowMs) const
{
    return std::any_of(m_seen.begin(), m_seen.end(), [&](const Seen &seen) {
        return seen.key == key && nowMs - seen.lastMs < ListenerLimits::tokenAddressMs;
    });
}

bool TokenAddresses::knows(const QHostAddress &address, qint64 nowMs) const
{
    return !m_seen.empty() && knows(keyOf(address), nowMs);
}

bool TokenAddresses::knows(int descriptor, qint64 nowMs) const
{
    if (m_seen.empty())
        return false;
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&storage), &size) != 0)
        return false;
    QHostAddress address;
    address.setAddress(reinterpret_cast<const sockaddr *>(&storage));
    return knows(keyOf(address), nowMs);
}
