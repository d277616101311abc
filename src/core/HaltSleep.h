#pragma once

#include "ActiveObject.h"
#include "ObjectRegistry.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

// Sleeps ms milliseconds on the calling thread. A sleep longer than 100 ms looks at the
// halt flag every 50 ms and ends as soon as it is set, so no settle time or interval
// from the options holds a halt, a lock or the shut-down behind it. False when a halt
// cut the sleep short.
inline bool sleepUnlessHalted(qint64 ms)
{
    if (ms <= 0)
        return true;
    if (ms <= 100) {
        QThread::msleep(quint64(ms));
        return true;
    }
    const QDeadlineTimer end(ms);
    for (;;) {
        const ActiveObject *active = objectRegistry.activeObject;
        if (active && active->isHalting())
            return false;
        const qint64 left = end.remainingTime();
        if (left <= 0)
            return true;
        QThread::msleep(quint64(std::min<qint64>(left, 50)));
    }
}
