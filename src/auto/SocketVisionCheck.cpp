// Steps still to come fail with a clear error when a run reaches them, so a
// half-built cycle never moves the machine.
#include "SocketVisionCheck.h"

#include "core/Ex.h"

namespace {
[[noreturn]] void notBuiltCheck(const char *operation)
{
    EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("not built: %1").arg(QLatin1String(operation)));
}
} // namespace

QList<Socket *> f_get_sockets_to_do_empty_check_on(Device *)
{
    notBuiltCheck("f_get_sockets_to_do_empty_check_on");
}
void f_do_socket_vision_check(const QList<Socket *> &)
{
    notBuiltCheck("f_do_socket_vision_check");
}
void proc_job(std::shared_ptr<socket_job>)
{
    notBuiltCheck("proc_job");
}
void wait_socket_vision_check(std::shared_ptr<socket_job>)
{
    notBuiltCheck("wait_socket_vision_check");
}
void wait_device_vision_job(Device *)
{
    notBuiltCheck("wait_device_vision_job");
}
void wait_device_vision_jobs()
{
    notBuiltCheck("wait_device_vision_jobs");
}
