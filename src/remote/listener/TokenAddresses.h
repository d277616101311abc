#pragma once

#include <QHostAddress>
#include <QtGlobal>
#include <array>
#include <vector>

// The addresses the token's requests came from lately. A connection taken up from one of
// them before its bytes came is most likely the line controller's: the doorway ranks it
// expected, not silent, so that a crowd's silent newcomers do not take its place while its
// request is on the way. Few addresses are kept (a controller, a dashboard or two); the one
// seen least lately is forgotten first, and one not seen for tokenAddressMs is forgotten.
class TokenAddresses {
public:
    // A request with the token came from there.
    void note(const QHostAddress &address, qint64 nowMs);
    // Whether the peer of this connection is such an address.
    bool knows(int descriptor, qint64 nowMs) const;
    bool knows(const QHostAddress &address, qint64 nowMs) const;
    bool isEmpty() const { return m_seen.empty(); }

private:
    using Key = std::array<quint8, 16>;
    struct Seen {
        Key key;
        qint64 lastMs;
    };
    static Key keyOf(const QHostAddress &address);
    bool knows(const Key &key, qint64 nowMs) const;

    std::vector<Seen> m_seen;
};
