#include "AutoAny.h"

AutoAny::AutoAny(QObject *parent) : Auto(ActiveObject::ACT_AUTOANY, parent) {}

qint32 AutoAny::tryStart(const std::function<void()> &work)
{
    return tryStartWith([this, &work] { job = work; });
}

void AutoAny::_start()
{
    // An empty job throws std::bad_function_call, reported like any other failure.
    job();
}
