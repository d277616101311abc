// Media exchanges during a run.
// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "AutoProg.h"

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

void AutoProg::_finishExchange()
{
    notBuilt("AutoProg::_finishExchange");
}

void AutoProg::_delayExchange()
{
    notBuilt("AutoProg::_delayExchange");
}

void AutoProg::swapTrayRole(Io *)
{
    notBuilt("AutoProg::swapTrayRole");
}
