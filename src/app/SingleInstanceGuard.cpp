#include "SingleInstanceGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceGuard::SingleInstanceGuard(const QString &key)
    : m_key(key), m_sharedmemKey(generateKeyHash(key, QStringLiteral("_sharedmemKey")))
{
    // tempPath() is empty when TMPDIR names a folder that does not exist; the lock must
    // not then land in whatever the working folder is.
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        folder = QStringLiteral("/tmp");
    m_lockFilePath = QDir(folder).filePath(m_sharedmemKey + QStringLiteral(".lock"));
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
    const QByteArray path = QFile::encodeName(m_lockFilePath);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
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
    // The file stays: removing a lock file opens a race between two starting copies.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

QString SingleInstanceGuard::generateKeyHash(const QString &key, const QString &salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(salt.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}
