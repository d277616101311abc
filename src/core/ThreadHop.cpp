#include "ThreadHop.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace {

// How often a caller that may take the work over asks whether the owner's loop is gone.
constexpr qint64 ownerLookMs = 20;

} // namespace

bool ThreadHop::run(QObject *owner, const std::function<void()> &work, QDeadlineTimer deadline,
                    const std::function<bool()> &ownerGone)
{
    if (!owner || owner->thread() == QThread::currentThread()) {
        work();
        return true;
    }
    struct Hop {
        std::atomic<bool> claimed{false};
        QSemaphore done;
    };
    auto hop = std::make_shared<Hop>();
    // The work is read only by whoever claims it: a hop given up is never touched again, so
    // the caller's work may live on its stack.
    QMetaObject::invokeMethod(
        owner,
        [hop, &work] {
            if (hop->claimed.exchange(true))
                return;
            work();
            hop->done.release();
        },
        Qt::QueuedConnection);
    for (;;) {
        const qint64 remaining = deadline.remainingTime(); // -1: for ever
        const qint64 wait =
            ownerGone ? (remaining < 0 ? ownerLookMs : std::min(remaining, ownerLookMs)) : remaining;
        if (hop->done.tryAcquire(1, int(std::min<qint64>(wait, std::numeric_limits<int>::max()))))
            return true;
        if (ownerGone && ownerGone() && !hop->claimed.exchange(true)) {
            work();
            return true;
        }
        if (deadline.hasExpired() && !hop->claimed.exchange(true))
            return false;
        if (hop->claimed.load() && (deadline.hasExpired() || !ownerGone)) {
            // Taken up: it runs whole, and the caller waits for its end.
            hop->done.acquire();
            return true;
        }
    }
}
