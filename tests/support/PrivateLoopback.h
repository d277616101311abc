#pragma once

// A loopback of the test's own, for tests that must serve on a fixed port (the programmer
// units' 8080) while the simulated machine or anything else holds that port on the host:
// the process moves into a network namespace of its own, whose loopback is brought up,
// before the application or any thread exists (call enter() from the test's initMain).
// As root the namespace is made directly; otherwise inside a user namespace that maps the
// user to itself, where the kernel allows one. Where neither is possible, holderOf() names
// the program that holds a port, for a skip that says why.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <cstring>

namespace PrivateLoopback {

namespace detail {
inline bool writeFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

inline bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}
} // namespace detail

// Empty once the process runs on a loopback of its own; else why not.
inline QString enter()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const int direct = errno;
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return QStringLiteral("no network namespace of its own: %1; %2")
                .arg(QString::fromLocal8Bit(std::strerror(direct)),
                     QString::fromLocal8Bit(std::strerror(errno)));
        // The user stays who it is, so the files it makes are its own.
        if (!detail::writeFile("/proc/self/setgroups", "deny") ||
            !detail::writeFile("/proc/self/uid_map",
                               QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
            !detail::writeFile("/proc/self/gid_map",
                               QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return QStringLiteral("the user namespace could not map the user: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!detail::loopbackUp())
        return QStringLiteral("the namespace's loopback could not be brought up: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

// The program listening on the TCP port here ("sim-units (pid 1234)"), as far as this
// user may see it; empty when nothing listens on it.
inline QString holderOf(quint16 port)
{
    QStringList inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // local address "ADDR:PORT" in hex, state 0A is LISTEN, the inode is field 9.
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            bool ok = false;
            if (fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(&ok, 16) == port && ok)
                inodes << QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields[9]));
        }
    }
    if (inodes.isEmpty())
        return QString();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
            if (length <= 0 || !inodes.contains(QString::fromLatin1(target, int(length))))
                continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            const QString name =
                comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
            return QStringLiteral("%1 (pid %2)")
                .arg(name.isEmpty() ? QStringLiteral("a program") : name, pid);
        }
    }
    return QStringLiteral("a program this user cannot see");
}

// Why the process has no loopback of its own, as forTest() found it; empty when it has.
inline QString &missing()
{
    static QString why;
    return why;
}

// From a test's initMain, before the application or any thread exists.
inline void forTest()
{
    missing() = enter();
}

// Empty when these ports can be served here (on a loopback of the process's own, or free
// on the host); else why not, with the program that holds one, for the test's skip.
inline QString heldPorts(std::initializer_list<quint16> ports)
{
    if (missing().isEmpty())
        return QString();
    for (const quint16 port : ports) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, port))
            return QStringLiteral("port %1 is held by %2 (%3)").arg(port).arg(holderOf(port), missing());
    }
    return QString();
}

} // namespace PrivateLoopback
