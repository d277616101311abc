// Output placing, the reject tray, the 3D pin check and discard.
// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "AutoProg.h"

void AutoProg::_outPlaceToOutput()
{
    notBuilt("AutoProg::_outPlaceToOutput");
}

void AutoProg::_outPlaceToNg()
{
    notBuilt("AutoProg::_outPlaceToNg");
}

void AutoProg::_pin3dCheck()
{
    notBuilt("AutoProg::_pin3dCheck");
}

void AutoProg::discard(Nozzle *)
{
    notBuilt("AutoProg::discard");
}
