/*
 * Shows the box first, because abort() ends the process without returning.
 */
#include "TerminateHandler.h"

#include "CriticalBox.h"

#include <cstdlib>

void terminateHandler()
{
    CriticalBox::show(QStringLiteral("Terminated"), QStringLiteral("Terminated unexpectedly."));
    std::abort();
}
