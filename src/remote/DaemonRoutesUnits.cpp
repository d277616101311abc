#include "DaemonRoutesUnits.h"

#include "Daemon.h"
#include "RouteHop.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "device/Dev.h"
#include "device/Device.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>
#include <optional>

namespace {

// The queries always ask about unit 0 with socket mask 0.
constexpr int queriedUnit = 0;
constexpr int queriedMask = 0;

// The queries share unit 1's clients; each client makes one exchange at a time with
// its address fixed for the exchange, so a query never mixes with unit 1's own calls.
Dev *clientOfUnitOne(DevKind kind)
{
    Dev *dev = devTables[kind][1];
    if (!dev)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("programmer unit without client;"));
    return dev;
}

QHttpServerResponse textObject(const QMap<QString, QVariant> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value().toString());
    return Daemon::jsonAnswer(object);
}

template <typename T> QHttpServerResponse array(const QList<T> &list)
{
    QJsonArray array;
    for (const T &value : list)
        array.append(value);
    return QHttpServerResponse(array);
}

// The units live on the user-interface thread: the switch is made there, for every unit
// named in one go, once that thread finishes what it is doing, and stored before the answer,
// as an option is: a controller that switched off a faulty unit finds it off after a kill
// or a power cut right after the 200. The answer tells each unit's flag as it was left
// there, or why its store failed (the switch made all the same). None when that thread did
// not take the switch up within the request's bound, and then no unit is switched.
struct Switched {
    QJsonObject flags;
    QString notStored;
};
std::optional<Switched> setUsed(const RouteCall &call, const QList<Device *> &units, bool used)
{
    Switched done;
    if (!RouteHop::run(call, RouteHop::uiThread(), [&units, &done, used] {
            bool changed = false;
            for (Device *unit : units) {
                changed = changed || unit->isUsed() != used;
                unit->setIsUsed(used);
                done.flags.insert(unit->ioTag(), unit->isUsed());
            }
            if (MachineLifeCycle *lifeCycle = machineLifeCycle)
                done.notStored = lifeCycle->storeConfirmed(changed);
        }))
        return std::nullopt;
    return done;
}

QHttpServerResponse setUsedByQuery(const RouteCall &call, bool used)
{
    const QUrlQuery query(call.request.url());
    // The lines of one request go or stay together.
    const bool logging = Daemon::mayWarn("machine enable", call.request);
    if (logging)
        qCInfo(lcX).noquote() << (used ? "enable" : "disable")
                              << "machines:" << outsideText(query.toString(QUrl::FullyDecoded));
    static const QRegularExpression digit(QStringLiteral("\\d{1}"));
    // A few lines per request tell what happened; a long query must not write a line
    // per item.
    constexpr int itemLines = 8;
    int logged = 0;
    int unlogged = 0;
    QList<int> ids;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QRegularExpressionMatch match = digit.match(name);
        if (!match.hasMatch())
            continue;
        // Only a whole number names a unit: "D4" or "unit4" read as digits would switch
        // off another unit than the one meant.
        static const QRegularExpression whole(QStringLiteral("\\A[+-]?\\d+\\z"));
        bool number = false;
        const int id = whole.match(name).hasMatch() ? name.toInt(&number, 10) : -1;
        const bool inRange = number && id >= 0 && id < deviceList.size();
        if (logging && logged + 2 > itemLines) {
            ++unlogged;
        } else if (logging) {
            ++logged;
            qCInfo(lcX).noquote() << "machine id match:" << outsideText(match.captured());
            if (!inRange) {
                ++logged;
                qCWarning(lcX).noquote() << QStringLiteral("skipping machine id (0-7): %1, %2 = %3.")
                                                .arg(number ? QString::number(id) : outsideText(name),
                                                     outsideText(name), outsideText(value));
            }
        }
        if (inRange && !ids.contains(id))
            ids.append(id);
    }
    if (unlogged > 0)
        qCInfo(lcX).noquote() << unlogged << "more machine ids not logged";
    QList<Device *> units;
    for (const int id : ids)
        units.append(deviceList.at(id));
    const std::optional<Switched> switched = setUsed(call, units, used);
    if (!switched)
        return RouteHop::busy(call, RouteHop::uiThread());
    if (!switched->notStored.isEmpty())
        return Daemon::notStoredAnswer(switched->notStored);
    return Daemon::jsonAnswer(switched->flags);
}

QHttpServerResponse setFirstUsed(const RouteCall &call, bool used)
{
    if (deviceList.isEmpty()) {
        qCWarning(lcX) << "no programmer unit to" << (used ? "enable" : "disable");
        return Daemon::jsonAnswer({{QStringLiteral("error"), QStringLiteral("no programmer unit")}},
                                  QHttpServerResponder::StatusCode::NotFound);
    }
    Device *unit = deviceList.first();
    const std::optional<Switched> switched = setUsed(call, {unit}, used);
    if (!switched)
        return RouteHop::busy(call, RouteHop::uiThread());
    if (!switched->notStored.isEmpty())
        return Daemon::notStoredAnswer(switched->notStored);
    return Daemon::jsonAnswer({{QStringLiteral("used"), switched->flags.value(unit->ioTag())}});
}

} // namespace

namespace UnitRoutes {

QHttpServerResponse conf(const RouteCall &)
{
    return textObject(fConf(clientOfUnitOne(DEV_CONF)));
}

QHttpServerResponse quantity(const RouteCall &)
{
    return textObject(fQuantity(clientOfUnitOne(DEV_QUANTITY)));
}

QHttpServerResponse isEmpty(const RouteCall &)
{
    return array(fSiteIsEmpty(queriedUnit, queriedMask, clientOfUnitOne(DEV_IS_EMPTY)));
}

QHttpServerResponse readyToRun(const RouteCall &)
{
    return array(fSiteReadyToRun(queriedUnit, queriedMask, clientOfUnitOne(DEV_READY_TO_RUN)));
}

QHttpServerResponse status(const RouteCall &)
{
    return Daemon::jsonAnswer(
        {{QStringLiteral("status"), fSiteStatus(queriedUnit, clientOfUnitOne(DEV_STATUS))}});
}

QHttpServerResponse terminate(const RouteCall &)
{
    return textObject(fTerm(clientOfUnitOne(DEV_TERM)));
}

QHttpServerResponse opInfo(const RouteCall &)
{
    return array(fSiteInfo(queriedUnit, clientOfUnitOne(DEV_OPINFO)));
}

QHttpServerResponse hwInfo(const RouteCall &)
{
    return Daemon::jsonAnswer(fSiteHwInfo(queriedUnit, clientOfUnitOne(DEV_HWINFO)));
}

QHttpServerResponse disable(const RouteCall &call)
{
    return setUsedByQuery(call, false);
}

QHttpServerResponse enable(const RouteCall &call)
{
    return setUsedByQuery(call, true);
}

QHttpServerResponse disableFirst(const RouteCall &call)
{
    return setFirstUsed(call, false);
}

QHttpServerResponse enableFirst(const RouteCall &call)
{
    return setFirstUsed(call, true);
}

} // namespace UnitRoutes
