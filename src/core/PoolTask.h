#pragma once

#include "ActiveObject.h"
#include "EnterLeaveGuard.h"
#include "ObjectRegistry.h"
#include "XRay.h"

#include <QThreadPool>
#include <utility>

// Runs a task on the global pool with its thread registered under id for its duration;
// nothing it throws leaves it.
template <typename F> void startPoolTask(int id, F &&task)
{
    QThreadPool::globalInstance()->start([id, task = std::forward<F>(task)]() mutable {
        XRAY_CATCH({
            ActiveObject *active = objectRegistry.activeObject;
            EnterLeaveGuard guard(
                [&] {
                    if (active)
                        active->registerCurrentThread(id);
                },
                [&] {
                    if (active)
                        active->unregisterCurrentThread(id);
                });
            task();
        });
    });
}
