/*
 * Starts the automatic modes, passes stop and halt requests to the active object and reports what
 * is active. The start routes hand a Mode to one of three helpers, which differ in the start
 * method they call and in the shape of the answer: an ack, the active id or an empty object. Each
 * helper looks the mode up in objectRegistry on every request, since it may not be there. The
 * reason for a refusal is static state of Auto, not part of the start's return value, so it is
 * read straight after the attempt.
 */
#include "Daemon.h"
#include "DaemonRoutes.h"
#include "auto/Auto.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"

#include <QHttpServerRequest>

namespace {

using Status = QHttpServerResponder::StatusCode;

struct Mode {
    // A pointer to member rather than to the object: the constants below are fixed at compile
    // time, while each request reads what the registry holds at that moment, null included.
    Auto *ObjectRegistry::*object;
    const char *name;
};

constexpr Mode production{&ObjectRegistry::autoProg, "production"};
constexpr Mode clearing{&ObjectRegistry::autoClear, "clearing"};
constexpr Mode conversion{&ObjectRegistry::autoConv, "conversion"};
constexpr Mode reload{&ObjectRegistry::autoReload, "reload"};
constexpr Mode vision{&ObjectRegistry::autoVision, "vision"};

// Falls back to ACT_INIT when nothing is active, so the answers hold a number in every case.
int currentId()
{
    const ActiveObject *active = objectRegistry.activeObject;
    return active ? int(active->activeId()) : int(ActiveObject::ACT_INIT);
}

// A mode the program does not have (yet) is reported, never started.
QHttpServerResponse missing(const Mode &mode)
{
    qCWarning(lcX) << "no such automatic mode:" << mode.name;
    return Daemon::jsonAnswer(
        {{QStringLiteral("error"), QStringLiteral("no %1 mode").arg(QLatin1String(mode.name))},
         {QStringLiteral("activeId"), currentId()}},
        Status::NotFound);
}

// A start the mode itself refused says why; one refused because another mode runs
// answers as it always has. The reason is the operator's, as the error list shows it (the
// screen's names, the window's language); a controller reads the same reason untranslated,
// the places named by the tags the routes take, beside it.
QJsonObject withReason(QJsonObject answer)
{
    // The tags go in only together with a reason; without one the answer is returned as it came
    // in.
    if (const QString why = Auto::lastRefusal(); !why.isEmpty()) {
        answer.insert(QStringLiteral("reason"), why);
        answer.insert(QStringLiteral("reasonTags"), Auto::lastRefusalTagged());
    }
    return answer;
}

// Needs an active object as well as the mode's own, unlike the two helpers below; if either is
// null the answer is NotFound. The start methods return 0 for an accepted start, which becomes ack
// true; any other value becomes ack false with the active id.
QHttpServerResponse startWithAck(const Mode &mode, bool all = false)
{
    Auto *object = objectRegistry.*mode.object;
    if (!object || !objectRegistry.activeObject)
        return missing(mode);
    // Only a start that is accepted withdraws the requests.
    const qint32 refused = all ? object->startAll() : object->startUi();
    if (!refused)
        return Daemon::jsonAnswer({{QStringLiteral("ack"), true}});
    return Daemon::jsonAnswer(
        withReason({{QStringLiteral("ack"), false}, {QStringLiteral("activeId"), currentId()}}));
}

// Starts only when the body's action is exactly "start"; any other action, or none, just reports
// the active id.
QHttpServerResponse startOnRequest(const Mode &mode, const RouteCall &call)
{
    QJsonObject body;
    if (!Daemon::readJsonBody(call.request, body))
        return Daemon::badRequest({{QStringLiteral("action"), QStringLiteral("start")}});
    Auto *object = objectRegistry.*mode.object;
    if (!object)
        return missing(mode);
    // tryStart runs only once the action has matched, and currentId is read after it, so the id is
    // the one that holds after the attempt.
    if (body.value(QStringLiteral("action")).toString() == QLatin1String("start") && object->tryStart() != 0)
        return Daemon::jsonAnswer(withReason({{QStringLiteral("id"), currentId()}}));
    return Daemon::jsonAnswer({{QStringLiteral("id"), currentId()}});
}

// An accepted start answers {}; a refusal shows only through the reason fields.
QHttpServerResponse plainStart(const Mode &mode)
{
    Auto *object = objectRegistry.*mode.object;
    if (!object)
        return missing(mode);
    if (object->tryStart() != 0)
        return Daemon::jsonAnswer(withReason({}));
    return Daemon::jsonAnswer({});
}

} // namespace

namespace RunRoutes {

QHttpServerResponse startAutoConv(const RouteCall &)
{
    return startWithAck(conversion);
}

QHttpServerResponse startAutoProg(const RouteCall &)
{
    return startWithAck(production);
}

QHttpServerResponse startAutoClear(const RouteCall &)
{
    return startWithAck(clearing);
}

QHttpServerResponse startAutoReload(const RouteCall &)
{
    return startWithAck(reload);
}

// The one route that goes through startAll instead of startUi.
QHttpServerResponse startAutoVision(const RouteCall &)
{
    return startWithAck(vision, true);
}

// Answers {} whether or not an object was active, and does not wait for it to end; a caller learns
// the outcome from the active id.
QHttpServerResponse stop(const RouteCall &)
{
    if (ActiveObject *active = objectRegistry.activeObject)
        active->setIsStopping(true);
    return Daemon::jsonAnswer({});
}

QHttpServerResponse halt(const RouteCall &)
{
    if (ActiveObject *active = objectRegistry.activeObject)
        active->setIsHalting(true);
    return Daemon::jsonAnswer({});
}

QHttpServerResponse activeId(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("activeId"), currentId()}});
}

QHttpServerResponse active(const RouteCall &)
{
    return Daemon::jsonAnswer({{QStringLiteral("id"), currentId()}});
}

// Answers one object for each registry key, which maps thread keys to their recorded time as text,
// in the shape {"2": {"7": "..."}}. JSON keys are strings, hence the conversions. With nothing
// active the answer is {}.
QHttpServerResponse activeThreads(const RouteCall &)
{
    QJsonObject answer;
    if (const ActiveObject *active = objectRegistry.activeObject) {
        // Both loops walk this one local snapshot, so their iterators stay within the same
        // container.
        const ActiveObject::Registry registry = active->registrySnapshot();
        for (auto unique = registry.cbegin(); unique != registry.cend(); ++unique) {
            QJsonObject threads;
            for (auto thread = unique->cbegin(); thread != unique->cend(); ++thread)
                threads.insert(QString::number(thread.key()), thread.value().toString(Qt::TextDate));
            answer.insert(QString::number(unique.key()), threads);
        }
    }
    return Daemon::jsonAnswer(answer);
}

QHttpServerResponse autoProg(const RouteCall &call)
{
    return startOnRequest(production, call);
}

QHttpServerResponse autoProgStart(const RouteCall &)
{
    return plainStart(production);
}

QHttpServerResponse autoConv(const RouteCall &call)
{
    return startOnRequest(conversion, call);
}

QHttpServerResponse autoConvStart(const RouteCall &)
{
    return plainStart(conversion);
}

QHttpServerResponse autoReload(const RouteCall &call)
{
    return startOnRequest(reload, call);
}

QHttpServerResponse autoReloadStart(const RouteCall &)
{
    return plainStart(reload);
}

} // namespace RunRoutes
