/*
 * Carries one client's bytes over a raw descriptor without ever waiting on it. Writes gather in
 * m_out, and send() passes on what the system takes, called from flush(), from events() when there
 * is room again, or from runLater(). Calls made by the listener emit nothing themselves: they set
 * flags or add to m_sentUnreported and ask the watch for a later round, where runLater() reports.
 * Only events() emits readyRead and bytesWritten directly.
 */
#include "ClientStream.h"

#include "StreamWatch.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void addressOf(int descriptor, bool peer, QHostAddress &address, quint16 &port)
{
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    auto *any = reinterpret_cast<sockaddr *>(&storage);
    // On failure the address stays null and the port 0, as the members were initialised.
    if ((peer ? ::getpeername(descriptor, any, &size) : ::getsockname(descriptor, any, &size)) != 0)
        return;
    address.setAddress(any);
    if (storage.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<sockaddr_in *>(any)->sin_port);
    else if (storage.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<sockaddr_in6 *>(any)->sin6_port);
}

} // namespace

ClientStream::ClientStream(int descriptor, int sendBuffer, StreamWatch &watch, QObject *parent)
    : QObject(parent), m_descriptor(descriptor), m_watch(watch)
{
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    addressOf(descriptor, true, m_peer, m_peerPort);
    addressOf(descriptor, false, m_local, m_localPort);
    m_key = watch.add(this, descriptor);
}

ClientStream::~ClientStream()
{
    abort();
    m_watch.forget(m_key);
}

qint64 ClientStream::bytesAvailable() const
{
    int waiting = 0;
    return m_descriptor >= 0 && ::ioctl(m_descriptor, FIONREAD, &waiting) == 0 ? waiting : 0;
}

QByteArray ClientStream::read(qint64 most)
{
    if (m_descriptor < 0 || most <= 0)
        return {};
    QByteArray bytes(qsizetype(most), Qt::Uninitialized);
    const ssize_t got = ::recv(m_descriptor, bytes.data(), size_t(most), MSG_DONTWAIT);
    if (got > 0) {
        bytes.truncate(got);
        return bytes;
    }
    // The size asked for is above zero here, so 0 can only mean that the client ended its sending.
    if (got == 0)
        m_sendingEnded = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        m_gone = true;
    if (m_sendingEnded || m_gone)
        m_watch.later(this);
    return {};
}

qint64 ClientStream::write(const char *data, qint64 size)
{
    if (!isOpen())
        return -1;
    m_out.append(data, qsizetype(size));
    m_watch.later(this);
    return size;
}

qint64 ClientStream::send()
{
    qint64 sent = 0;
    while (m_descriptor >= 0 && bytesToWrite() > 0) {
        const ssize_t n = ::send(m_descriptor, m_out.constData() + m_outAt, size_t(bytesToWrite()),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            m_outAt += n;
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_gone = true;
            m_watch.later(this);
        }
        break;
    }
    // With 100 bytes queued and 60 taken, 60 > 50 and the last 40 move to the front; with 50 taken
    // nothing moves yet. Waiting for half keeps the copying small against what was sent.
    if (m_outAt == m_out.size()) {
        m_out.clear(); // and its memory, at once
        m_outAt = 0;
    } else if (m_outAt > m_out.size() / 2) {
        // A client that takes its answers slowly does not keep what it took.
        m_out.remove(0, m_outAt);
        m_outAt = 0;
    }
    return sent;
}

bool ClientStream::flush()
{
    const qint64 sent = send();
    if (sent > 0) {
        m_sentUnreported += sent;
        m_watch.later(this);
    }
    if (m_closing && bytesToWrite() == 0)
        finish();
    return sent > 0;
}

void ClientStream::disconnectFromHost()
{
    // A second call stops here. From the first one on isOpen() is false, so write() returns -1 and
    // the queue can only shrink.
    if (m_descriptor < 0 || std::exchange(m_closing, true))
        return;
    if (bytesToWrite() == 0)
        finish();
}

void ClientStream::closeDescriptor()
{
    // Out of the watch while the number is still ours: once closed, the system may give it to a
    // new connection.
    m_watch.remove(m_key, m_descriptor);
    ::close(std::exchange(m_descriptor, -1));
    m_out.clear();
    m_outAt = 0;
    m_gone = true;
}

void ClientStream::finish()
{
    if (m_descriptor < 0)
        return;
    closeDescriptor();
    m_watch.later(this);
}

void ClientStream::abort()
{
    if (m_descriptor < 0)
        return;
    closeDescriptor();
    m_closing = true;
    // Marks the end as already told, so a round still due in runLater() emits no disconnected().
    m_goneReported = true;
}

void ClientStream::putFirst()
{
    if (m_descriptor >= 0)
        m_watch.putFirst(m_key, m_descriptor);
}

void ClientStream::events(quint32 events)
{
    if (events & EPOLLOUT) {
        if (const qint64 sent = send(); sent > 0)
            emit bytesWritten(sent);
        if (m_closing && bytesToWrite() == 0)
            finish();
    }
    // A slot on bytesWritten may have aborted, or finish() closed the descriptor, just above.
    if ((events & EPOLLIN) && m_descriptor >= 0)
        emit readyRead();
    // What came before the end is read first; the end is told after. A half-close ends
    // only the client's sending: what it asked is still answered. A reset, or both sides
    // shut, ends the connection.
    if (events & (EPOLLHUP | EPOLLERR))
        m_gone = true;
    else if (events & EPOLLRDHUP)
        m_sendingEnded = true;
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        m_watch.later(this);
}

void ClientStream::runLater()
{
    m_laterAsked = false;
    if (const qint64 sent = send(); sent > 0)
        m_sentUnreported += sent;
    if (m_closing && bytesToWrite() == 0)
        finish();
    // Zeroed before the slots run, so what a slot flushes is counted for the next round.
    if (m_sentUnreported > 0)
        emit bytesWritten(std::exchange(m_sentUnreported, 0));
    // After finish() above, m_gone is set and disconnected() follows bytesWritten() in this same
    // round. Once gone, a half-close is no longer told.
    if (m_gone && !std::exchange(m_goneReported, true))
        emit disconnected();
    else if (m_sendingEnded && !m_gone && !std::exchange(m_sendingEndReported, true))
        emit sendingEnded();
}
