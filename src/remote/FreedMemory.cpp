#include "FreedMemory.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <atomic>
#include <malloc.h>

namespace {

// One gate for the whole program: the heap is one, whichever thread asks.
QMutex gateLock;
QDeadlineTimer nextAllowed(0);
std::atomic<int> handed{0};
// A request put off waits on the thread that made it, one at a time there; a thread that
// ends takes its own with it and leaves the others' be.
thread_local bool putOff = false;

} // namespace

void FreedMemory::note(qint64 held)
{
    m_most = std::max(m_most, held);
    if (m_most - held <= stepBytes)
        return;
    handBack();
    m_most = held;
}

bool FreedMemory::handBack()
{
    {
        QMutexLocker locked(&gateLock);
        if (!nextAllowed.hasExpired()) {
            if (!std::exchange(putOff, true))
                QTimer::singleShot(int(std::max<qint64>(1, nextAllowed.remainingTime())), [] {
                    putOff = false;
                    handBack();
                });
            return false;
        }
        nextAllowed.setRemainingTime(spacingMs);
    }
    malloc_trim(0);
    ++handed;
    return true;
}

int FreedMemory::handedBack()
{
    return handed;
}
