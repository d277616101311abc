/*
 * Carries SIGINT and SIGTERM out of handler context into the Qt event loop. The handler writes the
 * number as one byte into a process-wide socket pair, and a notifier on the other end wakes
 * onReadable, which emits received(). Handlers are installed only once the pair exists.
 */
#include "TerminationSignals.h"

#include "core/Ex.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // write() may change errno under the code the signal interrupted.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Nothing else is safe here; a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // This instance keeps a null m_notifier, so its destructor leaves the first one's handlers and
    // pair alone.
    if (signalPipe[0] >= 0) {
        qCWarning(lcX) << "termination signals already watched";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        qCCritical(lcX) << "no pipe for termination signals, errno" << errno;
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    setHandler(SIGINT, onSignal);
    setHandler(SIGTERM, onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // Handlers go before the descriptors close, else a late signal would write to a closed or
    // reused one.
    setHandler(SIGINT, SIG_DFL);
    setHandler(SIGTERM, SIG_DFL);
    delete m_notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignals::onReadable()
{
    char byte = 0;
    // The socket is non-blocking, so the read fails once drained and ends the loop.
    while (::read(signalPipe[0], &byte, 1) == 1) {
        qCInfo(lcX) << "signal" << int(byte) << "received";
        emit received(int(byte));
    }
}
