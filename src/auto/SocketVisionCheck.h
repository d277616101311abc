#pragma once

#include <QList>
#include <map>
#include <memory>

class Device;
class Socket;
struct socket_job;

// The production run's visual checks that a socket is empty before a part goes in.
// The run's thread snapshots the sockets and collects the verdicts; the matching and
// the decision run on the global pool meanwhile. Only the run's thread calls these,
// except proc_job, which is the pool task's body.

// Pending checks by unit deviceIndex, then socketIdx; a new check of a socket replaces
// its earlier one. Only the run's thread touches it.
extern std::map<int, std::map<int, std::shared_ptr<socket_job>>> deviceVisionJobs;

// The unit's sockets due for a check: used, free, and seen often enough since their
// last empty verdict.
QList<Socket *> f_get_sockets_to_do_empty_check_on(Device *device);
// Snapshots each due socket and starts its decision on the pool.
void f_do_socket_vision_check(const QList<Socket *> &sockets);
void proc_job(std::shared_ptr<socket_job> job);
void wait_socket_vision_check(std::shared_ptr<socket_job> job);
// Collects the unit's verdicts; a socket not found empty becomes the unit's emptyError.
void wait_device_vision_job(Device *device);
// Collects every unit's verdicts, at the end of a run.
void wait_device_vision_jobs();
