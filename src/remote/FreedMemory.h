#pragma once

#include <QtGlobal>
#include <algorithm>

// What clients made the program hold (answers and messages they did not take) is many
// blocks of the size of one answer, which the allocator keeps once they are freed: a
// second flood would find the program as large as the first left it. Once this much has
// been freed since the last time, the memory is handed back to the system.
//
// Handing back walks the whole heap and stands the calling thread still for a tenth of a
// second and more once clients made it large; a crowd that keeps filling and freeing
// would ask for it again and again, and the thread serving a line controller would do
// little else. So it happens at most once every spacingMs: asked for sooner, it is done
// once that time is up, on the thread that asked (which must run an event loop).
class FreedMemory {
public:
    static constexpr qint64 stepBytes = 16 * 1024 * 1024;
    static constexpr qint64 spacingMs = 10000;

    // The bytes held now; hands memory back once they fell by stepBytes from their most.
    void note(qint64 held);
    // Hands what the allocator keeps free back to the system, now or once spacingMs have
    // passed since the last time; returns whether it was done now.
    static bool handBack();
    // Times memory was handed back since the program started.
    static int handedBack();

private:
    qint64 m_most = 0;
};
