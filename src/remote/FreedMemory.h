#pragma once

#include <QtGlobal>
#include <algorithm>

// What clients made the program hold (answers and messages they did not take) is many
// blocks of the size of one answer, which the allocator keeps once they are freed: a
// second flood would find the program as large as the first left it. Once this much has
// been freed since the last time, the memory is handed back to the system.
class FreedMemory {
public:
    static constexpr qint64 stepBytes = 16 * 1024 * 1024;

    // The bytes held now; hands memory back once they fell by stepBytes from their most.
    void note(qint64 held);
    // Hands what the allocator keeps free back to the system now. It walks the whole heap:
    // a tenth of a second and more once clients made it large.
    static void handBack();

private:
    qint64 m_most = 0;
};
