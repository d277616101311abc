#include "AutoAny.h"

#include "core/ObjectRegistry.h"
#include "vision/XImage.h"

namespace {
// The vision hub's operator check starts its job here without knowing this layer.
qint32 startAnyJob(const std::function<void()> &job)
{
    auto *any = qobject_cast<AutoAny *>(objectRegistry.autoAny);
    return any ? any->tryStart(job) : -1;
}
} // namespace

AutoAny::AutoAny(QObject *parent) : Auto(ActiveObject::ACT_AUTOANY, parent)
{
    XImage::setJobStarter(&startAnyJob);
}

qint32 AutoAny::tryStart(const std::function<void()> &work)
{
    return tryStartWith([this, &work] { job = work; }, false);
}

void AutoAny::_start()
{
    // An empty job throws std::bad_function_call, reported like any other failure.
    job();
}
