// Input picking and the phase-hook broadcasts.
// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "AutoProg.h"

void AutoProg::_inFromInput()
{
    notBuilt("AutoProg::_inFromInput");
}

void AutoProg::_inFromOtherTray()
{
    notBuilt("AutoProg::_inFromOtherTray");
}

void AutoProg::_inFromAux()
{
    notBuilt("AutoProg::_inFromAux");
}

void AutoProg::_inPickFromInput()
{
    notBuilt("AutoProg::_inPickFromInput");
}

void AutoProg::_inPickFromOtherTray()
{
    notBuilt("AutoProg::_inPickFromOtherTray");
}

void AutoProg::_inPickFromAux()
{
    notBuilt("AutoProg::_inPickFromAux");
}

void AutoProg::_inPickFromAny(const QList<Io *> &)
{
    notBuilt("AutoProg::_inPickFromAny");
}

void AutoProg::_inPickForDevice(const Device *, const QList<Io *> &)
{
    notBuilt("AutoProg::_inPickForDevice");
}

int AutoProg::canWeInPickAnyIc() const
{
    notBuilt("AutoProg::canWeInPickAnyIc");
}

void AutoProg::_beginInPick()
{
    notBuilt("AutoProg::_beginInPick");
}

void AutoProg::_endInPick()
{
    notBuilt("AutoProg::_endInPick");
}

void AutoProg::_beginInPlace()
{
    notBuilt("AutoProg::_beginInPlace");
}

void AutoProg::_endInPlace()
{
    notBuilt("AutoProg::_endInPlace");
}

void AutoProg::_beginOutPick()
{
    notBuilt("AutoProg::_beginOutPick");
}

void AutoProg::_endOutPick()
{
    notBuilt("AutoProg::_endOutPick");
}

void AutoProg::_beginOutPlace()
{
    notBuilt("AutoProg::_beginOutPlace");
}

void AutoProg::_endOutPlace()
{
    notBuilt("AutoProg::_endOutPlace");
}
