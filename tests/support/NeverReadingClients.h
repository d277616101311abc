#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

// A child process with count connections to port on loopback, each with a small receive
// buffer, that sends requests and never reads an answer; it writes a byte to done once
// all are sent and ends with its parent. With ownAddresses the i-th connection comes from
// 127.(1 + i / 250).(i % 250 + 1).1, as clients from many machines would. Only system
// calls run in the child.
inline pid_t neverReadingClients(quint16 port, int count, const QByteArray &requests, int done,
                                 bool ownAddresses = false)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (int fd = 3; fd < 65536; ++fd)
        if (fd != done)
            ::close(fd);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr =
            htonl((127u << 24) | (unsigned(1 + i / 250) << 16) | (unsigned(i % 250 + 1) << 8) | 1u);
        if ((ownAddresses && bind(fd, reinterpret_cast<const sockaddr *>(&own), sizeof own) != 0) ||
            connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) != 0) {
            ::close(fd);
            continue;
        }
        send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL);
    }
    [[maybe_unused]] const ssize_t told = write(done, "x", 1);
    for (;;) {
        if (getppid() == 1)
            _exit(0);
        const timespec pause{0, 200 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}
