#include "DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemCause()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString DurableFile::replace(const QString &path, const QByteArray &contents, bool *renamed)
{
    if (renamed)
        *renamed = false;
    const QByteArray target = QFile::encodeName(path);
    // A name of its own beside the file, never one another writer uses (O_EXCL).
    QByteArray aside;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 16; ++tries) {
        aside = target + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return systemCause();
    // The file keeps the mode it had; a new one takes the usual one.
    struct stat old {};
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    QString cause;
    for (qsizetype done = 0; cause.isEmpty() && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            cause = n < 0 ? systemCause() : QStringLiteral("nothing written");
        else
            done += n;
    }
    // The one sync of the contents, before the rename: a cut finds the old file or the new.
    if (cause.isEmpty() && ::fdatasync(fd) != 0)
        cause = systemCause();
    if (::close(fd) != 0 && cause.isEmpty())
        cause = systemCause();
    if (cause.isEmpty() && ::rename(aside.constData(), target.constData()) != 0)
        cause = systemCause();
    if (!cause.isEmpty()) {
        ::unlink(aside.constData());
        return cause;
    }
    if (renamed)
        *renamed = true;
    return syncFolderOf(path);
}

QString DurableFile::syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemCause();
    QString cause;
    if (::fsync(fd) != 0)
        cause = systemCause();
    ::close(fd);
    return cause;
}

QString DurableFile::syncFolderOf(const QString &path)
{
    return syncFolder(QFileInfo(path).absolutePath());
}

QString DurableFile::makeFolder(const QString &folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(path).isDir())
        return {};
    const QString above = QFileInfo(path).absolutePath();
    if (above != path)
        if (const QString cause = makeFolder(above); !cause.isEmpty())
            return cause;
    // Made meanwhile by another is as good; a file in its place is not.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        const int error = errno;
        if (error != EEXIST || !QFileInfo(path).isDir())
            return QString::fromLocal8Bit(std::strerror(error));
    }
    return syncFolder(above);
}
