#pragma once

#include "ActiveObject.h"
#include "EnterLeaveGuard.h"
#include "ObjectRegistry.h"
#include "XRay.h"

#include <QThreadPool>

// The pattern of an operation the user interface calls: the work runs on the global
// pool, its thread registered under the operation's id while it runs, every failure
// handed to the sink. The guard sits inside the catch, so the thread is unregistered
// before the failure is reported.
template <typename Work>
void runUi(int unique, Work work)
{
    QThreadPool::globalInstance()->start([unique, work = std::move(work)]() mutable {
        XRAY_CATCH(EnterLeaveGuard guard([unique] { objectRegistry.activeObject->registerCurrentThread(unique); },
                                         [unique] { objectRegistry.activeObject->unregisterCurrentThread(unique); });
                   work());
    });
}
