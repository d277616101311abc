#pragma once

#include <QString>

// The stored form of an account's password: "pbkdf2-sha256$<iterations>$<salt>$<key>",
// PBKDF2-HMAC-SHA256 with a random 16-byte salt per row and a 32-byte key, salt and
// key in base64. A copied users.db then gives no password away by a table lookup.
// Older rows hold the bare SHA-256 digest as 64 lowercase hex characters; they still
// verify, and needsRehash tells the caller to store them again in the salted form.
class PasswordHash {
public:
    static constexpr int defaultIterations = 210000;
    // Bounds on a row's count: below, a row is too weak to be believed; above, one
    // check would stall the interface for minutes.
    static constexpr int minIterations = 1000;
    static constexpr int maxIterations = 10000000;

    // A new salted value of password; empty only when the crypto library fails.
    static QString make(const QString &password, int iterations = defaultIterations);
    // True when stored holds password, in either form. Compares in constant time; a
    // value of neither form, or with a count out of bounds, never matches.
    static bool verify(const QString &stored, const QString &password);
    // A legacy digest, or a salted value with fewer iterations than the default.
    static bool needsRehash(const QString &stored);
    // The unsalted digest of the older rows.
    static QString legacyDigest(const QString &password);
};
