// The main loop and its end conditions.
// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "AutoProg.h"

void AutoProg::_swing()
{
    notBuilt("AutoProg::_swing");
}

void AutoProg::_anyThrow()
{
    notBuilt("AutoProg::_anyThrow");
}
