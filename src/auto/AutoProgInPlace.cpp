// Socket placing with the on-the-fly correction.
// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "AutoProg.h"

void AutoProg::_inPlaceToDevice()
{
    notBuilt("AutoProg::_inPlaceToDevice");
}
