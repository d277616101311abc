#include "DurableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

QString DurableFile::syncContents(QSaveFile &file)
{
    if (!file.flush())
        return file.errorString();
    if (::fdatasync(file.handle()) != 0)
        return systemCause();
    return {};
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
