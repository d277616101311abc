#pragma once

#include <QDeadlineTimer>
#include <functional>

// Where a change from outside (a remote route's) meets the close: a change is applied,
// stored and answered whole before the close stores the machine, or it is refused before
// anything of it is applied. Never applied after the close has stored what it keeps.
namespace ChangeGate {

// Right before a change is applied, on the thread that applies it: false once the close
// has begun (nothing of the change is applied then); true, and the close waits for leave.
bool enter();
void leave();

// Enters for the life of the object; entered() tells whether it did.
class Pass {
public:
    Pass() : m_entered(enter()) {}
    ~Pass()
    {
        if (m_entered)
            leave();
    }
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;
    bool entered() const { return m_entered; }

private:
    const bool m_entered;
};

// The close begins: no change enters from now on. Returns once the changes that entered
// have left, or at the deadline (logged), serve called meanwhile: a change may wait for
// the closing thread to take up a part of it.
void shut(const std::function<void()> &serve, QDeadlineTimer deadline);
// Whether the close has begun.
bool isShut();
// A machine brought up again (a test's) takes changes again.
void open();

} // namespace ChangeGate
