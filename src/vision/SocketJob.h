#pragma once

#include "CvJob.h"

#include <QSemaphore>
#include <QString>
#include <atomic>
#include <memory>

class Socket;

// One visual check that a socket is empty: two snapshots of the same spot, one against
// the template of a part seen from above, one against the template of the empty socket.
// Shared between the thread that takes the snapshots, the pool task that decides and
// whoever waits for the verdict.
struct socket_job {
    // -2 made, -1 being decided, then the decider's result code.
    std::shared_ptr<std::atomic<int>> status = std::make_shared<std::atomic<int>>(-2);
    // Held while the decision is pending, for waiters that block on it.
    std::shared_ptr<QSemaphore> sema = std::make_shared<QSemaphore>(1);
    Socket *socket = nullptr;
    CvJob idJob;
    CvJob sktJob;
};

namespace socketcheck {

// Which template fits clearly better; lower scores fit better.
enum Verdict { Occupied, Empty, MightOccupied, MightEmpty, Undetermined };

// socketScore: the empty-socket template's score; partScore: the part template's.
// A score that is no number decides nothing.
Verdict judge(double socketScore, double partScore);
// "#Occupied ( 0.5, 0.04)" and its kin: both scores with 3 significant digits,
// right-aligned in 4 characters.
QString verdictText(Verdict verdict, double socketScore, double partScore);

} // namespace socketcheck
