/*
 * Holds the installed snapshot in an atomic pointer, which get and keys read from any thread
 * without a lock.
 */
#include "MachineSnapshot.h"

#include "Ex.h"

#include <atomic>

namespace {
std::atomic<MachineSnapshot *> installed{nullptr};
}

void MachineSnapshot::install(MachineSnapshot *snapshot)
{
    installed = snapshot;
}

MachineSnapshot &MachineSnapshot::get()
{
    MachineSnapshot *snapshot = installed.load();
    // get throws without a snapshot, while keys still answers "~".
    if (!snapshot)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("no machine snapshot"));
    return *snapshot;
}

QStringList MachineSnapshot::keys()
{
    QStringList keys{QStringLiteral("~")};
    if (MachineSnapshot *snapshot = installed.load())
        keys.append(snapshot->sectionKeys());
    return keys;
}
