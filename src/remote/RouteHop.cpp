/*
 * Runs a route's work on the thread that owns the data and builds the 503 answers for work that
 * did not run. A change goes through run, under the request's own deadline and inside a ChangeGate
 * pass; a read takes neither. When run returns false the work was never started, and busy then
 * picks the answer by asking the gate whether the close has begun.
 */
#include "RouteHop.h"

#include "Daemon.h"
#include "core/ChangeGate.h"
#include "core/Ex.h"
#include "core/ThreadHop.h"

#include <QCoreApplication>
#include <QHttpServerRequest>
#include <QThread>

namespace {

// As the refusal names it: the user-interface thread, or the thread's own name.
QString threadName(QObject *owner)
{
    const QThread *thread = owner ? owner->thread() : nullptr;
    // A null owner also gets this name. Another thread with the object name "cam" would be
    // answered as "machine busy (cam)".
    if (!thread || (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread()))
        return QStringLiteral("user-interface thread");
    return thread->objectName().isEmpty() ? QStringLiteral("its owner's thread") : thread->objectName();
}

} // namespace

namespace RouteHop {

bool run(const RouteCall &call, QObject *owner, const std::function<void()> &work)
{
    // Judged where it is applied: a change taken up once the close has begun is refused
    // whole, one taken up before is applied and stored before the close stores the machine.
    bool refused = false;
    const bool taken = ThreadHop::run(
        owner,
        [&work, &refused] {
            const ChangeGate::Pass pass;
            refused = !pass.entered();
            if (!refused)
                work();
        },
        call.deadline);
    // Taken up is not enough: the lambda also counts as taken when the gate turned it away and
    // work was skipped.
    return taken && !refused;
}

// The bound starts afresh at each call, so two reads in a row may wait up to 20 s to be taken up.
// Without a gate pass, the close does not refuse a read here.
bool read(QObject *owner, const std::function<void()> &work)
{
    return ThreadHop::run(owner, work, QDeadlineTimer(waitMs));
}

QObject *uiThread()
{
    return QCoreApplication::instance();
}

QHttpServerResponse busy(const RouteCall &call, QObject *owner)
{
    // run's false does not say whether the deadline or the gate stopped the change, so the gate is
    // asked here.
    if (ChangeGate::isShut())
        return closed(call);
    const QString why = QStringLiteral("machine busy (%1)").arg(threadName(owner));
    if (Daemon::mayWarn("change not taken up", call.request))
        qCWarning(lcX).noquote() << "change refused:" << outsideText(call.request.url().path()) << why
                                 << "did not take it up in time, nothing applied; from"
                                 << call.request.remoteAddress().toString();
    QHttpServerResponse answer = Daemon::jsonAnswer({{QStringLiteral("error"), why}},
                                                    QHttpServerResponder::StatusCode::ServiceUnavailable);
    answer.setHeader("Retry-After", "1");
    return answer;
}

QHttpServerResponse closed(const RouteCall &call)
{
    // mayWarn limits only the log line; the client gets its 503 either way.
    if (Daemon::mayWarn("change after the close", call.request))
        qCWarning(lcX).noquote() << "change refused:" << outsideText(call.request.url().path())
                                 << "the machine is closing, nothing applied; from"
                                 << call.request.remoteAddress().toString();
    QHttpServerResponse answer =
        Daemon::jsonAnswer({{QStringLiteral("error"), QStringLiteral("machine closed")}},
                           QHttpServerResponder::StatusCode::ServiceUnavailable);
    answer.setHeader("Retry-After", "1");
    return answer;
}

} // namespace RouteHop
