// Run start and session.
// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "AutoProg.h"

void AutoProg::_start()
{
    notBuilt("AutoProg::_start");
}

void AutoProg::_beginSession()
{
    notBuilt("AutoProg::_beginSession");
}

void AutoProg::_endSession()
{
    notBuilt("AutoProg::_endSession");
}
