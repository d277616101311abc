// Output picking from the sockets and the aux medium.
// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "AutoProg.h"

void AutoProg::_outFromDevice()
{
    notBuilt("AutoProg::_outFromDevice");
}

void AutoProg::_outFromAux()
{
    notBuilt("AutoProg::_outFromAux");
}

void AutoProg::_outPickFromDevice()
{
    notBuilt("AutoProg::_outPickFromDevice");
}

void AutoProg::_inpickFromDevice(Device &, Nozzle &, Socket &, Nozzle &, Socket &)
{
    notBuilt("AutoProg::_inpickFromDevice");
}

void AutoProg::_inpickFromDeviceSingle(Device &, Nozzle &, Socket &)
{
    notBuilt("AutoProg::_inpickFromDeviceSingle");
}

bool AutoProg::_canTwinPick(Socket *, Nozzle *)
{
    notBuilt("AutoProg::_canTwinPick");
}

void AutoProg::_outPickFromAux()
{
    notBuilt("AutoProg::_outPickFromAux");
}

int AutoProg::canWeOutPickAnyIc() const
{
    notBuilt("AutoProg::canWeOutPickAnyIc");
}

int AutoProg::_auxToOutputCount()
{
    notBuilt("AutoProg::_auxToOutputCount");
}
