#pragma once

#include <functional>

// Calls enter at once and leave when the scope ends, also when an exception leaves it.
class EnterLeaveGuard {
public:
    EnterLeaveGuard(const std::function<void()> &enter, std::function<void()> leave) : m_leave(std::move(leave))
    {
        enter();
    }
    ~EnterLeaveGuard()
    {
        if (m_leave)
            m_leave();
    }
    EnterLeaveGuard(const EnterLeaveGuard &) = delete;
    EnterLeaveGuard &operator=(const EnterLeaveGuard &) = delete;

private:
    std::function<void()> m_leave;
};
