/*
 * Lets one copy per name run at a time by binding a socket to a name hashed from the key: the
 * kernel refuses a second bind while the first socket is open, and frees the name when the process
 * ends, even by a crash. The constructor only computes the name; tryToRun claims it, and release
 * or the destructor gives it up.
 */
#include "SingleInstanceGuard.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SingleInstanceGuard::SingleInstanceGuard(const QString &key)
    : m_key(key), m_sharedmemKey(generateKeyHash(key, QStringLiteral("_sharedmemKey")))
{
    m_name = QStringLiteral("tovra-guard-") + m_sharedmemKey;
    // Copies started with different values here get different names and can run side by side.
    const QString moved = qEnvironmentVariable(nameVariable);
    if (!moved.isEmpty())
        m_name += QLatin1Char('-') + generateKeyHash(moved, QString());
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    release();
}

bool SingleInstanceGuard::tryToRun()
{
    if (m_fd >= 0)
        return true;
    // Close-on-exec: a child program started later must not keep the machine locked
    // after this copy has gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = m_name.toUtf8();
    // The leading zero byte puts the name in the abstract namespace: no file, no owner.
    const size_t length = std::min(size_t(name.size()), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.constData(), length);
    // The exact length matters, since trailing zero bytes would count as part of an abstract name.
    // The longest name is 12 + 40 + 1 + 40 = 93 bytes, so it is not cut.
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SingleInstanceGuard::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    // Lets the destructor follow an explicit release without closing a descriptor number reused
    // since.
    m_fd = -1;
}

QString SingleInstanceGuard::generateKeyHash(const QString &key, const QString &salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(salt.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}
