#pragma once

#include "XRay.h"

#include <functional>

// Calls enter at once and leave when the scope ends, also when an exception leaves it.
// A leave action that throws hands its error to the sink: a destructor that lets an
// exception out ends the process.
class EnterLeaveGuard {
public:
    EnterLeaveGuard(const std::function<void()> &enter, std::function<void()> leave)
        : m_leave(std::move(leave))
    {
        enter();
    }
    ~EnterLeaveGuard()
    {
        if (m_leave)
            XRAY_CATCH(m_leave());
    }
    EnterLeaveGuard(const EnterLeaveGuard &) = delete;
    EnterLeaveGuard &operator=(const EnterLeaveGuard &) = delete;

private:
    std::function<void()> m_leave;
};
