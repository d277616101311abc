#pragma once

#include "ConnectionTable.h"

#include <QHostAddress>
#include <QtGlobal>
#include <array>
#include <vector>

// The addresses the token's requests came from lately. A connection taken up from one of
// them before its bytes came is most likely the line controller's: the doorway ranks it
// expected, not silent, so that a crowd's silent newcomers do not take its place while its
// request is on the way. Few addresses are kept (a controller, a dashboard or two); the one
// seen least lately is forgotten first, and one not seen for tokenAddressMs is forgotten.
//
// What an address may hold expected is what it held of the token's connections at once
// lately (its pool, a poll or two), at most expectedPerAddressMost: on a station every local
// process connects from the controller's own address, and a crowd from there is a crowd.
class TokenAddresses {
public:
    using Origin = ConnectionTable::Origin;

    // A request with the token came from there.
    void note(const QHostAddress &address, qint64 nowMs);
    // A connection from there became the token's, and one such ended.
    void opened(const QHostAddress &address, qint64 nowMs);
    void closed(const QHostAddress &address, qint64 nowMs);
    // The peer of this connection as the table tells addresses apart, 0 when it is no such
    // address, and the expected connections it may hold.
    struct Protection {
        Origin origin = 0;
        int allowance = 0;
    };
    Protection protection(int descriptor, qint64 nowMs) const;
    Protection protection(const QHostAddress &address, qint64 nowMs) const;

private:
    using Key = std::array<quint8, 16>;
    struct Seen {
        Key key;
        qint64 lastMs;
        int open = 0;      // the token's connections from there now
        int most = 0;      // the most of them open at once lately
        qint64 mostMs = 0; // when that was
    };
    static Key keyOf(const QHostAddress &address);
    static bool peerOf(int descriptor, QHostAddress &address);
    Seen *find(const Key &key);
    const Seen *find(const Key &key, qint64 nowMs) const;
    Seen &seen(const Key &key, qint64 nowMs);

    std::vector<Seen> m_seen;
};
