#include "FreedMemory.h"

#include <malloc.h>

void FreedMemory::note(qint64 held)
{
    m_most = std::max(m_most, held);
    if (m_most - held <= stepBytes)
        return;
    handBack();
    m_most = held;
}

void FreedMemory::handBack()
{
    malloc_trim(0);
}
