#pragma once

#include <QDeadlineTimer>
#include <functional>

class QObject;

// The one way work is carried to the thread that owns an object while the caller waits for
// it. The work is claimed once, by whichever side comes first: the owner's thread, which then
// runs it whole while the caller waits for its end however long that takes, or the caller once
// its deadline has passed, and then it never runs. So work answered as not taken up is never
// done behind that answer, and work taken up is never cut short. On the owner's own thread it
// runs at once.
namespace ThreadHop {

// True when the work ran, false when the deadline passed before the owner's thread took it
// up. ownerGone, asked while the caller waits: true once the owner's event loop will never
// take the work up (the program closing); the caller then claims it and runs it in place.
bool run(QObject *owner, const std::function<void()> &work, QDeadlineTimer deadline,
         const std::function<bool()> &ownerGone = {});

} // namespace ThreadHop
