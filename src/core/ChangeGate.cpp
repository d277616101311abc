/*
 * Counts the changes being applied and, once shut, turns new ones away while the closing thread
 * waits for the count to reach zero. Flag and count share one lock, so no change slips in between.
 */
#include "ChangeGate.h"

#include "Ex.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex gateLock;
bool shutNow = false;
int inside = 0;

} // namespace

namespace ChangeGate {

bool enter()
{
    QMutexLocker lock(&gateLock);
    if (shutNow)
        return false;
    ++inside;
    return true;
}

void leave()
{
    QMutexLocker lock(&gateLock);
    --inside;
}

void shut(const std::function<void()> &serve, QDeadlineTimer deadline)
{
    {
        QMutexLocker lock(&gateLock);
        shutNow = true;
    }
    for (;;) {
        {
            QMutexLocker lock(&gateLock);
            if (inside <= 0)
                return;
            if (deadline.hasExpired()) {
                qCWarning(lcX) << "the close goes on with" << inside << "changes still being applied";
                return;
            }
        }
        // Runs with the lock released, so that leave can take gateLock meanwhile.
        if (serve)
            serve();
    }
}

bool isShut()
{
    QMutexLocker lock(&gateLock);
    return shutNow;
}

void open()
{
    QMutexLocker lock(&gateLock);
    shutNow = false;
}

} // namespace ChangeGate
