#include "Shim.h"

#include "Aps.h"

ShimWords shimCommand;
ShimWords shimPosition;
ShimWords shimErrorPosition;
ShimWords shimTarget;
ShimWords shimMotionStatus;
ShimWords shimMotionIoStatus;
ShimWords shimDi;
ShimWords shimDo;
ShimNested shimAxisParam;
ShimNested shimBoardParam;
ShimNested shimTriggerCount;
ShimTables shimTriggerTable;
QMutex shimMutex;

qint32 populate_shims()
{
    return 0;
}

void shimedMsleep(qint32) {}

namespace shimTest {
bool failEntry(const char *, qint32)
{
    return false;
}
void clearFailures() {}
void setInput(qint32, qint32, bool) {}
void setMotionStatusBits(qint32, qint32, qint32) {}
void setMotionIoStatusBits(qint32, qint32, qint32) {}
} // namespace shimTest
