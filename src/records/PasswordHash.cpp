/*
 * Creates and checks stored passwords in two forms, salted PBKDF2 text and a bare SHA-256 digest.
 * verify and needsRehash first test for the digest form, then hand the rest to parse, which
 * refuses anything malformed. The iteration count and salt travel inside each salted value, so a
 * check repeats the derivation with the row's own settings.
 */
#include "records/PasswordHash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

const QLatin1String scheme("pbkdf2-sha256");
constexpr int saltBytes = 16;
// parse refuses a key of any other length, so changing this makes existing salted rows fail to
// verify.
constexpr int keyBytes = 32;

struct Salted {
    // Zero marks a value that could not be parsed; parsed counts start at minIterations, so the
    // two cannot be confused.
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// OpenSSL's PBKDF2: several times faster than a loop of HMACs, so the default count
// still checks a password well within a click.
QByteArray deriveKey(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    // Left uninitialized because the derivation fills it; on failure an empty array is returned in
    // its place.
    QByteArray key(keyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), keyBytes,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        return {};
    return key;
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // The sizes are compared first because CRYPTO_memcmp takes one length for both buffers.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Uppercase digits are refused: toHex in legacyDigest produces lowercase, so a true digest has
// none.
bool isLegacy(const QString &stored)
{
    if (stored.size() != 64)
        return false;
    for (const QChar c : stored)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// The parts of a salted value, or nothing (iterations 0) when it is not one.
Salted parse(const QString &stored)
{
    // The base64 alphabet has no "$", so salt and key cannot add parts to the split.
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != scheme)
        return {};
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < PasswordHash::minIterations || iterations > PasswordHash::maxIterations)
        return {};
    const auto salt =
        QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key =
        QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != keyBytes)
        return {};
    return {iterations, salt.decoded, key.decoded};
}

} // namespace

QString PasswordHash::make(const QString &password, int iterations)
{
    // Keeps make from writing a count that parse would refuse: 500 becomes 1000.
    iterations = qBound(minIterations, iterations, maxIterations);
    QByteArray salt(saltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = deriveKey(password, salt, iterations);
    if (key.isEmpty())
        return {};
    return QStringLiteral("%1$%2$%3$%4")
        .arg(scheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(key.toBase64()));
}

bool PasswordHash::verify(const QString &stored, const QString &password)
{
    if (isLegacy(stored))
        return sameBytes(legacyDigest(password).toLatin1(), stored.toLatin1());
    const Salted salted = parse(stored);
    if (salted.iterations == 0)
        return false;
    // Uses the row's count, not the default, so raising the default leaves older rows verifiable.
    const QByteArray key = deriveKey(password, salted.salt, salted.iterations);
    return !key.isEmpty() && sameBytes(key, salted.key);
}

bool PasswordHash::needsRehash(const QString &stored)
{
    if (isLegacy(stored))
        return true;
    const Salted salted = parse(stored);
    // A row with 100000 iterations is due, one with 210000 is not. An unparsable value gives
    // false, as there is no password to carry over.
    return salted.iterations != 0 && salted.iterations < defaultIterations;
}

QString PasswordHash::legacyDigest(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}
