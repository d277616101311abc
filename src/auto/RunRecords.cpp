#include "RunRecords.h"

#include "core/Ex.h"

#include <atomic>

namespace {
std::atomic<RunRecords *> installed{nullptr};
}

void RunRecords::install(RunRecords *records)
{
    installed = records;
}

RunRecords &RunRecords::get()
{
    RunRecords *records = installed.load();
    if (!records)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no production records"));
    return *records;
}
