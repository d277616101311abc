#pragma once

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

// What each client of a crowd does. It never reads an answer (a small receive buffer
// holds what the server sends); it sends opening once connected, then trickle every
// trickleMs while connected; with reconnect, one the server closes connects again at once.
struct Crowd {
    QByteArray opening;
    QByteArray trickle;
    int trickleMs = 2000;
    bool reconnect = false;
    // The i-th client comes from 127.(1 + i / 250).(i % 250 + 1).1, as clients from many
    // machines would.
    bool ownAddresses = true;
    // Added to i for the address: crowds side by side, each from addresses of its own.
    int firstAddress = 0;
};

// The crowd's clients, run in a process of their own: count clients of the crowd on port on
// loopback; it writes a byte to done once each has connected and sent its opening, and ends
// with its parent. Only system calls run here.
[[noreturn]] inline void runCrowd(quint16 port, int count, const Crowd &crowd, int done)
{
    for (int fd = 3; fd < 65536; ++fd)
        if (fd != done)
            ::close(fd);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto connectOne = [&](int client) {
        const int i = client + crowd.firstAddress;
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // A full queue of connections not yet accepted does not hold the crowd.
        const timeval wait{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr =
            htonl((127u << 24) | (unsigned(1 + i / 250) << 16) | (unsigned(i % 250 + 1) << 8) | 1u);
        if ((crowd.ownAddresses && bind(fd, reinterpret_cast<const sockaddr *>(&own), sizeof own) != 0) ||
            connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0) {
            ::close(fd);
            return -1;
        }
        if (!crowd.opening.isEmpty())
            send(fd, crowd.opening.constData(), size_t(crowd.opening.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        return fd;
    };
    std::vector<pollfd> fds(size_t(count), pollfd{-1, 0, 0});
    for (int i = 0; i < count; ++i)
        fds[size_t(i)] = {connectOne(i), POLLRDHUP, 0};
    [[maybe_unused]] const ssize_t told = write(done, "x", 1);
    timespec last{};
    clock_gettime(CLOCK_MONOTONIC, &last);
    for (;;) {
        if (getppid() == 1)
            _exit(0);
        poll(fds.data(), fds.size(), 50);
        for (int i = 0; i < count; ++i) {
            pollfd &client = fds[size_t(i)];
            const bool closed = client.fd < 0 || (client.revents & (POLLRDHUP | POLLHUP | POLLERR));
            if (!closed)
                continue;
            if (client.fd >= 0)
                ::close(client.fd);
            client.fd = crowd.reconnect ? connectOne(i) : -1;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long ms = (now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000;
        if (!crowd.trickle.isEmpty() && ms >= crowd.trickleMs) {
            last = now;
            for (const pollfd &client : fds)
                if (client.fd >= 0)
                    send(client.fd, crowd.trickle.constData(), size_t(crowd.trickle.size()),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
}

// The crowd in a child process forked from this one.
inline pid_t crowdClients(quint16 port, int count, const Crowd &crowd, int done)
{
    const pid_t pid = fork();
    if (pid == 0)
        runCrowd(port, count, crowd, done);
    return pid;
}

// The inodes of the sockets process pid holds.
inline QSet<qint64> socketInodes(qint64 pid)
{
    QSet<qint64> inodes;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return inodes;
    char target[64];
    while (const dirent *entry = readdir(dir)) {
        const QByteArray path = folder + '/' + entry->d_name;
        const ssize_t size = readlink(path.constData(), target, sizeof target - 1);
        if (size > 8 && std::string_view(target, 8) == "socket:[")
            inodes.insert(QByteArray(target + 8, int(size) - 9).toLongLong());
    }
    closedir(dir);
    return inodes;
}

// The connections on port that process pid holds a descriptor of (accepted ones only:
// those still waiting to be accepted have no descriptor yet). The system's table is read
// whole at once, and each socket counted once: read while connections come and go, the
// table can list one twice.
inline int heldConnections(qint64 pid, int port)
{
    const QSet<qint64> inodes = socketInodes(pid);
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QSet<qint64> held;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // Local address, state (0A: listening) and inode.
        if (fields.size() > 9 && fields[1].endsWith(local) && fields[3] != "0A" &&
            inodes.contains(fields[9].toLongLong()))
            held.insert(fields[9].toLongLong());
    }
    return int(held.size());
}

// The descriptors this process holds of connections on its own port (accepted ones, not
// the listening socket), each descriptor asked its own address: a millisecond or less, not
// a read of the system's table of every connection. Exact when called on the thread that
// alone opens and closes them, between two of its events.
inline int portDescriptors(int port)
{
    int held = 0;
    DIR *open = opendir("/proc/self/fd");
    if (!open)
        return -1;
    while (const dirent *entry = readdir(open)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = atoi(entry->d_name);
        sockaddr_in address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t length = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && !listening)
            ++held;
    }
    closedir(open);
    return held;
}

// A blocking connection to port on loopback that waits at most limitMs for each step.
inline int connectTo(int port, int limitMs)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const timeval wait{limitMs / 1000, (limitMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one whole answer, its head and its body; what came, and whole false, when the
// connection ended first.
inline QByteArray readWholeAnswer(int fd, bool *whole = nullptr)
{
    if (whole)
        *whole = false;
    QByteArray answer;
    char chunk[4096];
    for (;;) {
        if (const qsizetype end = answer.indexOf("\r\n\r\n"); end >= 0) {
            const qsizetype at = answer.toLower().indexOf("content-length:");
            const qsizetype length =
                at < 0 ? 0 : answer.mid(at + 15, answer.indexOf('\r', at) - at - 15).trimmed().toInt();
            if (answer.size() >= end + 4 + length) {
                if (whole)
                    *whole = true;
                return answer;
            }
        }
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return answer;
        answer.append(chunk, got);
    }
}

// Reads one whole answer; its status, 0 when none came.
inline int readAnswer(int fd)
{
    bool whole = false;
    const QByteArray answer = readWholeAnswer(fd, &whole);
    return whole ? answer.mid(9, 3).toInt() : 0;
}

// Sends request and reads one whole answer; its status, 0 when none came.
inline int ask(int fd, const QByteArray &request)
{
    if (fd < 0 || send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return 0;
    return readAnswer(fd);
}
