// The steps of the cycle that are still to come. Each fails with a clear error when a
// run reaches it, so a half-built cycle never moves the machine.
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

// The _start in AutoProgStart.cpp calls this last, after the nozzle lift and the start checks. An
// Ex raised here is kept in m_endedWith and thrown on, and the scene and session exits still run.
void AutoProg::_swing()
{
    // The name is plain text that the compiler does not compare with the function, so renaming a
    // step means changing its string by hand.
    notBuilt("AutoProg::_swing");
}
void AutoProg::_anyThrow()
{
    notBuilt("AutoProg::_anyThrow");
}

// The callback is dropped uncalled, so an empty std::function gives the same error as a filled
// one.
void AutoProg::_scanExchanges(std::function<void(Io *)>)
{
    notBuilt("AutoProg::_scanExchanges");
}
void AutoProg::realEx(Io *)
{
    notBuilt("AutoProg::realEx");
}
void AutoProg::delayEx(Io *)
{
    notBuilt("AutoProg::delayEx");
}
// _beginSession calls this last, so a failure here ends the media, units and record scopes already
// begun, latest first.
void AutoProg::_finishExchange()
{
    notBuilt("AutoProg::_finishExchange");
}
// Called as the session exits, inside a catch of its own, so a failure here does not keep
// _endSession from running.
void AutoProg::_delayExchange()
{
    notBuilt("AutoProg::_delayExchange");
}
void AutoProg::swapTrayRole(Io *)
{
    notBuilt("AutoProg::swapTrayRole");
}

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
// The list is not looked at, so an empty one fails too.
void AutoProg::_inPickFromAny(const QList<Io *> &)
{
    notBuilt("AutoProg::_inPickFromAny");
}
void AutoProg::_inPickForDevice(const Device *, const QList<Io *> &)
{
    notBuilt("AutoProg::_inPickForDevice");
}
// No value follows the call, so the int result relies on notBuilt not returning; the caller gets
// an error, not a 0 it could take for an answer.
int AutoProg::canWeInPickAnyIc() const
{
    notBuilt("AutoProg::canWeInPickAnyIc");
}
// Each begin has an end that fails separately: building one without the other still stops the run
// at its partner.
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

void AutoProg::_inPlaceToDevice()
{
    notBuilt("AutoProg::_inPlaceToDevice");
}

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
// Takes two nozzle and socket pairs by reference, the Single variant one, so callers must resolve
// null pointers beforehand.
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
